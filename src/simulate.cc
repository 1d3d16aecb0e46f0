// Trace simulation. Each language's equations are copied out of the
// compiler's per-language arena into a compact code; a simulated language is
// then flattened into one machine: its wrapper's core node, and for every call
// site an instance of the called core node with its own flows and memories,
// started by the caller's flow. Within one instant the flows are computed in
// a topological order of their same-instant dependencies across instances
// (see note [order across instances]); the delayed flows Pn = f -> pre Xn are
// taken from the previous instant before any other flow is computed.
#include "simulate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "check.h"
#include "kit/errors.h"
#include "srcInfo.h"
#include "wave.h"

namespace simulate {
namespace {

// ---- Trace reading --------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_identifier(std::string_view s) {
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !start(s[0])) return false;
  for (char c : s.substr(1))
    if (!start(c) && !(c >= '0' && c <= '9') && c != '\'') return false;
  return true;
}

/// A piece of the trace fit for a one-line message: quoted, bytes that are
/// not printable escaped, long texts cut.
std::string quoted(std::string_view s) {
  constexpr size_t kMax = 40;
  std::string q = "'";
  for (size_t i = 0; i < s.size() && i < kMax; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f)
      q += static_cast<char>(c);
    else
      q += kit::sprintf("\\x%02x", c);
  }
  return q + (s.size() > kMax ? "...'" : "'");
}

[[noreturn]] void fail(const std::string& file, size_t line, const std::string& what) {
  throw kit::Fatal(kit::sprintf("'%s', line %zu: %s", file.c_str(), line, what.c_str()));
}

