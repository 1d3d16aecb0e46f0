// The syntax tree of a source file: declarations of domains and languages,
// regular expressions over monomials, the sampled values that literals may
// read (each named once for the run), the one smart constructor that the
// normalisation uses, and the printers of the dump and debug output.
//
// Trees are immutable and may share subtrees; nodes live in an arena
// (`current_arena`), the parsed tree in the run's arena, one language's
// rewritten tree in that language's arena.
// Tested by tests/rgAst_test.cc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/arena.h"
#include "kit/chan.h"
#include "srcInfo.h"

namespace rgast {

using Ident = srcinfo::Ident;

enum class Sign : uint8_t { Pos, Neg, Any };

/// What a sampled value reads of its signal's history: at instant t,
/// past(s, n) is s at t - n (false when t < n), rose(s) is s and not past(s),
/// fell(s) not s and past(s), stable(s) s = past(s), changed(s) s /= past(s).
enum class SampledKind : uint8_t { Past, Rose, Fell, Stable, Changed };
/// One more than the last kind: tables by kind have this many entries.
constexpr size_t kSampledKinds = static_cast<size_t>(SampledKind::Changed) + 1;
/// The function that reads a sampled value of this kind: "past", "rose", ...
std::string_view sampled_function(SampledKind kind);
/// The kind that the function `name` reads, or none.
std::optional<SampledKind> sampled_kind(std::string_view name);

/// Largest distance of past(s, n).
constexpr uint32_t kMaxPastDistance = 1000000;

struct Literal {
  Literal() = default;
  Literal(Ident n, Sign s) : name(n), number(srcinfo::name(n)), sign(s) {}
  /// A sampled value's literal: at the occurrence of its signal, of the
  /// value's own name (`sampled_name`).
  Literal(Ident at, uint32_t value, Sign s) : name(at), number(value), sampled(1), sign(s) {}
  /// The same literal with another sign.
  Literal with_sign(Sign s) const {
    Literal l = *this;
    l.sign = s;
    return l;
  }
  // The occurrence of the signal (for a sampled value, of the signal inside).
  Ident name;
  // The literal's name: the signal's (`srcinfo::name(name)`), kept beside it
  // so that the passes over the literals of a large source never read the
  // occurrence's record; for a sampled value, the value's own name, made up
  // by `sampled_name`, so that every pass that tells literals apart by name
  // takes it for a signal of its own. Names are far fewer than 2^29: a source
  // holds at most 2 GiB, and a name takes two bytes at least.
  uint32_t number : 29 = 0;
  uint32_t sampled : 1 = 0;
  Sign sign : 2 = Sign::Pos;
};

/// A sampled value: its kind, its signal's name and its distance (1 but for past).
struct Sampled {
  SampledKind kind;
  uint32_t signal;
  uint32_t distance;
  std::string flow;  // its flow in a core node: "past<n>_<s>", "rose_<s>", ...
};

/// The name of a sampled value, its text as the dump prints it ("rose(s)",
/// "past(s)", "past(s, 3)"); past(s, 1) is past(s).
uint32_t sampled_name(SampledKind kind, uint32_t signal, uint32_t distance);
/// The value of a name that `sampled_name` gave.
const Sampled& sampled(uint32_t name);
/// Whether any sampled value was made since the run's arena was last reset:
/// the passes that gather them skip their walk otherwise.
bool any_sampled();
/// The name of the signal that a literal reads.
inline uint32_t signal_of(const Literal& l) {
  return l.sampled ? sampled(l.number).signal : l.number;
}

using Mono = std::span<const Literal>;

/// Imply stands only as a language's whole body: `e1 |-> e2` or `e1 |=> e2`,
/// optionally after a disable condition.
enum class ExpKind : uint8_t { Mono, Star, Eps, Prefix, Seq, Union, Call, Rep, Imply };

/// How a repetition was written: {n}, {m,n} or {m,}; the dump keeps the form.
enum class RepForm : uint8_t { Exact, Range, AtLeast };

/// The bounds of a repetition: `max` equals `min` for Exact and is unused for AtLeast.
struct RepBounds {
  uint32_t min;
  uint32_t max;
  RepForm form;
};

/// The arrow of an implication: the consequent starts at the antecedent's
/// last letter (`|->`) or at the letter after it (`|=>`).
enum class Arrow : uint8_t { Overlap, Next };

/// Largest bound a repetition may have.
constexpr uint32_t kMaxRepBound = 1000000;

/// Deepest expression nesting accepted: the parser refuses a deeper source,
/// and the rewriting passes refuse a deeper result (the limit of the stack).
constexpr uint32_t kMaxDepth = 1000000;

/// A regular expression node: a header followed in memory by its payload,
/// the literals of a Mono, the called language of a Call, or the operands of
/// the others (the one operand of Star, Eps, Prefix and Rep, the members of
/// Seq and Union, the antecedent, the consequent and the disable condition,
/// a Mono, if any, of an Imply), a Rep's bounds or an Imply's arrow after
/// its operands. Large sources hold
/// millions of nodes: they take what they need.
struct alignas(8) Exp {
  // The header is eight bytes, bit fields but for the count: the tree of a
  // large source holds millions of nodes, and every pass reads them all.
  ExpKind kind : 4;
  // What the subtree holds, calls not followed (`kMark...`), so that a
  // builder gathers its operands' marks with one or each.
  uint8_t marks : 4;
  mutable int8_t eps : 2 = -1;       // cache of compile::eps_in: -1 unknown, else 0 or 1
  mutable int8_t nonempty : 2 = -1;  // cache of compile::nonempty, alike
  // Height of the tree, 1 for a leaf; it saturates at `kDepthCap`, above
  // the deepest tree admitted, so that a saturated height is still too deep.
  uint32_t depth : 20;
  uint32_t count;  // literals of a Mono, operands of the others

