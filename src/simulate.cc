// Trace simulation: the languages a trace can drive, prepared as for a
// compilation and flattened into machines (simMachine.h), run row by row
// with the product of their state tables (see note [states of the whole
// simulation]), and the -sim run that streams the trace into CSV and VCD.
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
#include "compileCausal.h"
#include "simMachine.h"
#include "kit/errors.h"
#include "kit/file.h"
#include "srcInfo.h"
#include "kind2Result.h"
#include "trace.h"
#include "wave.h"

namespace simulate {

// ---- The simulation ---------------------------------------------------------

namespace {

/// The signals of every language of `decls`.
std::unordered_set<std::string_view> signals_of(const rgast::DeclList& decls) {
  std::unordered_set<std::string_view> read;
  for (const rgast::Decl& d : decls)
    if (d.kind == rgast::DeclKind::Language)
      for (std::string_view s :
           check::domain_list(check::domain_of_language(srcinfo::text(d.language.name))))
        read.insert(s);
  return read;
}

/// "'a'", "'a', 'b'": names for a note.
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string s;
  for (std::string_view n : names) s += (s.empty() ? "'" : ", '") + std::string(n) + "'";
  return s;
}

using Signals = std::unordered_set<std::string_view>;

/// Of the signals `absent`, those that the equations of `g` read, with
/// those its callees read (`read_by`, every earlier language's).
Signals absent_signals_read(const compile::Lrg& g, const Signals& absent,
                            const std::unordered_map<std::string_view, Signals>& read_by) {
  Signals read;
  auto add = [&](const compile::GExp& e) {
    e.for_each([&](const compile::Term& t) {
      if (t.kind == compile::TermKind::Trans || t.kind == compile::TermKind::Guard) {
        for (const rgast::Literal& l : t.mono()->mono())
          if (l.sign != rgast::Sign::Any && absent.contains(srcinfo::text(l.name)))
            read.insert(srcinfo::text(l.name));
      } else if (t.kind == compile::TermKind::LangCall) {
        const Signals& callee = read_by.at(srcinfo::text(t.lang()));
        read.insert(callee.begin(), callee.end());
      }
    });
  };
  g.grammar.defs.for_each([&](const compile::Def& d) { add(d.e); });
  add(g.grammar.output);
  return read;
}

}  // namespace

