// Indenting printer. Runs of characters that need no special treatment are
// handed to the channel in one write; only newlines and late spaces break them.
#include "kit/pty.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace kit::pty {

namespace {

void spaces(Printer& p, long n) {
  static constexpr std::string_view kSpaces = "                                                ";
  p.column += n;
  while (n > 0) {
    long k = std::min<long>(n, static_cast<long>(kSpaces.size()));
    p.chan->write(kSpaces.substr(0, static_cast<size_t>(k)));
    n -= k;
  }
}

}  // namespace

Printer make(Chan& chan) { return Printer{&chan}; }

void cr(Printer& p) {
  // The newline and a usual indentation go out in one write.
  static constexpr std::string_view kNewline = "\n                                ";
  long n = static_cast<long>(p.indent_width) * p.level;
  if (n < 0) n = 0;
  size_t now = std::min(static_cast<size_t>(n), kNewline.size() - 1);
  p.chan->write(kNewline.substr(0, now + 1));
  p.column = static_cast<long>(now);
  if (static_cast<size_t>(n) > now) spaces(p, n - static_cast<long>(now));
}

void tab(Printer& p) { ++p.level; }

void untab(Printer& p) { --p.level; }

void prints(Printer& p, std::string_view text) {
  const char* d = text.data();
  size_t n = text.size();
  size_t run = 0;  // start of the characters not yet written
  size_t i = 0;    // characters before i hold no break
  while (i < n) {
    // The column at character i, had the pending run been written.
    long column = p.column + static_cast<long>(i - run);
    size_t j;
    if (column < p.max_width) {
      // Short of the width only a newline breaks: look for one up to the width.
      size_t safe = std::min(n, i + static_cast<size_t>(p.max_width - column));
      const void* nl = std::memchr(d + i, '\n', safe - i);
      if (!nl) {
        i = safe;
        continue;
      }
      j = static_cast<size_t>(static_cast<const char*>(nl) - d);
    } else {
      // At or past the width the next space or newline breaks.
      j = i;
      while (j < n && d[j] != ' ' && d[j] != '\n') ++j;
      if (j == n) break;
    }
    p.chan->write(text.substr(run, j - run));
    p.column += static_cast<long>(j - run);
    cr(p);
    run = i = j + 1;
  }
  p.chan->write(text.substr(run));
  p.column += static_cast<long>(n - run);
}

void printf(Printer& p, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = kit::vsprintf(fmt, ap);
  va_end(ap);
  prints(p, s);
}

}  // namespace kit::pty
