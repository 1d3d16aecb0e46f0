// The compiler: the linear grammar data model and its printers, the limits
// of what its passes build, the monomials no letter satisfies, call
// expansion, the unrolling of repetitions and star normalisation of
// expressions, the translation of an expression into left-linear equations,
// the observer of an implication, the causality of those equations, and the
// Lustre nodes of a language.
//
// This header is the component's whole external interface. Tested by
// compileGrammar_test.cc, compileNorm_test.cc, compileRepeat_test.cc,
// compileImply_test.cc, compileCausal_test.cc, compileModular_test.cc and
// compileLustre_test.cc;
// end to end by golden_test.cc, hostile_test.cc and differential_test.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/arena.h"
#include "kit/chan.h"
#include "kit/namemap.h"
#include "kit/rope.h"
#include "kit/verbose.h"
#include "rgAst.h"

namespace compile {

// ---- The grammar -------------------------------------------------------

/// The first-instant value of a delayed variable: absent (given from outside), false or true.
enum class IFlag : uint8_t { Absent, False, True };

/// The value of X<x> at the previous instant, or f at the first.
struct Pfx {
  IFlag f;
  uint32_t x;
};

/// The kinds of terms of an equation.
enum class TermKind : uint8_t { Var, LangCall, Trans, Guard };

/// Var: X<x> now. LangCall: the language that the Call node `node` names,
/// started from the delayed flow (f, x). Trans: the delayed flow (f, x) and
/// the current letter satisfying the Mono node `node`. Guard (implications
/// only): X<x> now and the current letter satisfying `node`. Sixteen bytes: a
/// large language holds millions of them.
struct Term {
  TermKind kind;
  IFlag f = IFlag::Absent;
  uint32_t x = 0;
  const rgast::Exp* node = nullptr;

  Pfx pfx() const { return {f, x}; }
  uint32_t var() const { return x; }
  const rgast::Exp* mono() const { return node; }
  rgast::Ident lang() const { return node->name(); }
};

/// A disjunction of terms, in order; empty is false.
using GExp = kit::Rope<Term>;

/// The equation X<n> = e.
struct Def {
  uint32_t n;
  GExp e;
};

/// The equations, in order: a long sequence pushes one per member, in runs.
using Defs = kit::Rope<Def, true>;

/// The terms of the output (the words of the whole expression) and the
/// equations they read. An implication's output is its failure latch: its
/// ok is the output's negation, and its wrapper starts it at every instant.
struct Grammar {
  GExp output;
  Defs defs;
  bool implication = false;
  /// With -cover, an implication's flows X<matched> and X<discharged>
  /// (note [cover flows]), which its core node also outputs.
  struct Cover {
    uint32_t matched;
    uint32_t discharged;
  };
  std::optional<Cover> cover;
};

/// Delayed flows: the variables that start a transition, each with the
/// first-instant value of its delayed flow (the flow of X<x> is P<x>).
class Pfxs {
 public:
  Pfxs() = default;
  // One owner: a copy would share the flags that `add` writes.
  Pfxs(const Pfxs&) = delete;
  Pfxs& operator=(const Pfxs&) = delete;
  Pfxs(Pfxs&& o) noexcept { *this = std::move(o); }
  Pfxs& operator=(Pfxs&& o) noexcept {
    flags_ = std::exchange(o.flags_, nullptr);
    size_ = std::exchange(o.size_, 0);
    count_ = std::exchange(o.count_, 0);
    return *this;
  }

