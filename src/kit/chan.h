// Buffered output channels over file descriptors, with every write checked,
// and the process's standard output and standard error channels.
#pragma once

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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
  /// Room for `n` bytes (at most 4096) written in place; `commit` then counts those written.
  char* room(size_t n) {
    if (kBufSize - len_ < n) drain();
    return buf_.get() + len_;
  }
  void commit(size_t n) { len_ += n; }
  /// Writes out the buffer; throws `Fatal` on failure when strict.
  void flush();
  /// Flushes, then closes an owned descriptor; throws `Fatal` on failure when strict.
  void close();

  /// The text collected by an in-memory channel, pending bytes included.
  const std::string& str() const;
  void clear_str() {
    mem_.clear();
    len_ = 0;
  }
  const std::string& name() const { return name_; }

 private:
  static constexpr size_t kBufSize = 1 << 16;
  void drain();
  void write_slow(std::string_view s);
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
