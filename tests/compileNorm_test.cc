// Call expansion and star normalisation: the rewriting of the usual forms,
// calls under stars, the sharing of expansions, the refusal of expansions
// too large or too deep, and linear time on chains of calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "compile_test_util.h"
#include "kit/bigstack.h"
#include "kit/errors.h"

namespace {

using compile_test::body;
using compile_test::load;

struct Row {
  const char* in;
  const char* out;
};

const char* kDecls =
    "N (a) = a.a;\n"             // no empty word
    "E (a, b) = eps(a) + b*;\n"  // the empty word
    "U (a, b, c) = b + c;\n";

std::string norm_text(const char* in) {
  static std::string src;
  src = std::string(kDecls) + "K (a, b, c, d) = " + in + ";";
  load(src);
  return rgast::string_of_exp(compile::norm_star(body("K")));
}

TEST(NormStar, Rewrites) {
  const Row rows[] = {
      {"(a*)*", "a*"},
      {"(eps(a))*", "a*"},
      {"(a*.b*)*", "(a + b)*"},
      {"(a + b*)*", "(a + b)*"},
      {"(a.b*)*", "(a.b*)*"},
      {"(a + (b.c)* + eps(d))*", "(a + (b.c) + d)*"},
      {"((a + b) + c*)*", "(a + b + c)*"},
      {"~~", "[]*"},
      {"eps(a*)", "eps(a*)"},
      {"eps((b*)*)", "eps(b*)"},
      {"a.(b + eps(c)*)", "(a.(b + c*))"},
      // Calls stay calls, except under a star when the called language
      // accepts the empty word: then its body, calls expanded, without it.
      {"(<N>)*", "<N>*"},
      {"<E>.eps(<E>)", "(<E>.eps(<E>))"},
      {"(<E>)*", "(a + b)*"},
      {"<E>.(c + <E>)*", "(<E>.(c + a + b)*)"},
      {"(<E>.<E>)*", "(a + b + a + b)*"},
      {"(<U>.<N>)*", "(<U>.<N>)*"},
      // A prefix form is kept around its normalised operand, under a star too:
      // its translation never yields the empty continuation.
      {"prefix((a*)*)", "prefix(a*)"},
      {"(prefix(eps(a)))*", "prefix(eps(a))*"},
      {"(prefix(a) + eps(b))*", "(prefix(a) + b)*"},
      {"(prefix(a).b*)*", "(prefix(a) + b)*"},
  };
  for (const Row& r : rows) EXPECT_EQ(norm_text(r.in), r.out) << r.in;
}

// The empty word and emptiness: a prefix holds the empty word exactly when
// its operand has a word; a monomial has none when it wants a signal both ways.
TEST(EpsIn, PrefixAndEmptiness) {
  struct Case {
    const char* in;
    bool eps, nonempty;
  };
  const Case cases[] = {
      {"[a, -a]", false, false},
      {"[a, ~a]", false, true},
      {"[a, a, -b]", false, true},
      {"prefix(a)", true, true},
      {"prefix([a, -a])", false, false},
      {"prefix(a.[b, -b])", false, false},
      {"prefix(a.[b, -b] + c)", true, true},
      {"prefix(prefix([a, -a]))", false, false},
      {"[a, -a]*", true, true},
      {"eps([a, -a])", true, true},
      {"a.[a, -a]*", false, true},
      {"<N>.prefix(<Z>)", false, false},
      {"prefix(<E>)", true, true},
  };
  for (const Case& c : cases) {
    static std::string src;
    src = std::string(kDecls) + "Z (a) = a.[a, -a];\nK (a, b, c, d) = " + c.in + ";";
    load(src);
    EXPECT_EQ(compile::eps_in(body("K")), c.eps) << c.in;
    EXPECT_EQ(compile::nonempty(body("K")), c.nonempty) << c.in;
  }
}

// The first literal, in source order, whose signal the monomial also wants
// the other way; the same when a long monomial is judged without comparing
// every pair (twenty more signals padded at the end).
TEST(Monomials, FirstConflictInSourceOrder) {
  struct Case {
    const char* lits;
    int conflict;  // index of the literal, -1: satisfiable
  };
  const Case cases[] = {
      {"a", -1},          {"a, -a", 0},     {"b, a, -b", 0},       {"~a, a, a", -1},
      {"a, ~a, -a", 0},   {"~a, -a, a", 1}, {"-b, a, b, -a", 0},   {"a, a, -b", -1},
      {"c, a, b, -a", 1}, {"~a, ~a", -1},   {"b, -a, c, a, ~b", 1},
  };
  std::string pad, domain = "a, b, c";
  for (int i = 0; i < 20; ++i) {
    pad += ", p" + std::to_string(i);
    domain += ", p" + std::to_string(i);
  }
  for (bool padded : {false, true})
    for (const Case& c : cases) {
      static std::string src;
      src = "K (" + domain + ") = [" + c.lits + (padded ? pad : "") + "];";
      load(src);
      rgast::Mono m = body("K")->mono();
      const rgast::Literal* got = compile::conflicting_literal(m);
      EXPECT_EQ(got ? got - m.data() : -1, c.conflict) << c.lits << (padded ? " padded" : "");
      EXPECT_EQ(compile::satisfiable(m), c.conflict < 0) << c.lits;
    }
}

// A signal and its past decide every sampled value but past(s, n), n >= 2:
// the literals over them conflict when no two values of the pair satisfy
// them all, shown as a pair when two suffice.
TEST(Monomials, SampledValuesConflictThroughTheirPast) {
  struct Case {
    const char* lits;
    const char* conflict;  // the literals shown, "" when satisfiable
  };
  const Case cases[] = {
      {"rose(a), -a", "rose(a) -a"},
      {"a, -past(a)", ""},
      {"rose(a), past(a)", "rose(a) past(a)"},
      {"fell(a), a", "fell(a) a"},
      {"stable(a), changed(a)", "stable(a) changed(a)"},
      {"-stable(a), -changed(a)", "-stable(a) -changed(a)"},
      {"a, past(a), changed(a)", "a past(a) changed(a)"},
      {"rose(a), -fell(a), changed(a)", ""},
      {"past(a, 2), -past(a, 2)", "past(a, 2)"},
      {"past(a, 2), -past(a), a", ""},
      {"rose(a), -b, ~a", ""},
      {"b, rose(a), -rose(a)", "rose(a) -rose(a)"},
      // Repeated literals: the first of each kind shows a pair, the whole
      // group a conflict of the set alone.
      {"changed(a), a, a, -a", "a -a"},
      {"a, past(a), a, past(a), changed(a)", "a past(a) a past(a) changed(a)"},
  };
  for (const Case& c : cases) {
    static std::string src;
    src = std::string("K (a, b) = [") + c.lits + "];";
    load(src);
    rgast::Mono m = body("K")->mono();
    EXPECT_EQ(compile::satisfiable(m), *c.conflict == 0) << c.lits;
    std::string shown;
    if (const rgast::Literal* l = compile::conflicting_literal(m)) {
      std::vector<const rgast::Literal*> pair = compile::sampled_conflict(m);
      if (pair.empty()) pair = {l};
      for (const rgast::Literal* x : pair)
        shown += (shown.empty() ? "" : " ") + rgast::string_of_literal(*x);
    }
    EXPECT_EQ(shown, c.conflict) << c.lits;
  }
}

// Calls under a prefix are replaced by the called body, calls in it too;
// other calls stay, and a tree without prefix is returned as it is.
TEST(ExpandUnderPrefix, InlinesOnlyUnderPrefix) {
  const Row rows[] = {
      {"a.<U>", "(a.<U>)"},
      {"<U>.prefix(a.<U>)", "(<U>.prefix(a.(b + c)))"},
      {"prefix(<P>)*", "prefix(prefix(a.(b + c)))*"},
      {"prefix(<U> + prefix(<N>))", "prefix((b + c) + prefix(a.a))"},
  };
  for (const Row& r : rows) {
    static std::string src;
    src = std::string(kDecls) + "P (a, b, c) = prefix(a.<U>);\nK (a, b, c, d) = " + r.in + ";";
    load(src);
    rgast::ArenaScope scope(compile::lang_arena());
    EXPECT_EQ(rgast::string_of_exp(compile::expand_under_prefix(body("K"), "K")), r.out) << r.in;
    compile::reset_lang();
  }
  norm_text("a.<U>");
  EXPECT_EQ(compile::expand_under_prefix(body("K"), "K"), body("K"));
}

TEST(NormStar, SharesWhatItDoesNotChange) {
  norm_text("a.(b + c)");
  EXPECT_EQ(compile::norm_star(body("K")), body("K"));
  const rgast::Exp* star = compile::norm_star(body("E"))->kids()[1];
  EXPECT_EQ(star, body("E")->kids()[1]);
}

TEST(Expand, ReplacesCallsAndSharesCopies) {
  const Row rows[] = {
      {"a.<U>", "(a.(b + c))"},
      {"<U>.<U>", "((b + c).(b + c))"},
      {"(<E> + <N>)*", "((eps(a) + b*) + (a.a))*"},
      {"a.b", "(a.b)"},
  };
  for (const Row& r : rows) {
    norm_text(r.in);
    EXPECT_EQ(rgast::string_of_exp(compile::expand(body("K"), "K")), r.out) << r.in;
  }
  norm_text("<U>.<U>");
  const rgast::Exp* e = compile::expand(body("K"));
  EXPECT_EQ(e->kids()[0], e->kids()[1]);
}

/// L1 accepts the empty word; every later language calls the one before
/// four times, so an unremembered empty-word test or an expansion is 4^59.
std::string chain_source(int n) {
  std::string src = "D = {a, b};\nL1 : D = eps(a);\n";
  for (int i = 2; i <= n; ++i) {
    std::string p = "<L" + std::to_string(i - 1) + ">";
    src += "L" + std::to_string(i) + " : D = " + p + "." + p + " + (" + p + ".b)* + eps(" + p +
           ".a)." + p + ";\n";
  }
  return src;
}

TEST(Expand, ChainOfSixtyLanguagesWithoutExpansion) {
  static std::string src = chain_source(60);
  rgast::DeclList decls = load(src);
  auto t0 = std::chrono::steady_clock::now();
  std::string lus = compile_test::lustre_of(decls);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("[ time ] 60-language call chain: %.3f ms, %zu bytes of Lustre\n", t * 1e3,
              lus.size());
  // Exponential work would never end; linear work takes milliseconds.
  EXPECT_LT(t, 10.0);
  EXPECT_NE(lus.find("node L60_core("), std::string::npos);
  EXPECT_TRUE(compile::eps_in(body("L60")));
  try {
    compile::expand(body("L60"), "L60");
    FAIL() << "expanded";
  } catch (const kit::Fatal& e) {
    EXPECT_STREQ(e.what(), "expansion of the calls in L60 is too large (more than 16777216 nodes)");
  }
  // Under a star, the empty word of L59 asks for its expansion: refused too.
  static std::string starred = chain_source(59) + "S : D = (<L59>)*;\n";
  load(starred);
  EXPECT_THROW(compile::norm_star(body("S")), kit::Fatal);
  // Under a prefix the call is inlined whole: refused alike, before anything is built.
  static std::string prefixed = chain_source(60) + "P : D = a.prefix(b.<L60>);\n";
  load(prefixed);
  try {
    compile::expand_under_prefix(body("P"), "P");
    FAIL() << "inlined";
  } catch (const kit::Fatal& e) {
    EXPECT_STREQ(e.what(), "expansion of the calls in P is too large (more than 16777216 nodes)");
  }
  // A starred call of a prefix language takes its body, inlined, out of the budget.
  static std::string star_prefix = chain_source(60) + "Q : D = prefix(<L60>);\nS : D = <Q>*;\n";
  load(star_prefix);
  EXPECT_THROW(compile::norm_star(body("S")), kit::Fatal);
}

// 100,000 languages, each calling the one before: the empty-word test and
// the size of the expansion follow the chain without deepening the stack
// (this runs on the test's ordinary stack).
TEST(Expand, LongChainOfCallsOnOrdinaryStack) {
  static std::string src;
  src = "L0 (a) = eps(a);\n";
  for (int i = 1; i <= 100000; ++i)
    src += "L" + std::to_string(i) + " (a) = <L" + std::to_string(i - 1) + ">.eps(a);\n";
  src += "K (a) = <L100000>.a;\n";
  load(src);
  EXPECT_TRUE(compile::eps_in(body("L100000")));
  // 300,004 nodes, 100,003 levels deep: within both limits.
  kit::run_with_big_stack([] {
    rgast::ArenaScope scope(compile::lang_arena());
    EXPECT_EQ(compile::expand(body("K"), "K")->depth, 100003u);
    return 0;
  });
  compile::reset_lang();
}

TEST(Expand, TooDeepIsRefused) {
  // Each body is 1000 stars deep; the 1000th language expands past the
  // depth that the later passes may recurse over.
  static std::string src;
  std::string stars(1000, '*');
  src = "L1 (a) = a" + stars + ";\n";
  for (int i = 2; i <= 1000; ++i)
    src += "L" + std::to_string(i) + " (a) = <L" + std::to_string(i - 1) + ">" + stars + ";\n";
  src += "P (a) = prefix(<L1000>);\n";
  kit::run_with_big_stack([] {
    load(src);
    rgast::ArenaScope scope(compile::lang_arena());
    EXPECT_EQ(compile::expand(body("L999"), "L999")->depth, 999001u);
    try {
      compile::expand(body("L1000"), "L1000");
      ADD_FAILURE() << "expanded";
    } catch (const kit::Fatal& e) {
      EXPECT_STREQ(e.what(),
                   "expansion of the calls in L1000 is too deep (more than 1000000 levels)");
    }
    // The same depth reached by inlining under a prefix.
    try {
      compile::expand_under_prefix(body("P"), "P");
      ADD_FAILURE() << "inlined";
    } catch (const kit::Fatal& e) {
      EXPECT_STREQ(e.what(), "expansion of the calls in P is too deep (more than 1000000 levels)");
    }
    return 0;
  });
  compile::reset_lang();
}

}  // namespace
