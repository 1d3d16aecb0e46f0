// The observer of an implication: its antecedent's equations, its
// consequent made deterministic, and the failure latch between them.
// Tested by compileImply_test.cc; end to end by golden_test.cc and
// differential_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compileGrammar.h"
#include "rgAst.h"

namespace compile {

/// Most states of an implication's deterministic consequent: above the
/// 1000001 of the longest bounded wait, and a bound on the memory held.
constexpr size_t kMaxConsequentStates = size_t{1} << 21;

/// The equations of the observer of a prepared implication `imp` of language
/// `lang` (see note [implication observer]): its antecedent prepared as a
/// body is (calls kept, but inlined under a disable condition, which
/// `inline_antecedent` tells), its consequent with every call inlined; under
/// `modular`, the antecedent's calls in loops are inlined as `modular_lrg`
/// does. Throws `kit::Fatal` past kMaxConsequentStates or the node budget.
/// With `cover`, also the flows of note [cover flows].
Lrg implication_lrg(const rgast::Exp* imp, std::string_view lang, bool modular, bool normalise,
                    bool cover = false);
/// Whether an implication's antecedent is prepared with every call inlined.
inline bool inline_antecedent(const rgast::Exp* imp) { return imp->disable() != nullptr; }

/// The deterministic consequent of an implication, as built for its
/// equations: its states (the start first) and transitions, each on a cube
/// of letters, to a state, to `kAccept` (discharged) or `kDead` (failed).
struct Consequent {
  static constexpr uint32_t kAccept = UINT32_MAX, kDead = UINT32_MAX - 1;
  struct Move {
    uint32_t from;
    const rgast::Exp* cube;  // a Mono
    uint32_t to;
  };
  bool nullable = false;  // every attempt is discharged at once
  bool start_dead = false;  // no word: every attempt fails as it starts
  size_t states = 0;
  std::vector<Move> moves;
};
/// The deterministic consequent of the prepared consequent `e2` (no calls)
/// of language `lang`; throws `kit::Fatal` past the bounds.
Consequent consequent_of(const rgast::Exp* e2, std::string_view lang);

}  // namespace compile
