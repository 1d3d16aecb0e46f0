// The driver: the settings and the option table, then the run top down
// (`main`: the command line, the source, then one of the token listing, the
// declaration dump, the simulation, the lint or the compilation, the
// normalisation trace being a compilation cut short), and the process around
// the run, which reports whatever ends it and fixes the exit status.
// Tested end to end by tests/tarvo2_test.cc and tests/golden_test.cc.
#include "tarvo2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <vector>

#include "check.h"
#include "compileLustre.h"
#include "compilePrepare.h"
#include "kit/arg.h"
#include "kit/bigstack.h"
#include "kit/errors.h"
#include "kit/file.h"
#include "kit/utils.h"
#include "kit/verbose.h"
#include "lint.h"
#include "lustreNames.h"
#include "parsers.h"
#include "rgLexer.h"
#include "simulate.h"
#include "srcRevision.h"

namespace tarvo2 {

// ---- Settings, the option table and its actions -----------------------------

const char* const tool_name = "tarvo2";

const std::string& version() {
  static const std::string v = kit::sprintf("2.0-%s", srcrevision::revision);
  return v;
}

Settings& settings() {
  static Settings s;
  return s;
}

namespace {

const std::string& usage_msg() {
  static const std::string m = kit::sprintf("%s version %s\nusage: %s <option> | %s -help", tool_name,
                                            version().c_str(), tool_name, tool_name);
  return m;
}

const kit::arg::Table& options() {
  using namespace kit::arg;
  static const Table table = [] {
    Settings& s = settings();
    return Table{
        {"-version", Call_unit{print_version}, ":  print version"},
        {"-pm", Call_unit{print_man}, ":  print a short manual"},
        {"-v", Call_unit{[] { kit::verbose::set(1); }}, ":  set verbose mode"},
        {"-vv", Call_unit{[] { kit::verbose::set(2); }}, ":  more verbose mode"},
        {"-expand", Set_true{&s.opt_expand}, ": expand calls"},
        {"-modular", Set_true{&s.opt_modular},
         ": inline the calls that a node-by-node causality check would reject"},
        {"-nonorm", Set_true{&s.opt_nonorm}, ": do not normalize star operands"},
        {"-o", Call_string{[](const std::string& f) {
           settings().outfile = f;
           settings().outfile_option = "-o";
         }},
         "<file>: set the output file (default: the input file name with the extension .lus)"},
        {"-os", Call_unit{[] {
           settings().outfile = "stdout";
           settings().outfile_option = "-os";
         }},
         "output the result on stdout"},
        {"-prefix", Store_string{&s.prefix}, "<string>: add prefix to lustre nodes"},
        {"-tlex", Set_true{&s.opt_tlex}, "test lexical analysis"},
        {"-tnorm", Set_true{&s.opt_tnorm}, "test star normalization"},
        {"-dump", Set_true{&s.opt_dump}, "parse and dump the source file"},
        {"-sim", Call_string{[](const std::string& f) {
           settings().opt_sim = true;
           settings().sim_trace = f;
         }},
         "<trace>: print the ok of each language on a trace (CSV, or a Kind 2 JSON result) instead of compiling"},
        {"-wave", Call_string{[](const std::string& f) {
           settings().opt_wave = true;
           settings().wave_file = f;
         }},
         "<file>: with -sim, also write a VCD waveform"},
        {"-lint", Set_true{&s.opt_lint}, "check the source and report its findings, write no output"},
        {"-cover", Set_true{&s.opt_cover},
         ": also give each assertion's matched and discharged flows (node <name>_cover; with -sim, columns)"},
        {"-prop", Call_string{[](const std::string& p) {
           settings().opt_prop = true;
           settings().prop = p;
         }},
         "<name>: with -sim on a Kind 2 JSON result, the falsified property whose counterexample is replayed"},
        {"-dbg",
         Choice{kit::verbose::flag_list(),
                [](const std::string& w) { kit::verbose::set_flag(kit::verbose::get_flag(w)); }},
         ": set debug flag"},
        {"-help", Call_unit{help_action}, " Display this list of options"},
        {"--help", Call_unit{help_action}, " Display this list of options"},
    };
  }();
  return table;
}

}  // namespace

void print_version() {
  kit::printf(kit::out(), "%s", version().c_str());
  throw kit::Exit{0};
}

namespace {

/// `text` centred in `width` columns.
std::string centred(std::string_view text, size_t width) {
  size_t left = text.size() < width ? (width - text.size()) / 2 : 0;
  std::string s(left, ' ');
  s += text;
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

void print_man() {
  kit::Chan& err = kit::err();
  const char* dashes = "-------------------------------------\n";
  err.write(dashes);
  kit::printf(err, "   %s version %s \n", tool_name, version().c_str());
  err.write("             Short Manual            \n");
  for (const char* line : {"2026", "the tarvo2 developers", "regular observers in Lustre"})
    err.write(centred(line, 37) + "\n");
  err.write(dashes);
  kit::arg::usage(options(), "");
  err.write("\n");
  throw kit::Exit{0};
}

void set_infile(const std::string& word) {
  Settings& s = settings();
  if (s.infile.empty()) {
    s.infile = word;
    return;
  }
  kit::arg::usage(options(), "unexpected argument \"" + word + "\"\n" + usage_msg());
  throw kit::Exit{1};
}

// ---- The run, top down ----------------------------------------------------

void main() {
  Settings& s = settings();
  kit::arg::parse(options(), set_infile, usage_msg());
  check_combination(s);
  const compile::Choices c = choices(s);
  if (s.infile.empty()) {
    kit::arg::usage(options(), usage_msg());
    throw kit::Exit{0};
  }
  int in = kit::open_for_reading(s.infile);
  if (s.opt_tlex) {
    parsers::test_lex(in, s.infile);
    return;
  }
  if (s.opt_dump) {
    rgast::dump(kit::out(), parsers::read_rg_file(in, s.infile));
    return;
  }
  if (s.opt_sim) {
    rgast::DeclList decls = parsers::read_rg_file(in, s.infile);
    check_source(decls, c);
    // Every assertion is followed, so its flows are wanted whatever -cover says.
    compile::Choices followed = c;
    followed.cover = true;
    bool failed = simulate::run(
        {.tool_name = tool_name,
         .trace_file = s.sim_trace,
         .wave = s.opt_wave,
         .wave_file = s.wave_file,
         .date = date,
         .version = version(),
         .source_fd = in,
         .choices = followed,
         .prop = s.prop,
         .cover = s.opt_cover},
        decls, kit::out());
    if (failed) throw kit::Exit{1};
    return;
  }
  if (s.opt_lint) {
    lint_decls(parsers::read_rg_file(in, s.infile), c);
    return;
  }
  // The output is opened before the source is read; on failure the
  // channel's destructor keeps what was written.
  // Settings that cannot give valid output are refused before any file is made.
  lustrenames::check_node_prefix(s.prefix);
  header_time();
  // The file is emptied while the source is read; whatever ends the run
  // waits for that first, and a failure to empty it is the one reported.
  std::unique_ptr<kit::Chan> file = lustre_out(in);
  try {
    compile(file ? *file : kit::out(), parsers::read_rg_file(in, s.infile), c, s.opt_tnorm);
  } catch (...) {
    if (file) file->settle();
    throw;
  }
  if (file) file->close();
}

/// Refuses options that the run asked for would ignore: -sim and -lint are
/// runs of their own, which take only the options that change the equations
/// (and -lint the node names). The pairs among the other options keep their
/// precedence (-tlex over -dump over a compilation).
void check_combination(const Settings& s) {
  if (s.opt_wave && !s.opt_sim) throw kit::Fatal("-wave needs -sim");
  if (s.opt_prop && !s.opt_sim) throw kit::Fatal("-prop needs -sim");
  if (s.opt_wave && s.wave_file == "-")
    throw kit::Fatal("-wave - is refused: standard output carries the CSV of -sim");
  auto refuse = [](const char* mode, const std::string& other) {
    throw kit::Fatal(std::string(mode) + " and " + other + " cannot be combined");
  };
  for (const char* mode : {"-sim", "-lint"}) {
    bool sim = mode[1] == 's';
    if (!(sim ? s.opt_sim : s.opt_lint)) continue;
    if (sim && s.opt_lint) refuse(mode, "-lint");
    if (s.opt_tlex) refuse(mode, "-tlex");
    if (s.opt_dump) refuse(mode, "-dump");
    if (s.opt_tnorm) refuse(mode, "-tnorm");
    if (!s.outfile_option.empty()) refuse(mode, s.outfile_option);
    if (sim && !s.prefix.empty()) refuse(mode, "-prefix");
  }
}

compile::Choices choices(const Settings& s) {
  return {.expand = s.opt_expand, .nonorm = s.opt_nonorm, .modular = s.opt_modular,
          .cover = s.opt_cover, .node_prefix = s.prefix};
}

void check_source(const rgast::DeclList& decls, const compile::Choices& c) {
  check::doit(decls);
  lustrenames::check_node_names(decls, c.node_prefix);
  if (c.cover) lustrenames::check_cover_names(decls);
}

void lint_decls(const rgast::DeclList& decls, const compile::Choices& c) {
  lustrenames::check_node_prefix(std::string(c.node_prefix));
  check_source(decls, c);
  lint::Options o;
  // The searches on an assertion's observer read its matched flow.
  o.choices = c;
  o.choices.cover = true;
  o.show_words = kit::verbose::level() >= 1;
  if (lint::run(kit::err(), decls, o) > 0) throw kit::Exit{1};
}

std::string default_out_name(std::string_view infile) {
  while (infile.size() > 1 && infile.back() == '/') infile.remove_suffix(1);
  size_t slash = infile.rfind('/');
  std::string_view base = slash == std::string_view::npos ? infile : infile.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || base.substr(0, dot).find_first_not_of('.') == std::string_view::npos)
    return "";
  return std::string(base.substr(0, dot)) + ".lus";
}

std::unique_ptr<kit::Chan> lustre_out(int input_fd) {
  const Settings& s = settings();
  if (s.outfile == "stdout") return nullptr;
  std::string name = s.outfile;
  if (name.empty()) {
    name = default_out_name(s.infile);
    if (name.empty())
      throw kit::Fatal(kit::sprintf(
          "cannot name the output file: '%s' has no extension (name one with -o)", s.infile.c_str()));
  }
  bool regular;
  int fd = kit::open_output(name, {{input_fd, "input file"}}, "output file", regular);
  auto chan = std::make_unique<kit::Chan>(fd, "'" + name + "'", true, true);
  // Only a device or a pipe, known as such, is written without emptying it first.
  if (regular) chan->truncate_in_background();
  return chan;
}

/// The time that SOURCE_DATE_EPOCH names, the convention of reproducible
/// builds, or the current time when it is unset. Only plain decimal digits are
/// taken: a sign, a space or a fraction would read differently elsewhere.
std::time_t header_time() {
  const char* v = std::getenv("SOURCE_DATE_EPOCH");
  if (!v) return std::time(nullptr);
  std::string_view text(v);
  long long secs = -1;
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), secs);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!digits || ec != std::errc() || end != text.data() + text.size() ||
      static_cast<long long>(t) != secs || !gmtime_r(&t, &tm))
    throw kit::Fatal(
        "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970-01-01 00:00:00 UTC, "
        "digits only, within the range of dates");
  return t;
}

