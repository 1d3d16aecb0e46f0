// Adjacency lists in one array: every vertex's list in the order its pairs
// were given, empty lists included, the same whether built from pairs or
// from a walk that gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/adjacency.h"

namespace {

std::vector<std::vector<uint32_t>> lists(const kit::Adjacency& a) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t v = 0; v < a.size(); ++v) out.emplace_back(a.of(v).begin(), a.of(v).end());
  return out;
}

TEST(KitAdjacency, ListsInPairOrder) {
  const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
      {3, 7}, {0, 1}, {3, 2}, {0, 0}, {3, 7}, {1, 4}};
  const std::vector<std::vector<uint32_t>> want = {{1, 0}, {4}, {}, {7, 2, 7}, {}};
  kit::Adjacency a = kit::Adjacency::of_pairs(5, pairs);
  EXPECT_EQ(lists(a), want);
  EXPECT_EQ(a.to.size(), pairs.size());
  kit::Adjacency b = kit::Adjacency::build(5, [&](auto&& edge) {
    for (const auto& [v, x] : pairs) edge(v, x);
  });
  EXPECT_EQ(lists(b), want);
  EXPECT_EQ(kit::Adjacency::of_pairs(0, {}).size(), 0u);
  EXPECT_EQ(lists(kit::Adjacency::of_pairs(2, {})), (std::vector<std::vector<uint32_t>>{{}, {}}));
}

TEST(KitAdjacency, ReachedAlongCyclesAndLongPaths) {
  // 0 -> 1 -> 2 -> 0 is a cycle, 3 leads into it, 4 stands alone.
  kit::Adjacency a = kit::Adjacency::of_pairs(5, {{{0, 1}, {1, 2}, {2, 0}, {3, 1}}});
  EXPECT_EQ(a.reached_from(0), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(a.reached_from(3), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(a.reached_from(4), (std::vector<bool>{false, false, false, false, true}));
  // A path of a million vertices: no recursion.
  const uint32_t n = 1000000;
  std::vector<std::pair<uint32_t, uint32_t>> path;
  for (uint32_t v = 0; v + 1 < n; ++v) path.emplace_back(v, v + 1);
  std::vector<bool> all = kit::Adjacency::of_pairs(n, path).reached_from(0);
  EXPECT_EQ(std::count(all.begin(), all.end(), true), n);
}

}  // namespace
