// The simulator's machines. Within one instant the flows are computed in a
// topological order of their same-instant dependencies across instances (see
// note [order across instances]); the delayed flows Pn = f -> pre Xn are taken
// from the previous instant before any other flow is computed.
#include "simMachine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "kit/adjacency.h"
#include "nodeShape.h"
#include "srcInfo.h"

namespace simulate {

uint32_t literal_column(const rgast::Literal& l,
                        const std::unordered_map<std::string_view, uint32_t>& column_of,
                        Library& lib) {
  if (!l.sampled) return column_of.at(srcinfo::text_of_name(l.number));
  const rgast::Sampled& sv = rgast::sampled(l.number);
  SampledColumn sc{sv.kind, column_of.at(srcinfo::text_of_name(sv.signal)), sv.distance};
  auto at = std::find(lib.sampled.begin(), lib.sampled.end(), sc);
  if (at == lib.sampled.end()) at = lib.sampled.insert(at, sc);
  return kSampledBit | static_cast<uint32_t>(at - lib.sampled.begin());
}

Code code_of_lrg(const compile::Lrg& g,
                 const std::unordered_map<std::string_view, uint32_t>& column_of,
                 const std::unordered_map<std::string_view, uint32_t>& code_of, Library& lib) {
  Code c;
  c.implication = g.grammar.implication;
  if (g.grammar.cover) {
    c.matched = g.grammar.cover->matched;
    c.discharged = g.grammar.cover->discharged;
  }
  c.vars = compile::variables(g);
  std::map<uint32_t, uint32_t> history;  // by column, the largest distance read
  g.pfxs.for_each([&](uint32_t x, compile::Pfx p) { c.delays.emplace_back(x, p.f); });
  auto add = [&](uint32_t var, const compile::GExp& e) {
    e.for_each([&](const compile::Term& t) {
      switch (t.kind) {
        case compile::TermKind::Var:
          c.terms.push_back({Op::Var, compile::IFlag::Absent, t.var(), 0});
          return;
        case compile::TermKind::Trans:
        case compile::TermKind::Guard: {
          Mono m;
          for (const rgast::Literal& l : t.mono()->mono()) {
            if (l.sign == rgast::Sign::Any) continue;
            uint32_t col = literal_column(l, column_of, lib);
            if (col & kSampledBit) [[unlikely]] {
              // The history it reads counts as flows, as in the core node.
              const SampledColumn& sc = lib.sampled[col & ~kSampledBit];
              uint32_t& d = history[sc.column];
              d = std::max(d, sc.distance);
            }
            m.emplace_back(col, l.sign == rgast::Sign::Pos);
          }
          lib.monos.push_back(std::move(m));
          Op op = t.kind == compile::TermKind::Trans ? Op::Trans : Op::Guard;
          c.terms.push_back({op, t.f, t.x, static_cast<uint32_t>(lib.monos.size() - 1)});
          return;
        }
        case compile::TermKind::LangCall: {
          uint32_t callee = code_of.at(srcinfo::text(t.lang()));
          c.flat += lib.codes[callee].flat;
          c.terms.push_back({Op::Call, t.f, t.x, callee});
          return;
        }
      }
    });
    c.eq_var.push_back(var);
    c.eq_first.push_back(static_cast<uint32_t>(c.terms.size()));
  };
  g.grammar.defs.for_each([&](const compile::Def& d) { add(d.n, d.e); });
  add(kNone, g.grammar.output);
  // An instance takes 2 * vars flows (ok and X1.. at base + n, P<x> at base + vars
  // + x) and its terms: a long union called many times costs by its terms.
  for (const auto& [col, d] : history) c.flat += d + 4;
  c.flat = std::min(c.flat + 2 * uint64_t{c.vars} + c.terms.size(), kBudget + 1);
  return c;
}

Machine::Machine(const Library& lib, uint32_t top, const std::string& name) {
  const std::vector<Code>& codes = lib.codes;
  struct Instance {
    uint32_t code;
    uint8_t i0;
    uint32_t x0;  // the slot of the start flow
    uint32_t base;
  };
  // Slots as first placed: 0 false, 1 true, then each instance's X flows and P flows.
  constexpr uint32_t kFalse = 0, kTrue = 1;
  uint32_t next = 2;
  auto place = [&](uint32_t code) {
    uint32_t base = next;
    next += 2 * codes[code].vars;
    return base;
  };
  std::vector<Delay> delays;
  std::vector<uint32_t> dst, first{0};
  std::vector<std::pair<uint32_t, uint32_t>> terms;  // slot, mono (kNone: the flow alone)
  // The wrapper: the core node started at the first instant, its start flow
  // a constant.
  negated_ = codes[top].implication;
  uint32_t x0 = nodeshape::wrapper_x0(codes[top].implication) ? kTrue : kFalse;
  std::vector<Instance> todo{{top, nodeshape::kWrapperI0, x0, place(top)}};
  uint32_t ok = todo.back().base;
  // The cover flows are the top instance's X<n>, at base + n.
  covered_ = codes[top].matched != kNone;
  const uint32_t cover_flows[2] = {ok + codes[top].matched, ok + codes[top].discharged};
  while (!todo.empty()) {
    Instance in = todo.back();
    todo.pop_back();
    const Code& c = codes[in.code];
    auto x = [&](uint32_t n) { return n == 0 ? in.x0 : in.base + n; };
    auto p = [&](uint32_t n) { return in.base + c.vars + n; };
    auto init = [&](compile::IFlag f) -> uint8_t { return nodeshape::delay_init(f, in.i0); };
    for (const auto& [n, f] : c.delays) delays.push_back({p(n), x(n), init(f)});
    for (size_t i = 0; i < c.eq_var.size(); ++i) {
      dst.push_back(c.eq_var[i] == kNone ? in.base : x(c.eq_var[i]));
      for (uint32_t k = c.eq_first[i]; k < c.eq_first[i + 1]; ++k) {
        const CTerm& t = c.terms[k];
        switch (t.op) {
          case Op::Var:
            terms.emplace_back(x(t.x), kNone);
            break;
          case Op::Trans:
            terms.emplace_back(p(t.x), t.arg);
            break;
          case Op::Guard:
            terms.emplace_back(x(t.x), t.arg);
            break;
          case Op::Call: {
            uint32_t base = place(t.arg);
            todo.push_back({t.arg, init(t.f), x(t.x), base});
            terms.emplace_back(base, kNone);
            break;
          }
        }
      }
      first.push_back(static_cast<uint32_t>(terms.size()));
    }
  }
  order(name, dst, first, terms, next);
  // Slots renumbered: the flows in evaluation order, then the delayed flows,
  // then one slot per distinct monomial; a flow that no equation defines is false.
  flows_ = static_cast<uint32_t>(dst.size());
  std::vector<uint32_t> slot(next, 0);
  slot[kTrue] = 1;
  for (uint32_t i = 0; i < flows_; ++i) slot[dst[i]] = 2 + i;
  uint32_t n = 2 + flows_;
  for (const Delay& d : delays) slot[d.slot] = n++;
  // Keyed by the monomial's index: a long wait has a monomial per term, and
  // a node per term of an ordered map costs more than the rest together.
  std::unordered_map<uint32_t, uint32_t> mono_slot;
  std::map<Mono, uint32_t> by_literals;
  for (const auto& [s, m] : terms) {
    if (m == kNone || mono_slot.contains(m)) continue;
    const Mono& mono = lib.monos[m];
    auto it = by_literals.find(mono);  // the literals copied only when new
    if (it == by_literals.end()) {
      it = by_literals.emplace(mono, mono.empty() ? 1 : n).first;
      if (!mono.empty()) {
        bool reads_sampled = std::any_of(mono.begin(), mono.end(),
                                         [](const auto& lit) { return lit.first & kSampledBit; });
        if (reads_sampled) [[unlikely]] {
          // Over slots: every literal's value, a signal's or a sampled value's.
          uint32_t at = n++;
          Mono over;
          for (const auto& [col, want] : mono) over.emplace_back(sampled_slot(lib, col, n), want);
          sampled_monos_.emplace_back(at, static_cast<uint32_t>(slot_monos_.size()));
          slot_monos_.push_back(std::move(over));
        } else {
          monos_.emplace_back(n++, &mono);
          for (const auto& lit : mono) columns_.push_back(lit.first);
        }
      }
    }
    mono_slot.emplace(m, it->second);
  }
  for (const Delay& d : delays) delays_.push_back({slot[d.slot], slot[d.src], d.init});
  // Each chain's delayed flows deepest first: stepping copies them in order,
  // each from the one before it still at its previous value.
  for (const auto& [col, chain] : chains_) {
    const uint32_t now = slot_of_.at(col);
    for (size_t k = chain.size(); k-- > 0;)
      delays_.push_back({chain[k], k == 0 ? now : chain[k - 1], 0});
  }
  for (uint32_t i = 0; i < flows_; ++i)
    for (uint32_t k = first[i]; k < first[i + 1]; ++k) {
      const auto& [s, m] = terms[k];
      terms_.push_back({2 + i, slot[s], m == kNone ? 1 : mono_slot.at(m)});
    }
  ok_ = slot[ok];
  if (covered_)
    for (int k = 0; k < 2; ++k) cover_[k] = slot[cover_flows[k]];
  val_.assign(n, 0);
  val_[1] = 1;
  std::sort(columns_.begin(), columns_.end());
  columns_.erase(std::unique(columns_.begin(), columns_.end()), columns_.end());
}

void Machine::read_letters(const std::vector<uint32_t>& columns) {
  key_size_ = (delays_.size() + 7) / 8;
  letter_bits_ = static_cast<uint32_t>(std::min(columns.size(), kMaxLetterColumns));
  letters_ = uint32_t{1} << letter_bits_;
  remember_ = !covered_ && columns.size() <= kMaxLetterColumns &&
              key_size_ + 4 * size_t{letters_} <= kMaxTableBytes / 64;
  if (remember_) {
    // The initial state: every delayed flow at its initial value.
    for (const Delay& d : delays_) val_[d.slot] = d.init;
    key_ = initial_key();
    keys_ = key_;
    ids_.emplace(std::string_view(keys_.data(), key_size_), 0);
    next_.assign(letters_, kUnknown);
  }
}

/// Puts the equations in an order where every flow read at the same instant
/// is computed first (Kahn's algorithm), or reports the loop.
void Machine::order(const std::string& name, std::vector<uint32_t>& dst,
                    std::vector<uint32_t>& first, std::vector<std::pair<uint32_t, uint32_t>>& terms,
                    uint32_t slots) {
  const size_t n = dst.size();
  std::vector<uint32_t> eq_of(slots, kNone);
  for (size_t i = 0; i < n; ++i) eq_of[dst[i]] = static_cast<uint32_t>(i);
  // A delayed flow is no equation's: only flows read now are found.
  auto same_instant = [&](const std::pair<uint32_t, uint32_t>& t) {
    return eq_of[t.first] != kNone;
  };
  // Readers of each equation, and how many flows of the same instant each reads.
  std::vector<uint32_t> count(n, 0);
  kit::Adjacency readers = kit::Adjacency::build(static_cast<uint32_t>(n), [&](auto&& edge) {
    for (size_t i = 0; i < n; ++i)
      for (uint32_t k = first[i]; k < first[i + 1]; ++k)
        if (same_instant(terms[k])) edge(eq_of[terms[k].first], static_cast<uint32_t>(i));
  });
  for (uint32_t r : readers.to) ++count[r];
  std::vector<uint32_t> ready, done;
  for (size_t i = 0; i < n; ++i)
    if (count[i] == 0) ready.push_back(static_cast<uint32_t>(i));
  while (!ready.empty()) {
    uint32_t i = ready.back();
    ready.pop_back();
    done.push_back(i);
    for (uint32_t r : readers.of(i))
      if (--count[r] == 0) ready.push_back(r);
  }
  // `compile::InstantLoops` refused every language that loops before it got here.
  if (done.size() < n) throw std::logic_error("simulate: a loop within an instant in " + name);
  std::vector<uint32_t> odst, ofirst{0};
  std::vector<std::pair<uint32_t, uint32_t>> oterms;
  odst.reserve(n);
  oterms.reserve(terms.size());
  for (uint32_t i : done) {
    odst.push_back(dst[i]);
    oterms.insert(oterms.end(), terms.begin() + first[i], terms.begin() + first[i + 1]);
    ofirst.push_back(static_cast<uint32_t>(oterms.size()));
  }
  dst = std::move(odst);
  first = std::move(ofirst);
  terms = std::move(oterms);
}

uint32_t Machine::sampled_slot(const Library& lib, uint32_t column, uint32_t& n) {
  // Looked up by column: a monomial may read the values of thousands of signals.
  if (auto it = slot_of_.find(column); it != slot_of_.end()) return it->second;
  auto signal = [&](uint32_t col) {
    auto [it, fresh] = slot_of_.try_emplace(col, n);
    if (fresh) {
      signal_slots_.emplace_back(n++, col);
      columns_.push_back(col);
    }
    return it->second;
  };
  auto past = [&](uint32_t col, uint32_t k) {
    auto [it, fresh] = chain_of_.try_emplace(col, static_cast<uint32_t>(chains_.size()));
    if (fresh) {
      signal(col);
      chains_.push_back({col, {}});
    }
    std::vector<uint32_t>& chain = chains_[it->second].second;
    while (chain.size() < k) chain.push_back(n++);
    return chain[k - 1];
  };
  if (!(column & kSampledBit)) return signal(column);
  const SampledColumn& sc = lib.sampled[column & ~kSampledBit];
  uint32_t slot;
  if (sc.kind == rgast::SampledKind::Past) {
    slot = past(sc.column, sc.distance);
  } else {
    uint32_t p1 = past(sc.column, 1);
    derived_.push_back({n, sc.kind, signal(sc.column), p1});
    slot = n++;
  }
  slot_of_.emplace(column, slot);
  return slot;
}

bool Machine::holds(const Mono& mono, const uint8_t* row) const {
  for (const auto& [col, want] : mono) {
    uint8_t v = 0;
    if (!(col & kSampledBit)) {
      v = row[col];
    } else {
      auto at = slot_of_.find(col);
      if (at == slot_of_.end()) return false;
      v = val_[at->second];
    }
    if (v != want) return false;
  }
  return true;
}

/// The sampled values of one instant and the monomials that read them.
void Machine::evaluate_sampled(const uint8_t* row) {
  uint8_t* v = val_.data();
  for (const auto& [s, col] : signal_slots_) v[s] = row[col];
  for (const Derived& d : derived_) {
    uint8_t now = v[d.now], before = v[d.past];
    switch (d.kind) {
      case rgast::SampledKind::Rose:
        v[d.slot] = now && !before;
        break;
      case rgast::SampledKind::Fell:
        v[d.slot] = !now && before;
        break;
      case rgast::SampledKind::Stable:
        v[d.slot] = now == before;
        break;
      case rgast::SampledKind::Changed:
      case rgast::SampledKind::Past:
        v[d.slot] = now != before;
        break;
    }
  }
  for (const auto& [s, m] : sampled_monos_) {
    uint8_t holds = 1;
    for (const auto& [slot, want] : slot_monos_[m]) holds &= v[slot] == want;
    v[s] = holds;
  }
}

/// Each monomial's value on the row, the flows cleared.
inline void Machine::monomials(const uint8_t* row) {
  uint8_t* v = val_.data();
  if (!sampled_monos_.empty()) [[unlikely]]
    evaluate_sampled(row);
  for (const auto& [s, m] : monos_) {
    uint8_t holds = 1;
    for (const auto& [col, want] : *m) holds &= row[col] == want;
    v[s] = holds;
  }
  std::memset(v + 2, 0, flows_);
}

/// The flows of one instant, the delayed flows being in place.
void Machine::evaluate(const uint8_t* row) {
  monomials(row);
  uint8_t* v = val_.data();
  for (const FTerm& t : terms_) v[t.dst] |= v[t.a] & v[t.b];
}

bool Machine::step(const uint8_t* row, uint32_t letter, uint64_t instants) {
  return remember_ ? step_remembered(row, letter, instants) : step_evaluated(row);
}

bool Machine::step_evaluated(const uint8_t* row) {
  // Every source of a delayed flow is a flow, still at its previous value here.
  uint8_t* v = val_.data();
  if (first_)
    for (const Delay& d : delays_) v[d.slot] = d.init;
  else
    for (const Delay& d : delays_) v[d.slot] = v[d.src];
  if (follow_) [[unlikely]] {
    uint64_t* age = age_.data();
    for (const Delay& d : delays_) age[d.slot] = first_ ? kNever : age[d.src];
    first_ = false;
    evaluate_followed(row);
    return ok_now();
  }
  first_ = false;
  return step_evaluated_from_delays(row);
}

bool Machine::step_evaluated_from_delays(const uint8_t* row) {
  evaluate(row);
  return ok_now();
}

// note [attempts followed]
// Every flow is a disjunction of terms (a flow and a monomial), so a flow
// holds exactly when some chain of terms leads to it from a constant or an
// initial value. An attempt is such a chain through the antecedent's output
// A (the matched flow), then through the states of the deterministic
// consequent. Each flow gets, besides its value, the least step at which a
// chain through A that reaches it passed A: A gets the current step, every
// fired term passes its source's on, and the antecedent's flows, which no
// chain through A reaches, keep kNever. The attempts in one consequent state
// share their future, so the earliest of them stands for all; a failure (a
// term of the latch) names the earliest that fails.
void Machine::follow() {
  follow_ = true;
  age_.assign(val_.size(), kNever);
  // The latch's own delay holds a failure and no pending attempt.
  latch_ = latch();
}

uint32_t Machine::latch() const {
  // ok is the negation of one flow, its output's single term.
  for (const FTerm& t : terms_)
    if (t.dst == ok_) return t.a;
  return ok_;
}

void Machine::evaluate_followed(const uint8_t* row) {
  monomials(row);
  uint8_t* v = val_.data();
  uint64_t* age = age_.data();
  std::fill(age + 2, age + 2 + flows_, kNever);
  age[cover_[0]] = steps_++;
  for (const FTerm& t : terms_)
    if (v[t.a] & v[t.b]) {
      v[t.dst] = 1;
      age[t.dst] = std::min(age[t.dst], age[t.a]);
    }
}

bool Machine::pending() const {
  for (const Delay& d : delays_)
    if (d.src != latch_ && val_[d.src] && age_[d.src] != kNever) return true;
  return false;
}

namespace {

/// A key of `n` bits, bit k being `bit(k)`: bit k is bit k % 8 of byte k / 8.
template <class Bit>
void pack_bits(std::string& key, size_t n, Bit&& bit) {
  key.assign((n + 7) / 8, '\0');
  for (size_t k = 0; k < n; ++k)
    if (bit(k)) key[k / 8] = static_cast<char>(key[k / 8] | (1 << (k % 8)));
}

bool bit_of(const char* key, size_t k) { return (key[k / 8] >> (k % 8)) & 1; }

}  // namespace

std::string Machine::initial_key() const {
  std::string key;
  pack_bits(key, delays_.size(), [&](size_t k) { return delays_[k].init; });
  return key;
}

void Machine::load_delays(const char* key) {
  for (size_t k = 0; k < delays_.size(); ++k) val_[delays_[k].slot] = bit_of(key, k);
}

void Machine::pack_next(std::string& key) const {
  pack_bits(key, delays_.size(), [&](size_t k) { return val_[delays_[k].src] != 0; });
}

bool Machine::step_from(const std::string& key, const uint8_t* row, std::string& next) {
  load_delays(key.data());
  evaluate(row);
  pack_next(next);
  return ok_now();
}

void Machine::forget() {
  remember_ = false;
  ids_ = {};
  keys_ = std::string();
  next_ = std::vector<uint32_t>();
}

/// A state and letter not met before: the equations, then the table.
bool Machine::step_remembered(const uint8_t* row, uint32_t letter, uint64_t instants) {
  const size_t at = size_t{state_} * letters_ + letter;
  // The delayed flows from the state's key, before the table may be dropped.
  load_delays(keys_.data() + size_t{state_} * key_size_);
  if (!worth_it(misses_, instants)) {
    forget();
    first_ = false;
    return step_evaluated_from_delays(row);
  }
  ++misses_;
  evaluate(row);
  bool ok = ok_now();
  uint32_t next = state_of_flows();
  if (!remember_) {
    // The table is full: from the next instant on, as without it.
    first_ = false;
    return ok;
  }
  next_[at] = next << 1 | ok;
  state_ = next;
  return ok;
}

/// The state that the flows just computed lead to, added if new; clears
/// `remember_` when the table would outgrow its bound.
uint32_t Machine::state_of_flows() {
  pack_next(key_);
  auto it = ids_.find(std::string_view(key_));
  if (it != ids_.end()) return it->second;
  size_t states = ids_.size();
  if ((states + 1) * (key_size_ + 4 * size_t{letters_}) > kMaxTableBytes) {
    forget();
    return 0;
  }
  // The keys move when their text grows: the index is rebuilt then.
  const char* old = keys_.data();
  keys_ += key_;
  if (keys_.data() != old) {
    ids_.clear();
    for (size_t i = 0; i <= states; ++i)
      ids_.emplace(std::string_view(keys_.data() + i * key_size_, key_size_),
                   static_cast<uint32_t>(i));
  } else {
    ids_.emplace(std::string_view(keys_.data() + states * key_size_, key_size_),
                 static_cast<uint32_t>(states));
  }
  next_.resize(next_.size() + letters_, kUnknown);
  return static_cast<uint32_t>(states);
}

}  // namespace simulate