  static constexpr uint32_t kMarkPrefix = 1, kMarkRep = 2, kMarkStar = 4, kMarkCall = 8;
  static constexpr uint32_t kDepthCap = (uint32_t{1} << 20) - 1;

  bool has_prefix() const { return marks & kMarkPrefix; }  // some Prefix node here or below
  bool has_rep() const { return marks & kMarkRep; }        // some Rep node here or below
  bool has_star() const { return marks & kMarkStar; }      // some Star node here or below
  bool has_call() const { return marks & kMarkCall; }      // some Call node here or below

  /// The literals of a Mono; empty for the others.
  Mono mono() const {
    if (kind != ExpKind::Mono) return {};
    return {reinterpret_cast<const Literal*>(this + 1), count};
  }
  /// The operands; empty for a Mono or a Call.
  std::span<const Exp* const> kids() const {
    if (kind == ExpKind::Mono || kind == ExpKind::Call) return {};
    return {reinterpret_cast<const Exp* const*>(this + 1), count};
  }
  /// The called language of a Call; null for the others.
  Ident name() const {
    return kind == ExpKind::Call ? *reinterpret_cast<const Ident*>(this + 1) : nullptr;
  }
  const Exp* sub() const { return kids()[0]; }
  /// The bounds of a Rep; meaningless for the others.
  const RepBounds& bounds() const {
    return *reinterpret_cast<const RepBounds*>(reinterpret_cast<const Exp* const*>(this + 1) + 1);
  }
  /// An Imply's parts: the antecedent, the consequent, the disable condition
  /// (a Mono, or null) and the arrow; meaningless for the others.
  const Exp* antecedent() const { return kids()[0]; }
  const Exp* consequent() const { return kids()[1]; }
  const Exp* disable() const { return count > 2 ? kids()[2] : nullptr; }
  const Arrow& arrow() const {
    return *reinterpret_cast<const Arrow*>(reinterpret_cast<const Exp* const*>(this + 1) + count);
  }
};
static_assert(sizeof(Exp) == 8 && alignof(Literal) <= 8 && sizeof(Literal) == 8);

struct DomainDecl {
  Ident name;
  std::span<const Ident> signals;
};

enum class DomainRefKind : uint8_t { Named, Inline };
struct DomainRef {
  DomainRefKind kind;
  Ident name;                      // Named
  std::span<const Ident> signals;  // Inline
};

struct LanguageDecl {
  Ident name;
  DomainRef domain;
  const Exp* body;
};

enum class DeclKind : uint8_t { Domain, Language };
/// One declaration: only the member that `kind` names is ever read.
struct Decl {
  DeclKind kind = DeclKind::Domain;
  union {
    DomainDecl domain;      // Domain
    LanguageDecl language;  // Language
  };

