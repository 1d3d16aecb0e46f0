// The -modular preparation: which calls are inlined, and that nothing changes
// for a language without a call in a loop.
#include <gtest/gtest.h>

#include <string>

#include "compile_test_util.h"
#include "kit/errors.h"

namespace {

using compile_test::load;

std::string dump(const compile::Lrg& g) {
  kit::Chan c;
  compile::dump_lrg(c, g);
  c.flush();
  return c.str();
}

/// The called languages left in the equations, in order, joined by spaces.
std::string calls_left(const compile::Lrg& g) {
  std::string s;
  g.grammar.defs.for_each([&](const compile::Def& d) {
    d.e.for_each([&](const compile::Term& t) {
      if (t.kind != compile::TermKind::LangCall) return;
      s += (s.empty() ? "" : " ") + std::string(srcinfo::text(t.lang()));
    });
  });
  return s;
}

struct Row {
  const char* body;  // of M, over the languages declared in `kSource`
  const char* left;  // the calls that stay node calls
  bool same;         // equations as in the default mode
};

constexpr const char* kSource =
    "D = {a, b, c};\n"
    "L : D = a . b;\n"
    "N : D = <L> + c;\n"    // the call of L passes N's start to N's end
    "P : D = <L> . c;\n"    // a letter stands after the call of L
    "Q : D = <N>;\n"
    "R : D = eps(<L>*);\n"  // under a star, its body is inlined with L's call starred
    "K : D = eps(a);\n";

TEST(Modular, InlinesExactlyTheCallsInLoops) {
  const Row rows[] = {
      {"<L>", "L", true},
      {"(c . <L>)*", "L", true},
      {"(<L> . c)*", "L", true},
      {"<K>*", "", true},  // the empty-word mend already inlined K
      {"<L>*", "", false},
      {"(<L> . <L>)*", "", false},
      {"<N>*", "", false},  // N, then the call of L it passes through
      {"<Q>*", "", false},
      {"<P>*", "L", false},  // P inlined; its call of L no longer loops
      {"<P> . <L>*", "P", false},
      {"<R>*", "", false},
      {"(eps(c) . <N>)* . <P>", "P", false},
  };
  std::string src = kSource;
  for (size_t i = 0; i < std::size(rows); ++i)
    src += "M" + std::to_string(i) + " : D = " + rows[i].body + ";\n";
  load(src);
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string lang = "M" + std::to_string(i);
    rgast::ArenaScope scope(compile::lang_arena());
    const rgast::Exp* e = compile::norm_star(compile_test::body(lang));
    std::string plain = dump(compile::lrg_of_exp(e));
    compile::Lrg g = compile::modular_lrg(e, lang, true);
    EXPECT_EQ(calls_left(g), rows[i].left) << rows[i].body;
    EXPECT_TRUE(compile::calls_in_loops(g).empty()) << rows[i].body;
    EXPECT_EQ(dump(g) == plain, rows[i].same) << rows[i].body << "\n" << dump(g);
    compile::reset_lang();
  }
}

TEST(Modular, WithoutNormalisationTheRawBodyIsInlined) {
  std::string src = std::string(kSource) + "M : D = (<N> . eps(c))*;\n";
  load(src);
  rgast::ArenaScope scope(compile::lang_arena());
  compile::Lrg g = compile::modular_lrg(compile_test::body("M"), "M", false);
  EXPECT_EQ(calls_left(g), "");
  EXPECT_TRUE(compile::calls_in_loops(g).empty());
  compile::reset_lang();
}

// Each language is 256 calls of the one before, all in the loop once inlined:
// the third round would put 2^24 copies of L0 in place, and the budget of the
// expansion refuses it, naming the called language.
TEST(Modular, TooLargeIsAFatalError) {
  std::string src = "D = {a};\nL0 : D = a;\n";
  for (int k = 1; k <= 3; ++k) {
    src += "L" + std::to_string(k) + " : D = <L" + std::to_string(k - 1) + ">";
    for (int i = 1; i < 256; ++i) src += " + <L" + std::to_string(k - 1) + ">";
    src += ";\n";
  }
  src += "M : D = <L3>*;\n";
  load(src);
  rgast::ArenaScope scope(compile::lang_arena());
  try {
    compile::modular_lrg(compile::norm_star(compile_test::body("M")), "M", true);
    ADD_FAILURE() << "no error";
  } catch (const kit::Fatal& e) {
    EXPECT_EQ(std::string(e.what()),
              "expansion of the calls of L1 in loops is too large (more than 16777216 nodes)");
  }
  compile::reset_lang();
}

}  // namespace
