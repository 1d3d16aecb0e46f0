// The syntax tree's builders and printers. Builders derive the cached facts
// (`depth`, `marks`) from the kids; printers append into one text so
// that printing stays linear in the size of the output.
#include "rgAst.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace rgast {
namespace {

// Constructed on first call, so the initialiser of `g_arena` below can take its address during
// static initialisation.
kit::Arena& run_arena() {
  static kit::Arena a;
  return a;
}

/// The first byte of the text of `e`, without printing it (0 for an empty text).
char first_byte(const Exp* e) {
  while (e->kind == ExpKind::Star || e->kind == ExpKind::Rep) e = e->sub();
  // Star and Rep print as suffixes, so the loop above has already stepped down to the node whose
  // text comes first. The cases must agree with what `append_exp` writes for each kind.
  switch (e->kind) {
    case ExpKind::Mono:
      if (e->mono().size() != 1) return '[';
      if (e->mono()[0].sign == Sign::Neg) return '-';
      if (e->mono()[0].sign == Sign::Any) return '~';
      return srcinfo::text(e->mono()[0].name).empty() ? '\0' : srcinfo::text(e->mono()[0].name)[0];
    case ExpKind::Eps:
      return 'e';
    case ExpKind::Prefix:
      return 'p';
    case ExpKind::Seq:
    case ExpKind::Union:
      return '(';
    case ExpKind::Call:
      return '<';
    case ExpKind::Imply:
      return e->disable() ? 'd' : first_byte(e->antecedent());
    case ExpKind::Star:
    case ExpKind::Rep:
      break;
  }
  return '\0';
}

/// The bounds as written, leading zeros dropped: "{n}", "{m,n}" or "{m,}".
void append_bounds(std::string& out, const RepBounds& b) {
  out += '{';
  out += std::to_string(b.min);
  if (b.form != RepForm::Exact) out += ',';
  if (b.form == RepForm::Range) out += std::to_string(b.max);
  out += '}';
}

void append_literal(std::string& out, const Literal& l) {
  if (l.sign == Sign::Neg) out += '-';
  if (l.sign == Sign::Any) out += '~';
  // Printed from `number`, not from the occurrence in `name`: a sampled value thus appears as
  // "rose(s)" rather than as its signal "s".
  out += srcinfo::text_of_name(l.number);
}

void append_idents(std::string& out, std::span<const Ident> ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += srcinfo::text(ids[i]);
  }
}

// Asks `first_byte` whether the operand brings its own parenthesis, so the operand goes straight
// into `out` and is not built apart and copied again at each nesting level. A literal a gives
// "eps(a)", a Seq of a and b gives "eps(a.b)", not "eps((a.b))".
void append_infix(std::string& out, std::string_view op, const Exp* operand) {
  out += op;
  bool wrap = first_byte(operand) != '(';
  if (wrap) out += '(';
  append_exp(out, operand);
  if (wrap) out += ')';
}

// The parentheses are written even around one member or none, which is why `first_byte` can answer
// '(' for a Seq or Union without looking inside.
void append_members(std::string& out, std::string_view sep, const Exp* e) {
  out += '(';
  for (size_t i = 0; i < e->kids().size(); ++i) {
    if (i) out += sep;
    append_exp(out, e->kids()[i]);
  }
  out += ')';
}

void append_domain_ref(std::string& out, const DomainRef& r) {
  if (r.kind == DomainRefKind::Named) {
    out += ':';
    out += srcinfo::text(r.name);
    return;
  }
  out += '(';
  append_idents(out, r.signals);
  out += ')';
}

// Gives "D={a,b};" for a domain, and "L:D=body;" or "L(a,b)=body;" for a language, depending on
// how its domain is referred to.
void append_decl(std::string& out, const Decl& d) {
  if (d.kind == DeclKind::Domain) {
    out += srcinfo::text(d.domain.name);
    out += "={";
    append_idents(out, d.domain.signals);
    out += "};";
    return;
  }
  const LanguageDecl& l = d.language;
  out += srcinfo::text(l.name);
  append_domain_ref(out, l.domain);
  out += '=';
  append_exp(out, l.body);
  out += ';';
}

}  // namespace

namespace detail {
kit::Arena* g_arena = &run_arena();
}  // namespace detail

// The previous arena is saved as a bare pointer, so scopes may nest but must end in reverse order.
// The scope does not own `a`, and nodes made under it die with that arena, not with the scope.
ArenaScope::ArenaScope(kit::Arena& a) : saved_(detail::g_arena) { detail::g_arena = &a; }
ArenaScope::~ArenaScope() { detail::g_arena = saved_; }