/// Calls f(field) for every comma-separated field of `line`, trimmed.
template <class F>
void fields(std::string_view line, F&& f) {
  for (;;) {
    size_t comma = line.find(',');
    f(trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint64_t kBudget = compile::kMaxExpandedNodes;

}  // namespace

// ---- Equations copied out of the arena -----------------------------------

/// The literals of monomials, over trace columns.
struct Lit {
  uint32_t column;
  uint8_t want;
};

struct Monos {
  std::vector<uint32_t> first{0};  // literals of mono m: lits[first[m] .. first[m + 1])
  std::vector<Lit> lits;

  bool holds(uint32_t m, const uint8_t* row) const {
    for (uint32_t i = first[m]; i < first[m + 1]; ++i)
      if (row[lits[i].column] != lits[i].want) return false;
    return true;
  }
};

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
  Monos monos;
};

namespace {

/// Copies the equations of `g`; calls name earlier codes through `code_of`.
Code code_of_lrg(const compile::Lrg& g,
                 const std::unordered_map<std::string_view, uint32_t>& column_of,
                 const std::unordered_map<std::string_view, uint32_t>& code_of,
                 const std::vector<Code>& codes, Monos& monos) {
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
        case compile::TermKind::Trans:
          see(t.x);
          for (const rgast::Literal& l : t.mono()->mono())
            if (l.sign != rgast::Sign::Any)
              monos.lits.push_back(
                  {column_of.at(srcinfo::text(l.name)), l.sign == rgast::Sign::Pos});
          monos.first.push_back(static_cast<uint32_t>(monos.lits.size()));
          c.terms.push_back(
              {Op::Trans, t.f, t.x, static_cast<uint32_t>(monos.first.size() - 2)});
          return;
        case compile::TermKind::LangCall: {
          see(t.x);
          uint32_t callee = code_of.at(srcinfo::text(t.lang()));
          c.flat += codes[callee].flat;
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
class Machine {
 public:
  Machine(const std::vector<Code>& codes, uint32_t top, const Monos& monos,
          const std::string& name);
  bool step(const uint8_t* row, bool first);

 private:
  struct Delay {
    uint32_t slot, src;
    uint8_t init;
  };
  struct FTerm {
    uint32_t slot;
    uint32_t mono;  // kNone: the flow alone
  };
  void order(const std::string& name);

  const Monos& monos_;
  std::vector<uint8_t> val_;  // slot 0 is false
  std::vector<Delay> delays_;
  std::vector<uint32_t> dst_;
  std::vector<uint32_t> first_{0};
  std::vector<FTerm> terms_;
  uint32_t ok_ = 0;
};

Machine::Machine(const std::vector<Code>& codes, uint32_t top, const Monos& monos,
                 const std::string& name)
    : monos_(monos) {
  struct Instance {
    uint32_t code;
    uint8_t i0;
    uint32_t x0;  // the slot of the start flow
    uint32_t base;
  };
  uint32_t next = 1;
  auto place = [&](uint32_t code) {
    uint32_t base = next;
    next += 2 * codes[code].vars;
    return base;
  };
  // The wrapper: the core node started at the first instant only.
  std::vector<Instance> todo{{top, 1, 0, place(top)}};
  ok_ = todo.back().base;
  while (!todo.empty()) {
    Instance in = todo.back();
    todo.pop_back();
    const Code& c = codes[in.code];
    auto x = [&](uint32_t n) { return n == 0 ? in.x0 : in.base + n; };
    auto p = [&](uint32_t n) { return in.base + c.vars + n; };
    auto init = [&](compile::IFlag f) -> uint8_t {
      return f == compile::IFlag::Absent ? in.i0 : f == compile::IFlag::True;
    };
    for (const auto& [n, f] : c.delays) delays_.push_back({p(n), x(n), init(f)});
    for (size_t i = 0; i < c.eq_var.size(); ++i) {
      dst_.push_back(c.eq_var[i] == kNone ? in.base : x(c.eq_var[i]));
      for (uint32_t k = c.eq_first[i]; k < c.eq_first[i + 1]; ++k) {
        const CTerm& t = c.terms[k];
        switch (t.op) {
          case Op::Var:
            terms_.push_back({x(t.x), kNone});
            break;
          case Op::Trans:
            terms_.push_back({p(t.x), t.arg});
            break;
          case Op::Call: {
            uint32_t base = place(t.arg);
            todo.push_back({t.arg, init(t.f), x(t.x), base});
            terms_.push_back({base, kNone});
            break;
          }
        }
      }
      first_.push_back(static_cast<uint32_t>(terms_.size()));
    }
  }
  val_.assign(next, 0);
  order(name);
}

/// Puts the equations in an order where every flow read at the same instant
/// is computed first (Kahn's algorithm), or reports the loop.
void Machine::order(const std::string& name) {
  const size_t n = dst_.size();
  std::vector<uint32_t> eq_of(val_.size(), kNone);
  for (size_t i = 0; i < n; ++i) eq_of[dst_[i]] = static_cast<uint32_t>(i);
  // Readers of each equation, as adjacency lists in one array.
  std::vector<uint32_t> count(n, 0), readers_first(n + 1, 0);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t k = first_[i]; k < first_[i + 1]; ++k)
      if (terms_[k].mono == kNone && eq_of[terms_[k].slot] != kNone) {
        ++count[i];
        ++readers_first[eq_of[terms_[k].slot] + 1];
      }
  for (size_t i = 0; i < n; ++i) readers_first[i + 1] += readers_first[i];
  std::vector<uint32_t> readers(readers_first[n]);
  std::vector<uint32_t> fill(readers_first.begin(), readers_first.end() - 1);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t k = first_[i]; k < first_[i + 1]; ++k)
      if (terms_[k].mono == kNone && eq_of[terms_[k].slot] != kNone)
        readers[fill[eq_of[terms_[k].slot]]++] = static_cast<uint32_t>(i);
  std::vector<uint32_t> ready, done;
  for (size_t i = 0; i < n; ++i)
    if (count[i] == 0) ready.push_back(static_cast<uint32_t>(i));
  while (!ready.empty()) {
    uint32_t i = ready.back();
    ready.pop_back();
    done.push_back(i);
    for (uint32_t r = readers_first[i]; r < readers_first[i + 1]; ++r)
      if (--count[readers[r]] == 0) ready.push_back(readers[r]);
  }
  if (done.size() < n)
    throw kit::Fatal("cannot simulate " + name +
                     ": its equations depend on themselves within an instant"
                     " (star operands that accept the empty word, left by -nonorm)");
  std::vector<uint32_t> dst, first{0};
  std::vector<FTerm> terms;
  dst.reserve(n);
  terms.reserve(terms_.size());
  for (uint32_t i : done) {
    dst.push_back(dst_[i]);
    terms.insert(terms.end(), terms_.begin() + first_[i], terms_.begin() + first_[i + 1]);
    first.push_back(static_cast<uint32_t>(terms.size()));
  }
  dst_ = std::move(dst);
  first_ = std::move(first);
  terms_ = std::move(terms);
}

bool Machine::step(const uint8_t* row, bool first) {
  // Every source of a delayed flow is an X flow, still at its previous value here.
  for (const Delay& d : delays_) val_[d.slot] = first ? d.init : val_[d.src];
  for (size_t i = 0; i < dst_.size(); ++i) {
    uint8_t v = 0;
    for (uint32_t k = first_[i]; k < first_[i + 1] && !v; ++k) {
      const FTerm& t = terms_[k];
      v = val_[t.slot] && (t.mono == kNone || monos_.holds(t.mono, row));
    }
    val_[dst_[i]] = v;
  }
  return val_[ok_];
}

// ---- The simulation ---------------------------------------------------------

Simulation::Simulation(const rgast::DeclList& decls, const Trace& trace, const Prepare& prepare,
                       const std::function<void(const std::string&)>& note)
    : lib_(std::make_unique<Library>()) {
  Library* lib = lib_.get();
  std::unordered_map<std::string_view, uint32_t> column_of, code_of;
  for (size_t i = 0; i < trace.names.size(); ++i)
    column_of.emplace(trace.names[i], static_cast<uint32_t>(i));
  std::vector<uint32_t> tops;
  for (const rgast::Decl& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    std::string_view name = srcinfo::text(d.language.name);
    std::span<const std::string_view> signals = check::domain_list(check::domain_of_language(name));
    std::string_view missing;
    for (std::string_view s : signals)
      if (missing.empty() && !column_of.contains(s)) missing = s;
    {
      // Every language is prepared, as in a compilation: the same refusals and traces.
      rgast::ArenaScope scope(compile::lang_arena());
      compile::Lrg g = prepare(d.language);
      if (missing.empty()) {
        code_of.emplace(name, static_cast<uint32_t>(lib->codes.size()));
        lib->codes.push_back(code_of_lrg(g, column_of, code_of, lib->codes, lib->monos));
      }
    }
    compile::reset_lang();
    if (!missing.empty()) {
      note(std::string(name) + " left out: signal '" + std::string(missing) +
           "' is not in the trace");
      continue;
    }
    tops.push_back(static_cast<uint32_t>(lib->codes.size() - 1));
    names_.emplace_back(name);
    std::vector<uint32_t> cols;
    for (std::string_view s : signals) cols.push_back(column_of.at(s));
    columns_.push_back(std::move(cols));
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
  for (size_t i = 0; i < tops.size(); ++i)
    machines_.push_back(std::make_unique<Machine>(lib->codes, tops[i], lib->monos, names_[i]));
}

Simulation::~Simulation() = default;

void Simulation::step(const uint8_t* row, std::vector<uint8_t>& oks) {
  oks.resize(machines_.size());
  for (size_t i = 0; i < machines_.size(); ++i) oks[i] = machines_[i]->step(row, first_);
  first_ = false;
}

Trace read_trace(std::string_view text, const std::string& file) {
  Trace t;
  size_t line_no = 0;
  bool header = false;
  std::unordered_map<std::string_view, size_t> seen;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    if (!header) {
      header = true;
      fields(content, [&](std::string_view name) {
        if (!is_identifier(name)) fail(file, line_no, quoted(name) + " is not a signal name");
        if (!seen.emplace(name, t.names.size()).second)
          fail(file, line_no, "signal " + quoted(name) + " named twice");
        t.names.emplace_back(name);
      });
      continue;
    }
    size_t n = 0;
    fields(content, [&](std::string_view v) {
      if (n < t.names.size() && (v == "0" || v == "1"))
        t.values.push_back(v[0] == '1');
      else if (n < t.names.size())
        fail(file, line_no, quoted(v) + " for signal '" + t.names[n] + "' is not 0 or 1");
      ++n;
    });
    if (n != t.names.size())
      fail(file, line_no, plural(n, "value") + " for " + plural(t.names.size(), "signal"));
  }
  if (!header) fail(file, line_no + 1, "no header line naming the signals");
  return t;
}

// ---- The run --------------------------------------------------------------

namespace {

std::string read_file(const std::string& name, struct stat& st) {
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw kit::Fatal(kit::sprintf("cannot open '%s': %s", name.c_str(), strerror(errno)));
  std::string text;
  size_t len = 0;
  for (;;) {
    if (len == text.size()) text.resize(std::max<size_t>(4096, text.size() * 2));
    ssize_t n = ::read(fd, text.data() + len, text.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      throw kit::Fatal(kit::sprintf("cannot read '%s': %s", name.c_str(), strerror(e)));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  if (fstat(fd, &st) != 0) st = {};
  ::close(fd);
  text.resize(len);
  return text;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The waveform file, which must be neither the source nor the trace; opened
/// without truncation first, so that neither is lost however it is spelt.
std::unique_ptr<kit::Chan> open_wave(const std::string& name, int source_fd,
                                     const struct stat& trace) {
  int fd;
  do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    throw kit::Fatal(
        kit::sprintf("cannot open '%s' for writing: %s", name.c_str(), strerror(errno)));
  struct stat out, in;
  bool known = fstat(fd, &out) == 0;
  const char* clash = nullptr;
  if (known && source_fd >= 0 && fstat(source_fd, &in) == 0 && same_file(in, out))
    clash = "input";
  else if (known && same_file(trace, out))
    clash = "trace";
  if (clash) {
    ::close(fd);
    throw kit::Fatal(kit::sprintf("the wave file '%s' is the %s file", name.c_str(), clash));
  }
  if (known && S_ISREG(out.st_mode) && ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    throw kit::Fatal(kit::sprintf("cannot truncate '%s': %s", name.c_str(), strerror(e)));
  }
  return std::make_unique<kit::Chan>(fd, "'" + name + "'", true, true);
}

/// The name of a language's output in its scope: "ok", primed while a signal has it.
std::string ok_name(const std::vector<std::string>& names, const std::vector<uint32_t>& cols) {
  std::string ok = "ok";
  for (bool clash = true; clash;) {
    clash = false;
    for (uint32_t c : cols) clash = clash || names[c] == ok;
    if (clash) ok += '\'';
  }
  return ok;
}

void write_number(std::string& s, uint64_t n) {
  char buf[24];
  s.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

}  // namespace

void run(const Setup& setup, const rgast::DeclList& decls, kit::Chan& out) {
  struct stat trace_st;
  std::string text = read_file(setup.trace_file, trace_st);
  Trace trace = read_trace(text, setup.trace_file);
  text = std::string();
  Simulation sim(decls, trace, setup.prepare, [&](const std::string& what) {
    kit::printf(kit::err(), "%s: note: %s\n", setup.tool_name.c_str(), what.c_str());
  });
  const size_t cols = trace.names.size(), langs = sim.languages().size();
  std::unique_ptr<kit::Chan> wave_chan;
  std::unique_ptr<wave::Writer> waves;
  if (setup.wave) {
    wave_chan = open_wave(setup.wave_file, setup.source_fd, trace_st);
    std::vector<wave::Scope> scopes;
    for (size_t i = 0; i < langs; ++i) {
      wave::Scope s{sim.languages()[i], {}};
      for (uint32_t c : sim.columns()[i]) s.vars.push_back({trace.names[c], c});
      s.vars.push_back({ok_name(trace.names, sim.columns()[i]), static_cast<uint32_t>(cols + i)});
      scopes.push_back(std::move(s));
    }
    waves = std::make_unique<wave::Writer>(*wave_chan, setup.date,
                                           setup.tool_name + " " + setup.version,
                                           static_cast<uint32_t>(cols + langs), scopes);
  }
  std::string line = "step";
  for (const std::string& n : trace.names) line += "," + n;
  for (const std::string& n : sim.languages()) line += "," + n;
  line += '\n';
  out.write(line);
  std::vector<uint8_t> oks, values(cols + langs);
  for (size_t i = 0; i < trace.instants(); ++i) {
    const uint8_t* row = trace.row(i);
    sim.step(row, oks);
    line.clear();
    write_number(line, i);
    for (size_t c = 0; c < cols; ++c) {
      line += ',';
      line += static_cast<char>('0' + row[c]);
    }
    for (uint8_t ok : oks) {
      line += ',';
      line += static_cast<char>('0' + ok);
    }
    line += '\n';
    out.write(line);
    if (waves) {
      std::copy(row, row + cols, values.begin());
      std::copy(oks.begin(), oks.end(), values.begin() + static_cast<long>(cols));
      waves->instant(i, values);
    }
  }
  if (waves) {
    waves->finish(trace.instants());
    wave_chan->close();
  }
}

}  // namespace simulate
