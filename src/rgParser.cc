// The parser, written by hand as a recursive descent over the LL(1) form of
// the grammar. It checks every token against exactly the tokens that can
// continue a valid input there, so it stops at the same token as an LALR(1)
// parser of the grammar, and it never reads a token past that one.
//
// Lists are collected on shared scratch stacks and copied into the arena when
// complete; only nesting (parentheses, eps, prefix) recurses, and only up to
// `kMaxDepth` levels.
#include "rgParser.h"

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

class Parser {
 public:
  Parser(TokenSource next, rglexer::Input& in) : next_(next), in_(in) { advance(); }

  rgast::DeclList file() {
    rgast::DeclList decls;
    while (tok_.kind != TokenKind::TK_EOF) {
      if (tok_.kind != TokenKind::TK_IDENT) fail();
      decls.push_back(decl());
    }
    return decls;
  }

 private:
  [[noreturn]] void fail() { throw Syntax_error{}; }

  void advance() {
    prev_line_ = tok_.lexeme.line;
    tok_ = next_(in_);
  }

  bool accept(TokenKind k) {
    if (tok_.kind != k) return false;
    advance();
    return true;
  }

  void expect(TokenKind k) {
    if (!accept(k)) fail();
  }

  Ident ident() {
    if (tok_.kind != TokenKind::TK_IDENT) fail();
    Ident id = record_id(tok_.lexeme);
    advance();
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
    expect(TokenKind::TK_SEMICOL);
    return rgast::Decl{rgast::DeclKind::Language, {}, rgast::LanguageDecl{name, ref, body}};
  }

  /// A union of sequences; a single member stands alone.
  const Exp* exp() {
    size_t base = members_.size();
    members_.push_back(seq());
    while (accept(TokenKind::TK_PLUS)) members_.push_back(seq());
    return collect(base, rgast::mk_union_plain);
  }

  /// A sequence of factors; a single factor stands alone.
  const Exp* seq() {
    size_t base = members_.size();
    members_.push_back(starred());
    while (accept(TokenKind::TK_POINT)) members_.push_back(starred());
    return collect(base, rgast::mk_seq);
  }

  const Exp* collect(size_t base, const Exp* (*build)(std::span<const Exp* const>)) {
    const Exp* e = members_[base];
    if (members_.size() - base > 1) {
      e = checked(build(std::span<const Exp* const>(members_).subspan(base)), prev_line_);
    }
    members_.resize(base);
    return e;
  }

  /// An atom followed by any number of stars; the chain is built by a loop.
  const Exp* starred() {
    const Exp* e = atom();
    while (tok_.kind == TokenKind::TK_STAR) {
      long line = tok_.lexeme.line;
      e = checked(rgast::mk_star(e), line);
      advance();
    }
    return e;
  }

  const Exp* atom() {
    switch (tok_.kind) {
      case TokenKind::TK_OPAR: {
        Nest n(*this);
        advance();
        const Exp* e = exp();
        expect(TokenKind::TK_CPAR);
        return e;
      }
      case TokenKind::TK_EPS:
      case TokenKind::TK_PREFIX: {
        bool is_eps = tok_.kind == TokenKind::TK_EPS;
        Nest n(*this);
        long line = tok_.lexeme.line;
        advance();
        expect(TokenKind::TK_OPAR);
        const Exp* e = exp();
        expect(TokenKind::TK_CPAR);
        return checked(is_eps ? rgast::mk_eps(e) : rgast::mk_prefix(e), line);
      }
      case TokenKind::TK_ALL: {
        advance();
        return rgast::mk_star(rgast::mk_mono({}));
      }
      case TokenKind::TK_OANGLE: {
        advance();
        Ident name = ident();
        expect(TokenKind::TK_CANGLE);
        return rgast::mk_call(name);
      }
      case TokenKind::TK_OSQUARE:
        advance();
        return bracketed_mono();
      case TokenKind::TK_IDENT:
      case TokenKind::TK_TILDA:
      case TokenKind::TK_MINUS: {
        Literal l = literal();
        return rgast::mk_mono(rgast::Mono(&l, 1));
      }
      default:
        fail();
    }
  }

  /// The literals after "[" up to and including "]".
  const Exp* bracketed_mono() {
    size_t base = lits_.size();
    if (!accept(TokenKind::TK_CSQUARE)) {
      lits_.push_back(literal());
      while (accept(TokenKind::TK_COMA)) lits_.push_back(literal());
      expect(TokenKind::TK_CSQUARE);
    }
    const Exp* e = rgast::mk_mono(rgast::Mono(lits_).subspan(base));
    lits_.resize(base);
    return e;
  }

  Literal literal() {
    rgast::Sign sign = rgast::Sign::Pos;
    if (accept(TokenKind::TK_MINUS)) {
      sign = rgast::Sign::Neg;
    } else if (accept(TokenKind::TK_TILDA)) {
      sign = rgast::Sign::Any;
    }
    return Literal{ident(), sign};
  }

  [[noreturn]] static void too_deep(long line) {
    throw kit::Fatal(kit::sprintf("expression nested deeper than %u levels at line %ld",
                                  kMaxDepth, line));
  }

  /// Refuses a node deeper than the limit, so that no later walk can exhaust the stack.
  static const Exp* checked(const Exp* e, long line) {
    if (e->depth > kMaxDepth) too_deep(line);
    return e;
  }

  /// One level of bracketed nesting, counted before the parser recurses into it.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxDepth) too_deep(p_.tok_.lexeme.line);
    }
    ~Nest() { --p_.nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  TokenSource next_;
  rglexer::Input& in_;
  Token tok_{};
  long prev_line_ = 0;  // line of the last token consumed
  uint32_t nesting_ = 0;
  std::vector<const Exp*> members_;
  std::vector<Literal> lits_;
  std::vector<Ident> ids_;
};

}  // namespace

rgast::DeclList sxTarvoFile(TokenSource next, rglexer::Input& in) {
  return Parser(next, in).file();
}

rgast::Ident record_id(const kit::Lexeme& lx) { return srcinfo::set(lx); }

}  // namespace rgparser
