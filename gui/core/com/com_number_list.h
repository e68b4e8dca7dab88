// A list of COM numbers as the COM-number manager and the COM actions keep them: numbers in the
// order they were added (or sorted on request); a number may occur more than once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace zgui {

class ComNumberList {
public:
    using const_iterator = std::deque<uint32_t>::const_iterator;

    bool Contains(uint32_t number) const
    {
        return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
    }
    void Append(uint32_t number) { numbers_.push_back(number); }
    // Removes the first occurrence; false (and no change) when the number is absent.
    bool RemoveFirst(uint32_t number)
    {
        auto it = std::find(numbers_.begin(), numbers_.end(), number);
        if (it == numbers_.end())
            return false;
        numbers_.erase(it);
        return true;
    }
    bool OccursAtLeastTwice(uint32_t number) const { return std::count(numbers_.begin(), numbers_.end(), number) >= 2; }
    void Clear() { numbers_.clear(); }
    void SortAscending() { std::sort(numbers_.begin(), numbers_.end()); }

    bool empty() const { return numbers_.empty(); }
    size_t size() const { return numbers_.size(); }
    const_iterator begin() const { return numbers_.begin(); }
    const_iterator end() const { return numbers_.end(); }
    uint32_t operator[](size_t i) const { return numbers_[i]; }

    bool operator==(const ComNumberList&) const = default;

private:
    std::deque<uint32_t> numbers_;
};

} // namespace zgui
