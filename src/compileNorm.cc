// The rewriting passes over a language's expression: the empty-word and
// emptiness tests (with the one test of a monomial), call expansion (refused
// when the result would be too large, in the one wording of every pass's
// refusals), the inlining of calls under prefix forms and star normalisation.
// Unchanged subtrees are shared, never copied; what is learnt about a called
// language is remembered by the number of the language's name.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "compileNorm.h"
#include "compileRepeat.h"
#include "kit/errors.h"
#include "kit/frame.h"
#include "kit/namemap.h"

namespace compile {
namespace {

using rgast::Exp;
using rgast::ExpKind;

struct State {
  // Valid as long as the language table: cleared by `reset`.
  kit::DenseMap<bool> eps_of_lang;
  kit::DenseMap<bool> nonempty_of_lang;
  kit::DenseMap<Size> size_of_lang;
  // Nodes in the current language's arena: cleared by `reset_lang` too.
  kit::DenseMap<const Exp*> expansion_of_lang;
  struct Rm {
    const Exp* exp;
    uint64_t nodes;  // as the later passes walk it: shared subtrees count once per use
  };
  kit::DenseMap<Rm> rm_eps_of_lang;
  kit::DenseMap<Rm> inline_of_lang;  // bodies put in place of calls, prepared as their own nodes'
  // Nodes that normalisation and inlining may still take from called languages' expansions.
  uint64_t budget = kMaxExpandedNodes;
};

State& st() {
  static auto* s = new State;
  return *s;
}

uint32_t name_of(const Exp* call) { return srcinfo::name(call->name()); }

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
void unknown_callees(const Exp* e, const Known& known, std::vector<uint32_t>& out) {
  if (!e->has_call()) return;
  if (e->kind == ExpKind::Call) {
    if (!known(name_of(e))) out.push_back(name_of(e));
    return;
  }
  for (const Exp* k : e->kids()) unknown_callees(k, known, out);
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

bool eps_of_language(uint32_t lang) { return judged(st().eps_of_lang, lang, eps_in); }

bool nonempty_of_language(uint32_t lang) {
  return judged(st().nonempty_of_lang, lang, nonempty);
}

// ---- Expansion ----------------------------------------------------------

Size expanded_size(const Exp* e);

Size size_of_language(uint32_t lang) {
  return judged(st().size_of_lang, lang, expanded_size);
}

/// Nodes and height of the expression once every call is replaced.
Size expanded_size(const Exp* e) {
  switch (e->kind) {
    case ExpKind::Mono:
      return {1, 1};
    case ExpKind::Call:
      return size_of_language(name_of(e));
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
    case ExpKind::Seq:
    case ExpKind::Union:
    case ExpKind::Rep:
    case ExpKind::Imply:
      break;
  }
  return size_over(1, e->kids(), expanded_size);
}

const Exp* do_expand(const Exp* e);

/// One copy per language while its arena lives: call sites share it.
const Exp* expansion_of_language(uint32_t lang) {
  if (const Exp* const* known = st().expansion_of_lang.find(lang)) return *known;
  const Exp* r = do_expand(check::language_def(lang));
  insert_by_name(st().expansion_of_lang, lang, r);
  return r;
}

const Exp* do_expand(const Exp* e) {
  return replace_calls(e, [](const Exp* call) {
    return expansion_of_language(name_of(call));
  });
}

/// Refuses a result of `nodes` nodes and `depth` levels past `budget` or the
/// depth limit, as "expansion of <what> ..."; `what` is made only then.
/// Otherwise takes the nodes from `budget`.
template <class What>
void charge(uint64_t& budget, uint64_t nodes, uint64_t depth, What what) {
  check_limits({nodes, depth}, budget, [&] { return "expansion of " + what(); });
  budget -= nodes;
}

/// The subject of the refusals of a language's own expansion.
auto calls_in(std::string_view lang) {
  return [lang] { return "the calls in " + std::string(lang); };
}

// ---- Inlining under prefix forms ----------------------------------------

/// Every call in `e` replaced, each through `inline_call`.
const Exp* inline_all(const Exp* e, std::string_view lang) {
  return replace_calls(e, [lang](const Exp* call) { return inline_call(call, lang); });
}

/// What inlining under prefix forms adds (the expanded operands' nodes) and
/// the height of its result, known before anything is built.
Size size_under_prefix(const Exp* e) {
  if (!e->has_prefix()) return {0, e->depth};
  if (e->kind == ExpKind::Prefix) {
    Size s = expanded_size(e->sub());
    return {s.nodes, sat_add(s.depth, 1)};
  }
  return size_over(0, e->kids(), size_under_prefix);
}

const Exp* do_under_prefix(const Exp* e, std::string_view lang) {
  if (!e->has_prefix()) return e;
  switch (e->kind) {
    case ExpKind::Prefix:
      return rewrap(e, inline_all(e->sub(), lang));
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Rep:
      return rewrap(e, do_under_prefix(e->sub(), lang));
    case ExpKind::Seq:
    case ExpKind::Union:
      return map_kids(e, [&](const Exp* k) { return do_under_prefix(k, lang); });
    case ExpKind::Mono:
    case ExpKind::Call:
    case ExpKind::Imply:
      break;
  }
  throw std::logic_error("under_prefix: a leaf marked with a prefix");
}

/// `expand_under_prefix` within the budget left: checked whole first, so
/// that nothing too large or too deep is built.
const Exp* under_prefix(const Exp* e, std::string_view lang) {
  if (!e->has_prefix()) return e;
  Size s = size_under_prefix(e);
  uint64_t left = st().budget;  // charged by the inlining itself
  charge(left, s.nodes, s.depth, calls_in(lang));
  return do_under_prefix(e, lang);
}

// ---- Normalisation ------------------------------------------------------

const Exp* norm(const Exp* e);
const Exp* rm(const Exp* e);

const Exp* term(const Exp* e) { return eps_in(e) ? rm(e) : norm(e); }

/// Sizes of the subtrees met so far, keyed by node: open addressing in one
/// flat table, since every node of a rewritten body is looked up once.
class SizeMemo {
 public:
  uint64_t* find(const Exp* e) {
    for (size_t i = slot(e);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == e) return &values_[i];
      if (!keys_[i]) return nullptr;
    }
  }
  void insert(const Exp* e, uint64_t n) {
    if (2 * (size_ + 1) > keys_.size()) grow();
    size_t i = slot(e);
    while (keys_[i]) i = (i + 1) & (keys_.size() - 1);
    keys_[i] = e;
    values_[i] = n;
    ++size_;
  }

 private:
  size_t slot(const Exp* e) const {
    auto h = reinterpret_cast<std::uintptr_t>(e) * 0x9e3779b97f4a7c15ULL;
    return static_cast<size_t>(h >> 32) & (keys_.size() - 1);
  }
  void grow() {
    std::vector<const Exp*> keys(keys_.empty() ? 64 : 2 * keys_.size(), nullptr);
    std::vector<uint64_t> values(keys.size());
    keys.swap(keys_);
    values.swap(values_);
    size_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i]) insert(keys[i], values[i]);
  }
  std::vector<const Exp*> keys_ = std::vector<const Exp*>(64, nullptr);
  std::vector<uint64_t> values_ = std::vector<uint64_t>(64);
  size_t size_ = 0;
};

