// Running the real tarvo2 binary in tests: whole standard output, standard
// error and exit status, in a working directory of the test's choosing.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct Result {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;            // working directory; the caller's when empty
  const std::string* input = nullptr;  // standard input text; /dev/null when null
  bool close_stdout = false;  // start the program with standard output closed
  std::string argv0;          // program name as invoked; the binary's path when empty
  std::string binary;         // the executable run; `binary()` when empty
  // "NAME=value" entries added to the environment, from which
  // SOURCE_DATE_EPOCH is otherwise removed: the header's date must not
  // depend on the caller's environment.
  std::vector<std::string> env;
};

/// Runs tarvo2 with `args` (not including the program name).
Result run(const std::vector<std::string>& args, const RunOptions& opts = {});

/// The path of the built binary.
std::string binary();
/// The path of its test build whose output truncations wait until the run waits for them.
std::string held_binary();
/// The path of a file under tests/data.
std::string data(const std::string& rel);
/// A fresh empty directory under the system's temporary directory.
std::string temp_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);

}  // namespace e2e
