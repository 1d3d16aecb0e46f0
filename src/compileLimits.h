// What every pass shares: the arena of one language's rewritten tree and
// equations, what the rewriting passes remember per language (and the node
// budget that expansion and normalisation both draw from), the limits of what
// the passes build, the saturating sizes they compare, and the one wording of
// their refusals. The memo tables live here, not in either pass, so that
// `reset_lang` forgets them all with the arena and neither pass includes the
// other's state.
// Tested by compileNorm_test.cc and compileRepeat_test.cc; end to end by
// hostile_test.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "kit/arena.h"
#include "kit/namemap.h"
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

/// Takes a result of `nodes` nodes and `depth` levels from `budget`,
/// refused past it or the depth limit as "expansion of <what> ..."; `what`
/// is made only then.
template <class What>
void charge(uint64_t& budget, uint64_t nodes, uint64_t depth, What what) {
  check_limits({nodes, depth}, budget, [&] { return "expansion of " + what(); });
  budget -= nodes;
}

// ---- What is remembered per language -------------------------------------

/// What the rewriting passes learn of declared languages, by the number of
/// the language's name.
struct LangMemo {
  // Valid as long as the language table: cleared by `reset`.
  kit::DenseMap<bool> eps_of_lang;
  kit::DenseMap<bool> nonempty_of_lang;
  kit::DenseMap<Size> size_of_lang;
  // Nodes in the current language's arena: cleared by `reset_lang` too.
  kit::DenseMap<const rgast::Exp*> expansion_of_lang;
  struct Rm {
    const rgast::Exp* exp;
    uint64_t nodes;  // as the later passes walk it: shared subtrees count once per use
  };
  kit::DenseMap<Rm> rm_eps_of_lang;
  kit::DenseMap<Rm> inline_of_lang;  // bodies put in place of calls, prepared as their own nodes'
  // Nodes that normalisation and inlining may still take from called languages' expansions.
  uint64_t budget = kMaxExpandedNodes;
};

/// The one memo of the rewriting passes.
inline LangMemo& lang_memo() {
  // A plain global, as the arena: every judged node of a call looks it up.
  extern LangMemo& g_lang_memo;
  return g_lang_memo;
}

/// Forgets what was learnt about declared languages (tests).
void reset();
/// Frees `lang_arena()` and the expansions memoised in it; called after each language is written.
void reset_lang();

/// The number of the name of the language that `call` names.
inline uint32_t name_of(const rgast::Exp* call) { return srcinfo::name(call->name()); }

/// Inserts into a table by language name. Every name is known once the source
/// is read: the table is sized for all of them at once, not zeroed and copied
/// at each doubling.
template <class T>
std::pair<T*, bool> insert_by_name(kit::DenseMap<T>& memo, uint32_t lang, T value) {
  memo.reserve(srcinfo::name_count());
  return memo.insert(lang, std::move(value));
}

/// The called languages of `e` that `known` does not know yet (calls not followed).
template <class Known>
void unknown_callees(const rgast::Exp* e, const Known& known, std::vector<uint32_t>& out) {
  if (!e->has_call()) return;
  if (e->kind == rgast::ExpKind::Call) {
    if (!known(name_of(e))) out.push_back(name_of(e));
    return;
  }
  for (const rgast::Exp* k : e->kids()) unknown_callees(k, known, out);
}

/// Runs `learn` on `lang` and on every language it reaches through calls that
/// `known` does not know, callees first. A chain of calls is followed with an
/// explicit stack, so its length never deepens the machine stack: `learn`
/// then only meets calls of known languages.
template <class Known, class Learn>
void learn_callees_first(uint32_t lang, const Known& known, const Learn& learn) {
  if (known(lang)) return;
  std::vector<uint32_t> found;
  unknown_callees(check::language_def(lang), known, found);
  // Most languages call only languages known already: learnt at once, with
  // no stack (nor any allocation).
  if (found.empty()) return learn(lang);
  std::vector<uint32_t> stack{lang};
  stack.insert(stack.end(), found.begin(), found.end());
  while (!stack.empty()) {
    uint32_t top = stack.back();
    if (known(top)) {
      stack.pop_back();
      continue;
    }
    found.clear();
    unknown_callees(check::language_def(top), known, found);
    if (found.empty()) {
      learn(top);
      stack.pop_back();
    } else {
      stack.insert(stack.end(), found.begin(), found.end());
    }
  }
}

/// What `judge` says of the language's body, remembered per language.
template <class T, class Judge>
T judged(kit::DenseMap<T>& memo, uint32_t lang, Judge judge) {
  if (const T* known = memo.find(lang)) return *known;
  learn_callees_first(
      lang, [&](uint32_t l) { return memo.contains(l); },
      [&](uint32_t l) { insert_by_name(memo, l, judge(check::language_def(l))); });
  return *memo.find(lang);
}

}  // namespace compile