  /// The delayed flow of X<x>, or none.
  std::optional<Pfx> find(uint32_t x) const {
    if (x >= size_ || !flags_[x]) return std::nullopt;
    return Pfx{static_cast<IFlag>(flags_[x] - 1), x};
  }
  void add(uint32_t x, IFlag f) {
    if (x >= size_) grow(x);
    count_ += !flags_[x];
    flags_[x] = static_cast<uint8_t>(static_cast<uint8_t>(f) + 1);
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  /// Calls f(x, pfx) for every entry, in increasing x.
  template <class F>
  void for_each(F&& f) const {
    for (uint32_t x = 0; x < size_; ++x)
      if (flags_[x]) f(x, Pfx{static_cast<IFlag>(flags_[x] - 1), x});
  }

 private:
  /// Makes room for x: out of line, as few variables need it.
  void grow(uint32_t x);
  // In `lang_arena()`, as the equations are: one language's flags live as
  // long as its grammar, and no allocation is freed per language.
  uint8_t* flags_ = nullptr;  // 0: none; else the flag plus one
  size_t size_ = 0;
  size_t count_ = 0;
};

/// A language's linear grammar: its equations and its delayed flows.
struct Lrg {
  Pfxs pfxs;
  Grammar grammar;
};

/// Where one language's rewritten tree and equations live until written.
/// Reset it only through `reset_lang`, which also forgets what was built in it.
kit::Arena& lang_arena();

/// Stops a pass that met an implication, which only the driver takes apart
/// (an internal error). Cold and out of line: every pass's switch has it.
[[noreturn, gnu::cold, gnu::noinline]] void implication_met(const char* pass);

/// The sampled values that the grammar's monomials read, each once, in the
/// order of their first literal; none without a walk when the run made none.
std::vector<uint32_t> sampled_values(const Grammar& g);

/// The one transition term (p, mono).
GExp mk_trans(Pfx p, const rgast::Exp* mono);
/// The outputs of `a` then `b`, and their equations in the same order.
Grammar merge(const Grammar& a, const Grammar& b);

/// The debug texts: a delayed flow (&:X0), a transition (0:X1).a, a term
/// (also X2 or <(0:X1).L>), terms joined by " + ", an equation "X1 = ...",
/// equations joined by "; " between brackets.
std::string string_of_pfx(Pfx p);
std::string string_of_trans(Pfx p, const rgast::Exp* mono);
std::string string_of_term(const Term& t);
std::string string_of_exp(const GExp& e);
std::string string_of_def(const Def& d);
std::string string_of_defs(const Defs& defs);
/// Writes the output line, then one "  where" line per equation.
void dump(kit::Chan& out, const Grammar& g);
/// Writes the delayed flows' line, then `dump` of the grammar.
void dump_lrg(kit::Chan& out, const Lrg& g);

// ---- Limits of what the passes build ------------------------------------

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

// ---- Monomials ----------------------------------------------------------

/// The first literal of `m`, in source order, whose signal `m` also requires
/// with the other value, else the first of `sampled_conflict`'s; null when
/// some letter satisfies `m`.
const rgast::Literal* conflicting_literal(rgast::Mono m);
/// For a monomial whose literals over a signal and its sampled values (s and
/// past(s) decide them all but past(s, n), n >= 2, which is an atom of its
/// own) no letter satisfies: two of them that no letter satisfies together,
/// else every literal over that signal; empty when there is none.
std::vector<const rgast::Literal*> sampled_conflict(rgast::Mono m);
/// Whether some letter satisfies the monomial.
inline bool satisfiable(rgast::Mono m) { return conflicting_literal(m) == nullptr; }

// ---- The empty word and emptiness -------------------------------------

/// Whether the expression accepts the empty word (a call: its language's body, judged once).
bool eps_in(const rgast::Exp* e);
/// Whether every one of them does.
bool eps_in_all(std::span<const rgast::Exp* const> es);
/// Whether the expression has a word at all: a monomial that no letter
/// satisfies has none (a call: its language's body, judged once).
bool nonempty(const rgast::Exp* e);

// ---- Expansion: calls replaced by the called bodies ---------------------

/// Every call replaced by the called body. Throws `kit::Fatal` when the result
/// would be too large or too deep to compile.
const rgast::Exp* expand(const rgast::Exp* e);
/// The same for the body of language `lang`, which the refusal names.
const rgast::Exp* expand(const rgast::Exp* e, std::string_view lang);
/// The body of the language that `call` names with every call in it
/// replaced: one copy per language while its arena lives, shared by the call
/// sites. Its nodes are taken from the budget of called languages' nodes,
/// which the public entries of these passes renew; throws `kit::Fatal`, naming
/// `lang` (the language compiled), past that budget or when too deep.
const rgast::Exp* inline_call(const rgast::Exp* call, std::string_view lang);
/// Every call under a prefix form inlined (the prefix needs the positions
/// inside the called language); the rest shared, calls elsewhere kept.
/// Throws `kit::Fatal` as `expand` does.
const rgast::Exp* expand_under_prefix(const rgast::Exp* e, std::string_view lang);
/// The body of language `lang` to put in place of one of its calls: prepared as
/// its own node's (star-normalised when `normalise`), one copy per language
/// while the arena lives, every use charged against the node budget of the
/// language being prepared (set by `norm_star`). Throws `kit::Fatal` when too
/// large or too deep.
const rgast::Exp* inline_body(std::string_view lang, bool normalise);
/// The same for a call's language, found by its name's number.
const rgast::Exp* inline_body(rgast::Ident called, bool normalise);

// ---- Repetitions --------------------------------------------------------

/// Every repetition replaced by copies of its operand, which they share:
/// e{m,n} by one sequence of m copies and n-m optional ones eps(e), e{m,} by
/// m copies and e*. Throws `kit::Fatal`, naming `lang`, when the result would
/// be too large or too deep to compile; judged before anything is built.
const rgast::Exp* unroll(const rgast::Exp* e, std::string_view lang);

// ---- Star normalisation -------------------------------------------------

/// The same language with star operands free of the empty word.
const rgast::Exp* norm_star(const rgast::Exp* e);
/// An expression whose star accepts the same words as the star of `e`, and
/// that accepts the empty word only through a call.
const rgast::Exp* rm_eps(const rgast::Exp* e);
/// A union member made ready for a star: `rm_eps` of it when it accepts the
/// empty word, else `norm_star` of it.
const rgast::Exp* do_term(const rgast::Exp* e);

// ---- Equations --------------------------------------------------------

/// The linear grammar of an expression, built in `lang_arena()`.
Lrg lrg_of_exp(const rgast::Exp* e);
/// A run of optional copies translated nested, from the variable `from`:
/// the variables of copy j are first + j * block + o, o < block (the last
/// copy's stop before the last offset, the split after a copy). The flows at
/// one offset hold the same position of the copies, and a lower copy's flow
/// accepts every word that a higher one's does; `from` accepts every word
/// that a split does.
struct ExactRun {
  uint32_t from;
  uint32_t first;
  uint32_t block;
  uint32_t copies;
};
/// The same, where every run of one optional copy eps(e) . eps(e) ... is
/// translated nested, as eps(e . eps(e ...)), and recorded in `runs`: the
/// same words, and flows that count the copies read (for a consequent made
/// deterministic).
Lrg lrg_of_exp(const rgast::Exp* e, std::vector<ExactRun>& runs);

/// The linear grammar of a prepared expression `e` of language `lang` in which
/// every call that `calls_in_loops` rejects has been replaced by the called
/// body (`inline_body`), round after round until no call loops: the same as
/// `lrg_of_exp` when no call loops. Throws `kit::Fatal` when the bodies would
/// be too large or too deep.
Lrg modular_lrg(const rgast::Exp* e, std::string_view lang, bool normalise);

// ---- Implications -------------------------------------------------------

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

// ---- Causality of the equations ---------------------------------------

/// The variables of the call equations that a node-by-node causality check
/// rejects (a call's output taken to depend on all its inputs at the same
/// instant reaches its own start input), in increasing order.
std::vector<uint32_t> calls_in_loops(const Lrg& g);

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

// ---- Debug flags and what is remembered --------------------------------

/// The debug flags "comp" and "seq" (registered at start-up, "comp" first).
kit::verbose::Flag* comp_flag();
kit::verbose::Flag* seq_flag();
/// Registers the debug flags; called once before the option table is built.
void init();
/// Forgets what was learnt about declared languages (tests).
void reset();
/// Frees `lang_arena()` and the expansions memoised in it; called after each language is written.
void reset_lang();

/// A language ready to be written: the expression its equations translate
/// (expanded, unrolled and normalised as the run chose) and the equations.
struct Prepared {
  const rgast::Exp* exp;
  Lrg lrg;
};

// ---- Lustre -----------------------------------------------------------

/// A language's node name, from the language's name.
using NodeName = std::function<std::string(std::string_view)>;

/// Writes the core node and the wrapper node of language `lang`, over its
/// `signals` in domain order: from its prepared expression `e`, or from its
/// equations `g`.
void rg_to_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e);
void dump_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g);
/// Node names made of a prefix (letters, digits and '_') and the language's
/// name: written in two pieces, with no text built per call.
struct NodePrefix {
  std::string_view prefix;
};
void dump_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g);

}  // namespace compile
