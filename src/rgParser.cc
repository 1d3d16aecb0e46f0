// The parser, written by hand as a recursive descent over the LL(1) form of
// the grammar. It checks every token against exactly the tokens that can
// continue a valid input there, so it stops at the same token as an LALR(1)
// parser of the grammar, and it never reads a token past that one.
//
// The lexer's common tokens are scanned inline where the parser advances
// (`Scanned`), identifiers recorded and nodes built inline too: a large
// source holds millions of each.
//
// Lists are collected on shared scratch stacks and copied into the arena when
// complete; only nesting (parentheses, eps, prefix) recurses, up to `kMaxDepth`.
// A repetition's bounds are judged by the parser itself, so that a dump
// refuses them too.
#include "rgParser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/chan.h"
#include "kit/errors.h"

namespace rgparser {
namespace {

using rgast::Exp;
using rgast::Ident;
using rgast::kMaxDepth;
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

/// How many `c` the text holds; the library's search skips the long stretches between them.
size_t occurrences(std::string_view text, char c) {
  size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
    if (!p) break;
    ++n;
    ++p;
  }
  return n;
}

/// At least the number of declarations in the text: each ends with ';' or '}'.
size_t declaration_ends(std::string_view text) {
  return occurrences(text, ';') + occurrences(text, '}');
}

/// A stack of scratch items, reused from list to list: a push is a compare
/// and a store.
template <class T>
class Scratch {
 public:
  size_t size() const { return size_; }
  void push(T v) {
    if (size_ == items_.size()) grow();
    items_[size_++] = v;
  }
  /// The items from `base` on.
  std::span<const T> from(size_t base) const { return {items_.data() + base, size_ - base}; }
  void pop_to(size_t base) { size_ = base; }

 private:
  [[gnu::noinline]] void grow() { items_.resize(std::max<size_t>(256, 2 * items_.size())); }

  kit::BigVector<T> items_;
  size_t size_ = 0;
};

/// The lexer's tokens, scanned where the parser advances: the common ones
/// inline by `scan_quick`, the others, with the layout before them and the
/// end of the source, by `scan`. No line is kept per token: the current
/// token's is the lexeme state's, since nothing after it is scanned yet, and
/// the one before it is on the same line unless the layout between them was
/// scanned by `scan`, which notes the line it started on.
class Scanned {
 public:
  explicit Scanned(rglexer::Input& in) : in_(in), d_(in.data.data()) {
    // The scanner counts lines as the source's positions do: identifiers are
    // recorded by their text alone.
    srcinfo::add_source(in.data, in.pos, kit::lexeme::line_now(), kit::lexeme::line_start_now());
    size_t n = in.data.size();
    quick_end_ = n > rglexer::kQuickRoom ? n - rglexer::kQuickRoom : 0;
    tok_.kind = static_cast<TokenKind>(in.last_token);
    slow_line_ = line();
    next(in.pos);
  }

  TokenKind kind() const { return tok_.kind; }

  [[gnu::always_inline]] void advance() {
    size_t p = tok_.end;
    if (p < quick_end_ && rglexer::scan_quick(d_, p, tok_, word_)) return;
    advance_slow(p);
  }

  /// Starts the name-table search of the identifier that begins the next
  /// line that starts with one, within reach: nearly always the next
  /// declaration's name, which is new in a large source. Called as a
  /// declaration starts, it leaves the whole declaration's parse for memory
  /// to answer.
  void prefetch_next_name() const {
    constexpr size_t kReach = 1024;
    size_t p = tok_.end;
    size_t end = std::min(quick_end_, p + kReach);
    while (p < end) {
      const void* nl = std::memchr(d_ + p, '\n', end - p);
      if (!nl) return;
      p = static_cast<size_t>(static_cast<const char*>(nl) - d_) + 1;
      if (p >= quick_end_) return;
      rglexer::Lexed t;
      uint64_t word = 0;
      if (rglexer::quick::kClass[static_cast<unsigned char>(d_[p])] == rglexer::quick::kIdent &&
          rglexer::scan_quick(d_, p, t, word)) {
        srcinfo::prefetch_slot(word, t.end - t.start);
        return;
      }
    }
  }

