// Immutable sequences with constant-time concatenation, allocated in an
// arena. The equation builder concatenates term lists at every sequence
// split and union; copying vectors there would be quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kit/arena.h"

namespace kit {

/// A rope is a tagged pointer: null when empty, to the value itself when it
/// holds one (the low bit set), to an inner node of two ropes otherwise. A
/// leaf is the bare value and an inner node two words: large lists of terms
/// are most of a large language's memory.
template <class T>
class Rope {
 public:
  Rope() = default;
  static Rope one(Arena& a, const T& v) {
    return Rope(reinterpret_cast<uintptr_t>(a.make<T>(v)) | kLeaf);
  }
  static Rope cat(Arena& a, Rope x, Rope y) {
    if (!x.r_) return y;
    if (!y.r_) return x;
    return Rope(reinterpret_cast<uintptr_t>(a.make<Inner>(x.r_, y.r_)));
  }

  bool empty() const { return r_ == 0; }
  /// Counts the elements: linear time.
  size_t size() const {
    size_t n = 0;
    for_each([&](const T&) { ++n; });
    return n;
  }

  /// Calls f on every element in order; never recurses.
  template <class F>
  void for_each(F&& f) const {
    if (!r_) return;
    // A single element, the most common list, needs no walk.
    if (r_ & kLeaf) {
      f(*reinterpret_cast<const T*>(r_ & ~kLeaf));
      return;
    }
    walk(r_, f);
  }

  std::vector<T> to_vector() const {
    std::vector<T> v;
    for_each([&](const T& x) { v.push_back(x); });
    return v;
  }

  /// A rope built by appending at its end, in the shape of right-nested
  /// concatenations, which `for_each` walks with a short stack. Its inner
  /// nodes are its own until `rope` is taken, so it may fill the last one's
  /// right half in place.
  class Builder {
   public:
    void append(Arena& a, Rope x) {
      if (!x.r_) return;
      if (!head_) {
        head_ = x.r_;
        return;
      }
      Inner* in = a.make<Inner>(hole_ ? *hole_ : head_, x.r_);
      if (hole_)
        *hole_ = reinterpret_cast<uintptr_t>(in);
      else
        head_ = reinterpret_cast<uintptr_t>(in);
      hole_ = &in->right;
    }
    Rope rope() const { return Rope(head_); }

   private:
    uintptr_t head_ = 0;
    uintptr_t* hole_ = nullptr;  // the right half of the last inner node built here
  };

 private:
  static constexpr uintptr_t kLeaf = 1;
  static_assert(alignof(T) > 1 && std::is_trivially_destructible_v<T>);
  struct Inner {
    uintptr_t left;
    uintptr_t right;
  };
  explicit Rope(uintptr_t r) : r_(r) {}

  template <class F>
  static void walk(uintptr_t p, F& f) {
    // Most ropes need a short stack: it starts on the machine stack.
    constexpr size_t kLocal = 32;
    uintptr_t local[kLocal];
    std::vector<uintptr_t> more;
    size_t top = 0;
    for (;;) {
      // Down the left spine without touching the stack for the left child.
      while (!(p & kLeaf)) {
        const Inner* in = reinterpret_cast<const Inner*>(p);
        if (top < kLocal)
          local[top] = in->right;
        else
          more.push_back(in->right);
        ++top;
        p = in->left;
      }
      f(*reinterpret_cast<const T*>(p & ~kLeaf));
      if (top == 0) return;
      --top;
      if (top < kLocal) {
        p = local[top];
      } else {
        p = more.back();
        more.pop_back();
      }
    }
  }

  uintptr_t r_ = 0;
};

}  // namespace kit
