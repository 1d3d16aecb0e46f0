// The Lustre text of a language: a core node computing the observer from a
// start flow and an initial flag, and a wrapper node that runs it from the
// first instant. Pieces are gathered in a buffer and handed to the printer in
// long runs: the printer looks at every byte, and tiny writes cost more than
// the bytes.
#include <charconv>
#include <string>

#include "check.h"
#include "compile.h"
#include "kit/pty.h"

namespace compile {
namespace {

using kit::pty::Printer;

/// Text gathered for the printer; kept between languages so that it grows once.
std::string& pending() {
  static auto* s = new std::string;
  return *s;
}

/// Beyond this, the gathered text goes to the printer at the next line's end.
constexpr size_t kPendingBytes = 1 << 15;

/// One language's text: its printer and what the pieces need to look up.
/// Writing gathered pieces in one call is the same as writing them one by one:
/// the printer's line breaking depends only on the text and the column.
struct Emitter {
  Printer p;
  const NodeName& node_name;
  const Pfxs& pfxs;
  std::string& buf = pending();

  void prints(std::string_view s) { buf.append(s); }
  void cr() {
    buf.push_back('\n');
    if (buf.size() >= kPendingBytes) flush();
  }
  // The indentation of a line is that of the level when its newline is printed.
  void tab() {
    flush();
    kit::pty::tab(p);
  }
  void untab() {
    flush();
    kit::pty::untab(p);
  }
  void flush() {
    kit::pty::prints(p, buf);
    buf.clear();
  }

  /// "X<n>" or "P<n>".
  void loc(char c, uint32_t n) {
    char buf[16];
    buf[0] = c;
    char* end = std::to_chars(buf + 1, buf + sizeof buf, n).ptr;
    prints(std::string_view(buf, static_cast<size_t>(end - buf)));
  }

  void atom(std::string_view signal) {
    prints("_");
    prints(signal);
  }

  void iflag(IFlag f) { prints(f == IFlag::Absent ? "I0" : f == IFlag::False ? "false" : "true"); }

  void literal(const rgast::Literal& l) {
    if (l.sign == rgast::Sign::Neg) prints("not ");
    atom(srcinfo::text(l.name));
  }

  /// Don't-care literals constrain nothing and are left out.
  void trans(Pfx px, const rgast::Exp* mono) {
    size_t kept = 0;
    for (const rgast::Literal& l : mono->mono) kept += l.sign != rgast::Sign::Any;
    if (kept == 0) return loc('P', px.x);
    prints("(");
    loc('P', px.x);
    prints(" and ");
    if (kept > 1) prints("(");
    bool first = true;
    for (const rgast::Literal& l : mono->mono) {
      if (l.sign == rgast::Sign::Any) continue;
      if (!first) prints(" and ");
      first = false;
      literal(l);
    }
    if (kept > 1) prints(")");
    prints(")");
  }

  /// The called core node, with the called language's own signals in its order.
  void lang_call(Pfx px, rgast::Ident lang) {
    std::string_view name = srcinfo::text(lang);
    prints(node_name(name));
    prints("_core(");
    iflag(px.f);
    prints(",");
    loc('X', px.x);
    prints(",");
    bool first = true;
    for (std::string_view s : check::domain_list(check::domain_of_language(name))) {
      if (!first) prints(", ");
      first = false;
      atom(s);
    }
    prints(")");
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

  void exp(const GExp& e) {
    if (e.empty()) return prints("false");
    bool first = true;
    e.for_each([&](const Term& t) {
      if (!first) prints(" or ");
      first = false;
      term(t);
    });
  }

  /// The equation of the delayed flow of variable n, if it has one.
  void dopredef(uint32_t n) {
    const Pfx* px = pfxs.find(n);
    if (!px) return;
    cr();
    loc('P', n);
    prints(" = ");
    iflag(px->f);
    prints(" -> pre ");
    loc('X', px->x);
    prints(";");
  }

  void dovar(const Def& d) {
    cr();
    loc('X', d.n);
    if (pfxs.find(d.n)) {
      prints(", ");
      loc('P', d.n);
    }
    prints(": bool;");
  }

  void dodef(const Def& d) {
    cr();
    loc('X', d.n);
    prints(" = ");
    exp(d.e);
    prints(";");
    dopredef(d.n);
  }

  void core(const std::string& core_name, const std::vector<std::string_view>& signals,
            const Grammar& g) {
    prints("node ");
    prints(core_name);
    prints("(");
    tab();
    cr();
    prints("I0, X0: bool;\n");
    for (size_t i = 0; i < signals.size(); ++i) {
      if (i) prints(", ");
      atom(signals[i]);
    }
    prints(": bool");
    untab();
    cr();
    prints(") returns (ok: bool);\n");
    if (!pfxs.empty() || !g.defs.empty()) {
      prints("var");
      tab();
      if (pfxs.find(0)) {
        cr();
        prints("P0:  bool;");
      }
      g.defs.for_each([&](const Def& d) { dovar(d); });
      untab();
      cr();
    }
    prints("let");
    tab();
    cr();
    prints("ok = ");
    exp(g.output);
    prints(";");
    dopredef(0);
    g.defs.for_each([&](const Def& d) { dodef(d); });
    untab();
    cr();
    prints("tel\n");
  }

  void wrapper(const std::string& name, const std::string& core_name,
               const std::vector<std::string_view>& signals) {
    prints("node ");
    prints(name);
    prints("(");
    for (size_t i = 0; i < signals.size(); ++i) {
      if (i) prints(", ");
      atom(signals[i]);
    }
    prints(": bool) returns (ok: bool);\n");
    prints("let");
    tab();
    cr();
    prints("ok = ");
    prints(core_name);
    prints("(true, false");
    for (std::string_view s : signals) {
      prints(", ");
      atom(s);
    }
    prints(");");
    untab();
    cr();
    prints("tel\n");
  }
};

}  // namespace

void dump_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                 const std::vector<std::string_view>& signals, const Lrg& g) {
  Emitter em{kit::pty::make(out), node_name, g.pfxs};
  em.buf.clear();
  std::string name = node_name(lang);
  std::string core_name = name + "_core";
  em.core(core_name, signals, g.grammar);
  em.wrapper(name, core_name, signals);
  em.flush();
}

void rg_to_lustre(kit::Chan& out, const NodeName& node_name, std::string_view lang,
                  const std::vector<std::string_view>& signals, const rgast::Exp* e) {
  dump_lustre(out, node_name, lang, signals, lrg_of_exp(e));
}

}  // namespace compile
