// The simulator's machines: each language's equations copied out of the
// compiler's arena into a compact code, and a simulated language flattened
// into one machine (its wrapper's core node, and for every call site an
// instance of the called core node started by the caller's flow), evaluated
// instant by instant with a table of the states it has met.
// Tested by tests/simulate_test.cc and the differential test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compileGrammar.h"
#include "compileLimits.h"

namespace simulate {

/// Most flows and terms that the flattened instances of one simulation hold.
constexpr uint64_t kBudget = compile::kMaxExpandedNodes;

inline constexpr uint32_t kNone = UINT32_MAX;

// ---- Equations copied out of the arena -----------------------------------

/// A monomial's literals over trace columns: (column, wanted value); a
/// column with `kSampledBit` is the sampled value of that index in the
/// library's `sampled`.
using Mono = std::vector<std::pair<uint32_t, uint8_t>>;
inline constexpr uint32_t kSampledBit = uint32_t{1} << 31;

/// A sampled value over a trace column.
struct SampledColumn {
  rgast::SampledKind kind;
  uint32_t column;
  uint32_t distance;
  friend bool operator==(const SampledColumn&, const SampledColumn&) = default;
};

enum class Op : uint8_t { Var, Call, Trans, Guard };

/// Var: X<x>. Call: the core node of code `arg` started by X<x>, flag `f`.
/// Trans: P<x> and mono `arg`. Guard: X<x> and mono `arg`.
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
  bool implication = false;  // ok is the output's negation; its wrapper holds X0 true
  uint32_t matched = kNone, discharged = kNone;  // with -cover: the flows of note [cover flows]
};

/// Everything the machines share: the codes of the languages and their monomials.
struct Library {
  std::vector<Code> codes;
  std::vector<Mono> monos;
  std::vector<SampledColumn> sampled;
};

/// The column of a literal's value: its signal's trace column, or for a
/// sampled value its entry in the library's `sampled`, added when new.
uint32_t literal_column(const rgast::Literal& l,
                        const std::unordered_map<std::string_view, uint32_t>& column_of,
                        Library& lib);

/// Copies the equations of `g`, over the trace columns `column_of`; calls
/// name earlier codes through `code_of`.
Code code_of_lrg(const compile::Lrg& g,
                 const std::unordered_map<std::string_view, uint32_t>& column_of,
                 const std::unordered_map<std::string_view, uint32_t>& code_of, Library& lib);

inline constexpr uint32_t kUnknown = UINT32_MAX;
// Bounds of each machine's table: letters of at most 8 columns, and memory.
inline constexpr size_t kMaxLetterColumns = 8;
inline constexpr size_t kMaxTableBytes = size_t{16} << 20;

/// Whether a table still pays: past its first states, at least half of the
/// instants must be found in it. A machine whose states never repeat would
/// otherwise pay for the table on top of its equations at every instant.
inline bool worth_it(uint64_t misses, uint64_t steps) {
  return misses < 256 || 2 * misses <= steps;
}

// ---- The flattened machine --------------------------------------------------

