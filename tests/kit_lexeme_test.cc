// Lexemes: column arithmetic against the line start, line counting, the
// progress message at verbose level 2, stores and multi-piece lexemes.
#include <gtest/gtest.h>

#include <string>

#include "kit/chan.h"
#include "kit/lexeme.h"
#include "kit/verbose.h"

namespace {

namespace lx = kit::lexeme;

/// A toy scanner over `src`: words are runs of letters, newlines are counted.
struct Scanner {
  lx::Input in;
  explicit Scanner(std::string_view src) { in.data = src; }
  void match(size_t start, size_t end) {
    in.match_start = start;
    in.match_end = end;
    in.pos = end;
  }
  /// Lexemes of every word; newlines go through `new_line`.
  std::vector<kit::Lexeme> words() {
    std::vector<kit::Lexeme> out;
    size_t i = 0;
    while (i < in.data.size()) {
      char c = in.data[i];
      if (c == '\n') {
        match(i, i + 1);
        lx::new_line(in);
        ++i;
      } else if (isalpha(static_cast<unsigned char>(c))) {
        size_t j = i;
        while (j < in.data.size() && isalpha(static_cast<unsigned char>(in.data[j]))) ++j;
        match(i, j);
        out.push_back(lx::make(in));
        i = j;
      } else {
        ++i;
      }
    }
    return out;
  }
};

class KitLexeme : public ::testing::Test {
 protected:
  void SetUp() override {
    lx::reset();
    kit::verbose::reset_for_tests();
  }
  void TearDown() override {
    lx::reset();
    kit::verbose::reset_for_tests();
  }
};

void expect_lexeme(const kit::Lexeme& l, std::string_view text, long line, long start, long end) {
  EXPECT_EQ(l.text, text);
  EXPECT_EQ(l.line, line);
  EXPECT_EQ(l.char_start, start);
  EXPECT_EQ(l.char_end, end);
}

TEST_F(KitLexeme, PositionsAndLines) {
  EXPECT_EQ(lx::last_made().text, "dummy");
  EXPECT_EQ(lx::last_made().line, 0);
  Scanner s("foo bar\n\nx\r y\n\tz");
  auto w = s.words();
  ASSERT_EQ(w.size(), 5u);
  expect_lexeme(w[0], "foo", 1, 1, 3);
  expect_lexeme(w[1], "bar", 1, 5, 7);
  expect_lexeme(w[2], "x", 3, 1, 1);
  expect_lexeme(w[3], "y", 3, 4, 4);  // a carriage return is an ordinary column
  expect_lexeme(w[4], "z", 4, 2, 2);  // so is a tab
  EXPECT_EQ(lx::current_line(), 4);
  expect_lexeme(lx::last_made(), "z", 4, 2, 2);
  EXPECT_EQ(w[0].text.data(), s.in.data.data());  // a view into the source
  s.match(14, 16);
  expect_lexeme(lx::make(s.in, 1), "z", 4, 2, 2);  // skipped bytes move the start
  EXPECT_EQ(lx::details(w[1]), "'bar' (line 1, char 5 to 7)");
}

TEST_F(KitLexeme, ProgressMessagesAtLevelTwo) {
  {
    kit::Capture cap;
    kit::verbose::set(1);
    Scanner("a\nb\nc\n").words();
    EXPECT_EQ(cap.err(), "");
  }
  lx::reset();
  kit::Capture cap;
  kit::verbose::set(2);
  Scanner("a\nb\nc\n").words();
  EXPECT_EQ(cap.err(), "\rreading line    2\rreading line    3\rreading line    4");
  EXPECT_EQ(cap.out(), "");
}

TEST_F(KitLexeme, ChangeStrFlagitAndStores) {
  Scanner s("ab ab");
  auto w = s.words();
  kit::Lexeme c = lx::change_str(w[0], "other");
  expect_lexeme(c, "other", 1, 1, 2);
  expect_lexeme(lx::last_made(), "ab", 1, 4, 5);
  auto f = lx::flagit(1, std::string("two"));
  EXPECT_EQ(f.first, 1);
  EXPECT_EQ(f.second, "two");

  lx::Store st = lx::new_store();
  EXPECT_EQ(lx::store_add(st, w[0]).data(), w[0].text.data());
  lx::store_add(st, w[1]);
  // Same characters, different objects: each finds its own lexeme.
  EXPECT_EQ(lx::store_get(st, w[0].text).char_start, 1);
  EXPECT_EQ(lx::store_get(st, w[1].text).char_start, 4);
  std::string copy(w[0].text);
  EXPECT_EQ(lx::store_get(st, copy).text, "dummy");
  lx::store_add(st, kit::Lexeme{w[0].text, 9, 9, 9});
  EXPECT_EQ(lx::store_get(st, w[0].text).line, 9);  // the later binding wins
}

TEST_F(KitLexeme, MultiPieceLexemeAcrossANewline) {
  Scanner s("  \"ab\ncd\" x");
  s.match(2, 3);
  lx::Buff b = lx::create(s.in);
  s.match(3, 5);
  lx::add_lexbuf(b, s.in);
  s.match(5, 6);
  lx::add_char(b, '\n');
  lx::new_line(s.in);
  s.match(6, 9);
  lx::add_lexbuf(b, s.in);
  kit::Lexeme l = lx::of_buff(b, s.in);
  expect_lexeme(l, "ab\ncd\"", 1, 3, 3);  // the end is measured on the line where it ends
  expect_lexeme(lx::last_made(), "ab\ncd\"", 1, 3, 3);
}

}  // namespace
