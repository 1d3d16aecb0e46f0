// The phrases of a language's two Lustre nodes (the core node and the wrapper
// that runs it from the first instant), each written once through the byte
// writer (lustreWriter.h) with the node shape's names and start values
// (nodeShape.h). Tested by tests/compileLustre_test.cc.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "compileLustre.h"
#include "compileLimits.h"
#include "lustreWriter.h"
#include "nodeShape.h"

namespace compile {
namespace {

using lustre::Digits;
using lustre::lines;
using lustre::piece;
using lustre::put;
using lustre::put_number;
using lustre::Writer;
namespace shape = nodeshape;

// ---- Constant texts -------------------------------------------------------

constexpr auto kNode = piece<8>({"node "});
/// After the core node's name, up to its signals.
constexpr auto kCoreInputs =
    lines({shape::kCoreSuffix, "("}, {{1, {shape::kI0, ", ", shape::kX0, ": bool;"}}, {1, {}}});
/// After the core node's signals.
constexpr auto kCoreReturns =
    lines({": bool"}, {{0, {") returns (", shape::kOk, ": bool);"}}, {0, {}}});
constexpr auto kVar = piece<8>({"var"});
/// With the var section's first line: the start variable's delayed flow,
/// two spaces before its type.
constexpr auto kVarStartDelayed = lines({"var"}, {{1, {shape::kDelayed, "0", ":  bool;"}}});
constexpr auto kDelayedDecl = piece<8>({", ", shape::kDelayed});
constexpr auto kDeclEnd = piece<8>({": bool;"});
/// "let" and the start of the equation of ok, after the header or after the var section.
constexpr auto kLet = lines({"let"}, {{1, {shape::kOk, " = "}}});
constexpr auto kVarEndLet = lines({}, {{0, {"let"}}, {1, {shape::kOk, " = "}}});
constexpr auto kTel = lines({}, {{0, {"tel"}}, {0, {}}});
constexpr auto kEquals = piece<8>({" = "});
constexpr auto kOr = piece<8>({" or "});
constexpr auto kAnd = piece<8>({" and "});
/// The empty disjunction.
constexpr auto kNone = piece<8>({shape::bool_text(false)});
constexpr auto kTransOpen = piece<8>({"(", shape::kDelayed});
static_assert(shape::kDelayed.size() == 1 && shape::kFlow.size() == 1);
constexpr auto kNot = piece<8>({shape::kNot});
constexpr auto kFirstSignal = piece<8>({shape::kSignalMark});
constexpr auto kNextSignal = piece<8>({", ", shape::kSignalMark});
constexpr auto kCoreOpen = piece<8>({shape::kCoreSuffix, "("});
/// The wrapper's header after its signals, up to the name in its call.
constexpr auto kWrapperReturns =
    lines({": bool) returns (", shape::kOk, ": bool);"}, {{0, {"let"}}, {1, {shape::kOk, " = "}}});
/// The wrapper's call of its core node, up to the signals.
/// By kind of language (plain, implication).
constexpr lustre::Piece<24> kWrapperCall[2] = {
    piece<24>({shape::kCoreSuffix, "(", shape::bool_text(shape::kWrapperI0), ", ",
               shape::bool_text(shape::wrapper_x0(false))}),
    piece<24>({shape::kCoreSuffix, "(", shape::bool_text(shape::kWrapperI0), ", ",
               shape::bool_text(shape::wrapper_x0(true))})};
constexpr auto kCommaSpace = piece<8>({", "});

// With -cover (note [cover flows]): the core node's outputs, its equations
// of the two flows, and the wrapper and the cover node that call it.
constexpr auto kCoverReturns = lines({": bool"}, {{0, {") returns ("}}});
constexpr auto kCoverOutputs =
    piece<32>({shape::kOk, ", ", shape::kMatched, ", ", shape::kDischarged, ": bool);"});
constexpr auto kEndLine = lines({}, {{0, {}}});
constexpr auto kMatchedIs = piece<16>({shape::kMatched, " = ", shape::kFlow});
constexpr auto kDischargedIs = piece<16>({shape::kDischarged, " = ", shape::kFlow});
constexpr auto kCoverSuffixOpen = piece<8>({shape::kCoverSuffix, "("});
/// By node (the wrapper, the cover node): its outputs, and its locals.
constexpr lustre::Piece<48> kCoverNodeReturns[2] = {
    piece<48>({": bool) returns (", shape::kOk, ": bool);"}),
    piece<48>({": bool) returns (", shape::kMatched, ", ", shape::kDischarged, ": bool);"})};
constexpr auto kVarLine = lines({}, {{0, {"var"}}});
constexpr lustre::Lines kCoverLocals[2] = {
    lines({}, {{1, {shape::kMatched, ", ", shape::kDischarged, ": bool;"}}}),
    lines({}, {{1, {shape::kOk, ": bool;"}}})};
constexpr auto kLetLine = lines({}, {{0, {"let"}}});
constexpr auto kCoverCall =
    lines({}, {{1, {"(", shape::kOk, ", ", shape::kMatched, ", ", shape::kDischarged, ") = "}}});
constexpr auto kWrapperEnd = lines({");"}, {{0, {"tel"}}, {0, {}}});

/// By flag (absent, false, true): a called core node's I0 and the "X" of its X0.
constexpr lustre::Piece<8> kCallStart[3] = {
    piece<8>({shape::delay_init_text(IFlag::Absent), ",", shape::kFlow}),
    piece<8>({shape::delay_init_text(IFlag::False), ",", shape::kFlow}),
    piece<8>({shape::delay_init_text(IFlag::True), ",", shape::kFlow})};
/// By flag: a delayed flow's equation between its name and the number of its flow.
constexpr lustre::Piece<24> kDelayedFrom[3] = {
    piece<24>({" = ", shape::delay_init_text(IFlag::Absent), " -> pre ", shape::kFlow}),
    piece<24>({" = ", shape::delay_init_text(IFlag::False), " -> pre ", shape::kFlow}),
    piece<24>({" = ", shape::delay_init_text(IFlag::True), " -> pre ", shape::kFlow})};
/// By sign (true, false): a literal up to its signal's name.
constexpr lustre::Piece<8> kLiteral[2] = {piece<8>({shape::kSignalMark}),
                                          piece<8>({"not ", shape::kSignalMark})};
static_assert(static_cast<int>(rgast::Sign::Pos) == 0 && static_cast<int>(rgast::Sign::Neg) == 1);
/// By sign: a sampled value's literal up to its flow's name.
constexpr lustre::Piece<8> kSampledLiteral[2] = {piece<8>({""}), piece<8>({"not "})};

/// "X<n>" or "P<n>" at q.
inline char* put_flow(char* q, uint32_t n) {
  *q = shape::kFlow[0];
  return put_number(q + 1, n);
}
inline char* put_delayed(char* q, uint32_t n) {
  *q = shape::kDelayed[0];
  return put_number(q + 1, n);
}

// ---- Monomial texts kept for the equations that repeat them ---------------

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

/// The literals that are not don't-care: nearly always all of them.
size_t kept_count(rgast::Mono mono) {
  for (const rgast::Literal& l : mono) {
    if (l.sign != rgast::Sign::Any) continue;
    size_t kept = 0;
    for (const rgast::Literal& k : mono) kept += k.sign != rgast::Sign::Any;
    return kept;
  }
  return mono.size();
}

/// "_a, _b, ...": the signals as the core node's header, the wrapper's header
/// and the wrapper's call hold them, put together once; fifteen bytes that may
/// be read follow it.
std::string_view signal_line(std::span<const std::string_view> signals) {
  static thread_local std::vector<char> buf;
  size_t most = 16;
  for (std::string_view s : signals) most += s.size() + 3;
  if (buf.size() < most) buf.resize(most);
  char* const start = buf.data();
  char* q = start;
  for (std::string_view s : signals) {
    q = put(q, q == start ? kFirstSignal : kNextSignal);
    q = kit::put_name(q, s.data(), s.size());
  }
  return std::string_view(start, static_cast<size_t>(q - start));
}

// ---- Sampled values ---------------------------------------------------------

/// The local flows of the sampled values that a core node reads, from its
/// own signals: per signal, the chain past1_s .. pastD_s of its delayed
/// copies up to the largest distance read (1 for the other kinds, which read
/// past1_s), shared by all; then each other kind read, once.
struct SampledFlows {
  std::vector<std::string> names;
  std::vector<std::string> equations;  // each "name = ...;"
};

/// A sampled value but past, from its signal's flow `now` and `p1`, its
/// flow at the previous instant.
std::string sampled_definition(rgast::SampledKind kind, const std::string& now,
                               const std::string& p1) {
  switch (kind) {
    case rgast::SampledKind::Rose:
      return now + " and not " + p1;
    case rgast::SampledKind::Fell:
      return "not " + now + " and " + p1;
    case rgast::SampledKind::Stable:
      return "(" + now + " and " + p1 + ") or (not " + now + " and not " + p1 + ")";
    case rgast::SampledKind::Changed:
      return "(" + now + " and not " + p1 + ") or (not " + now + " and " + p1 + ")";
    case rgast::SampledKind::Past:
      break;  // a chain of flows of its own
  }
  return p1;
}

[[gnu::cold]] SampledFlows sampled_flows(std::span<const uint32_t> values, std::string_view lang) {
  SampledFlows f;
  struct Signal {
    uint32_t name;
    uint32_t depth = 0;
    bool kinds[rgast::kSampledKinds] = {};
  };
  std::vector<Signal> signals;  // in the order first read
  std::unordered_map<uint32_t, size_t> index;  // by name: a node may read thousands
  for (uint32_t v : values) {
    const rgast::Sampled& sv = rgast::sampled(v);
    auto [at, fresh] = index.try_emplace(sv.signal, signals.size());
    if (fresh) signals.push_back(Signal{sv.signal});
    Signal& sig = signals[at->second];
    sig.depth = std::max(sig.depth, sv.distance);
    sig.kinds[static_cast<size_t>(sv.kind)] = true;
  }
  // The chains are held to the node budget, as the unrolled repetitions are.
  uint64_t flows = 0;
  for (const Signal& s : signals) flows += s.depth + 4;
  if (flows > kMaxExpandedNodes) refuse("the history of the sampled values of " + std::string(lang), Refusal::TooLarge);
  const std::string f0(shape::bool_text(false));
  for (const Signal& s : signals) {
    std::string sig(srcinfo::text_of_name(s.name));
    std::string now = std::string(shape::kSignalMark) + sig;
    auto past = [&](uint32_t k) { return "past" + std::to_string(k) + "_" + sig; };
    for (uint32_t k = 1; k <= s.depth; ++k) {
      f.names.push_back(past(k));
      f.equations.push_back(past(k) + " = " + f0 + " -> pre " + (k == 1 ? now : past(k - 1)) + ";");
    }
    const std::string p1 = past(1);
    for (size_t k = 0; k < rgast::kSampledKinds; ++k) {
      const auto kind = static_cast<rgast::SampledKind>(k);
      if (!s.kinds[k] || kind == rgast::SampledKind::Past) continue;
      std::string name = std::string(rgast::sampled_function(kind)) + "_" + sig;
      f.names.push_back(name);
      f.equations.push_back(name + " = " + sampled_definition(kind, now, p1) + ";");
    }
  }
  return f;
}

// ---- The phrases ---------------------------------------------------------

/// One language's nodes: the writer and what the phrases look up. Each
/// phrase stores its text from q on and returns its end.
struct Emitter {
  Writer w;
  std::string_view prefix;  // before every node name
  std::string_view lang;
  const Pfxs& pfxs;
  /// This emission's number, which the monomial texts it keeps carry.
  uint32_t emission = next_emission();
  SampledFlows sampled = {};

