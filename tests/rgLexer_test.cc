// Lexer: longest match, comments in both modes, keywords, every byte value,
// positions across newlines, and the unterminated comment.
#include "rgLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/chan.h"
#include "kit/lexeme.h"
#include "kit/verbose.h"

namespace {

using rglexer::TokenKind;

// The line count and the last made lexeme are state shared by all scans, not part of an Input. A
// test that scans several sources must also reset between them, or the later ones start on the
// line where the earlier one ended.
class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::lexeme::reset(); }
  void TearDown() override { kit::lexeme::reset(); }
};

/// The tokens of `text` as "NAME(text)" joined by spaces.
std::string tokens(std::string_view text) {
  rglexer::Input in{text};
  std::string s;
  for (;;) {
    rglexer::Token t = rglexer::lexer(in);
    // The end token is not printed, so an empty result means that the text holds nothing but
    // blanks and comments.
    if (t.kind == TokenKind::TK_EOF) return s;
    if (!s.empty()) s += ' ';
    s += rglexer::token_code(t, in.data).first;
    s += '(';
    s += t.lexeme(in.data).text;
    s += ')';
  }
}

/// The tokens of `text` with their positions, "text@line:start-end".
std::string positions(std::string_view text) {
  rglexer::Input in{text};
  std::string s;
  for (rglexer::Token t; (t = rglexer::lexer(in)).kind != TokenKind::TK_EOF;) {
    const kit::Lexeme l = t.lexeme(in.data);
    // The text is a view with no terminator, so its length is passed as the precision. Each entry
    // ends in a blank, the last one included, which is why the expected strings end in one.
    s += kit::sprintf("%.*s@%ld:%ld-%ld ", static_cast<int>(l.text.size()), l.text.data(), l.line,
                      l.char_start, l.char_end);
  }
  return s;
}