// note [sampled flows]
// A sampled value reads its signal's history from the first instant, the
// same in every instance: a machine holds each once, as the Lustre core node
// does, its history in delayed flows (past1_s = false -> pre s, past<k>_s =
// false -> pre past<k-1>_s). They are part of the state, so that the table of
// note [states remembered] and the searches over states stay exact.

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
  /// For searches over the machine's states: the delayed flows' values at
  /// the first instant, packed one bit each; and one instant from such a
  /// state, which returns ok and packs the next state in `next`.
  std::string initial_key() const;
  bool step_from(const std::string& key, const uint8_t* row, std::string& next);
  uint32_t state() const { return state_; }
  void set_state(uint32_t s) { state_ = s; }
  /// Whether the machine has the flows of note [cover flows]; their values
  /// at the instant just stepped. A machine that has them keeps no table:
  /// its flows are computed at every instant.
  bool covered() const { return covered_; }
  /// Whether a monomial reads a sampled value, whose history is then part
  /// of the state (note [sampled flows]).
  bool reads_sampled() const { return !sampled_monos_.empty(); }
  /// Whether `mono` (over the columns of `literal_column`) held at the
  /// instant just stepped on `row`. A sampled value is read from the
  /// machine's own flow of it, which exists when one of its monomials reads
  /// the value, as those of an assertion read its disable condition's;
  /// without one the monomial does not hold.
  bool holds(const Mono& mono, const uint8_t* row) const;
  bool matched() const { return val_[cover_[0]] != 0; }
  bool discharged() const { return val_[cover_[1]] != 0; }
  /// An assertion's attempts followed (note [attempts followed]); the
  /// machine must have the flows of note [cover flows].
  void follow();
  /// After an instant of a followed machine: the step at which the
  /// earliest attempt that failed now had matched (kNever when none), and
  /// whether attempts are pending, neither discharged nor failed.
  uint64_t failed_match() const { return age_[ok_]; }
  bool pending() const;
  static constexpr uint64_t kNever = UINT64_MAX;

  /// The equations as slots, for searches over single attempts: slot 0 is
  /// false, 1 true; each delayed flow takes its source's value of the
  /// previous instant (`init` at the first), each term ors into `dst` the
  /// conjunction of slots `a` and `b` (a monomial's slot, or 1). An
  /// implication's ok is the negation of `latch()`.
  struct Delay {
    uint32_t slot, src;
    uint8_t init;
  };
  struct FTerm {
    uint32_t dst, a, b;  // dst |= a and b
  };
  const std::vector<Delay>& delays() const { return delays_; }
  const std::vector<FTerm>& terms() const { return terms_; }
  const std::vector<std::pair<uint32_t, const Mono*>>& monos() const { return monos_; }
  size_t slots() const { return val_.size(); }
  uint32_t latch() const;
  /// With the flows of note [cover flows], the slot of matched.
  uint32_t matched_slot() const { return cover_[0]; }

 private:
  bool step_remembered(const uint8_t* row, uint32_t letter, uint64_t instants);
  bool step_evaluated(const uint8_t* row);
  bool step_evaluated_from_delays(const uint8_t* row);
  void evaluate_followed(const uint8_t* row);
  void forget();
  /// The delayed flows from a packed state; a state packed from the flows just computed.
  void load_delays(const char* key);
  void pack_next(std::string& key) const;
  /// The output of the instant just computed.
  bool ok_now() const { return val_[ok_] != negated_; }
  void order(const std::string& name, std::vector<uint32_t>& dst, std::vector<uint32_t>& first,
             std::vector<std::pair<uint32_t, uint32_t>>& terms, uint32_t slots);
  void monomials(const uint8_t* row);
  void evaluate(const uint8_t* row);
  [[gnu::cold]] void evaluate_sampled(const uint8_t* row);
  uint32_t state_of_flows();
  /// The slot of a literal's value in a monomial that reads a sampled value.
  uint32_t sampled_slot(const Library& lib, uint32_t column, uint32_t& n);

  // Slots: 0 false, 1 true, then the flows in evaluation order, the delayed
  // flows and the monomials.
  std::vector<uint8_t> val_;
  uint32_t flows_ = 0;  // flows at [2, 2 + flows_)
  std::vector<Delay> delays_;
  std::vector<std::pair<uint32_t, const Mono*>> monos_;
  std::vector<FTerm> terms_;
  uint32_t ok_ = 0;
  bool negated_ = false;  // ok is the negation of slot ok_
  bool first_ = true;
  bool covered_ = false;
  uint32_t cover_[2] = {0, 0};  // the slots of matched and discharged
  // Followed: per slot, the step at which the earliest attempt it carries matched.
  bool follow_ = false;
  uint64_t steps_ = 0;  // instants stepped
  uint32_t latch_ = 0;
  std::vector<uint64_t> age_;
  std::vector<uint32_t> columns_;

  // Sampled values (note [sampled flows]): the signals they read, loaded
  // from the row into slots; per signal the chain of its delayed copies,
  // whose delayed flows are the last of `delays_`; the other kinds' slots;
  // and the monomials that read them, over slots.
  std::vector<std::pair<uint32_t, uint32_t>> signal_slots_;         // (slot, column)
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> chains_;  // column, slots of past1..
  struct Derived {
    uint32_t slot;
    rgast::SampledKind kind;
    uint32_t now, past;
  };
  std::vector<Derived> derived_;
  // The slot of a column that a sampled value reads, and of each sampled
  // value (its column with kSampledBit); the chain of a column.
  std::unordered_map<uint32_t, uint32_t> slot_of_, chain_of_;
  std::vector<Mono> slot_monos_;                              // literals over slots
  std::vector<std::pair<uint32_t, uint32_t>> sampled_monos_;  // (slot, index in slot_monos_)

  // The automaton: states by their delayed flows' values, packed in bytes.
  bool remember_ = false;
  uint32_t letters_ = 0;
  uint32_t letter_bits_ = 0;
  uint32_t state_ = 0;
  uint64_t misses_ = 0;  // instants not found in the table
  size_t key_size_ = 0;
  std::string keys_;  // state i at i * key_size_
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<uint32_t> next_;  // (state * letters_ + letter): next << 1 | ok
  std::string key_;
};

}  // namespace simulate
