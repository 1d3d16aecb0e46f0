// Lexemes of the source being read: line counting, column arithmetic against
// the start of the current line, and the last lexeme made.
#include "kit/lexeme.h"

#include <deque>

#include "kit/chan.h"
#include "kit/verbose.h"

namespace kit::lexeme {

namespace {

// Has the same fields as the initial `last` in `State`, so `last_made` gives an equal lexeme
// before any token.
const Lexeme kDummy{"dummy", 0, 0, 0};

using detail::State;

State& state() { return detail::g_state; }

// A deque never moves its elements, so views into them stay valid.
std::deque<std::string>& interned() {
  static std::deque<std::string> d;
  return d;
}

long col(size_t offset) {
  // Counts from 0, so callers add 1 for a first byte. An offset just past a match needs no
  // addition: with the line starting at 10, a match from 12 to 15 spans columns 3 to 5.
  return static_cast<long>(offset) - static_cast<long>(state().line_start);
}

}  // namespace

const Lexeme& dummy() { return kDummy; }

// Equal texts are not shared: each call makes a new address, and so a new key for a `Store`.
std::string_view intern(std::string_view s) { return interned().emplace_back(s); }

Lexeme make(const Input& in, long skip) {
  State& st = state();
  size_t start = in.match_start + static_cast<size_t>(skip);
  std::string_view text;
  // A `skip` that is negative or longer than the match leaves the text empty.
  if (skip >= 0 && start <= in.match_end)
    text = std::string_view(in.data.data() + start, in.match_end - start);
  auto line_start = static_cast<long>(st.line_start);
  st.last = Lexeme{text, st.current_line, static_cast<long>(start) - line_start + 1,
                   static_cast<long>(in.match_end) - line_start};
  // Otherwise `last_made` would replace this lexeme with an older raw token.
  st.pending = false;
  return st.last;
}

namespace {

/// Builds the pending lexeme of the last token made, on the line being scanned.
void settle(State& st) {
  // The raw record holds no line number, so this must run before the line state moves on.
  const detail::Raw& r = st.raw;
  long col = static_cast<long>(r.start) - static_cast<long>(st.line_start) + 1;
  st.last = Lexeme{{r.text, r.size}, st.current_line, col, col + r.size - 1};
  st.pending = false;
}

}  // namespace

void new_line(const Input& in) {
  State& st = state();
  if (st.pending) settle(st);
  // The newline belongs to the line it ends; the next byte is column 1.
  st.line_start = in.match_end;
  ++st.current_line;
  if (verbose::wanted(2)) verbose::printf(2, nullptr, "\rreading line %4ld", st.current_line);
}

const Lexeme& last_made() {
  State& st = state();
  // The reference returned is to shared state, which the next lexeme made overwrites.
  if (st.pending) settle(st);
  return st.last;
}

long current_line() { return state().current_line; }

std::string details(const Lexeme& lx) {
  std::string s = "'";
  s += lx.text;
  s += kit::sprintf("' (line %ld, char %ld to %ld)", lx.line, lx.char_start, lx.char_end);
  return s;
}

Lexeme change_str(const Lexeme& lx, std::string_view s) {
  return Lexeme{intern(s), lx.line, lx.char_start, lx.char_end};
}

Store new_store() {
  Store s;
  s.reserve(512);
  return s;
}

std::string_view store_add(Store& s, const Lexeme& lx) {
  // The key is the address alone, without the length; a later lexeme starting at the same address
  // replaces the earlier one.
  s.insert_or_assign(lx.text.data(), lx);
  return lx.text;
}

Lexeme store_get(const Store& s, std::string_view text) {
  // An equal text stored elsewhere in memory is not found.
  auto it = s.find(text.data());
  return it == s.end() ? kDummy : it->second;
}

Buff create(const Input& in) {
  Buff b{state().current_line, col(in.match_start) + 1, {}};
  b.buf.reserve(128);
  return b;
}

void add_char(Buff& b, char c) { b.buf.push_back(c); }

void add_lexbuf(Buff& b, const Input& in) { b.buf += in.match(); }

Lexeme of_buff(const Buff& b, const Input& in) {
  // The line and first column date from `create`, but the end column is on the current line, so
  // after a newline it can be smaller than the first.
  Lexeme lx{intern(b.buf), b.line, b.char_start, col(in.match_end)};
  state().last = lx;
  state().pending = false;
  return lx;
}

// Interned texts are kept, so lexemes made earlier remain readable.
void reset() { state() = State{}; }

}  // namespace kit::lexeme
