// Indenting printer: writes text to a channel while keeping an indentation
// level and the current column, breaking over-long lines at spaces.
// Tested by tests/kit_pty_test.cc.
#pragma once

#include <cstring>
#include <string_view>

#include "kit/chan.h"

namespace kit::pty {

struct Printer {
  Chan* chan;
  int indent_width = 3;
  int level = 0;
  long column = 0;
  int max_width = 100;
};

inline Printer make(Chan& chan) { return Printer{&chan}; }
namespace detail {
/// A newline and the spaces of a usual indentation, one fixed-size store.
inline constexpr char kNewlineSpaces[64 + 1] =
    "\n                                                               ";
void cr_slow(Printer& p, long n);
}  // namespace detail
/// Ends the line and writes the indentation of the current level.
inline void cr(Printer& p) {
  long n = static_cast<long>(p.indent_width) * p.level;
  if (n < 0 || n >= 64) return detail::cr_slow(p, n);
  std::memcpy(p.chan->room(64), detail::kNewlineSpaces, 64);
  p.chan->commit(static_cast<size_t>(n) + 1);
  p.column = n;
}
inline void tab(Printer& p) { ++p.level; }
inline void untab(Printer& p) { --p.level; }
/// Writes a text: a newline does `cr`, a space at column >= max_width becomes a `cr`.
void prints(Printer& p, std::string_view text);
void printf(Printer& p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kit::pty
