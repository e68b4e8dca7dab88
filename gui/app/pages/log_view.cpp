// A log of the main window (see log_view.h).
#include "log_view.h"

#include "qt_row_list.h"
#include "qt_text.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>

namespace zgui {

namespace {

// Column widths, in pixels at the default font.
constexpr int LOG_WIDTHS[] = { 70, 150, 500 };
constexpr int LOG_COLUMNS = 3;

// The log's time text: the user's short date, a blank, the time with seconds.
std::string LogTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return FromQString(QLocale().toString(now.date(), QLocale::ShortFormat) + " " + now.time().toString("HH:mm:ss"));
}

} // namespace

LogView::LogView(std::string prefix, std::string first_caption, QWidget* parent)
    : QTreeWidget(parent), book_(std::move(prefix), std::move(first_caption))
{
    SetUpReportList(this, LOG_COLUMNS, false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSortIndicatorShown(false); // a log keeps its order
    header()->setSectionsClickable(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void LogView::Add(const std::string& text) { AddAll({ text }); }

void LogView::AddAll(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return;
    const std::string time = LogTime();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts) {
        const LogRow& row = book_.Add(time, text);
        auto* item = new QTreeWidgetItem;
        item->setText(0, ToQString(row.number));
        item->setText(1, ToQString(row.time));
        item->setText(2, ToQString(row.text));
        items.append(item);
    }
    // Filled before they join the list: the list, and an assistive tool, hear of one change.
    addTopLevelItems(items);
    setCurrentItem(items.back());
    scrollToItem(items.back());
    emit CaptionChanged();
}

QString LogView::Caption() const { return ToQString(book_.Caption()); }

bool LogView::ShowText(MainText which, const QString& text)
{
    switch (which) {
    case MainText::LogColumnNo:
    case MainText::LogColumnTime:
    case MainText::LogColumnText: headerItem()->setText(int(which) - int(MainText::LogColumnNo), text); return true;
    default: return false;
    }
}

void LogView::FitColumns() { SetColumnWidths(this, LOG_WIDTHS, LOG_COLUMNS); }

} // namespace zgui
