// Lexemes: a token's text with its line and byte columns, the line count of
// the source being read, and the last lexeme made (for locating syntax errors).
// Tested by tests/kit_lexeme_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kit {

/// A token's text and position. Columns count bytes from 1; `char_end` is
/// inclusive and measured on the line where the lexeme ends. The text points
/// into storage that lives for the run (the source buffer, or `intern`).
struct Lexeme {
  std::string_view text;
  long line = 0;
  long char_start = 0;
  long char_end = 0;
};

namespace lexeme {

/// The placeholder lexeme: "dummy", line 0, columns 0.
const Lexeme& dummy();

namespace detail {
/// A token as a scanner records it: enough to build its lexeme if anyone asks.
/// Its line and column are those of the line being scanned: a newline first
/// builds the lexeme still pending.
struct Raw {
  const char* text = nullptr;
  uint32_t size = 0;
  uint32_t start = 0;  // offset of its first byte in the source
};
/// The line count, the offset where the current line starts and the last
/// lexeme made, built already or (when `pending`) still a raw record: most
/// tokens are never asked for it, so a scanner only notes theirs.
struct State {
  long current_line = 1;
  size_t line_start = 0;
  Lexeme last{"dummy", 0, 0, 0};
  bool pending = false;
  Raw raw;
};
inline State g_state;
}  // namespace detail

/// The lexer's input: the whole source, the scan position and the current match.
struct Input {
  std::string_view data;
  size_t pos = 0;          // next byte to scan
  // The current match: a newline or a comment's opener or closer, which
  // `new_line` and `make` read; a token leaves it as it is.
  size_t match_start = 0;  // offset of the current match's first byte
  size_t match_end = 0;    // offset just past the current match
  int last_token = 0;      // the scanner's own record of the last token it made
  std::string_view match() const { return data.substr(match_start, match_end - match_start); }
};

/// A copy of `s` that lives until the process ends.
std::string_view intern(std::string_view s);

/// The lexeme of the current match without its first `skip` bytes; becomes the last made.
Lexeme make(const Input& in, long skip = 0);
/// Counts the newline just matched; at verbose level 2 reports "\rreading line %4d".
void new_line(const Input& in);
const Lexeme& last_made();
long current_line();
/// The line being scanned and the column (from 1) of the byte at `offset` on it.
inline long line_now() { return detail::g_state.current_line; }
/// The offset where the line being scanned starts.
inline size_t line_start_now() { return detail::g_state.line_start; }
inline long column_of(size_t offset) {
  return static_cast<long>(offset) - static_cast<long>(detail::g_state.line_start) + 1;
}
/// Notes a one-line token of the line being scanned, at offset `start`, as
/// the last made; its lexeme is built only if asked for.
inline void made(const char* text, uint32_t size, uint32_t start) {
  detail::State& st = detail::g_state;
  st.raw = detail::Raw{text, size, start};
  st.pending = true;
}
std::string details(const Lexeme& lx);
/// The lexeme with another text; the last made lexeme does not change.
Lexeme change_str(const Lexeme& lx, std::string_view s);

template <class A, class B>
struct Flagged {
  B second;
  A first;
};
/// A record holding the second value first and the first value second.
template <class A, class B>
Flagged<A, B> flagit(A a, B b) {
  return {std::move(b), std::move(a)};
}

/// A store: lexemes keyed by the identity of their text (its address).
using Store = std::unordered_map<const char*, Lexeme>;
Store new_store();
/// Records `lx` under the identity of its text and returns that text.
std::string_view store_add(Store& s, const Lexeme& lx);
/// The lexeme recorded under that identity, or `dummy`.
Lexeme store_get(const Store& s, std::string_view text);

/// A lexeme assembled from several matches.
struct Buff {
  long line;
  long char_start;
  std::string buf;
};
Buff create(const Input& in);
void add_char(Buff& b, char c);
void add_lexbuf(Buff& b, const Input& in);
Lexeme of_buff(const Buff& b, const Input& in);

/// Back to line 1, line start 0, last made `dummy` (tests, and a new source).
void reset();

}  // namespace lexeme
}  // namespace kit