/// Nodes of `e` counted as a tree, calls as one node; `seen` counts shared subtrees once.
uint64_t tree_size(const Exp* e, SizeMemo& seen) {
  if (e->count == 0 || e->kind == ExpKind::Mono || e->kind == ExpKind::Call) return 1;
  if (const uint64_t* known = seen.find(e)) return *known;
  uint64_t n = 1;
  for (const Exp* k : e->kids()) n = sat_add(n, tree_size(k, seen));
  seen.insert(e, n);
  return n;
}

/// The called language's body, its calls under prefix forms inlined and its
/// repetitions unrolled, then made over by `finish`: one copy per language
/// in `memo` while its arena lives. Every use is charged against the budget,
/// refused as "the calls of <lang> <where>".
template <class Finish>
const Exp* prepared_body(kit::DenseMap<State::Rm>& memo, rgast::Ident called, Finish finish,
                         const char* where) {
  std::string_view lang = srcinfo::text(called);
  const State::Rm* known = memo.find(srcinfo::name(called));
  if (!known) {
    const Exp* exp =
        finish(unroll(under_prefix(check::language_def(srcinfo::name(called)), lang), lang));
    SizeMemo seen;
    known = insert_by_name(memo, srcinfo::name(called), State::Rm{exp, tree_size(exp, seen)}).first;
  }
  const State::Rm r = *known;
  charge(st().budget, r.nodes, r.exp->depth,
         [lang, where] { return "the calls of " + std::string(lang) + " " + where; });
  return r.exp;
}