const Exp* mk_mono(Mono m) { return mk_mono(current_arena(), m); }
const Exp* mk_star(const Exp* e) { return mk_unary(current_arena(), ExpKind::Star, e); }
const Exp* mk_eps(const Exp* e) { return mk_unary(current_arena(), ExpKind::Eps, e); }
const Exp* mk_prefix(const Exp* e) { return mk_unary(current_arena(), ExpKind::Prefix, e); }
const Exp* mk_seq(std::span<const Exp* const> members) {
  return mk_list(current_arena(), ExpKind::Seq, members);
}
const Exp* mk_union_plain(std::span<const Exp* const> members) {
  return mk_list(current_arena(), ExpKind::Union, members);
}
// Must not return: `with_sub` and `with_kids` end with this call and have no value to give after
// it.
void not_rebuilt(const char* what) { throw std::logic_error(what); }
const Exp* mk_call(Ident name) {
  // A leaf of depth 1 whose payload is the language's name. The count of 1 is no operand: `kids()`
  // is empty for a Call.
  Exp* e = detail::node(current_arena(), ExpKind::Call, detail::own_marks(ExpKind::Call), 1, 1,
                        sizeof(Ident));
  new (e + 1) Ident(name);
  return e;
}
const Exp* mk_rep(const Exp* e, RepBounds b) {
  Exp* r = detail::node(current_arena(), ExpKind::Rep,
                        detail::own_marks(ExpKind::Rep) | detail::marks_of(e), e->depth + 1, 1,
                        sizeof(const Exp*) + sizeof(RepBounds));
  new (r + 1) const Exp*(e);
  // The payload is the operand pointer followed by the bounds. Writing through the address that
  // `bounds()` computes keeps the layout defined in one place.
  new (const_cast<RepBounds*>(&r->bounds())) RepBounds(b);
  return r;
}

const Exp* mk_imply(const Exp* e1, const Exp* e2, const Exp* cond, Arrow arrow) {
  const Exp* kids[3] = {e1, e2, cond};
  uint32_t n = cond ? 3 : 2;
  // The condition adds nothing to marks or depth: it is a Mono, which has no marks and depth 1,
  // never above that of the antecedent.
  uint32_t marks = detail::marks_of(e1) | detail::marks_of(e2);
  Exp* r = detail::node(current_arena(), ExpKind::Imply, marks, std::max(e1->depth, e2->depth) + 1,
                        n, n * sizeof(const Exp*) + sizeof(Arrow));
  auto* out = reinterpret_cast<const Exp**>(r + 1);
  for (uint32_t i = 0; i < n; ++i) new (out + i) const Exp*(kids[i]);
  // `arrow()` finds its place from `count`, which `node` has already set. With 8-byte pointers the
  // arrow lies 24 bytes into the node for two operands, and 32 when a disable condition makes
  // three.
  new (const_cast<Arrow*>(&r->arrow())) Arrow(arrow);
  return r;
}

const Exp* mk_union(std::span<const Exp* const> items) {
  kit::BigVector<const Exp*> members;
  size_t n = 0;
  // Counts first so that the vector is allocated once: a, (b + c), d gives 1 + 2 + 1 = 4. A Union
  // inside a spliced Union counts as one member and stays nested.
  for (const Exp* e : items) n += e->kind == ExpKind::Union ? e->kids().size() : 1;
  members.reserve(n);
  for (const Exp* e : items) {
    if (e->kind == ExpKind::Union) {
      members.insert(members.end(), e->kids().begin(), e->kids().end());
    } else {
      members.push_back(e);
    }
  }
  return mk_union_plain(members);
}

// The counterpart of `append_infix` for an operand already in text form. Both must wrap alike, an
// empty operand included, which becomes "op()".
std::string mk_infix(std::string_view op, std::string_view operand) {
  std::string s(op);
  bool wrap = operand.empty() || operand[0] != '(';
  if (wrap) s += '(';
  s += operand;
  if (wrap) s += ')';
  return s;
}

// A single literal stands bare; any other number is bracketed, so an empty Mono prints as "[]".
void append_mono(std::string& out, Mono m) {
  if (m.size() == 1) {
    append_literal(out, m[0]);
    return;
  }
  out += '[';
  for (size_t i = 0; i < m.size(); ++i) {
    if (i) out += ',';
    append_literal(out, m[i]);
  }
  out += ']';
}

