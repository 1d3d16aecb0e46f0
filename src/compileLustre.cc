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

/// Most bytes a piece written in place may take (what a channel's `room` gives).
constexpr size_t kMaxInPlace = 4096;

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

/// A number's decimal digits, converted once for the places that write it.
/// The buffer is copied whole (a fixed-size store) by writers that have the room.
struct Decimal {
  char digits[16] = {};
  uint8_t size;
  explicit Decimal(uint32_t n) : size(static_cast<uint8_t>(put_number(digits, n) - digits)) {}
};

/// Copies a name of n bytes to q; returns its end. Names of 1 to 16 bytes
/// take two or three fixed-size loads and stores that may overlap.
inline char* put_name(char* q, const char* s, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(q, &a, 8);
    std::memcpy(q + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(q, &a, 4);
    std::memcpy(q + n - 4, &b, 4);
  } else if (n > 0 && n < 4) {
    q[0] = s[0];
    q[n / 2] = s[n / 2];
    q[n - 1] = s[n - 1];
  } else {
    std::memcpy(q, s, n);
  }
  return q + n;
}

/// Writes the first `n` bytes of a constant padded to eight: one fixed-size
/// store, the bytes past `n` being overwritten by what follows.
inline char* put8(char* q, const char (&text)[9], size_t n) {
  std::memcpy(q, text, 8);
  return q + n;
}

/// One language's text: its printer and what the pieces need to look up.
struct Emitter {
  Printer p;
  const NodeName* node_name;  // null: nodes are named by `prefix` and the language's name
  std::string_view prefix;
  const Pfxs& pfxs;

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

  /// Most bytes a term written in place may take: longer ones take the
  /// printer's general path, which writes the same text when it fits.
  static constexpr long kMaxFitting = 1024;

  /// Writes " or " (unless `first`) and a variable or a transition in place,
  /// with one room check, when the whole text ends by the break column, so
  /// that none of its spaces can break the line; false (nothing written)
  /// otherwise. The text is written as it is measured and committed if it fits.
  bool fitting_term(bool first, const Term& t) {
    long avail = std::min<long>(p.max_width - p.column, kMaxFitting);
    if (avail <= 0 || t.kind == TermKind::LangCall) return false;
    char* const start = p.chan->room(kMaxInPlace);
    char* q = first ? start : put8(start, " or     ", 4);
    if (t.kind == TermKind::Var) {
      *q++ = 'X';
      q = put_number(q, t.x);
    } else {
      q = fitting_mono(q, start + avail, t);
      if (!q) return false;
    }
    auto len = static_cast<long>(q - start);
    if (len > avail) return false;
    p.chan->commit(static_cast<size_t>(len));
    p.column += len;
    return true;
  }

  /// The text of a transition at q, "(P<x> and " ... ")", the literals kept
  /// joined by " and ", in parentheses when several; don't-care literals are
  /// left out. Returns its end, or null when it would pass `end`.
  static char* fitting_mono(char* q, const char* end, const Term& t) {
    rgast::Mono mono = t.mono()->mono();
    size_t kept = 0;
    for (const rgast::Literal& l : mono) kept += l.sign != rgast::Sign::Any;
    if (kept == 0) {
      *q++ = 'P';
      return put_number(q, t.x);
    }
    q = put8(q, "(P      ", 2);
    q = put_number(q, t.x);
    q = put8(q, " and (  ", kept > 1 ? 6 : 5);
    bool first = true;
    for (const rgast::Literal& l : mono) {
      if (l.sign == rgast::Sign::Any) continue;
      std::string_view name = srcinfo::text(l.name);
      if (q + name.size() > end) return nullptr;
      if (!first) q = put8(q, " and    ", 5);
      first = false;
      q = l.sign == rgast::Sign::Neg ? put8(q, "not _   ", 5) : put8(q, "_       ", 1);
      q = put_name(q, name.data(), name.size());
    }
    return put8(q, "))      ", kept > 1 ? 2 : 1);
  }

  void exp(const GExp& e) {
    if (e.empty()) return word("false");
    bool first = true;
    e.for_each([&](const Term& t) {
      bool was_first = first;
      first = false;
      if (fitting_term(was_first, t)) return;
      if (!was_first) {
        space();
        word("or");
        space();
      }
      term(t);
    });
  }

  /// Text of a few pieces written in place, with one room check for all.
  struct InPlace {
    char* start;
    char* q;
    void put(std::string_view t) {
      std::memcpy(q, t.data(), t.size());
      q += t.size();
    }
    void put(char c) { *q++ = c; }
    /// Writes sixteen bytes, of which the digits count: the room has them to spare.
    void num(const Decimal& d) {
      std::memcpy(q, d.digits, sizeof d.digits);
      q += d.size;
    }
  };
  /// Most bytes an `InPlace` text may take, and sixteen to spare.
  static constexpr size_t kInPlaceLine = 64;

