// Utilities: list renderings, sets and maps that print themselves, identity
// tables, tables of lists; and the arena and ropes they sit beside.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kit/arena.h"
#include "kit/frame.h"
#include "kit/namemap.h"
#include "kit/rope.h"
#include "kit/utils.h"

namespace {

namespace u = kit::utils;

// `ListFmt` takes the opening text, the closing text and the separator in that order, and its
// defaults give the "[1; 2; 3]" form. The separator goes between neighbours, so a list of one
// prints without it.
TEST(KitUtils, ListRenderings) {
  auto dec = [](long x) { return std::to_string(x); };
  EXPECT_EQ(u::string_of_list(u::ListFmt{}, dec, std::vector<long>{}), "[]");
  EXPECT_EQ(u::string_of_list(u::ListFmt{}, dec, std::vector<long>{1, 2, 3}), "[1; 2; 3]");
  EXPECT_EQ(u::string_of_int_list(u::ListFmt{"(", ")", " and "}, {-1, 2}), "(-1 and 2)");
  EXPECT_EQ(u::string_of_string_list(u::ListFmt{"", "", " "}, {"only"}), "only");
  EXPECT_EQ(u::string_of_string_list(u::ListFmt{"(", ")", ","}, {"a", "b"}), "(a,b)");
  EXPECT_EQ(u::string_of_string_list_list(u::ListFmt{}, u::ListFmt{}, {{"a", "b"}, {"c"}}),
            "[[a; b]; [c]]");
  EXPECT_EQ(u::string_of_assocs({{"k", "v"}, {"x", "1"}}), "k=v x=1");
  EXPECT_EQ(u::string_of_assocs({}), "");
  EXPECT_EQ(u::string_of_option(dec, std::optional<long>(4)), "Some(4)");
  EXPECT_EQ(u::string_of_option(dec, std::optional<long>()), "None");
  // A negative count gives an empty list just as zero would, so callers may pass a computed
  // difference without clamping it first.
  EXPECT_TRUE(u::make_list(-2, 'x').empty());
  EXPECT_EQ(u::make_list(2, 'x'), (std::vector<char>{'x', 'x'}));
}

// `add` returns a new set and leaves its receiver as it was, which is why `s` still has size 0
// after `ab` was built from it. Rendering follows key order, not insertion order: "b" goes in
// first but prints second.
TEST(KitUtils, SetsAndMaps) {
  u::StringSet s = u::StringSet::empty();
  EXPECT_EQ(s.to_string(), "{}");
  u::StringSet ab = s.add("b").add("a");
  EXPECT_EQ(ab.to_string(), "{a, b}");
  EXPECT_EQ(s.size(), 0u);  // persistent
  EXPECT_TRUE(ab.add("a") == ab);
  EXPECT_TRUE(s.subset(ab));
  EXPECT_FALSE(ab.subset(s));
  EXPECT_TRUE(ab.mem("a"));
  u::IntSet is = u::IntSet(u::IntSet::empty().add(3).add(-1));
  EXPECT_EQ(is.to_string(), "{-1, 3}");
  // Key 2 occurs twice in the list and the later pair replaces the earlier one, so "c" is printed
  // and "b" is gone.
  auto m = u::XMap<long, std::string>::of_list({{2, "b"}, {1, "a"}, {2, "c"}});
  EXPECT_EQ(
      m.to_string([](long k) { return std::to_string(k); }, [](const std::string& v) { return v; }),
      "{(1 -> a), (2 -> c)}");
}

// Keys are compared by address. `a` and `b` hold equal text but are two objects, so an entry under
// `&a` must not answer a lookup with `&b`.
TEST(KitUtils, IdentityTable) {
  std::string a = "same", b = "same";
  u::PhyHtbl<std::string, int> t(512);
  t.add(&a, 1);
  EXPECT_EQ(t.find(&b), nullptr);
  t.add(&b, 2);
  // Adding under a key that is already present makes the newer value the one `find` returns, and
  // leaves the entry of `b` untouched.
  t.add(&a, 3);
  ASSERT_NE(t.find(&a), nullptr);
  EXPECT_EQ(*t.find(&a), 3);
  EXPECT_EQ(*t.find(&b), 2);
  using Table = u::PhyHtbl<std::string, int>;
  // The alias is needed because the comma between the template arguments would otherwise split the
  // macro's own arguments.
  EXPECT_THROW(Table::phy_hash(nullptr), std::invalid_argument);
}

TEST(KitUtils, HashLists) {
  std::unordered_map<std::string, std::vector<int>> t;
  EXPECT_TRUE(u::find_hash_list(t, std::string("k")).empty());
  u::add_hash_list(t, std::string("k"), 1);
  u::add_hash_list(t, std::string("k"), 2);
  // New values go to the front of a key's list, so 1 then 2 reads back as {2, 1}. An absent key
  // reads as an empty list.
  EXPECT_EQ(u::find_hash_list(t, std::string("k")), (std::vector<int>{2, 1}));
  std::string seen;
  // The separator callback runs between elements, not after the last one, and indices start at 0.
  u::iteri_sep([&](long i, int x) { seen += std::to_string(i) + ":" + std::to_string(x); },
               [&] { seen += ","; }, std::vector<int>{7, 8});
  EXPECT_EQ(seen, "0:7,1:8");
}

TEST(KitArena, AlignmentGrowthAndReuseAfterReset) {
  kit::Arena a;
  EXPECT_EQ(a.reserved(), 0u);
  // The one-byte allocation comes first so that the double after it would be misaligned unless the
  // arena pads.
  auto* c = a.make<char>('x');
  auto* d = a.make<double>(1.5);
  EXPECT_EQ(*c, 'x');
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(double), 0u);
  size_t first = a.reserved();
  EXPECT_EQ(first, size_t{64} << 10);
  // Many small allocations need only logarithmically many blocks.
  for (int i = 0; i < 1000000; ++i) a.make<long>(i);
  // With 8-byte longs the values take about 8 MB, so the bound leaves room for the slack of
  // growing blocks but not for a waste of several times the data.
  EXPECT_LT(a.reserved(), size_t{32} << 20);
  void* big = a.alloc(size_t{10} << 20, 64);  // larger than any block so far
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 64, 0u);
  size_t all = a.reserved();
  // After a reset the same work reuses the blocks it faulted in before.
  a.reset();
  for (int i = 0; i < 1000000; ++i) a.make<long>(i);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.alloc(size_t{10} << 20, 64)) % 64, 0u);
  // An equal total shows that the second round, including the 10 MiB request, was served without
  // reserving another block.
  EXPECT_EQ(a.reserved(), all);
  a.reset();
  std::vector<int> v{1, 2, 3};
  auto s = a.copy(v);
  EXPECT_EQ(std::vector<int>(s.begin(), s.end()), v);
  EXPECT_TRUE(a.copy(std::vector<int>{}).empty());
}

