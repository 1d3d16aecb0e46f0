// Implications: the observer of `e1 |-> e2` and `e1 |=> e2`, with or without
// a disable condition, as equations of the usual kinds plus guards: the
// antecedent's equations, the consequent made deterministic, and a latch.
#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "compileImply.h"
#include "compileCausal.h"
#include "compileModular.h"
#include "compileNorm.h"
#include "kit/adjacency.h"
#include "kit/errors.h"

namespace compile {

// note [implication observer]
// An attempt is a non-empty segment ws..wj that is a word of e1; its
// obligation starts at c = j (|->) or c = j + 1 (|=>). It is discharged once
// some wc..wk is a word of e2, and fails at the first t where wc..wt begins
// no word of e2; a disable condition that holds at an instant from s on
// cancels it. ok holds until some attempt fails.
//
// - Antecedent. e1's equations, started from X0, which the wrapper holds at
//   every instant, so that an attempt may start at any instant. The
//   variables that X0 reaches within the instant (the empty word) are copied
//   without X0: the copy of the output, variable A, holds when an attempt
//   ends now. A call of a language with the empty word where e1 can begin is
//   inlined first, since its node cannot tell the empty word from the others.
//   Under a disable condition cond, every call of e1 is inlined (an instance's
//   flows cannot be cleared from outside) and every transition on m becomes
//   the transitions on m and not l over the literals l of cond: an attempt
//   lives only through instants where cond is false.
// - Consequent. e2's equations (calls inlined) read as an automaton whose
//   state is the set of delayed flows that hold; one attempt runs it from
//   {P0}. Its reachable states, over the cubes of letters that the
//   monomials firing from each state tell apart (decided one signal at a
//   time), make it deterministic. Delayed flows from which no word can be
//   completed are dropped from a state; the empty state is dead. Its runs
//   of optional copies are read nested (note [exact runs of optional
//   copies]): the states of []{0,n} . b are the n + 1 instants waited,
//   subsets of two flows rather than of up to n. Flow Dk
//   holds when some pending attempt is in state k: the terms (P_Dj and cube)
//   of the moves j -cube-> k. A move to an accepting state discharges (no
//   term); a move to the dead state fails.
// - Start. |=>: A enters the start state. |->: the start state's moves read
//   the antecedent's last letter: guards (X_A and cube).
// - Failure. L = P_L or the terms of every move to the dead state; ok = not
//   L. Under cond every move's cube is split by the literals not l, as the
//   antecedent's monomials are, so that cond clears every pending flow.
//
// note [cover flows]
// With -cover, two more flows say whether an assertion can be exercised at
// all, the question a model checker answers on them:
// - matched: an obligation begins, that is the antecedent matched (some
//   attempt's word of e1 ends now) and the disable condition cancelled it
//   at none of its instants. That is A itself: under a condition every
//   letter of e1 already requires the condition to be false. Under |=> the
//   obligation's first letter is the next one: matched marks its antecedent's
//   last letter under either arrow.
// - discharged: some pending attempt was discharged now, reached an
//   acceptance of e2: the terms of every move to the accepting state, written
//   as the moves into a state are (a guard on A from the start state under
//   |->, the gated delayed flow of the state it leaves), or A when e2
//   accepts the empty word (an attempt is then discharged at its antecedent's
//   last letter). Moves to acceptance are no term of any other flow, so these
//   terms are the only ones added.
//
// Worked example: `req |=> [] . gnt`. e1: X1 = (P0 and _req), A = X1. e2:
// X1 = P0, X2 = (P1 and _gnt), ok2 = X2. Start {P0}: on any letter X1, so
// state 1 = {P1}; from {P1}: gnt accepts, -gnt leaves no delayed flow: dead.
//   X2 = X1 (A)          X3 = X2 (D0 = A: start state {P0})
//   X4 = P3 (D1)         X5 = P5 or (P4 and not _gnt) (L)      ok = not X5
// Under `disable(rst)`, X1 = (P0 and (_req and not _rst)), X4 = (P3 and
// not _rst), and L's move (P4 and (not _gnt and not _rst)).

namespace {

using rgast::Exp;
using rgast::ExpKind;
using rgast::Literal;
using rgast::Sign;

constexpr uint32_t kNoVar = UINT32_MAX;


Sign flip(Sign s) { return s == Sign::Pos ? Sign::Neg : Sign::Pos; }

/// The Mono of `lits` in the language's arena.
const Exp* mono_of(const std::vector<Literal>& lits) {
  return rgast::mk_mono(lang_arena(), rgast::Mono(lits.data(), lits.size()));
}

// ---- The disable condition ------------------------------------------------

/// The literals whose each is one way for a letter to fail the condition
/// (`not l` for every literal l that is not a don't-care); none to apply
/// when no letter satisfies the condition.
struct Gate {
  bool on = false;
  std::vector<Literal> nots;

