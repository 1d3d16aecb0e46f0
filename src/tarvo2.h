// The driver: settings and option table, the run modes, the preparation of
// each language (call expansion, star normalisation and its trace), and the
// output file with its header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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
  std::string prefix;
  bool opt_expand = false;
  bool opt_nonorm = false;
  bool opt_tnorm = false;
  bool opt_tlex = false;
  bool opt_dump = false;
  bool opt_lint = false;
};
Settings& settings();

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
const rgast::Exp* do_expand(const rgast::Exp* e, std::string_view lang);
const rgast::Exp* do_norm(const rgast::Exp* e);

/// The output channel: standard output, or the named file opened for writing.
/// `input` is the open source, which the output must never overwrite.
std::unique_ptr<kit::Chan> lustre_out(int input_fd);
/// The default output name for `infile`, or empty when it has no extension.
std::string default_out_name(std::string_view infile);
/// The current date and time in UTC, "%d.%02d.%02d %02d:%02d:%02d".
std::string date();
std::string node_name(std::string_view lang);
/// The lint run: the checks, then the findings on standard error; ends with
/// status 1 when there are findings.
void lint_source(int input_fd);
/// Runs the checks and writes the whole output.
void compile(kit::Chan& out, const rgast::DeclList& decls);
void do_decl(kit::Chan& out, const rgast::Decl& decl);

}  // namespace tarvo2
