// The lexer: a longest-match scanner with a main mode that delivers tokens
// and two comment modes. It never rejects a byte: one that starts no token
// becomes a TK_ERROR token. Its only failure is an unterminated block comment.
// A run of digits is a TK_INT only where a repetition bound can stand, right
// after "{" or ","; anywhere else a digit is a TK_ERROR of its own. The arrows
// "|->" and "|=>" are tokens of three bytes; a "|" that starts neither is a
// TK_ERROR of its own.
// The parser scans the common tokens itself, inline, with `scan_quick`, and
// the rest with `scan`.
// Tested by tests/rgLexer_test.cc.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kit/lexeme.h"

namespace rglexer {

enum class TokenKind : uint8_t {
  TK_EOF, TK_ERROR, TK_EPS, TK_PREFIX, TK_OPAR, TK_CPAR, TK_OSQUARE, TK_CSQUARE,
  TK_OANGLE, TK_CANGLE, TK_OBRACE, TK_CBRACE, TK_PLUS, TK_MINUS, TK_TILDA, TK_POINT,
  TK_STAR, TK_EQ, TK_COMA, TK_COL, TK_SEMICOL, TK_IDENT, TK_ALL, TK_INT, TK_IMPLY, TK_IMPLY_NEXT
};

/// A token: its kind and, for every kind but TK_EOF, the offset and size of
/// its text in the source and its line: sixteen bytes, returned in registers.
/// A token never spans lines, so its columns follow from the start of the
/// line being scanned: its lexeme is built, where a message or a listing
/// needs it, while it is the last token scanned.
struct Token {
  TokenKind kind;
  uint32_t start;
  uint32_t size;
  uint32_t line;
  std::string_view view(std::string_view src) const { return {src.data() + start, size}; }
  kit::Lexeme lexeme(std::string_view src) const {
    if (kind == TokenKind::TK_EOF) return kit::Lexeme{};
    long col = kit::lexeme::column_of(start);
    return kit::Lexeme{view(src), line, col, col + static_cast<long>(size) - 1};
  }
};

/// An unterminated block comment: the message and the opener's line and column.
struct Lexical_error : std::runtime_error {
  Lexical_error(std::string msg, long line, long col)
      : std::runtime_error("RgLexer.Lexical_error"), message(std::move(msg)), line(line), col(col) {}
  std::string message;
  long line;
  long col;
};

using Input = kit::lexeme::Input;

/// The next token; TK_EOF at the end of the input, on this and every later call.
Token lexer(Input& in);
/// The same, written into `t`.
void next_token(Input& in, Token& t);

/// A token as found: its kind and its bytes [start, end) in the source; for
/// TK_EOF, the size of the source twice.
struct Lexed {
  TokenKind kind;
  uint32_t start;
  uint32_t end;
};

/// The token at or after `p`, the blanks, newlines and comments before it
/// consumed as `lexer` consumes them; `in.pos` becomes its end. Digits make a
/// TK_INT only if `prev`, the last token made, is "{" or ",". Unlike `lexer`,
/// the token is not made the last lexeme made.
Lexed scan(Input& in, size_t p, TokenKind prev);

/// Consumes the newline at `at` and counts it, as `scan` does.
void newline(Input& in, size_t at);

/// The bytes that `scan_quick` may read past its position.
constexpr size_t kQuickRoom = 24;

namespace quick {
// The common tokens as tables over their first byte.
enum Class : uint8_t { kOther, kPunct, kPair, kIdent };
/// The byte's class: a one-byte token, one unless the next byte is the
/// byte's `kSecond` ("(*", "--", "~~"), an identifier, or anything else.
inline constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') t[c] = kIdent;
  }
  for (unsigned char c : std::string_view("+.*=)<>[]{},:;")) t[c] = kPunct;
  for (unsigned char c : std::string_view("(-~")) t[c] = kPair;
  return t;
}();
inline constexpr std::array<char, 256> kSecond = [] {
  std::array<char, 256> t{};
  t['('] = '*';
  t['-'] = '-';
  t['~'] = '~';
  return t;
}();
/// The kind of a one-byte token, by its byte.
inline constexpr std::array<TokenKind, 256> kKind = [] {
  std::array<TokenKind, 256> t{};
  t.fill(TokenKind::TK_ERROR);
  constexpr std::string_view bytes = "+-~.*=()<>[]{},:;";
  constexpr TokenKind kinds[] = {
      TokenKind::TK_PLUS,   TokenKind::TK_MINUS,  TokenKind::TK_TILDA,   TokenKind::TK_POINT,
      TokenKind::TK_STAR,   TokenKind::TK_EQ,     TokenKind::TK_OPAR,    TokenKind::TK_CPAR,
      TokenKind::TK_OANGLE, TokenKind::TK_CANGLE, TokenKind::TK_OSQUARE, TokenKind::TK_CSQUARE,
      TokenKind::TK_OBRACE, TokenKind::TK_CBRACE, TokenKind::TK_COMA,    TokenKind::TK_COL,
      TokenKind::TK_SEMICOL};
  for (size_t i = 0; i < bytes.size(); ++i) t[static_cast<unsigned char>(bytes[i])] = kinds[i];
  return t;
}();
/// Whether the byte goes on an identifier.
inline constexpr std::array<bool, 256> kIdentChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '\'';
  }
  return t;
}();
/// The low `n` bytes of a word.
inline constexpr std::array<uint64_t, 9> kLowBytes = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff, 0xffffffffffffff,
    ~uint64_t{0}};
