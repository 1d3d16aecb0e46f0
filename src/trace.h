// Traces for -sim: a CSV text whose first line names the signals and whose
// every other line is one instant, read one line at a time from a file
// descriptor, so that a trace of any length takes the memory of its longest
// line. Tested by tests/trace_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trace {

class Reader {
 public:
  /// Reads from `fd` (not closed here); `file` names the trace in the errors.
  /// Reads the header at once: throws `kit::Fatal` with the file and line when
  /// it is missing or faulty.
  Reader(int fd, std::string file);
  /// The same, `already` being the first bytes of the trace, read from `fd`
  /// before (at most 64 KiB).
  Reader(int fd, std::string file, std::string_view already);

  /// The signal names of the header, in order.
  const std::vector<std::string>& names() const { return names_; }
  /// Reads the next instant's values (0 or 1, one per name) into `row`;
  /// false at the end of the trace. Throws `kit::Fatal` on a faulty line.
  bool next(uint8_t* row);
  /// Columns that no language reads, carried along unread: a value other
  /// than 0 or 1 is kept as text, and its byte in the row is 2.
  void carry(const std::vector<uint8_t>& carried);
  /// Whether the row just read holds such a text, and the text of a column.
  bool texts() const { return texts_; }
  std::string_view text(size_t column) const { return text_[column]; }
  /// Instants read so far.
  uint64_t instants() const { return instants_; }
  const std::string& file() const { return file_; }

 private:
  /// The next line that holds something, trimmed; false at the end.
  bool next_content(std::string_view& line);
  bool fill();
  [[noreturn]] void fail(const std::string& what) const;
  void read_header();
  void read_row(std::string_view line, uint8_t* row);

  int fd_;
  std::string file_;
  std::vector<std::string> names_;
  struct Word {
    uint64_t zeros, mask, digits;
  };
  std::vector<Word> plain_;  // a plain row, eight bytes at a time
  std::vector<uint8_t> carried_;
  std::vector<std::string> text_;
  bool texts_ = false;
  std::vector<char> buf_;
  size_t start_ = 0, end_ = 0;  // the bytes not yet looked at
  bool eof_ = false;
  bool first_ = true;  // nothing read yet: a byte-order mark may follow
  uint64_t line_ = 0;
  uint64_t instants_ = 0;
};

/// Reads a whole trace text (tests): the names, then every value, row by row.
struct Whole {
  std::vector<std::string> names;
  std::vector<uint8_t> values;
};
Whole read_text(std::string_view text, const std::string& file);

}  // namespace trace
