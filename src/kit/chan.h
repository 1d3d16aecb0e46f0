// Buffered output channels over file descriptors, with every write checked,
// and the process's standard output and standard error channels.
// Tested by tests/kit_chan_test.cc.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kit {

/// A buffered output channel. A strict channel throws `Fatal` when a write or
/// a flush fails; a lax one (standard error) drops what it cannot write.
/// A channel made with the default constructor collects its text in memory.
class Chan {
 public:
  Chan(int fd, std::string name, bool strict, bool owns_fd = false);
  Chan();
  ~Chan();
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  void put(char c) {
    if (len_ == kBufSize) drain();
    buf_[len_++] = c;
  }
  void write(std::string_view s) {
    if (s.size() <= kBufSize - len_) {
      std::memcpy(buf_.get() + len_, s.data(), s.size());
      len_ += s.size();
      return;
    }
    write_slow(s);
  }
  /// Most bytes `room` gives.
  static constexpr size_t kMaxRoom = 4096;
  /// Room for `n` bytes (at most `kMaxRoom`) written in place; `commit` then counts those written.
  char* room(size_t n) {
    if (kBufSize - len_ < n) drain();
    return buf_.get() + len_;
  }
  void commit(size_t n) { len_ += n; }
  /// Writes out the buffer; throws `Fatal` on failure when strict.
  void flush();
  /// Flushes, then closes an owned descriptor; throws `Fatal` on failure when strict.
  void close();
  /// Empties the file behind the channel, a regular file, on another thread:
  /// a file system may take long to free the old blocks (waiting for the disk
  /// to discard them), and the work before the first byte is written need not
  /// wait. Every write, flush and close waits for it first.
  void truncate_in_background();
  /// Waits for the truncation started by `truncate_in_background`, if any;
  /// throws `Fatal` if it failed, whether or not the channel is strict.
  void settle();
  /// For tests only (unit tests, a test build of the tool): while on, a
  /// background truncation starts only when its channel is settled, the latest
  /// it may, so that a write or an ending that does not wait shows old bytes.
  static void hold_truncations(bool on);

  /// The text collected by an in-memory channel, pending bytes included.
  const std::string& str() const;
  void clear_str() {
    mem_.clear();
    len_ = 0;
  }
  const std::string& name() const { return name_; }

 private:
  // Each write to a file costs a system call and the file system's own work
  // per call (times, journal): larger blocks cost less, up to what stays in
  // the processor's second-level cache.
  static constexpr size_t kBufSize = 1 << 18;
  void drain();
  void write_slow(std::string_view s);
  struct Hold;
  std::thread truncation_;
  // What a held truncation waits for (tests only).
  std::unique_ptr<Hold> hold_;
  int truncation_error_ = 0;  // set by the truncating thread, read once it is joined
  int fd_ = -1;
  std::string name_;
  bool strict_ = false;
  bool owns_fd_ = false;
  bool failed_ = false;
  bool in_memory_ = false;
  std::unique_ptr<char[]> buf_;
  // Mutable so that `str()` can move pending bytes of an in-memory channel.
  mutable size_t len_ = 0;
  mutable std::string mem_;
};

// Writers of text in place, at what `room` gives, with fixed-size stores.

/// Copies n bytes to q; returns their end. Texts of 1 to 16 bytes (names,
/// mostly) take two or three fixed-size loads and stores that may overlap.
inline char* put_name(char* q, const char* s, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(q, &a, 8);
    std::memcpy(q + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(q, &a, 4);
    std::memcpy(q + n - 4, &b, 4);
  } else if (n > 0 && n < 4) {
    q[0] = s[0];
    q[n / 2] = s[n / 2];
    q[n - 1] = s[n - 1];
  } else if (n > 16) {
    std::memcpy(q, s, n);
  }
  return q + n;
}

/// Writes the first `n` bytes of a constant padded to eight: one fixed-size
/// store, the bytes past `n` being overwritten by what follows.
inline char* put8(char* q, const char (&text)[9], size_t n) {
  std::memcpy(q, text, 8);
  return q + n;
}

/// Copies a text to q sixteen bytes at a time: the text has fifteen more
/// bytes that may be read, and q room for them. Returns the text's end at q.
inline char* put_chunks(char* q, std::string_view text) {
  for (size_t i = 0; i < text.size(); i += 16) std::memcpy(q + i, text.data() + i, 16);
  return q + text.size();
}

/// The process's standard output (strict).
Chan& out();
/// The process's standard error (lax).
Chan& err();

/// Flushes standard error, then standard output.
void flush_std();

/// Redirects `out()` and `err()` to in-memory channels while alive (tests).
class Capture {
 public:
  Capture();
  ~Capture();
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  Chan out_, err_;
  Chan* saved_out_;
  Chan* saved_err_;
};

/// printf-style formatting into a new text.
std::string sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vsprintf(const char* fmt, va_list ap);
/// printf-style formatting onto a channel.
void printf(Chan& c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kit
