// The lexer, written by hand as the longest-match scanner of the rule tables:
// the main mode delivers tokens, the two comment modes consume comments.
// Every newline is reported to the lexeme state, inside comments too.
#include "rgLexer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace rglexer {
namespace {

using kit::lexeme::Input;

constexpr std::array<std::string_view, 24> kTokenNames = {
    "TK_EOF",     "TK_ERROR",   "TK_EPS",     "TK_PREFIX", "TK_OPAR",   "TK_CPAR",
    "TK_OSQUARE", "TK_CSQUARE", "TK_OANGLE",  "TK_CANGLE", "TK_OBRACE", "TK_CBRACE",
    "TK_PLUS",    "TK_MINUS",   "TK_TILDA",   "TK_POINT",  "TK_STAR",   "TK_EQ",
    "TK_COMA",    "TK_COL",     "TK_SEMICOL", "TK_IDENT",  "TK_ALL",    "TK_INT"};

// Byte classes as a table: the scanner looks at every byte of the source.
enum : uint8_t { kIdentStart = 1, kIdentChar = 2 };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool more = start || (c >= '0' && c <= '9') || c == '\'';
    t[c] = static_cast<uint8_t>((start ? kIdentStart : 0) | (more ? kIdentChar : 0));
  }
  return t;
}();

/// The keyword's kind, or TK_IDENT: compared in place, with no call.
inline TokenKind keyword_or_ident(std::string_view text) {
  if (text.size() == 3 && std::memcmp(text.data(), "eps", 3) == 0) return TokenKind::TK_EPS;
  if (text.size() == 6 && std::memcmp(text.data(), "prefix", 6) == 0) return TokenKind::TK_PREFIX;
  return TokenKind::TK_IDENT;
}

/// What a token's first byte can start, so that one table load and a jump
/// choose the rule instead of a chain of comparisons.
enum class First : uint8_t { Other, Blank, Newline, Ident, Tilde, Digit, MaybeComment };

constexpr std::array<First, 256> kFirst = [] {
  std::array<First, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kByteClass[c] & kIdentStart) t[c] = First::Ident;
    if (c >= '0' && c <= '9') t[c] = First::Digit;
  }
  t[' '] = t['\t'] = First::Blank;
  t['\n'] = First::Newline;
  t['~'] = First::Tilde;
  t['('] = t['/'] = t['-'] = First::MaybeComment;
  return t;
}();

bool ident_char(unsigned char c) { return kByteClass[c] & kIdentChar; }

/// The end of the identifier whose bytes go on at `e`: four bytes a step
/// while they last, then byte by byte.
size_t ident_end(const char* d, size_t e, size_t n) {
  auto cls = [d](size_t i) { return kByteClass[static_cast<unsigned char>(d[i])]; };
  while (e + 4 <= n && (cls(e) & cls(e + 1) & cls(e + 2) & cls(e + 3) & kIdentChar)) e += 4;
  while (e < n && ident_char(static_cast<unsigned char>(d[e]))) ++e;
  return e;
}

/// The one-byte punctuation rules: a byte and the token it makes.
constexpr std::string_view kPunctBytes = "+-~.*=()<>[]{},:;";
constexpr std::array<TokenKind, 17> kPunctKinds = {
    TokenKind::TK_PLUS,   TokenKind::TK_MINUS,  TokenKind::TK_TILDA,   TokenKind::TK_POINT,
    TokenKind::TK_STAR,   TokenKind::TK_EQ,     TokenKind::TK_OPAR,    TokenKind::TK_CPAR,
    TokenKind::TK_OANGLE, TokenKind::TK_CANGLE, TokenKind::TK_OSQUARE, TokenKind::TK_CSQUARE,
    TokenKind::TK_OBRACE, TokenKind::TK_CBRACE, TokenKind::TK_COMA,    TokenKind::TK_COL,
    TokenKind::TK_SEMICOL};

/// The same rules as a table indexed by byte: one load per punctuation token.
constexpr std::array<TokenKind, 256> kPunctTable = [] {
  std::array<TokenKind, 256> t{};
  t.fill(TokenKind::TK_ERROR);
  for (size_t i = 0; i < kPunctBytes.size(); ++i)
    t[static_cast<unsigned char>(kPunctBytes[i])] = kPunctKinds[i];
  return t;
}();

/// The token of a one-byte punctuation rule, or TK_ERROR for a byte that starts none.
TokenKind single_byte(char c) { return kPunctTable[static_cast<unsigned char>(c)]; }

/// Makes the bytes [start, end) the current match and consumes them.
void match(Input& in, size_t start, size_t end) {
  in.match_start = start;
  in.match_end = end;
  in.pos = end;
}

