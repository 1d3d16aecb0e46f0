// Working lists of a recursive walk on one stack per element type, shared by
// every level: a walk that meets a list at every few nodes would otherwise
// allocate and free one each time.
// Tested by tests/kit_utils_test.cc.
#pragma once

#include <cstddef>
#include <span>

#include "kit/arena.h"

namespace kit {

/// This level's segment of the stack: `n` elements to start with, and those
/// pushed since. Levels below may grow the stack, so elements are reached by
/// index through it each time, never kept by address.
template <class T>
class Frame {
 public:
  explicit Frame(size_t n = 0) : base_(stack().size()) { stack().resize(base_ + n); }
  ~Frame() { stack().resize(base_); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  T& operator[](size_t i) { return stack()[base_ + i]; }
  void push(const T& v) { stack().push_back(v); }
  /// This level's elements; valid until the stack next grows.
  std::span<const T> items() const { return {stack().data() + base_, stack().size() - base_}; }

 private:
  static BigVector<T>& stack() {
    static auto* s = new BigVector<T>;
    return *s;
  }
  size_t base_;
};

}  // namespace kit
