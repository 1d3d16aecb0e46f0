// Source reading and token listing: whole listings and dumps of fixture files
// against their expected files, reading from the current offset, read errors,
// and the syntax error report with its exit status.
#include "parsers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kit/chan.h"
#include "kit/errors.h"
#include "rgLexer.h"

namespace {

std::string fixture(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/front/" + name;
}

// A file that cannot be opened gives an empty string, so a missing expected file shows up as a
// text mismatch rather than as an open error.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class ParsersTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::lexeme::reset(); }
  void TearDown() override { kit::lexeme::reset(); }

  /// The standard output of `test_lex` on a fixture file.
  static std::string listing(const std::string& name) {
    int fd = ::open(fixture(name).c_str(), O_RDONLY);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and this helper
    // must return a string.
    EXPECT_GE(fd, 0) << name;
    kit::Capture cap;
    parsers::test_lex(fd, name);
    ::close(fd);
    // Flushed while the capture is still alive, before its text is read.
    kit::out().flush();
    return cap.out();
  }
};

TEST_F(ParsersTest, TokenListingsOfFixtures) {
  for (std::string name : {"sample", "crlf", "odd"}) {
    // SetUp runs once per test, not once per pass, so each further fixture needs its own reset.
    kit::lexeme::reset();
    EXPECT_EQ(listing(name + ".rg"), slurp(fixture(name + ".tlex"))) << name;
  }
}

TEST_F(ParsersTest, DumpOfFixture) {
  int fd = ::open(fixture("sample.rg").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  rgast::DeclList decls = parsers::read_rg_file(fd, "sample.rg");
  ::close(fd);
  kit::Chan out;
  rgast::dump(out, decls);
  out.flush();
  EXPECT_EQ(out.str(), slurp(fixture("sample.dump")));
}

TEST_F(ParsersTest, ListingLineFormat) {
  kit::Capture cap;
  // Columns count from 1 with both ends included: `~~` spans 9 to 10, and after the newline the
  // two spaces put `eps` at 3 to 5.
  parsers::test_lex_text("L : D = ~~;\n  eps prefix");
  kit::out().flush();
  EXPECT_EQ(cap.out(),
            "line   1 col  1 to  1 :        TK_IDENT = \"L\"\n"
            "line   1 col  3 to  3 :          TK_COL = \":\"\n"
            "line   1 col  5 to  5 :        TK_IDENT = \"D\"\n"
            "line   1 col  7 to  7 :           TK_EQ = \"=\"\n"
            "line   1 col  9 to 10 :          TK_ALL = \"~~\"\n"
            "line   1 col 11 to 11 :      TK_SEMICOL = \";\"\n"
            "line   2 col  3 to  5 :          TK_EPS = \"eps\"\n"
            "line   2 col  7 to 12 :       TK_PREFIX = \"prefix\"\n");
}

TEST_F(ParsersTest, WideValuesTakeTheRoomTheyNeed) {
  std::string src(1233, '\n');
  src += std::string(120, ' ') + "abcdefghij";
  kit::Capture cap;
  parsers::test_lex_text(src);
  kit::out().flush();
  EXPECT_EQ(cap.out(), "line 1234 col 121 to 130 :        TK_IDENT = \"abcdefghij\"\n");
}

TEST_F(ParsersTest, EmptyOrCommentOnlySources) {
  for (std::string_view src : {"", " \t\n\n", "(* a *) -- b\n// c\n/* d\n*)"}) {
    kit::lexeme::reset();
    kit::Capture cap;
    parsers::test_lex_text(src);
    EXPECT_TRUE(parsers::read_rg_text(src).empty());
    kit::out().flush();
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");
  }
}

TEST_F(ParsersTest, UnterminatedCommentKeepsTheLinesAlreadyListed) {
  kit::Capture cap;
  try {
    parsers::test_lex_text("a\n\n(* open");
    ADD_FAILURE() << "no lexical error";
  } catch (const rglexer::Lexical_error& e) {
    EXPECT_EQ(e.message, "unterminated comment");
    // The position is that of the comment's opener, not of the end of the text.
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.col, 1);
  }
  kit::out().flush();
  EXPECT_EQ(cap.out(), "line   1 col  1 to  1 :        TK_IDENT = \"a\"\n");
}

TEST_F(ParsersTest, SyntaxErrorReportAndStatus) {
  kit::Capture cap;
  // The test never flushes this text itself, yet it must be in the captured output once the error
  // is reported.
  kit::out().write("earlier output\n");
  try {
    // The `+` has no right operand, so the error falls on the `;`, at character 10 after nine
    // spaces.
    parsers::read_rg_text("D = {a}\nL : D = a +\n         ;");
    ADD_FAILURE() << "accepted";
  } catch (const kit::Exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(cap.out(), "earlier output\n");
  EXPECT_EQ(cap.err(), "Error. ';' (line 3, char 10 to 10):\n---> syntax error\n");
}

TEST_F(ParsersTest, ReadsFromTheCurrentOffsetToTheEnd) {
  // A writable array, since mkstemp replaces the X's in place.
  char path[] = "/tmp/tarvo2_front_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string big = "skip\n" + std::string(300000, 'x') + "\nend";
  ASSERT_EQ(::write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
  // The write left the offset at the end; 5 is the length of "skip\n", so reading must start at
  // the first x.
  ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
  EXPECT_EQ(parsers::read_source(fd, path), big.substr(5));
  ::close(fd);
  ::unlink(path);
}

TEST_F(ParsersTest, ReadErrorIsFatal) {
  // Opening a directory read-only succeeds, so the failure comes from the read itself.
  int fd = ::open(TEST_DATA_DIR, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  try {
    // This name differs from the path opened, which shows that the message uses the name passed
    // in.
    parsers::read_rg_file(fd, "some/dir");
    ADD_FAILURE() << "no error";
  } catch (const kit::Fatal& e) {
    EXPECT_STREQ(e.what(), "cannot read 'some/dir': Is a directory");
  }
  ::close(fd);
}

}  // namespace