/// Consumes a one-byte newline match and counts it.
void newline_at(Input& in, size_t at) {
  match(in, at, at + 1);
  kit::lexeme::new_line(in);
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

/// Whether the last token made can be followed by a repetition bound.
bool before_bound(const Input& in) {
  return in.last_token == static_cast<int>(TokenKind::TK_OBRACE) ||
         in.last_token == static_cast<int>(TokenKind::TK_COMA);
}

/// Runs a comment scanner after its two-byte opener, the current match.
/// An unterminated comment is reported at the opener, not at the end of the input.
void handle_lexical_error(void (*scanner)(Input&), Input& in) {
  kit::Lexeme opener = kit::lexeme::make(in);
  try {
    scanner(in);
  } catch (const Lexical_error& e) {
    throw Lexical_error(e.message, opener.line, opener.char_start);
  }
}

enum class Opener { None, Block, Line };

/// Which comment, if any, the two bytes at the position open.
Opener comment_opener(std::string_view d, size_t p) {
  if (p + 1 >= d.size()) return Opener::None;
  char a = d[p], b = d[p + 1];
  if ((a == '(' || a == '/') && b == '*') return Opener::Block;
  if ((a == '-' || a == '/') && b == a) return Opener::Line;
  return Opener::None;
}

/// Consumes the blanks, newlines and comments from `p` on, then scans the
/// token after them. The scanner leaves these to it, so that its own path
/// calls nothing but in tail position and saves no registers.
[[gnu::noinline]] void after_layout(Input& in, size_t p, Token& t);

}  // namespace

Token lexer(Input& in) {
  Token t;
  next_token(in, t);
  return t;
}

void next_token(Input& in, Token& t) {
  // The scan position stays in a register: the input's fields are written
  // once per token, and a token's lexeme is only noted, not built.
  const char* d = in.data.data();
  const size_t n = in.data.size();
  size_t p = in.pos;
  for (;;) {
    // Most tokens follow one space: skipped before the dispatch.
    while (p < n && d[p] == ' ') ++p;
    if (p >= n) {
      in.pos = p;
      in.match_start = in.match_end = n;
      t = Token{TokenKind::TK_EOF, 0, 0, 0};
      return;
    }
    unsigned char c = static_cast<unsigned char>(d[p]);
    size_t e = p + 1;
    TokenKind k;
    // Identifiers and punctuation make most tokens: tested first, without the jump table.
    First f = kFirst[c];
    if (f == First::Other) {
      k = single_byte(static_cast<char>(c));
    } else if (f == First::Ident) {
      e = ident_end(d, e, n);
      k = keyword_or_ident(std::string_view(d + p, e - p));
    } else {
      switch (f) {
        case First::Blank:
          ++p;
          continue;
        case First::Newline:
          return after_layout(in, p, t);
        case First::Tilde:
          if (e < n && d[e] == '~') {
            e = p + 2;
            k = TokenKind::TK_ALL;
          } else {
            k = TokenKind::TK_TILDA;
          }
          break;
        case First::Digit:
          if (before_bound(in)) {
            while (e < n && digit(static_cast<unsigned char>(d[e]))) ++e;
            k = TokenKind::TK_INT;
          } else {
            k = TokenKind::TK_ERROR;
          }
          break;
        case First::MaybeComment:
          if (comment_opener(in.data, p) != Opener::None) return after_layout(in, p, t);
          k = single_byte(static_cast<char>(c));
          break;
        default:
          k = single_byte(static_cast<char>(c));
          break;
      }
    }
    // A token is no match of the layout's: only the position moves.
    in.pos = e;
    in.last_token = static_cast<int>(k);
    // Sources are at most 2 GiB, so sizes, lines and columns fit.
    auto line = static_cast<uint32_t>(kit::lexeme::line_now());
    t.kind = k;
    t.start = static_cast<uint32_t>(p);
    t.size = static_cast<uint32_t>(e - p);
    t.line = line;
    kit::lexeme::made(d + p, t.size, t.start);
    return;
  }
}

namespace {

void after_layout(Input& in, size_t p, Token& t) {
  std::string_view d = in.data;
  while (p < d.size()) {
    if (d[p] == ' ' || d[p] == '\t') {
      ++p;
    } else if (d[p] == '\n') {
      newline_at(in, p);
      ++p;
    } else if (Opener o = comment_opener(d, p); o != Opener::None) {
      match(in, p, p + 2);
      handle_lexical_error(o == Opener::Block ? comment_par : comment_line, in);
      p = in.pos;
    } else {
      break;
    }
  }
  // The scanner now starts at a token or the end: it does not come back here.
  in.pos = p;
  next_token(in, t);
}

}  // namespace

void comment_par(Input& in) {
  std::string_view d = in.data;
  for (size_t p = in.pos; p < d.size(); ++p) {
    if (d[p] == '\n') {
      newline_at(in, p);
    } else if (d[p] == '*' && p + 1 < d.size() && (d[p + 1] == ')' || d[p + 1] == '/')) {
      match(in, p, p + 2);
      return;
    }
  }
  match(in, d.size(), d.size());
  throw Lexical_error("unterminated comment", 0, 0);
}

void comment_line(Input& in) {
  std::string_view d = in.data;
  size_t nl = d.find('\n', in.pos);
  if (nl == std::string_view::npos) {
    match(in, d.size(), d.size());
    return;
  }
  newline_at(in, nl);
}

std::optional<TokenKind> is_a_keyword(std::string_view text) {
  TokenKind k = keyword_or_ident(text);
  if (k == TokenKind::TK_IDENT) return std::nullopt;
  return k;
}

std::pair<std::string_view, kit::Lexeme> token_code(const Token& t, std::string_view src) {
  std::string_view name = kTokenNames[static_cast<size_t>(t.kind)];
  if (t.kind == TokenKind::TK_EOF) return {name, kit::lexeme::dummy()};
  return {name, t.lexeme(src)};
}

}  // namespace rglexer
