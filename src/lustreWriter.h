// The byte writer under the Lustre emitter: text stored in place in a
// channel's buffer with fixed-size stores, laid out exactly as the indenting
// printer (kit/pty.h) lays it out. Tested by tests/lustreWriter_test.cc.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "kit/chan.h"
#include "kit/pty.h"

namespace lustre {

/// The printer's layout, which the writer follows.
inline constexpr long kIndentWidth = kit::pty::Printer{}.indent_width;
inline constexpr long kMaxWidth = kit::pty::Printer{}.max_width;

// ---- Constant texts stored with fixed-size stores -------------------------

/// A constant text padded to N bytes: stored whole, its size counted.
template <size_t N>
struct Piece {
  char text[N] = {};
  uint8_t size = 0;
};

/// The texts `parts` one after the other, as a piece (made at compile time).
template <size_t N>
constexpr Piece<N> piece(std::initializer_list<std::string_view> parts) {
  Piece<N> p;
  for (std::string_view s : parts)
    for (char c : s) p.text[p.size++] = c;
  return p;
}

/// Stores a piece at q; returns the end of its text.
template <size_t N>
inline char* put(char* q, const Piece<N>& p) {
  std::memcpy(q, p.text, N);
  return q + p.size;
}

/// One line of a `Lines`: its level, and its text after the indentation,
/// in parts.
struct Line {
  int level;
  std::initializer_list<std::string_view> parts;
};

/// The end of a line, `head`, then whole lines, each started as `cr` starts
/// it at its level: laid out at compile time, stored in two stores. No line
/// reaches the break column, so none of their spaces can break a line.
struct Lines {
  Piece<32> head;
  char body[32] = {};
  uint8_t size = 0;
  uint8_t column = 0;  // where the last line ends
  int level = 0;       // the last line's, the level from then on
};

constexpr Lines lines(std::initializer_list<std::string_view> head,
                      std::initializer_list<Line> body) {
  Lines l;
  l.head = piece<32>(head);
  for (const Line& line : body) {
    long indent = kIndentWidth * line.level;
    if (indent < 0) throw "a constant line has a level of at least 0";
    l.body[l.size++] = '\n';
    size_t start = l.size;
    for (long i = 0; i < indent; ++i) l.body[l.size++] = ' ';
    for (std::string_view s : line.parts)
      for (char c : s) l.body[l.size++] = c;
    auto column = static_cast<long>(l.size - start);
    if (column >= kMaxWidth) throw "a constant line ends before the break column";
    l.column = static_cast<uint8_t>(column);
    l.level = line.level;
  }
  return l;
}

namespace detail {
/// The two digits of every number below 100.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace detail

/// Stores the decimal digits of n at q, which has sixteen bytes of room;
/// returns their end. Most numbers are small: those take one or two stores.
inline char* put_number(char* q, uint32_t n) {
  using detail::kDigitPairs;
  if (n < 10) {
    *q = static_cast<char>('0' + n);
    return q + 1;
  }
  if (n < 100) {
    std::memcpy(q, kDigitPairs + 2 * n, 2);
    return q + 2;
  }
  // Larger ones: their size first, then two digits at a time from the end.
  size_t len = n < 1000         ? 3
               : n < 10000      ? 4
               : n < 100000     ? 5
               : n < 1000000    ? 6
               : n < 10000000   ? 7
               : n < 100000000  ? 8
               : n < 1000000000 ? 9
                                : 10;
  char* w = q + len;
  while (n >= 100) {
    w -= 2;
    std::memcpy(w, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10)
    std::memcpy(w - 2, kDigitPairs + 2 * n, 2);
  else
    w[-1] = static_cast<char>('0' + n);
  return q + len;
}

/// A number's decimal digits, converted once and stored whole (one
/// fixed-size load and store) wherever the number is written again.
struct Digits {
  char digits[16];
  size_t size;
  /// The digits stored from `start` to `end`, which has sixteen bytes that may be read.
  static Digits of(const char* start, const char* end) {
    Digits d;
    std::memcpy(d.digits, start, sizeof d.digits);
    d.size = static_cast<size_t>(end - start);
    return d;
  }
  char* put(char* q) const {
    std::memcpy(q, digits, sizeof digits);
    return q + size;
  }
};

// ---- The writer -------------------------------------------------------------

/// Writes text to a channel as a fresh `kit::pty` printer would. A writer
/// stores bytes at the position that `at` gives, and from then on at what the
/// writer's operations return, handing their end to `keep` now and then:
/// text that ends by the current line's break column is kept as stored, none
/// of its spaces reaching that column; otherwise its spaces from there on
/// break the line. Between two calls, at most `kStride` bytes are stored.
class Writer {
 public:
  static constexpr size_t kStride = 256;

  /// A writer at the start of a line, on level 0.
  explicit Writer(kit::Chan& out) : p_(kit::pty::make(out)) { open(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /// Where the bytes kept so far end.
  char* at() const { return kept_; }

  /// Keeps the bytes stored up to q, which hold no newline; returns where
  /// they end, which a broken line moves.
  char* keep(char* q) {
    if (q > lim_) [[unlikely]]
      return reflow(q);
    kept_ = q;
    return q;
  }

  /// Stores a text that holds no newline at q; returns its end.
  char* text(char* q, std::string_view s) {
    if (q + s.size() > end_) [[unlikely]]
      return long_text(q, s);
    return kit::put_name(q, s.data(), s.size());
  }
  /// The same for a text followed by fifteen bytes that may be read: stored
  /// sixteen bytes at a time.
  char* chunks(char* q, std::string_view s) {
    if (q + s.size() > end_) [[unlikely]]
      return long_text(q, s);
    return kit::put_chunks(q, s);
  }
  /// Any text at all, newlines included; not fast.
  char* any_text(char* q, std::string_view s) { return long_text(q, s); }

  /// Keeps the bytes up to q, then ends the line as `cr` does; returns the
  /// start of the next line's text.
  char* newline(char* q) {
    q = keep(q);
    long n = kIndentWidth * p_.level;
    if (q > end_ || !one_store(n)) [[unlikely]]
      return slow_newline();
    // The usual indentation takes one eight-byte store.
    if (n < 8)
      std::memcpy(q, kit::pty::detail::kNewlineSpaces, 8);
    else
      std::memcpy(q, kit::pty::detail::kNewlineSpaces, 64);
    q += n + 1;
    lim_ = q - n + kMaxWidth;
    kept_ = q;
    return q;
  }

  /// Keeps the bytes up to q, at the current level, then takes one level
  /// more, or less, for the lines started from now on.
  char* tab(char* q) {
    q = keep(q);
    ++p_.level;
    return q;
  }
  char* untab(char* q) {
    q = keep(q);
    --p_.level;
    return q;
  }

  /// Stores l's head at q and keeps it, then l's lines, whose last line's
  /// level becomes the current one.
  char* lines(char* q, const Lines& l) {
    q = keep(put(q, l.head));
    if (q > end_) [[unlikely]]
      q = renew();
    std::memcpy(q, l.body, sizeof l.body);
    q += l.size;
    lim_ = q - l.column + kMaxWidth;
    kept_ = q;
    p_.level = l.level;
    return q;
  }

  /// Keeps the bytes up to q and hands all to the channel.
  void finish(char* q) {
    keep(q);
    close();
  }

  /// How many times the writer has started storing afresh: bytes stored
  /// since stay where they are while this is unchanged.
  uint64_t runs() const { return runs_; }

 private:
  static constexpr size_t kRoom = kit::Chan::kMaxRoom;
  // Room after `end_`: a line broken in place may end a stride past it, a
  // kept line goes on to the break column, and a writer's stride follows.
  static constexpr size_t kSlack = 1024;
  static_assert(2 * kStride + kMaxWidth + 64 < kSlack && kSlack < kRoom);

  /// Whether an indentation of n spaces goes with its newline in one store
  /// of `kNewlineSpaces`.
  static bool one_store(long n) { return static_cast<unsigned long>(n) < 64; }

  /// Takes room at the end of the channel's buffer.
  void open();
  /// Commits the bytes kept, and the column they end at.
  void close();
  /// Closes and opens again; returns `at()`.
  char* renew();
  char* reflow(char* q);
  char* through_printer(char* q);
  char* long_text(char* q, std::string_view s);
  char* slow_newline();

  kit::pty::Printer p_;    // its level is current; its column only when closed
  char* start_ = nullptr;  // of the room taken
  char* kept_ = nullptr;
  char* lim_ = nullptr;  // where the current line reaches the break column
  char* end_ = nullptr;  // kSlack before the room's end
  long past_ = 0;        // see `open`
  uint64_t runs_ = 0;
};

}  // namespace lustre
