// Trace simulation. Each language's equations are copied out of the
// compiler's per-language arena into a compact code; a simulated language is
// then flattened into one machine: its wrapper's core node, and for every call
// site an instance of the called core node with its own flows and memories,
// started by the caller's flow. Within one instant the flows are computed in
// a topological order of their same-instant dependencies across instances
// (see note [order across instances]); the delayed flows Pn = f -> pre Xn are
// taken from the previous instant before any other flow is computed. A
// machine's delayed flows are its whole state, so the machines remember what
// each state does on each letter (see note [states remembered]).
#include "simulate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "check.h"
#include "kit/adjacency.h"
#include "kit/errors.h"
#include "kit/file.h"
#include "srcInfo.h"
#include "trace.h"
#include "wave.h"

namespace simulate {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint64_t kBudget = compile::kMaxExpandedNodes;

}  // namespace

// ---- Equations copied out of the arena -----------------------------------

/// A monomial's literals over trace columns, sorted.
using Mono = std::vector<std::pair<uint32_t, uint8_t>>;

enum class Op : uint8_t { Var, Call, Trans };

/// Var: X<x>. Call: the core node of code `arg` started by X<x>, flag `f`.
/// Trans: P<x> and mono `arg`.
struct CTerm {
  Op op;
  compile::IFlag f;
  uint32_t x;
  uint32_t arg;
};

/// One language's core node. Its output is the equation of variable kNone.
struct Code {
  uint32_t vars = 1;  // 1 + the highest variable
  std::vector<std::pair<uint32_t, compile::IFlag>> delays;
  std::vector<uint32_t> eq_var;
  std::vector<uint32_t> eq_first{0};  // terms of equation i: [eq_first[i], eq_first[i + 1])
  std::vector<CTerm> terms;
  uint64_t flat = 0;  // flows and terms once every call is instantiated, capped above the budget
};

/// Everything the machines share: the codes of the languages and their monomials.
struct Library {
  std::vector<Code> codes;
  std::vector<Mono> monos;
};

