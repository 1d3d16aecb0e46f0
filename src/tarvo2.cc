// The driver: walks the command line, opens the source and runs one of the
// token listing, the declaration dump or the compilation; reports whatever
// ends the run and fixes the exit status.
#include "tarvo2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <vector>

#include "check.h"
#include "compile.h"
#include "kit/arg.h"
#include "kit/bigstack.h"
#include "kit/errors.h"
#include "kit/namemap.h"
#include "kit/utils.h"
#include "kit/verbose.h"
#include "lint.h"
#include "parsers.h"
#include "rgLexer.h"
#include "srcRevision.h"

namespace tarvo2 {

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

kit::verbose::Flag* norm_flag = nullptr;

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
        {"-nonorm", Set_true{&s.opt_nonorm}, ": do not normalize star operands"},
        {"-o", Store_string{&s.outfile},
         "<file>: set the output file (default: the input file name with the extension .lus)"},
        {"-os", Call_unit{[] { settings().outfile = "stdout"; }}, "output the result on stdout"},
        {"-prefix", Store_string{&s.prefix}, "<string>: add prefix to lustre nodes"},
        {"-tlex", Set_true{&s.opt_tlex}, "test lexical analysis"},
        {"-tnorm", Set_true{&s.opt_tnorm}, "test star normalization"},
        {"-dump", Set_true{&s.opt_dump}, "parse and dump the source file"},
        {"-lint", Set_true{&s.opt_lint}, "check the source and report its findings, write no output"},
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

/// `text` centred in `width` columns.
std::string centred(std::string_view text, size_t width) {
  size_t left = text.size() < width ? (width - text.size()) / 2 : 0;
  std::string s(left, ' ');
  s += text;
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

int open_input(const std::string& name) {
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw kit::Fatal(kit::sprintf("cannot open '%s': %s", name.c_str(), strerror(errno)));
  return fd;
}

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

/// The command line as invoked, arguments joined by single spaces.
std::string command_line() {
  return kit::utils::string_of_string_list({"", "", " "}, kit::arg::argv());
}

/// Refuses languages that cannot be written as valid Lustre: a prefix form
/// has no translation, and two languages must not give nodes of one name.
/// Language names differ and every node name is the prefix, the language's
/// name and maybe "_core", so two nodes clash exactly when one language is
/// named like another with "_core" added; the later of the two is refused.
void check_writable(const rgast::DeclList& decls) {
  constexpr std::string_view kCore = "_core";
  auto is_core_name = [&](std::string_view name) {
    return name.size() > kCore.size() && name.ends_with(kCore);
  };
  bool any_core = false;
  for (const auto& d : decls)
    any_core = any_core || (d.kind == rgast::DeclKind::Language &&
                            is_core_name(srcinfo::text(d.language.name)));
  kit::NameMap<char> seen;   // the languages so far, when some name ends in "_core"
  kit::NameMap<char> cores;  // those named X_core, by X
  for (const auto& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    const rgast::LanguageDecl& l = d.language;
    if (l.body->has_prefix)
      throw kit::errors::Compile_error(srcinfo::get(l.name), "prefix(e) cannot be compiled");
    if (!any_core) continue;
    std::string_view name = srcinfo::text(l.name);
    bool is_core = is_core_name(name);
    std::string_view base = is_core ? name.substr(0, name.size() - kCore.size()) : name;
    if (cores.contains(name) || (is_core && seen.contains(base)))
      throw kit::errors::Compile_error(srcinfo::get(l.name), "Node name already used");
    seen.insert(name, 0);
    if (is_core) cores.insert(base, 0);
  }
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

void norm_trace(const rgast::Exp* e, const rgast::Exp* e2) {
  kit::Chan& err = kit::err();
  err.write("#norm_star:\n#-orig: ");
  err.write(rgast::string_of_exp(e));
  err.write("\n#-norm: ");
  err.write(rgast::string_of_exp(e2));
  err.write("\n");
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

void print_version() {
  kit::printf(kit::out(), "%s", version().c_str());
  throw kit::Exit{0};
}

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

const rgast::Exp* do_expand(const rgast::Exp* e, std::string_view lang) {
  return settings().opt_expand ? compile::expand(e, lang) : e;
}

const rgast::Exp* do_norm(const rgast::Exp* e) {
  const rgast::Exp* e2 = settings().opt_nonorm ? e : compile::norm_star(e);
  if (settings().opt_tnorm) kit::verbose::set_flag(norm_flag);
  kit::verbose::exe(1, norm_flag, [&] { norm_trace(e, e2); });
  if (settings().opt_tnorm) throw kit::Exit{0};
  return e2;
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
  // Opened without truncation first: the source must survive an output path
  // that names it, however it is spelt.
  int fd;
  do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    throw kit::Fatal(kit::sprintf("cannot open '%s' for writing: %s", name.c_str(), strerror(errno)));
  struct stat in_st, out_st;
  if (fstat(fd, &out_st) == 0 && fstat(input_fd, &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino) {
    ::close(fd);
    throw kit::Fatal(kit::sprintf("the output file '%s' is the input file", name.c_str()));
  }
  if (S_ISREG(out_st.st_mode) && ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    throw kit::Fatal(kit::sprintf("cannot truncate '%s': %s", name.c_str(), strerror(e)));
  }
  return std::make_unique<kit::Chan>(fd, "'" + name + "'", true, true);
}

std::string date() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return kit::sprintf("%d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
}

std::string node_name(std::string_view lang) { return settings().prefix + std::string(lang); }

void compile(kit::Chan& out, const rgast::DeclList& decls) {
  check::doit(decls);
  check_writable(decls);
  write_header(out);
  for (const auto& d : decls) do_decl(out, d);
}

void do_decl(kit::Chan& out, const rgast::Decl& decl) {
  if (decl.kind != rgast::DeclKind::Language) return;
  const rgast::LanguageDecl& l = decl.language;
  std::string_view name = srcinfo::text(l.name);
  // One language's rewritten tree and equations live only until it is written.
  rgast::ArenaScope scope(compile::lang_arena());
  const rgast::Exp* e = do_norm(do_expand(l.body, name));
  // A language over a named domain shares that domain's entry, so one lookup serves both forms.
  std::span<const std::string_view> signals = check::domain_list(check::domain_of_language(name));
  out.write("--n:");
  out.write(settings().prefix);
  out.write(name);
  out.put('(');
  for (size_t i = 0; i < signals.size(); ++i) {
    if (i) out.put(',');
    out.write(signals[i]);
  }
  out.write(")\n");
  compile::rg_to_lustre(out, node_name, name, signals, e);
  compile::reset_lang();
}

void lint_source(int input_fd) {
  rgast::DeclList decls = parsers::read_rg_file(input_fd, settings().infile);
  check::doit(decls);
  check_writable(decls);
  lint::Options o;
  o.node_name = node_name;
  // The expression a compilation translates, without the -tnorm trace.
  o.prepare = [](const rgast::LanguageDecl& l) {
    const rgast::Exp* e = do_expand(l.body, srcinfo::text(l.name));
    return settings().opt_nonorm ? e : compile::norm_star(e);
  };
  o.show_words = kit::verbose::level() >= 1;
  if (lint::run(kit::err(), decls, o) > 0) throw kit::Exit{1};
}

void main() {
  Settings& s = settings();
  // 2. The command line.
  kit::arg::parse(options(), set_infile, usage_msg());
  // 3. No input: the usage listing.
  if (s.infile.empty()) {
    kit::arg::usage(options(), usage_msg());
    throw kit::Exit{0};
  }
  // 4. The source.
  int in = open_input(s.infile);
  // 5. Token listing.
  if (s.opt_tlex) {
    parsers::test_lex(in, s.infile);
    return;
  }
  // 6. Declaration dump.
  if (s.opt_dump) {
    rgast::dump(kit::out(), parsers::read_rg_file(in, s.infile));
    return;
  }
  // Lint: the checks and the findings, no output file.
  if (s.opt_lint) {
    lint_source(in);
    return;
  }
  // 7. Compilation: the output first, then the source, then the checks and nodes.
  // On failure the channel's destructor keeps what was written.
  std::unique_ptr<kit::Chan> file = lustre_out(in);
  compile(file ? *file : kit::out(), parsers::read_rg_file(in, s.infile));
  if (file) file->close();
}

int run_process(int argc, char** argv) {
  guard_std_fds();
  kit::arg::set_argv(std::vector<std::string>(argv, argv + argc));
  // Start-up, in dependency order: the compiler's flags, the option table, "norm".
  compile::init();
  options();
  norm_flag = kit::verbose::get_flag("norm");
  return kit::run_with_big_stack(guarded_main);
}

}  // namespace tarvo2
