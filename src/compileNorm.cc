// The empty-word and emptiness tests (with the one test of a monomial) and
// star normalisation, whose called bodies are inlined under prefix forms by
// expansion first. Unchanged subtrees are shared, never copied; what is learnt
// about a called language is remembered by the number of the language's name.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.h"
#include "compileExpand.h"
#include "compileNorm.h"
#include "compileRepeat.h"
#include "kit/errors.h"
#include "kit/frame.h"

namespace compile {
namespace {

using rgast::Exp;
using rgast::ExpKind;

bool eps_of_language(uint32_t lang) { return judged(lang_memo().eps_of_lang, lang, eps_in); }

bool nonempty_of_language(uint32_t lang) {
  return judged(lang_memo().nonempty_of_lang, lang, nonempty);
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
const Exp* prepared_body(kit::DenseMap<LangMemo::Rm>& memo, rgast::Ident called, Finish finish,
                         const char* where) {
  std::string_view lang = srcinfo::text(called);
  const LangMemo::Rm* known = memo.find(srcinfo::name(called));
  if (!known) {
    const Exp* exp =
        finish(unroll(under_prefix(check::language_def(srcinfo::name(called)), lang), lang));
    SizeMemo seen;
    known =
        insert_by_name(memo, srcinfo::name(called), LangMemo::Rm{exp, tree_size(exp, seen)}).first;
  }
  const LangMemo::Rm r = *known;
  charge(lang_memo().budget, r.nodes, r.exp->depth,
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
  return prepared_body(lang_memo().rm_eps_of_lang, called, rm, "under stars");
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

// The public entries give normalisation a fresh budget for called languages.
const Exp* norm_star(const Exp* e) {
  lang_memo().budget = kMaxExpandedNodes;
  return norm(e);
}

const Exp* rm_eps(const Exp* e) {
  lang_memo().budget = kMaxExpandedNodes;
  return rm(e);
}

const Exp* do_term(const Exp* e) {
  lang_memo().budget = kMaxExpandedNodes;
  return term(e);
}

const Exp* inline_body(std::string_view lang, bool normalise) {
  return inline_body(check::language_decl(lang).name, normalise);
}

const Exp* inline_body(rgast::Ident called, bool normalise) {
  // Prepared as the language's own node is.
  return prepared_body(
      lang_memo().inline_of_lang, called,
      [normalise](const Exp* body) { return normalise ? norm(body) : body; }, "in loops");
}

}  // namespace compile
