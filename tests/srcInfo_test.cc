// Source information: each identifier occurrence keeps its own lexeme, even
// when several occurrences share a text, for the whole run.
#include "srcInfo.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(SrcInfoTest, EqualTextsShareANameThatOutlivesTheirSource) {
  // Texts of every length the name table reads differently, and texts that
  // differ only in a first, a middle or a last byte.
  const char* texts[] = {"a", "ab", "abc", "abd", "aXc", "abcd", "abcde", "abXde", "abcdefgh",
                         "abcdefghi", "abcdefghj", "abcdefghijklmnopq", "abcdefghijklmnopr",
                         "Xbcdefghijklmnopq", "abcdefgXijklmnopq", "abcdefghiXklmnopq", "_'9"};
  std::vector<uint32_t> names;
  for (const char* t : texts) {
    std::string source = std::string("  ") + t;  // dies before the name is looked up again
    names.push_back(srcinfo::name(srcinfo::set(kit::Lexeme{std::string_view(source).substr(2), 1, 3, 3})));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::string again = texts[i];
    EXPECT_EQ(srcinfo::name(srcinfo::set(kit::Lexeme{again, 2, 1, 1})), names[i]) << texts[i];
    EXPECT_EQ(srcinfo::find_name(again), names[i]) << texts[i];
    EXPECT_LT(names[i], srcinfo::name_count());
    for (size_t j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]) << texts[i] << " " << texts[j];
  }
  EXPECT_EQ(srcinfo::find_name("never recorded"), srcinfo::kNoName);
}

}  // namespace
