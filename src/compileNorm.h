// Star normalisation, with the empty-word and emptiness tests it needs and
// the bodies put in place of calls in loops (prepared as their own nodes',
// normalised). Call expansion, on which it builds, is `compileExpand`; what
// both remember per language is kept in `compileLimits`.
// Tested by compileNorm_test.cc; end to end by golden_test.cc, hostile_test.cc
// and differential_test.cc.
#pragma once

#include <span>
#include <string_view>

#include "compileLimits.h"
#include "compileMono.h"
#include "rgAst.h"

namespace compile {

/// Whether the expression accepts the empty word (a call: its language's body, judged once).
bool eps_in(const rgast::Exp* e);
/// Whether every one of them does.
bool eps_in_all(std::span<const rgast::Exp* const> es);
/// Whether the expression has a word at all: a monomial that no letter
/// satisfies has none (a call: its language's body, judged once).
bool nonempty(const rgast::Exp* e);

// ---- Bodies in place of calls -------------------------------------------

/// The body of language `lang` to put in place of one of its calls: prepared as
/// its own node's (star-normalised when `normalise`), one copy per language
/// while the arena lives, every use charged against the node budget of the
/// language being prepared (set by `norm_star`). Throws `kit::Fatal` when too
/// large or too deep.
const rgast::Exp* inline_body(std::string_view lang, bool normalise);
/// The same for a call's language, found by its name's number.
const rgast::Exp* inline_body(rgast::Ident called, bool normalise);

// ---- Star normalisation -------------------------------------------------

/// The same language with star operands free of the empty word.
const rgast::Exp* norm_star(const rgast::Exp* e);
/// An expression whose star accepts the same words as the star of `e`, and
/// that accepts the empty word only through a call.
const rgast::Exp* rm_eps(const rgast::Exp* e);
/// A union member made ready for a star: `rm_eps` of it when it accepts the
/// empty word, else `norm_star` of it.
const rgast::Exp* do_term(const rgast::Exp* e);

}  // namespace compile
