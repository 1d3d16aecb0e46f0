// Diagnostic texts and printers: exact texts, and earlier standard output
// flushed before a diagnostic.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/chan.h"
#include "kit/errors.h"

namespace {

namespace er = kit::errors;

TEST(KitErrors, Texts) {
  // The fields are the text, the line, and the first and last character positions.
  kit::Lexeme foo{"foo", 3, 5, 7};
  EXPECT_EQ(er::lexeme_details(foo), "'foo' (line 3, char 5 to 7)");
  EXPECT_EQ(er::lexeme_line_col(kit::lexeme::dummy()), "(line 0, char 0 to 0)");
  EXPECT_EQ(er::compile_error_string(foo, "Domain name unknown"),
            "Error. 'foo' (line 3, char 5 to 7):\n---> Domain name unknown");
  // An apostrophe in the text is printed as it is, neither escaped nor doubled.
  kit::Lexeme quoted{"it's", 1, 1, 4};
  EXPECT_EQ(er::lexeme_details(quoted), "'it's' (line 1, char 1 to 4)");
}

TEST(KitErrors, Printers) {
  kit::Capture cap;
  kit::Lexeme foo{"foo", 3, 5, 7};
  er::print_compile_error(foo, "Domain name unknown");
  // An empty message still gets its arrow line, trailing blank included.
  er::warning(foo, "");
  er::print_global_error("no input");
  er::print_internal_error("lrg_of_exp", "bad term");
  EXPECT_EQ(cap.err(),
            "Error. 'foo' (line 3, char 5 to 7):\n---> Domain name unknown\n"
            "Warning. 'foo' (line 3, char 5 to 7):\n---> \n"
            "Error. no input\n"
            "Sorry, Internal Error. function lrg_of_exp:\n---> bad term\n");
  EXPECT_EQ(cap.out(), "");
}

TEST(KitErrors, EarlierOutputComesFirstInOneFile) {
  // Standard output and standard error both lead to one file.
  char path[] = "/tmp/kit_errors_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Both the kit channels and the C streams are emptied before the redirection, or text pending
  // from earlier would land in the temporary file.
  kit::flush_std();
  fflush(stdout);
  fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  ASSERT_GE(saved_out, 0);
  dup2(fd, 1);
  // Duplicates of one descriptor share a file offset, so the two outputs append to each other
  // instead of overwriting.
  dup2(fd, 2);
  kit::out().write("listing\n");
  kit::err().write("progress\n");
  // Nothing is flushed by hand before this call. "listing" was written first yet is expected after
  // "progress": the file shows the order in which channels reach it, not the order of the writes.
  er::print_compile_error(kit::Lexeme{"x", 1, 1, 1}, "syntax error");
  kit::out().write("after\n");
  // Must come before the descriptors are restored, or "after" could miss the file.
  kit::flush_std();
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::string got(200, '\0');
  // Reads from offset 0 explicitly, because the shared offset stands at the end of what was
  // written.
  ssize_t n = pread(fd, got.data(), got.size(), 0);
  close(fd);
  unlink(path);
  ASSERT_GT(n, 0);
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got,
            "progress\nlisting\nError. 'x' (line 1, char 1 to 1):\n---> syntax error\nafter\n");
}

}  // namespace