  std::string_view source() const { return in_.data; }
  std::string_view text() const { return {d_ + tok_.start, tok_.end - tok_.start}; }
  /// The current token, an identifier, recorded.
  Ident ident() const { return srcinfo::record(text(), word_); }
  long line() const { return kit::lexeme::line_now(); }
  /// The line of the token before the current one.
  long prev_line() const { return tok_.start == slow_start_ ? slow_line_ : line(); }
  kit::Lexeme lexeme() const {
    long col = kit::lexeme::column_of(tok_.start);
    return kit::Lexeme{text(), line(), col, col + static_cast<long>(tok_.end - tok_.start) - 1};
  }

  /// Leaves the lexer's state as `lexer` would have left it, having made
  /// every token up to the current one.
  void finish() {
    in_.pos = tok_.end;
    if (tok_.kind == TokenKind::TK_EOF) return;
    in_.last_token = static_cast<int>(tok_.kind);
    note();
  }

 private:
  /// Notes the current token as the last lexeme made.
  void note() const { kit::lexeme::made(d_ + tok_.start, tok_.end - tok_.start, tok_.start); }

  [[gnu::noinline]] void advance_slow(size_t p) {
    // The token left behind is the last made until another is: at the end of
    // the source, the one a syntax error points at, on its own line.
    note();
    in_.last_token = static_cast<int>(tok_.kind);
    slow_line_ = line();
    // Most layout is blanks, a newline and the next line's indentation:
    // crossed here, so that the token after it is still scanned inline.
    for (;;) {
      while (p < quick_end_ && d_[p] == ' ') ++p;
      if (p >= quick_end_ || d_[p] != '\n') break;
      rglexer::newline(in_, p);
      ++p;
    }
    if (p < quick_end_ && rglexer::scan_quick(d_, p, tok_, word_)) {
      slow_start_ = tok_.start;
      return;
    }
    next(p);
  }

  void next(size_t p) {
    tok_ = rglexer::scan(in_, p, tok_.kind);
    slow_start_ = tok_.start;
    if (tok_.kind == TokenKind::TK_IDENT) word_ = srcinfo::word_of(text().data(), text().size());
  }

  rglexer::Input& in_;
  const char* d_;
  rglexer::Lexed tok_{};
  size_t quick_end_;         // where the room that `scan_quick` needs ends
  uint64_t word_ = 0;        // of the current identifier's text
  uint32_t slow_start_ = 0;  // the start of the last token `scan` found
  long slow_line_ = 0;       // the line `scan` started on, the previous token's
};

/// Tokens from any other source, each returned whole with its line.
class Sourced {
 public:
  Sourced(TokenSource next, rglexer::Input& in) : next_(next), in_(in), tok_(next(in)) {}

  TokenKind kind() const { return tok_.kind; }
  void advance() {
    prev_line_ = tok_.line;
    tok_ = next_(in_);
  }
  void prefetch_next_name() const {}
  std::string_view source() const { return in_.data; }
  std::string_view text() const { return tok_.view(in_.data); }
  Ident ident() const { return record_id(tok_.lexeme(in_.data)); }
  long line() const { return tok_.line; }
  long prev_line() const { return prev_line_; }
  kit::Lexeme lexeme() const { return tok_.lexeme(in_.data); }
  void finish() {}

 private:
  TokenSource next_;
  rglexer::Input& in_;
  Token tok_;
  long prev_line_ = 0;  // line of the last token consumed
};

template <class Tokens>
class Parser {
 public:
  template <class... Args>
  explicit Parser(Args&&... args) : t_(std::forward<Args>(args)...) {}

  rgast::DeclList file() {
    rgast::DeclList decls;
    // Counting the declarations' ends spares the list its copies as it
    // grows, a large share of the memory a big source takes.
    decls.reserve(std::min<size_t>(declaration_ends(t_.source()) + 1, 1 << 24));
    while (kind() != TokenKind::TK_EOF) {
      if (kind() != TokenKind::TK_IDENT) fail();
      t_.prefetch_next_name();
      decls.push_back(decl());
    }
    t_.finish();
    return decls;
  }

 private:
  enum class Stop { None, Syntax, TooDeep, BadBounds, BadDistance };

  TokenKind kind() const { return t_.kind(); }

  [[noreturn]] void fail() {
    t_.finish();
    throw Syntax_error{};
  }