  InPlace in_place() {
    char* s = p.chan->room(kInPlaceLine);
    return {s, s};
  }

  /// Ends the line as `cr` does, with the same room check as the text that follows.
  InPlace new_line() {
    long n = static_cast<long>(p.indent_width) * p.level;
    if (n < 0 || n >= 64) {
      cr();
      return in_place();
    }
    char* s = p.chan->room(64 + kInPlaceLine);
    std::memcpy(s, kit::pty::detail::kNewlineSpaces, 64);
    p.chan->commit(static_cast<size_t>(n) + 1);
    p.column = n;
    s += n + 1;
    return {s, s};
  }

  /// Commits the text when it ends by the break column, so that none of its
  /// spaces could have broken the line; false (nothing written) otherwise.
  bool commit_fitting(const InPlace& t) {
    auto len = static_cast<size_t>(t.q - t.start);
    if (p.column + static_cast<long>(len) > p.max_width) return false;
    p.chan->commit(len);
    p.column += static_cast<long>(len);
    return true;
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

  /// The equation of the delayed flow of variable n, if it has one.
  void dopredef(uint32_t n) {
    if (pfxs.find(n)) dopredef(n, Decimal(n));
  }
  void dopredef(uint32_t n, const Decimal& digits) {
    std::optional<Pfx> px = pfxs.find(n);
    if (!px) return;
    // " = <flag> -> pre X" for each flag, padded to one fixed-size store.
    static constexpr char kMiddle[3][24] = {" = I0 -> pre X", " = false -> pre X",
                                            " = true -> pre X"};
    static constexpr uint8_t kMiddleSize[3] = {14, 17, 16};
    auto f = static_cast<size_t>(px->f);
    InPlace t = new_line();
    t.put('P');
    t.num(digits);
    std::memcpy(t.q, kMiddle[f], sizeof kMiddle[f]);
    t.q += kMiddleSize[f];
    // The delayed flow of X<n> is P<n>: the same digits.
    t.num(px->x == n ? digits : Decimal(px->x));
    t.put(';');
    if (commit_fitting(t)) return;
    loc('P', n);
    equals();
    iflag(px->f);
    space();
    word("->");
    space();
    word("pre");
    space();
    loc('X', px->x);
    letter(';');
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

  void dovar(const Def& d) {
    bool delayed = pfxs.find(d.n).has_value();
    Decimal digits(d.n);
    InPlace t = new_line();
    t.put('X');
    t.num(digits);
    if (delayed) {
      t.put(", P");
      t.num(digits);
    }
    t.put(": bool;");
    if (commit_fitting(t)) return;
    loc('X', d.n);
    if (delayed) {
      comma();
      loc('P', d.n);
    }
    colon_bool(";");
  }

  void dodef(const Def& d) {
    Decimal digits(d.n);
    InPlace t = new_line();
    t.put('X');
    t.num(digits);
    t.put(" = ");
    if (!commit_fitting(t)) {
      loc('X', d.n);
      equals();
    }
    exp(d.e);
    letter(';');
    dopredef(d.n, digits);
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
  void node(const std::string& name) {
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

  /// The signals' atoms at q after ", " each, or between them only when
  /// `first`, with room to spare; returns their end.
  static char* put_signals(char* q, std::span<const std::string_view> signals, bool first = true) {
    for (std::string_view s : signals) {
      q = first ? put8(q, "_       ", 1) : put8(q, ", _     ", 3);
      first = false;
      q = put_name(q, s.data(), s.size());
    }
    return q;
  }

  /// Commits the fixed text from `start` to q: it ends with a newline at level 0.
  void commit_lines(char* start, char* q) {
    p.chan->commit(static_cast<size_t>(q - start));
    p.column = 0;
  }

  /// Whether the node headers may be written in place: a fresh printer at the
  /// usual indentation, and node names that the printer would write as they are.
  bool headers_in_place(std::string_view name) const {
    return p.column == 0 && p.level == 0 && p.indent_width == 3 && name.size() <= kMaxFitting &&
           !std::memchr(name.data(), ' ', name.size()) &&
           !std::memchr(name.data(), '\n', name.size());
  }

  /// The core node's header, up to its `returns` line, written in place with
  /// one room check when its signal line ends by the break column: none of its
  /// spaces can break a line then. False (nothing written) otherwise.
  bool fitting_core_header(std::string_view core_name, std::span<const std::string_view> signals,
                           size_t list_size) {
    if (static_cast<long>(std::max<size_t>(list_size + 9, 21)) > p.max_width) return false;
    char* const start = p.chan->room(kMaxInPlace);
    char* q = start;
    std::memcpy(q, "node ", 5);
    q = put_name(q + 5, core_name.data(), core_name.size());
    static constexpr std::string_view kFlags = "(\n   I0, X0: bool;\n   ";
    std::memcpy(q, kFlags.data(), kFlags.size());
    q = put_signals(q + kFlags.size(), signals);
    static constexpr std::string_view kReturns = ": bool\n) returns (ok: bool);\n";
    std::memcpy(q, kReturns.data(), kReturns.size());
    commit_lines(start, q + kReturns.size());
    return true;
  }

  void core(const std::string& core_name, std::span<const std::string_view> signals,
            size_t list_size, const Grammar& g) {
    if (!fitting_core_header(core_name, signals, list_size)) {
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
      g.defs.for_each([&](const Def& d) { dovar(d); });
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
    exp(g.output);
    letter(';');
    dopredef(0);
    g.defs.for_each([&](const Def& d) { dodef(d); });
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
  bool fitting_wrapper(std::string_view name, std::string_view core_name,
                       std::span<const std::string_view> signals, size_t list_size) {
    static constexpr std::string_view kReturns = ": bool) returns (ok: bool);\nlet\n   ok = ";
    static constexpr std::string_view kCall = "(true, false";
    static constexpr std::string_view kEnd = ");\ntel\n";
    size_t header = 6 + name.size() + list_size + 27;  // "node <name>(" ... "(ok: bool);"
    size_t call = 8 + core_name.size() + kCall.size() + (signals.empty() ? 0 : 2 + list_size) + 2;
    if (static_cast<long>(std::max(header, call)) > p.max_width) return false;
    char* const start = p.chan->room(kMaxInPlace);
    char* q = start;
    std::memcpy(q, "node ", 5);
    q = put_name(q + 5, name.data(), name.size());
    *q++ = '(';
    q = put_signals(q, signals);
    std::memcpy(q, kReturns.data(), kReturns.size());
    q = put_name(q + kReturns.size(), core_name.data(), core_name.size());
    std::memcpy(q, kCall.data(), kCall.size());
    q += kCall.size();
    if (!signals.empty()) q = put_signals(q, signals, false);
    std::memcpy(q, kEnd.data(), kEnd.size());
    commit_lines(start, q + kEnd.size());
    return true;
  }

  void wrapper(const std::string& name, const std::string& core_name,
               std::span<const std::string_view> signals, size_t list_size) {
    if (fitting_wrapper(name, core_name, signals, list_size)) return;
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
void emit(Emitter& em, const std::string& name, std::span<const std::string_view> signals,
          const Grammar& g) {
  std::string core_name = name + "_core";
  // The size of "_a, _b, ...": the signal line's text.
  size_t list_size = 0;
  for (std::string_view s : signals) list_size += s.size() + 3;
  list_size -= signals.empty() ? 0 : 2;
  if (!em.headers_in_place(core_name)) list_size = kMaxInPlace;  // too long for any line
  em.core(core_name, signals, list_size, g);
  em.wrapper(name, core_name, signals, list_size);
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
  std::string name = std::string(node_prefix.prefix) + std::string(lang);
  emit(em, name, signals, g.grammar);
}

void rg_to_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e) {
  dump_lustre(out, node_name, lang, signals, lrg_of_exp(e));
}

}  // namespace compile

namespace compile {

namespace {

/// The bytes of a word of at most eight, first byte lowest: one compare per keyword.
constexpr uint64_t pack(std::string_view w) {
  uint64_t k = 0;
  for (size_t i = w.size(); i-- > 0;) k = k << 8 | static_cast<uint8_t>(w[i]);
  return k;
}

}  // namespace

bool is_lustre_keyword(std::string_view word) {
  // Reserved by the Lustre dialects in common use (V6, Kind 2, LustreC and
  // their code generators): a node so named is read as the keyword. Each is
  // two to eight bytes, none zero; a word that does not end in a zero byte
  // packs as a keyword only when it has the keyword's bytes and size.
  if (word.size() < 2 || word.size() > 8 || word.back() == '\0') return false;
  switch (pack(word)) {
    case pack("and"): case pack("assert"): case pack("bool"): case pack("const"):
    case pack("current"): case pack("div"): case pack("else"): case pack("enum"):
    case pack("false"): case pack("fby"): case pack("function"): case pack("if"):
    case pack("include"): case pack("int"): case pack("let"): case pack("merge"):
    case pack("mod"): case pack("node"): case pack("nor"): case pack("not"):
    case pack("of"): case pack("or"): case pack("pre"): case pack("real"):
    case pack("returns"): case pack("struct"): case pack("tel"): case pack("then"):
    case pack("true"): case pack("type"): case pack("var"): case pack("when"):
    case pack("with"): case pack("xor"):
      return true;
    default:
      return false;
  }
}

}  // namespace compile