TEST_F(LexerTest, TokensByLongestMatch) {
  struct Case {
    std::string in, want;
  };
  // Comments do not nest: in "(* (* *) *)" the first closer ends the comment and leaves a star and
  // a parenthesis. A digit is judged by the token before it: after "{" or "," it starts an
  // integer, even with no brace open, as in the last 9 of "9 {}9 ,9". In "{12 34" the token before
  // 34 is an integer, so 3 and 4 become separate errors. In "|-->" no arrow matches; the bar is an
  // error and "--" opens a comment up to the newline.
  const std::vector<Case> cases = {
      {"eps prefix epsilon Eps prefix2 eps' prefix'",
       "TK_EPS(eps) TK_PREFIX(prefix) TK_IDENT(epsilon) TK_IDENT(Eps) TK_IDENT(prefix2) "
       "TK_IDENT(eps') TK_IDENT(prefix')"},
      {"a'b_1 _x Z9", "TK_IDENT(a'b_1) TK_IDENT(_x) TK_IDENT(Z9)"},
      {"1a", "TK_ERROR(1) TK_IDENT(a)"},
      {"~~~", "TK_ALL(~~) TK_TILDA(~)"},
      {"~~~~", "TK_ALL(~~) TK_ALL(~~)"},
      {"~ ~", "TK_TILDA(~) TK_TILDA(~)"},
      {"a--b . c\nd", "TK_IDENT(a) TK_IDENT(d)"},
      {"- -a", "TK_MINUS(-) TK_MINUS(-) TK_IDENT(a)"},
      {"a//b\nc", "TK_IDENT(a) TK_IDENT(c)"},
      {"(**)x", "TK_IDENT(x)"},
      {"(* (* *) *)", "TK_STAR(*) TK_CPAR())"},
      {"(* a *)b/* c */d", "TK_IDENT(b) TK_IDENT(d)"},
      {"(* either closer */x/* ends either opener *)y", "TK_IDENT(x) TK_IDENT(y)"},
      {"(* **) z", "TK_IDENT(z)"},
      {"(* -- *) z // (* \n w", "TK_IDENT(z) TK_IDENT(w)"},
      {"( * /x /", "TK_OPAR(() TK_STAR(*) TK_ERROR(/) TK_IDENT(x) TK_ERROR(/)"},
      {"+-~.*=()<>[]{},:;",
       "TK_PLUS(+) TK_MINUS(-) TK_TILDA(~) TK_POINT(.) TK_STAR(*) TK_EQ(=) TK_OPAR(() "
       "TK_CPAR()) TK_OANGLE(<) TK_CANGLE(>) TK_OSQUARE([) TK_CSQUARE(]) TK_OBRACE({) "
       "TK_CBRACE(}) TK_COMA(,) TK_COL(:) TK_SEMICOL(;)"},
      {"L : D = ~~;", "TK_IDENT(L) TK_COL(:) TK_IDENT(D) TK_EQ(=) TK_ALL(~~) TK_SEMICOL(;)"},
      {"a -- comment at the end without newline", "TK_IDENT(a)"},
      {"a --", "TK_IDENT(a)"},
      // Digits make an integer only where a repetition bound can stand.
      {"a{12,034}", "TK_IDENT(a) TK_OBRACE({) TK_INT(12) TK_COMA(,) TK_INT(034) TK_CBRACE(})"},
      {"{ (* n *) 3 , -- m\n 45}",
       "TK_OBRACE({) TK_INT(3) TK_COMA(,) TK_INT(45) TK_CBRACE(})"},
      {"{1a,2", "TK_OBRACE({) TK_INT(1) TK_IDENT(a) TK_COMA(,) TK_INT(2)"},
      {"9 {}9 ,9", "TK_ERROR(9) TK_OBRACE({) TK_CBRACE(}) TK_ERROR(9) TK_COMA(,) TK_INT(9)"},
      {"{12 34", "TK_OBRACE({) TK_INT(12) TK_ERROR(3) TK_ERROR(4)"},
      {"a1{b2", "TK_IDENT(a1) TK_OBRACE({) TK_IDENT(b2)"},
      {"{99999999999999999999999}", "TK_OBRACE({) TK_INT(99999999999999999999999) TK_CBRACE(})"},
      // The arrows are three-byte tokens; a "|" that starts neither is a byte alone.
      {"a|->b |=>c", "TK_IDENT(a) TK_IMPLY(|->) TK_IDENT(b) TK_IMPLY_NEXT(|=>) TK_IDENT(c)"},
      {"|-> |= > | -> |",
       "TK_IMPLY(|->) TK_ERROR(|) TK_EQ(=) TK_CANGLE(>) TK_ERROR(|) TK_MINUS(-) "
       "TK_CANGLE(>) TK_ERROR(|)"},
      {"|- a", "TK_ERROR(|) TK_MINUS(-) TK_IDENT(a)"},
      {"|-->\nb", "TK_ERROR(|) TK_IDENT(b)"},
      {"||->|=>>", "TK_ERROR(|) TK_IMPLY(|->) TK_IMPLY_NEXT(|=>) TK_CANGLE(>)"},
      {"|=", "TK_ERROR(|) TK_EQ(=)"},
      {"{2|->", "TK_OBRACE({) TK_INT(2) TK_IMPLY(|->)"},
      {" \t\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    kit::lexeme::reset();
    EXPECT_EQ(tokens(c.in), c.want) << c.in;
  }
}

TEST_F(LexerTest, OddBytesBecomeErrorTokensOfOneByte) {
  EXPECT_EQ(tokens("a\r\nb\r\n"), "TK_IDENT(a) TK_ERROR(\r) TK_IDENT(b) TK_ERROR(\r)");
  kit::lexeme::reset();
  EXPECT_EQ(positions("a\r\nb\r\n"), "a@1:1-1 \r@1:2-2 b@2:1-1 \r@2:2-2 ");
  kit::lexeme::reset();
  // Input is read as bytes, so a character of two bytes in UTF-8 gives two error tokens.
  EXPECT_EQ(tokens("x\xc3\xa9y"), "TK_IDENT(x) TK_ERROR(\xc3) TK_ERROR(\xa9) TK_IDENT(y)");
  kit::lexeme::reset();
  // Both strings contain a zero byte, at which a plain literal would be cut off, so their lengths
  // are given: 3 bytes in, and 11 + 1 + 11 + 1 + 11 = 35 out.
  EXPECT_EQ(tokens(std::string_view("a\0b", 3)),
            std::string("TK_IDENT(a) TK_ERROR(\0) TK_IDENT(b)", 35));
}

TEST_F(LexerTest, EveryByteValueAlone) {
  // The index of a byte in this string selects its kind in the array below, so both must keep the
  // same 17 entries in the same order: '~' is at index 2, as is TK_TILDA.
  const std::string_view punct = "+-~.*=()<>[]{},:;";
  const TokenKind punct_kinds[] = {
      TokenKind::TK_PLUS,   TokenKind::TK_MINUS,  TokenKind::TK_TILDA,   TokenKind::TK_POINT,
      TokenKind::TK_STAR,   TokenKind::TK_EQ,     TokenKind::TK_OPAR,    TokenKind::TK_CPAR,
      TokenKind::TK_OANGLE, TokenKind::TK_CANGLE, TokenKind::TK_OSQUARE, TokenKind::TK_CSQUARE,
      TokenKind::TK_OBRACE, TokenKind::TK_CBRACE, TokenKind::TK_COMA,    TokenKind::TK_COL,
      TokenKind::TK_SEMICOL};
  for (int b = 0; b < 256; ++b) {
    kit::lexeme::reset();
    char c = static_cast<char>(b);
    bool blank = c == ' ' || c == '\t' || c == '\n';
    // What no rule below claims stays an error. That includes the digits, which have no brace or
    // comma before them here, the quote, which cannot start a name, and a lone "|".
    TokenKind want = TokenKind::TK_ERROR;
    if (blank) want = TokenKind::TK_EOF;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '_') want = TokenKind::TK_IDENT;
    if (size_t i = punct.find(c); i != std::string_view::npos) want = punct_kinds[i];
    rglexer::Input in{std::string_view(&c, 1)};
    rglexer::Token t = rglexer::lexer(in);
    EXPECT_EQ(t.kind, want) << "byte " << b;
    if (!blank) {
      EXPECT_EQ(t.lexeme(in.data).text, std::string_view(&c, 1)) << "byte " << b;
    }
    // A further call at the end must give the end token again; for a blank this is already the
    // second one.
    EXPECT_EQ(rglexer::lexer(in).kind, TokenKind::TK_EOF) << "byte " << b;
  }
}

