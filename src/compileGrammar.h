// The equations of a language: the linear grammar data model (terms,
// equations, delayed flows), their printers and debug flags, and the
// translation of an expression into left-linear equations.
// Tested by compileGrammar_test.cc; end to end by golden_test.cc and
// differential_test.cc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compileLimits.h"
#include "kit/arena.h"
#include "kit/chan.h"
#include "kit/rope.h"
#include "kit/verbose.h"
#include "rgAst.h"

namespace compile {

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

/// Whether the term reads the current letter (through its monomial).
inline bool reads_letter(TermKind k) {
  switch (k) {
    case TermKind::Trans:
    case TermKind::Guard:
      return true;
    case TermKind::Var:
    case TermKind::LangCall:
      return false;
  }
  return false;
}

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

/// The number of variables of the equations, as the graphs over them number
/// their vertices: one more than the largest variable that an equation
/// defines or a term or a delayed flow reads, at least 1 (X0, the start).
/// A graph that has the output as a vertex numbers it this count, after
/// every variable.
uint32_t variables(const Lrg& g);

/// The sampled values that the grammar's monomials read, each once, in the
/// order of their first literal; none without a walk when the run made none.
std::vector<uint32_t> sampled_values(const Grammar& g);

/// The term X<x>.
inline Term var_term(uint32_t x) { return Term{TermKind::Var, IFlag::Absent, x, nullptr}; }
/// The disjunction of the one term `t`, in `lang_arena()`; inlined, as it is
/// met at every monomial and sequence split.
[[gnu::always_inline]] inline GExp one(const Term& t) { return GExp::one(lang_arena(), t); }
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

/// The debug flags "comp" and "seq" (registered at start-up, "comp" first).
kit::verbose::Flag* comp_flag();
kit::verbose::Flag* seq_flag();
/// Registers the debug flags; called once before the option table is built.
void init();

}  // namespace compile