namespace {

/// Copies the equations of `g`; calls name earlier codes through `code_of`.
Code code_of_lrg(const compile::Lrg& g,
                 const std::unordered_map<std::string_view, uint32_t>& column_of,
                 const std::unordered_map<std::string_view, uint32_t>& code_of, Library& lib) {
  Code c;
  auto see = [&](uint32_t x) { c.vars = std::max(c.vars, x + 1); };
  g.pfxs.for_each([&](uint32_t x, compile::Pfx p) {
    see(x);
    c.delays.emplace_back(x, p.f);
  });
  auto add = [&](uint32_t var, const compile::GExp& e) {
    e.for_each([&](const compile::Term& t) {
      switch (t.kind) {
        case compile::TermKind::Var:
          see(t.var());
          c.terms.push_back({Op::Var, compile::IFlag::Absent, t.var(), 0});
          return;
        case compile::TermKind::Trans: {
          see(t.x);
          Mono m;
          for (const rgast::Literal& l : t.mono()->mono())
            if (l.sign != rgast::Sign::Any)
              m.emplace_back(column_of.at(srcinfo::text(l.name)), l.sign == rgast::Sign::Pos);
          lib.monos.push_back(std::move(m));
          c.terms.push_back(
              {Op::Trans, t.f, t.x, static_cast<uint32_t>(lib.monos.size() - 1)});
          return;
        }
        case compile::TermKind::LangCall: {
          see(t.x);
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
  g.grammar.defs.for_each([&](const compile::Def& d) {
    see(d.n);
    add(d.n, d.e);
  });
  add(kNone, g.grammar.output);
  // An instance takes 2 * vars flows (ok and X1.. at base + n, P<x> at base + vars
  // + x) and its terms: a long union called many times costs by its terms.
  c.flat = std::min(c.flat + 2 * uint64_t{c.vars} + c.terms.size(), kBudget + 1);
  return c;
}

}  // namespace

// ---- The flattened machine --------------------------------------------------

// note [order across instances]
// A call under a star makes a flow of the caller depend on itself through the
// called node: the caller's flow starts the instance, whose output feeds the
// caller again. Node by node this is a loop; it is causal only because the
// called node delays its start flow before any transition reads it. So the
// order is found on the flattened flows of all instances together, never node
// by node, and a loop that remains there (possible without normalisation) is
// a real one.
//
// note [states remembered]
// What a machine computes at an instant depends only on its delayed flows
// (its state) and on the letter, the values of the columns it reads. So each
// machine keeps, as a lazily built deterministic automaton, the next state and
// ok of every (state, letter) met: an instant met before costs a table look-up
// instead of the equations. The table is bounded; a machine whose states
// outgrow it (or whose letters are too many) evaluates its equations at
// every instant from then on, which costs the same as without the table.
class Machine {
 public:
  Machine(const Library& lib, uint32_t top, const std::string& name);
  /// The letter's columns: those the machine's monomials read, increasing.
  const std::vector<uint32_t>& columns() const { return columns_; }
  /// The letters that the table's rows hold: `columns` (at most
  /// kMaxLetterColumns), read in that order to make a letter.
  void read_letters(const std::vector<uint32_t>& columns);
  /// One instant, the table looked up and filled on the way; `instants`
  /// counts the instants so far, this one included.
  bool step(const uint8_t* row, uint32_t letter, uint64_t instants);
  /// The table, whose entry (state << letter_bits()) | letter is the next
  /// state << 1 | ok, or kUnknown; null when the machine evaluates its
  /// equations at every instant. Valid until the next `step`.
  const uint32_t* table() const { return remember_ ? next_.data() : nullptr; }
  uint32_t letter_bits() const { return letter_bits_; }
  uint32_t state() const { return state_; }
  void set_state(uint32_t s) { state_ = s; }

 private:
  bool step_remembered(const uint8_t* row, uint32_t letter, uint64_t instants);
  bool step_evaluated(const uint8_t* row);
  bool step_evaluated_from_delays(const uint8_t* row);
  void forget();
  struct Delay {
    uint32_t slot, src;
    uint8_t init;
  };
  struct FTerm {
    uint32_t dst, a, b;  // dst |= a and b
  };
  void order(const std::string& name, std::vector<uint32_t>& dst, std::vector<uint32_t>& first,
             std::vector<std::pair<uint32_t, uint32_t>>& terms, uint32_t slots);
  void evaluate(const uint8_t* row);
  uint32_t state_of_flows();

  // Slots: 0 false, 1 true, then the flows in evaluation order, the delayed
  // flows and the monomials.
  std::vector<uint8_t> val_;
  uint32_t flows_ = 0;  // flows at [2, 2 + flows_)
  std::vector<Delay> delays_;
  std::vector<std::pair<uint32_t, const Mono*>> monos_;
  std::vector<FTerm> terms_;
  uint32_t ok_ = 0;
  bool first_ = true;
  std::vector<uint32_t> columns_;

  // The automaton: states by their delayed flows' values, packed in bytes.
  bool remember_ = false;
  uint32_t letters_ = 0;
  uint32_t letter_bits_ = 0;
  uint32_t state_ = 0;
  uint64_t misses_ = 0;  // instants not found in the table
  size_t key_size_ = 0;
  std::string keys_;                          // state i at i * key_size_
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<uint32_t> next_;                // (state * letters_ + letter): next << 1 | ok
  std::string key_;
};

namespace {

constexpr uint32_t kUnknown = UINT32_MAX;
// Bounds of each machine's table: letters of at most 8 columns, and memory.
constexpr size_t kMaxLetterColumns = 8;
constexpr size_t kMaxTableBytes = size_t{16} << 20;

/// Whether a table still pays: past its first states, at least half of the
/// instants must be found in it. A machine whose states never repeat would
/// otherwise pay for the table on top of its equations at every instant.
bool worth_it(uint64_t misses, uint64_t steps) { return misses < 256 || 2 * misses <= steps; }

}  // namespace

Machine::Machine(const Library& lib, uint32_t top, const std::string& name) {
  const std::vector<Code>& codes = lib.codes;
  struct Instance {
    uint32_t code;
    uint8_t i0;
    uint32_t x0;  // the slot of the start flow
    uint32_t base;
  };
  // Slots as first placed: 0 false, then each instance's X flows and P flows.
  uint32_t next = 1;
  auto place = [&](uint32_t code) {
    uint32_t base = next;
    next += 2 * codes[code].vars;
    return base;
  };
  std::vector<Delay> delays;
  std::vector<uint32_t> dst, first{0};
  std::vector<std::pair<uint32_t, uint32_t>> terms;  // slot, mono (kNone: the flow alone)
  // The wrapper: the core node started at the first instant only.
  std::vector<Instance> todo{{top, 1, 0, place(top)}};
  uint32_t ok = todo.back().base;
  while (!todo.empty()) {
    Instance in = todo.back();
    todo.pop_back();
    const Code& c = codes[in.code];
    auto x = [&](uint32_t n) { return n == 0 ? in.x0 : in.base + n; };
    auto p = [&](uint32_t n) { return in.base + c.vars + n; };
    auto init = [&](compile::IFlag f) -> uint8_t {
      return f == compile::IFlag::Absent ? in.i0 : f == compile::IFlag::True;
    };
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
  for (uint32_t i = 0; i < flows_; ++i) slot[dst[i]] = 2 + i;
  uint32_t n = 2 + flows_;
  for (const Delay& d : delays) slot[d.slot] = n++;
  std::map<const Mono*, uint32_t> mono_slot;
  std::map<Mono, uint32_t> by_literals;
  for (const auto& [s, m] : terms) {
    if (m == kNone || mono_slot.contains(&lib.monos[m])) continue;
    const Mono& mono = lib.monos[m];
    auto [it, fresh] = by_literals.emplace(mono, mono.empty() ? 1 : n);
    if (fresh && !mono.empty()) {
      monos_.emplace_back(n++, &mono);
      for (const auto& lit : mono) columns_.push_back(lit.first);
    }
    mono_slot[&mono] = it->second;
  }
  for (const Delay& d : delays) delays_.push_back({slot[d.slot], slot[d.src], d.init});
  for (uint32_t i = 0; i < flows_; ++i)
    for (uint32_t k = first[i]; k < first[i + 1]; ++k) {
      const auto& [s, m] = terms[k];
      terms_.push_back({2 + i, slot[s], m == kNone ? 1 : mono_slot.at(&lib.monos[m])});
    }
  ok_ = slot[ok];
  val_.assign(n, 0);
  val_[1] = 1;
  std::sort(columns_.begin(), columns_.end());
  columns_.erase(std::unique(columns_.begin(), columns_.end()), columns_.end());
}

void Machine::read_letters(const std::vector<uint32_t>& columns) {
  key_size_ = (delays_.size() + 7) / 8;
  letter_bits_ = static_cast<uint32_t>(std::min(columns.size(), kMaxLetterColumns));
  letters_ = uint32_t{1} << letter_bits_;
  remember_ = columns.size() <= kMaxLetterColumns &&
              key_size_ + 4 * size_t{letters_} <= kMaxTableBytes / 64;
  if (remember_) {
    // The initial state: every delayed flow at its initial value.
    for (const Delay& d : delays_) val_[d.slot] = d.init;
    key_.assign(key_size_, '\0');
    for (size_t k = 0; k < delays_.size(); ++k)
      if (delays_[k].init) key_[k / 8] = static_cast<char>(key_[k / 8] | (1 << (k % 8)));
    keys_ = key_;
    ids_.emplace(std::string_view(keys_.data(), key_size_), 0);
    next_.assign(letters_, kUnknown);
  }
}

/// Puts the equations in an order where every flow read at the same instant
/// is computed first (Kahn's algorithm), or reports the loop.
void Machine::order(const std::string& name, std::vector<uint32_t>& dst,
                    std::vector<uint32_t>& first,
                    std::vector<std::pair<uint32_t, uint32_t>>& terms, uint32_t slots) {
  const size_t n = dst.size();
  std::vector<uint32_t> eq_of(slots, kNone);
  for (size_t i = 0; i < n; ++i) eq_of[dst[i]] = static_cast<uint32_t>(i);
  auto same_instant = [&](const std::pair<uint32_t, uint32_t>& t) {
    return t.second == kNone && eq_of[t.first] != kNone;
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

/// The flows of one instant, the delayed flows being in place.
void Machine::evaluate(const uint8_t* row) {
  uint8_t* v = val_.data();
  for (const auto& [s, m] : monos_) {
    uint8_t holds = 1;
    for (const auto& [col, want] : *m) holds &= row[col] == want;
    v[s] = holds;
  }
  std::memset(v + 2, 0, flows_);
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
  first_ = false;
  return step_evaluated_from_delays(row);
}

bool Machine::step_evaluated_from_delays(const uint8_t* row) {
  evaluate(row);
  return val_[ok_];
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
  if (!worth_it(misses_, instants)) forget();
  const char* key = keys_.data() + size_t{state_} * key_size_;
  for (size_t k = 0; k < delays_.size(); ++k) val_[delays_[k].slot] = (key[k / 8] >> (k % 8)) & 1;
  if (!remember_) {
    first_ = false;
    return step_evaluated_from_delays(row);
  }
  ++misses_;
  evaluate(row);
  bool ok = val_[ok_];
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
  std::fill(key_.begin(), key_.end(), '\0');
  for (size_t k = 0; k < delays_.size(); ++k)
    if (val_[delays_[k].src]) key_[k / 8] = static_cast<char>(key_[k / 8] | (1 << (k % 8)));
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

// ---- The simulation ---------------------------------------------------------

namespace {

/// "'a'", "'a', 'b'": names for a note.
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string s;
  for (std::string_view n : names) s += (s.empty() ? "'" : ", '") + std::string(n) + "'";
  return s;
}

}  // namespace

Simulation::Simulation(const rgast::DeclList& decls, const std::vector<std::string>& columns,
                       const Prepare& prepare, const Note& note)
    : lib_(std::make_unique<Library>()) {
  Library* lib = lib_.get();
  std::unordered_map<std::string_view, uint32_t> column_of, code_of;
  for (size_t i = 0; i < columns.size(); ++i)
    column_of.emplace(columns[i], static_cast<uint32_t>(i));
  // Columns no language reads are most often a misspelt signal.
  std::unordered_set<std::string_view> read;
  for (const rgast::Decl& d : decls)
    if (d.kind == rgast::DeclKind::Language)
      for (std::string_view s :
           check::domain_list(check::domain_of_language(srcinfo::text(d.language.name))))
        read.insert(s);
  for (const std::string& c : columns)
    if (!read.contains(c)) note("column '" + c + "' is not a signal of any language");
  std::vector<uint32_t> tops;
  compile::InstantLoops loops;
  for (const rgast::Decl& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    std::string_view name = srcinfo::text(d.language.name);
    std::span<const std::string_view> signals = check::domain_list(check::domain_of_language(name));
    std::vector<std::string_view> missing;
    for (std::string_view s : signals)
      if (!column_of.contains(s)) missing.push_back(s);
    {
      // Every language is prepared, as in a compilation: the same refusals and traces.
      rgast::ArenaScope scope(compile::lang_arena());
      compile::Lrg g = prepare(d.language);
      if (missing.empty() && loops.add(name, g))
        throw kit::Fatal("cannot simulate " + std::string(name) +
                         ": its equations depend on themselves within an instant"
                         " (star operands that accept the empty word, left by -nonorm)");
      if (missing.empty()) {
        code_of.emplace(name, static_cast<uint32_t>(lib->codes.size()));
        lib->codes.push_back(code_of_lrg(g, column_of, code_of, *lib));
      }
    }
    compile::reset_lang();
    if (!missing.empty()) {
      note(std::string(name) + " left out: " + (missing.size() == 1 ? "signal " : "signals ") +
           quoted_list(missing) + (missing.size() == 1 ? " is" : " are") + " not in the trace");
      continue;
    }
    tops.push_back(static_cast<uint32_t>(lib->codes.size() - 1));
    names_.emplace_back(name);
  }
  uint64_t total = 0;
  for (size_t i = 0; i < tops.size(); ++i) {
    total += lib->codes[tops[i]].flat;
    if (total > kBudget)
      throw kit::Fatal(
          kit::sprintf("cannot simulate %s: more than %llu flows and terms once "
                       "its calls are instantiated",
                       names_[i].c_str(), static_cast<unsigned long long>(kBudget)));
  }
  std::vector<uint32_t> all;
  for (size_t i = 0; i < tops.size(); ++i) {
    machines_.push_back(std::make_unique<Machine>(*lib, tops[i], names_[i]));
    const std::vector<uint32_t>& cols = machines_.back()->columns();
    all.insert(all.end(), cols.begin(), cols.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // One letter for all when the columns read are few, as they mostly are;
  // else each machine its own, or none past the bound.
  std::map<std::vector<uint32_t>, uint32_t> group_of;
  for (const auto& m : machines_) {
    const std::vector<uint32_t>& cols = all.size() <= kMaxLetterColumns ? all : m->columns();
    m->read_letters(cols);
    uint32_t group = kNone;
    if (cols.size() <= kMaxLetterColumns) {
      auto [it, fresh] = group_of.emplace(cols, static_cast<uint32_t>(groups_.size()));
      if (fresh) groups_.push_back(cols);
      group = it->second;
    }
    hot_.push_back({m->table(), m->state(), m->letter_bits(), group});
  }
  // Machines without a table read the last letter, always 0.
  product_ = groups_.size() == 1;
  for (Hot& h : hot_) {
    product_ = product_ && h.table;
    h.group = std::min<uint32_t>(h.group, static_cast<uint32_t>(groups_.size()));
  }
  letters_.assign(groups_.size() + 1, 0);
  if (product_) {
    // The initial state: every machine in its own.
    product_shift_ = hot_[0].shift;
    pids_.emplace(std::u32string(hot_.size(), 0), 0);
    pkeys_.assign(hot_.size(), 0);
    pnext_.assign(size_t{1} << product_shift_, kUnknown);
    poks_.assign(pnext_.size() * hot_.size(), 0);
  }
}

Simulation::~Simulation() = default;

void Simulation::step(const uint8_t* row, uint8_t* oks) {
  for (size_t g = 0; g < groups_.size(); ++g) {
    uint32_t letter = 0, bit = 0;
    for (uint32_t c : groups_[g]) letter |= uint32_t{row[c]} << bit++;
    letters_[g] = letter;
  }

  ++instants_;
  if (product_) {
    const size_t e = (size_t{pstate_} << product_shift_) | letters_[0];
    const uint32_t next = pnext_[e];
    if (next != kUnknown) {
      pstate_ = next;
      std::memcpy(oks, poks_.data() + e * hot_.size(), hot_.size());
      return;
    }
    return step_product(row, oks);
  }
  step_machines(row, oks);
}

// note [states of the whole simulation]
// The machines' states together are a state of the whole simulation, and
// when all machines read one letter they can be remembered as one product
// automaton: an instant met before is then one look-up for every language
// at once. The product is built lazily and bounded like each machine's
// table; past the bound (or once a machine stops remembering) the machines
// go on one by one from the states they are in.
void Simulation::step_product(const uint8_t* row, uint8_t* oks) {
  const size_t n = hot_.size();
  if (!worth_it(pmisses_++, instants_)) {
    for (size_t i = 0; i < n; ++i) hot_[i].state = pkeys_[size_t{pstate_} * n + i];
    drop_product();
    return step_machines(row, oks);
  }
  const size_t e = (size_t{pstate_} << product_shift_) | letters_[0];
  for (size_t i = 0; i < n; ++i) hot_[i].state = pkeys_[size_t{pstate_} * n + i];
  step_machines(row, oks);
  std::u32string key(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!hot_[i].table) return drop_product();
    key[i] = hot_[i].state;
  }
  auto [it, fresh] = pids_.emplace(key, static_cast<uint32_t>(pids_.size()));
  if (fresh) {
    const size_t letters = size_t{1} << product_shift_;
    if (pids_.size() * (n * sizeof(uint32_t) + letters * (4 + n)) > kMaxTableBytes)
      return drop_product();
    pkeys_.insert(pkeys_.end(), key.begin(), key.end());
    pnext_.resize(pnext_.size() + letters, kUnknown);
    poks_.resize(poks_.size() + letters * n);
  }
  pnext_[e] = it->second;
  std::memcpy(poks_.data() + e * n, oks, n);
  pstate_ = it->second;
}

void Simulation::drop_product() {
  product_ = false;
  pids_ = {};
  pkeys_ = {};
  pnext_ = {};
  poks_ = {};
}

void Simulation::step_machines(const uint8_t* row, uint8_t* oks) {
  // Held in locals: the stores of oks, bytes, could otherwise alias anything.
  Hot* const hot = hot_.data();
  const uint32_t* const letters = letters_.data();
  const size_t n = hot_.size();
  for (size_t i = 0; i < n; ++i) {
    Hot& h = hot[i];
    const uint32_t letter = letters[h.group];
    if (h.table) {
      uint32_t entry = h.table[(size_t{h.state} << h.shift) | letter];
      if (entry != kUnknown) {
        h.state = entry >> 1;
        oks[i] = entry & 1;
        continue;
      }
    }
    Machine& m = *machines_[i];
    m.set_state(h.state);
    oks[i] = m.step(row, letter, instants_);
    h.table = m.table();
    h.state = m.state();
  }
}

// ---- The run --------------------------------------------------------------

namespace {

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

/// The step number in decimal, counted up in place.
class Counter {
 public:
  std::string_view text() const { return {digits_ + kSize - len_, len_}; }
  void next() {
    size_t i = kSize;
    while (i > kSize - len_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i == kSize - len_) ++len_;
    ++digits_[i - 1];
  }

 private:
  static constexpr size_t kSize = 24;
  char digits_[kSize + 1] = "000000000000000000000000";  // no digit at kSize
  size_t len_ = 1;
};

/// One CSV line: the step, the signals as read, the languages' oks.
void write_row(kit::Chan& out, std::string_view step, std::span<const uint8_t> values) {
  const size_t len = step.size() + 2 * values.size() + 1;
  if (len + 8 > kit::Chan::kMaxRoom) {
    out.write(step);
    for (uint8_t v : values) {
      out.put(',');
      out.put(static_cast<char>('0' + v));
    }
    out.put('\n');
    return;
  }
  // Four values at a time: their bytes spread to every other byte, after
  // commas. `values` may be read and the room written eight bytes past the end.
  char* const start = out.room(len + 8);
  char* q = kit::put_name(start, step.data(), step.size());
  for (size_t i = 0; i < values.size(); i += 4) {
    uint32_t x;
    std::memcpy(&x, values.data() + i, 4);
    uint64_t y = (x & 0xFFu) | (uint64_t{x & 0xFF00u} << 8) | (uint64_t{x & 0xFF0000u} << 16) |
                 (uint64_t{x & 0xFF000000u} << 24);
    y = (y << 8) | 0x302C302C302C302CULL;
    std::memcpy(q + 2 * i, &y, 8);
  }
  start[len - 1] = '\n';
  out.commit(len);
}

}  // namespace

void run(const Setup& setup, const rgast::DeclList& decls, kit::Chan& out) {
  Fd trace_fd{kit::open_for_reading(setup.trace_file)};
  trace::Reader reader(trace_fd.fd, setup.trace_file);
  const std::vector<std::string>& columns = reader.names();
  Simulation sim(decls, columns, setup.prepare, [&](const std::string& what) {
    kit::printf(kit::err(), "%s: note: %s\n", setup.tool_name.c_str(), what.c_str());
  });
  const size_t cols = columns.size(), langs = sim.languages().size();
  if (langs == 0)
    throw kit::Fatal(kit::sprintf("no language to simulate: none has all its signals in '%s'",
                                  setup.trace_file.c_str()));
  // Members in this order: on failure the channel is flushed into the
  // temporary file before that is removed, and the target is left as it was.
  std::unique_ptr<kit::ReplacingFile> wave_file;
  std::unique_ptr<kit::Chan> wave_chan;
  std::unique_ptr<wave::Writer> waves;
  if (setup.wave) {
    wave_file = std::make_unique<kit::ReplacingFile>(
        setup.wave_file,
        kit::Inputs{{setup.source_fd, "input file"}, {trace_fd.fd, "trace file"}},
        "wave file");
    wave_chan = std::make_unique<kit::Chan>(wave_file->fd(), "'" + setup.wave_file + "'", true, true);
    waves = std::make_unique<wave::Writer>(*wave_chan, setup.date(),
                                           setup.tool_name + " " + setup.version, columns,
                                           sim.languages());
  }
  std::vector<uint8_t> values(cols + langs + 4);  // room for `write_row`'s last load
  std::span<const uint8_t> shown(values.data(), cols + langs);
  uint64_t step = 0;
  Counter counter;
  for (; reader.next(values.data()); ++step, counter.next()) {
    if (step == 0) {
      std::string line = "step";
      for (const std::string& n : columns) line += "," + n;
      for (const std::string& n : sim.languages()) line += "," + n;
      line += '\n';
      out.write(line);
    }
    sim.step(values.data(), values.data() + cols);
    write_row(out, counter.text(), shown);
    if (waves) waves->instant(step, shown);
  }
  if (step == 0) throw kit::Fatal(kit::sprintf("no instant in '%s'", setup.trace_file.c_str()));
  if (waves) {
    waves->finish(step);
    wave_chan->close();
    wave_file->commit();
  }
}

}  // namespace simulate
