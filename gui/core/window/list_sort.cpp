// Sorting of the report lists (see list_sort.h).
#include "window/list_sort.h"

#include <cstdint>

namespace zgui {

namespace {

// Keeps which column a list sorts by and in which direction, and compares two cells for that
// order. CompareCells always answers for ascending, so turning the result round for a descending
// list is left to its caller.
constexpr int COM_COL_PORT = 3;
constexpr int COM_COL_COM_PORT = 4;

int64_t LeadingNumber(std::string_view text)
{
    int64_t n = 0;
    for (char c : text) {
        // Stopping once the value passes INT32_MAX keeps the next step and the later subtraction
        // far inside 64 bits.
        if (c < '0' || c > '9' || n > INT32_MAX)
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CompareFolded(std::string_view a, std::string_view b)
{
    // Unsigned bytes put non-ASCII text after ASCII; a signed char could put it first.
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : uint8_t(c); };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = int(fold(a[i])) - int(fold(b[i]));
        if (d != 0)
            return Sign(d);
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

// A text shorter than three characters becomes empty and so reads 0.
std::string_view WithoutComPrefix(std::string_view text) { return text.substr(text.size() < 3 ? text.size() : 3); }

} // namespace

SortArrow ArrowFor(bool ascending) { return ascending ? SortArrow::Up : SortArrow::Down; }

bool SortState::Click(int column)
{
    // A click outside the columns changes nothing and returns the current direction.
    if (column < 0 || size_t(column) >= ascending_.size())
        return Ascending();
    if (column == column_) {
        ascending_[size_t(column)] = !ascending_[size_t(column)];
    } else {
        column_ = column;
        ascending_[size_t(column)] = true;
    }
    return ascending_[size_t(column)];
}

int CompareCells(ListKind kind, int column, std::string_view a, std::string_view b)
{
    // As numbers 9 comes before 10; as text it would not.
    if (column == 0 || (kind == ListKind::Com && column == COM_COL_PORT))
        return Sign(LeadingNumber(a) - LeadingNumber(b));
    if (kind == ListKind::Com && column == COM_COL_COM_PORT)
        return Sign(LeadingNumber(WithoutComPrefix(a)) - LeadingNumber(WithoutComPrefix(b)));
    return CompareFolded(a, b);
}

} // namespace zgui
