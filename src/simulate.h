// Trace simulation: runs, instant by instant, the very equations the
// compiler writes as Lustre for every language whose signals a trace gives,
// and prints each language's ok as CSV and, on request, as a VCD waveform.
// The trace is read, evaluated and written one row at a time.
// Tested by tests/simulate_test.cc (and end to end by tests/wave_test.cc and
// the differential test).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compilePrepare.h"
#include "kit/chan.h"
#include "rgAst.h"

namespace simulate {

using Note = std::function<void(const std::string&)>;

/// One flattened language: every call instantiated, the equations in an order
/// that computes each flow after those it reads at the same instant.
class Machine;
/// The languages' equations, shared by the machines.
struct Library;

/// The languages of `decls` that a trace can drive, ready to run.
class Simulation {
 public:
  /// Prepares every language in source order under `choices` (as a
  /// compilation would) and
  /// flattens those whose signals are all among `columns`, the trace's
  /// names. `note` gets one line per column that no language reads and per
  /// language left out. Throws `kit::Fatal` on an instantaneous loop or when
  /// the instances exceed `compile::kMaxExpandedNodes` flows and terms.
  /// An assertion prepared with the flows of note [cover flows] is
  /// followed (see `Assertion`); `cover_columns` says whether its outputs
  /// also give them (-cover).
  Simulation(const rgast::DeclList& decls, const std::vector<std::string>& columns,
             const compile::Choices& choices, const Note& note, bool cover_columns = true);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  /// The simulated languages, in source order.
  const std::vector<std::string>& languages() const { return names_; }
  /// Whether the language of that index has the flows of note [cover flows]
  /// (an assertion under -cover): its ok is then followed by matched and
  /// discharged among the outputs.
  bool covered(size_t language) const { return covered_[language] != 0; }
  /// The number of outputs: one per language, two more per covered one.
  size_t outputs() const { return names_.size() + 2 * covers_; }
  /// Whether the trace column of that index is read by some language; the
  /// others are carried along unread.
  bool read(size_t column) const { return read_[column] != 0; }

  /// What happened to one assertion's attempts: the instants at which an
  /// event occurred, how many, the first and the last.
  struct Events {
    uint64_t count = 0, first = 0, last = 0;
    void add(uint64_t step) {
      if (count++ == 0) first = step;
      last = step;
    }
  };
  static constexpr uint64_t kNoStep = UINT64_MAX;
  struct Assertion {
    size_t language;  // index in `languages()`
    Events matched, discharged, cancelled;
    uint64_t failed = kNoStep, failed_match = kNoStep;  // the failure, its earliest attempt's match
    // This instant: the flows, and whether attempts are pending after it.
    bool now_matched = false, now_discharged = false, now_cancelled = false, pending = false;
  };
  /// The assertions followed, in source order; updated by every step.
  const std::vector<Assertion>& assertions() const { return assertions_; }
  /// Whether some assertion failed at the instant just stepped.
  bool failed_now() const { return failed_now_; }
  /// Runs one instant on a row of the trace (one value per column);
  /// `oks` gets one value per language.
  void step(const uint8_t* row, uint8_t* oks);
  /// The same when some language is covered: `oks` gets the outputs, in
  /// the order of the languages.
  void step_covered(const uint8_t* row, uint8_t* oks);

 private:
  std::unique_ptr<Library> lib_;
  std::vector<std::string> names_;
  std::vector<uint8_t> covered_;
  size_t covers_ = 0;
  std::vector<uint8_t> covered_oks_;  // under -cover, the oks alone
  std::vector<uint8_t> read_;
  struct Watch {
    // The disable condition's literals, if any, over `literal_column`'s columns.
    std::vector<std::pair<uint32_t, uint8_t>> cond;
    bool disabled = false;
  };
  std::vector<Assertion> assertions_;
  std::vector<Watch> watches_;
  bool failed_now_ = false;
  void follow(const uint8_t* row, const uint8_t* oks);
  std::vector<std::unique_ptr<Machine>> machines_;
  // The letters that the machines read: each group's columns and its letter at this instant.
  std::vector<std::vector<uint32_t>> groups_;
  std::vector<uint32_t> letters_;
  /// What an instant met before needs of each machine: a copy of its table's
  /// address and state, and its letter's group.
  struct Hot {
    const uint32_t* table;
    uint32_t state;
    uint32_t shift;
    uint32_t group;
  };
  std::vector<Hot> hot_;
  // The product of the machines' tables (see note [states of the whole
  // simulation]): states by the machines' states, the next state and the
  // oks of each (state, letter) met.
  uint64_t instants_ = 0;  // so far, the current one included
  uint64_t pmisses_ = 0;   // instants not found in the product
  bool product_ = false;
  uint32_t product_shift_ = 0;
  uint32_t pstate_ = 0;
  std::unordered_map<std::u32string, uint32_t> pids_;
  std::vector<uint32_t> pkeys_;
  std::vector<uint32_t> pnext_;
  std::vector<uint8_t> poks_;
  void step_product(const uint8_t* row, uint8_t* oks);
  void step_machines(const uint8_t* row, uint8_t* oks);
  /// Each group's letter in `row`.
  void read_letters(const uint8_t* row);
  void drop_product();
};

/// What the -sim run needs from the driver.
struct Setup {
  std::string tool_name;
  std::string trace_file;
  bool wave = false;  // whether to write the waveform
  std::string wave_file;
  std::function<std::string()> date;  // for the waveform's header, asked only when written
  std::string version;
  int source_fd = -1;  // the open source, which the waveform must not replace
  compile::Choices choices;  // how each language is prepared
  std::string prop;  // -prop: the property whose counterexample a Kind 2 result gives
  bool cover = false;  // -cover: matched and discharged as columns
};

/// The -sim run on checked declarations: the CSV on `out`, the waveform in
/// `setup.wave_file` (replaced only once complete), the notes, each
/// assertion's failure and a summary of its attempts on standard error.
/// The trace is a CSV trace or, when its first byte that is not blank is
/// "[", a Kind 2 result whose counterexample is replayed (kind2Result.h);
/// "-" is standard input. Returns whether some assertion failed.
bool run(const Setup& setup, const rgast::DeclList& decls, kit::Chan& out);

}  // namespace simulate
