// Files. The path of a replacing file's temporary file is also kept in a
// fixed buffer that a signal handler may read, so that an interrupted run
// leaves nothing behind.
#include "kit/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/chan.h"
#include "kit/errors.h"

namespace kit {
namespace {

// An empty string means no file to remove. The path is entered once the temporary file exists and
// cleared only after it is renamed or unlinked, so a signal in between still finds it.
char pending_temp[4096];  // the temporary file to remove on a fatal signal
constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};

// The signal is blocked while its handler runs, so the raised one arrives on return and, with the
// default action restored, ends the process as that signal would have.
extern "C" void remove_and_reraise(int sig) {
  if (pending_temp[0]) ::unlink(pending_temp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watch_signals(const std::string& temp) {
  // The longest path that fits with its terminating zero has 4095 bytes; a longer one is not
  // registered.
  if (temp.size() >= sizeof pending_temp) return;
  std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
  for (int sig : kSignals) {
    struct sigaction old {};
    // A signal already ignored, as SIGHUP is under nohup, stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// The handlers stay installed, and with an empty path they only raise the signal again. Blocking
// signals keeps the handler from interrupting this thread during the change.
void unwatch_signals() {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  pending_temp[0] = 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool same_file(const struct stat& a, const struct stat& b) {
  // Device and inode together identify a file, so hard links and other spellings of a path compare
  // equal.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void fail(const char* doing, const std::string& name, const char* how = "") {
  // Reads errno, so a caller that cleans up first must save and restore it.
  throw Fatal(kit::sprintf("cannot %s '%s'%s: %s", doing, name.c_str(), how, strerror(errno)));
}

/// The refusal of an output that is one of the inputs, if it is one.
void refuse(const struct stat& out, const std::string& name, const Inputs& inputs,
            const std::string& role) {
  for (const auto& [fd, what] : inputs) {
    struct stat in;
    // A negative descriptor, or one that fstat rejects, is passed over.
    if (fd >= 0 && ::fstat(fd, &in) == 0 && same_file(in, out))
      throw Fatal(kit::sprintf("the %s '%s' is the %s", role.c_str(), name.c_str(), what.c_str()));
  }
}

}  // namespace

int open_for_reading(const std::string& name) {
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("open", name);
  return fd;
}

size_t read_some(int fd, char* buf, size_t n, const std::string& name) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    // May be fewer than `n` bytes before the end of the file; only 0 marks the end.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) fail("read", name);
  }
}

int open_output(const std::string& name, const Inputs& inputs, const std::string& role,
                bool& regular) {
  int fd;
  do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("open", name, " for writing");
  struct stat out;
  bool known = ::fstat(fd, &out) == 0;
  regular = !known || S_ISREG(out.st_mode);
  if (known) {
    // On a refusal the caller never receives the descriptor, so it is closed here.
    try {
      refuse(out, name, inputs, role);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  return fd;
}

ReplacingFile::ReplacingFile(std::string target, const Inputs& keep, const std::string& role)
    : target_(std::move(target)) {
  struct stat st;
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists) refuse(st, target_, keep, role);
  // `temp_` stays empty on this path, which tells `commit` and `discard` that there is nothing to
  // rename or remove.
  if (exists && !S_ISREG(st.st_mode)) {
    do fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("open", target_, " for writing");
    return;
  }
  size_t slash = target_.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // Rename works only within one file system, hence the same directory: "out/a.txt" gives
  // "out/.a.txt.XXXXXX", whose last six characters mkostemp replaces.
  temp_ = dir + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    fail("create a file beside", target_);
  }
  watch_signals(temp_);
  // The permissions a plain creation would give, or those of the file replaced.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // mkostemp creates the file with mode 0600, so the mode is set explicitly: a new target under
  // umask 022 gets 0644.
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
  if (::fchmod(fd_, mode) != 0) {
    int e = errno;
    ::close(fd_);
    // The destructor does not run when a constructor throws, so the temporary file is removed
    // here.
    discard();
    errno = e;
    fail("set the permissions of", target_);
  }
}

ReplacingFile::~ReplacingFile() {
  if (!done_) discard();
}

void ReplacingFile::discard() {
  fd_ = -1;  // the writer's to close
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    unwatch_signals();
  }
  done_ = true;
}

void ReplacingFile::commit() {
  fd_ = -1;
  // Set before the rename, since a failure below does its own removal and the destructor must not
  // repeat it.
  done_ = true;
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    ::unlink(temp_.c_str());
    unwatch_signals();
    errno = e;
    fail("replace", target_);
  }
  unwatch_signals();
}

}  // namespace kit