  explicit Gate(const Exp* cond) {
    if (!cond || !satisfiable(cond->mono())) return;
    on = true;
    for (const Literal& l : cond->mono())
      if (l.sign != Sign::Any) nots.push_back(l.with_sign(flip(l.sign)));
  }

  /// The monomials m and n over the literals n of `nots` that some letter
  /// satisfies; m alone when the gate is off or m already has one of them.
  template <class F>
  void split(rgast::Mono m, F&& f) const {
    auto holds = [&](const Literal& n, Sign sign) {
      return std::any_of(m.begin(), m.end(),
                         [&](const Literal& l) { return l.number == n.number && l.sign == sign; });
    };
    if (!on || std::any_of(nots.begin(), nots.end(), [&](const Literal& n) { return holds(n, n.sign); })) {
      f(m);
      return;
    }
    std::vector<Literal> lits;
    for (const Literal& n : nots) {
      if (holds(n, flip(n.sign))) continue;
      lits.assign(m.begin(), m.end());
      lits.push_back(n);
      if (satisfiable(rgast::Mono(lits.data(), lits.size()))) f(rgast::Mono(lits.data(), lits.size()));
    }
  }
};

/// The terms of `e` with every transition's monomial split by the gate.
GExp gated(const GExp& e, const Gate& gate) {
  GExp::Builder b;
  e.for_each([&](const Term& t) {
    if (t.kind != TermKind::Trans) {
      b.append(lang_arena(), one(t));
      return;
    }
    gate.split(t.mono()->mono(), [&](rgast::Mono m) {
      const Exp* node = m.data() == t.mono()->mono().data() ? t.mono() : rgast::mk_mono(lang_arena(), m);
      b.append(lang_arena(), one(Term{TermKind::Trans, t.f, t.x, node}));
    });
  });
  return b.rope();
}

// ---- The antecedent ---------------------------------------------------------

/// `e` with every call that can begin it and whose language accepts the
/// empty word replaced by the called body (prepared as for `-modular`).
const Exp* inline_leading(const Exp* e, bool normalise) {
  switch (e->kind) {
    case ExpKind::Mono:
    case ExpKind::Prefix:  // calls under a prefix form are inlined already
      return e;
    case ExpKind::Call:
      return eps_in(e) ? inline_leading(inline_body(e->name(), normalise), normalise) : e;
    case ExpKind::Star:
    case ExpKind::Eps: {
      const Exp* sub = inline_leading(e->sub(), normalise);
      return sub == e->sub() ? e : rgast::with_sub(e, sub);
    }
    case ExpKind::Seq:
    case ExpKind::Union: {
      std::vector<const Exp*> kids(e->kids().begin(), e->kids().end());
      bool changed = false;
      for (const Exp*& k : kids) {
        const Exp* n = inline_leading(k, normalise);
        changed |= n != k;
        k = n;
        // A member begins the sequence while every member before it accepts the empty word.
        if (e->kind == ExpKind::Seq && !eps_in(n)) break;
      }
      return changed ? rgast::with_kids(e, kids) : e;
    }
    case ExpKind::Rep:
    case ExpKind::Imply:
      break;
  }
  throw std::logic_error("antecedent: a repetition or implication left");
}

// ---- The consequent made deterministic ------------------------------------

/// The states met, each a sorted set of flows, numbered in order of
/// discovery: one array of their flows and an open-addressed table of their
/// numbers, so that a million small states cost a few words each.
class StateTable {
 public:
  size_t size() const { return begin_.size() - 1; }
  std::span<const uint32_t> operator[](uint32_t s) const {
    return {flows_.data() + begin_[s], flows_.data() + begin_[s + 1]};
  }

