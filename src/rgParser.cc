// The parser, written by hand as a recursive descent over the LL(1) form of
// the grammar. It checks every token against exactly the tokens that can
// continue a valid input there, so it stops at the same token as an LALR(1)
// parser of the grammar, and it never reads a token past that one.
//
// Lists are collected on shared scratch stacks and copied into the arena when
// complete; only nesting (parentheses, eps, prefix) recurses, up to `kMaxDepth`.
// A repetition's bounds are judged by the parser itself, so that a dump
// refuses them too.
#include "rgParser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "kit/chan.h"
#include "kit/errors.h"

namespace rgparser {
namespace {

using rgast::Exp;
using rgast::Ident;
using rgast::Literal;
using rglexer::Token;
using rglexer::TokenKind;

// note [no throw inside expressions]
// Inside an expression a stop (syntax error, nesting too deep) is carried up
// as a null result and raised only once back at the declaration level. An
// exception thrown a million frames deep would have to unwind them all, and
// under AddressSanitizer it leaves the abandoned frames' redzones poisoned
// (the runtime declines to clean more than 64 MiB of stack), so that later
// calls report false errors.

/// How many ';' the text holds; the library's search skips the long stretches between them.
size_t semicolons(std::string_view text) {
  size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    if (!p) break;
    ++n;
    ++p;
  }
  return n;
}

class Parser {
 public:
  Parser(TokenSource next, rglexer::Input& in) : next_(next), in_(in) {
    // The scanner counts lines as the source's positions do: identifiers are
    // recorded by their text alone.
    by_offset_ = next == rglexer::lexer;
    if (by_offset_) {
      srcinfo::add_source(in.data, in.pos, kit::lexeme::line_now(),
                          kit::lexeme::line_start_now());
    }
    advance();
  }

  rgast::DeclList file() {
    rgast::DeclList decls;
    // Most declarations end with a semicolon: counting them spares the list
    // its copies as it grows, a large share of the memory a big source takes.
    decls.reserve(std::min<size_t>(semicolons(in_.data) + 1, 1 << 24));
    while (tok_.kind != TokenKind::TK_EOF) {
      if (tok_.kind != TokenKind::TK_IDENT) fail();
      decls.push_back(decl());
    }
    return decls;
  }

 private:
  enum class Stop { None, Syntax, TooDeep, BadBounds };

  [[noreturn]] void fail() { throw Syntax_error{}; }

  void advance() {
    prev_line_ = tok_.line;
    // The scanner writes the token in place; any other source returns it.
    if (by_offset_) {
      rglexer::next_token(in_, tok_);
    } else {
      advance_by_source();
    }
  }

  [[gnu::noinline]] void advance_by_source() { tok_ = next_(in_); }

  bool accept(TokenKind k) {
    if (tok_.kind != k) return false;
    advance();
    return true;
  }

  void expect(TokenKind k) {
    if (!accept(k)) fail();
  }

  /// Consumes the token if it is `k`; otherwise records a syntax stop.
  bool want(TokenKind k) {
    if (accept(k)) return true;
    stop_ = Stop::Syntax;
    return false;
  }

  /// Records a syntax stop; the null result of an expression function.
  const Exp* bad() {
    stop_ = Stop::Syntax;
    return nullptr;
  }

  const Exp* too_deep(long line) {
    stop_ = Stop::TooDeep;
    stop_line_ = line;
    return nullptr;
  }

  /// Raises the stop recorded inside an expression.
  [[noreturn]] void raise_stop() {
    if (stop_ == Stop::BadBounds)
      throw kit::errors::Compile_error(stop_lexeme_, "Bad repetition bounds");
    if (stop_ == Stop::TooDeep) {
      throw kit::Fatal(kit::sprintf("expression nested deeper than %u levels at line %ld",
                                    kMaxDepth, stop_line_));
    }
    fail();
  }

  /// The identifier token's handle, or null (a syntax stop) for any other token.
  Ident maybe_ident() {
    if (tok_.kind != TokenKind::TK_IDENT) {
      stop_ = Stop::Syntax;
      return nullptr;
    }
    Ident id = by_offset_ ? srcinfo::record(tok_.view(in_.data)) : record_id(tok_.lexeme(in_.data));
    advance();
    return id;
  }

  Ident ident() {
    Ident id = maybe_ident();
    if (!id) fail();
    return id;
  }

  /// One or more identifiers separated by commas, in source order.
  std::span<const Ident> ident_list() {
    size_t base = ids_.size();
    ids_.push_back(ident());
    while (accept(TokenKind::TK_COMA)) ids_.push_back(ident());
    auto ids = rgast::current_arena().copy(std::span<const Ident>(ids_).subspan(base));
    ids_.resize(base);
    return ids;
  }

