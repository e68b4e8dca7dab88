// Sorting of the main window's report lists by a header click: the first click on a column sorts
// ascending, each further click on it turns the order round; a newly chosen column starts
// ascending. Each list compares its number columns as numbers, the rest as text.
#pragma once

#include <string_view>
#include <vector>

namespace zgui {

enum class ListKind {
    Device,  // number column: "#"
    Com,     // number columns: "#", "Port", "COM Port" ("COM" and a number)
    Monitor, // number column: "#"
};

// The arrow in the sort column's header: up while the list sorts ascending, down while it sorts
// descending.
enum class SortArrow {
    Up,
    Down,
};
SortArrow ArrowFor(bool ascending);

// The sort column of one list and each column's direction. A new list is "sorted" by column 0 in
// neither direction, so the first click on column 0 (the window makes it at start) sorts ascending.
class SortState {
public:
    explicit SortState(int columns) : ascending_(size_t(columns), false) {}
    // A header click: returns whether the column now sorts ascending.
    bool Click(int column);
    int Column() const { return column_; }
    bool Ascending() const { return ascending_.at(size_t(column_)); }

private:
    int column_ = 0;
    std::vector<bool> ascending_;
};

// Compares two cells of `column` for an ascending order: negative when `a` comes first, 0 when
// they compare equal, positive when `b` comes first. Text compares bytes with only a-z folded to
// A-Z; a text that starts the other comes first. A number cell reads its leading decimal digits
// (after "COM" in the COM list's "COM Port" column); a cell without them reads 0.
int CompareCells(ListKind kind, int column, std::string_view a, std::string_view b);

} // namespace zgui
