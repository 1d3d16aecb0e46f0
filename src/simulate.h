// Trace simulation: reads a trace of signal values and runs, instant by
// instant, the very equations the compiler writes as Lustre for every language
// whose signals the trace gives, printing each language's ok as CSV and, on
// request, as a VCD waveform. Calls are instances of the called core node.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compile.h"
#include "kit/chan.h"
#include "rgAst.h"

namespace simulate {

/// A trace as read: the signal names of its header, in order, and one value
/// (0 or 1) per signal and instant.
struct Trace {
  std::vector<std::string> names;
  std::vector<uint8_t> values;  // instant i, column j at i * names.size() + j
  size_t instants() const { return names.empty() ? 0 : values.size() / names.size(); }
  const uint8_t* row(size_t i) const { return values.data() + i * names.size(); }
};

/// Reads the text of a trace file named `file` (named in the errors).
/// Throws `kit::Fatal` with the file and line of the first fault.
Trace read_trace(std::string_view text, const std::string& file);

/// The equations of a language for this run, as the compiler prepares them;
/// built in `compile::lang_arena()`, which the caller resets afterwards.
using Prepare = std::function<compile::Lrg(const rgast::LanguageDecl&)>;

/// One flattened language: every call instantiated, the equations in an order
/// that computes each flow after those it reads at the same instant.
class Machine;
/// The languages' equations, shared by the machines.
struct Library;

/// The languages of `decls` that the trace can drive, ready to run.
class Simulation {
 public:
  /// Prepares every language in source order (as a compilation would) and
  /// flattens those whose signals the trace names; `note` gets one line per
  /// language left out. Throws `kit::Fatal` on an instantaneous loop or when
  /// the instances exceed `compile::kMaxExpandedNodes` flows and terms.
  Simulation(const rgast::DeclList& decls, const Trace& trace, const Prepare& prepare,
             const std::function<void(const std::string&)>& note);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  /// The simulated languages, in source order.
  const std::vector<std::string>& languages() const { return names_; }
  /// Each simulated language's signals as trace columns, in domain order.
  const std::vector<std::vector<uint32_t>>& columns() const { return columns_; }
  /// Runs one instant on a row of the trace; `oks` gets one value per language.
  void step(const uint8_t* row, std::vector<uint8_t>& oks);

 private:
  std::unique_ptr<Library> lib_;
  std::vector<std::string> names_;
  std::vector<std::vector<uint32_t>> columns_;
  std::vector<std::unique_ptr<Machine>> machines_;
  bool first_ = true;
};

/// What the -sim run needs from the driver.
struct Setup {
  std::string tool_name;
  std::string trace_file;
  bool wave = false;  // whether to write the waveform
  std::string wave_file;
  std::string date;  // for the waveform's header
  std::string version;
  int source_fd = -1;  // the open source, which the waveform must not overwrite
  Prepare prepare;
};

/// The -sim run on checked declarations: the CSV on `out`, the waveform in
/// `setup.wave_file`, the notes on standard error.
void run(const Setup& setup, const rgast::DeclList& decls, kit::Chan& out);

}  // namespace simulate
