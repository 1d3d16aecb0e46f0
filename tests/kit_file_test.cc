// Files: the refusal of an output that is an input, however it is spelt, and
// a replacing file that puts its text in place only when committed.
#include "kit/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "kit/errors.h"

namespace {

void write_fd(int fd, const std::string& text) {
  // An ASSERT leaves only this function, which must return void for it; the calling test carries
  // on.
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(KitFile, AnOutputIsNeverAnInput) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/in.rg", "source");
  ASSERT_EQ(::symlink((dir + "/in.rg").c_str(), (dir + "/link.lus").c_str()), 0);
  // The input is handed over as an open descriptor, not as a path, so a dotted path and a symbolic
  // link must both be recognized as the same file.
  int in = kit::open_for_reading(dir + "/in.rg");
  bool regular = false;
  for (const std::string& spelt : {dir + "/in.rg", dir + "/./in.rg", dir + "/link.lus"}) {
    try {
      kit::open_output(spelt, {{in, "input file"}}, "output file", regular);
      ADD_FAILURE() << "accepted " << spelt;
    } catch (const kit::Fatal& e) {
      EXPECT_EQ(std::string(e.what()), "the output file '" + spelt + "' is the input file");
    }
    EXPECT_THROW(kit::ReplacingFile(spelt, {{in, "trace file"}}, "wave file"), kit::Fatal);
  }
  ::close(in);
  // The refusal has to come before any truncation: after six refused attempts the source still has
  // its text.
  EXPECT_EQ(e2e::read_file(dir + "/in.rg"), "source");
  try {
    kit::open_for_reading(dir + "/none");
    ADD_FAILURE();
  } catch (const kit::Fatal& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open '" + dir + "/none': No such file or directory");
  }
}

TEST(KitFile, ReplacingFileReplacesOnlyWhenCommitted) {
  std::string dir = e2e::temp_dir(), target = dir + "/w.vcd";
  e2e::write_file(target, "old");
  // An unusual mode, so that the check at the end cannot pass on a new file's default permissions.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    kit::ReplacingFile f(target, {}, "wave file");
    // No commit follows, so destroying the object must drop this text and leave the target alone.
    write_fd(f.fd(), "new, abandoned");
    ::close(f.fd());
  }
  EXPECT_EQ(e2e::read_file(target), "old");
  {
    kit::ReplacingFile f(target, {}, "wave file");
    write_fd(f.fd(), "new");
    ::close(f.fd());
    // Written and closed, the new text is still not visible under the target's name; commit() is
    // what puts it there.
    EXPECT_EQ(e2e::read_file(target), "old");
    f.commit();
  }
  EXPECT_EQ(e2e::read_file(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the permissions of the file replaced
  // Nothing else was left in the directory.
  EXPECT_EQ(::rmdir(dir.c_str()), -1);
  // The first rmdir fails because the target is still inside. Once that is unlinked, the second
  // succeeds only if neither the abandoned nor the committed file left a temporary behind.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

}  // namespace
