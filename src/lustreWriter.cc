// The byte writer's slower paths: lines broken inside stored text, and what
// is left to the printer itself. Tested by tests/lustreWriter_test.cc.
#include "lustreWriter.h"

#include <algorithm>
#include <cstring>

namespace lustre {

void Writer::open() {
  start_ = kept_ = p_.chan->room(kRoom);
  // A line may already be past the break column, by `past_`: the limit is
  // then the room's start, which no other line's limit can be.
  long before = kMaxWidth - p_.column;
  past_ = std::max(0L, -before);
  lim_ = start_ + std::max(0L, before);
  end_ = start_ + (kRoom - kSlack);
  ++runs_;
}

void Writer::close() {
  p_.chan->commit(static_cast<size_t>(kept_ - start_));
  p_.column = kMaxWidth - (lim_ - kept_) + (lim_ == start_ ? past_ : 0);
}

char* Writer::renew() {
  close();
  open();
  return kept_;
}

char* Writer::reflow(char* q) {
  for (;;) {
    // Bytes before the break column stay on the line, and so do those from
    // there up to the next space, which ends the line.
    char* space = std::max(kept_, lim_);
    while (space < q && *space != ' ') ++space;
    if (space >= q) {
      kept_ = q;
      return q;
    }
    // What follows moves past the new line's indentation, in place while the
    // room allows: held aside, sixteen bytes at a time, while the newline and
    // the indentation are stored in one go.
    long n = kIndentWidth * p_.level;
    if (!one_store(n) || q + 128 > end_ + kStride) return through_printer(q);
    char* rest = space + 1;
    auto size = static_cast<size_t>(q - rest);
    char held[kRoom + 16];
    for (size_t i = 0; i < size; i += 16) std::memcpy(held + i, rest + i, 16);
    if (n < 8)
      std::memcpy(space, kit::pty::detail::kNewlineSpaces, 8);
    else
      std::memcpy(space, kit::pty::detail::kNewlineSpaces, 64);
    kept_ = rest + n;
    for (size_t i = 0; i < size; i += 16) std::memcpy(kept_ + i, held + i, 16);
    q = kept_ + size;
    lim_ = rest + kMaxWidth;
  }
}

char* Writer::through_printer(char* q) {
  // The bytes are taken out of the room, which the printer writes into.
  char held[kRoom];
  auto n = static_cast<size_t>(q - kept_);
  std::memcpy(held, kept_, n);
  close();
  kit::pty::prints(p_, std::string_view(held, n));
  open();
  return kept_;
}

char* Writer::long_text(char* q, std::string_view s) {
  keep(q);
  close();
  kit::pty::prints(p_, s);
  open();
  return kept_;
}

char* Writer::slow_newline() {
  close();
  kit::pty::cr(p_);
  open();
  return kept_;
}

}  // namespace lustre
