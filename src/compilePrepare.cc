// The pipeline of a language: expansion, unrolling and normalisation of each
// side of an implication alike, then its translation.
#include "compilePrepare.h"

#include "compileExpand.h"
#include "compileImply.h"
#include "compileModular.h"
#include "compileNorm.h"
#include "compileRepeat.h"

#include "kit/chan.h"
#include "kit/utils.h"
#include "srcInfo.h"

namespace compile {

namespace {

kit::verbose::Flag* norm_flag = nullptr;

void norm_trace(const rgast::Exp* e, const rgast::Exp* e2) {
  kit::Chan& err = kit::err();
  err.write("#norm_star:\n#-orig: ");
  err.write(rgast::string_of_exp(e));
  err.write("\n#-norm: ");
  err.write(rgast::string_of_exp(e2));
  err.write("\n");
}

/// `pass` applied to `e`, or to each side of an implication, in the order
/// given: the only place that takes one apart before its equations. The
/// order decides which refusal is reported when both sides are refused.
enum class Order : bool { AntecedentFirst, ConsequentFirst };
template <class Pass>
const rgast::Exp* each_side(const rgast::Exp* e, Order order, Pass&& pass) {
  if (e->kind != rgast::ExpKind::Imply) return pass(e, false);
  const rgast::Exp* e1 = nullptr;
  const rgast::Exp* e2 = nullptr;
  if (order == Order::ConsequentFirst) e2 = pass(e->consequent(), true);
  e1 = pass(e->antecedent(), false);
  if (order == Order::AntecedentFirst) e2 = pass(e->consequent(), true);
  return rgast::mk_imply(e1, e2, e->disable(), e->arrow());
}

const rgast::Exp* expanded(const rgast::Exp* body, std::string_view lang, const Choices& c) {
  // The consequent is made deterministic over its letters: no call may stay.
  const bool all = c.expand || (body->kind == rgast::ExpKind::Imply && inline_antecedent(body));
  return each_side(body, Order::AntecedentFirst, [&](const rgast::Exp* x, bool consequent) {
    return all || consequent ? expand(x, lang) : expand_under_prefix(x, lang);
  });
}

const rgast::Exp* normalised(const rgast::Exp* e, std::string_view lang, const Choices& c) {
  // Repetitions are unrolled in every mode: the equations know no such form.
  return each_side(e, Order::ConsequentFirst, [&](const rgast::Exp* x, bool) {
    const rgast::Exp* u = unroll(x, lang);
    return c.nonorm ? u : norm_star(u);
  });
}

}  // namespace

void init_norm_flag() { norm_flag = kit::verbose::get_flag("norm"); }

const rgast::Exp* rewrite(const rgast::LanguageDecl& l, const Choices& c) {
  std::string_view lang = srcinfo::text(l.name);
  const rgast::Exp* e = expanded(l.body, lang, c);
  const rgast::Exp* e2 = normalised(e, lang, c);
  // Asked first: the trace is wanted once in a long while, the question at every language.
  if (kit::verbose::wanted(1, norm_flag))
    kit::verbose::exe(1, norm_flag, [&] { norm_trace(e, e2); });
  return e2;
}

const rgast::Exp* rewrite_traced(const rgast::LanguageDecl& l, const Choices& c) {
  kit::verbose::set_flag(norm_flag);
  return rewrite(l, c);
}

Prepared prepare(const rgast::LanguageDecl& l, const Choices& c) {
  std::string_view lang = srcinfo::text(l.name);
  const rgast::Exp* e = rewrite(l, c);
  if (e->kind == rgast::ExpKind::Imply)
    return {e, implication_lrg(e, lang, c.modular, !c.nonorm, c.cover)};
  return {e, c.modular ? modular_lrg(e, lang, !c.nonorm) : lrg_of_exp(e)};
}

}  // namespace compile