  /// The node name of a language: the prefix and the name.
  char* name_of(char* q, std::string_view l) {
    if (!prefix.empty()) q = w.text(q, prefix);
    return w.text(q, l);
  }
  /// The same for this language.
  char* own_name(char* q) { return name_of(q, lang); }

  /// A transition: "P<x>" alone when every literal is a don't-care, else
  /// "(P<x> and " and the literals kept, in parentheses when several.
  char* trans(char* q, const Term& t) {
    const rgast::Exp* node = t.mono();
    MonoText& known = mono_texts[(reinterpret_cast<uintptr_t>(node) >> 4) % kMonoTexts];
    bool hit = known.node == node && known.emission == emission;
    size_t kept = hit ? 2 : kept_count(node->mono());
    if (kept == 0) return put_delayed(q, t.x);
    q = put(put_number(put(q, kTransOpen), t.x), kAnd);
    if (hit) {
      std::memcpy(q, known.text, sizeof known.text);
      q += known.size;
      *q++ = ')';
      return q;
    }
    char* const literals = q;
    uint64_t runs = w.runs();
    if (kept > 1) *q++ = '(';
    // The separator and the sign's text are fixed-size stores whose sizes
    // are data: which literal is negated is data too, and a branch on it
    // would be mispredicted often.
    size_t separator = 0;  // " and " comes before each literal but the first
    for (const rgast::Literal& l : node->mono()) {
      if (l.sign == rgast::Sign::Any) continue;
      std::memcpy(q, kAnd.text, sizeof kAnd.text);
      q += separator;
      separator = kAnd.size;
      if (l.sampled) [[unlikely]]
        q = sampled_literal(q, l);
      else
        q = w.text(put(q, kLiteral[static_cast<size_t>(l.sign)]), srcinfo::text_of_name(l.number));
    }
    if (kept > 1) *q++ = ')';
    // Kept unless the writer started afresh under it.
    if (q - literals <= static_cast<long>(sizeof known.text) && w.runs() == runs) {
      known.node = node;
      known.emission = emission;
      known.size = static_cast<uint8_t>(q - literals);
      // The text has room to spare past its end: one fixed-size copy.
      std::memcpy(known.text, literals, sizeof known.text);
    }
    *q++ = ')';
    return q;
  }