// Every pair of bytes, so that each two-byte rule meets the end of the input.
TEST_F(LexerTest, EveryBytePairEndsCleanly) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      kit::lexeme::reset();
      // The array has exactly the two bytes and no terminator, so a rule that looks ahead must
      // check the length first.
      char buf[2] = {static_cast<char>(a), static_cast<char>(b)};
      rglexer::Input in{std::string_view(buf, 2)};
      size_t covered = 0;
      try {
        for (rglexer::Token t; (t = rglexer::lexer(in)).kind != TokenKind::TK_EOF;) {
          ASSERT_FALSE(t.lexeme(in.data).text.empty());
          covered += t.lexeme(in.data).text.size();
        }
      } catch (const rglexer::Lexical_error&) {
        // Two bytes can open a block comment but not close it, so these two pairs must throw. "--"
        // and "//" need no closer and simply run to the end.
        ASSERT_TRUE((a == '(' || a == '/') && b == '*') << a << " " << b;
        continue;
      }
      // Blanks and line comments yield no token, so fewer than two bytes may be covered: "a "
      // covers one. More than two would mean that tokens overlap.
      ASSERT_LE(covered, 2u);
      ASSERT_EQ(in.pos, 2u);
      ASSERT_EQ(rglexer::lexer(in).kind, TokenKind::TK_EOF);
    }
  }
}

