// Indenting printer. Runs of characters that need no special treatment are
// handed to the channel in one write; only newlines and late spaces break them.
#include "kit/pty.h"

#include <algorithm>
#include <cstdarg>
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
  p.chan->put('\n');
  p.column = 0;
  long n = static_cast<long>(p.indent_width) * p.level;
  if (n > 0) spaces(p, n);
}

void tab(Printer& p) { ++p.level; }

void untab(Printer& p) { --p.level; }

void prints(Printer& p, std::string_view text) {
  size_t run = 0;  // start of the characters not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\n' && c != ' ') continue;
    // The column at character i, had the pending run been written.
    long column = p.column + static_cast<long>(i - run);
    if (c == ' ' && column < p.max_width) continue;
    p.chan->write(text.substr(run, i - run));
    p.column = column;
    cr(p);
    run = i + 1;
  }
  p.chan->write(text.substr(run));
  p.column += static_cast<long>(text.size() - run);
}

void printf(Printer& p, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = kit::vsprintf(fmt, ap);
  va_end(ap);
  prints(p, s);
}

}  // namespace kit::pty