  /// A sampled value's literal: its flow, maybe negated.
  [[gnu::noinline, gnu::cold]] char* sampled_literal(char* q, const rgast::Literal& l) {
    return w.text(put(q, kSampledLiteral[static_cast<size_t>(l.sign)]),
                  rgast::sampled(l.number).flow);
  }

  /// A guard (implications only): a transition's text with its flow read now,
  /// "X<x>" in place of "P<x>".
  [[gnu::noinline, gnu::cold]] char* guard(char* q, const Term& t) {
    char* end = trans(q, t);
    q[*q == '(' ? 1 : 0] = shape::kFlow[0];
    return end;
  }

  /// The called core node started from the flow (flag, X<x>), with the
  /// called language's own signals in its order.
  char* call(char* q, const Term& t) {
    rgast::Ident called = t.lang();
    q = put(name_of(q, srcinfo::text(called)), kCoreOpen);
    q = put_number(put(q, kCallStart[static_cast<size_t>(t.f)]), t.x);
    *q++ = ',';
    bool first = true;
    for (std::string_view s :
         check::domain_list(check::domain_of_language(srcinfo::name(called)))) {
      q = w.text(put(q, first ? kFirstSignal : kNextSignal), s);
      first = false;
    }
    *q++ = ')';
    return q;
  }

