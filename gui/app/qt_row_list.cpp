// The core's report list over a QTreeWidget (see qt_row_list.h).
#include "qt_row_list.h"

#include "item_key.h"
#include "qt_text.h"
#include "sort_arrow_style.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>

namespace zgui {

namespace {

// Keeps each cell twice: its bytes under RAW_TEXT_ROLE and a converted text for display. SetCell
// writes both together, while Text and the sort compare read only the bytes, so what conversion
// does to a text never reaches them. Rows are addressed by their present position, so a sort
// changes which record a row number means, while key, style and check move with the item.
// ColumnClick takes the order from sort_ and has the tree sort its items through ReportItem.
constexpr int RAW_TEXT_ROLE = Qt::UserRole; // each cell's raw bytes; the record key is beside it (item_key.h)
const QColor LIST_GROUND(0, 162, 232);
const QColor NORMAL_TEXT(Qt::white);
const QColor DIM_TEXT(0x33, 0x33, 0x33);
const QColor LOST_TEXT(Qt::yellow);

// A row that sorts by the core's compare of its list.
class ReportItem final : public QTreeWidgetItem {
public:
    explicit ReportItem(ListKind kind) : kind_(kind) {}

    // Equal cells give false both ways, as a sort needs. A cell that was never set compares as
    // empty bytes.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QByteArray a = data(column, RAW_TEXT_ROLE).toByteArray();
        const QByteArray b = other.data(column, RAW_TEXT_ROLE).toByteArray();
        // The views point into `a` and `b`, which must live through the call; explicit sizes keep
        // bytes after a zero byte in the compare.
        return CompareCells(kind_, column, std::string_view(a.constData(), size_t(a.size())),
                            std::string_view(b.constData(), size_t(b.size())))
            < 0;
    }

private:
    ListKind kind_;
};

void SetCell(QTreeWidgetItem* item, int column, const std::string& text)
{
    item->setData(column, RAW_TEXT_ROLE, QByteArray(text.data(), qsizetype(text.size())));
    item->setText(column, ToQString(text));
}

} // namespace

void SetUpReportList(QTreeWidget* tree, int columns, bool blue_ground)
{
    tree->setColumnCount(columns);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSortingEnabled(false);
    tree->setAllColumnsShowFocus(true);
    // QTreeView's setSortingEnabled(false) also switches off header clicks and the arrow, so both
    // are turned on after it.
    tree->header()->setSectionsClickable(true);
    tree->header()->setSortIndicatorShown(true);
    tree->header()->setStretchLastSection(true);
    UseCoreSortArrow(tree->header());
    if (blue_ground) {
        QPalette palette = tree->palette();
        palette.setColor(QPalette::Base, LIST_GROUND);
        palette.setColor(QPalette::Text, NORMAL_TEXT);
        tree->setPalette(palette);
    }
}

void SetColumnWidths(QTreeWidget* tree, const int* widths, int count)
{
    const QFontMetrics metrics(tree->header()->font());
    // The titles must be set before this runs. With a width of 60, a title 50 pixels wide gives
    // 78, and one 20 pixels wide leaves 60.
    for (int c = 0; c < count; ++c)
        tree->setColumnWidth(c, std::max(widths[c], metrics.horizontalAdvance(tree->headerItem()->text(c)) + 28));
}

// The sort state takes the column count here, so the tree needs its columns first.
QtRowList::QtRowList(QTreeWidget* tree, ListKind kind) : tree_(tree), kind_(kind), sort_(tree->columnCount()) {}

int QtRowList::RowCount() const { return tree_->topLevelItemCount(); }

void QtRowList::Clear() { tree_->clear(); }

void QtRowList::AddRow(const RowKey& key, const std::vector<std::string>& cells)
{
    auto* item = new ReportItem(kind_);
    SetItemKey(*item, key);
    // Cells beyond the last column are dropped; missing ones read back as "".
    for (size_t c = 0; c < cells.size() && int(c) < tree_->columnCount(); ++c)
        SetCell(item, int(c), cells[c]);
    // The tree owns the item from here. The row goes last, whatever order was clicked before.
    tree_->addTopLevelItem(item);
}

RowKey QtRowList::Key(int row) const
{
    const QTreeWidgetItem* item = tree_->topLevelItem(row);
    // topLevelItem gives null for a row out of range, which yields a default key here and is
    // likewise harmless in the methods below.
    return item ? ItemKey(*item) : RowKey {};
}

std::string QtRowList::Text(int row, int column) const
{
    const QTreeWidgetItem* item = tree_->topLevelItem(row);
    if (!item)
        return {};
    const QByteArray raw = item->data(column, RAW_TEXT_ROLE).toByteArray();
    return std::string(raw.constData(), size_t(raw.size()));
}

void QtRowList::SetText(int row, int column, const std::string& text)
{
    if (QTreeWidgetItem* item = tree_->topLevelItem(row))
        SetCell(item, column, text);
}

bool QtRowList::IsSelected(int row) const
{
    const QTreeWidgetItem* item = tree_->topLevelItem(row);
    return item && item->isSelected();
}

void QtRowList::SetSelected(int row, bool selected)
{
    if (QTreeWidgetItem* item = tree_->topLevelItem(row))
        item->setSelected(selected);
}

void QtRowList::SetRowStyle(int row, RowStyle style)
{
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    if (!item)
        return;
    // Starting from the tree's font and setting all three flags clears the marks of an earlier
    // style: a Disabled row that turns Lost loses its strike-out and becomes italic.
    QFont font = tree_->font();
    font.setBold(style == RowStyle::Countdown || style == RowStyle::Unwatched);
    font.setStrikeOut(style == RowStyle::Disabled);
    font.setItalic(style == RowStyle::Lost);
    const QColor colour = style == RowStyle::Normal ? NORMAL_TEXT : style == RowStyle::Lost ? LOST_TEXT : DIM_TEXT;
    const QBrush brush(colour);
    for (int c = 0; c < tree_->columnCount(); ++c) {
        item->setFont(c, font);
        item->setForeground(c, brush);
    }
}

bool QtRowList::IsChecked(int row) const
{
    const QTreeWidgetItem* item = tree_->topLevelItem(row);
    // A row that never had SetChecked called reads as unchecked.
    return item && item->checkState(0) == Qt::Checked;
}

void QtRowList::SetChecked(int row, bool checked)
{
    if (QTreeWidgetItem* item = tree_->topLevelItem(row))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void QtRowList::Repaint() { tree_->viewport()->update(); }

void QtRowList::ColumnClick(int column)
{
    // Click updates the state that Column() reads below, so it comes first.
    const bool ascending = sort_.Click(column);
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    tree_->sortItems(sort_.Column(), order);
    tree_->header()->setSortIndicator(sort_.Column(), order);
}

} // namespace zgui
