// Syntax tree: the text forms of every node kind, mk_infix, the one-level
// flattening of mk_union, the facts builders cache, and the arena scope.
#include "rgAst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace rgast;

Ident id(std::string_view text) { return srcinfo::set(kit::Lexeme{text, 1, 1, 1}); }

// The helpers take vectors by value so that a test can write brace lists. The vector dies on
// return, which works because the builders copy the elements, as BuildersCopyTheirLists checks for
// mk_mono and mk_seq.
const Exp* mono(std::vector<Literal> lits) { return mk_mono(lits); }
// A lone literal is a Mono of one, printed bare; a Mono of none or of several prints in brackets.
const Exp* lit(std::string_view name, Sign s = Sign::Pos) { return mono({{id(name), s}}); }
const Exp* seq(std::vector<const Exp*> l) { return mk_seq(l); }
// Leaves a union inside a union as given, so that tests can build the nested operands mk_union has
// to open.
const Exp* uni(std::vector<const Exp*> l) { return mk_union_plain(l); }

TEST(RgAstTest, ExpressionText) {
  const Exp* a = lit("a");
  const Exp* b = lit("b");
  struct Case {
    const Exp* e;
    std::string want;
  };
  const std::vector<Case> cases = {
      {a, "a"},
      {lit("a", Sign::Neg), "-a"},
      {lit("a", Sign::Any), "~a"},
      {mono({}), "[]"},
      {mono({{id("a"), Sign::Pos}, {id("b"), Sign::Neg}, {id("c"), Sign::Any}}), "[a,-b,~c]"},
      {mk_star(mono({})), "[]*"},
      {mk_star(mk_star(a)), "a**"},
      {seq({a}), "(a)"},
      {seq({a, mk_star(b)}), "(a.b*)"},
      {uni({a, b}), "(a + b)"},
      {uni({uni({a, b}), seq({a, b})}), "((a + b) + (a.b))"},
      {uni({}), "()"},
      {mk_call(id("M")), "<M>"},
      {mk_eps(a), "eps(a)"},
      {mk_eps(uni({a, b})), "eps(a + b)"},
      {mk_eps(mk_star(uni({a, b}))), "eps(a + b)*"},
      {mk_eps(mk_star(a)), "eps(a*)"},
      {mk_eps(mk_eps(a)), "eps(eps(a))"},
      {mk_prefix(seq({a, b})), "prefix(a.b)"},
      {mk_prefix(mono({{id("a"), Sign::Pos}, {id("b"), Sign::Pos}})), "prefix([a,b])"},
      {mk_prefix(mk_call(id("M"))), "prefix(<M>)"},
      {mk_star(mk_prefix(lit("a", Sign::Neg))), "prefix(-a)*"},
      // Repetitions are printed like the star, in the form written.
      {mk_rep(a, {2, 2, RepForm::Exact}), "a{2}"},
      {mk_rep(a, {2, 2, RepForm::Range}), "a{2,2}"},
      {mk_rep(a, {0, 0, RepForm::AtLeast}), "a{0,}"},
      {mk_rep(seq({a, b}), {1, 3, RepForm::Range}), "(a.b){1,3}"},
      {mk_star(mk_rep(mk_star(a), {2, 2, RepForm::Exact})), "a*{2}*"},
      {mk_rep(mk_rep(mk_call(id("M")), {1, 1, RepForm::Exact}), {0, 9, RepForm::Range}),
       "<M>{1}{0,9}"},
      {mk_eps(mk_rep(uni({a, b}), {3, 3, RepForm::AtLeast})), "eps(a + b){3,}"},
      {seq({mk_rep(mono({}), {1000000, 1000000, RepForm::Exact}), b}), "([]{1000000}.b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_of_exp(c.e), c.want);
}

TEST(RgAstTest, InfixLooksAtTheFirstByteOnly) {
  // The text opens with a parenthesis, so none is added and the star ends up outside: a star
  // inside eps prints like a star around it. Equal texts therefore do not prove equal trees.
  EXPECT_EQ(mk_infix("eps", "(a + b)*"), "eps(a + b)*");
  EXPECT_EQ(mk_infix("eps", "a"), "eps(a)");
  EXPECT_EQ(mk_infix("prefix", "[a,b]"), "prefix([a,b])");
}

TEST(RgAstTest, UnionFlattensOneLevel) {
  const Exp* a = lit("a");
  const Exp* b = lit("b");
  const Exp* c = lit("c");
  struct Case {
    std::vector<const Exp*> items;
    std::string want;
  };
  // In the last case the first operand is a union of (a + b) and c. Its two members are spliced
  // into the new list, but the inner (a + b) is not opened in turn, so the result has three
  // members.
  const std::vector<Case> cases = {
      {{uni({a, b}), c}, "(a + b + c)"},
      {{a}, "(a)"},
      {{}, "()"},
      {{uni({a, b})}, "(a + b)"},
      {{uni({uni({a, b}), c}), seq({a, b})}, "((a + b) + c + (a.b))"},
  };
  for (const Case& cs : cases) {
    const Exp* u = mk_union(cs.items);
    // A union of one is kept as a Union, and its text "(a)" is also that of a Seq of one, so the
    // kind needs its own check.
    EXPECT_EQ(u->kind, ExpKind::Union);
    EXPECT_EQ(string_of_exp(u), cs.want);
  }
}

TEST(RgAstTest, BuildersCacheDepthAndPrefix) {
  const Exp* a = lit("a");
  // Heights add up from the leaf: b is 1, prefix 2, star 3, and the sequence takes its tallest
  // child plus one, 4.
  const Exp* e = seq({a, mk_star(mk_prefix(lit("b")))});
  EXPECT_EQ(a->depth, 1u);
  EXPECT_FALSE(a->has_prefix());
  EXPECT_EQ(e->depth, 4u);
  EXPECT_TRUE(e->has_prefix());
  EXPECT_EQ(e->eps, -1);
  // A call holds just a name, so the flag tells of prefix nodes in this tree and nothing about the
  // body of M.
  EXPECT_FALSE(mk_eps(mk_call(id("M")))->has_prefix());
  EXPECT_EQ(uni({})->depth, 1u);
  EXPECT_FALSE(e->has_rep());
}

TEST(RgAstTest, DepthSaturatesAboveTheDeepestAdmitted) {
  // A height past what the header holds stays too deep, never wraps to shallow.
  static_assert(Exp::kDepthCap > rgast::kMaxDepth);
  // Puts a leaf right at the cap instead of growing a chain that tall. One more level on top would
  // pass the cap, so each builder below has to clamp.
  const Exp* deep = rgast::detail::node(rgast::current_arena(), ExpKind::Mono, 0,
                                        Exp::kDepthCap, 0, 0);
  EXPECT_EQ(deep->depth, Exp::kDepthCap);
  EXPECT_EQ(mk_star(deep)->depth, Exp::kDepthCap);
  EXPECT_EQ(seq({lit("a"), mk_star(deep)})->depth, Exp::kDepthCap);
  EXPECT_EQ(mk_rep(deep, {2, 2, RepForm::Exact})->depth, Exp::kDepthCap);
  // Each field keeps its own bits.
  EXPECT_EQ(deep->kind, ExpKind::Mono);
  EXPECT_EQ(deep->eps, -1);
  EXPECT_EQ(deep->nonempty, -1);
  // The node is const, yet this slot can be written: a fact may be filled in after the node is
  // built, and the fields beside it must keep their values.
  deep->eps = 1;
  EXPECT_EQ(deep->eps, 1);
  EXPECT_EQ(deep->nonempty, -1);
  EXPECT_EQ(deep->depth, Exp::kDepthCap);
  EXPECT_EQ(deep->kind, ExpKind::Mono);
}

TEST(RgAstTest, SomeCallsFindsTheCallsWithinItsBounds) {
  auto found = [](const Exp* e) {
    std::string names;
    some_calls(e, [&](const Exp* c) { names += srcinfo::text(c->name()); });
    // Sorted so that the test does not depend on the order in which the calls are visited.
    std::sort(names.begin(), names.end());
    return names;
  };
  const Exp* a = lit("a");
  EXPECT_EQ(found(seq({mk_call(id("K")), mk_star(uni({a, mk_call(id("M"))}))})), "KM");
  EXPECT_EQ(found(seq({a, mk_star(a)})), "");
  // A chain deeper than its stack, and more calls than its visits: a few of
  // them, no more, and no fault.
  const Exp* deep = mk_call(id("D"));
  // Each turn adds two levels, a sequence and a star, so D lies 2000 levels down and is not
  // reported. An empty result is thus no proof that a tree has no calls.
  for (int i = 0; i < 1000; ++i) deep = mk_star(seq({a, deep}));
  EXPECT_EQ(found(deep), "");
  // The same node is listed 1000 times and its name is one letter, so the length of the string is
  // the number of calls reported.
  std::vector<const Exp*> many(1000, mk_call(id("C")));
  std::string some = found(uni(many));
  EXPECT_FALSE(some.empty());
  EXPECT_LT(some.size(), 1000u);
}

TEST(RgAstTest, RepetitionKeepsItsBoundsAndIsFlagged) {
  const Exp* r = mk_rep(mk_prefix(lit("a")), {3, 7, RepForm::Range});
  EXPECT_EQ(r->kind, ExpKind::Rep);
  EXPECT_EQ(r->bounds().min, 3u);
  EXPECT_EQ(r->bounds().max, 7u);
  EXPECT_EQ(r->bounds().form, RepForm::Range);
  EXPECT_EQ(r->kids().size(), 1u);
  EXPECT_EQ(r->depth, 3u);
  EXPECT_TRUE(r->has_rep());
  EXPECT_TRUE(r->has_prefix());
  const Exp* above = uni({lit("b"), mk_eps(r)});
  EXPECT_TRUE(above->has_rep());
  EXPECT_EQ(above->depth, 5u);
  // The flag travels from a repetition up to its ancestors, not down to its operand.
  EXPECT_FALSE(r->sub()->has_rep());
}

TEST(RgAstTest, BuildersCopyTheirLists) {
  std::vector<const Exp*> members = {lit("a"), lit("b")};
  std::vector<Literal> lits = {{id("x"), Sign::Neg}, {id("y"), Sign::Any}};
  const Exp* s = mk_seq(members);
  const Exp* m = mk_mono(lits);
  // The length stays 2, so the vector overwrites its storage in place; a node that still pointed
  // there would print z.
  members.assign(2, lit("z"));
  lits.assign(2, Literal{id("z"), Sign::Pos});
  EXPECT_EQ(string_of_exp(s), "(a.b)");
  EXPECT_EQ(string_of_exp(m), "[-x,~y]");
}

TEST(RgAstTest, ArenaScopeRedirectsAllocation) {
  kit::Arena local;
  kit::Arena* run = &current_arena();
  {
    ArenaScope scope(local);
    EXPECT_EQ(&current_arena(), &local);
    lit("a");
    EXPECT_GT(local.reserved(), 0u);
  }
  EXPECT_EQ(&current_arena(), run);
}

TEST(RgAstTest, DeclarationText) {
  std::vector<Ident> sig = {id("a"), id("b")};
  DomainDecl d{id("D"), sig};
  DomainRef named{DomainRefKind::Named, id("D"), {}};
  DomainRef inl{DomainRefKind::Inline, nullptr, sig};
  LanguageDecl l{id("L"), named, seq({uni({lit("a"), lit("b", Sign::Neg)}), mk_star(mono({}))})};
  LanguageDecl m{id("M"), inl, mk_eps(lit("a"))};
  EXPECT_EQ(string_of_domain_decl(d), "D={a,b};");
  EXPECT_EQ(string_of_domain_ref(named), ":D");
  EXPECT_EQ(string_of_domain_ref(inl), "(a,b)");
  EXPECT_EQ(string_of_language_decl(l), "L:D=((a + -b).[]*);");
  EXPECT_EQ(string_of_decl(Decl::of(m)), "M(a,b)=eps(a);");
  EXPECT_EQ(string_of_literal(Literal{id("s"), Sign::Any}), "~s");
  EXPECT_EQ(string_of_ident(id("s'1")), "s'1");

  kit::Chan out;
  dump(out, {});
  EXPECT_EQ(out.str(), "");
  dump(out, {Decl::of(d), Decl::of(l)});
  // The channel may hold text back, so it is flushed before its contents are compared.
  out.flush();
  EXPECT_EQ(out.str(), "D={a,b};\nL:D=((a + -b).[]*);\n");
}

}  // namespace
