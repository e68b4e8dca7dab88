// A report list in memory for the main window's logic: rows of texts with their keys, a selection,
// styles, and the number of repaints.
#pragma once

#include "window/row_list.h"

#include <string>
#include <vector>

namespace zgui::fakes {

// Keeps the rows in a plain vector that a test can read or alter directly, with nothing drawn. Row
// numbers are positions in that vector, and access to a row outside it throws std::out_of_range,
// while a column past a row's cells is tolerated.
class MemRowList : public IRowList {
public:
    struct Row {
        std::vector<std::string> cells;
        RowKey key;
        bool selected = false;
        bool checked = false;
        RowStyle style = RowStyle::Normal;
    };

    int RowCount() const override { return int(rows.size()); }
    void Clear() override { rows.clear(); }
    // Selection, check mark and style start at their defaults, whatever an earlier row at this
    // position had.
    void AddRow(const RowKey& key, const std::vector<std::string>& cells) override { rows.push_back({ cells, key }); }
    RowKey Key(int row) const override { return rows.at(size_t(row)).key; }
    std::string Text(int row, int column) const override
    {
        const auto& cells = rows.at(size_t(row)).cells;
        // Rows may have fewer cells than the list has columns; a missing cell reads as empty.
        return size_t(column) < cells.size() ? cells[size_t(column)] : std::string();
    }
    void SetText(int row, int column, const std::string& text) override
    {
        auto& cells = rows.at(size_t(row)).cells;
        // Grows a short row up to the column: setting column 3 of a row with two cells gives four,
        // with column 2 empty.
        if (cells.size() <= size_t(column))
            cells.resize(size_t(column) + 1);
        cells[size_t(column)] = text;
    }
    bool IsSelected(int row) const override { return rows.at(size_t(row)).selected; }
    void SetSelected(int row, bool selected) override { rows.at(size_t(row)).selected = selected; }
    void SetRowStyle(int row, RowStyle style) override { rows.at(size_t(row)).style = style; }
    bool IsChecked(int row) const override { return rows.at(size_t(row)).checked; }
    void SetChecked(int row, bool checked) override { rows.at(size_t(row)).checked = checked; }
    void Repaint() override { ++repaints; }

    // One column of every row.
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> out;
        // Short rows add an empty text, so the result's index is still the row number.
        for (int r = 0; r < RowCount(); ++r)
            out.push_back(Text(r, column));
        return out;
    }

    std::vector<Row> rows;
    int repaints = 0;
};

} // namespace zgui::fakes
