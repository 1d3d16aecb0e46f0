/*
 * Runs a program as a child process and captures what it leaves behind. Each run gets its own
 * scratch directory, where the child's standard streams are files rather than pipes, so large
 * output cannot stall it while the parent waits. The parent reads those files back only after the
 * child has ended, then deletes them.
 */
#include "e2e_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace e2e {

std::string binary() { return TARVO2_BIN; }

std::string held_binary() { return TARVO2_HELD_BIN; }

std::string data(const std::string& rel) { return std::string(TEST_DATA_DIR) + "/" + rel; }

std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the string then
  // holds the real path; removing the directory is left to the caller.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvo2-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A file that cannot be opened yields an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Follows symbolic links, so a dangling link counts as absent; directories count as present.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result run(const std::vector<std::string>& args, const RunOptions& opts) {
  std::string dir = temp_dir();
  std::string out_path = dir + "/stdout", err_path = dir + "/stderr", in_path = dir + "/stdin";
  if (opts.input) write_file(in_path, *opts.input);
  const std::string program = opts.binary.empty() ? binary() : opts.binary;
  std::vector<std::string> words{opts.argv0.empty() ? program : opts.argv0};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env_words;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("SOURCE_DATE_EPOCH=", 0) != 0) env_words.push_back(*e);
  env_words.insert(env_words.end(), opts.env.begin(), opts.env.end());
  // Holds pointers into env_words, which must not grow from here on.
  std::vector<char*> envp;
  for (auto& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open(opts.input ? in_path.c_str() : "/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (opts.close_stdout) ::close(1);
    // Comes after the opens, so a relative TMPDIR still resolves, but before execve, so a relative
    // program path is looked up from cwd.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve fails; _exit avoids flushing stdio buffers copied from the parent.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Result r;
  // For example, SIGABRT (6) gives 134.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  std::remove(in_path.c_str());
  ::rmdir(dir.c_str());
  return r;
}

}  // namespace e2e