  bool accept(TokenKind k) {
    if (kind() != k) return false;
    t_.advance();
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

  const Exp* too_deep(long line);

  /// Raises the stop recorded inside an expression.
  [[noreturn]] void raise_stop();

  /// The identifier token's handle, or null (a syntax stop) for any other token.
  Ident maybe_ident() {
    if (kind() != TokenKind::TK_IDENT) {
      stop_ = Stop::Syntax;
      return nullptr;
    }
    Ident id = t_.ident();
    t_.advance();
    return id;
  }

  Ident ident() {
    Ident id = maybe_ident();
    if (!id) fail();
    return id;
  }

  /// One or more identifiers separated by commas, in source order.
  std::span<const Ident> ident_list();

  rgast::Decl decl();

  /// A language's body: an expression, or an implication after an optional
  /// disable condition; the arrow binds loosest and stands only here.
  const Exp* body();
  /// A disable condition's monomial, after its "(", up to and including ")".
  const Exp* condition();
  /// An expression whose first atom, `a`, is already read.
  const Exp* exp_after(const Exp* a);

  // Expression functions return null once the parse has stopped (see the note
  // above). Only exp() and nested() recurse, so their frames are all that one
  // level of nesting costs on the stack; everything else is done in callees.

  /// A union of sequences of starred atoms; a single member or factor stands
  /// alone, and is never pushed on the scratch stack.
  const Exp* exp() { return list<&Parser::sequence>(TokenKind::TK_PLUS, rgast::ExpKind::Union); }

  // Parts of exp(): inlined, so that one level of nesting still costs one frame of exp().

  [[gnu::always_inline]] const Exp* sequence() {
    return list<&Parser::factor>(TokenKind::TK_POINT, rgast::ExpKind::Seq);
  }

  [[gnu::always_inline]] const Exp* factor() {
    const Exp* e = atom();
    // Most atoms have no star or repetition: no call for them.
    if (!e || (kind() != TokenKind::TK_STAR && kind() != TokenKind::TK_OBRACE)) return e;
    return starred(e);
  }

  /// Items separated by `sep`, built into one node unless there is only one.
  template <const Exp* (Parser::*item)()>
  [[gnu::always_inline]] const Exp* list(TokenKind sep, rgast::ExpKind node) {
    return list_from<item>((this->*item)(), sep, node);
  }

  /// The same, the first item `e` already read (null: the parse has stopped).
  template <const Exp* (Parser::*item)()>
  [[gnu::always_inline]] const Exp* list_from(const Exp* e, TokenKind sep, rgast::ExpKind node) {
    if (!e || kind() != sep) return e;
    size_t base = members_.size();
    members_.push(e);
    while (accept(sep)) {
      if (!(e = (this->*item)())) return nullptr;
      members_.push(e);
    }
    return collect(base, node);
  }

  /// The members from `base` on, built into one node unless there is only one; pops them.
  [[gnu::noinline]] const Exp* collect(size_t base, rgast::ExpKind node) {
    auto members = members_.from(base);
    const Exp* e = members[0];
    if (members.size() > 1) e = checked_after(rgast::mk_list(arena_, node, members));
    members_.pop_to(base);
    return e;
  }

  /// The atom followed by any number of stars and repetitions; the chain is built by a loop.
  [[gnu::noinline]] const Exp* starred(const Exp* e) {
    for (;;) {
      if (kind() == TokenKind::TK_STAR) {
        if (!(e = checked(rgast::mk_unary(arena_, rgast::ExpKind::Star, e), t_.line())))
          return nullptr;
        t_.advance();
      } else if (kind() == TokenKind::TK_OBRACE) {
        if (!(e = repeated(e))) return nullptr;
      } else {
        return e;
      }
    }
  }

  /// The repetition "{n}", "{m,n}" or "{m,}" of `e`, from its opening brace on.
  /// The bounds are judged as soon as the closing brace is the current token;
  /// a missing lower bound ("{,n}") as soon as its comma is.
  const Exp* repeated(const Exp* e);

  /// Records a stop on bounds of the form written (none: the lower bound is missing) at `at`.
  const Exp* bad_bounds(std::optional<rgast::RepForm> form, const kit::Lexeme& at);

  /// The message of bad bounds: the range that the form written allows.
  static std::string bounds_message(std::optional<rgast::RepForm> form);

  /// The current TK_INT's value, consumed; values past the largest bound
  /// saturate just above it, so that no length of digits overflows.
  uint32_t bound();

  /// Refuses a node deeper than the limit, so that no later walk can exhaust the stack.
  const Exp* checked(const Exp* e, long line) { return e->depth > kMaxDepth ? too_deep(line) : e; }
  /// The same at the line of the last token consumed, found only if needed.
  const Exp* checked_after(const Exp* e) {
    return e->depth > kMaxDepth ? too_deep(t_.prev_line()) : e;
  }

  const Exp* atom() {
    switch (kind()) {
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
    if (++nesting_ > kMaxDepth) return too_deep(t_.line());
    TokenKind form = kind();
    long line = t_.line();
    t_.advance();
    if (form != TokenKind::TK_OPAR && !want(TokenKind::TK_OPAR)) return nullptr;
    const Exp* e = exp();
    if (!e || !want(TokenKind::TK_CPAR)) return nullptr;
    --nesting_;
    if (form == TokenKind::TK_OPAR) return e;
    auto op = form == TokenKind::TK_EPS ? rgast::ExpKind::Eps : rgast::ExpKind::Prefix;
    return checked(rgast::mk_unary(arena_, op, e), line);
  }

  /// An atom without nesting: "~~", a call or a monomial.
  [[gnu::noinline]] const Exp* leaf() {
    switch (kind()) {
      case TokenKind::TK_ALL:
        t_.advance();
        return rgast::mk_unary(arena_, rgast::ExpKind::Star, rgast::mk_mono(arena_, {}));
      case TokenKind::TK_OANGLE: {
        t_.advance();
        Ident name = maybe_ident();
        if (!name || !want(TokenKind::TK_CANGLE)) return nullptr;
        return rgast::mk_call(name);
      }
      case TokenKind::TK_OSQUARE:
        t_.advance();
        return bracketed_mono();
      case TokenKind::TK_IDENT:
      case TokenKind::TK_TILDA:
      case TokenKind::TK_MINUS: {
        std::optional<Literal> l = literal();
        if (!l) return nullptr;
        return rgast::mk_literal(arena_, *l);
      }
      default:
        return bad();
    }
  }

  /// The literals after "[" up to and including "]".
  const Exp* bracketed_mono();

  /// A literal; with `kSampled`, a sampled value too (without, the caller
  /// looks for one at the "(" after the name).
  template <bool kSampled = true>
  std::optional<Literal> literal();
  /// A sampled value after its function's name, from "(" on; out of line,
  /// so that the literals of a large source take the short way.
  [[gnu::noinline, gnu::cold]] std::optional<Literal> sampled(Ident function, rgast::Sign sign);

  Tokens t_;
  kit::Arena& arena_ = rgast::current_arena();
  uint32_t nesting_ = 0;
  Stop stop_ = Stop::None;
  long stop_line_ = 0;
  kit::Lexeme stop_lexeme_;                  // where bad repetition bounds are shown
  std::optional<rgast::RepForm> stop_form_;  // their form; none when the lower bound is missing
  Scratch<const Exp*> members_;
  Scratch<Literal> lits_;
  Scratch<Ident> ids_;
};

template <class Tokens>
const Exp* Parser<Tokens>::too_deep(long line) {
  stop_ = Stop::TooDeep;
  stop_line_ = line;
  return nullptr;
}

template <class Tokens>
std::span<const Ident> Parser<Tokens>::ident_list() {
  size_t base = ids_.size();
  ids_.push(ident());
  while (accept(TokenKind::TK_COMA)) ids_.push(ident());
  auto ids = arena_.copy(ids_.from(base));
  ids_.pop_to(base);
  return ids;
}

template <class Tokens>
rgast::Decl Parser<Tokens>::decl() {
  Ident name = ident();
  if (accept(TokenKind::TK_EQ)) {
    expect(TokenKind::TK_OBRACE);
    auto signals = ident_list();
    expect(TokenKind::TK_CBRACE);
    accept(TokenKind::TK_SEMICOL);
    return rgast::Decl::of(rgast::DomainDecl{name, signals});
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
  const Exp* e = body();
  if (!e) raise_stop();
  expect(TokenKind::TK_SEMICOL);
  return rgast::Decl::of(rgast::LanguageDecl{name, ref, e});
}

template <class Tokens>
void Parser<Tokens>::raise_stop() {
  if (stop_ == Stop::BadBounds) {
    t_.finish();
    throw kit::errors::Compile_error(stop_lexeme_, bounds_message(stop_form_));
  }
  if (stop_ == Stop::BadDistance) {
    t_.finish();
    throw kit::errors::Compile_error(
        stop_lexeme_, kit::sprintf("Bad past distance: a distance must satisfy 1 <= n <= %u",
                                   rgast::kMaxPastDistance));
  }
  if (stop_ == Stop::TooDeep) {
    t_.finish();
    throw kit::Fatal(
        kit::sprintf("expression nested deeper than %u levels at line %ld", kMaxDepth, stop_line_));
  }
  fail();
}

template <class Tokens>
const Exp* Parser<Tokens>::body() {
  const Exp* cond = nullptr;
  const Exp* e;
  // "disable" is a signal's name like any other, but for a "(" after it
  // here, where no valid source had one.
  if (kind() == TokenKind::TK_IDENT && t_.text() == "disable") {
    Ident id = t_.ident();
    t_.advance();
    if (accept(TokenKind::TK_OPAR)) {
      if (!(cond = condition())) return nullptr;
      e = exp();
    } else {
      e = exp_after(rgast::mk_literal(arena_, Literal{id, rgast::Sign::Pos}));
    }
  } else {
    e = exp();
  }
  if (!e) return nullptr;
  TokenKind k = kind();
  // A condition disables an implication only: without an arrow it is refused.
  if (k != TokenKind::TK_IMPLY && k != TokenKind::TK_IMPLY_NEXT) return cond ? bad() : e;
  long line = t_.line();
  t_.advance();
  const Exp* then = exp();
  if (!then) return nullptr;
  auto arrow = k == TokenKind::TK_IMPLY ? rgast::Arrow::Overlap : rgast::Arrow::Next;
  return checked(rgast::mk_imply(e, then, cond, arrow), line);
}

template <class Tokens>
const Exp* Parser<Tokens>::condition() {
  const Exp* m = nullptr;
  if (accept(TokenKind::TK_OSQUARE)) {
    m = bracketed_mono();
  } else if (std::optional<Literal> l = literal()) {
    m = rgast::mk_literal(arena_, *l);
  }
  return m && want(TokenKind::TK_CPAR) ? m : nullptr;
}

template <class Tokens>
const Exp* Parser<Tokens>::exp_after(const Exp* a) {
  if (kind() == TokenKind::TK_STAR || kind() == TokenKind::TK_OBRACE) a = starred(a);
  a = list_from<&Parser::factor>(a, TokenKind::TK_POINT, rgast::ExpKind::Seq);
  return list_from<&Parser::sequence>(a, TokenKind::TK_PLUS, rgast::ExpKind::Union);
}

template <class Tokens>
const Exp* Parser<Tokens>::repeated(const Exp* e) {
  kit::Lexeme brace = t_.lexeme();
  t_.advance();
  if (kind() == TokenKind::TK_COMA) return bad_bounds(std::nullopt, t_.lexeme());
  if (kind() != TokenKind::TK_INT) return bad();
  rgast::RepBounds b{bound(), 0, rgast::RepForm::Exact};
  b.max = b.min;
  if (accept(TokenKind::TK_COMA)) {
    b.form = rgast::RepForm::AtLeast;
    if (kind() == TokenKind::TK_INT) {
      b.form = rgast::RepForm::Range;
      b.max = bound();
    }
  }
  if (kind() != TokenKind::TK_CBRACE) return bad();
  bool ok = b.form == rgast::RepForm::AtLeast
                ? b.min <= rgast::kMaxRepBound
                : b.max != 0 && b.min <= b.max && b.max <= rgast::kMaxRepBound;
  if (!ok) return bad_bounds(b.form, brace);
  t_.advance();
  return checked(rgast::mk_rep(e, b), brace.line);
}

template <class Tokens>
const Exp* Parser<Tokens>::bad_bounds(std::optional<rgast::RepForm> form, const kit::Lexeme& at) {
  stop_ = Stop::BadBounds;
  stop_form_ = form;
  stop_lexeme_ = at;
  return nullptr;
}

template <class Tokens>
std::string Parser<Tokens>::bounds_message(std::optional<rgast::RepForm> form) {
  const unsigned max = rgast::kMaxRepBound;
  if (!form)
    return kit::sprintf(
        "Bad repetition bounds: the lower bound is missing (0 <= m <= %u; write {0,n} for at "
        "most n)",
        max);
  switch (*form) {
    case rgast::RepForm::Exact:
      return kit::sprintf("Bad repetition bounds: a count must satisfy 1 <= n <= %u", max);
    case rgast::RepForm::AtLeast:
      return kit::sprintf("Bad repetition bounds: a lower bound must satisfy 0 <= m <= %u", max);
    case rgast::RepForm::Range:
      break;
  }
  return kit::sprintf("Bad repetition bounds: bounds must satisfy 0 <= m <= n, 1 <= n <= %u", max);
}

template <class Tokens>
uint32_t Parser<Tokens>::bound() {
  uint32_t v = 0;
  for (char c : t_.text()) v = std::min<uint32_t>(v * 10 + (c - '0'), rgast::kMaxRepBound + 1);
  t_.advance();
  return v;
}

template <class Tokens>
const Exp* Parser<Tokens>::bracketed_mono() {
  size_t base = lits_.size();
  if (!accept(TokenKind::TK_CSQUARE)) {
    for (;;) {
      std::optional<Literal> l = literal<false>();
      if (!l) return nullptr;
      lits_.push(*l);
      if (accept(TokenKind::TK_COMA)) continue;
      if (accept(TokenKind::TK_CSQUARE)) break;
      // A "(" after a literal's name opens a sampled value, looked for only
      // here, off the way of the usual literals.
      if (kind() != TokenKind::TK_OPAR) return bad();
      Literal f = lits_.from(lits_.size() - 1)[0];
      std::optional<Literal> v = sampled(f.name, f.sign);
      if (!v) return nullptr;
      lits_.pop_to(lits_.size() - 1);
      lits_.push(*v);
      if (accept(TokenKind::TK_COMA)) continue;
      if (!want(TokenKind::TK_CSQUARE)) return nullptr;
      break;
    }
  }
  const Exp* e = rgast::mk_mono(arena_, lits_.from(base));
  lits_.pop_to(base);
  return e;
}

template <class Tokens>
template <bool kSampled>
std::optional<Literal> Parser<Tokens>::literal() {
  rgast::Sign sign = rgast::Sign::Pos;
  if (accept(TokenKind::TK_MINUS)) {
    sign = rgast::Sign::Neg;
  } else if (accept(TokenKind::TK_TILDA)) {
    sign = rgast::Sign::Any;
  }
  Ident name = maybe_ident();
  if (!name) return std::nullopt;
  // No valid source had a "(" after a literal's name but for a sampled value.
  if (kSampled && kind() == TokenKind::TK_OPAR) [[unlikely]]
    return sampled(name, sign);
  return Literal{name, sign};
}

template <class Tokens>
std::optional<Literal> Parser<Tokens>::sampled(Ident function, rgast::Sign sign) {
  std::optional<rgast::SampledKind> which = rgast::sampled_kind(srcinfo::text(function));
  if (!which) {
    bad();
    return std::nullopt;
  }
  const rgast::SampledKind sk = *which;
  t_.advance();
  Ident signal = maybe_ident();
  if (!signal) return std::nullopt;
  uint32_t distance = 1;
  if (sk == rgast::SampledKind::Past && accept(TokenKind::TK_COMA)) {
    if (kind() != TokenKind::TK_INT) {
      bad();
      return std::nullopt;
    }
    kit::Lexeme at = t_.lexeme();
    distance = bound();
    if (distance < 1 || distance > rgast::kMaxPastDistance) {
      stop_ = Stop::BadDistance;
      stop_lexeme_ = at;
      return std::nullopt;
    }
  }
  if (!want(TokenKind::TK_CPAR)) return std::nullopt;
  return Literal{signal, rgast::sampled_name(sk, srcinfo::name(signal), distance), sign};
}

}  // namespace

rgast::DeclList sxTarvoFile(TokenSource next, rglexer::Input& in) {
  if (next == rglexer::lexer) return Parser<Scanned>(in).file();
  return Parser<Sourced>(next, in).file();
}

rgast::Ident record_id(const kit::Lexeme& lx) { return srcinfo::set(lx); }

}  // namespace rgparser
