// The Lustre text of a language: a core node computing the observer from a
// start flow and an initial flag, and a wrapper node that runs it from the
// first instant. The emitter knows where its spaces are, so it writes words
// and breakable spaces to the printer, which then need not look at every byte.
#include <algorithm>
#include <charconv>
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

/// A number's decimal digits, converted once for the places that write it.
/// The buffer is copied whole (a fixed-size store) by writers that have the room.
struct Decimal {
  char digits[10];
  uint8_t size;
  explicit Decimal(uint32_t n)
      : size(static_cast<uint8_t>(std::to_chars(digits, digits + 10, n).ptr - digits)) {}
};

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
    constexpr size_t kMax = 11;  // the letter and ten digits
    char* buf = p.chan->room(kMax);
    buf[0] = c;
    size_t len = static_cast<size_t>(std::to_chars(buf + 1, buf + kMax, n).ptr - buf);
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
        return loc('X', t.var);
      case TermKind::LangCall:
        return lang_call(t.pfx, t.lang);
      case TermKind::Trans:
        return trans(t.pfx, t.mono);
    }
  }

  /// Writes `sep` and a transition in place, with one room check, when the
  /// whole text ends by the break column, so that none of its spaces can
  /// break the line; false (nothing written) otherwise.
  bool fitting_trans(std::string_view sep, Pfx px, const rgast::Exp* mono) {
    size_t kept = 0;
    size_t literals = 0;  // "not " and "_name" of the kept literals
    for (const rgast::Literal& l : mono->mono()) {
      if (l.sign == rgast::Sign::Any) continue;
      ++kept;
      literals += (l.sign == rgast::Sign::Neg ? 4 : 0) + 1 + l.name->size;
    }
    Decimal digits(px.x);
    size_t len = sep.size() + 1 + digits.size;
    // "(P<x> and " ... ")", the literals joined by " and ", in parentheses when several.
    if (kept > 0) len += 1 + 5 + literals + 5 * (kept - 1) + (kept > 1 ? 2 : 0) + 1;
    // The digits are copied as a whole buffer: the room has that much to spare.
    if (p.column + static_cast<long>(len) > p.max_width || len + sizeof digits.digits > kMaxInPlace)
      return false;
    char* const start = p.chan->room(len + sizeof digits.digits);
    char* q = start;
    auto put = [&](std::string_view t) {
      std::memcpy(q, t.data(), t.size());
      q += t.size();
    };
    put(sep);
    if (kept > 0) *q++ = '(';
    *q++ = 'P';
    std::memcpy(q, digits.digits, sizeof digits.digits);
    q += digits.size;
    if (kept > 0) {
      put(" and ");
      if (kept > 1) *q++ = '(';
      bool first = true;
      for (const rgast::Literal& l : mono->mono()) {
        if (l.sign == rgast::Sign::Any) continue;
        if (!first) put(" and ");
        first = false;
        if (l.sign == rgast::Sign::Neg) put("not ");
        *q++ = '_';
        put(srcinfo::text(l.name));
      }
      if (kept > 1) *q++ = ')';
      *q++ = ')';
    }
    p.chan->commit(len);
    p.column += static_cast<long>(len);
    return true;
  }

  void exp(const GExp& e) {
    if (e.empty()) return word("false");
    bool first = true;
    e.for_each([&](const Term& t) {
      std::string_view sep = first ? "" : " or ";
      first = false;
      if (t.kind == TermKind::Trans && fitting_trans(sep, t.pfx, t.mono)) return;
      if (!sep.empty()) {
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
    void num(uint32_t n) { q = std::to_chars(q, q + 10, n).ptr; }
    /// Writes ten bytes, of which the digits count: the room has them to spare.
    void num(const Decimal& d) {
      std::memcpy(q, d.digits, sizeof d.digits);
      q += d.size;
    }
  };
  /// Most bytes an `InPlace` text may take, and ten to spare.
  static constexpr size_t kInPlaceLine = 64;

  InPlace in_place() {
    char* s = p.chan->room(kInPlaceLine);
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
    const Pfx* px = pfxs.find(n);
    if (!px) return;
    cr();
    InPlace t = in_place();
    t.put('P');
    t.num(digits);
    t.put(" = ");
    t.put(iflag_text(px->f));
    t.put(" -> pre X");
    t.num(px->x);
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
    cr();
    bool delayed = pfxs.find(d.n) != nullptr;
    Decimal digits(d.n);
    InPlace t = in_place();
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
    cr();
    Decimal digits(d.n);
    InPlace t = in_place();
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

  void signal_list(std::span<const std::string_view> signals) {
    for (size_t i = 0; i < signals.size(); ++i) {
      if (i) comma();
      atom(signals[i]);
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

  void core(const std::string& core_name, std::span<const std::string_view> signals,
            const Grammar& g) {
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
    if (!pfxs.empty() || !g.defs.empty()) {
      word("var");
      tab();
      if (pfxs.find(0)) {
        cr();
        phrase("P0:  bool;");
      }
      g.defs.for_each([&](const Def& d) { dovar(d); });
      untab();
      cr();
    }
    word("let");
    tab();
    cr();
    ok();
    exp(g.output);
    letter(';');
    dopredef(0);
    g.defs.for_each([&](const Def& d) { dodef(d); });
    untab();
    cr();
    word("tel");
    cr();
  }

  void wrapper(const std::string& name, const std::string& core_name,
               std::span<const std::string_view> signals) {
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
    for (std::string_view s : signals) {
      comma();
      atom(s);
    }
    word(");");
    untab();
    cr();
    word("tel");
    cr();
  }
};

}  // namespace

void dump_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g) {
  Emitter em{kit::pty::make(out), &node_name, {}, g.pfxs};
  std::string name = node_name(lang);
  std::string core_name = name + "_core";
  em.core(core_name, signals, g.grammar);
  em.wrapper(name, core_name, signals);
}

void dump_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g) {
  Emitter em{kit::pty::make(out), nullptr, node_prefix.prefix, g.pfxs};
  std::string name = std::string(node_prefix.prefix) + std::string(lang);
  std::string core_name = name + "_core";
  em.core(core_name, signals, g.grammar);
  em.wrapper(name, core_name, signals);
}

void rg_to_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e) {
  dump_lustre(out, node_name, lang, signals, lrg_of_exp(e));
}

}  // namespace compile

namespace compile {

bool is_lustre_keyword(std::string_view word) {
  // Reserved by the Lustre dialects in common use (V6, Kind 2, LustreC and
  // their code generators): a node so named is read as the keyword.
  static constexpr std::string_view kKeywords[] = {
      "and",    "assert", "bool",  "const",  "current", "div",  "else",     "enum",
      "false",  "fby",    "function", "if",  "include", "int",  "let",      "merge",
      "mod",    "node",   "nor",   "not",    "of",      "or",   "pre",      "real",
      "returns", "struct", "tel",  "then",   "true",    "type", "var",      "when",
      "with",   "xor",
  };
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

}  // namespace compile