Simulation::Simulation(const rgast::DeclList& decls, const std::vector<std::string>& columns,
                       const compile::Choices& choices, const Note& note, bool cover_columns)
    : lib_(std::make_unique<Library>()) {
  Library* lib = lib_.get();
  std::unordered_map<std::string_view, uint32_t> column_of, code_of;
  for (size_t i = 0; i < columns.size(); ++i)
    column_of.emplace(columns[i], static_cast<uint32_t>(i));
  // Columns no language reads are most often a misspelt signal.
  std::unordered_set<std::string_view> signals = signals_of(decls);
  for (const std::string& c : columns)
    if (!signals.contains(c)) note("column '" + c + "' is not a signal of any language");
  std::vector<uint32_t> tops;
  std::vector<const rgast::Exp*> conds;  // each kept language's disable condition, if any
  compile::InstantLoops loops;
  // Per language, the signals absent from the trace that it reads: none for
  // a language whose whole domain is there, nor for its callees, whose
  // signals are its own.
  std::unordered_map<std::string_view, Signals> read_by;
  for (const rgast::Decl& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    std::string_view name = srcinfo::text(d.language.name);
    std::span<const std::string_view> domain = check::domain_list(check::domain_of_language(name));
    std::vector<std::string_view> missing;
    // Every language is prepared, as in a compilation: the same refusals and traces.
    compile::with_prepared(d.language, choices, [&](const compile::Prepared& p) {
      const compile::Lrg& g = p.lrg;
      // A language needs only the signals that it and its callees read.
      Signals absent;
      for (std::string_view s : domain)
        if (!column_of.contains(s)) absent.insert(s);
      Signals read = absent.empty() ? Signals() : absent_signals_read(g, absent, read_by);
      for (std::string_view s : domain)
        if (read.contains(s)) missing.push_back(s);
      read_by.emplace(name, std::move(read));
      if (missing.empty() && loops.add(name, g))
        throw kit::Fatal("cannot simulate " + std::string(name) +
                         ": its equations depend on themselves within an instant"
                         " (star operands that accept the empty word, left by -nonorm)");
      if (missing.empty()) {
        code_of.emplace(name, static_cast<uint32_t>(lib->codes.size()));
        lib->codes.push_back(code_of_lrg(g, column_of, code_of, *lib));
      }
    });
    if (!missing.empty()) {
      note(std::string(name) + " left out: " + (missing.size() == 1 ? "signal " : "signals ") +
           quoted_list(missing) + (missing.size() == 1 ? " is" : " are") + " not in the trace");
      continue;
    }
    tops.push_back(static_cast<uint32_t>(lib->codes.size() - 1));
    names_.emplace_back(name);
    conds.push_back(d.language.body->kind == rgast::ExpKind::Imply ? d.language.body->disable()
                                                                   : nullptr);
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
    Machine& m = *machines_.back();
    covered_.push_back(m.covered() && cover_columns);
    covers_ += covered_.back();
    const std::vector<uint32_t>& cols = m.columns();
    all.insert(all.end(), cols.begin(), cols.end());
    if (!lib->codes[tops[i]].implication || !m.covered()) continue;
    m.follow();
    assertions_.push_back({.language = i});
    Watch w;
    if (const rgast::Exp* cond = conds[i]; cond && compile::satisfiable(cond->mono())) {
      w.disabled = true;
      for (const rgast::Literal& l : cond->mono())
        if (l.sign != rgast::Sign::Any)
          w.cond.emplace_back(literal_column(l, column_of, *lib), l.sign == rgast::Sign::Pos);
    }
    watches_.push_back(std::move(w));
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  read_.assign(columns.size(), 0);
  for (uint32_t c : all) read_[c] = 1;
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

inline void Simulation::read_letters(const uint8_t* row) {
  for (size_t g = 0; g < groups_.size(); ++g) {
    uint32_t letter = 0, bit = 0;
    for (uint32_t c : groups_[g]) letter |= uint32_t{row[c]} << bit++;
    letters_[g] = letter;
  }
}

void Simulation::step(const uint8_t* row, uint8_t* oks) {
  read_letters(row);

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

void Simulation::step_covered(const uint8_t* row, uint8_t* oks) {
  read_letters(row);
  ++instants_;
  // A covered machine keeps no table: it has just computed its flows.
  covered_oks_.resize(hot_.size());
  step_machines(row, covered_oks_.data());
  follow(row, covered_oks_.data());
  size_t k = 0;
  for (size_t i = 0; i < hot_.size(); ++i) {
    oks[k++] = covered_oks_[i];
    if (!covered_[i]) continue;
    oks[k++] = machines_[i]->matched();
    oks[k++] = machines_[i]->discharged();
  }
}

void Simulation::follow(const uint8_t* row, const uint8_t* oks) {
  const uint64_t step = instants_ - 1;
  failed_now_ = false;
  for (size_t k = 0; k < assertions_.size(); ++k) {
    Assertion& a = assertions_[k];
    const Watch& w = watches_[k];
    const Machine& m = *machines_[a.language];
    const bool cond = w.disabled && m.holds(w.cond, row);
    // An attempt is cancelled when the condition meets it pending.
    a.now_cancelled = cond && a.pending;
    a.now_matched = m.matched();
    a.now_discharged = m.discharged();
    a.pending = m.pending();
    if (a.now_matched) a.matched.add(step);
    if (a.now_discharged) a.discharged.add(step);
    if (a.now_cancelled) a.cancelled.add(step);
    if (!oks[a.language] && a.failed == kNoStep) {
      a.failed = step;
      a.failed_match = m.failed_match();
      failed_now_ = true;
    }
  }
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

namespace {

/// The rows of a -sim run: a CSV trace read line by line, or the
/// counterexample of a Kind 2 result, read whole.
class Rows {
 public:
  Rows(const Setup& setup, const rgast::DeclList& decls, int fd) {
    // The first bytes tell the two apart; a CSV trace gets them back.
    // A few bytes at a time: a trace's first line mostly decides at once.
    std::string head;
    int result = -1;
    while (result < 0 && head.size() < kPeek) {
      const size_t had = head.size();
      head.resize(had + kTaste);
      size_t n = kit::read_some(fd, head.data() + had, kTaste, setup.trace_file);
      head.resize(had + n);
      if (n == 0) break;
      result = kind2result::looks_like_result(head);
    }
    if (result <= 0) {
      if (!setup.prop.empty())
        throw kit::Fatal(kit::sprintf("-prop needs a Kind 2 result, and '%s' is a CSV trace",
                                      setup.trace_file.c_str()));
      csv_ = std::make_unique<trace::Reader>(fd, setup.trace_file, head);
      return;
    }
    for (;;) {
      if (head.size() > kMaxResult)
        throw kit::Fatal(kit::sprintf("'%s' is larger than %zu MiB", setup.trace_file.c_str(),
                                      kMaxResult >> 20));
      const size_t had = head.size();
      head.resize(had + kPeek);
      size_t n = kit::read_some(fd, head.data() + had, kPeek, setup.trace_file);
      head.resize(had + n);
      if (n == 0) break;
    }
    std::unordered_set<std::string_view> signals = signals_of(decls);
    cex_ = kind2result::counterexample(
        kind2result::Document::parse(head, setup.trace_file), setup.trace_file,
        [&](std::string_view name) { return signals.contains(name); }, setup.prop);
    kit::printf(kit::err(), "%s: note: the counterexample of '%s' in '%s', %llu steps\n",
                setup.tool_name.c_str(), cex_.property.c_str(), setup.trace_file.c_str(),
                static_cast<unsigned long long>(cex_.steps));
  }

  const std::vector<std::string>& names() const { return csv_ ? csv_->names() : cex_.names; }
  /// The CSV trace, or null for a counterexample.
  trace::Reader* csv() { return csv_.get(); }
  /// The next step of the counterexample.
  bool next_step(uint8_t* row) {
    if (at_ == cex_.steps) return false;
    const size_t n = cex_.names.size();
    std::memcpy(row, cex_.values.data() + at_++ * n, n);
    return true;
  }

 private:
  static constexpr size_t kPeek = size_t{1} << 16;
  static constexpr size_t kTaste = 256;
  static constexpr size_t kMaxResult = size_t{1} << 30;
  std::unique_ptr<trace::Reader> csv_;
  kind2result::Counterexample cex_;
  uint64_t at_ = 0;
};

}  // namespace

namespace {

/// "at 3 instants (steps 4 to 17)", "at 1 instant (step 4)", "at no instant".
std::string events_text(const Simulation::Events& e) {
  using ull = unsigned long long;
  if (e.count == 0) return "at no instant";
  if (e.count == 1) return kit::sprintf("at 1 instant (step %llu)", static_cast<ull>(e.first));
  return kit::sprintf("at %llu instants (steps %llu to %llu)", static_cast<ull>(e.count),
                      static_cast<ull>(e.first), static_cast<ull>(e.last));
}

/// One line per assertion after the last instant: what its attempts did.
void summary(const std::string& tool, const Simulation& sim) {
  for (const Simulation::Assertion& a : sim.assertions()) {
    std::string line = tool + ": " + sim.languages()[a.language] + ": ";
    if (a.matched.count == 0) {
      line += "never matched: vacuous";
    } else {
      line += "matched " + events_text(a.matched) + ", discharged " + events_text(a.discharged) +
              ", cancelled " + events_text(a.cancelled);
      line +=
          a.failed == Simulation::kNoStep
              ? std::string(", never failed")
              : kit::sprintf(", failed at step %llu", static_cast<unsigned long long>(a.failed));
      line += a.pending ? ", attempts still pending" : ", none pending";
    }
    line += '\n';
    kit::err().write(line);
  }
}

/// "tarvo2: Grant1 failed at step 17: the attempt matched at step 14 was not discharged".
void failures(const std::string& tool, const Simulation& sim, uint64_t step) {
  using ull = unsigned long long;
  for (const Simulation::Assertion& a : sim.assertions()) {
    if (a.failed != step) continue;
    std::string line = kit::sprintf("%s: %s failed at step %llu", tool.c_str(),
                                    sim.languages()[a.language].c_str(), static_cast<ull>(step));
    if (a.failed_match != Simulation::kNoStep)
      line += kit::sprintf(": the attempt matched at step %llu was not discharged",
                           static_cast<ull>(a.failed_match));
    line += '\n';
    kit::err().write(line);
  }
}

/// The waveform's values of an instant: the columns, then each language's
/// ok, and for an assertion its matched, discharged, cancelled and pending.
std::span<const uint8_t> wave_of(std::span<const uint8_t> shown, size_t cols, const Simulation& sim,
                                 std::vector<uint8_t>& v) {
  if (sim.assertions().empty()) return shown;
  v.assign(shown.begin(), shown.begin() + cols);
  size_t k = cols, next = 0;
  const auto& asserts = sim.assertions();
  for (size_t i = 0; i < sim.languages().size(); ++i) {
    v.push_back(shown[k++]);
    if (sim.covered(i)) k += 2;
    if (next < asserts.size() && asserts[next].language == i) {
      const Simulation::Assertion& a = asserts[next++];
      for (bool b : {a.now_matched, a.now_discharged, a.now_cancelled, a.pending}) v.push_back(b);
    }
  }
  return v;
}

/// A CSV line whose carried columns hold texts.
void write_text_row(kit::Chan& out, std::string_view step, std::span<const uint8_t> values,
                    const trace::Reader& csv) {
  out.write(step);
  for (size_t i = 0; i < values.size(); ++i) {
    out.put(',');
    if (values[i] == 2)
      out.write(csv.text(i));
    else
      out.put(static_cast<char>('0' + values[i]));
  }
  out.put('\n');
}

}  // namespace

bool run(const Setup& setup, const rgast::DeclList& decls, kit::Chan& out) {
  // "-" is standard input, which is left open.
  const bool stdin_trace = setup.trace_file == "-";
  Fd trace_fd{stdin_trace ? ::dup(0) : kit::open_for_reading(setup.trace_file)};
  if (trace_fd.fd < 0) throw kit::Fatal(std::string("standard input: ") + std::strerror(errno));
  Rows reader(setup, decls, trace_fd.fd);
  const std::vector<std::string>& columns = reader.names();
  Simulation sim(
      decls, columns, setup.choices,
      [&](const std::string& what) {
        kit::printf(kit::err(), "%s: note: %s\n", setup.tool_name.c_str(), what.c_str());
      },
      setup.cover);
  const size_t cols = columns.size(), langs = sim.languages().size();
  const size_t outs = sim.outputs();
  if (langs == 0)
    throw kit::Fatal(kit::sprintf("no language to simulate: none has all its signals in '%s'",
                                  setup.trace_file.c_str()));
  trace::Reader* const csv = reader.csv();
  bool carrying = false;  // some column that no language reads may hold text
  if (csv) {
    std::vector<uint8_t> carried(cols);
    for (size_t c = 0; c < cols; ++c) {
      carried[c] = !sim.read(c);
      carrying = carrying || carried[c];
    }
    csv->carry(carried);
  }
  const std::vector<Simulation::Assertion>& asserts = sim.assertions();
  // Members in this order: on failure the channel is flushed into the
  // temporary file before that is removed, and the target is left as it was.
  std::unique_ptr<kit::ReplacingFile> wave_file;
  std::unique_ptr<kit::Chan> wave_chan;
  std::unique_ptr<wave::Writer> waves;
  // The waveform's values: the columns, then each language's ok and, for
  // an assertion, its flows (wave.h).
  std::vector<uint8_t> wave_values;
  std::vector<uint8_t> is_assertion(langs, 0);
  for (const Simulation::Assertion& a : asserts) is_assertion[a.language] = 1;
  if (setup.wave) {
    wave_file = std::make_unique<kit::ReplacingFile>(
        setup.wave_file,
        kit::Inputs{{setup.source_fd, "input file"}, {trace_fd.fd, "trace file"}},
        "wave file");
    wave_chan = std::make_unique<kit::Chan>(wave_file->fd(), "'" + setup.wave_file + "'", true, true);
    waves = std::make_unique<wave::Writer>(*wave_chan, setup.date(),
                                           setup.tool_name + " " + setup.version, columns,
                                           sim.languages(), is_assertion);
  }
  std::vector<uint8_t> values(cols + outs + 4);  // room for `write_row`'s last load
  std::span<const uint8_t> shown(values.data(), cols + outs);
  uint64_t step = 0;
  Counter counter;
  const bool covered = outs > langs || !asserts.empty();
  bool failed = false;
  for (; csv ? csv->next(values.data()) : reader.next_step(values.data()); ++step, counter.next()) {
    if (step == 0) {
      std::string line = "step";
      for (const std::string& n : columns) line += "," + n;
      for (size_t i = 0; i < langs; ++i) {
        const std::string& n = sim.languages()[i];
        line += "," + n;
        if (sim.covered(i)) line += "," + n + ".matched," + n + ".discharged";
      }
      line += '\n';
      out.write(line);
    }
    if (covered) [[unlikely]] {
      sim.step_covered(values.data(), values.data() + cols);
      if (sim.failed_now()) [[unlikely]] {
        // After the rows before it: a reader of both streams sees them first.
        failed = true;
        kit::err().flush();
        out.flush();
        failures(setup.tool_name, sim, step);
        kit::err().flush();
      }
    } else {
      sim.step(values.data(), values.data() + cols);
    }
    if (carrying && csv->texts()) [[unlikely]]
      write_text_row(out, counter.text(), shown, *csv);
    else
      write_row(out, counter.text(), shown);
    if (waves) waves->instant(step, wave_of(shown, cols, sim, wave_values));
  }
  if (step == 0) throw kit::Fatal(kit::sprintf("no instant in '%s'", setup.trace_file.c_str()));
  if (!sim.assertions().empty()) {
    kit::err().flush();
    out.flush();
    summary(setup.tool_name, sim);
  }
  if (waves) {
    waves->finish(step);
    wave_chan->close();
    wave_file->commit();
  }
  return failed;
}

}  // namespace simulate
