// A list of records held by unique_ptr, as its readers see it: its records are const. A const
// reference to the deque itself would not do, as a const unique_ptr still hands out a record that
// can be changed. The view refers to the list; it is valid while the list lives.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>

namespace zgui {

template <typename T>
class ReadOnlyList {
public:
    using Owned = std::deque<std::unique_ptr<T>>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Owned::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        typename Owned::const_iterator at_ {};
    };

    // Implicit, so that a function reading a list takes the owner's view and a list of its own.
    ReadOnlyList(const Owned& list) : list_(&list) {}
    // An empty list.
    ReadOnlyList() : list_(&Empty()) {}

    const_iterator begin() const { return const_iterator(list_->begin()); }
    const_iterator end() const { return const_iterator(list_->end()); }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const T& operator[](size_t i) const { return *(*list_)[i]; }
    const T& front() const { return *list_->front(); }
    const T& back() const { return *list_->back(); }

private:
    static const Owned& Empty()
    {
        static const Owned empty;
        return empty;
    }

    const Owned* list_;
};

} // namespace zgui
