// The shape of every language's two nodes: the names of their flows and the
// values they start from, one description for what writes the nodes (the
// emitter) and what runs them (the simulator), so that the two cannot drift.
// Tested by tests/compileLustre_test.cc and tests/differential_test.cc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compileGrammar.h"

namespace nodeshape {

using compile::IFlag;

// ---- Names --------------------------------------------------------------

/// The output of both nodes: whether the letters read so far form a word.
inline constexpr std::string_view kOk = "ok";
/// The flow of equation variable n is kFlow followed by n ("X<n>"), its
/// delayed flow kDelayed followed by n ("P<n>").
inline constexpr std::string_view kFlow = "X";
inline constexpr std::string_view kDelayed = "P";
/// The core node's inputs: the initial flag, and the start flow, which is the
/// flow of variable 0.
inline constexpr std::string_view kI0 = "I0";
inline constexpr std::string_view kX0 = "X0";
static_assert(kX0.substr(0, 1) == kFlow && kX0.substr(1) == "0");
/// Signal s is the input kSignalMark followed by s ("_s").
inline constexpr std::string_view kSignalMark = "_";
/// A language's node is named by the node prefix followed by the language's
/// name (`lustrenames::node_name`); its core node by that name followed by
/// kCoreSuffix.
inline constexpr std::string_view kCoreSuffix = "_core";

inline std::string flow_name(uint32_t n) { return std::string(kFlow) + std::to_string(n); }
inline std::string delayed_name(uint32_t n) { return std::string(kDelayed) + std::to_string(n); }
inline std::string signal_name(std::string_view s) {
  return std::string(kSignalMark) + std::string(s);
}
inline std::string core_name(std::string_view node) {
  return std::string(node) + std::string(kCoreSuffix);
}

// ---- Start values ---------------------------------------------------------

/// Lustre's text of a boolean constant.
constexpr std::string_view bool_text(bool b) { return b ? "true" : "false"; }

/// The wrapper runs its core node from the first instant: the initial flag
/// I0 true, the start flow X0 false at every instant. An implication's
/// wrapper holds X0 true instead: an attempt may start at every instant.
inline constexpr bool kWrapperI0 = true;
inline constexpr bool kWrapperX0 = false;
inline constexpr bool kImplicationWrapperX0 = true;
constexpr bool wrapper_x0(bool implication) {
  return implication ? kImplicationWrapperX0 : kWrapperX0;
}

/// With -cover, an implication's core node also outputs kMatched and
/// kDischarged (note [cover flows]), and a third node, named by the node
/// name followed by kCoverSuffix, outputs those two alone.
inline constexpr std::string_view kMatched = "matched";
inline constexpr std::string_view kDischarged = "discharged";
inline constexpr std::string_view kCoverSuffix = "_cover";

/// An implication's core node outputs the negation of its equations'
/// output (its failure latch): ok = not X<n>.
inline constexpr std::string_view kNot = "not ";

/// The first-instant value of a delayed flow P<n> whose flag is f, in a core
/// node started with the initial flag i0: the flag's own value, or i0 when the
/// flag is absent. Later values are those of X<n> one instant before.
constexpr bool delay_init(IFlag f, bool i0) { return f == IFlag::Absent ? i0 : f == IFlag::True; }

/// The same as the core node's text: "I0" when the flag is absent, else the constant.
constexpr std::string_view delay_init_text(IFlag f) {
  return f == IFlag::Absent ? kI0 : bool_text(delay_init(f, false));
}

/// A call of language M on the flows X<x> with flag f (a `LangCall` term)
/// instantiates M's core node with I0 = the flag (`delay_init(f, i0)` of the
/// caller's i0, written `delay_init_text(f)`) and X0 = the current flow X<x>,
/// not its delayed flow, followed by M's own signals in M's domain order.

}  // namespace nodeshape