  /// The number of `state`, and whether it is new (entered now).
  std::pair<uint32_t, bool> insert(std::span<const uint32_t> state) {
    if (2 * (size() + 1) > slots_.size()) grow();
    const uint64_t h = hash(state);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.id == kEmpty) {
        slot = {static_cast<uint32_t>(size()), tag};
        flows_.insert(flows_.end(), state.begin(), state.end());
        begin_.push_back(static_cast<uint32_t>(flows_.size()));
        return {slot.id, true};
      }
      if (slot.tag != tag) continue;
      std::span<const uint32_t> known = (*this)[slot.id];
      if (std::equal(known.begin(), known.end(), state.begin(), state.end())) return {slot.id, false};
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t id = kEmpty;
    uint32_t tag = 0;  // the high half of the state's hash: most mismatches read no flow
  };

  static uint64_t hash(std::span<const uint32_t> state) {
    uint64_t h = 0x9e3779b97f4a7c15u ^ state.size();
    for (uint32_t v : state) {
      h = (h ^ v) * 0xff51afd7ed558ccdu;
      h ^= h >> 32;
    }
    return h;
  }

  void grow() {
    std::vector<Slot> old(std::max<size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& o : old) {
      if (o.id == kEmpty) continue;
      size_t i = hash((*this)[o.id]) & (slots_.size() - 1);
      while (slots_[i].id != kEmpty) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = o;
    }
  }

  std::vector<uint32_t> flows_;
  std::vector<uint32_t> begin_{0};  // state s: flows_[begin_[s] .. begin_[s + 1])
  std::vector<Slot> slots_;
};

/// e2's equations read as an automaton over sets of delayed flows, and the
/// subset construction over it.
class Determiniser {
 public:
  Determiniser(const Lrg& g, std::span<const ExactRun> runs, std::string_view lang) : lang_(lang) {
    out_ = variables(g);
    std::vector<std::pair<uint32_t, uint32_t>> now, from;
    auto terms = [&](uint32_t where, const GExp& e) {
      e.for_each([&](const Term& t) {
        if (t.kind == TermKind::Var) {
          // X0 holds only at the instant before an attempt: what it marks is its start.
          now.emplace_back(t.var(), where);
          return;
        }
        if (t.kind != TermKind::Trans) throw std::logic_error("consequent: a call left");
        if (!satisfiable(t.mono()->mono())) return;
        from.emplace_back(t.x, static_cast<uint32_t>(items_.size()));
        items_.push_back({t.x, where, t.mono()});
      });
    };
    g.grammar.defs.for_each([&](const Def& d) { terms(d.n, d.e); });
    terms(out_, g.grammar.output);
    now_ = kit::Adjacency::of_pairs(out_ + 1, now);
    from_ = kit::Adjacency::of_pairs(out_ + 1, from);
    find_live();
    // What a state keeps of the flows true at an instant: the output, and the
    // delayed flows from which the output can still be reached.
    kept_.assign(out_ + 1, false);
    kept_[out_] = true;
    g.pfxs.for_each([&](uint32_t x, Pfx) {
      for (uint32_t i : from_.of(x)) kept_[x] = kept_[x] || live_[items_[i].where];
    });
    place_in_runs(runs);
  }

  Consequent run(bool nullable) {
    Consequent c;
    c.nullable = nullable;
    if (nullable) return c;
    // One attempt starts as if X0 held at the instant before: the delayed
    // flows that X0 reaches within that instant hold.
    marked_.assign(out_ + 1, false);
    mark(0);
    const std::span<const uint32_t> start = marked_state();
    if (start.empty()) {
      c.start_dead = true;
      return c;
    }
    id_of(start);
    unmark(0, 0);
    std::vector<uint32_t> open;
    for (uint32_t s = 0; s < states_.size(); ++s) {
      from_state_ = s;
      open.clear();
      for (uint32_t x : states_[s])
        for (uint32_t i : from_.of(x)) open.push_back(i);
      cut_letters(open, 0, c.moves);
    }
    c.states = states_.size();
    return c;
  }

