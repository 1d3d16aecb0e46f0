// The trace reader: a buffer refilled by read(2), lines cut in place, and a
// row parser whose common case ("0,1,1") is one pass over the bytes.
#include "trace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "kit/chan.h"
#include "kit/errors.h"
#include "kit/file.h"
#include "rgLexer.h"

namespace trace {
namespace {

constexpr size_t kBlock = 1 << 16;
// A line may be long (a header of many signals) but not without end: a
// file with no newline would otherwise be held whole.
constexpr size_t kMaxLine = size_t{64} << 20;
// Bytes past the data that a word-sized load may read.
constexpr size_t kSlack = 8;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

/// A piece of the trace fit for a one-line message.
std::string quoted(std::string_view s) { return kit::quoted_piece(s, 40); }

/// Calls f(field) for every comma-separated field of `line`, trimmed.
template <class F>
void fields(std::string_view line, F&& f) {
  for (;;) {
    size_t comma = line.find(',');
    f(trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

Reader::Reader(int fd, std::string file)
    : fd_(fd), file_(std::move(file)), buf_(kBlock + kSlack) {
  read_header();
}

Reader::Reader(int fd, std::string file, std::string_view already)
    : fd_(fd), file_(std::move(file)), buf_(std::max(kBlock, already.size()) + kSlack) {
  std::memcpy(buf_.data(), already.data(), already.size());
  end_ = already.size();
  read_header();
}

void Reader::fail(const std::string& what) const {
  throw kit::Fatal(kit::sprintf("'%s', line %llu: %s", file_.c_str(),
                                static_cast<unsigned long long>(line_), what.c_str()));
}

/// Reads more bytes after those not yet looked at; false at the end of the file.
bool Reader::fill() {
  if (eof_) return false;
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ + kSlack == buf_.size()) {
    if (buf_.size() > kMaxLine) {
      ++line_;
      fail(kit::sprintf("a line longer than %zu MiB", kMaxLine >> 20));
    }
    buf_.resize(2 * (buf_.size() - kSlack) + kSlack);
  }
  size_t n = kit::read_some(fd_, buf_.data() + end_, buf_.size() - kSlack - end_, file_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool Reader::next_content(std::string_view& out) {
  if (first_) {
    first_ = false;
    while (end_ - start_ < 3 && fill()) {
    }
    // Spreadsheets write a byte-order mark before UTF-8 text.
    if (end_ - start_ >= 3 && std::memcmp(buf_.data() + start_, "\xEF\xBB\xBF", 3) == 0)
      start_ += 3;
  }
  for (;;) {
    const char* base = buf_.data();
    const void* nl = std::memchr(base + start_, '\n', end_ - start_);
    if (!nl && fill()) continue;
    if (!nl && start_ == end_) return false;
    size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : end_;
    std::string_view line(base + start_, stop - start_);
    start_ = nl ? stop + 1 : end_;
    ++line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    out = line;
    return true;
  }
}

void Reader::read_header() {
  std::string_view line;
  if (!next_content(line)) {
    ++line_;
    fail("no header line naming the signals");
  }
  std::unordered_set<std::string_view> seen;
  fields(line, [&](std::string_view name) {
    if (!rglexer::is_identifier(name)) fail(quoted(name) + " is not a signal name");
    if (!seen.insert(name).second) fail("signal " + quoted(name) + " named twice");
  });
  fields(line, [&](std::string_view name) { names_.emplace_back(name); });
  // The plain row as eight-byte words: "0,0,...,0\n", which bytes belong to
  // it, and where its digits are.
  std::string zeros, mask, digits;
  for (size_t i = 0; i < names_.size(); ++i) {
    zeros += i + 1 == names_.size() ? "0\n" : "0,";
    mask += "\xff\xff";
    digits += std::string("\x01\x00", 2);
  }
  size_t padded = (zeros.size() + 7) / 8 * 8;
  zeros.resize(padded, '\0');
  mask.resize(padded, '\0');
  digits.resize(padded, '\0');
  for (size_t k = 0; k < padded; k += 8) {
    Word w;
    std::memcpy(&w.zeros, zeros.data() + k, 8);
    std::memcpy(&w.mask, mask.data() + k, 8);
    std::memcpy(&w.digits, digits.data() + k, 8);
    plain_.push_back(w);
  }
}

void Reader::carry(const std::vector<uint8_t>& carried) {
  carried_ = carried;
  text_.assign(names_.size(), std::string());
}

bool Reader::next(uint8_t* row) {
  // The common case, "0,1,...,1\n" and nothing else, checked eight bytes
  // (four values) at a time against the line of zeros: only the low bit of
  // each digit may differ. The buffer has room for the last load.
  const size_t n = names_.size(), need = 2 * n;
  if (end_ - start_ >= need) {
    const char* p = buf_.data() + start_;
    uint64_t bad = 0;
    for (size_t k = 0; k < plain_.size(); ++k) {
      uint64_t w;
      std::memcpy(&w, p + 8 * k, 8);
      uint64_t diff = (w ^ plain_[k].zeros) & plain_[k].mask;
      bad |= diff & ~plain_[k].digits;
      for (size_t j = 0; j < 4 && 4 * k + j < n; ++j)
        row[4 * k + j] = static_cast<uint8_t>((diff >> (16 * j)) & 1);
    }
    if (!bad) {
      texts_ = false;
      start_ += need;
      ++line_;
      ++instants_;
      return true;
    }
  }
  std::string_view line;
  if (!next_content(line)) return false;
  read_row(line, row);
  ++instants_;
  return true;
}

void Reader::read_row(std::string_view line, uint8_t* row) {
  const size_t n = names_.size();
  texts_ = false;
  // The common case: single digits and commas, nothing else.
  if (line.size() == 2 * n - 1) {
    const char* p = line.data();
    bool plain = true;
    for (size_t i = 0; i < n && plain; ++i) {
      unsigned d = static_cast<unsigned char>(p[2 * i]) - '0';
      plain = d <= 1 && (i + 1 == n || p[2 * i + 1] == ',');
      row[i] = static_cast<uint8_t>(d);
    }
    if (plain) return;
  }
  size_t k = 0;
  fields(line, [&](std::string_view v) {
    if (k < n && (v == "0" || v == "1")) {
      row[k] = v[0] == '1';
    } else if (k < carried_.size() && carried_[k]) {
      row[k] = 2;
      text_[k].assign(v);
      texts_ = true;
    } else if (k < n)
      fail(quoted(v) + " for signal '" + names_[k] + "' is not 0 or 1");
    ++k;
  });
  if (k != n) fail(plural(k, "value") + " for " + plural(n, "signal"));
}

Whole read_text(std::string_view text, const std::string& file) {
  int fd = memfd_create("trace", MFD_CLOEXEC);
  if (fd < 0) throw kit::Fatal(std::string("memfd_create: ") + strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) throw kit::Fatal(std::string("write: ") + strerror(errno));
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  Reader r(fd, file);
  Whole w{r.names(), {}};
  std::vector<uint8_t> row(w.names.size());
  while (r.next(row.data())) w.values.insert(w.values.end(), row.begin(), row.end());
  return w;
}

}  // namespace trace
