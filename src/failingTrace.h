// The shortest trace that makes an assertion's ok false, searched on the
// very equations that -sim runs (a simulator machine, callees included): a
// search over single chains of terms rather than over whole observer states,
// so that its cost follows the equations' size, not the number of subsets of
// pending attempts (see note [one attempt at a time]).
// Tested by tests/failingTrace_test.cc and, through -lint, tests/lint_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "simMachine.h"

namespace failingtrace {

enum class Found { Trace, None, Undecided };

/// A letter as the literals it needs: (trace column, value), by column; the
/// columns it leaves free may take either value.
using Cube = std::vector<std::pair<uint32_t, uint8_t>>;

struct Result {
  Found found = Found::Undecided;
  std::vector<Cube> trace;  // under Trace: one letter per instant, ok false at the last
};

/// Searches `m`, the machine of an assertion, for a shortest trace at whose
/// last instant the flow in slot `target` holds: the latch (`m.latch()`)
/// for a trace that makes ok false. `work` bounds the terms followed beyond
/// a share proportional to the equations: past it, Undecided.
Result search(const simulate::Machine& m, uint32_t target, size_t work);

}  // namespace failingtrace
