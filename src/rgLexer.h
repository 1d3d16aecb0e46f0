// The lexer: a longest-match scanner with a main mode that delivers tokens
// and two comment modes. It never rejects a byte: one that starts no token
// becomes a TK_ERROR token. Its only failure is an unterminated block comment.
// A run of digits is a TK_INT only where a repetition bound can stand, right
// after "{" or ","; anywhere else a digit is a TK_ERROR of its own.
#pragma once

#include <cstdint>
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
  TK_STAR, TK_EQ, TK_COMA, TK_COL, TK_SEMICOL, TK_IDENT, TK_ALL, TK_INT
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
/// The same, written into `t`: the parser keeps its current token in place.
void next_token(Input& in, Token& t);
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