 private:
  struct Item {
    uint32_t x;      // the delayed flow it reads
    uint32_t where;  // the flow (or out_) it makes true
    const Exp* mono;
  };

  /// Flows from which the output can still be reached: backwards from it.
  void find_live() {
    std::vector<std::pair<uint32_t, uint32_t>> back;
    for (uint32_t v = 0; v <= out_; ++v)
      for (uint32_t w : now_.of(v)) back.emplace_back(w, v);
    for (const Item& it : items_) back.emplace_back(it.where, it.x);
    live_ = kit::Adjacency::of_pairs(out_ + 1, back).reached_from(out_);
  }

  /// Marks what flow w makes true within the instant, as far as not marked
  /// yet, keeping the output and the live delayed flows among them in
  /// `truth_`; each mark is undone by `unmark`.
  void mark(uint32_t w) {
    if (marked_[w]) return;
    marked_[w] = true;
    size_t from = visited_.size();
    visited_.push_back(w);
    for (size_t k = from; k < visited_.size(); ++k) {
      uint32_t v = visited_[k];
      charge(1);
      if (kept_[v]) truth_.push_back(v);
      for (uint32_t n : now_.of(v))
        if (!marked_[n]) {
          marked_[n] = true;
          visited_.push_back(n);
        }
    }
  }
  void unmark(size_t visited, size_t truth) {
    for (size_t k = visited; k < visited_.size(); ++k) marked_[visited_[k]] = false;
    visited_.resize(visited);
    truth_.resize(truth);
  }

  /// Where each flow of a run of copies stands: its class (the run and the
  /// offset in a copy) and its copy, for every run around it.
  struct Place {
    uint32_t cls;
    uint32_t copy;
  };
  void place_in_runs(std::span<const ExactRun> runs) {
    uint32_t classes = 0;
    // Copies count from 1: the run's start stands before the first split.
    auto each = [&](auto&& place) {
      uint32_t cls = 0;
      for (const ExactRun& r : runs) {
        place(r.from, Place{cls + r.block - 1, 0});
        for (uint32_t j = 0; j < r.copies; ++j)
          for (uint32_t o = 0; o < r.block && (j + 1 < r.copies || o + 1 < r.block); ++o)
            place(r.first + j * r.block + o, Place{cls + o, j + 1});
        cls += r.block;
      }
      return cls;
    };
    places_ = kit::Adjacency::build(out_ + 1, [&](auto&& edge) {
      each([&](uint32_t v, Place) { edge(v, 0); });
    });
    place_.resize(places_.to.size());
    std::vector<uint32_t> fill(places_.first.begin(), places_.first.end() - 1);
    classes = each([&](uint32_t v, Place p) { place_[fill[v]++] = p; });
    least_.assign(classes, UINT32_MAX);
  }
  std::span<const Place> places(uint32_t v) const {
    return {place_.data() + places_.first[v], place_.data() + places_.first[v + 1]};
  }

  /// The state that the marked flows make: the live delayed flows, sorted,
  /// without a flow of a run's copy where a lower copy's flow at the same
  /// offset holds, whose words include its words (note [exact runs of
  /// optional copies]); valid until the next call.
  std::span<const uint32_t> marked_state() {
    state_.clear();
    for (uint32_t v : truth_)
      if (v != out_)
        for (const Place& p : places(v)) least_[p.cls] = std::min(least_[p.cls], p.copy);
    for (uint32_t v : truth_) {
      if (v == out_) continue;
      bool least = true;
      for (const Place& p : places(v)) {
        charge(1);
        least = least && least_[p.cls] == p.copy;
      }
      if (least) state_.push_back(v);
    }
    for (uint32_t v : truth_)
      if (v != out_)
        for (const Place& p : places(v)) least_[p.cls] = UINT32_MAX;
    std::sort(state_.begin(), state_.end());
    return state_;
  }

