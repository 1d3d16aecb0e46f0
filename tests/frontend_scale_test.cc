// Front end at scale: deep nesting and very long lists parse and dump in time
// linear in the input, and nesting beyond the limit is refused, not crashed on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "kit/arena.h"
#include "kit/bigstack.h"
#include "kit/chan.h"
#include "kit/errors.h"
#include "kit/lexeme.h"
#include "parsers.h"

namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

/// "a" joined n times by `sep`.
std::string joined(std::string_view sep, size_t n) {
  std::string r = "a";
  r.reserve(n * (sep.size() + 1));
  for (size_t i = 1; i < n; ++i) (r += sep) += 'a';
  return r;
}

/// Parses and dumps `src` on the big stack, in an arena of its own; reports the time taken.
std::string parse_and_dump(const std::string& label, const std::string& src) {
  std::string text;
  auto start = std::chrono::steady_clock::now();
  kit::run_with_big_stack([&] {
    kit::lexeme::reset();
    kit::Arena arena;
    rgast::ArenaScope scope(arena);
    rgast::DeclList decls = parsers::read_rg_text(src);
    kit::Chan out;
    rgast::dump(out, decls);
    out.flush();
    text = out.str();
    return 0;
  });
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "[ scale    ] %-28s %9zu bytes  %.3f s\n", label.c_str(), src.size(), secs);
  return text;
}

/// The text of the fatal error raised while parsing `src`, or "" if none.
std::string fatal_of(const std::string& src) {
  std::string what;
  kit::run_with_big_stack([&] {
    kit::lexeme::reset();
    kit::Arena arena;
    rgast::ArenaScope scope(arena);
    try {
      parsers::read_rg_text(src);
    } catch (const kit::Fatal& e) {
      what = e.what();
    }
    return 0;
  });
  return what;
}

constexpr size_t kDeep = 100000;
constexpr size_t kLong = 1000000;

TEST(FrontendScaleTest, NestedParentheses) {
  std::string src = "L:D=" + repeat("(", kDeep) + "a" + repeat(")", kDeep) + ";";
  EXPECT_EQ(parse_and_dump("100k nested parentheses", src), "L:D=a;\n");
}

TEST(FrontendScaleTest, ChainOfStars) {
  std::string stars = repeat("*", kDeep);
  EXPECT_EQ(parse_and_dump("100k stars", "L:D=a" + stars + ";"), "L:D=a" + stars + ";\n");
}

TEST(FrontendScaleTest, NestedEps) {
  std::string body = repeat("eps(", kDeep) + "a" + repeat(")", kDeep);
  EXPECT_EQ(parse_and_dump("100k nested eps", "L:D=" + body + ";"), "L:D=" + body + ";\n");
}

TEST(FrontendScaleTest, LongSequence) {
  EXPECT_EQ(parse_and_dump("1M-member sequence", "L:D=" + joined(".", kLong) + ";"),
            "L:D=(" + joined(".", kLong) + ");\n");
}

TEST(FrontendScaleTest, LongUnion) {
  EXPECT_EQ(parse_and_dump("1M-member union", "L:D=" + joined("+", kLong) + ";"),
            "L:D=(" + joined(" + ", kLong) + ");\n");
}

TEST(FrontendScaleTest, NestingUpToTheLimitIsAccepted) {
  std::string stars = repeat("*", rgast::kMaxDepth - 1);  // depth: the limit exactly
  EXPECT_EQ(parse_and_dump("stars to the limit", "L:D=a" + stars + ";"), "L:D=a" + stars + ";\n");
  // An implication is one level more than its deeper side.
  std::string one_less = repeat("*", rgast::kMaxDepth - 2);
  EXPECT_EQ(parse_and_dump("implication to the limit", "P:D=a |=> a" + one_less + ";"),
            "P:D=a |=> a" + one_less + ";\n");
}

TEST(FrontendScaleTest, NestingBeyondTheLimitIsFatal) {
  const size_t n = rgast::kMaxDepth;
  const std::string want = "expression nested deeper than 1000000 levels at line 3";
  EXPECT_EQ(fatal_of("D={a}\n\nL:D=a" + repeat("*", n) + ";"), want);
  EXPECT_EQ(fatal_of("D={a}\n\nL:D=" + repeat("(", n + 1) + "a" + repeat(")", n + 1) + ";"), want);
  EXPECT_EQ(fatal_of("D={a}\n\nL:D=" + repeat("eps(", n) + "a" + repeat(")", n) + ";"), want);
  // Each level of "eps(a + ...)" adds two nodes: the limit is on depth, not on brackets.
  std::string mixed = repeat("eps(a+", n / 2) + "a" + repeat(")", n / 2);
  EXPECT_EQ(fatal_of("D={a}\n\nL:D=" + mixed + ";"), want);
  // A sequence too deep is reported at its last member's line, not at the
  // line of the token after it.
  EXPECT_EQ(fatal_of("D={a}\n\nL:D=b.a" + repeat("*", n - 1) + "\n\n;"), want);
  // An implication too deep is reported at its arrow's line.
  EXPECT_EQ(fatal_of("D={a}\n\nP:D=a |-> a" + repeat("*", n - 1) + ";"), want);
  EXPECT_EQ(fatal_of("D={a}\nP:D=a" + repeat("*", n - 1) + "\n\n|=> a;"),
            "expression nested deeper than 1000000 levels at line 4");
}

}  // namespace