std::string date() {
  std::time_t now = header_time();
  std::tm t{};
  gmtime_r(&now, &t);
  return kit::sprintf("%d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
}

namespace {

/// The command line as invoked, arguments joined by single spaces.
std::string command_line() {
  return kit::utils::string_of_string_list({"", "", " "}, kit::arg::argv());
}

void write_header(kit::Chan& out) {
  const char* dashes = "--------------------------------------\n";
  out.write(dashes);
  kit::printf(out, "--Generated by tarvo %s\n", version().c_str());
  kit::printf(out, "--%s\n", date().c_str());
  out.write("--cmd: ");
  out.write(command_line());
  out.write("\n");
  out.write(dashes);
}

}  // namespace

void compile(kit::Chan& out, const rgast::DeclList& decls, const compile::Choices& c,
             bool trace_norm) {
  check_source(decls, c);
  write_header(out);
  std::span<const check::DomainInfo* const> domains = check::domains_by_decl();
  for (size_t i = 0; i < decls.size(); ++i) {
    if (trace_norm && decls[i].kind == rgast::DeclKind::Language) {
      rgast::ArenaScope scope(compile::lang_arena());
      compile::rewrite_traced(decls[i].language, c);
      return;
    }
    check::prefetch_ahead(decls, domains, i);
    do_decl(out, decls[i], domains[i], c);
  }
}

namespace {

/// "--n:<prefix><name>(<signal>,...)" and a newline: in place with one room
/// check and fixed-size stores when it is short, as it nearly always is.
void write_name_line(kit::Chan& out, std::string_view prefix, std::string_view name,
                     std::span<const std::string_view> signals) {
  size_t len = 4 + prefix.size() + name.size() + 2 + signals.size();
  for (std::string_view s : signals) len += s.size();
  // Eight bytes to spare for the last fixed-size store.
  if (len + 8 <= kit::Chan::kMaxRoom) {
    char* const start = out.room(len + 8);
    char* q = kit::put8(start, "--n:    ", 4);
    q = kit::put_name(q, prefix.data(), prefix.size());
    q = kit::put_name(q, name.data(), name.size());
    *q++ = '(';
    for (size_t i = 0; i < signals.size(); ++i) {
      // A comma before every signal but the first, overwritten there.
      *q = ',';
      q = kit::put_name(q + (i > 0), signals[i].data(), signals[i].size());
    }
    q = kit::put8(q, ")\n      ", 2);
    out.commit(static_cast<size_t>(q - start));
    return;
  }
  out.write("--n:");
  out.write(prefix);
  out.write(name);
  out.put('(');
  for (size_t i = 0; i < signals.size(); ++i) {
    if (i) out.put(',');
    out.write(signals[i]);
  }
  out.write(")\n");
}

}  // namespace

void do_decl(kit::Chan& out, const rgast::Decl& decl, const check::DomainInfo* domain,
             const compile::Choices& c) {
  if (decl.kind != rgast::DeclKind::Language) return;
  const rgast::LanguageDecl& l = decl.language;
  std::string_view name = srcinfo::text(l.name);
  compile::with_prepared(l, c, [&](const compile::Prepared& p) {
    std::span<const std::string_view> signals = check::domain_list(*domain);
    write_name_line(out, c.node_prefix, name, signals);
    compile::dump_lustre(out, compile::NodePrefix{c.node_prefix}, name, signals, p.lrg);
  });
}

// ---- The process: what ends the run, and its exit status ---------------------

namespace {

/// Standard streams that were closed at start-up are taken by descriptors on
/// which every write fails, so that no file opened later lands on them and
/// output meant for them is reported as lost rather than written elsewhere.
void guard_std_fds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = ::open("/dev/null", O_RDONLY);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      ::close(n);
    }
  }
}