/// The called language's body without the empty word, the calls that this
/// reaches treated alike: a star over it then never reaches its own variable
/// through a called node. Calls it does not reach stay calls, so a chain of
/// languages is not expanded whole. Every call site is charged: the later
/// passes walk each use of the shared result. Out of line: its locals would
/// otherwise be on the stack of every level of `rm`.
[[gnu::noinline]] const Exp* rm_eps_of_language(rgast::Ident called) {
  return prepared_body(st().rm_eps_of_lang, called, rm, "under stars");
}

/// A Union of the items, members of Union items spliced; `e` itself when that is the same.
const Exp* union_of(const Exp* e, std::span<const Exp* const> items) {
  bool same = e->kind == ExpKind::Union && items.size() == e->kids().size();
  for (size_t i = 0; same && i < items.size(); ++i)
    same = items[i] == e->kids()[i] && items[i]->kind != ExpKind::Union;
  return same ? e : rgast::mk_union(items);
}

/// rm of a Union, or of a Seq whose members all accept the empty word: the
/// union of its members' forms. Kept out of `rm`, so that the frame of each
/// level of a deep recursion through stars stays small.
[[gnu::noinline]] const Exp* rm_members(const Exp* e) {
  kit::Frame<const Exp*> items;
  for (const Exp* k : e->kids()) items.push(e->kind == ExpKind::Seq ? rm(k) : term(k));
  return union_of(e, items.items());
}

const Exp* rm(const Exp* e) {
  switch (e->kind) {
    case ExpKind::Imply:  // only a whole body, prepared apart
      implication_met("rm");
    case ExpKind::Mono:
      return e;
    case ExpKind::Star:
    case ExpKind::Eps:
      return rm(e->sub());
    case ExpKind::Prefix:
      // Its translation never yields the empty continuation: nothing to remove.
      return norm(e);
    case ExpKind::Seq:
      if (!eps_in(e)) return map_kids(e, norm);
      [[fallthrough]];
    case ExpKind::Union:
      return rm_members(e);
    case ExpKind::Call:
      return eps_in(e) ? rm_eps_of_language(e->name()) : e;
    case ExpKind::Rep:
      break;
  }
  throw std::logic_error("rm_eps: bad node");
}

const Exp* norm(const Exp* e) {
  // Only star operands change: a subtree without a star is its own normal form.
  if (!e->has_star()) return e;
  switch (e->kind) {
    case ExpKind::Imply:  // only a whole body, prepared apart
      implication_met("norm");
    case ExpKind::Mono:
    case ExpKind::Call:
      return e;
    case ExpKind::Star:
      return rewrap(e, rm(e->sub()));
    case ExpKind::Eps:
    case ExpKind::Prefix:
      return rewrap(e, norm(e->sub()));
    case ExpKind::Seq:
    case ExpKind::Union:
      return map_kids(e, norm);
    case ExpKind::Rep:
      break;
  }
  // Repetitions are unrolled before normalisation.
  throw std::logic_error("norm_star: bad node");
}

}  // namespace

