// What every pass shares: the arena of one language's rewritten tree and
// equations, the limits of what the passes build, the saturating sizes they
// compare, and the one wording of their refusals.
// Tested by compileNorm_test.cc and compileRepeat_test.cc; end to end by
// hostile_test.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "kit/arena.h"
#include "rgAst.h"

namespace compile {

/// Where one language's rewritten tree and equations live until written.
/// Reset it only through `reset_lang`, which also forgets what was built in it.
inline kit::Arena& lang_arena() {
  // A plain global, not a function-local static: the equation builder takes it at every term.
  extern kit::Arena& g_lang_arena;
  return g_lang_arena;
}

/// Stops a pass that met an implication, which only the driver takes apart
/// (an internal error). Cold and out of line: every pass's switch has it.
[[noreturn, gnu::cold, gnu::noinline]] void implication_met(const char* pass);

/// Most nodes an expansion may produce (counted as a tree).
constexpr uint64_t kMaxExpandedNodes = uint64_t{1} << 24;

/// Nodes (counted as a tree: the later passes walk every use of a shared
/// subtree) and height of an expression that a pass would build.
struct Size {
  uint64_t nodes;
  uint64_t depth;
};

/// Sizes saturate far above every limit: they are compared, never wrapped.
constexpr uint64_t kSaturated = uint64_t{1} << 62;
inline uint64_t sat_add(uint64_t a, uint64_t b) { return std::min(a + b, kSaturated); }
inline uint64_t sat_mul(uint64_t a, uint64_t b) {
  return a != 0 && b > kSaturated / a ? kSaturated : std::min(a * b, kSaturated);
}

/// The size of a node that counts `own` nodes itself over `kids`, each of
/// `size_of(kid)`: their nodes added, one level above the deepest of them.
template <class SizeOf>
Size size_over(uint64_t own, std::span<const rgast::Exp* const> kids, SizeOf&& size_of) {
  Size s{own, 0};
  for (const rgast::Exp* k : kids) {
    Size ks = size_of(k);
    s.nodes = sat_add(s.nodes, ks.nodes);
    s.depth = std::max(s.depth, ks.depth);
  }
  s.depth = sat_add(s.depth, 1);
  return s;
}

/// Why a result is refused, and the words that say it.
enum class Refusal : uint8_t {
  TooLarge,      // "<what> is too large (more than <kMaxExpandedNodes> nodes)"
  TooDeep,       // "<what> is too deep (more than <rgast::kMaxDepth> levels)"
  NestsTooDeep,  // "<what> nests the expression deeper than <rgast::kMaxDepth> levels"
};

/// Stops the run with the `kit::Fatal` that refuses to build `what`.
[[noreturn]] void refuse(const std::string& what, Refusal why);

/// Refuses a result of size `s` with more nodes than `nodes_left` or deeper
/// than `rgast::kMaxDepth`, depth being worded as `deep` says; `what()`
/// names the result and is made only then.
template <class What>
void check_limits(Size s, uint64_t nodes_left, What&& what, Refusal deep = Refusal::TooDeep) {
  if (s.nodes > nodes_left) refuse(what(), Refusal::TooLarge);
  if (s.depth > rgast::kMaxDepth) refuse(what(), deep);
}

}  // namespace compile