  rgast::Decl decl() {
    Ident name = ident();
    if (accept(TokenKind::TK_EQ)) {
      expect(TokenKind::TK_OBRACE);
      auto signals = ident_list();
      expect(TokenKind::TK_CBRACE);
      accept(TokenKind::TK_SEMICOL);
      return rgast::Decl{rgast::DeclKind::Domain, rgast::DomainDecl{name, signals}, {}};
    }
    rgast::DomainRef ref{};
    if (accept(TokenKind::TK_OPAR)) {
      ref.kind = rgast::DomainRefKind::Inline;
      ref.signals = ident_list();
      expect(TokenKind::TK_CPAR);
    } else if (accept(TokenKind::TK_COL)) {
      ref.kind = rgast::DomainRefKind::Named;
      ref.name = ident();
    } else {
      fail();
    }
    expect(TokenKind::TK_EQ);
    const Exp* body = exp();
    if (!body) raise_stop();
    expect(TokenKind::TK_SEMICOL);
    return rgast::Decl{rgast::DeclKind::Language, {}, rgast::LanguageDecl{name, ref, body}};
  }

  // Expression functions return null once the parse has stopped (see the note
  // above). Only exp() and nested() recurse, so their frames are all that one
  // level of nesting costs on the stack; everything else is done in callees.

  /// A union of sequences of starred atoms; a single member or factor stands
  /// alone, and is never pushed on the scratch stack.
  const Exp* exp() { return list<&Parser::sequence>(TokenKind::TK_PLUS, rgast::mk_union_plain); }

  // Parts of exp(): inlined, so that one level of nesting still costs one frame of exp().

  [[gnu::always_inline]] const Exp* sequence() {
    return list<&Parser::factor>(TokenKind::TK_POINT, rgast::mk_seq);
  }

  [[gnu::always_inline]] const Exp* factor() {
    const Exp* e = atom();
    // Most atoms have no star or repetition: no call for them.
    if (!e || (tok_.kind != TokenKind::TK_STAR && tok_.kind != TokenKind::TK_OBRACE)) return e;
    return starred(e);
  }

  /// Items separated by `sep`, built into one node unless there is only one.
  template <const Exp* (Parser::*item)()>
  [[gnu::always_inline]] const Exp* list(TokenKind sep,
                                         const Exp* (*build)(std::span<const Exp* const>)) {
    const Exp* e = (this->*item)();
    if (!e || tok_.kind != sep) return e;
    size_t base = members_.size();
    push(e);
    while (accept(sep)) {
      if (!(e = (this->*item)())) return nullptr;
      push(e);
    }
    return collect(base, build);
  }

  [[gnu::noinline]] void push(const Exp* e) { members_.push_back(e); }

  /// The members from `base` on, built into one node unless there is only one; pops them.
  [[gnu::noinline]] const Exp* collect(size_t base,
                                       const Exp* (*build)(std::span<const Exp* const>)) {
    const Exp* e = members_[base];
    if (members_.size() - base > 1) {
      e = checked(build(std::span<const Exp* const>(members_).subspan(base)), prev_line_);
    }
    members_.resize(base);
    return e;
  }

  /// The atom followed by any number of stars and repetitions; the chain is built by a loop.
  [[gnu::noinline]] const Exp* starred(const Exp* e) {
    for (;;) {
      if (tok_.kind == TokenKind::TK_STAR) {
        if (!(e = checked(rgast::mk_star(e), tok_.line))) return nullptr;
        advance();
      } else if (tok_.kind == TokenKind::TK_OBRACE) {
        if (!(e = repeated(e))) return nullptr;
      } else {
        return e;
      }
    }
  }

  /// The repetition "{n}", "{m,n}" or "{m,}" of `e`, from its opening brace on.
  /// The bounds are judged as soon as the closing brace is the current token.
  const Exp* repeated(const Exp* e) {
    kit::Lexeme brace = tok_.lexeme(in_.data);
    advance();
    if (tok_.kind != TokenKind::TK_INT) return bad();
    rgast::RepBounds b{bound(), 0, rgast::RepForm::Exact};
    b.max = b.min;
    if (accept(TokenKind::TK_COMA)) {
      b.form = rgast::RepForm::AtLeast;
      if (tok_.kind == TokenKind::TK_INT) {
        b.form = rgast::RepForm::Range;
        b.max = bound();
      }
    }
    if (tok_.kind != TokenKind::TK_CBRACE) return bad();
    bool ok = b.form == rgast::RepForm::AtLeast
                  ? b.min <= rgast::kMaxRepBound
                  : b.max != 0 && b.min <= b.max && b.max <= rgast::kMaxRepBound;
    if (!ok) {
      stop_ = Stop::BadBounds;
      stop_lexeme_ = brace;
      return nullptr;
    }
    advance();
    return checked(rgast::mk_rep(e, b), brace.line);
  }