  /// The letters below the signals decided so far, cut further until every
  /// item that could still change the result is decided; a move per cube.
  /// An item whose flow is marked already adds nothing.
  /// `depth` is the number of signals decided: the level's own lists.
  void cut_letters(std::span<const uint32_t> open, size_t depth,
                   std::vector<Consequent::Move>& moves) {
    const size_t visited = visited_.size(), truth = truth_.size();
    if (depth >= levels_.size()) levels_.resize(depth + 1);
    std::vector<uint32_t>& undecided = levels_[depth].undecided;
    std::vector<uint32_t>& still = levels_[depth].still;
    undecided.clear();
    still.clear();
    for (uint32_t i : open) {
      if (marked_[items_[i].where]) {
        charge(1);
        continue;
      }
      int v = value(items_[i].mono);
      if (v == 1) mark(items_[i].where);
      if (v < 0) undecided.push_back(i);
    }
    bool accepted = marked_[out_];
    if (!accepted)
      for (uint32_t i : undecided)
        if (!marked_[items_[i].where]) still.push_back(i);
    if (still.empty()) {
      std::span<const uint32_t> state = accepted ? std::span<const uint32_t>{} : marked_state();
      uint32_t to = accepted ? Consequent::kAccept
                    : state.empty() ? Consequent::kDead
                                    : id_of(state);
      moves.push_back({from_state_, cube(), to});
    } else {
      // The first undecided literal of the first item that still matters.
      const Literal* pick = nullptr;
      for (const Literal& l : items_[still[0]].mono->mono())
        if (l.sign != Sign::Any && assigned(l.number) < 0) {
          pick = &l;
          break;
        }
      const Sign first = pick->sign;
      for (Sign s : {first, flip(first)}) {
        set(pick->number, s == Sign::Pos);
        cube_.push_back(pick->with_sign(s));
        cut_letters(still, depth + 1, moves);
        cube_.pop_back();
        unset(pick->number);
      }
    }
    unmark(visited, truth);
  }

  /// 1 when the monomial holds on every letter of the cube, 0 on none, else -1.
  int value(const Exp* mono) {
    charge(std::max<uint64_t>(mono->count, 1));
    int v = 1;
    for (const Literal& l : mono->mono()) {
      if (l.sign == Sign::Any) continue;
      int a = assigned(l.number);
      if (a < 0)
        v = -1;
      else if (a != (l.sign == Sign::Pos))
        return 0;
    }
    return v;
  }
  int assigned(uint32_t sig) const { return sig < values_.size() ? values_[sig] : -1; }
  void set(uint32_t sig, bool v) {
    if (sig >= values_.size()) values_.resize(size_t{sig} + 1, -1);
    values_[sig] = v;
  }
  void unset(uint32_t sig) { values_[sig] = -1; }

  uint32_t id_of(std::span<const uint32_t> state) {
    auto [id, fresh] = states_.insert(state);
    if (fresh && id >= kMaxConsequentStates)
      throw kit::Fatal("the consequent of " + std::string(lang_) + " has more than " +
                       std::to_string(kMaxConsequentStates) + " deterministic states");
    return id;
  }

  /// The Mono of the cube decided so far: one node per cube, however many
  /// states move on it.
  const Exp* cube() {
    uint64_t at = 0;  // the empty cube
    for (const Literal& l : cube_) {
      uint64_t key = at << 32 | (uint64_t{l.number} << 1 | (l.sign == Sign::Pos));
      at = cube_ids_.try_emplace(key, cubes_.size() + 1).first->second;
      if (at > cubes_.size()) cubes_.push_back(nullptr);
    }
    const Exp*& c = at == 0 ? empty_cube_ : cubes_[at - 1];
    if (!c) c = mono_of(cube_);
    return c;
  }

  /// The work is held to the node budget: an item read costs its literals
  /// (at least one), a flow reached one.
  void charge(uint64_t n) {
    work_ += n;
    if (work_ > kMaxExpandedNodes) refuse("the consequent of " + std::string(lang_), Refusal::TooLarge);
  }