TEST(KitRope, ConcatenationKeepsOrderWithoutRecursion) {
  kit::Arena a;
  kit::Rope<int> r;
  // Each step puts the whole rope so far on the left, which makes a tree a million levels deep. A
  // recursive walk of it would risk exhausting the call stack.
  for (int i = 0; i < 1000000; ++i) r = kit::Rope<int>::cat(a, r, kit::Rope<int>::one(a, i));
  EXPECT_EQ(r.size(), 1000000u);
  auto v = r.to_vector();
  ASSERT_EQ(v.size(), 1000000u);
  EXPECT_EQ(v.front(), 0);
  EXPECT_EQ(v.back(), 999999);
  EXPECT_TRUE(kit::Rope<int>::cat(a, {}, {}).empty());
}

TEST(KitRope, BuilderAppendsInOrderAndLeavesAppendedRopesAlone) {
  kit::Arena a;
  using R = kit::Rope<int>;
  R shared = R::cat(a, R::one(a, 1), R::one(a, 2));
  R::Builder b;
  b.append(a, {});
  b.append(a, shared);
  b.append(a, R::one(a, 3));
  b.append(a, {});
  // The same rope is appended a second time. A builder that linked ropes by writing into their
  // nodes would spoil `shared` or close a cycle here.
  b.append(a, shared);
  for (int i = 4; i < 1000000; ++i) b.append(a, R::one(a, i));
  std::vector<int> v = b.rope().to_vector();
  ASSERT_EQ(v.size(), 1000001u);  // five, then 4 to 999999
  EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 6), (std::vector<int>{1, 2, 3, 1, 2, 4}));
  EXPECT_EQ(v.back(), 999999);
  // The ropes appended are shared, not changed.
  EXPECT_EQ(shared.to_vector(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(R::Builder().rope().empty());
}

TEST(KitRope, PushedValuesKeepTheirPlaceAmongAppendedRopes) {
  kit::Arena a;
  using R = kit::Rope<int, true>;
  R shared = R::cat(a, R::one(a, -1), R::one(a, -2));
  R::Builder b;
  std::vector<int> want;
  int next = 0;
  // Rows of every length, each hinted exactly or too high, cut by appends.
  for (int row : {1, 2, 3, 4, 5, 300, 1000, 7}) {
    for (int i = 0; i < row; ++i) {
      want.push_back(next);
      // The last argument hints how many values are still to come. Here it is too high by `row`:
      // for a row of 3 the hints are 6, 5, 4 while 3, 2, 1 values remain, so unused room must not
      // show up in the result.
      b.push(a, next++, static_cast<size_t>(2 * row - i));
    }
    b.append(a, shared);
    want.insert(want.end(), {-1, -2});
  }
  for (int i = 0; i < 100000; ++i) {
    want.push_back(next);
    // This hint is exact, counting down from 100000 to 1.
    b.push(a, next++, static_cast<size_t>(100000 - i));
  }
  EXPECT_EQ(b.rope().to_vector(), want);
  EXPECT_EQ(shared.to_vector(), (std::vector<int>{-1, -2}));
  // A rope made of one run is walked whole.
  R::Builder one;
  for (int i = 0; i < 4; ++i) one.push(a, i, static_cast<size_t>(4 - i));
  EXPECT_EQ(one.rope().to_vector(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(R::cat(a, one.rope(), shared).size(), 6u);
}

}  // namespace

TEST(KitNameMap, FindsEveryNameThroughGrowthAndKeepsTheFirstValue) {
  kit::NameMap<int> m;
  EXPECT_EQ(m.find("a"), nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("n" + std::to_string(i * 7919));
  names.push_back("");  // an empty name is a name like any other
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(m.insert(names[i], int(i)).second);
  EXPECT_EQ(m.size(), names.size());
  // Inserting a known name reports `added` as false and returns a pointer to the stored value,
  // which stays 5 and does not become -1.
  auto [v, added] = m.insert(names[5], -1);
  EXPECT_FALSE(added);
  EXPECT_EQ(*v, 5);
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(*m.find(names[i]), int(i)) << names[i];
  // Same hash prefix, other length or bytes: not found.
  EXPECT_FALSE(m.contains("n7919x"));
  // The explicit length keeps the zero byte in the name. The map holds "n0", so a comparison that
  // stopped at the terminator would wrongly find it.
  EXPECT_FALSE(m.contains(std::string_view("n0\0", 3)));
  m.clear();
  EXPECT_FALSE(m.contains(names[0]));
}

TEST(KitFrame, LevelsShareOneStackAndGiveBackTheirSegment) {
  // Each level fills its segment, then recurses; the levels below grow the
  // stack far past its first buffer, and each level's values survive them.
  std::function<long(int)> level = [&](int depth) -> long {
    kit::Frame<long> mine(3);
    for (int i = 0; i < 3; ++i) mine[i] = depth * 10 + i;
    kit::Frame<long> pushed;
    for (int i = 0; i < 1000; ++i) pushed.push(i);
    // Both frames of this level are still open during the recursion, so deeper levels push on top
    // of them.
    long below = depth == 0 ? 0 : level(depth - 1);
    // `items()` is asked for again after the recursion, since growth below may have moved the
    // storage.
    EXPECT_EQ(pushed.items().size(), 1000u);
    EXPECT_EQ(pushed.items()[999], 999);
    return below + mine[0] + mine[1] + mine[2];
  };
  // Level d adds 3 * 10d + 3. Over d = 0 to 50 that is 3 * 12750 + 153 = 38403, so one overwritten
  // slot in any level would change the sum.
  EXPECT_EQ(level(50), 3 * (10 * 50 * 51 / 2) + 51 * 3);
  kit::Frame<long> after;
  EXPECT_TRUE(after.items().empty());
}
