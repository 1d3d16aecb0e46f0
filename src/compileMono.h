// Monomials: whether some letter satisfies one, and which literals say that
// none does.
// Tested by compileNorm_test.cc and lint_test.cc.
#pragma once

#include <vector>

#include "rgAst.h"

namespace compile {

/// The first literal of `m`, in source order, whose signal `m` also requires
/// with the other value, else the first of `sampled_conflict`'s; null when
/// some letter satisfies `m`.
const rgast::Literal* conflicting_literal(rgast::Mono m);
/// For a monomial whose literals over a signal and its sampled values (s and
/// past(s) decide them all but past(s, n), n >= 2, which is an atom of its
/// own) no letter satisfies: two of them that no letter satisfies together,
/// else every literal over that signal; empty when there is none.
std::vector<const rgast::Literal*> sampled_conflict(rgast::Mono m);
/// Whether some letter satisfies the monomial.
inline bool satisfiable(rgast::Mono m) { return conflicting_literal(m) == nullptr; }

}  // namespace compile