TEST_F(LexerTest, Positions) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"abc", "abc@1:1-3 "},
      {"\n\nx", "x@3:1-1 "},
      {"\tx", "x@1:2-2 "},
      {"(* one\ntwo\n *) a", "a@3:5-5 "},
      {"-- c\n/* \n */ b", "b@3:5-5 "},
      {"L : D = ~~;", "L@1:1-1 :@1:3-3 D@1:5-5 =@1:7-7 ~~@1:9-10 ;@1:11-11 "},
      {"\f\vx", "\f@1:1-1 \v@1:2-2 x@1:3-3 "},
      {"a |->\n\t|=>b", "a@1:1-1 |->@1:3-5 |=>@2:2-4 b@2:5-5 "},
  };
  for (const Case& c : cases) {
    kit::lexeme::reset();
    EXPECT_EQ(positions(c.in), c.want) << c.in;
  }
}

TEST_F(LexerTest, CommentOpenerIsTheLastMadeLexeme) {
  rglexer::Input in{"a\n  (* c *)\n"};
  EXPECT_EQ(rglexer::lexer(in).kind, TokenKind::TK_IDENT);
  EXPECT_EQ(rglexer::lexer(in).kind, TokenKind::TK_EOF);
  const kit::Lexeme& l = kit::lexeme::last_made();
  EXPECT_EQ(l.text, "(*");
  EXPECT_EQ(l.line, 2);
  EXPECT_EQ(l.char_start, 3);
  EXPECT_EQ(l.char_end, 4);
}

/// A token keeps only its text, line and first column; the lexeme built from
/// them, and the last made one, must be the lexeme of its match as computed
/// from the line state at the time.
/// At the end of the input the last made lexeme is the last token's, as it
/// stood on its own line, whatever newlines and blanks follow it (a syntax
/// error at the end points there).
TEST_F(LexerTest, LastTokenKeepsItsPlaceAcrossTrailingLayout) {
  struct Case {
    std::string in;
    std::string_view text;
    long line, col;
  };
  const std::vector<Case> cases = {
      {"a\n  bc\n\n\n", "bc", 2, 3},
      {"x .\t \n \n", ".", 1, 3},
      {"\n\n   abcdefghij", "abcdefghij", 3, 4},
      {"{12\n", "12", 1, 2},
  };
  for (const Case& c : cases) {
    kit::lexeme::reset();
    rglexer::Input in{c.in};
    while (rglexer::lexer(in).kind != TokenKind::TK_EOF) {
    }
    const kit::Lexeme& l = kit::lexeme::last_made();
    EXPECT_EQ(l.text, c.text) << c.in;
    EXPECT_EQ(l.line, c.line) << c.in;
    EXPECT_EQ(l.char_start, c.col) << c.in;
    EXPECT_EQ(l.char_end, c.col + static_cast<long>(c.text.size()) - 1) << c.in;
  }
}

TEST_F(LexerTest, TokenLexemesAreThoseOfTheirMatches) {
  const std::vector<std::string> cases = {
      "L : D = a . [b, -c] + ~~;",
      "\n\n  x\ty  \n\tzz'9 {12,3}",
      "(* one\ntwo *) a -- c\n  /* x\n */ bb\n",
      "\f\v\r@ 1a\n\n\n<prefix>eps(~q)",
      "abc",
      "P : D = disable(r) a\n  |=> b|->c |",
  };
  // The data pointers are compared as well: the text has to be a view into the source itself, not
  // an equal copy elsewhere.
  auto same = [](const kit::Lexeme& a, const kit::Lexeme& b) {
    return a.text == b.text && a.text.data() == b.text.data() && a.line == b.line &&
           a.char_start == b.char_start && a.char_end == b.char_end;
  };
  for (const std::string& c : cases) {
    kit::lexeme::reset();
    rglexer::Input in{c};
    for (rglexer::Token t; (t = rglexer::lexer(in)).kind != TokenKind::TK_EOF;) {
      // Copied, because the call to make below may change what last_made refers to.
      kit::Lexeme last = kit::lexeme::last_made();
      // A second input over the same text, given nothing but the bounds of the match. make works
      // out line and columns from the current line state, so this has to happen before the next
      // token is scanned.
      rglexer::Input at{c};
      at.match_start = t.start;
      at.match_end = at.match_start + t.size;
      kit::Lexeme want = kit::lexeme::make(at);
      EXPECT_TRUE(same(t.lexeme(in.data), want)) << c << " at " << at.match_start;
      EXPECT_TRUE(same(last, want)) << c << " at " << at.match_start;
    }
  }
}