void report_fatal(const std::string& what) {
  try {
    kit::flush_std();
  } catch (const kit::Fatal&) {
    // Already failing: the report below is what matters.
  }
  kit::Chan& err = kit::err();
  kit::printf(err, "%s: fatal error: %s\n", tool_name, what.c_str());
  err.flush();
}

/// Runs `main` and turns whatever ends it into an exit status.
int guarded_main() {
  try {
    try {
      main();
      kit::flush_std();
      return 0;
    } catch (const kit::Exit& e) {
      kit::flush_std();
      return e.status;
    } catch (const kit::errors::Compile_error& e) {
      kit::errors::print_compile_error(e.lexeme, e.message);
      return 1;
    }
  } catch (const kit::Fatal& e) {
    report_fatal(e.what());
  } catch (const rglexer::Lexical_error& e) {
    report_fatal(kit::sprintf("lexical error: %s at line %ld, column %ld", e.message.c_str(),
                              e.line, e.col));
  } catch (const std::bad_alloc&) {
    report_fatal("out of memory");
  } catch (const std::exception& e) {
    report_fatal(std::string("internal error: ") + e.what());
  }
  return 2;
}

}  // namespace

int run_process(int argc, char** argv) {
  guard_std_fds();
  kit::arg::set_argv(std::vector<std::string>(argv, argv + argc));
  // Start-up, in dependency order: the compiler's flags, the option table, "norm".
  compile::init();
  options();
  compile::init_norm_flag();
  return kit::run_with_big_stack(guarded_main);
}

}  // namespace tarvo2
