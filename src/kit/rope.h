// Immutable sequences with constant-time concatenation, allocated in an
// arena. The equation builder concatenates term lists at every sequence
// split and union; copying vectors there would be quadratic.
#pragma once

#include <cstddef>
#include <vector>

#include "kit/arena.h"

namespace kit {

template <class T>
class Rope {
 public:
  Rope() = default;

  static Rope one(Arena& a, const T& v) {
    return Rope(a.make<Node>(nullptr, nullptr, v, size_t{1}));
  }
  static Rope cat(Arena& a, Rope x, Rope y) {
    if (!x.n_) return y;
    if (!y.n_) return x;
    return Rope(a.make<Node>(x.n_, y.n_, T{}, x.n_->size + y.n_->size));
  }

  bool empty() const { return n_ == nullptr; }
  size_t size() const { return n_ ? n_->size : 0; }

  /// Calls f on every element in order; never recurses.
  template <class F>
  void for_each(F&& f) const {
    if (!n_) return;
    std::vector<const Node*> stack{n_};
    while (!stack.empty()) {
      const Node* p = stack.back();
      stack.pop_back();
      if (!p->left) {
        f(p->value);
        continue;
      }
      stack.push_back(p->right);
      stack.push_back(p->left);
    }
  }

  std::vector<T> to_vector() const {
    std::vector<T> v;
    v.reserve(size());
    for_each([&](const T& x) { v.push_back(x); });
    return v;
  }

 private:
  struct Node {
    const Node* left;  // null for a leaf
    const Node* right;
    T value;
    size_t size;
  };
  explicit Rope(const Node* n) : n_(n) {}
  const Node* n_ = nullptr;
};

}  // namespace kit