namespace {

/// The two facts judged of every node, remembered in the node.
enum class Fact : bool { Eps, Nonempty };

template <Fact F>
bool judge(const Exp* e) {
  constexpr bool kEps = F == Fact::Eps;
  const int8_t known = kEps ? e->eps : e->nonempty;
  if (known >= 0) return known != 0;
  bool r = false;
  switch (e->kind) {
    case ExpKind::Imply:  // only a whole body, prepared apart
      implication_met(kEps ? "eps_in" : "nonempty");
    case ExpKind::Mono:
      r = !kEps && satisfiable(e->mono());
      break;
    case ExpKind::Star:
    case ExpKind::Eps:
      r = true;
      break;
    case ExpKind::Prefix:
      // The empty word is a prefix of a word only when there is a word.
      r = judge<Fact::Nonempty>(e->sub());
      break;
    case ExpKind::Seq:
      r = std::all_of(e->kids().begin(), e->kids().end(), judge<F>);
      break;
    case ExpKind::Union:
      r = std::any_of(e->kids().begin(), e->kids().end(), judge<F>);
      break;
    case ExpKind::Call:
      r = kEps ? eps_of_language(name_of(e)) : nonempty_of_language(name_of(e));
      break;
    case ExpKind::Rep:
      r = e->bounds().min == 0 || judge<F>(e->sub());
      break;
  }
  if constexpr (kEps)
    e->eps = r ? 1 : 0;
  else
    e->nonempty = r ? 1 : 0;
  return r;
}

}  // namespace

bool eps_in(const Exp* e) { return judge<Fact::Eps>(e); }

bool eps_in_all(std::span<const Exp* const> es) {
  return std::all_of(es.begin(), es.end(), judge<Fact::Eps>);
}

bool nonempty(const Exp* e) { return judge<Fact::Nonempty>(e); }

const Exp* inline_call(const Exp* call, std::string_view lang) {
  Size s = size_of_language(name_of(call));
  charge(st().budget, s.nodes, s.depth, calls_in(lang));
  return expansion_of_language(name_of(call));
}

const Exp* expand_under_prefix(const Exp* e, std::string_view lang) {
  st().budget = kMaxExpandedNodes;
  return under_prefix(e, lang);
}

const Exp* expand(const Exp* e) { return expand(e, "the expression"); }

const Exp* expand(const Exp* e, std::string_view lang) {
  Size s = expanded_size(e);
  uint64_t budget = kMaxExpandedNodes;
  charge(budget, s.nodes, s.depth, calls_in(lang));
  return do_expand(e);
}

// The public entries give normalisation a fresh budget for called languages.
const Exp* norm_star(const Exp* e) {
  st().budget = kMaxExpandedNodes;
  return norm(e);
}

const Exp* rm_eps(const Exp* e) {
  st().budget = kMaxExpandedNodes;
  return rm(e);
}

const Exp* do_term(const Exp* e) {
  st().budget = kMaxExpandedNodes;
  return term(e);
}

const Exp* inline_body(std::string_view lang, bool normalise) {
  return inline_body(check::language_decl(lang).name, normalise);
}

const Exp* inline_body(rgast::Ident called, bool normalise) {
  // Prepared as the language's own node is.
  return prepared_body(
      st().inline_of_lang, called,
      [normalise](const Exp* body) { return normalise ? norm(body) : body; }, "in loops");
}

void reset_lang() {
  st().expansion_of_lang.clear();
  st().rm_eps_of_lang.clear();
  st().inline_of_lang.clear();
  st().budget = kMaxExpandedNodes;
  lang_arena().reset();
}

void reset() {
  st().eps_of_lang.clear();
  st().nonempty_of_lang.clear();
  st().size_of_lang.clear();
  reset_lang();
}

}  // namespace compile
