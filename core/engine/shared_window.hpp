#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

namespace kavro::engine {

namespace detail {

// Fixed-size slot storage shared between the engine and the snapshots it hands out. Slots below
// a window's end are never written again while anyone else holds the block, so a snapshot can be
// read on another thread while the engine keeps appending after it.
template <class T>
struct WindowBlock {
  explicit WindowBlock(std::size_t size)
      : slots(std::make_unique<std::shared_ptr<const T>[]>(size)), capacity(size) {}
  std::unique_ptr<std::shared_ptr<const T>[]> slots;
  std::size_t capacity;
};

}  // namespace detail

// A frozen range of a SharedWindow: taking one copies two pointers and two indices, never the
// elements. NewestFirst flips the reading order (the history is shown newest first).
template <class T, bool NewestFirst>
class WindowView {
 public:
  using Ptr = std::shared_ptr<const T>;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    Iterator() = default;
    Iterator(const WindowView* view, std::size_t index) : view_(view), index_(index) {}
    reference operator*() const { return (*view_)[index_]; }
    pointer operator->() const { return &(*view_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const WindowView* view_ = nullptr;
    std::size_t index_ = 0;
  };

  WindowView() = default;

  [[nodiscard]] std::size_t size() const { return end_ - begin_; }
  [[nodiscard]] bool empty() const { return end_ == begin_; }
  // The shared element at position `i` in reading order.
  [[nodiscard]] const Ptr& ptr(std::size_t i) const {
    return block_->slots[NewestFirst ? end_ - 1 - i : begin_ + i];
  }
  const T& operator[](std::size_t i) const { return *ptr(i); }
  [[nodiscard]] const T& front() const { return *ptr(0); }
  [[nodiscard]] Iterator begin() const { return Iterator(this, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(this, size()); }

 private:
  template <class>
  friend class SharedWindow;
  WindowView(std::shared_ptr<const detail::WindowBlock<T>> block, std::size_t begin,
             std::size_t end)
      : block_(std::move(block)), begin_(begin), end_(end) {}

  std::shared_ptr<const detail::WindowBlock<T>> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A first-in-first-out window of immutable elements whose views share storage: appending and
// dropping from the front only move indices; a new block is made when the old one is full
// (amortised: the live elements are copied once per `capacity - size` appends).
template <class T>
class SharedWindow {
 public:
  using Ptr = std::shared_ptr<const T>;

  explicit SharedWindow(std::size_t minCapacity)
      : minCapacity_(std::max<std::size_t>(4, minCapacity)) {}

  [[nodiscard]] std::size_t size() const { return end_ - begin_; }
  [[nodiscard]] bool empty() const { return end_ == begin_; }
  [[nodiscard]] const Ptr& front() const { return block_->slots[begin_]; }

  void pushBack(Ptr element) {
    if (!block_ || end_ == block_->capacity) regrow();
    block_->slots[end_++] = std::move(element);
  }

  Ptr popFront() {
    Ptr element = block_->slots[begin_];
    releaseSlot(begin_);
    ++begin_;
    return element;
  }

  void dropFront(std::size_t count) {
    count = std::min(count, size());
    for (std::size_t i = 0; i < count; ++i) releaseSlot(begin_ + i);
    begin_ += count;
  }

  void clear() { dropFront(size()); }

  template <bool NewestFirst>
  [[nodiscard]] WindowView<T, NewestFirst> view() const {
    if (!block_) return {};
    return WindowView<T, NewestFirst>(block_, begin_, end_);
  }

 private:
  // A slot may be emptied only while no view can still read it.
  void releaseSlot(std::size_t index) {
    if (block_.use_count() == 1) block_->slots[index].reset();
  }

  void regrow() {
    std::size_t live = size();
    if (block_ && block_.use_count() == 1 && live * 2 <= block_->capacity) {
      // Nobody else reads this block: compact it in place.
      std::move(&block_->slots[begin_], &block_->slots[end_], &block_->slots[0]);
      for (std::size_t i = live; i < end_; ++i) block_->slots[i].reset();
    } else {
      auto next = std::make_shared<detail::WindowBlock<T>>(std::max(minCapacity_, live * 2 + 8));
      for (std::size_t i = 0; i < live; ++i) next->slots[i] = block_->slots[begin_ + i];
      block_ = std::move(next);
    }
    begin_ = 0;
    end_ = live;
  }

  std::size_t minCapacity_;
  std::shared_ptr<detail::WindowBlock<T>> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kavro::engine
