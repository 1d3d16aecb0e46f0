// Output files that replace their target only when complete: the text goes
// to a temporary file beside the target, renamed over it on success and
// removed on any failure, or when the process is ended by a signal. A target
// that exists but is not a regular file (a device, a pipe) is written in
// place, since renaming would replace the device itself.
// Tested by tests/kit_outfile_test.cc.
#pragma once

#include <string>
#include <vector>

namespace kit {

class ReplacingFile {
 public:
  /// Opens the file that will become `target`. `keep` are open descriptors
  /// of files that the target must not be (the inputs); `what` names each
  /// in the refusal ("the wave file 'x' is the trace file"). Throws `Fatal`.
  ReplacingFile(std::string target, const std::vector<std::pair<int, std::string>>& keep,
                const std::string& role);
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
