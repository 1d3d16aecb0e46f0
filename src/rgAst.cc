// The syntax tree's builders and printers. Builders derive the cached facts
// (`depth`, `has_prefix` and the other marks) from the kids; printers append into one text so
// that printing stays linear in the size of the output.
#include "rgAst.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace rgast {
namespace {

kit::Arena& run_arena() {
  static kit::Arena a;
  return a;
}

kit::Arena*& arena_slot() {
  static kit::Arena* cur = &run_arena();
  return cur;
}

/// The marks of a node of this kind over no operands, as one word.
uint32_t own_marks(ExpKind kind) {
  bool own[4] = {kind == ExpKind::Prefix, kind == ExpKind::Rep, kind == ExpKind::Star,
                 kind == ExpKind::Call};
  uint32_t marks;
  std::memcpy(&marks, own, sizeof marks);
  return marks;
}

uint32_t marks_of(const Exp* e) {
  uint32_t m;
  std::memcpy(&m, &e->has_prefix, sizeof m);
  return m;
}

/// The header of a new node, its marks given as one word.
Exp* header(void* mem, ExpKind kind, uint32_t marks, uint32_t depth, uint32_t count) {
  Exp* e = new (mem) Exp{kind, false, false, false, false, int8_t{-1}, int8_t{-1}, depth, count};
  std::memcpy(&e->has_prefix, &marks, sizeof marks);
  return e;
}

/// A node with room for `extra` payload bytes after its operands (a Rep's bounds).
Exp* make_node(ExpKind kind, Mono mono, std::span<const Exp* const> kids, Ident name,
               size_t extra = 0) {
  kit::Arena& a = current_arena();
  // The four marks as one word: each operand's are or-ed in with one load.
  uint32_t marks = own_marks(kind);
  uint32_t depth = 0;
  for (const Exp* k : kids) {
    marks |= marks_of(k);
    depth = std::max(depth, k->depth);
  }
  bool is_call = kind == ExpKind::Call;
  size_t count = kind == ExpKind::Mono ? mono.size() : is_call ? 1 : kids.size();
  size_t item = kind == ExpKind::Mono ? sizeof(Literal) : sizeof(const Exp*);
  if (count > UINT32_MAX) throw std::bad_alloc();
  void* mem = a.alloc(sizeof(Exp) + count * item + extra, alignof(Exp));
  Exp* e = header(mem, kind, marks, depth + 1, static_cast<uint32_t>(count));
  void* payload = e + 1;
  if (kind == ExpKind::Mono)
    std::uninitialized_copy(mono.begin(), mono.end(), static_cast<Literal*>(payload));
  else if (is_call)
    new (payload) Ident(name);
  else
    std::uninitialized_copy(kids.begin(), kids.end(), static_cast<const Exp**>(payload));
  return e;
}

/// A leaf or a one-operand node: the header of `make_node` without its loop.
/// A large source makes millions of these.
Exp* make_small(ExpKind kind, const Exp* kid, size_t payload) {
  void* mem = current_arena().alloc(sizeof(Exp) + payload, alignof(Exp));
  uint32_t marks = own_marks(kind) | (kid ? marks_of(kid) : 0);
  return header(mem, kind, marks, kid ? kid->depth + 1 : 1, 1);
}

const Exp* make_unary(ExpKind kind, const Exp* e) {
  Exp* r = make_small(kind, e, sizeof(const Exp*));
  new (r + 1) const Exp*(e);
  return r;
}

/// The first byte of the text of `e`, without printing it (0 for an empty text).
char first_byte(const Exp* e) {
  while (e->kind == ExpKind::Star || e->kind == ExpKind::Rep) e = e->sub();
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
  out += srcinfo::text(l.name);
}

void append_idents(std::string& out, std::span<const Ident> ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += srcinfo::text(ids[i]);
  }
}

void append_infix(std::string& out, std::string_view op, const Exp* operand) {
  out += op;
  bool wrap = first_byte(operand) != '(';
  if (wrap) out += '(';
  append_exp(out, operand);
  if (wrap) out += ')';
}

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

kit::Arena& current_arena() { return *arena_slot(); }

ArenaScope::ArenaScope(kit::Arena& a) : saved_(arena_slot()) { arena_slot() = &a; }
ArenaScope::~ArenaScope() { arena_slot() = saved_; }

const Exp* mk_mono(Mono m) {
  if (m.size() != 1) return make_node(ExpKind::Mono, m, {}, nullptr);
  Exp* e = make_small(ExpKind::Mono, nullptr, sizeof(Literal));
  new (e + 1) Literal(m[0]);
  return e;
}
const Exp* mk_star(const Exp* e) { return make_unary(ExpKind::Star, e); }
const Exp* mk_eps(const Exp* e) { return make_unary(ExpKind::Eps, e); }
const Exp* mk_prefix(const Exp* e) { return make_unary(ExpKind::Prefix, e); }
const Exp* mk_seq(std::span<const Exp* const> members) {
  return make_node(ExpKind::Seq, {}, members, nullptr);
}
const Exp* mk_union_plain(std::span<const Exp* const> members) {
  return make_node(ExpKind::Union, {}, members, nullptr);
}
const Exp* mk_call(Ident name) {
  Exp* e = make_small(ExpKind::Call, nullptr, sizeof(Ident));
  new (e + 1) Ident(name);
  return e;
}
const Exp* mk_rep(const Exp* e, RepBounds b) {
  Exp* r = make_small(ExpKind::Rep, e, sizeof(const Exp*) + sizeof(RepBounds));
  new (r + 1) const Exp*(e);
  new (const_cast<RepBounds*>(&r->bounds())) RepBounds(b);
  return r;
}

const Exp* mk_union(std::span<const Exp* const> items) {
  kit::BigVector<const Exp*> members;
  size_t n = 0;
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

std::string mk_infix(std::string_view op, std::string_view operand) {
  std::string s(op);
  bool wrap = operand.empty() || operand[0] != '(';
  if (wrap) s += '(';
  s += operand;
  if (wrap) s += ')';
  return s;
}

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
    case ExpKind::Star:
    case ExpKind::Rep:
      break;
  }
  if (!top->has_rep) {
    out.append(chain, '*');
    return;
  }
  std::vector<const Exp*> suffixes;
  suffixes.reserve(chain);
  for (const Exp* s = top; s != e; s = s->sub()) suffixes.push_back(s);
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
  append_decl(s, Decl{DeclKind::Domain, d, {}});
  return s;
}

std::string string_of_domain_ref(const DomainRef& r) {
  std::string s;
  append_domain_ref(s, r);
  return s;
}

std::string string_of_language_decl(const LanguageDecl& l) {
  std::string s;
  append_decl(s, Decl{DeclKind::Language, {}, l});
  return s;
}

std::string string_of_decl(const Decl& d) {
  std::string s;
  append_decl(s, d);
  return s;
}

void dump(kit::Chan& out, const DeclList& decls) {
  std::string line;
  for (const Decl& d : decls) {
    line.clear();
    append_decl(line, d);
    line += '\n';
    out.write(line);
  }
}

void reset_run_arena() { run_arena().reset(); }

}  // namespace rgast