void append_exp(std::string& out, const Exp* e) {
  // A chain of postfix forms is printed by a loop: chains may be as long as
  // the nesting limit. Suffixes are written innermost first.
  const Exp* top = e;
  // After this loop `e` is the innermost node that is not a Star or Rep, and `top` still holds the
  // outermost one, from which the suffixes are found again below.
  size_t chain = 0;
  for (; e->kind == ExpKind::Star || e->kind == ExpKind::Rep; e = e->sub()) ++chain;
  switch (e->kind) {
    case ExpKind::Mono:
      append_mono(out, e->mono());
      break;
    case ExpKind::Eps:
      append_infix(out, "eps", e->sub());
      break;
    case ExpKind::Prefix:
      append_infix(out, "prefix", e->sub());
      break;
    case ExpKind::Seq:
      append_members(out, ".", e);
      break;
    case ExpKind::Union:
      append_members(out, " + ", e);
      break;
    case ExpKind::Call:
      out += '<';
      out += srcinfo::text(e->name());
      out += '>';
      break;
    case ExpKind::Imply:
      if (e->disable()) {
        out += "disable(";
        append_mono(out, e->disable()->mono());
        out += ") ";
      }
      append_exp(out, e->antecedent());
      out += e->arrow() == Arrow::Overlap ? " |-> " : " |=> ";
      append_exp(out, e->consequent());
      break;
    case ExpKind::Star:
    case ExpKind::Rep:
      break;
  }
  // Without a Rep in the tree the whole chain is Stars and needs only its length. The mark covers
  // the full subtree, so a Rep further down also leads to the slower path, which writes the same
  // text.
  if (!top->has_rep()) {
    out.append(chain, '*');
    return;
  }
  std::vector<const Exp*> suffixes;
  suffixes.reserve(chain);
  for (const Exp* s = top; s != e; s = s->sub()) suffixes.push_back(s);
  // Collected from the outside in, hence written backwards: a Rep {2} over a Star over a gives
  // "a*{2}".
  for (size_t i = suffixes.size(); i-- > 0;) {
    if (suffixes[i]->kind == ExpKind::Star)
      out += '*';
    else
      append_bounds(out, suffixes[i]->bounds());
  }
}

std::string string_of_ident(Ident i) { return std::string(srcinfo::text(i)); }

std::string string_of_literal(const Literal& l) {
  std::string s;
  append_literal(s, l);
  return s;
}

std::string string_of_mono(Mono m) {
  std::string s;
  append_mono(s, m);
  return s;
}

std::string string_of_exp(const Exp* e) {
  std::string s;
  append_exp(s, e);
  return s;
}

std::string string_of_domain_decl(const DomainDecl& d) {
  std::string s;
  append_decl(s, Decl::of(d));
  return s;
}

std::string string_of_domain_ref(const DomainRef& r) {
  std::string s;
  append_domain_ref(s, r);
  return s;
}

std::string string_of_language_decl(const LanguageDecl& l) {
  std::string s;
  append_decl(s, Decl::of(l));
  return s;
}

std::string string_of_decl(const Decl& d) {
  std::string s;
  append_decl(s, d);
  return s;
}

void dump(kit::Chan& out, const DeclList& decls) {
  // One buffer serves all declarations, so its storage is reused and each declaration reaches the
  // channel in a single write.
  std::string line;
  for (const Decl& d : decls) {
    line.clear();
    append_decl(line, d);
    line += '\n';
    out.write(line);
  }
}

namespace {
// Keyed by the name that `sampled_name` interns, and emptied together with the run's arena.
std::unordered_map<uint32_t, Sampled>& sampled_values() {
  static std::unordered_map<uint32_t, Sampled> t;
  return t;
}
}  // namespace

std::string_view sampled_function(SampledKind kind) {
  switch (kind) {
    case SampledKind::Past:
      return "past";
    case SampledKind::Rose:
      return "rose";
    case SampledKind::Fell:
      return "fell";
    case SampledKind::Stable:
      return "stable";
    case SampledKind::Changed:
      return "changed";
  }
  return "";
}

// Searches through `sampled_function`, so the spellings exist once for both directions. This
// relies on the kinds being numbered from 0 without gaps.
std::optional<SampledKind> sampled_kind(std::string_view name) {
  for (size_t k = 0; k < kSampledKinds; ++k)
    if (sampled_function(static_cast<SampledKind>(k)) == name) return static_cast<SampledKind>(k);
  return std::nullopt;
}

// Builds two texts: the name shown in the dump and the flow's identifier. Past of s at distance 3
// gives "past(s, 3)" and "past3_s"; at distance 1 the name drops the number but the flow keeps it,
// "past(s)" and "past1_s". Rose gives "rose(s)" and "rose_s".
uint32_t sampled_name(SampledKind kind, uint32_t signal, uint32_t distance) {
  std::string_view s = srcinfo::text_of_name(signal);
  std::string text(sampled_function(kind));
  text += '(';
  text += s;
  if (kind == SampledKind::Past && distance > 1) text += ", " + std::to_string(distance);
  text += ')';
  uint32_t name = srcinfo::intern_name(text);
  std::string flow(sampled_function(kind));
  if (kind == SampledKind::Past) flow += std::to_string(distance);
  flow += '_';
  flow += s;
  sampled_values().insert_or_assign(name, Sampled{kind, signal, distance, std::move(flow)});
  return name;
}

// Throws `std::out_of_range` for a name that is not in the table, so callers check a literal's
// `sampled` bit first, as `signal_of` does. The reference stays valid while other values are
// added, until `reset_run_arena`.
const Sampled& sampled(uint32_t name) { return sampled_values().at(name); }

bool any_sampled() { return !sampled_values().empty(); }

// Resets the run's own arena even while an `ArenaScope` directs new nodes elsewhere. Clearing the
// table as well makes `any_sampled` false again for the next source; literals kept from before can
// no longer be looked up.
void reset_run_arena() {
  run_arena().reset();
  sampled_values().clear();
}

}  // namespace rgast