  char* term(char* q, const Term& t) {
    switch (t.kind) {
      case TermKind::Var:
        return put_flow(q, t.x);
      case TermKind::Trans:
        return trans(q, t);
      case TermKind::Guard:
        return guard(q, t);
      case TermKind::LangCall:
        return call(q, t);
    }
    return q;
  }

  /// The terms of `e` joined by " or ", each kept as it is written.
  char* exp(char* q, const GExp& e) {
    if (e.empty()) return put(q, kNone);
    bool first = true;
    e.for_each([&](const Term& t) {
      if (!first) q = put(q, kOr);
      first = false;
      q = w.keep(term(q, t));
    });
    return q;
  }

  /// On a new line, the equation of the delayed flow of variable n (whose
  /// digits are given) if it has one.
  char* delayed_equation(char* q, uint32_t n, const Digits& digits) {
    std::optional<Pfx> px = pfxs.find(n);
    if (!px) return q;
    q = w.newline(q);
    *q = shape::kDelayed[0];
    q = digits.put(put(digits.put(q + 1), kDelayedFrom[static_cast<size_t>(px->f)]));
    *q++ = ';';
    return q;
  }

  /// The core node's header: "node <name>_core(", its inputs, ") returns (ok: bool);".
  char* core_header(char* q, std::string_view signals, bool cover) {
    q = w.lines(own_name(put(q, kNode)), kCoreInputs);
    if (cover) [[unlikely]]
      return w.lines(put(w.lines(w.chunks(q, signals), kCoverReturns), kCoverOutputs), kEndLine);
    return w.lines(w.chunks(q, signals), kCoreReturns);
  }

  /// After ok's equation: those of the cover flows, each on a line.
  [[gnu::noinline, gnu::cold]] char* cover_equations(char* q, const Grammar::Cover& c) {
    q = put_number(put(w.newline(q), kMatchedIs), c.matched);
    *q++ = ';';
    q = put_number(put(w.newline(q), kDischargedIs), c.discharged);
    *q++ = ';';
    return q;
  }

