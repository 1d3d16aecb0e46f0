// Files: opening and reading them with every failure reported by name, and
// output files that are never one of the run's inputs. A replacing file puts
// its text in place only when complete: it goes to a temporary file beside
// the target, renamed over it on success and removed on any failure, or when
// the process is ended by a signal. A target that exists but is not a
// regular file (a device, a pipe) is written in place, since renaming would
// replace the device itself.
// Tested by tests/kit_file_test.cc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kit {

/// Opens `name` for reading; throws `Fatal` ("cannot open 'name': reason").
int open_for_reading(const std::string& name);
/// Reads at most `n` bytes of `fd`, the file `name`, into `buf`, as often as
/// a signal interrupts the read; 0 at the end. Throws `Fatal` ("cannot read").
size_t read_some(int fd, char* buf, size_t n, const std::string& name);

/// Open files that an output must not be, each with what it is ("input file").
using Inputs = std::vector<std::pair<int, std::string>>;

/// Opens `name` for writing, created if need be but not emptied: an output
/// path that names an input, however it is spelt, must not lose it. Sets
/// `regular` when the file is a regular one (or cannot be told).
int open_output(const std::string& name, const Inputs& inputs, const std::string& role,
                bool& regular);

class ReplacingFile {
 public:
  /// Opens the file that will become `target`. `keep` are open descriptors
  /// of files that the target must not be (the inputs); `what` names each
  /// in the refusal ("the wave file 'x' is the trace file"). Throws `Fatal`.
  ReplacingFile(std::string target, const Inputs& keep, const std::string& role);
  /// Removes the temporary file unless `commit` succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  /// The descriptor to write to, which the caller owns and closes before `commit`.
  int fd() const { return fd_; }
  /// Puts the written file in the target's place. Throws `Fatal`.
  void commit();

 private:
  void discard();
  std::string target_;
  std::string temp_;  // empty when written in place
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace kit
