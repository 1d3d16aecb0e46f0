// The Lustre text of a language: a core node computing the observer from a
// start flow and an initial flag, and a wrapper node that runs it from the
// first instant. The emitter knows where its spaces are, so it writes words
// and breakable spaces to the printer, which then need not look at every byte.
#include <algorithm>
#include <cstring>
#include <string>

#include "check.h"
#include "compile.h"
#include "kit/pty.h"

namespace compile {
namespace {

using kit::pty::Printer;

/// Most bytes a piece written in place may take.
constexpr size_t kMaxInPlace = kit::Chan::kMaxRoom;

/// The two digits of every number below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// Writes the decimal digits of n at q, which has sixteen bytes of room;
/// returns their end. Variables are mostly small numbers: those take one or
/// two stores.
inline char* put_number(char* q, uint32_t n) {
  if (n < 10) {
    *q = static_cast<char>('0' + n);
    return q + 1;
  }
  if (n < 100) {
    std::memcpy(q, kDigitPairs + 2 * n, 2);
    return q + 2;
  }
  // Larger ones: their size first, then two digits at a time from the end.
  size_t len = n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5 : n < 1000000 ? 6
               : n < 10000000 ? 7 : n < 100000000 ? 8 : n < 1000000000 ? 9 : 10;
  char* w = q + len;
  while (n >= 100) {
    w -= 2;
    std::memcpy(w, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10)
    std::memcpy(w - 2, kDigitPairs + 2 * n, 2);
  else
    w[-1] = static_cast<char>('0' + n);
  return q + len;
}

/// A number's decimal digits, converted once for the places that write it
/// and copied whole (one fixed-size load and store) by writers that have the
/// room: taken from where they were first written, sixteen bytes that may be
/// read there.
struct Decimal {
  char digits[16];
  size_t size;
  static Decimal of(const char* start, const char* end) {
    Decimal d;
    std::memcpy(d.digits, start, sizeof d.digits);
    d.size = static_cast<size_t>(end - start);
    return d;
  }
  char* put(char* q) const {
    std::memcpy(q, digits, sizeof digits);
    return q + size;
  }
};

using kit::put8;
using kit::put_chunks;
using kit::put_name;

/// Whether a text holds a space or a newline, looked for eight bytes at a time.
inline bool has_space_or_newline(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // Whether a byte of w is zero.
  auto zero_byte = [](uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  auto holds = [&](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return zero_byte(w ^ (kOnes * ' ')) || zero_byte(w ^ (kOnes * '\n'));
  };
  size_t n = s.size();
  if (n < 8) return s.find_first_of(" \n") != std::string_view::npos;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (holds(s.data() + i)) return true;
  return holds(s.data() + n - 8);  // the last eight, which may overlap those seen
}

/// The text of a monomial's literals, "_a" or "(_a and not _b)", as an
/// emission wrote it: a monomial is written at every equation that holds one
/// of its transitions, and its text is copied thereafter. Its node is valid,
/// and the text right, for the emission that wrote it only: nodes die with
/// their language, and the same memory holds the next ones.
struct MonoText {
  const rgast::Exp* node = nullptr;
  uint32_t emission = 0;  // 0: none
  uint8_t size = 0;
  char text[48] = {};
};
constexpr size_t kMonoTexts = 256;
/// The texts kept, by node, the last one written winning its slot.
constinit thread_local MonoText mono_texts[kMonoTexts];
constinit thread_local uint32_t last_emission = 0;

/// A number for an emission that no kept text carries.
uint32_t next_emission() {
  if (++last_emission == 0) {
    // After four billion emissions, the numbers start again, none kept.
    for (MonoText& m : mono_texts) m.emission = 0;
    last_emission = 1;
  }
  return last_emission;
}

/// One language's text: its printer and what the pieces need to look up.
struct Emitter {
  Printer p;
  const NodeName* node_name;  // null: nodes are named by `prefix` and the language's name
  std::string_view prefix;
  const Pfxs& pfxs;
  /// This emission's number, which the monomial texts it keeps carry.
  uint32_t emission = next_emission();

  /// Any text, a node name with a prefix from the command line say.
  void prints(std::string_view s) { kit::pty::prints(p, s); }
  void word(std::string_view s) { kit::pty::word(p, s); }
  void letter(char c) { kit::pty::letter(p, c); }
  void space() { kit::pty::space(p); }
  /// ", " between list members.
  void comma() {
    letter(',');
    space();
  }
  void cr() { kit::pty::cr(p); }
  void tab() { kit::pty::tab(p); }
  void untab() { kit::pty::untab(p); }

  /// "X<n>" or "P<n>", written in place.
  void loc(char c, uint32_t n) {
    constexpr size_t kMax = 17;  // the letter and the sixteen bytes of `put_number`
    char* buf = p.chan->room(kMax);
    buf[0] = c;
    size_t len = static_cast<size_t>(put_number(buf + 1, n) - buf);
    p.chan->commit(len);
    p.column += static_cast<long>(len);
  }

  /// Identifiers hold neither spaces nor newlines.
  void atom(std::string_view signal) {
    letter('_');
    word(signal);
  }

  void iflag(IFlag f) { word(iflag_text(f)); }

  void literal(const rgast::Literal& l) {
    if (l.sign == rgast::Sign::Neg) {
      word("not");
      space();
    }
    atom(srcinfo::text(l.name));
  }

  void and_() {
    space();
    word("and");
    space();
  }

  /// Don't-care literals constrain nothing and are left out.
  void trans(Pfx px, const rgast::Exp* mono) {
    size_t kept = 0;
    for (const rgast::Literal& l : mono->mono()) kept += l.sign != rgast::Sign::Any;
    if (kept == 0) return loc('P', px.x);
    letter('(');
    loc('P', px.x);
    and_();
    if (kept > 1) letter('(');
    bool first = true;
    for (const rgast::Literal& l : mono->mono()) {
      if (l.sign == rgast::Sign::Any) continue;
      if (!first) and_();
      first = false;
      literal(l);
    }
    if (kept > 1) letter(')');
    letter(')');
  }

  /// The called core node, with the called language's own signals in its order.
  void lang_call(Pfx px, rgast::Ident lang) {
    std::string_view name = srcinfo::text(lang);
    if (node_name) {
      prints((*node_name)(name));
    } else {
      // Neither part holds a space or a newline: written as `prints` would.
      word(prefix);
      word(name);
    }
    word("_core(");
    iflag(px.f);
    letter(',');
    loc('X', px.x);
    letter(',');
    bool first = true;
    for (std::string_view s : check::domain_list(check::domain_of_language(srcinfo::name(lang)))) {
      if (!first) comma();
      first = false;
      atom(s);
    }
    letter(')');
  }

  void term(const Term& t) {
    switch (t.kind) {
      case TermKind::Var:
        return loc('X', t.var());
      case TermKind::LangCall:
        return lang_call(t.pfx(), t.lang());
      case TermKind::Trans:
        return trans(t.pfx(), t.mono());
    }
  }

  /// Most bytes a run of terms written in place may take: past them the
  /// printer's general path writes the terms, the same text when it fits.
  static constexpr long kMaxFitting = 1024;

  /// Text written in place after the printer's end and not yet committed:
  /// from `start` to `q`, the break column of the current line falling at
  /// `lim`. Pieces are added while each ends by `lim`, so that none of their
  /// spaces can break the line, and committed together: one room check and
  /// one commit for most equations.
  struct Run {
    char* start;
    char* q;
    char* lim;
    char* line;  // where the current line is at column `line_col`
    long line_col;
  };

  /// Opens a run at the printer's end, with room for a line and more.
  Run open_run() {
    char* s = p.chan->room(kMaxInPlace);
    return {s, s, s + std::clamp<long>(p.max_width - p.column, 0, kMaxFitting), s, p.column};
  }

  void close_run(const Run& r) {
    p.chan->commit(static_cast<size_t>(r.q - r.start));
    p.column = r.line_col + (r.q - r.line);
  }

  /// The indentation of the lines at the current level and the room of a
  /// line after it, found once for all the lines of a section; `n` is
  /// negative when the indentation is too wide for one fixed-size store.
  struct Indent {
    long n;
    long avail;
  };

  Indent indent() const {
    long n = static_cast<long>(p.indent_width) * p.level;
    if (n < 0 || n >= 64) return {-1, 0};
    return {n, std::clamp<long>(p.max_width - n, 0, kMaxFitting)};
  }

  /// Ends the line in the run as `cr` does at indentation `in`; false
  /// (nothing written) when the indentation is too wide.
  static bool run_newline(Run& r, Indent in) {
    if (in.n < 0) return false;
    // The usual indentation takes one eight-byte store.
    if (in.n < 8)
      std::memcpy(r.q, kit::pty::detail::kNewlineSpaces, 8);
    else
      std::memcpy(r.q, kit::pty::detail::kNewlineSpaces, 64);
    r.q += in.n + 1;
    r.line = r.q;
    r.line_col = in.n;
    r.lim = r.q + in.avail;
    return true;
  }

  /// Ends the line as `cr` does: in the run, true, when the line's text may
  /// be written there; otherwise the run is closed and the line ended by the
  /// printer, which writes the text.
  bool line_in_place(Run& r, Indent in) {
    if (run_newline(r, in)) return true;
    close_run(r);
    cr();
    return false;
  }

  /// Keeps a line's text written at r.q and ending at q when it ends by the
  /// break column; otherwise (false) closes the run before it, for the
  /// printer's general path to write it.
  bool keep_line(Run& r, char* q) {
    if (q > r.lim) {
      close_run(r);
      return false;
    }
    r.q = q;
    return true;
  }

  /// Ends the line as `cr` does and opens a run after the indentation.
  Run line_run(Indent in) {
    Run r = open_run();
    if (run_newline(r, in)) return r;
    cr();
    return open_run();
  }

  /// Writes " or " (unless `first`) and a term at r.q when the text ends by
  /// r.lim; false (r.q unchanged) otherwise.
  bool fitting_term(Run& r, bool first, const Term& t) const {
    char* q = first ? r.q : put8(r.q, " or     ", 4);
    q = put_term(q, r.lim, t);
    if (!q || q > r.lim) return false;
    r.q = q;
    return true;
  }

  /// The text of a term at q; null when it would pass `end` by more than a
  /// few bytes, or when it is a call named by `node_name`, which only the
  /// printer's general path writes.
  char* put_term(char* q, const char* end, const Term& t) const {
    switch (t.kind) {
      case TermKind::Var:
        *q = 'X';
        return put_number(q + 1, t.x);
      case TermKind::Trans:
        return fitting_mono(q, end, t);
      case TermKind::LangCall:
        return node_name ? nullptr : fitting_call(q, end, t);
    }
    return nullptr;
  }

  /// The text of a call at q, "<prefix><name>_core(<flag>,X<x>," and the
  /// called language's signals; null when it would pass `end`.
  char* fitting_call(char* q, const char* end, const Term& t) const {
    // "<flag>,X" for each flag, padded to one fixed-size store.
    static constexpr char kFlagX[3][9] = {"I0,X    ", "false,X ", "true,X  "};
    static constexpr uint8_t kFlagXSize[3] = {4, 7, 6};
    rgast::Ident lang = t.lang();
    std::string_view name = srcinfo::text(lang);
    if (q + prefix.size() + name.size() > end) return nullptr;
    q = put_name(q, prefix.data(), prefix.size());
    q = put8(put_name(q, name.data(), name.size()), "_core(  ", 6);
    auto f = static_cast<size_t>(t.f);
    q = put_number(put8(q, kFlagX[f], kFlagXSize[f]), t.x);
    *q++ = ',';
    bool first = true;
    for (std::string_view s : check::domain_list(check::domain_of_language(srcinfo::name(lang)))) {
      if (q + s.size() > end) return nullptr;
      q = first ? put8(q, "_       ", 1) : put8(q, ", _     ", 3);
      first = false;
      q = put_name(q, s.data(), s.size());
    }
    *q++ = ')';
    return q;
  }

  /// Writes n bytes at s, with no newline among them, as `prints` does: a
  /// space at or past the break column ends the line instead. The bytes are
  /// copied sixteen at a time: s has fifteen more that may be read.
  void breaking(const char* s, size_t n) {
    for (;;) {
      // Bytes before the break column are written as they are, and so are
      // those from there up to the next space.
      long before = std::clamp<long>(p.max_width - p.column, 0, static_cast<long>(n));
      auto j = static_cast<size_t>(before);
      while (j < n && s[j] != ' ') ++j;
      char* d = p.chan->room(kMaxFitting + 256);
      for (size_t i = 0; i < j; i += 16) std::memcpy(d + i, s + i, 16);
      p.chan->commit(j);
      p.column += static_cast<long>(j);
      if (j == n) return;
      cr();
      s += j + 1;
      n -= j + 1;
    }
  }

  /// Writes " or " (unless `first`) and a term as the printer's general path
  /// does, breaking the line at its spaces past the break column.
  void general_term(bool first, const Term& t) {
    // The text is put together first when it is not too long, and the
    // printer breaks it at once.
    char buf[kMaxFitting + 256];
    char* q = first ? buf : put8(buf, " or     ", 4);
    q = put_term(q, buf + kMaxFitting, t);
    if (q && q <= buf + kMaxFitting) return breaking(buf, static_cast<size_t>(q - buf));
    if (!first) {
      space();
      word("or");
      space();
    }
    term(t);
  }

  /// The literals that are not don't-care: nearly always all of them.
  static size_t kept_count(rgast::Mono mono) {
    for (const rgast::Literal& l : mono) {
      if (l.sign != rgast::Sign::Any) continue;
      size_t kept = 0;
      for (const rgast::Literal& k : mono) kept += k.sign != rgast::Sign::Any;
      return kept;
    }
    return mono.size();
  }

  /// The text of a transition at q, "(P<x> and " ... ")", the literals kept
  /// joined by " and ", in parentheses when several; don't-care literals are
  /// left out. Returns its end, or null when it would pass `end`.
  char* fitting_mono(char* q, const char* end, const Term& t) const {
    const rgast::Exp* node = t.mono();
    MonoText& known = mono_texts[(reinterpret_cast<uintptr_t>(node) >> 4) % kMonoTexts];
    bool hit = known.node == node && known.emission == emission;
    size_t kept = hit ? 2 : kept_count(node->mono());
    if (kept == 0) {
      *q++ = 'P';
      return put_number(q, t.x);
    }
    q = put8(put_number(put8(q, "(P      ", 2), t.x), " and    ", 5);
    if (hit) {
      std::memcpy(q, known.text, sizeof known.text);
      q += known.size;
      *q++ = ')';
      return q;
    }
    // The separator and the sign's text are stores of fixed size whose
    // lengths come from tables: which literal is negated is data, and a
    // branch on it would be mispredicted often.
    static constexpr char kSignText[2][9] = {"_       ", "not _   "};
    static constexpr uint8_t kSignSize[2] = {1, 5};
    static_assert(static_cast<int>(rgast::Sign::Pos) == 0 && static_cast<int>(rgast::Sign::Neg) == 1);
    char* const literals = q;
    if (kept > 1) *q++ = '(';
    size_t separator = 0;  // " and " is written before each literal but the first
    for (const rgast::Literal& l : node->mono()) {
      if (l.sign == rgast::Sign::Any) continue;
      std::string_view name = srcinfo::text_of_name(l.number);
      if (q + name.size() > end) return nullptr;
      q = put8(q, " and    ", separator);
      separator = 5;
      auto sign = static_cast<size_t>(l.sign);
      q = put8(q, kSignText[sign], kSignSize[sign]);
      q = put_name(q, name.data(), name.size());
    }
    if (kept > 1) *q++ = ')';
    if (q - literals <= static_cast<long>(sizeof known.text)) {
      known.node = node;
      known.emission = emission;
      known.size = static_cast<uint8_t>(q - literals);
      // The text has room to spare past its end: one fixed-size copy.
      std::memcpy(known.text, literals, sizeof known.text);
    }
    *q++ = ')';
    return q;
  }

  /// The terms of `e` joined by " or ", added to the open run `r`, which is
  /// open again on return.
  void exp(Run& r, const GExp& e) {
    if (e.empty()) {
      close_run(r);
      word("false");
      r = open_run();
      return;
    }
    bool first = true;
    e.for_each([&](const Term& t) {
      bool was_first = first;
      first = false;
      if (fitting_term(r, was_first, t)) return;
      close_run(r);
      general_term(was_first, t);
      r = open_run();
    });
  }

  static std::string_view iflag_text(IFlag f) {
    return f == IFlag::Absent ? "I0" : f == IFlag::False ? "false" : "true";
  }

  /// " = "
  void equals() {
    space();
    letter('=');
    space();
  }

  /// Adds the equation of the delayed flow (px.f, px.x) of variable n on a
  /// new line of the open run `r`, which is open again on return.
  void predef(Run& r, Indent in, uint32_t n, const Decimal& digits, Pfx px) {
    // " = <flag> -> pre X" for each flag, padded to one fixed-size store.
    static constexpr char kMiddle[3][24] = {" = I0 -> pre X", " = false -> pre X",
                                            " = true -> pre X"};
    static constexpr uint8_t kMiddleSize[3] = {14, 17, 16};
    if (line_in_place(r, in)) {
      auto f = static_cast<size_t>(px.f);
      char* q = r.q;
      *q = 'P';
      q = digits.put(q + 1);
      std::memcpy(q, kMiddle[f], sizeof kMiddle[f]);
      q += kMiddleSize[f];
      // The delayed flow of X<n> is P<n>: the same digits.
      q = px.x == n ? digits.put(q) : put_number(q, px.x);
      *q++ = ';';
      if (keep_line(r, q)) return;
    }
    loc('P', n);
    equals();
    iflag(px.f);
    space();
    word("->");
    space();
    word("pre");
    space();
    loc('X', px.x);
    letter(';');
    r = open_run();
  }

  /// The terms of `e`, ";" and the equation of the delayed flow of variable
  /// n (whose digits are given) if it has one, from the open run `r`, which
  /// is closed then.
  void end_equation(Run& r, Indent in, uint32_t n, const Decimal& digits, const GExp& e) {
    exp(r, e);
    // A letter never breaks the line: it needs no room check.
    *r.q++ = ';';
    if (std::optional<Pfx> px = pfxs.find(n)) predef(r, in, n, digits, *px);
    close_run(r);
  }

  /// ": bool" followed by `end`.
  /// A constant text with spaces but no newline: one write when it ends by the
  /// break column, so that none of its spaces could break the line; the
  /// printer's general path, which breaks as `space` does, otherwise.
  void phrase(std::string_view s) {
    if (p.column + static_cast<long>(s.size()) <= p.max_width) return word(s);
    prints(s);
  }

  void colon_bool(std::string_view end) {
    letter(':');
    space();
    word("bool");
    word(end);
  }

  /// The var lines of the defined variables, "X<n>: bool;" or, with a
  /// delayed flow, "X<n>, P<n>: bool;", in runs of lines.
  [[gnu::flatten]] void var_lines(const Defs& defs) {
    Run r = open_run();
    Indent in = indent();
    defs.for_each([&](const Def& d) {
      // Past this, a run may lack the room for one more line.
      constexpr long kMostLines = static_cast<long>(kMaxInPlace) - 256;
      if (r.q - r.start > kMostLines) {
        close_run(r);
        r = open_run();
      }
      bool delayed = pfxs.find(d.n).has_value();
      if (line_in_place(r, in)) {
        char* q = r.q;
        *q = 'X';
        q = put_number(q + 1, d.n);
        if (delayed) {
          Decimal digits = Decimal::of(r.q + 1, q);
          q = digits.put(put8(q, ", P     ", 3));
        }
        q = put8(q, ": bool; ", 7);
        if (keep_line(r, q)) return;
      }
      loc('X', d.n);
      if (delayed) {
        comma();
        loc('P', d.n);
      }
      colon_bool(";");
      r = open_run();
    });
    close_run(r);
  }

  /// The equation of variable d.n, "X<n> = " and its terms, as one run.
  void dodef(const Def& d, Indent in) {
    Run r = line_run(in);
    char* q = r.q;
    *q = 'X';
    q = put_number(q + 1, d.n);
    Decimal digits = Decimal::of(r.q + 1, q);
    q = put8(q, " =      ", 3);
    if (!keep_line(r, q)) {
      loc('X', d.n);
      equals();
      r = open_run();
    }
    end_equation(r, in, d.n, digits, d.e);
  }

  /// The equations of the output and of the defined variables.
  [[gnu::flatten]] void equations(const Grammar& g) {
    Run r = open_run();
    Indent in = indent();
    end_equation(r, in, 0, Decimal{"0", 1}, g.output);
    g.defs.for_each([&](const Def& d) { dodef(d, in); });
  }

  /// Writes ", " (unless `first`) and the atom of `signal` in place, with one
  /// room check, when the text ends by the break column; false (nothing
  /// written) otherwise.
  bool fitting_atom(bool first, std::string_view signal) {
    long len = static_cast<long>(signal.size()) + (first ? 1 : 3);
    if (len > std::min<long>(p.max_width - p.column, kMaxFitting)) return false;
    char* q = p.chan->room(kMaxInPlace);
    q = first ? put8(q, "_       ", 1) : put8(q, ", _     ", 3);
    put_name(q, signal.data(), signal.size());
    p.chan->commit(static_cast<size_t>(len));
    p.column += len;
    return true;
  }

  /// The signals' atoms after ", " each, or between them only when `first`.
  void signal_list(std::span<const std::string_view> signals, bool first = true) {
    for (std::string_view s : signals) {
      if (!fitting_atom(first, s)) {
        if (!first) comma();
        atom(s);
      }
      first = false;
    }
  }

  /// "node <name>("
  void node(std::string_view name) {
    phrase("node ");
    prints(name);
    letter('(');
  }

  /// ") returns (ok: bool);" and a newline.
  void returns() {
    phrase(") returns (ok: bool);");
    cr();
  }

  /// "ok = "
  void ok() {
    phrase("ok = ");
  }

  /// The text of the signal line, "_a, _b, ...", put together once for the
  /// three places that hold it; not `in_place` when the headers take the
  /// printer's general path.
  struct SignalLine {
    static constexpr size_t kMost = 128;  // longer ones never fit the usual line
    char buf[kMost + 32];                 // room to spare for fixed-size stores and loads
    std::string_view text;
    bool in_place = false;
  };

  void signal_line(std::span<const std::string_view> signals, std::string_view core_name,
                   SignalLine& line) const {
    if (!headers_in_place(core_name)) return;
    char* q = line.buf;
    bool first = true;
    for (std::string_view s : signals) {
      if (q + s.size() + 3 > line.buf + SignalLine::kMost) return;
      q = first ? put8(q, "_       ", 1) : put8(q, ", _     ", 3);
      first = false;
      q = put_name(q, s.data(), s.size());
    }
    line.text = std::string_view(line.buf, static_cast<size_t>(q - line.buf));
    line.in_place = true;
  }

  /// Commits the fixed text from `start` to q: it ends with a newline at level 0.
  void commit_lines(char* start, char* q) {
    p.chan->commit(static_cast<size_t>(q - start));
    p.column = 0;
  }

  /// Whether the node headers may be written in place: a fresh printer at the
  /// usual indentation, and node names that the printer would write as they are.
  bool headers_in_place(std::string_view name) const {
    if (p.column != 0 || p.level != 0 || p.indent_width != 3 || name.size() > kMaxFitting)
      return false;
    return !has_space_or_newline(name);
  }

  /// The core node's header, up to its `returns` line, written in place with
  /// one room check when its signal line ends by the break column: none of its
  /// spaces can break a line then. False (nothing written) otherwise.
  bool fitting_core_header(std::string_view core_name, const SignalLine& line) {
    if (!line.in_place) return false;
    if (static_cast<long>(std::max<size_t>(line.text.size() + 9, 21)) > p.max_width) return false;
    char* const start = p.chan->room(kMaxInPlace);
    char* q = start;
    std::memcpy(q, "node ", 5);
    q = put_name(q + 5, core_name.data(), core_name.size());
    static constexpr std::string_view kFlags = "(\n   I0, X0: bool;\n   ";
    std::memcpy(q, kFlags.data(), kFlags.size());
    q = put_chunks(q + kFlags.size(), line.text);
    static constexpr std::string_view kReturns = ": bool\n) returns (ok: bool);\n";
    std::memcpy(q, kReturns.data(), kReturns.size());
    commit_lines(start, q + kReturns.size());
    return true;
  }

  void core(std::string_view core_name, std::span<const std::string_view> signals,
            const SignalLine& line, const Grammar& g) {
    if (!fitting_core_header(core_name, line)) {
      node(core_name);
      tab();
      cr();
      phrase("I0, X0: bool;");
      cr();
      signal_list(signals);
      phrase(": bool");
      untab();
      cr();
      returns();
    }
    // Each part below starts at column 0 of level 0: the lines written in
    // place are those the printer writes at the usual indentation and width.
    bool usual = p.indent_width == 3 && p.max_width >= 13;
    if (!pfxs.empty() || !g.defs.empty()) {
      if (usual) {
        if (pfxs.find(0))
          lines("var\n   P0:  bool;", 13);
        else
          lines("var", 3);
        tab();
      } else {
        word("var");
        tab();
        if (pfxs.find(0)) {
          cr();
          phrase("P0:  bool;");
        }
      }
      var_lines(g.defs);
      untab();
      cr();
    }
    if (usual) {
      lines("let\n   ok = ", 8);
      tab();
    } else {
      word("let");
      tab();
      cr();
      ok();
    }
    equations(g);
    untab();
    if (usual) return lines("\ntel\n", 0);
    cr();
    word("tel");
    cr();
  }

  /// Writes constant lines, which leave the printer at `column`, with one room check.
  void lines(std::string_view s, long column) {
    std::memcpy(p.chan->room(s.size()), s.data(), s.size());
    p.chan->commit(s.size());
    p.column = column;
  }

  /// The whole wrapper node written in place with one room check when both
  /// its header and its equation end by the break column. False (nothing
  /// written) otherwise.
  bool fitting_wrapper(std::string_view name, std::string_view core_name, const SignalLine& line) {
    static constexpr std::string_view kReturns = ": bool) returns (ok: bool);\nlet\n   ok = ";
    static constexpr std::string_view kCall = "(true, false";
    static constexpr std::string_view kEnd = ");\ntel\n";
    if (!line.in_place) return false;
    size_t list_size = line.text.size();
    size_t header = 6 + name.size() + list_size + 27;  // "node <name>(" ... "(ok: bool);"
    size_t call = 8 + core_name.size() + kCall.size() + (list_size == 0 ? 0 : 2 + list_size) + 2;
    if (static_cast<long>(std::max(header, call)) > p.max_width) return false;
    char* const start = p.chan->room(kMaxInPlace);
    char* q = start;
    std::memcpy(q, "node ", 5);
    q = put_name(q + 5, name.data(), name.size());
    *q++ = '(';
    q = put_chunks(q, line.text);
    std::memcpy(q, kReturns.data(), kReturns.size());
    q = put_name(q + kReturns.size(), core_name.data(), core_name.size());
    std::memcpy(q, kCall.data(), kCall.size());
    q += kCall.size();
    if (!line.text.empty()) q = put_chunks(put8(q, ", _     ", 2), line.text);
    std::memcpy(q, kEnd.data(), kEnd.size());
    commit_lines(start, q + kEnd.size());
    return true;
  }

  void wrapper(std::string_view name, std::string_view core_name,
               std::span<const std::string_view> signals, const SignalLine& line) {
    if (fitting_wrapper(name, core_name, line)) return;
    node(name);
    signal_list(signals);
    phrase(": bool");
    returns();
    word("let");
    tab();
    cr();
    ok();
    prints(core_name);
    phrase("(true, false");
    signal_list(signals, false);
    word(");");
    untab();
    cr();
    word("tel");
    cr();
  }
};

}  // namespace

namespace {

/// Both nodes of a language.
void emit(Emitter& em, std::string_view name, std::span<const std::string_view> signals,
          const Grammar& g) {
  // "<name>_core": put together on the stack when short, as it nearly always is.
  std::string long_name;
  char buf[64];
  std::string_view core_name;
  if (name.size() + 5 + 8 <= sizeof buf) {
    put8(put_name(buf, name.data(), name.size()), "_core   ", 5);
    core_name = std::string_view(buf, name.size() + 5);
  } else {
    long_name = std::string(name) + "_core";
    core_name = long_name;
  }
  Emitter::SignalLine line;
  em.signal_line(signals, core_name, line);
  em.core(core_name, signals, line, g);
  em.wrapper(name, core_name, signals, line);
}

}  // namespace

void dump_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g) {
  Emitter em{kit::pty::make(out), &node_name, {}, g.pfxs};
  std::string name = node_name(lang);
  emit(em, name, signals, g.grammar);
}

void dump_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g) {
  Emitter em{kit::pty::make(out), nullptr, node_prefix.prefix, g.pfxs};
  std::string_view prefix = node_prefix.prefix;
  // "<prefix><lang>": on the stack when short, as it nearly always is.
  char buf[64];
  if (prefix.size() + lang.size() + 8 <= sizeof buf) {
    put_name(put_name(buf, prefix.data(), prefix.size()), lang.data(), lang.size());
    return emit(em, std::string_view(buf, prefix.size() + lang.size()), signals, g.grammar);
  }
  emit(em, std::string(prefix) + std::string(lang), signals, g.grammar);
}

void rg_to_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e) {
  dump_lustre(out, node_name, lang, signals, lrg_of_exp(e));
}

}  // namespace compile
