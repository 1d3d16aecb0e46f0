// Buffered output channels: every write to a descriptor is checked and
// retried on interruption and partial writes; standard output and standard
// error live here, and tests may redirect both into memory.
#include "kit/chan.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <semaphore>

#include "kit/fatal.h"

namespace kit {

namespace {

Chan* g_out = nullptr;  // redirection of out() by a Capture
Chan* g_err = nullptr;  // redirection of err() by a Capture
// Set by tests only (`Chan::hold_truncations`).
bool g_hold_truncations = false;

/// Writes all of [p, p+n) to fd; returns 0 or the errno of the failure.
int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

struct Chan::Hold {
  std::binary_semaphore go{0};
};

Chan::Chan(int fd, std::string name, bool strict, bool owns_fd)
    : fd_(fd),
      name_(std::move(name)),
      strict_(strict),
      owns_fd_(owns_fd),
      buf_(new char[kBufSize]) {}

Chan::Chan() : name_("memory"), in_memory_(true), buf_(new char[kBufSize]) {}

Chan::~Chan() {
  try {
    settle();
  } catch (...) {
    // As below: the caller sees the failure by settling first.
  }
  try {
    if (owns_fd_) {
      close();
    } else {
      flush();
    }
  } catch (...) {
    // A destructor must not throw; the failure was the caller's to see by flushing.
  }
}

const std::string& Chan::str() const {
  if (in_memory_ && len_ > 0) {
    mem_.append(buf_.get(), len_);
    len_ = 0;
  }
  return mem_;
}

void Chan::drain() {
  if (truncation_.joinable()) settle();
  size_t n = len_;
  len_ = 0;
  if (n == 0) return;
  if (in_memory_) {
    mem_.append(buf_.get(), n);
    return;
  }
  if (failed_ || fd_ < 0) return;
  int e = write_all(fd_, buf_.get(), n);
  if (e == 0) return;
  failed_ = true;
  if (strict_) throw Fatal("cannot write " + name_ + ": " + std::strerror(e));
}

void Chan::write_slow(std::string_view s) {
  drain();
  if (s.size() < kBufSize) {
    std::memcpy(buf_.get(), s.data(), s.size());
    len_ = s.size();
    return;
  }
  // A large text goes straight through, without copying into the buffer.
  if (in_memory_) {
    mem_.append(s);
    return;
  }
  if (failed_ || fd_ < 0) return;
  int e = write_all(fd_, s.data(), s.size());
  if (e == 0) return;
  failed_ = true;
  if (strict_) throw Fatal("cannot write " + name_ + ": " + std::strerror(e));
}

void Chan::flush() { drain(); }

void Chan::hold_truncations(bool on) { g_hold_truncations = on; }

void Chan::truncate_in_background() {
  settle();  // one truncation at a time
  auto truncate = [this] {
    int r;
    do r = ::ftruncate(fd_, 0);
    while (r != 0 && errno == EINTR);
    truncation_error_ = r == 0 ? 0 : errno;
  };
  try {
    if (g_hold_truncations) hold_ = std::make_unique<Hold>();
    truncation_ = std::thread([this, truncate] {
      if (hold_) hold_->go.acquire();
      truncate();
    });
  } catch (...) {
    // No thread to be had, or no memory for one: here and now, for a failure
    // to start it must not leave the old bytes in place.
    hold_.reset();
    truncate();
    settle();
  }
}

void Chan::settle() {
  if (truncation_.joinable()) {
    if (hold_) hold_->go.release();
    truncation_.join();
    hold_.reset();
  }
  int e = truncation_error_;
  if (e == 0) return;
  truncation_error_ = 0;
  failed_ = true;
  throw Fatal("cannot truncate " + name_ + ": " + std::strerror(e));
}

void Chan::close() {
  flush();
  if (!owns_fd_ || fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  owns_fd_ = false;
  // Delayed write errors (full disk on some file systems) surface at close.
  if (::close(fd) != 0 && errno != EINTR && !failed_) {
    failed_ = true;
    if (strict_) throw Fatal("cannot write " + name_ + ": " + std::strerror(errno));
  }
}

Chan& out() {
  static Chan chan(1, "standard output", true);
  return g_out ? *g_out : chan;
}

Chan& err() {
  static Chan chan(2, "standard error", false);
  return g_err ? *g_err : chan;
}

void flush_std() {
  err().flush();
  out().flush();
}

Capture::Capture() : saved_out_(g_out), saved_err_(g_err) {
  // Earlier text must not end up after the captured one.
  flush_std();
  g_out = &out_;
  g_err = &err_;
}

Capture::~Capture() {
  g_out = saved_out_;
  g_err = saved_err_;
}

std::string vsprintf(const char* fmt, va_list ap) {
  char small[256];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    return {};
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(ap2);
    return std::string(small, static_cast<size_t>(n));
  }
  std::string s(static_cast<size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  va_end(ap2);
  return s;
}

std::string sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vsprintf(fmt, ap);
  va_end(ap);
  return s;
}

void printf(Chan& c, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vsprintf(fmt, ap);
  va_end(ap);
  c.write(s);
}

}  // namespace kit
