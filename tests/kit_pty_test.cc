// Indenting printer: indentation fixed at line start, breaks at spaces from
// column 100 on, newlines inside texts, levels below zero.
#include <gtest/gtest.h>

#include <string>

#include "kit/pty.h"

namespace {

namespace pty = kit::pty;

TEST(KitPty, IndentationAndColumns) {
  kit::Chan c;
  pty::Printer p = pty::make(c);
  pty::prints(p, "abc");
  EXPECT_EQ(p.column, 3);
  pty::prints(p, "");
  pty::cr(p);
  EXPECT_EQ(c.str(), "abc\n");
  pty::tab(p);
  pty::prints(p, "x");  // tab affects only later lines
  pty::tab(p);
  pty::cr(p);
  EXPECT_EQ(p.column, 6);
  pty::cr(p);
  pty::printf(p, "%s=%d;\n", "y", 4);
  EXPECT_EQ(p.column, 6);
  pty::untab(p);
  pty::prints(p, "z\t\n");
  EXPECT_EQ(c.str(), "abc\nx\n      \n      y=4;\n      z\t\n   ");
  EXPECT_EQ(p.column, 3);
}

TEST(KitPty, UntabBelowZero) {
  kit::Chan c;
  pty::Printer p = pty::make(c);
  pty::untab(p);
  pty::cr(p);
  pty::tab(p);
  pty::prints(p, "a\nb");
  EXPECT_EQ(c.str(), "\na\nb");
  EXPECT_EQ(p.level, 0);
}

TEST(KitPty, BreaksAtSpacesFromColumn100) {
  kit::Chan c;
  pty::Printer p = pty::make(c);
  pty::tab(p);
  pty::cr(p);  // column 3
  std::string w96(96, 'w');
  // The space at column 99 is written; the one at column 100 becomes a line break.
  pty::prints(p, w96 + " v w");
  EXPECT_EQ(c.str(), "\n   " + w96 + " v\n   w");
  EXPECT_EQ(p.column, 4);
  // A run without spaces is never broken, however long.
  c.clear_str();
  std::string w150(150, 'q');
  pty::prints(p, w150 + "  r");
  EXPECT_EQ(c.str(), w150 + "\n    r");  // the second space falls at column 3 and stays
  EXPECT_EQ(p.column, 5);
}

TEST(KitPty, BreakPositionsAcrossCalls) {
  // Writing a text in one call or character by character gives the same output.
  std::string text;
  for (int i = 0; i < 300; ++i) text += (i % 7 == 0) ? "ab \n" : (i % 3 ? "word " : "x");
  kit::Chan whole, single;
  pty::Printer a = pty::make(whole), b = pty::make(single);
  pty::tab(a);
  pty::tab(b);
  pty::prints(a, text);
  for (char ch : text) pty::prints(b, std::string_view(&ch, 1));
  EXPECT_EQ(whole.str(), single.str());
  EXPECT_EQ(a.column, b.column);
}

TEST(KitPty, RandomTextsInOneCallOrByCharacter) {
  // Words of every length (past the width too), spaces, newlines and levels.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 2000) {
      uint32_t r = next(10);
      text += r < 6 ? std::string(next(r < 5 ? 8 : 160) + 1, 'w') : r < 9 ? " " : "\n";
    }
    kit::Chan whole, single;
    pty::Printer a = pty::make(whole), b = pty::make(single);
    int level = static_cast<int>(next(4));
    for (int i = 0; i < level; ++i) pty::tab(a), pty::tab(b);
    size_t cut = next(static_cast<uint32_t>(text.size()));
    pty::prints(a, std::string_view(text).substr(0, cut));
    pty::prints(a, std::string_view(text).substr(cut));
    for (char ch : text) pty::prints(b, std::string_view(&ch, 1));
    ASSERT_EQ(whole.str(), single.str()) << "round " << round;
    ASSERT_EQ(a.column, b.column);
  }
}

TEST(KitPty, DeepIndentation) {
  kit::Chan c;
  pty::Printer p = pty::make(c);
  for (int i = 0; i < 12; ++i) pty::tab(p);
  pty::cr(p);
  EXPECT_EQ(p.column, 36);
  pty::prints(p, "x");
  EXPECT_EQ(c.str(), "\n" + std::string(36, ' ') + "x");
  for (int i = 0; i < 8; ++i) pty::tab(p);
  pty::cr(p);
  EXPECT_EQ(p.column, 60);
  EXPECT_EQ(c.str(), "\n" + std::string(36, ' ') + "x\n" + std::string(60, ' '));
}

}  // namespace
