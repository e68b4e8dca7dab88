// List operations on COM numbers (see com_number_list.h).
#include "com/com_number_list.h"

#include <algorithm>

namespace zgui {

bool ComNumberList::Contains(uint32_t number) const
{
    return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
}

bool ComNumberList::RemoveFirst(uint32_t number)
{
    auto it = std::find(numbers_.begin(), numbers_.end(), number);
    if (it == numbers_.end())
        return false;
    // Only this one entry goes: removing 3 from {3, 5, 3} leaves {5, 3}, with the order kept.
    numbers_.erase(it);
    return true;
}

bool ComNumberList::OccursAtLeastTwice(uint32_t number) const
{
    // Counts over the whole list: {4, 7, 4} gives true for 4 and false for 7.
    return std::count(numbers_.begin(), numbers_.end(), number) >= 2;
}

void ComNumberList::SortAscending() { std::sort(numbers_.begin(), numbers_.end()); }

} // namespace zgui
