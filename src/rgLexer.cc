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

constexpr std::array<std::string_view, 26> kTokenNames = {
    "TK_EOF",     "TK_ERROR",   "TK_EPS",     "TK_PREFIX", "TK_OPAR",   "TK_CPAR",
    "TK_OSQUARE", "TK_CSQUARE", "TK_OANGLE",  "TK_CANGLE", "TK_OBRACE", "TK_CBRACE",
    "TK_PLUS",    "TK_MINUS",   "TK_TILDA",   "TK_POINT",  "TK_STAR",   "TK_EQ",
    "TK_COMA",    "TK_COL",     "TK_SEMICOL", "TK_IDENT",  "TK_ALL",    "TK_INT",
    "TK_IMPLY",   "TK_IMPLY_NEXT"};
static_assert(kTokenNames.size() == static_cast<size_t>(TokenKind::TK_IMPLY_NEXT) + 1);

/// The keyword's kind, or TK_IDENT: compared in place, with no call.
inline TokenKind keyword_or_ident(std::string_view text) {
  if (text.size() == 3 && std::memcmp(text.data(), "eps", 3) == 0) return TokenKind::TK_EPS;
  if (text.size() == 6 && std::memcmp(text.data(), "prefix", 6) == 0) return TokenKind::TK_PREFIX;
  return TokenKind::TK_IDENT;
}

/// What a token's first byte can start, so that one table load and a jump
/// choose the rule instead of a chain of comparisons.
enum class First : uint8_t { Other, Blank, Newline, Ident, Tilde, Digit, MaybeComment, Bar };

constexpr std::array<First, 256> kFirst = [] {
  std::array<First, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (quick::kClass[c] == quick::kIdent) t[c] = First::Ident;
    if (c >= '0' && c <= '9') t[c] = First::Digit;
  }
  t[' '] = t['\t'] = First::Blank;
  t['\n'] = First::Newline;
  t['~'] = First::Tilde;
  t['('] = t['/'] = t['-'] = First::MaybeComment;
  t['|'] = First::Bar;
  return t;
}();

/// The end of the identifier whose bytes go on at `e`.
size_t ident_end(const char* d, size_t e, size_t n) {
  while (e < n && quick::kIdentChar[static_cast<unsigned char>(d[e])]) ++e;
  return e;
}

/// The token of a one-byte punctuation rule, or TK_ERROR for a byte that starts none.
TokenKind single_byte(char c) { return quick::kKind[static_cast<unsigned char>(c)]; }

/// Makes the bytes [start, end) the current match and consumes them.
void match(Input& in, size_t start, size_t end) {
  in.match_start = start;
  in.match_end = end;
  in.pos = end;
}


/// The arrow that the "|" at `p` starts, or TK_ERROR for a "|" alone.
TokenKind arrow(const char* d, size_t p, size_t n) {
  if (p + 2 >= n || d[p + 2] != '>') return TokenKind::TK_ERROR;
  if (d[p + 1] == '-') return TokenKind::TK_IMPLY;
  if (d[p + 1] == '=') return TokenKind::TK_IMPLY_NEXT;
  return TokenKind::TK_ERROR;
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

/// Whether the last token made can be followed by a repetition bound.
bool before_bound(TokenKind prev) { return prev == TokenKind::TK_OBRACE || prev == TokenKind::TK_COMA; }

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

}  // namespace

void newline(Input& in, size_t at) {
  match(in, at, at + 1);
  kit::lexeme::new_line(in);
}

Token lexer(Input& in) {
  Token t;
  next_token(in, t);
  return t;
}

void next_token(Input& in, Token& t) {
  Lexed s = scan(in, in.pos, static_cast<TokenKind>(in.last_token));
  if (s.kind == TokenKind::TK_EOF) {
    t = Token{TokenKind::TK_EOF, 0, 0, 0};
    return;
  }
  in.last_token = static_cast<int>(s.kind);
  // Sources are at most 2 GiB, so sizes, lines and columns fit.
  t = Token{s.kind, s.start, s.end - s.start, static_cast<uint32_t>(kit::lexeme::line_now())};
  kit::lexeme::made(in.data.data() + s.start, t.size, t.start);
}

Lexed scan(Input& in, size_t p, TokenKind prev) {
  const char* d = in.data.data();
  const size_t n = in.data.size();
  for (;;) {
    if (p >= n) {
      in.pos = in.match_start = in.match_end = n;
      return Lexed{TokenKind::TK_EOF, static_cast<uint32_t>(n), static_cast<uint32_t>(n)};
    }
    unsigned char c = static_cast<unsigned char>(d[p]);
    size_t e = p + 1;
    TokenKind k;
    switch (kFirst[c]) {
      case First::Blank:
        ++p;
        continue;
      case First::Newline:
        newline(in, p);
        ++p;
        continue;
      case First::MaybeComment:
        if (Opener o = comment_opener(in.data, p); o != Opener::None) {
          match(in, p, p + 2);
          handle_lexical_error(o == Opener::Block ? comment_par : comment_line, in);
          p = in.pos;
          continue;
        }
        k = single_byte(static_cast<char>(c));
        break;
      case First::Ident:
        e = ident_end(d, e, n);
        k = keyword_or_ident(std::string_view(d + p, e - p));
        break;
      case First::Tilde:
        if (e < n && d[e] == '~') {
          e = p + 2;
          k = TokenKind::TK_ALL;
        } else {
          k = TokenKind::TK_TILDA;
        }
        break;
      case First::Bar:
        k = arrow(d, p, n);
        if (k != TokenKind::TK_ERROR) e = p + 3;
        break;
      case First::Digit:
        if (before_bound(prev)) {
          while (e < n && digit(static_cast<unsigned char>(d[e]))) ++e;
          k = TokenKind::TK_INT;
        } else {
          k = TokenKind::TK_ERROR;
        }
        break;
      default:
        k = single_byte(static_cast<char>(c));
        break;
    }
    in.pos = e;
    // Sources are at most 2 GiB, so offsets fit.
    return Lexed{k, static_cast<uint32_t>(p), static_cast<uint32_t>(e)};
  }
}

void comment_par(Input& in) {
  std::string_view d = in.data;
  for (size_t p = in.pos; p < d.size(); ++p) {
    if (d[p] == '\n') {
      newline(in, p);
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
  newline(in, nl);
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
