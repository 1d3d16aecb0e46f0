// Node-by-node causality: which call equations a compiler that takes a call's
// output to depend on all its inputs would reject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_test_util.h"

namespace {

using compile_test::load;

struct Row {
  const char* body;            // of M, which may call L : D = a.b (or K : D = eps(a))
  std::vector<uint32_t> loops;  // call variables in a loop, after normalisation
};

TEST(Causal, CallsInLoops) {
  const Row rows[] = {
      {"<L>", {}},
      {"<L>*", {2}},               // X1 = X0 + X2; X2 = <(&:X1).L>
      {"(<L> + c)*", {2}},
      {"(eps(c) . <L>)*", {3}},    // the call starts from the split after eps(c)
      {"(c . <L>)*", {}},          // a letter stands between the loop and the call
      {"(<L> . c)*", {}},          // the call's output is read delayed
      {"(<L> . <L>)*", {2, 4}},    // both calls: X1, X2 = <X1.L>, X3 = X2, X4 = <X3.L>
      {"<L>* . <L>*", {2, 5}},
      {"<K>*", {}},                // K accepts the empty word: its body is inlined
  };
  std::string src = "D = {a, b, c};\nL : D = a . b;\nK : D = eps(a);\n";
  for (size_t i = 0; i < std::size(rows); ++i)
    src += "M" + std::to_string(i) + " : D = " + rows[i].body + ";\n";
  load(src);
  for (size_t i = 0; i < std::size(rows); ++i) {
    rgast::ArenaScope scope(compile::lang_arena());
    const rgast::Exp* e = compile::norm_star(compile_test::body("M" + std::to_string(i)));
    EXPECT_EQ(compile::calls_in_loops(compile::lrg_of_exp(e)), rows[i].loops) << rows[i].body;
    compile::reset_lang();
  }
}

}  // namespace
