// Immutable sequences with constant-time concatenation, allocated in an
// arena. The equation builder concatenates term lists at every sequence
// split and union; copying vectors there would be quadratic.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "kit/arena.h"

namespace kit {

template <class T>
class Rope {
 public:
  Rope() = default;
  static Rope one(Arena& a, const T& v) { return Rope(a.make<Leaf>(Node{nullptr}, v)); }
  static Rope cat(Arena& a, Rope x, Rope y) {
    if (!x.n_) return y;
    if (!y.n_) return x;
    return Rope(a.make<Inner>(Node{x.n_}, y.n_, x.size() + y.size()));
  }

  bool empty() const { return n_ == nullptr; }
  size_t size() const { return !n_ ? 0 : n_->left ? inner(n_)->size : 1; }

  /// Calls f on every element in order; never recurses.
  template <class F>
  void for_each(F&& f) const {
    if (!n_) return;
    // Most ropes need a short stack: it starts on the machine stack.
    constexpr size_t kLocal = 32;
    const Node* local[kLocal];
    std::vector<const Node*> more;
    size_t top = 0;
    auto push = [&](const Node* p) {
      if (top < kLocal)
        local[top] = p;
      else
        more.push_back(p);
      ++top;
    };
    auto pop = [&] {
      --top;
      if (top < kLocal) return local[top];
      const Node* p = more.back();
      more.pop_back();
      return p;
    };
    push(n_);
    while (top > 0) {
      const Node* p = pop();
      // Down the left spine without touching the stack for the left child.
      while (p->left) {
        push(inner(p)->right);
        p = p->left;
      }
      f(reinterpret_cast<const Leaf*>(p)->value);
    }
  }

  std::vector<T> to_vector() const {
    std::vector<T> v;
    v.reserve(size());
    for_each([&](const T& x) { v.push_back(x); });
    return v;
  }

 private:
  // Leaves hold the values, inner nodes the shape: neither carries the other's fields.
  struct Node {
    const Node* left;  // null for a leaf
  };
  struct Leaf {
    Node node;
    T value;
  };
  struct Inner {
    Node node;
    const Node* right;
    size_t size;
  };
  static_assert(std::is_standard_layout_v<Leaf> && std::is_standard_layout_v<Inner>);
  static const Inner* inner(const Node* p) { return reinterpret_cast<const Inner*>(p); }
  explicit Rope(const Leaf* l) : n_(&l->node) {}
  explicit Rope(const Inner* i) : n_(&i->node) {}
  const Node* n_ = nullptr;
};

}  // namespace kit