  Decl() : domain() {}
  static Decl of(const DomainDecl& d) {
    Decl r;
    r.domain = d;
    return r;
  }
  static Decl of(const LanguageDecl& l) {
    Decl r;
    r.kind = DeclKind::Language;
    r.language = l;
    return r;
  }
};
static_assert(sizeof(Decl) == 48 && std::is_trivially_copyable_v<Decl>);
using DeclList = std::vector<Decl, kit::BigAllocator<Decl>>;

namespace detail {
extern kit::Arena* g_arena;
}  // namespace detail

/// The arena new nodes are made in; the run's arena unless an `ArenaScope` is active.
inline kit::Arena& current_arena() { return *detail::g_arena; }
/// Frees every node of the run's arena (tests and fuzzing: the trees read so far die).
void reset_run_arena();
/// Makes new nodes in `a` while alive.
class ArenaScope {
 public:
  explicit ArenaScope(kit::Arena& a);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  kit::Arena* saved_;
};

// Plain builders: no flattening, no unwrapping. Each copies its list into
// the current arena, so the caller may pass a span over a temporary vector.
const Exp* mk_mono(Mono m);
const Exp* mk_star(const Exp* e);
const Exp* mk_eps(const Exp* e);
const Exp* mk_prefix(const Exp* e);
const Exp* mk_seq(std::span<const Exp* const> members);
const Exp* mk_union_plain(std::span<const Exp* const> members);
const Exp* mk_call(Ident name);
const Exp* mk_rep(const Exp* e, RepBounds b);
/// `disable(cond) e1 |-> e2` (or `|=>`); `cond` is a Mono or null.
const Exp* mk_imply(const Exp* e1, const Exp* e2, const Exp* cond, Arrow arrow);

/// Calls f on Call nodes of e's tree, in no set order, for hints such as
/// prefetches: a bounded number of nodes is visited, on a small stack, and
/// the branches past either bound are left out.
template <class F>
void some_calls(const Exp* e, F f) {
  constexpr size_t kStack = 32, kVisits = 128;
  if (!e->has_call()) return;
  const Exp* stack[kStack];
  size_t n = 0;
  stack[n++] = e;
  for (size_t visits = 0; n > 0 && visits < kVisits; ++visits) {
    const Exp* x = stack[--n];
    if (x->kind == ExpKind::Call) {
      f(x);
      continue;
    }
    for (const Exp* k : x->kids())
      if (k->has_call() && n < kStack) stack[n++] = k;
  }
}

namespace detail {
/// The marks of a node of this kind over no operands.
inline uint32_t own_marks(ExpKind kind) {
  switch (kind) {
    case ExpKind::Prefix:
      return Exp::kMarkPrefix;
    case ExpKind::Rep:
      return Exp::kMarkRep;
    case ExpKind::Star:
      return Exp::kMarkStar;
    case ExpKind::Call:
      return Exp::kMarkCall;
    case ExpKind::Mono:
    case ExpKind::Eps:
    case ExpKind::Seq:
    case ExpKind::Union:
    case ExpKind::Imply:
      return 0;
  }
  return 0;
}

inline uint32_t marks_of(const Exp* e) { return e->marks; }

/// A node with `payload` bytes after its header.
inline Exp* node(kit::Arena& a, ExpKind kind, uint32_t marks, uint32_t depth, uint32_t count,
                 size_t payload) {
  void* mem = a.alloc(sizeof(Exp) + payload, alignof(Exp));
  // Put together in a register and stored once, not field by field.
  Exp h;
  h.kind = kind;
  h.marks = marks & 15;
  h.depth = std::min(depth, Exp::kDepthCap);
  h.count = count;
  return new (mem) Exp(h);
}
}  // namespace detail

// The same builders into a given arena, inline: a caller that makes nodes by
// the million (the parser) holds the arena and calls nothing per node.

/// A Mono of one literal.
inline const Exp* mk_literal(kit::Arena& a, Literal l) {
  Exp* e = detail::node(a, ExpKind::Mono, 0, 1, 1, sizeof(Literal));
  new (e + 1) Literal(l);
  return e;
}
inline const Exp* mk_mono(kit::Arena& a, Mono m) {
  if (m.size() == 1) return mk_literal(a, m[0]);
  if (m.size() > UINT32_MAX) throw std::bad_alloc();
  Exp* e = detail::node(a, ExpKind::Mono, 0, 1, static_cast<uint32_t>(m.size()),
                        m.size() * sizeof(Literal));
  // A loop, not a call: most lists are short.
  auto* out = reinterpret_cast<Literal*>(e + 1);
  for (size_t i = 0; i < m.size(); ++i) new (out + i) Literal(m[i]);
  return e;
}
/// A Star, Eps or Prefix of `e`.
inline const Exp* mk_unary(kit::Arena& a, ExpKind kind, const Exp* e) {
  Exp* r = detail::node(a, kind, detail::own_marks(kind) | detail::marks_of(e), e->depth + 1, 1,
                        sizeof(const Exp*));
  new (r + 1) const Exp*(e);
  return r;
}
/// A Seq or Union of the members.
inline const Exp* mk_list(kit::Arena& a, ExpKind kind, std::span<const Exp* const> members) {
  uint32_t marks = 0;
  uint32_t depth = 0;
  for (const Exp* k : members) {
    marks |= detail::marks_of(k);
    depth = std::max(depth, k->depth);
  }
  if (members.size() > UINT32_MAX) throw std::bad_alloc();
  Exp* e = detail::node(a, kind, marks, depth + 1, static_cast<uint32_t>(members.size()),
                        members.size() * sizeof(const Exp*));
  auto* out = reinterpret_cast<const Exp**>(e + 1);
  for (size_t i = 0; i < members.size(); ++i) new (out + i) const Exp*(members[i]);
  return e;
}

/// Stops a rebuild of a node of the wrong kind (an internal error).
[[noreturn, gnu::cold]] void not_rebuilt(const char* what);
/// The node of `e`'s kind (and bounds) over the operand `sub`: the one
/// rebuild of a node over one operand, which every rewriting pass uses.
inline const Exp* with_sub(const Exp* e, const Exp* sub) {
  switch (e->kind) {
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
      return mk_unary(current_arena(), e->kind, sub);
    case ExpKind::Rep:
      return mk_rep(sub, e->bounds());
    case ExpKind::Mono:
    case ExpKind::Seq:
    case ExpKind::Union:
    case ExpKind::Call:
    case ExpKind::Imply:
      break;
  }
  not_rebuilt("with_sub: not a node over one operand");
}
/// The node of `e`'s kind over the members `kids`, a Union's not spliced:
/// the one rebuild of a node over a list.
inline const Exp* with_kids(const Exp* e, std::span<const Exp* const> kids) {
  switch (e->kind) {
    case ExpKind::Seq:
    case ExpKind::Union:
      return mk_list(current_arena(), e->kind, kids);
    case ExpKind::Mono:
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
    case ExpKind::Call:
    case ExpKind::Rep:
    case ExpKind::Imply:
      break;
  }
  not_rebuilt("with_kids: not a node over a list");
}

/// A Union of the elements, splicing the members of elements that are Unions (one level);
/// always a Union, also for zero or one element.
const Exp* mk_union(std::span<const Exp* const> items);

/// op applied to an operand text: "op" s when s starts with "(", else "op(" s ")".
std::string mk_infix(std::string_view op, std::string_view operand);

std::string string_of_ident(Ident i);
std::string string_of_literal(const Literal& l);
std::string string_of_mono(Mono m);
std::string string_of_exp(const Exp* e);
std::string string_of_domain_decl(const DomainDecl& d);
std::string string_of_domain_ref(const DomainRef& r);
std::string string_of_language_decl(const LanguageDecl& l);
std::string string_of_decl(const Decl& d);

// Appending forms, linear in the text they write.
void append_mono(std::string& out, Mono m);
void append_exp(std::string& out, const Exp* e);

/// Writes every declaration's text, each followed by a newline.
void dump(kit::Chan& out, const DeclList& decls);

}  // namespace rgast
