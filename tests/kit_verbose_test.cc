// Verbose levels and debug flags: decisions, prefixes, flushing, and the
// prefix that `exe` imposes on the output of its body.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/verbose.h"

namespace {

namespace v = kit::verbose;

class KitVerbose : public ::testing::Test {
 protected:
  void SetUp() override { v::reset_for_tests(); }
  void TearDown() override { v::reset_for_tests(); }
};

TEST_F(KitVerbose, LevelsAndPrefixes) {
  kit::Capture cap;
  v::printf(1, nullptr, "no%d|", 1);
  v::xprintf(1, nullptr, "no|");
  v::printf(0, nullptr, "a%d|", 0);
  v::xprintf(0, nullptr, "b|");
  v::set(3);
  v::xprintf(1, nullptr, "c|");
  v::xprintf(3, nullptr, "d|");
  v::xprintf(4, nullptr, "no|");
  v::xprintf(-5, nullptr, "e|");  // a negative level has the empty prefix
  EXPECT_EQ(cap.err(), "a0|b|[v] c|[3] d|e|");
  EXPECT_EQ(cap.out(), "");
  v::set(-1);
  v::printf(0, nullptr, "no");
  v::on();
  EXPECT_EQ(v::level(), 1);
  v::off();
  EXPECT_EQ(v::level(), 0);
  EXPECT_EQ(cap.err(), "a0|b|[v] c|[3] d|e|");
}

TEST_F(KitVerbose, FlagsDecideAlone) {
  kit::Capture cap;
  v::Flag* comp = v::get_flag("comp");
  v::Flag* seq = v::get_flag("seq");
  EXPECT_EQ(v::get_flag("comp"), comp);
  EXPECT_EQ(v::flag_list(), (std::vector<std::string>{"seq", "comp"}));
  v::set(5);
  v::xprintf(0, comp, "no");
  v::set_flag(v::get_flag("comp"));
  EXPECT_TRUE(comp->enabled);
  EXPECT_FALSE(seq->enabled);
  v::set(-3);
  v::xprintf(9, comp, "x=%d\n", 1);
  v::print_string(0, comp, "plain\n");
  EXPECT_EQ(cap.err(), "[comp] x=1\nplain\n");
  EXPECT_THROW(v::set_flag(nullptr), std::logic_error);
}

TEST_F(KitVerbose, ExePrefixesItsBody) {
  kit::Capture cap;
  v::Flag* norm = v::get_flag("norm");
  v::set(2);
  bool ran = false;
  v::exe(1, norm, [&] { ran = true; });
  EXPECT_FALSE(ran);
  v::set_flag(norm);
  v::exe(1, norm, [&] {
    v::xprintf(2, nullptr, "inside\n");
    v::xprint_string(1, nullptr, "again\n");
    v::why();
    v::printf(1, nullptr, "bare\n");
  });
  v::xprintf(2, nullptr, "after\n");
  EXPECT_EQ(cap.err(), "[norm] inside\n[norm] again\n[norm] bare\n[2] after\n");
  // Nested exe with a prefix is a programming error; an unprefixed one may nest.
  EXPECT_THROW(v::exe(1, nullptr, [] { v::exe(2, nullptr, [] {}); }), std::logic_error);
  int depth = 0;
  v::exe(0, nullptr, [&] { v::exe(0, nullptr, [&] { ++depth; }); });
  EXPECT_EQ(depth, 1);
  // The prefix does not outlive a body that throws.
  EXPECT_THROW(v::exe(1, norm, [] { throw std::runtime_error("x"); }), std::runtime_error);
  v::xprintf(1, nullptr, "clean\n");
  EXPECT_EQ(cap.err().substr(cap.err().size() - 10), "[v] clean\n");
}

TEST_F(KitVerbose, ResetForgetsFlagsButKeepsThemAlive) {
  v::Flag* old = v::get_flag("comp");
  v::set_flag(old);
  v::set(2);
  v::reset_for_tests();
  EXPECT_EQ(v::level(), 0);
  EXPECT_TRUE(v::flag_list().empty());
  v::Flag* fresh = v::get_flag("comp");
  EXPECT_NE(fresh, old);
  EXPECT_FALSE(fresh->enabled);
  EXPECT_TRUE(old->enabled);  // still valid memory
}

}  // namespace