  /// With -cover, the wrapper (`cover_node` false) or the cover node: the
  /// core node's three outputs taken, those of the node given back.
  [[gnu::noinline, gnu::cold]] char* cover_wrapper(char* q, std::string_view signals,
                                                   bool cover_node) {
    q = own_name(put(q, kNode));
    if (cover_node)
      q = put(q, kCoverSuffixOpen);
    else
      *q++ = '(';
    q = put(w.chunks(q, signals), kCoverNodeReturns[cover_node]);
    q = w.lines(w.lines(w.lines(q, kVarLine), kCoverLocals[cover_node]), kLetLine);
    q = own_name(w.lines(q, kCoverCall));
    q = put(q, kWrapperCall[true]);
    if (!signals.empty()) q = w.chunks(put(q, kCommaSpace), signals);
    return w.lines(q, kWrapperEnd);
  }

  /// "var" and a line per flow, "X<n>: bool;" or "X<n>, P<n>: bool;" with
  /// a delayed flow, up to the start of the equation of ok.
  char* var_section(char* q, const Defs& defs) {
    if (pfxs.empty() && defs.empty() && sampled.names.empty()) return w.lines(q, kLet);
    q = pfxs.find(0) ? w.lines(q, kVarStartDelayed) : w.tab(put(q, kVar));
    // A walk of equations runs out of line: each starts from what the writer
    // has kept and keeps all it writes.
    w.keep(q);
    defs.for_each([&](const Def& d) __attribute__((flatten)) {
      char* start = w.newline(w.at());
      char* l = put_flow(start, d.n);
      if (pfxs.find(d.n)) l = Digits::of(start + 1, l).put(put(l, kDelayedDecl));
      w.keep(put(l, kDeclEnd));
    });
    for (const std::string& name : sampled.names)
      w.keep(put(w.text(w.newline(w.at()), name), kDeclEnd));
    return w.lines(w.at(), kVarEndLet);
  }

  /// The equations of ok and of every flow, each followed by that of its
  /// delayed flow, and "tel".
  [[gnu::flatten]] char* equations(char* q, const Grammar& g) {
    if (g.implication) [[unlikely]] {
      q = put(q, kNot);
      bool several = g.output.size() > 1;
      if (several) *q++ = '(';
      q = exp(q, g.output);
      if (several) *q++ = ')';
      *q++ = ';';
      if (g.cover) q = cover_equations(q, *g.cover);
    } else {
      q = exp(q, g.output);
      *q++ = ';';
    }
    w.keep(delayed_equation(q, 0, Digits{"0", 1}));
    g.defs.for_each([&](const Def& d) __attribute__((flatten)) {
      char* start = w.newline(w.at());
      char* l = put_flow(start, d.n);
      Digits digits = Digits::of(start + 1, l);
      l = exp(put(l, kEquals), d.e);
      *l++ = ';';
      w.keep(delayed_equation(l, d.n, digits));
    });
    for (const std::string& eq : sampled.equations) w.keep(w.text(w.newline(w.at()), eq));
    return w.lines(w.at(), kTel);
  }

  /// The wrapper: "node <name>(", the signals, ") returns (ok: bool);" and
  /// the core node started at the first instant.
  char* wrapper(char* q, std::string_view signals, bool implication) {
    q = own_name(put(q, kNode));
    *q++ = '(';
    q = own_name(w.lines(w.chunks(q, signals), kWrapperReturns));
    q = put(q, kWrapperCall[implication]);
    if (!signals.empty()) q = w.chunks(put(q, kCommaSpace), signals);
    return w.lines(q, kWrapperEnd);
  }

  void nodes(std::span<const std::string_view> signals, const Grammar& g) {
    if (rgast::any_sampled()) [[unlikely]]
      if (std::vector<uint32_t> v = sampled_values(g); !v.empty()) sampled = sampled_flows(v, lang);
    std::string_view line = signal_line(signals);
    char* q = core_header(w.at(), line, g.cover.has_value());
    q = equations(var_section(q, g.defs), g);
    if (g.cover) [[unlikely]] {
      q = cover_wrapper(q, line, false);
      w.finish(cover_wrapper(q, line, true));
      return;
    }
    w.finish(wrapper(q, line, g.implication));
  }
};

}  // namespace

void dump_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g) {
  Emitter em{Writer(out), node_prefix.prefix, lang, g.pfxs};
  em.nodes(signals, g.grammar);
}

void rg_to_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e) {
  dump_lustre(out, node_prefix, lang, signals, lrg_of_exp(e));
}

}  // namespace compile