TEST_F(LexerTest, UnterminatedCommentIsReportedAtItsOpener) {
  struct Case {
    std::string in;
    long line, col;
  };
  const std::vector<Case> cases = {
      {"a\n\n(* x\n\n", 3, 1},
      {"(*)", 1, 1},
      {"x (* *) --\n  /* (* -- \n", 2, 3},
      {"/*", 1, 1},
  };
  for (const Case& c : cases) {
    kit::lexeme::reset();
    rglexer::Input in{c.in};
    try {
      while (rglexer::lexer(in).kind != TokenKind::TK_EOF) {
      }
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const rglexer::Lexical_error& e) {
      EXPECT_EQ(e.message, "unterminated comment") << c.in;
      EXPECT_EQ(e.line, c.line) << c.in;
      EXPECT_EQ(e.col, c.col) << c.in;
    }
  }
}

TEST_F(LexerTest, NewlinesInCommentsReachTheLineCounter) {
  // At this level the line counter reports its progress on standard error, which makes it visible
  // when newlines are counted.
  kit::verbose::set(2);
  {
    kit::Capture cap;
    EXPECT_EQ(tokens("(* \n *) -- x\ny"), "TK_IDENT(y)");
    // One report comes from the newline inside the block comment, the other from the newline that
    // ends the "--" comment.
    EXPECT_EQ(cap.err(), "\rreading line    2\rreading line    3");
  }
  // The level is global, so it is put back for the tests that follow.
  kit::verbose::reset_for_tests();
}

TEST_F(LexerTest, KeywordTableAndTokenNames) {
  EXPECT_EQ(rglexer::is_a_keyword("eps"), TokenKind::TK_EPS);
  EXPECT_EQ(rglexer::is_a_keyword("prefix"), TokenKind::TK_PREFIX);
  EXPECT_EQ(rglexer::is_a_keyword("Prefix"), std::nullopt);
  // The end token has no text in the source, so "dummy" stands for it. The name depends on the
  // kind alone, which is why an empty source will do here and below.
  auto [name, lx] = rglexer::token_code(rglexer::Token{TokenKind::TK_EOF, {}}, {});
  EXPECT_EQ(name, "TK_EOF");
  EXPECT_EQ(lx.text, "dummy");
  EXPECT_EQ(rglexer::token_code(rglexer::Token{TokenKind::TK_ALL, {}}, {}).first, "TK_ALL");
  EXPECT_EQ(rglexer::token_code(rglexer::Token{TokenKind::TK_SEMICOL, {}}, {}).first, "TK_SEMICOL");
  EXPECT_EQ(rglexer::token_code(rglexer::Token{TokenKind::TK_INT, {}}, {}).first, "TK_INT");
  EXPECT_EQ(rglexer::token_code(rglexer::Token{TokenKind::TK_IMPLY, {}}, {}).first, "TK_IMPLY");
  EXPECT_EQ(rglexer::token_code(rglexer::Token{TokenKind::TK_IMPLY_NEXT, {}}, {}).first,
            "TK_IMPLY_NEXT");
}

}  // namespace
