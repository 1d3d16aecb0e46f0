// Indenting printer. Runs of characters that need no special treatment are
// handed to the channel in one write; only newlines and late spaces break them.
#include "kit/pty.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace kit::pty {

namespace {

constexpr std::string_view kNlSpaces(detail::kNewlineSpaces, 64);
constexpr long kMostSpaces = static_cast<long>(kNlSpaces.size()) - 1;

void spaces(Printer& p, long n) {
  p.column += n;
  while (n > 0) {
    long k = std::min(n, kMostSpaces);
    p.chan->write(kNlSpaces.substr(1, static_cast<size_t>(k)));
    n -= k;
  }
}

}  // namespace

void detail::cr_slow(Printer& p, long n) {
  n = std::max(0L, n);
  long now = std::min(n, kMostSpaces);
  p.chan->write(kNlSpaces.substr(0, static_cast<size_t>(now) + 1));
  p.column = now;
  spaces(p, n - now);
}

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
