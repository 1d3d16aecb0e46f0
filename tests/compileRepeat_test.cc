// Unrolling of counted repetitions: the forms built, the sharing of the
// operand between its copies, the empty-word test, the normalisation of the
// result, its height, and the refusal of results too large or too deep before
// any is built.
#include <gtest/gtest.h>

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
    "R (a) = a{2};\n";

/// The body of K unrolled (and normalised when `norm`), as text.
std::string unrolled_text(const char* in, bool norm = false) {
  static std::string src;
  src = std::string(kDecls) + "K (a, b, c) = " + in + ";";
  load(src);
  const rgast::Exp* e = compile::unroll(body("K"), "K");
  return rgast::string_of_exp(norm ? compile::norm_star(e) : e);
}

TEST(Unroll, Forms) {
  const Row rows[] = {
      {"a{1}", "a"},
      {"a{3}", "(a.a.a)"},
      {"a{2,2}", "(a.a)"},
      {"a{2,4}", "(a.a.eps(a).eps(a))"},
      {"a{0,1}", "eps(a)"},
      {"a{0,3}", "(eps(a).eps(a).eps(a))"},
      {"a{1,2}", "(a.eps(a))"},
      {"a{0,}", "a*"},
      {"a{1,}", "(a.a*)"},
      {"a{2,}", "(a.a.a*)"},
      {"(a.b){2}", "((a.b).(a.b))"},
      {"(a + b){0,}{2}", "((a + b)*.(a + b)*)"},
      {"a{2}{2}", "((a.a).(a.a))"},
      {"a*{2}*", "(a*.a*)*"},
      {"<N>{2} . <R>{1,}", "((<N>.<N>).(<R>.<R>*))"},
      {"c . eps(b{2}) + prefix(a{1,2})", "((c.eps(b.b)) + prefix(a.eps(a)))"},
      {"a . b*", "(a.b*)"},
  };
  for (const Row& r : rows) EXPECT_EQ(unrolled_text(r.in), r.out) << r.in;
}

TEST(Unroll, ThenNormalised) {
  const Row rows[] = {
      {"(a{0,2})*", "(a + a)*"},
      {"(eps(a){2,})*", "(a + a + a)*"},
      {"(a{1,})*", "(a.a*)*"},
      // A repeated call of a language with the empty word, under a star: its
      // body without the empty word, as for a starred call.
      {"(<E>{2})*", "(a + b + a + b)*"},
      {"<E>{0,}", "(a + b)*"},
      {"<E>{2}", "(<E>.<E>)"},
  };
  for (const Row& r : rows) EXPECT_EQ(unrolled_text(r.in, true), r.out) << r.in;
}

TEST(Unroll, EmptyWord) {
  struct Case {
    const char* in;
    bool eps;
  };
  const Case cases[] = {
      {"a{0,2}", true}, {"a{0,}", true},  {"a{1,}", false},  {"a{2}", false},
      {"<E>{3}", true}, {"<N>{0,1}", true}, {"<N>{1,1}", false}, {"eps(a){2,3}", true},
  };
  for (const Case& c : cases) {
    unrolled_text(c.in);
    EXPECT_EQ(compile::eps_in(body("K")), c.eps) << c.in;
  }
}

TEST(Unroll, CopiesShareTheOperand) {
  unrolled_text("(a + b){2,3}");
  const rgast::Exp* e = compile::unroll(body("K"), "K");
  const rgast::Exp* operand = body("K")->sub();
  ASSERT_EQ(e->kids().size(), 3u);
  EXPECT_EQ(e->kids()[0], operand);
  EXPECT_EQ(e->kids()[1], operand);
  EXPECT_EQ(e->kids()[2]->sub(), operand);
  // An operand already normal stays shared through the normalisation.
  EXPECT_EQ(compile::norm_star(e), e);
  // Nested: the inner repetition is unrolled once, and its result shared.
  unrolled_text("(a{2,3}){3}");
  e = compile::unroll(body("K"), "K");
  EXPECT_EQ(e->kids()[0], e->kids()[2]);
  // Without repetitions the expression itself comes back.
  unrolled_text("a . (b + c)*");
  EXPECT_EQ(compile::unroll(body("K"), "K"), body("K"));
}

