// A row's record key in its item data (see item_key.h).
#include "item_key.h"

#include <QByteArray>
#include <QTreeWidgetItem>

namespace zgui {

namespace {

// On the row's first cell; Qt::UserRole holds a cell's raw text in the main window's lists.
constexpr int KEY_ID_ROLE = Qt::UserRole + 1;
constexpr int KEY_PORT_ROLE = Qt::UserRole + 2;

} // namespace

void SetItemKey(QTreeWidgetItem& item, const RowKey& key)
{
    item.setData(0, KEY_ID_ROLE, QByteArray(key.id.data(), qsizetype(key.id.size())));
    item.setData(0, KEY_PORT_ROLE, key.port);
}

RowKey ItemKey(const QTreeWidgetItem& item)
{
    const QByteArray id = item.data(0, KEY_ID_ROLE).toByteArray();
    return { std::string(id.constData(), size_t(id.size())), item.data(0, KEY_PORT_ROLE).toInt() };
}

} // namespace zgui
