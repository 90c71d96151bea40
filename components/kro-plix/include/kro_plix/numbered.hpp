#pragma once
// A list whose entries are numbered from 0 in the order they were added, of
// which only the latest are held: readers keep the number they have read up
// to, and the oldest entries are let go without renumbering the rest.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

namespace kro_plix {

// What adds and lets go is the owner's: the two are protected.
template <class T, class Items = std::vector<T>>
class NumberedList {
public:
    // Entries ever added: one past the number of the last.
    std::size_t size() const { return first_ + items_.size(); }
    // The number of the first entry still held.
    std::size_t first() const { return first_; }
    bool empty() const { return items_.empty(); }
    // The entry with that number (held: first() <= number < size()).
    const T& operator[](std::size_t number) const { return items_[number - first_]; }
    const T& back() const { return items_.back(); }
    typename Items::const_iterator begin() const { return items_.begin(); }
    typename Items::const_iterator end() const { return items_.end(); }
    // The held entries numbered `mark` and later.
    std::span<const T> since(std::size_t mark) const
        requires std::ranges::contiguous_range<Items>
    {
        return std::span(items_).subspan(std::clamp(mark, first_, size()) - first_);
    }
    friend bool operator==(const NumberedList& a, const Items& b) { return a.items_ == b; }

protected:
    template <class... Args>
    T& add(Args&&... args) {
        return items_.emplace_back(std::forward<Args>(args)...);
    }
    // Lets go of the held entries numbered before `number`.
    void let_go_before(std::size_t number) {
        const std::size_t gone = std::clamp(number, first_, size()) - first_;
        items_.erase(items_.begin(), std::next(items_.begin(), static_cast<std::ptrdiff_t>(gone)));
        first_ += gone;
    }

private:
    Items items_;
    std::size_t first_ = 0;
};

}  // namespace kro_plix
