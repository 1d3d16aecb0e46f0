// The linear grammar: its printers, the translation of the usual forms, the
// debug traces, and linear time on very long sequences and unions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compile_test_util.h"
#include "kit/bigstack.h"
#include "kit/verbose.h"

namespace {

using compile::GExp;
using compile::IFlag;
using compile::Pfx;
using compile_test::body;
using compile_test::load;
using compile_test::lrg_text;

// One case of a table: an expression put into the source as the body of language K, and the exact
// text its linear grammar must print as. WorkedExamples and PrefixOutputsLiveTerms share it.
struct Row {
  const char* body;
  const char* dump;
};

TEST(Grammar, WorkedExamples) {
  // A dump gives the delayed flows, the output terms, then the equations. In a.b*, X1 holds after
  // a, and X2 = X1 + (0:X2).b holds after a and after each b. A flow prints & where its variable
  // can hold at the start (X0, or an X1 that includes X0) and 0 where a letter must come first.
  // The empty word of a* is not in its output line; it shows once a member follows, as the X0 in
  // X2 of (a + b)*.c.
  const Row rows[] = {
      {"a.b.c",
       "pfxs: (&:X0); (0:X1); (0:X2); \n(0:X2).c\n  where X1 = (&:X0).a\n  where X2 = (0:X1).b\n"},
      {"a.b*",
       "pfxs: (&:X0); (0:X2); \n(&:X0).a + (0:X2).b\n  where X1 = (&:X0).a\n"
       "  where X2 = X1 + (0:X2).b\n"},
      {"a*", "pfxs: (&:X1); \n(&:X1).a\n  where X1 = X0 + (&:X1).a\n"},
      {"(a + b)*.c",
       "pfxs: (&:X1); (&:X2); \n(&:X2).c\n"
       "  where X2 = X0 + (&:X1).a + (&:X1).b\n"
       "  where X1 = X0 + (&:X1).a + (&:X1).b\n"},
      {"(a.b)*",
       "pfxs: (&:X1); (0:X2); \n(0:X2).b\n  where X1 = X0 + (0:X2).b\n  where X2 = (&:X1).a\n"},
      {"a.eps(b)", "pfxs: (&:X0); (0:X1); \n(&:X0).a + X1 + (0:X1).b\n  where X1 = (&:X0).a\n"},
      {"eps(a).b", "pfxs: (&:X0); (&:X1); \n(&:X1).b\n  where X1 = X0 + X0 + (&:X0).a\n"},
      {"a + b.c", "pfxs: (&:X0); (0:X1); \n(&:X0).a + (0:X1).c\n  where X1 = (&:X0).b\n"},
      {"b.<L>", "pfxs: (&:X0); \n(&:X0).b + X2\n  where X1 = (&:X0).b\n  where X2 = <(0:X1).L>\n"},
      {"<L>.b", "pfxs: (&:X2); \n(&:X2).b\n  where X2 = X0 + X1\n  where X1 = <(&:X0).L>\n"},
      {"~~", "pfxs: (&:X1); \n(&:X1).[]\n  where X1 = X0 + (&:X1).[]\n"},
      // Edge cases.
      {"eps(a)", "pfxs: (&:X0); \nX0 + (&:X0).a\n"},
      {"(eps(a))*", "pfxs: (&:X1); \nX1 + (&:X1).a\n  where X1 = X0 + X1 + (&:X1).a\n"},
      {"a + (b + c.a) + a",
       "pfxs: (&:X0); (0:X1); \n(&:X0).a + (&:X0).b + (0:X1).a + (&:X0).a\n"
       "  where X1 = (&:X0).c\n"},
      {"[-a, ~b] . [a, b]", "pfxs: (&:X0); (0:X1); \n(0:X1).[a,b]\n  where X1 = (&:X0).[-a,~b]\n"},
  };
  for (const Row& r : rows) {
    // L is there for the rows that call it. It accepts the empty word, so in <L>.b the b starts
    // from X2 = X0 + X1: at once, or after the call's result X1.
    std::string src = std::string("L (a) = a*;\nK (a, b, c) = ") + r.body + ";";
    load(src);
    EXPECT_EQ(lrg_text("K"), r.dump) << r.body;
  }
}

TEST(Grammar, NumberingRestartsForEveryLanguage) {
  load("L (a) = a.a;\nK (a) = a.a;");
  // Both dumps name X1, the split between the two letters, so a count carried over from one
  // language to the other would make the texts differ.
  EXPECT_EQ(lrg_text("L"), lrg_text("K"));
}

TEST(Grammar, Printers) {
  load("L (a, b) = -a . [a, ~b] . [];");
  const rgast::Exp* e = body("L");
  const rgast::Exp* neg_a = e->kids()[0];
  const rgast::Exp* two = e->kids()[1];
  EXPECT_EQ(compile::string_of_trans({IFlag::Absent, 0}, neg_a), "(&:X0).-a");
  EXPECT_EQ(compile::string_of_trans({IFlag::False, 3}, two), "(0:X3).[a,~b]");
  EXPECT_EQ(compile::string_of_pfx({IFlag::True, 12}), "(1:X12)");
  // An equation without terms prints as {}, a flow that is never true; PrefixOutputsLiveTerms
  // expects the same text for a prefix without a word.
  EXPECT_EQ(compile::string_of_def({4, GExp{}}), "X4 = {}");
  EXPECT_EQ(compile::string_of_defs({}), "[]");
  // The callee's name is borrowed from the literal a. No language a is declared, so the term must
  // print from its name alone.
  compile::Term call{compile::TermKind::LangCall, IFlag::False, 2,
                     rgast::mk_call(e->kids()[0]->mono()[0].name)};
  EXPECT_EQ(compile::string_of_term(call), "<(0:X2).a>");
  // An empty grammar: no pfxs, an empty output line.
  kit::Chan c;
  compile::dump_lrg(c, compile::Lrg{});
  c.flush();
  EXPECT_EQ(c.str(), "pfxs: \n\n");
}

/// Standard error while `f` runs with the debug flag `flag` on.
template <class F>
std::string traced(kit::verbose::Flag* flag, F&& f) {
  kit::Capture cap;
  kit::verbose::set_flag(flag);
  f();
  kit::err().flush();
  std::string text = cap.err();
  // The text is taken before this reset, and init() follows it so that compile's flags are
  // registered again for later tests.
  kit::verbose::reset_for_tests();
  compile::init();
  return text;
}

TEST(Grammar, SeqTraceInnermostSplitFirst) {
  load("L (a, b, c) = a.b.c;");
  std::string err = traced(compile::seq_flag(), [] { compile::lrg_of_exp(body("L")); });
  // Variables are numbered from the left, but a split is traced once its right part is translated.
  // So b|c (X2) comes first with no equations, then a|b.c (X1), whose defs' already holds X2's
  // equation.
  EXPECT_EQ(err,
            "seq: x' = X2\nv = (0:X1).b\ndefs = []\n(0:X1).b\nv' = (0:X2).c\ndefs' = []\n"
            "seq: x' = X1\nv = (&:X0).a\ndefs = []\n(&:X0).a\nv' = (0:X2).c\n"
            "defs' = [X2 = (0:X1).b]\n");
}

TEST(Grammar, CompTrace) {
  load("L (a, b) = a.b*;");
  std::string err = traced(compile::comp_flag(), [] { compile::lrg_of_exp(body("L")); });
  EXPECT_EQ(err,
            "#lrg_of_exp {&,X0} ((a.b*)) =\npfxs: (&:X0); (0:X2); \n(&:X0).a + (0:X2).b\n"
            "  where X1 = (&:X0).a\n  where X2 = X1 + (0:X2).b\n");
}

TEST(Grammar, FlagsRegisteredCompFirst) {
  // Resetting first makes the list hold just what init() registers, so a flag registered twice or
  // left by another test would show.
  kit::verbose::reset_for_tests();
  compile::init();
  EXPECT_EQ(kit::verbose::flag_list(), (std::vector<std::string>{"seq", "comp"}));
}

// A prefix keeps its operand's equations and outputs the live terms: those
// of the positions after which the rest can still be completed.
TEST(Grammar, PrefixOutputsLiveTerms) {
  // In prefix(a.[b,-b].c + b), a is dropped because [b,-b] can never be passed after it, while c
  // stays because nothing has to follow it. Dead positions still keep their equations. In
  // prefix(a).b, X1 includes X0, the empty prefix, so b alone is accepted.
  const Row rows[] = {
      {"prefix(a.b.c)",
       "pfxs: (&:X0); (0:X1); (0:X2); \n(&:X0).a + (0:X1).b + (0:X2).c\n"
       "  where X1 = (&:X0).a\n  where X2 = (0:X1).b\n"},
      // An empty operand: no output; positions before an empty member are dead.
      {"prefix(a.[b,-b])", "pfxs: (&:X0); (0:X1); \n\n  where X1 = (&:X0).a\n"},
      {"prefix(a.[b,-b].c + b)",
       "pfxs: (&:X0); (0:X1); (0:X2); \n(0:X2).c + (&:X0).b\n  where X1 = (&:X0).a\n"
       "  where X2 = (0:X1).[b,-b]\n"},
      // Without a word, a prefix is not even the empty word: X1 is false.
      {"prefix([a,-a]).b", "pfxs: (&:X0); (0:X1); \n(0:X1).b\n  where X1 = {}\n"},
      {"prefix(a).b", "pfxs: (&:X0); (&:X1); \n(&:X1).b\n  where X1 = X0 + (&:X0).a\n"},
      // Nested, and under a star: no Var term, so no instantaneous cycle.
      {"prefix(a.prefix(b.c))",
       "pfxs: (&:X0); (0:X1); (0:X2); \n(&:X0).a + (0:X1).b + (0:X2).c\n"
       "  where X1 = (&:X0).a\n  where X2 = (0:X1).b\n"},
      {"prefix(eps(a).b)*",
       "pfxs: (&:X1); (&:X2); \n(&:X1).a + (&:X2).b\n  where X1 = X0 + (&:X1).a + (&:X2).b\n"
       "  where X2 = X1 + X1 + (&:X1).a\n"},
  };
  for (const Row& r : rows) {
    std::string src = std::string("K (a, b, c) = ") + r.body + ";";
    load(src);
    EXPECT_EQ(lrg_text("K"), r.dump) << r.body;
  }
}

TEST(Grammar, CallUnderPrefixMustBeInlinedFirst) {
  load("L (a) = a;\nK (a) = prefix(<L>);");
  // The declarations load without error; it is the translation that refuses a call still standing
  // under a prefix.
  EXPECT_THROW(compile::lrg_of_exp(body("K")), std::logic_error);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A million members: loops, not recursion, and no rescanning of the rest of
// a sequence at every split (a quadratic walk would take hours here).
TEST(Grammar, MillionMembersInLinearTime) {
  // Static, because EXPECT_EQ binds it by reference inside a lambda that captures nothing.
  static constexpr size_t kN = 1000000;
  kit::run_with_big_stack([] {
    compile::reset();
    static const rgast::Literal lit{srcinfo::set(kit::Lexeme{"a", 1, 1, 1}), rgast::Sign::Pos};
    rgast::ArenaScope scope(compile::lang_arena());
    const rgast::Exp* m = rgast::mk_mono({&lit, 1});
    const rgast::Exp* em = rgast::mk_eps(m);
    // The million entries all point to one node, so the input costs little more than its pointers.
    std::vector<const rgast::Exp*> ms(kN, m), ems(kN, em);
    const rgast::Exp* forms[] = {rgast::mk_seq(ms), rgast::mk_union_plain(ms), rgast::mk_seq(ems)};
    const char* names[] = {"sequence", "union", "sequence of eps"};
    for (int i = 0; i < 3; ++i) {
      // The time covers normalisation, translation and the Lustre text. It is printed, not
      // checked: a slowdown shows as a long run, not as a failed expectation.
      auto t0 = std::chrono::steady_clock::now();
      const rgast::Exp* e = compile::norm_star(forms[i]);
      compile::Lrg g = compile::lrg_of_exp(e);
      kit::Chan out;
      const std::string_view signals[] = {"a"};
      compile::dump_lustre(out, compile::NodePrefix{}, "L", signals, g);
      out.flush();
      double t = seconds_since(t0);
      std::printf("[ time ] %s of %zu members: %.3f s, %zu bytes of Lustre\n", names[i], kN, t,
                  out.str().size());
      if (i == 0) {
        // A sequence of n letters has n - 1 splits, one equation each, and only its last letter is
        // output: a.b.c gives X1, X2 and (0:X2).c.
        EXPECT_EQ(g.grammar.defs.size(), kN - 1);
        EXPECT_EQ(compile::string_of_exp(g.grammar.output), "(0:X999999).a");
      } else if (i == 1) {
        // Equal members are not merged, and a union has no split, hence no equation.
        EXPECT_EQ(g.grammar.output.size(), kN);
        EXPECT_TRUE(g.grammar.defs.empty());
      } else {
        // Every split keeps the terms of its first member: 2 per member.
        EXPECT_EQ(g.grammar.output.size(), 2 * kN);
        // With two members the output is X0 + (&:X0).a + X1 + (&:X1).a: four terms, but a single
        // equation, X1's.
        EXPECT_EQ(g.grammar.defs.size(), kN - 1);
      }
    }
    // Done only after the loop, since the three forms are built before it and read in its turns.
    compile::reset_lang();
    return 0;
  });
}

}  // namespace
