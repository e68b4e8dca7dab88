// The core's report list (row_list.h) over a QTreeWidget: rows of texts with their raw bytes kept
// beside the shown text, each row's record key in its item data, the row styles on the lists' blue ground, and header-click sorting by
// the core's compare (the widget never sorts by itself, so rebuilt rows keep their order).
#pragma once

#include "window/list_sort.h"
#include "window/row_list.h"

#include <QTreeWidget>

namespace zgui {

class QtRowList final : public IRowList {
public:
    QtRowList(QTreeWidget* tree, ListKind kind);

    int RowCount() const override;
    void Clear() override;
    void AddRow(const RowKey& key, const std::vector<std::string>& cells) override;
    RowKey Key(int row) const override;
    std::string Text(int row, int column) const override;
    void SetText(int row, int column, const std::string& text) override;
    bool IsSelected(int row) const override;
    void SetSelected(int row, bool selected) override;
    void SetRowStyle(int row, RowStyle style) override;
    bool IsChecked(int row) const override;
    void SetChecked(int row, bool checked) override;
    void Repaint() override;

    // A header click: the new order, and the arrow on the clicked column only.
    void ColumnClick(int column);
    const SortState& Sort() const { return sort_; }

private:
    QTreeWidget* tree_;
    ListKind kind_;
    SortState sort_;
};

// Makes a tree widget a report list: whole rows, several selectable, no editing, no tree lines,
// the blue ground and white text, headers that only the core sorts by.
void SetUpReportList(QTreeWidget* tree, int columns, bool blue_ground);
// Each of the first `count` columns at least its width (pixels at the default font), and wide
// enough for its title and the sort arrow.
void SetColumnWidths(QTreeWidget* tree, const int* widths, int count);

} // namespace zgui