  std::string_view lang_;
  uint32_t out_ = 0;  // the output's vertex, after every variable
  std::vector<Item> items_;
  kit::Adjacency now_;   // v: the flows whose equations read X<v> now
  kit::Adjacency from_;  // x: the items that read P<x>
  std::vector<bool> live_;  // flows from which the output can be reached
  std::vector<bool> kept_;  // the output and the live delayed flows
  std::vector<bool> marked_;       // the flows true at this instant, as far as decided
  std::vector<uint32_t> visited_;  // the marked flows, in order
  std::vector<uint32_t> truth_;    // the output and the live delayed flows among them
  kit::Adjacency places_;    // v: its places, in place_
  std::vector<Place> place_;
  std::vector<uint32_t> least_;  // by class: the least copy among the marked flows, as found
  StateTable states_;
  std::vector<uint32_t> state_;  // the state that the marked flows make
  uint32_t from_state_ = 0;
  struct Level {
    std::vector<uint32_t> undecided, still;  // items
  };
  std::deque<Level> levels_;  // by signals decided; growing keeps each in place
  std::vector<int8_t> values_;  // by signal's name number: -1 undecided, else its value
  std::vector<Literal> cube_;                      // the same as literals
  // The cubes met: a cube's number is found from its first literals' one
  // and its last literal, in the order the split decides them.
  std::unordered_map<uint64_t, uint64_t> cube_ids_;
  std::vector<const Exp*> cubes_;  // by number - 1, null until a move needs it
  const Exp* empty_cube_ = nullptr;
  uint64_t work_ = 0;
};

// ---- The observer's equations -----------------------------------------------

/// The antecedent's equations, every letter split by the gate, extended
/// with the consequent's flows and the latch.
class Assembly {
 public:
  Assembly(Lrg g, const Gate& gate) : g_(std::move(g)) {
    next_ = variables(g_);
    if (gate.on) {
      // Letters, not the expression: under a prefix form, a position stays
      // live by what may follow it, which the condition does not restrict.
      Defs::Builder defs;
      g_.grammar.defs.for_each([&](const Def& d) {
        defs.append(lang_arena(), Defs::one(lang_arena(), Def{d.n, gated(d.e, gate)}));
      });
      g_.grammar.defs = defs.rope();
      g_.grammar.output = gated(g_.grammar.output, gate);
    }
    defs_.append(lang_arena(), g_.grammar.defs);
  }

  uint32_t fresh() { return next_++; }
  void define(uint32_t n, GExp e) { defs_.append(lang_arena(), Defs::one(lang_arena(), Def{n, e})); }
  void delay(uint32_t n) { g_.pfxs.add(n, IFlag::False); }

  /// The variable A: the antecedent's output without the empty word.
  uint32_t antecedent_end() {
    std::vector<GExp> def_of(next_);
    std::vector<std::pair<uint32_t, uint32_t>> now;
    g_.grammar.defs.for_each([&](const Def& d) {
      def_of[d.n] = d.e;
      d.e.for_each([&](const Term& t) {
        if (t.kind == TermKind::Var) now.emplace_back(t.var(), d.n);
      });
    });
    // The variables that X0 reaches within the instant: copied without it.
    std::vector<bool> by_start = kit::Adjacency::of_pairs(next_, now).reached_from(0);
    std::vector<uint32_t> copy(next_, kNoVar);
    std::vector<uint32_t> pending;
    auto without_start = [&](const GExp& e) {
      GExp::Builder b;
      e.for_each([&](const Term& t) {
        if (t.kind != TermKind::Var || !by_start[t.var()]) {
          b.append(lang_arena(), one(t));
          return;
        }
        if (t.var() == 0) return;
        uint32_t& c = copy[t.var()];
        if (c == kNoVar) {
          c = fresh();
          pending.push_back(t.var());
        }
        b.append(lang_arena(), one(var_term(c)));
      });
      return b.rope();
    };
    uint32_t a = fresh();
    define(a, without_start(g_.grammar.output));
    while (!pending.empty()) {
      uint32_t v = pending.back();
      pending.pop_back();
      define(copy[v], without_start(def_of[v]));
    }
    return a;
  }

  Lrg finish(uint32_t latch, std::optional<Grammar::Cover> cover) {
    g_.grammar.output = one(var_term(latch));
    g_.grammar.defs = defs_.rope();
    g_.grammar.implication = true;
    g_.grammar.cover = cover;
    return std::move(g_);
  }

