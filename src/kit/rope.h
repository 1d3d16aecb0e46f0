// Immutable sequences with constant-time concatenation, allocated in an
// arena. The equation builder concatenates term lists at every sequence
// split and union; copying vectors there would be quadratic.
// Tested by tests/kit_utils_test.cc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "kit/arena.h"

namespace kit {

/// A rope is a tagged pointer: null when empty, to the value itself when it
/// holds one (the low bit set), to a run of values that a builder filled
/// (the second bit set; only with `kRuns`), to an inner node of two ropes
/// otherwise. A leaf is the bare value, a run the values side by side and an
/// inner node two words: large lists of terms are most of a large
/// language's memory. Runs pay where values are pushed in long rows; other
/// ropes leave them out, and their walks test one bit less.
template <class T, bool kRuns = false>
class Rope {
 private:
  static constexpr uintptr_t kLeaf = 1, kRun = 2, kTags = kRuns ? 3 : 1;
  static_assert(alignof(T) > 1 && alignof(T) <= 8 && std::is_trivially_destructible_v<T>);
  struct Inner {
    uintptr_t left;
    uintptr_t right;
  };
  struct alignas(8) Run {
    uint32_t size;
    uint32_t cap;
    T* items() { return reinterpret_cast<T*>(this + 1); }
    const T* items() const { return reinterpret_cast<const T*>(this + 1); }
  };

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
  /// nodes and runs are its own until `rope` is taken, so it may fill the
  /// last one in place; nothing is appended after that.
  class Builder {
   public:
    void append(Arena& a, Rope x) {
      if (!x.r_) return;
      link(a, x.r_);
    }
    /// Appends one value, of at most `more` pushed in a row from here on.
    /// Values pushed in a row share runs, with no node each, as a long
    /// sequence's equations are; runs double up to a bound, so that a row
    /// cut short wastes little. A short row, where a run would save little
    /// and may be cut short, is leaves.
    void push(Arena& a, T v, size_t more) {
      static_assert(kRuns, "a rope without runs is built by append");
      if (Run* r = own_run()) {
        if (r->size < r->cap) {
          r->items()[r->size++] = v;
          return;
        }
      } else if (more < kFirstRun) {
        return link(a, reinterpret_cast<uintptr_t>(a.make<T>(v)) | kLeaf);
      }
      push_slow(a, v, more);
    }
    Rope rope() const { return Rope(head_); }

   private:
    /// A new run, or a leaf for the last of a row; out of line, so that the
    /// recursion that pushes keeps its frames small.
    [[gnu::noinline]] void push_slow(Arena& a, T v, size_t more) {
      if (more <= 1) return link(a, reinterpret_cast<uintptr_t>(a.make<T>(v)) | kLeaf);
      Run* last = own_run();
      size_t cap = std::min<size_t>(more, last ? std::min(2 * last->cap, kMostInRun) : kFirstRun);
      auto* r = static_cast<Run*>(a.alloc(sizeof(Run) + sizeof(T) * cap, alignof(Run)));
      r->size = 1;
      r->cap = static_cast<uint32_t>(cap);
      new (r->items()) T(v);
      link(a, reinterpret_cast<uintptr_t>(r) | kRun);
      hole_ |= kOwnRun;
    }
    static constexpr uint32_t kFirstRun = 4, kMostInRun = 256;
    // Set in `hole_` when the last piece is a run built here, to be filled
    // in place: builders live on the stack of deep recursions, so they stay
    // two words.
    static constexpr uintptr_t kOwnRun = 1;
    uintptr_t* hole() const { return reinterpret_cast<uintptr_t*>(hole_ & ~kOwnRun); }
    Run* own_run() const {
      if (!kRuns || !(hole_ & kOwnRun)) return nullptr;
      uintptr_t* h = hole();
      return reinterpret_cast<Run*>((h ? *h : head_) & ~kTags);
    }
    /// Puts x after the last piece, which is then no longer filled in place.
    void link(Arena& a, uintptr_t x) {
      uintptr_t* h = hole();
      if (!head_) {
        head_ = x;
        hole_ = 0;
        return;
      }
      Inner* in = a.make<Inner>(h ? *h : head_, x);
      if (h)
        *h = reinterpret_cast<uintptr_t>(in);
      else
        head_ = reinterpret_cast<uintptr_t>(in);
      hole_ = reinterpret_cast<uintptr_t>(&in->right);
    }
    uintptr_t head_ = 0;
    // The right half of the last inner node built here, where the last
    // piece is, with `kOwnRun`; null when the last piece is the head.
    uintptr_t hole_ = 0;
  };

 private:
  explicit Rope(uintptr_t r) : r_(r) {}

  /// Out of line, so that the walk's own loop inlines f once.
  template <class F>
  [[gnu::noinline]] static void each_in_run(const Run* r, F& f) {
    for (uint32_t i = 0; i < r->size; ++i) f(r->items()[i]);
  }

  template <class F>
  static void walk(uintptr_t p, F& f) {
    // Most ropes need a short stack: it starts on the machine stack.
    constexpr size_t kLocal = 32;
    uintptr_t local[kLocal];
    std::vector<uintptr_t> more;
    size_t top = 0;
    for (;;) {
      // Down the left spine without touching the stack for the left child.
      while (!(p & kTags)) {
        const Inner* in = reinterpret_cast<const Inner*>(p);
        if (top < kLocal)
          local[top] = in->right;
        else
          more.push_back(in->right);
        ++top;
        p = in->left;
      }
      if (!kRuns || (p & kLeaf))
        f(*reinterpret_cast<const T*>(p & ~kLeaf));
      else
        each_in_run(reinterpret_cast<const Run*>(p & ~kTags), f);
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
