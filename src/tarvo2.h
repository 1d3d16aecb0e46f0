// The driver: settings and option table, the run modes, and the output
// file with its header.
// Tested by tests/tarvo2_test.cc, tests/golden_test.cc and tests/hostile_test.cc.
#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "compilePrepare.h"
#include "kit/chan.h"
#include "rgAst.h"

namespace tarvo2 {

extern const char* const tool_name;
/// "2.0-" followed by the source revision.
const std::string& version();

/// Settings, written while the command line is walked, read afterwards.
struct Settings {
  std::string infile;
  std::string outfile;  // empty: default name; "stdout": standard output
  std::string outfile_option;  // the option that set it: "-o" or "-os"
  std::string prefix;
  bool opt_expand = false;
  bool opt_modular = false;
  bool opt_nonorm = false;
  bool opt_tnorm = false;
  bool opt_tlex = false;
  bool opt_dump = false;
  bool opt_sim = false;
  std::string sim_trace;
  bool opt_wave = false;
  std::string wave_file;
  bool opt_lint = false;
  bool opt_cover = false;
  bool opt_prop = false;
  std::string prop;  // with -sim on a model checker's result: the property replayed
};
Settings& settings();

/// Refuses options that the run asked for would ignore (`kit::Fatal`).
void check_combination(const Settings& s);
/// The time of the header: SOURCE_DATE_EPOCH's, or the current time.
std::time_t header_time();

/// The whole run over the process's argument vector (kit::arg::argv()).
/// Returns normally on success; ends otherwise by throwing kit::Exit,
/// kit::Fatal or a diagnostic, which `run_process` reports.
void main();

/// The entry point: runs `main` on a large stack, reports what ends it and
/// returns the exit status, every channel flushed.
int run_process(int argc, char** argv);

void print_version();
void print_man();
void set_infile(const std::string& word);

/// The choices of the run that shape a language's equations and node names.
compile::Choices choices(const Settings& s);

/// The output channel: standard output, or the named file opened for writing.
/// `input` is the open source, which the output must never overwrite.
std::unique_ptr<kit::Chan> lustre_out(int input_fd);
/// The default output name for `infile`, or empty when it has no extension.
std::string default_out_name(std::string_view infile);
/// The date and time of the header in UTC, "%d.%02d.%02d %02d:%02d:%02d": the
/// time SOURCE_DATE_EPOCH names when it is set, else the current time.
std::string date();
/// The checks of a source before anything is written: those of the
/// declarations, then the node names' (Lustre keywords, clashes).
void check_source(const rgast::DeclList& decls, const compile::Choices& c);
/// The lint run over parsed declarations: the checks, then the findings on
/// standard error; ends with status 1 when there are findings.
void lint_decls(const rgast::DeclList& decls, const compile::Choices& c);
/// Runs the checks and writes the whole output; with `trace_norm` (-tnorm),
/// only the header, then the normalisation of the first language traced.
void compile(kit::Chan& out, const rgast::DeclList& decls, const compile::Choices& c,
             bool trace_norm = false);
/// Writes one declaration's nodes; `domain` is its domain, null for a domain declaration.
void do_decl(kit::Chan& out, const rgast::Decl& decl, const check::DomainInfo* domain,
             const compile::Choices& c);

}  // namespace tarvo2