std::string refusal(const std::string& in) {
  static std::string src;
  src = "K (a) = " + in + ";";
  load(src);
  try {
    rgast::ArenaScope scope(compile::lang_arena());
    compile::unroll(body("K"), "K");
  } catch (const kit::Fatal& e) {
    compile::reset_lang();
    return e.what();
  }
  compile::reset_lang();
  return "unrolled";
}

TEST(Unroll, TooLargeIsRefusedBeforeBuilding) {
  const std::string large =
      "unrolling of the repetitions in K is too large (more than 16777216 nodes)";
  EXPECT_EQ(refusal("a{1000000}{1000000}"), large);
  EXPECT_EQ(refusal("a{1000000}{1000000}{1000000}{1000000}{1000000}"), large);
  EXPECT_EQ(refusal("a{1000000,}{1000000,}{1000000,}"), large);
  EXPECT_EQ(refusal("(a{1000} . a{1000}){10000}"), large);
  EXPECT_EQ(refusal("a{0,1000000}{0,9}"), large);
  // The size judged is the shape built: 4095 optional copies of a sequence
  // of 4095 letters are 4095 * 4097 + 1 = 16,777,216 nodes, the most allowed.
  EXPECT_EQ(refusal("(a{4095}){0,4095}"), "unrolled");
  EXPECT_EQ(refusal("eps((a{4095}){0,4095})"), large);
  EXPECT_EQ(refusal("a{1000000}{16}"), "unrolled");
  EXPECT_EQ(refusal("a{0,1000000}{0,8}"), "unrolled");
}

TEST(Unroll, TooDeepOnlyWhenNestedUpToTheLimit) {
  // e{1,2} unrolls one level deeper than written: at the bottom of a body
  // expanded to exactly the deepest nesting admitted, that one is too many.
  static std::string src;
  std::string stars(1000, '*');
  src = "L1 (a) = a{1,2}" + stars.substr(2) + ";\n";
  for (int i = 2; i <= 1000; ++i)
    src += "L" + std::to_string(i) + " (a) = <L" + std::to_string(i - 1) + ">" + stars + ";\n";
  kit::run_with_big_stack([] {
    load(src);
    rgast::ArenaScope scope(compile::lang_arena());
    const rgast::Exp* e = compile::expand(body("L1000"), "L1000");
    EXPECT_EQ(e->depth, 1000000u);
    try {
      compile::unroll(e, "L1000");
      ADD_FAILURE() << "unrolled";
    } catch (const kit::Fatal& f) {
      EXPECT_STREQ(f.what(),
                   "unrolling of the repetitions in L1000 nests the expression deeper than "
                   "1000000 levels");
    }
    // One level less is unrolled, the long chain of stars above it rebuilt.
    EXPECT_EQ(compile::unroll(compile::expand(body("L999"), "L999"), "L999")->depth, 999001u);
    return 0;
  });
  compile::reset_lang();
}

TEST(Unroll, HeightDoesNotGrowWithTheBounds) {
  // Every bound in range unrolls, a flat sequence at most two levels above
  // its operand.
  struct Case {
    const char* in;
    uint32_t depth;
  };
  const Case cases[] = {
      {"a{1000000}", 2},       {"a{0,1000000}", 3},    {"a{1,1000000}", 3},
      {"a{1000000,}", 3},      {"a{0,}", 2},           {"a{0,1}", 2},
      {"(a.b){0,1000000}", 4}, {"a{0,500001}", 3},     {"a{0,1000}{0,1000}", 5},
      {"a{1}{1}{1}", 1},       {"eps(a{2,3}*)", 5},
  };
  for (const Case& c : cases) {
    static std::string src;
    src = std::string("K (a, b) = ") + c.in + ";";
    load(src);
    rgast::ArenaScope scope(compile::lang_arena());
    const rgast::Exp* e = compile::unroll(body("K"), "K");
    EXPECT_EQ(e->depth, c.depth) << c.in;
    // Normalised under a star, the optional copies become a union's members.
    EXPECT_LE(compile::norm_star(rgast::mk_star(e))->depth, c.depth + 1) << c.in;
    compile::reset_lang();
  }
}

}  // namespace