  /// The current TK_INT's value, consumed; values past the largest bound
  /// saturate just above it, so that no length of digits overflows.
  uint32_t bound() {
    uint32_t v = 0;
    for (char c : tok_.view(in_.data)) v = std::min<uint32_t>(v * 10 + (c - '0'), rgast::kMaxRepBound + 1);
    advance();
    return v;
  }

  /// Refuses a node deeper than the limit, so that no later walk can exhaust the stack.
  const Exp* checked(const Exp* e, long line) { return e->depth > kMaxDepth ? too_deep(line) : e; }

  const Exp* atom() {
    switch (tok_.kind) {
      case TokenKind::TK_OPAR:
      case TokenKind::TK_EPS:
      case TokenKind::TK_PREFIX:
        return nested();
      default:
        return leaf();
    }
  }

  /// A parenthesised expression, or an eps or prefix form; the depth is checked before recursing.
  const Exp* nested() {
    if (++nesting_ > kMaxDepth) return too_deep(tok_.line);
    TokenKind kind = tok_.kind;
    long line = tok_.line;
    advance();
    if (kind != TokenKind::TK_OPAR && !want(TokenKind::TK_OPAR)) return nullptr;
    const Exp* e = exp();
    if (!e || !want(TokenKind::TK_CPAR)) return nullptr;
    --nesting_;
    if (kind == TokenKind::TK_OPAR) return e;
    return checked(kind == TokenKind::TK_EPS ? rgast::mk_eps(e) : rgast::mk_prefix(e), line);
  }

  /// An atom without nesting: "~~", a call or a monomial.
  [[gnu::noinline]] const Exp* leaf() {
    switch (tok_.kind) {
      case TokenKind::TK_ALL:
        advance();
        return rgast::mk_star(rgast::mk_mono({}));
      case TokenKind::TK_OANGLE: {
        advance();
        Ident name = maybe_ident();
        if (!name || !want(TokenKind::TK_CANGLE)) return nullptr;
        return rgast::mk_call(name);
      }
      case TokenKind::TK_OSQUARE:
        advance();
        return bracketed_mono();
      case TokenKind::TK_IDENT:
      case TokenKind::TK_TILDA:
      case TokenKind::TK_MINUS: {
        std::optional<Literal> l = literal();
        if (!l) return nullptr;
        return rgast::mk_mono(rgast::Mono(&*l, 1));
      }
      default:
        return bad();
    }
  }

  /// The literals after "[" up to and including "]".
  const Exp* bracketed_mono() {
    size_t base = lits_.size();
    if (!accept(TokenKind::TK_CSQUARE)) {
      do {
        std::optional<Literal> l = literal();
        if (!l) return nullptr;
        lits_.push_back(*l);
      } while (accept(TokenKind::TK_COMA));
      if (!want(TokenKind::TK_CSQUARE)) return nullptr;
    }
    const Exp* e = rgast::mk_mono(rgast::Mono(lits_).subspan(base));
    lits_.resize(base);
    return e;
  }

  std::optional<Literal> literal() {
    rgast::Sign sign = rgast::Sign::Pos;
    if (accept(TokenKind::TK_MINUS)) {
      sign = rgast::Sign::Neg;
    } else if (accept(TokenKind::TK_TILDA)) {
      sign = rgast::Sign::Any;
    }
    Ident name = maybe_ident();
    if (!name) return std::nullopt;
    return Literal{name, sign};
  }

  TokenSource next_;
  rglexer::Input& in_;
  bool by_offset_ = false;  // identifiers recorded by their offset in the source
  Token tok_{};
  long prev_line_ = 0;  // line of the last token consumed
  uint32_t nesting_ = 0;
  Stop stop_ = Stop::None;
  long stop_line_ = 0;
  kit::Lexeme stop_lexeme_;  // the opening brace of bad repetition bounds
  kit::BigVector<const Exp*> members_;
  kit::BigVector<Literal> lits_;
  kit::BigVector<Ident> ids_;
};

}  // namespace

rgast::DeclList sxTarvoFile(TokenSource next, rglexer::Input& in) {
  return Parser(next, in).file();
}

rgast::Ident record_id(const kit::Lexeme& lx) { return srcinfo::set(lx); }

}  // namespace rgparser
