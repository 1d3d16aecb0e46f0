// The causality of a language's equations: the calls that a node-by-node
// check rejects, and same-instant loops across call instances.
// Tested by compileCausal_test.cc; end to end by lint_test.cc and
// simulate_test.cc.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compileGrammar.h"
#include "kit/namemap.h"

namespace compile {

/// The variables of the call equations that a node-by-node causality check
/// rejects (a call's output taken to depend on all its inputs at the same
/// instant reaches its own start input), in increasing order.
std::vector<uint32_t> calls_in_loops(const Lrg& g);

/// The call occurrences (names in the source) of the equations that
/// `calls_in_loops` names, in the equations' order, once per term.
std::vector<rgast::Ident> looping_calls(const Lrg& g);

/// Same-instant loops of languages flattened as a simulation runs them: the
/// core node plus, per call site, an instance of the called core node started
/// by the caller's flow (see note [instant loops across instances]). Only a
/// star whose operand's ok follows its start at the same instant, which
/// normalisation removes, makes one. Languages are added in source order,
/// callees first; each is judged from its own equations and what was kept of
/// its callees, in time linear in its equations.
class InstantLoops {
 public:
  /// Whether the flattened equations `g` of language `lang` depend on
  /// themselves within an instant. `lang` must outlive this object.
  bool add(std::string_view lang, const Lrg& g);

 private:
  static constexpr uint8_t kLoops = 1, kReadsStart = 2;  // ok reads X0 at the same instant
  kit::NameMap<uint8_t> langs_;
};

}  // namespace compile
