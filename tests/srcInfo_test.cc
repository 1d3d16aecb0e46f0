// Source information: each identifier occurrence keeps its own lexeme, even
// when several occurrences share a text, for the whole run.
#include "srcInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SrcInfoTest, OccurrencesOfOneTextKeepTheirOwnLexemes) {
  srcinfo::Ident first = srcinfo::set(kit::Lexeme{"foo", 3, 5, 7});
  srcinfo::Ident second = srcinfo::set(kit::Lexeme{"foo", 9, 2, 4});
  EXPECT_NE(first, second);
  EXPECT_EQ(srcinfo::get(first).line, 3);
  EXPECT_EQ(srcinfo::get(first).char_start, 5);
  EXPECT_EQ(srcinfo::get(second).line, 9);
  EXPECT_EQ(srcinfo::get(second).char_end, 4);
  EXPECT_EQ(srcinfo::text(second), "foo");
}

TEST(SrcInfoTest, HandlesStayValidAsTheTableGrows) {
  srcinfo::Ident early = srcinfo::set(kit::Lexeme{"early", 1, 1, 5});
  std::vector<srcinfo::Ident> later;
  for (long i = 0; i < 100000; ++i) later.push_back(srcinfo::set(kit::Lexeme{"x", i, 1, 1}));
  EXPECT_EQ(srcinfo::text(early), "early");
  EXPECT_EQ(srcinfo::get(later[76543]).line, 76543);
}

}  // namespace
