// Lint: checks a source without compiling it and reports what is likely to
// surprise its author: a monomial that no letter satisfies, a language with
// no word or with every word, an implication that holds vacuously or whose
// attempts all fail or all pass, a call that node-by-node causality checks
// reject, equations that depend on themselves within an instant, a name that
// is not a portable Lustre identifier.
//
// This file's external interface is `run`, given declarations that passed
// the checks; each language is prepared and translated as for compilation.
// Tested by tests/lint_test.cc.
#pragma once

#include <cstddef>

#include "automaton.h"
#include "compilePrepare.h"
#include "kit/chan.h"
#include "rgAst.h"

namespace lint {

struct Options {
  /// How each language is prepared and its node named, as the compilation
  /// would: an assertion's equations with the flows of note [cover flows]
  /// under `cover` (its searches read matched; without them, whether a
  /// disable condition leaves any attempt is not searched).
  compile::Choices choices;
  /// Also write each language's shortest word (an implication: a shortest
  /// trace that makes its ok false).
  bool show_words = false;
  /// Bounds of each language's universality search.
  automaton::Limits limits;
  /// Bound of all of them together: languages met once it is spent are not
  /// searched (a source of many languages that call one another deeply
  /// would otherwise cost the product of the two).
  size_t total_work = 5000000;
  /// Set by `run`: whether the source has an assertion, whose searches need
  /// every language's equations as the simulator runs them.
  bool observe = false;
};

/// Writes the findings on `out`, one line each in source order, and returns
/// their number; notes (an undecided universality, shortest words) are not
/// findings.
size_t run(kit::Chan& out, const rgast::DeclList& decls, const Options& o);

/// The finding texts, which the manual lists.
namespace msg {
inline constexpr const char* kNoWord = "language accepts no word";
inline constexpr const char* kOnlyEmpty = "language accepts only the empty word: ok is never true";
inline constexpr const char* kEveryWord =
    "language accepts every non-empty word: ok is always true";
inline constexpr const char* kUndecided =
    "universality not decided: the subset construction reached its limit";
inline constexpr const char* kCallLoop =
    "call under a star: node-by-node causality checks reject it (compile with -modular or -expand)";
inline constexpr const char* kCallRepLoop =
    "call under a repetition {m,}: node-by-node causality checks reject it (compile with -modular "
    "or -expand)";
inline constexpr const char* kAntecedentNoWord =
    "antecedent accepts no non-empty word: the implication holds vacuously";
inline constexpr const char* kConsequentNoWord = "consequent accepts no word: every attempt fails";
inline constexpr const char* kConsequentEmpty =
    "consequent accepts the empty word: every attempt is discharged at once";
inline constexpr const char* kDisableNever =
    "no letter satisfies the disable condition: it never cancels an attempt";
inline constexpr const char* kFailureUndecided =
    "shortest trace making ok false not searched: the search reached its limit";
inline constexpr const char* kNeverFails = "no trace makes ok false: the assertion can never fail";
inline constexpr const char* kDisableAlways =
    "the disable condition holds at every instant: every attempt is cancelled";
inline constexpr const char* kDisableOwnLetter =
    "every word of the antecedent has a letter that satisfies the disable condition: every "
    "attempt is cancelled at one of its own letters";
inline constexpr const char* kSampledUndecided =
    "words not decided: more than 12 signals read, equations that loop within an instant, or the "
    "search over the signals' history reached its limit";
inline constexpr const char* kInstantLoop =
    "equations depend on themselves within an instant: a star over an operand that accepts the "
    "empty word (left by -nonorm); Lustre rejects them";
}  // namespace msg

}  // namespace lint