 private:
  Lrg g_;
  uint32_t next_ = 1;
  Defs::Builder defs_;
};


}  // namespace

Consequent consequent_of(const Exp* e2, std::string_view lang) {
  std::vector<ExactRun> runs;
  Lrg g = lrg_of_exp(e2, runs);
  return Determiniser(g, runs, lang).run(eps_in(e2));
}

Lrg implication_lrg(const Exp* imp, std::string_view lang, bool modular, bool normalise,
                    bool cover) {
  const Gate gate(imp->disable());
  const Exp* e1 = inline_leading(imp->antecedent(), normalise);
  Assembly as(modular ? modular_lrg(e1, lang, normalise) : lrg_of_exp(e1), gate);
  uint32_t a = as.antecedent_end();
  Consequent c = consequent_of(imp->consequent(), lang);
  if (comp_flag()->enabled)
    kit::printf(kit::err(), "#consequent of %s: deterministic states: %zu, moves: %zu\n",
                std::string(lang).c_str(), c.states, c.moves.size());

  // A flow per state that some move enters, the start state under |=>.
  const bool next = imp->arrow() == rgast::Arrow::Next;
  std::vector<uint32_t> flow(c.states, kNoVar);
  auto flow_of = [&](uint32_t s) {
    if (flow[s] == kNoVar) {
      flow[s] = as.fresh();
      as.delay(flow[s]);
    }
    return flow[s];
  };
  if (next && c.states > 0) flow_of(0);
  for (const Consequent::Move& m : c.moves)
    if (m.to < c.states) flow_of(m.to);
  // Cubes are shared by the moves: each is split by the gate once.
  std::unordered_map<const Exp*, std::vector<const Exp*>> gated_cubes;
  auto gated_cube = [&](const Exp* cube) -> const std::vector<const Exp*>& {
    // Not a structured binding: the lambda below captures the entry, which
    // clang 14 refuses of a binding.
    auto entry = gated_cubes.try_emplace(cube);
    std::vector<const Exp*>& split = entry.first->second;
    if (entry.second)
      gate.split(cube->mono(), [&](rgast::Mono m) {
        split.push_back(m.data() == cube->mono().data() ? cube : rgast::mk_mono(lang_arena(), m));
      });
    return split;
  };
  std::vector<GExp::Builder> into(c.states);
  GExp::Builder fail, discharged;
  const uint32_t latch = as.fresh();
  as.delay(latch);
  kit::Arena& ar = lang_arena();
  if (cover && c.nullable) discharged.append(ar, one(var_term(a)));
  if (next) {
    if (c.start_dead) fail.append(ar, one(var_term(a)));
    if (c.states > 0) into[0].append(ar, one(var_term(a)));
  }
  for (const Consequent::Move& m : c.moves) {
    if (m.to == Consequent::kAccept && !cover) continue;
    GExp::Builder& b = m.to == Consequent::kAccept ? discharged
                       : m.to == Consequent::kDead ? fail
                                                   : into[m.to];
    if (!next && m.from == 0)  // the antecedent's last letter is the consequent's first
      b.append(ar, one(Term{TermKind::Guard, IFlag::Absent, a, m.cube}));
    if (flow[m.from] != kNoVar)
      for (const Exp* cube : gated_cube(m.cube))
        b.append(ar, one(Term{TermKind::Trans, IFlag::False, flow[m.from], cube}));
  }
  if (!next && c.start_dead) fail.append(ar, one(var_term(a)));
  for (uint32_t s = 0; s < c.states; ++s)
    if (flow[s] != kNoVar) as.define(flow[s], into[s].rope());
  fail.append(ar, one(Term{TermKind::Trans, IFlag::False, latch, rgast::mk_mono(ar, rgast::Mono{})}));
  as.define(latch, fail.rope());
  std::optional<Grammar::Cover> flows;
  if (cover) {
    flows = Grammar::Cover{a, as.fresh()};
    as.define(flows->discharged, discharged.rope());
  }
  return as.finish(latch, flows);
}

}  // namespace compile
