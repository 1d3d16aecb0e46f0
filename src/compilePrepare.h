// The pipeline of a language: the run's choices, the order of the passes
// (call expansion, the unrolling of repetitions, star normalisation, then
// the equations, an implication's sides taken apart once) and the lifecycle
// of one language's arena. Every mode prepares its languages here.
// Tested by compileImply_test.cc and compileNorm_test.cc, and end to end by
// golden_test.cc and differential_test.cc.
#pragma once

#include <string_view>
#include <utility>

#include "compileGrammar.h"
#include "compileNorm.h"
#include "kit/verbose.h"
#include "rgAst.h"

namespace compile {

/// A language ready to be written: the expression its equations translate
/// (expanded, unrolled and normalised as the run chose) and the equations.
struct Prepared {
  const rgast::Exp* exp;
  Lrg lrg;
};

/// The choices of a run that shape a language's equations and its node
/// names, passed on as a value.
struct Choices {
  bool expand = false;   // -expand: every call inlined
  bool nonorm = false;   // -nonorm: star operands left as written
  bool modular = false;  // -modular: the calls in loops inlined
  bool cover = false;    // -cover: assertions' matched and discharged flows too
  std::string_view node_prefix;  // -prefix: put before every node name
};

/// Registers the debug flag "norm", which traces each normalisation; called
/// at start-up after the option table is built.
void init_norm_flag();

/// Every call, or without "-expand" those under a prefix form, replaced by
/// the called body; repetitions unrolled, then star operands normalised
/// unless "-nonorm". The flag "norm" traces the expression and the result.
const rgast::Exp* rewrite(const rgast::LanguageDecl& l, const Choices& c);
/// The same, traced whatever the flags say (-tnorm).
const rgast::Exp* rewrite_traced(const rgast::LanguageDecl& l, const Choices& c);

/// The one preparation of a language, for every mode: `rewrite`, then the
/// equations, the calls in loops inlined under "-modular", in `lang_arena()`.
Prepared prepare(const rgast::LanguageDecl& l, const Choices& c);

/// Runs `use` on the preparation of `l`, whose tree and equations live in
/// `lang_arena()` only during the call, then forgets them.
template <class Use>
void with_prepared(const rgast::LanguageDecl& l, const Choices& c, Use&& use) {
  {
    rgast::ArenaScope scope(lang_arena());
    std::forward<Use>(use)(prepare(l, c));
  }
  reset_lang();
}

}  // namespace compile
