// Adjacency lists of numbered vertices in one array (compressed sparse rows):
// the graphs over equations that the compiler, the lint and the simulator
// build once and walk many times. Header only; tested by kit_adjacency_test.cc.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kit {

struct Adjacency {
  std::vector<uint32_t> first{0};  // list of v: to[first[v] .. first[v + 1])
  std::vector<uint32_t> to;

  /// The lists of vertices 0 .. n - 1 from the pairs (v, x) that `each(edge)`
  /// gives by calling edge(v, x): x is put on v's list, each list in the
  /// order given. `each` is called twice, to count and then to fill, and must
  /// give the same pairs both times; no list of pairs is made.
  template <class Each>
  static Adjacency build(uint32_t n, Each&& each) {
    Adjacency a;
    a.first.assign(size_t{n} + 1, 0);
    each([&](uint32_t v, uint32_t) { ++a.first[v + 1]; });
    for (uint32_t v = 0; v < n; ++v) a.first[v + 1] += a.first[v];
    a.to.resize(a.first[n]);
    std::vector<uint32_t> fill(a.first.begin(), a.first.end() - 1);
    each([&](uint32_t v, uint32_t x) { a.to[fill[v]++] = x; });
    return a;
  }

  /// The same from a list of (v, x) pairs.
  static Adjacency of_pairs(uint32_t n, std::span<const std::pair<uint32_t, uint32_t>> pairs) {
    return build(n, [&](auto&& edge) {
      for (const auto& [v, x] : pairs) edge(v, x);
    });
  }

  /// The number of vertices.
  uint32_t size() const { return static_cast<uint32_t>(first.size() - 1); }
  /// The list of vertex v.
  std::span<const uint32_t> of(uint32_t v) const {
    return {to.data() + first[v], to.data() + first[v + 1]};
  }

  /// The vertices that `from` reaches along the lists, itself included: a
  /// walk with an explicit stack, however long the paths.
  std::vector<bool> reached_from(uint32_t from) const {
    std::vector<bool> seen(size(), false);
    std::vector<uint32_t> todo{from};
    seen[from] = true;
    while (!todo.empty()) {
      uint32_t v = todo.back();
      todo.pop_back();
      for (uint32_t w : of(v))
        if (!seen[w]) {
          seen[w] = true;
          todo.push_back(w);
        }
    }
    return seen;
  }
};

}  // namespace kit
