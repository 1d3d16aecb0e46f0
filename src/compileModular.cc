// The -modular preparation of a language: its equations with every call that a
// node-by-node causality check rejects replaced by the called body, and every
// other call kept as a node call. This file's external interface is just
// `modular_lrg`.
//
// Note [inlining the calls in loops]: a compiler that takes a node call's
// output to depend on all the call's inputs at the same instant refuses a call
// whose output reaches its own start input within the instant, even though the
// called node delays its input. Such a call is replaced by the called body,
// prepared as its own node's, and the equations are built again: a call of
// that body may now loop in turn (it then sits where the replaced call sat),
// so the round repeats until no call loops. Replacing a call only removes
// same-instant dependencies, so a call that did not loop never starts to; and
// since a language only calls languages declared before it, the rounds end. A
// language without a looping call takes one round, its equations are those of
// the default mode, and so is its text.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "compileModular.h"
#include "compileCausal.h"
#include "compileExpand.h"
#include "compileNorm.h"

namespace compile {
namespace {

using rgast::Exp;
using rgast::ExpKind;
using Calls = std::unordered_set<rgast::Ident>;

/// `e` with the calls of `calls` replaced by their bodies. A subtree shared by
/// several places (the empty-word mend shares them) is walked at each place,
/// as the construction of the equations walks it, so every place is charged.
const Exp* replaced(const Exp* e, const Calls& calls, bool normalise) {
  return replace_calls(e, [&](const Exp* call) {
    return calls.count(call->name()) ? inline_body(call->name(), normalise) : call;
  });
}

}  // namespace

Lrg modular_lrg(const Exp* e, std::string_view lang, bool normalise) {
  // See note [inlining the calls in loops].
  for (;;) {
    Lrg g = lrg_of_exp(e);
    std::vector<rgast::Ident> sites = looping_calls(g);
    Calls calls(sites.begin(), sites.end());
    if (calls.empty()) return g;
    e = replaced(e, calls, normalise);
    // The nodes were charged as the bodies were taken.
    check_limits({0, e->depth}, kMaxExpandedNodes,
                 [lang] { return "expansion of the calls in loops in " + std::string(lang); });
  }
}

}  // namespace compile