/// A text of at most eight bytes as a word, first byte lowest.
constexpr uint64_t word(std::string_view s) {
  uint64_t w = 0;
  for (size_t i = s.size(); i-- > 0;) w = w << 8 | static_cast<unsigned char>(s[i]);
  return w;
}
}  // namespace quick

/// Whether `s` is an identifier, as the lexer reads one: a letter or '_',
/// then letters, digits, '_' and primes. Trace columns are named alike.
inline bool is_identifier(std::string_view s) {
  if (s.empty() || quick::kClass[static_cast<unsigned char>(s[0])] != quick::kIdent) return false;
  for (char c : s)
    if (!quick::kIdentChar[static_cast<unsigned char>(c)]) return false;
  return true;
}

/// The common tokens, with no bounds to check: an identifier of at most
/// eight bytes or a punctuation token, after at most one space, at `p` with
/// at least `kQuickRoom` bytes after it. Writes the token, and for an
/// identifier or keyword the word of its text (its bytes, first lowest,
/// zero above), and returns true; returns false for anything else, which
/// `scan` must find.
[[gnu::always_inline]] inline bool scan_quick(const char* d, size_t p, Lexed& t, uint64_t& word) {
  auto at = [d](size_t i) { return static_cast<unsigned char>(d[i]); };
  unsigned char c = at(p);
  if (c == ' ') c = at(++p);
  uint8_t cls = quick::kClass[c];
  if (cls == quick::kIdent) {
    // Identifier bytes are never zero: the word alone tells its size.
    size_t n = 1;
    while (n < 9 && quick::kIdentChar[at(p + n)]) ++n;
    if (n == 9) return false;
    uint64_t w;
    std::memcpy(&w, d + p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w &= quick::kLowBytes[n];
    TokenKind k = TokenKind::TK_IDENT;
    if (w == quick::word("eps")) k = TokenKind::TK_EPS;
    if (w == quick::word("prefix")) k = TokenKind::TK_PREFIX;
    word = w;
    t = Lexed{k, static_cast<uint32_t>(p), static_cast<uint32_t>(p + n)};
    return true;
  }
  if (cls == quick::kPunct || (cls == quick::kPair && at(p + 1) != quick::kSecond[c])) {
    t = Lexed{quick::kKind[c], static_cast<uint32_t>(p), static_cast<uint32_t>(p + 1)};
    return true;
  }
  return false;
}
/// Consumes the rest of a block comment, up to and including its closer.
void comment_par(Input& in);
/// Consumes the rest of a line comment, up to and including its newline.
void comment_line(Input& in);
/// The keyword's token kind, if `text` is a keyword.
std::optional<TokenKind> is_a_keyword(std::string_view text);
/// The token's name ("TK_IDENT", ...) and its lexeme (`dummy` for TK_EOF),
/// while it is the last token scanned from `src`.
std::pair<std::string_view, kit::Lexeme> token_code(const Token& t, std::string_view src);

}  // namespace rglexer
