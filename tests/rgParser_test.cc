// Parser: the values built for the accepted inputs (through their dump), the
// token each rejected input stops at (through the whole error report), the
// identifier records, and that no token is read past the offending one.
#include "rgParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/chan.h"
#include "kit/errors.h"
#include "parsers.h"

namespace {

using rgast::ExpKind;

// Resets the lexeme state around each test. Line counting goes on from whatever was scanned
// before, so without this a source's first line would be reported under a later number and the
// expected positions would depend on the order of the tests.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::lexeme::reset(); }
  void TearDown() override { kit::lexeme::reset(); }
};

/// The source followed by blanks: the parser scans most tokens of a source
/// with no bounds to check, but not those near its end, which in a short
/// source are all of them. Its results must not change.
std::string padded(std::string_view src) { return std::string(src) + std::string(40, ' ') + "\n"; }

// Parses with the real lexer and returns the text of the resulting tree. The two runs made by
// `dump_of` share nothing but the global tables.
std::string dump_once(std::string_view src) {
  kit::lexeme::reset();
  rglexer::Input in{src};
  rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, in);
  kit::Chan out;
  rgast::dump(out, decls);
  out.flush();
  return out.str();
}

/// The dump of the declarations, the same with the source padded.
std::string dump_of(std::string_view src) {
  // The result handed back comes from the source as written. The padded run only has to agree with
  // it, so a table states each expected dump once.
  std::string dump = dump_once(src);
  EXPECT_EQ(dump_once(padded(src)), dump) << src;
  return dump;
}

// Runs the full reading path on a source that must fail and returns what it wrote to standard
// error. A rejection is seen as a `kit::Exit`; another kind of exception is not caught by this
// handler, so a lexical or bounds error is not mistaken for a syntax error.
std::string report_once(std::string_view src) {
  kit::lexeme::reset();
  // Has to exist before the parse, since it collects the output, and is read inside the handler
  // while it is still in scope.
  kit::Capture cap;
  try {
    parsers::read_rg_text(src);
  } catch (const kit::Exit& e) {
    // The rejection must carry status 1 and leave standard output empty, so that the whole report
    // is in the text returned.
    EXPECT_EQ(e.status, 1) << src;
    EXPECT_EQ(cap.out(), "");
    return cap.err();
  }
  // Reached only when the source was accepted. `ADD_FAILURE` is used because the fatal `FAIL`
  // returns without a value and cannot stand in a function that returns a string; the empty report
  // then fails the caller's comparison as well.
  ADD_FAILURE() << "accepted: " << src;
  return "";
}

/// The report on standard error for a source that must be rejected, the
/// same with the source padded.
std::string report_of(std::string_view src) {
  // Blanks after the source must not move the reported place: when input ends too early, the
  // report names the last thing written and not the end of the text, so "L : D = a" still stops at
  // 'a' when padded.
  std::string report = report_once(src);
  EXPECT_EQ(report_once(padded(src)), report) << src;
  return report;
}

// The dump brackets each sum and sequence, which makes grouping visible: "a + b . c" gives "(a +
// (b.c))", so the dot binds tighter than the plus. An unbracketed chain is one node with many
// operands, while "(a + b) + c" stays nested as "((a + b) + c)".
TEST_F(ParserTest, AcceptedInputs) {
  struct Case {
    std::string in, want;
  };
  // The dump normalises some spellings. The semicolon after a set of signals may be missing in the
  // source but is printed; a bracket with one literal prints as the bare literal; "~~" prints as
  // "[]*", so "~~*" becomes "[]**". Bounds are decimal even with leading zeros: "{007, 0010}"
  // gives "{7,10}", not 8. Postfix operators apply in the order written, so "a{2}*{3,}" is kept as
  // it stands.
  const std::vector<Case> cases = {
      {"", ""},
      {"(* only *) -- comments\n", ""},
      {"D = {a, b}\nL : D = a;", "D={a,b};\nL:D=a;\n"},
      {"D = {a};", "D={a};\n"},
      {"D = {a} E = {b}; F = {c}", "D={a};\nE={b};\nF={c};\n"},
      {"L : D = [];", "L:D=[];\n"},
      {"L : D = ~~;", "L:D=[]*;\n"},
      {"L : D = ~~*;", "L:D=[]**;\n"},
      {"L : D = prefix(a);", "L:D=prefix(a);\n"},
      {"L : D = eps(a + b)*;", "L:D=eps(a + b)*;\n"},
      {"L (a, b) = [a, ~b] . -a*;", "L(a,b)=([a,~b].-a*);\n"},
      {"L (a) = [-a];", "L(a)=-a;\n"},
      {"L : D = (a);", "L:D=a;\n"},
      {"L : D = ((((a))));", "L:D=a;\n"},
      {"L : D = <M> . <M>*;", "L:D=(<M>.<M>*);\n"},
      {"L : D = a + b + c;", "L:D=(a + b + c);\n"},
      {"L : D = (a + b) + c;", "L:D=((a + b) + c);\n"},
      {"L : D = a + b . c;", "L:D=(a + (b.c));\n"},
      {"L : D = (a . b) . c;", "L:D=((a.b).c);\n"},
      {"L : D = a . b*;", "L:D=(a.b*);\n"},
      {"L : D = a**;", "L:D=a**;\n"},
      {"L : D = (a + -b) . ~~;", "L:D=((a + -b).[]*);\n"},
      {"M (a, b) = eps(a);", "M(a,b)=eps(a);\n"},
      {"L : D = eps((a));", "L:D=eps(a);\n"},
      {"L : D = prefix(a . b)* + <K>;", "L:D=(prefix(a.b)* + <K>);\n"},
      {"L:D=eps(prefix(~~));", "L:D=eps(prefix([]*));\n"},
      // Repetitions bind like the star and keep the form written.
      {"L : D = a{2};", "L:D=a{2};\n"},
      {"L : D = a{2,2} . b{0,} . c{1,3};", "L:D=(a{2,2}.b{0,}.c{1,3});\n"},
      {"L : D = (a . b){1,3};", "L:D=(a.b){1,3};\n"},
      {"L : D = a + b{007, 0010};", "L:D=(a + b{7,10});\n"},
      {"L : D = a{2}*{ 3 (* c *) , -- d\n};", "L:D=a{2}*{3,};\n"},
      {"L : D = a*{2}**{1}{1000000};", "L:D=a*{2}**{1}{1000000};\n"},
      {"L : D = <M>{2} + ~~{0,1} + [a, -b]{4};", "L:D=(<M>{2} + []*{0,1} + [a,-b]{4});\n"},
      {"L : D = eps(a){1,} . prefix(b){2};", "L:D=(eps(a){1,}.prefix(b){2});\n"},
      {"L : D = -a{1000000,};", "L:D=-a{1000000,};\n"},
      // Names around eight bytes, and names that start like keywords.
      {"Abcdefg (abcdefgh, abcdefghi, abcdefghj) = [abcdefgh, -abcdefghi] . ~abcdefghj;",
       "Abcdefg(abcdefgh,abcdefghi,abcdefghj)=([abcdefgh,-abcdefghi].~abcdefghj);\n"},
      {"L : D = eps(epsx) . prefix(prefix_) . eps_ . Eps . prefi . prefixes;",
       "L:D=(eps(epsx).prefix(prefix_).eps_.Eps.prefi.prefixes);\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_of(c.in), c.want) << c.in;
}

// Checks the tree directly, because a dump could print the same text for different trees.
TEST_F(ParserTest, ParenthesesMakeNoNodeAndListsKeepSourceOrder) {
  rglexer::Input in{"L (x, y, z) = (a . b . [c, -d, ~e]);"};
  rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, in);
  // An assertion that ends the test, since the next lines index into the list. The later size and
  // kind checks are fatal for the same reason.
  ASSERT_EQ(decls.size(), 1u);
  const rgast::LanguageDecl& l = decls[0].language;
  // The domain is written as a list of signals after the name, so it is held in place instead of
  // as a reference to a named set.
  ASSERT_EQ(l.domain.kind, rgast::DomainRefKind::Inline);
  ASSERT_EQ(l.domain.signals.size(), 3u);
  EXPECT_EQ(srcinfo::text(l.domain.signals[2]), "z");
  const rgast::Exp* body = l.body;
  ASSERT_EQ(body->kind, ExpKind::Seq);
  ASSERT_EQ(body->kids().size(), 3u);
  // A single monomial counts as depth 1 and the sequence above it adds one. A node for the outer
  // parentheses would make this 3.
  EXPECT_EQ(body->depth, 2u);
  const rgast::Exp* m = body->kids()[2];
  ASSERT_EQ(m->kind, ExpKind::Mono);
  ASSERT_EQ(m->mono().size(), 3u);
  EXPECT_EQ(srcinfo::text(m->mono()[0].name), "c");
  EXPECT_EQ(m->mono()[1].sign, rgast::Sign::Neg);
  EXPECT_EQ(m->mono()[2].sign, rgast::Sign::Any);
}

// Two calls of the same language must yield two records, so that a later error can point at the
// right one. Characters count from 1 and the end is inclusive: in "  <M> . <M>*;" the names stand
// at 4 and 10.
TEST_F(ParserTest, EveryIdentifierOccurrenceIsRecorded) {
  rglexer::Input in{"L : D =\n  <M> . <M>*;"};
  rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, in);
  const rgast::LanguageDecl& l = decls[0].language;
  srcinfo::Ident first = l.body->kids()[0]->name();
  // The second operand is the starred call, so its name is one level further down, under the star.
  srcinfo::Ident second = l.body->kids()[1]->sub()->name();
  EXPECT_NE(first, second);
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(first)), "'M' (line 2, char 4 to 4)");
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(second)), "'M' (line 2, char 10 to 10)");
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(l.name)), "'L' (line 1, char 1 to 1)");
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(l.domain.name)), "'D' (line 1, char 5 to 5)");
}

TEST_F(ParserTest, OccurrencesKeepTheLexersPositionsAcrossLayout) {
  // Each source's last declaration name, placed after newlines in comments,
  // tabs, and carriage returns in comments, which end no line.
  struct Row {
    const char* src;
    const char* details;
  };
  const Row rows[] = {
      {"L (a) = a; Long_name' (a) = a;", "'Long_name'' (line 1, char 12 to 21)"},
      {"(* one\n two *)\tL (a) = a;\n  M (a) = a;", "'M' (line 3, char 3 to 3)"},
      {"/* \n\r\n */ L (a) = a; -- a line\r\n\tMM (a) = a;", "'MM' (line 4, char 2 to 3)"},
      {"L (a) = a;\n// x\n\n\n   x9 (a) = a;", "'x9' (line 5, char 4 to 5)"},
  };
  for (const Row& r : rows) {
    // Without a reset for each row, lines would count on from the previous source.
    kit::lexeme::reset();
    rglexer::Input in{r.src};
    rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, in);
    EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(decls.back().language.name)), r.details)
        << r.src;
  }
  // Scanning started past the first line: the lines counted so far go on.
  kit::lexeme::reset();
  std::string_view src = "L (a) = a;\nM (a) = a;";
  // The first eleven characters are the first declaration and its newline, so draining them leaves
  // the line count at 2.
  rglexer::Input first{src.substr(0, 11)};
  while (rglexer::lexer(first).kind != rglexer::TokenKind::TK_EOF) {
  }
  rglexer::Input rest{src};
  // Offset 11 is the 'M' that follows the newline. No reset stands between the two scans, since
  // the carried count is what is tested. The character must be counted from the start of the line,
  // giving 1 and not 12.
  rest.pos = 11;
  rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, rest);
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(decls[0].language.name)),
            "'M' (line 2, char 1 to 1)");
}

TEST_F(ParserTest, AnyTokenSourceGivesTheSameTreeAndPositions) {
  // A source other than the lexer itself: its tokens come whole, lines included.
  rgparser::TokenSource other = [](rglexer::Input& in) { return rglexer::lexer(in); };
  const char* src =
      "D = {a, b}\nL : D =\n  (a . -b)* + [a, ~b] . <M> . eps(a{2,3});\n"
      "P : D = disable(r) a |-> b; Q : D = disable . a |=> b;";
  kit::lexeme::reset();
  rglexer::Input in{src};
  rgast::DeclList decls = rgparser::sxTarvoFile(other, in);
  kit::Chan out;
  rgast::dump(out, decls);
  out.flush();
  // `dump_of` resets the lexeme state and parses the text twice more. The record looked up below
  // was made before that, so it must survive both.
  EXPECT_EQ(out.str(), dump_of(src));
  // The declaration at index 0 is the set of signals. The body of the next is a sum whose second
  // operand is a sequence, and the call is the second operand of that.
  srcinfo::Ident m = decls[1].language.body->kids()[1]->kids()[1]->name();
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(m)), "'M' (line 3, char 26 to 26)");
}

// Compares the whole report, so the token's text, its line and its character range are all fixed,
// along with the wording.
TEST_F(ParserTest, RejectedInputsStopAtTheFirstBadToken) {
  struct Case {
    std::string in, at;
  };
  // When the input ends too early, a trailing comment counts as the last thing written and the
  // report shows its opening mark. A carriage return outside a comment is a bad token. After
  // "disable(r)" an arrow is required, so "disable(r) a;" stops at the semicolon. Away from the
  // head of a body "disable" is a plain name, and the parenthesis after it is the bad token. The
  // arrow is a single token: "| ->" stops at the bar.
  const std::vector<Case> cases = {
      {"D = {a};;", "';' (line 1, char 9 to 9)"},
      {"D = {};", "'}' (line 1, char 6 to 6)"},
      {"D = {a,};", "'}' (line 1, char 8 to 8)"},
      {"D = {a b};", "'b' (line 1, char 8 to 8)"},
      {"D = a;", "'a' (line 1, char 5 to 5)"},
      {"L () = a;", "')' (line 1, char 4 to 4)"},
      {"L : = a;", "'=' (line 1, char 5 to 5)"},
      {"L = {a} = a;", "'=' (line 1, char 9 to 9)"},
      {"L : D = ;", "';' (line 1, char 9 to 9)"},
      {"L : D = a", "'a' (line 1, char 9 to 9)"},
      {"L : D = a (* trailing *)\n", "'(*' (line 1, char 11 to 12)"},
      {"L : D = a -- trailing", "'--' (line 1, char 11 to 12)"},
      {"L : D = a\nM : D = b;", "'M' (line 2, char 1 to 1)"},
      {"L : D = a b;", "'b' (line 1, char 11 to 11)"},
      {"L : D = -(a);", "'(' (line 1, char 10 to 10)"},
      {"L : D = ~~a;", "'a' (line 1, char 11 to 11)"},
      {"L : D = [a,];", "']' (line 1, char 12 to 12)"},
      {"L : D = [a b];", "'b' (line 1, char 12 to 12)"},
      {"L : D = [[a]];", "'[' (line 1, char 10 to 10)"},
      {"L : D = <-a>;", "'-' (line 1, char 10 to 10)"},
      {"L : D = <a b>;", "'b' (line 1, char 12 to 12)"},
      {"L : D = eps a;", "'a' (line 1, char 13 to 13)"},
      {"L : D = eps;", "';' (line 1, char 12 to 12)"},
      {"L : D = a + ;", "';' (line 1, char 13 to 13)"},
      {"L : D = a . + b;", "'+' (line 1, char 13 to 13)"},
      {"L : D = (a;", "';' (line 1, char 11 to 11)"},
      {"L : D = a);", "')' (line 1, char 10 to 10)"},
      {"L : D = * a;", "'*' (line 1, char 9 to 9)"},
      {"L : D = ();", "')' (line 1, char 10 to 10)"},
      {"L : D = a $ b;", "'$' (line 1, char 11 to 11)"},
      {"L : D = a;\r\n", "'\r' (line 1, char 11 to 11)"},
      {"L : D = a;;", "';' (line 1, char 11 to 11)"},
      {"eps : D = a;", "'eps' (line 1, char 1 to 3)"},
      {"L : prefix = a;", "'prefix' (line 1, char 5 to 10)"},
      {"  ;", "';' (line 1, char 3 to 3)"},
      {"D = {a\n  (* c *)", "'(*' (line 2, char 3 to 4)"},
      // An arrow or a disable condition anywhere but at the head of a body.
      {"P : D = a |-> b |-> c;", "'|->' (line 1, char 17 to 19)"},
      {"P : D = a |=> b\n |-> c;", "'|->' (line 2, char 2 to 4)"},
      {"P : D = (a |-> b);", "'|->' (line 1, char 12 to 14)"},
      {"P : D = (a |=> b)*;", "'|=>' (line 1, char 12 to 14)"},
      {"P : D = eps(a |=> b);", "'|=>' (line 1, char 15 to 17)"},
      {"P : D = a . prefix(b |-> c);", "'|->' (line 1, char 22 to 24)"},
      {"P : D = a + |-> b;", "'|->' (line 1, char 13 to 15)"},
      {"P : D = |-> b;", "'|->' (line 1, char 9 to 11)"},
      {"P : D = a |-> ;", "';' (line 1, char 15 to 15)"},
      {"P : D = a |-> b", "'b' (line 1, char 15 to 15)"},
      {"P : D = a | -> b;", "'|' (line 1, char 11 to 11)"},
      {"P : D = a |- b;", "'|' (line 1, char 11 to 11)"},
      {"D = {a} |-> b;", "'|->' (line 1, char 9 to 11)"},
      {"P |-> b;", "'|->' (line 1, char 3 to 5)"},
      {"P : D = disable(r) a;", "';' (line 1, char 21 to 21)"},
      {"P : D = disable(r);", "';' (line 1, char 19 to 19)"},
      {"P : D = disable(r) |-> b;", "'|->' (line 1, char 20 to 22)"},
      {"P : D = disable() a |-> b;", "')' (line 1, char 17 to 17)"},
      {"P : D = disable(a . b) a |-> b;", "'.' (line 1, char 19 to 19)"},
      {"P : D = disable(~~) a |-> b;", "'~~' (line 1, char 17 to 18)"},
      {"P : D = disable(<M>) a |-> b;", "'<' (line 1, char 17 to 17)"},
      {"P : D = disable((r)) a |-> b;", "'(' (line 1, char 17 to 17)"},
      {"P : D = disable(r a |-> b;", "'a' (line 1, char 19 to 19)"},
      {"P : D = disable(-(r)) a |-> b;", "'(' (line 1, char 18 to 18)"},
      {"P : D = disable(r) disable(s) a |-> b;", "'(' (line 1, char 27 to 27)"},
      {"P : D = a |-> disable(r) b;", "'(' (line 1, char 22 to 22)"},
      {"P : D = a disable(r) |-> b;", "'disable' (line 1, char 11 to 17)"},
      {"P : D = (disable(r) a |-> b);", "'(' (line 1, char 17 to 17)"},
      {"P : D = a . disable(r) a |-> b;", "'(' (line 1, char 20 to 20)"},
      {"P : D = Disable(r) a |-> b;", "'(' (line 1, char 16 to 16)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_of(c.in), "Error. " + c.at + ":\n---> syntax error\n") << c.in;
  }
}

// An implication prints without brackets of its own, with each side grouped as usual: "a . b + c
// |=> d + e . f" gives "((a.b) + c) |=> (d + (e.f))". The parenthesis that makes "disable" a
// condition is looked for among tokens, not characters, so blanks and comments may come between.
TEST_F(ParserTest, ImplicationsAndDisableConditions) {
  struct Case {
    std::string in, want;
  };
  // The arrow binds loosest; "disable" is a condition only at the head of a
  // body and before "(", a signal's name everywhere else.
  const std::vector<Case> cases = {
      {"P : Bus = disable(rst) req |=> []{0,2} . gnt;",
       "P:Bus=disable(rst) req |=> ([]{0,2}.gnt);\n"},
      {"P : D = a|->b;", "P:D=a |-> b;\n"},
      {"P : D = a . b + c |=> d + e . f;", "P:D=((a.b) + c) |=> (d + (e.f));\n"},
      {"P : D = disable(-rst_n) a* |-> eps(b) . prefix(c){2};",
       "P:D=disable(-rst_n) a* |-> (eps(b).prefix(c){2});\n"},
      {"P : D = disable([rst, ~en]) <M> |=> ~~;", "P:D=disable([rst,~en]) <M> |=> []*;\n"},
      {"P : D = disable([]) a |-> b;", "P:D=disable([]) a |-> b;\n"},
      {"P : D = disable ( ~r ) (a + b) |-> (c);", "P:D=disable(~r) (a + b) |-> c;\n"},
      {"P : D = disable -- c\n (* c *) (r) a |-> b;", "P:D=disable(r) a |-> b;\n"},
      {"P : D = disable(disable) disable |-> disable;",
       "P:D=disable(disable) disable |-> disable;\n"},
      {"disable : D = disable;", "disable:D=disable;\n"},
      {"L : D = disable . a + b*;", "L:D=((disable.a) + b*);\n"},
      {"L : D = disable*{2} + a;", "L:D=(disable*{2} + a);\n"},
      {"L : D = disable{2} |=> -disable;", "L:D=disable{2} |=> -disable;\n"},
      {"L : D = [disable] |-> a;", "L:D=disable |-> a;\n"},
      {"L : D = disable_ |-> a;", "L:D=disable_ |-> a;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_of(c.in), c.want) << c.in;
}

// A sampled value opens only where a literal stands and "(" follows; the
// names stay signals' elsewhere; past(s, 1) is past(s).
TEST_F(ParserTest, SampledValues) {
  struct Case {
    std::string in, want;
  };
  // A count of 1 is the default and is dropped in the dump: "past(a,1)" prints as "past(a)", while
  // "past(a, 2)" keeps its count. "rose" and "past" also serve as signal and language names where
  // no parenthesis follows, even as the argument of a sampled value.
  const std::vector<Case> cases = {
      {"L : D = rose(a) . -fell(b) . ~stable(a) . changed (b);",
       "L:D=(rose(a).-fell(b).~stable(a).changed(b));\n"},
      {"L : D = [past(a), past(a,1), -past(b , 3), past(a, 1000000)];",
       "L:D=[past(a),past(a),-past(b, 3),past(a, 1000000)];\n"},
      {"L : D = disable(fell(rst)) rose(a) |=> past(a, 2);",
       "L:D=disable(fell(rst)) rose(a) |=> past(a, 2);\n"},
      {"L : D = rose . past . [-rose, rose(past)]{2};", "L:D=(rose.past.[-rose,rose(past)]{2});\n"},
      {"rose : D = <past> . past(rose);", "rose:D=(<past>.past(rose));\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_of(c.in), c.want) << c.in;
  // Anything else after the name is the usual syntax error.
  const std::vector<Case> bad = {
      {"L : D = rise(a);", "'(' (line 1, char 13 to 13)"},
      {"L : D = rose(a, 2);", "',' (line 1, char 15 to 15)"},
      {"L : D = rose(-a);", "'-' (line 1, char 14 to 14)"},
      {"L : D = past(a, b);", "'b' (line 1, char 17 to 17)"},
      {"L : D = past(a b);", "'b' (line 1, char 16 to 16)"},
      {"L : D = past();", "')' (line 1, char 14 to 14)"},
      {"L : D = <rose(a)>;", "'(' (line 1, char 14 to 14)"},
  };
  for (const Case& c : bad)
    EXPECT_EQ(report_of(c.in), "Error. " + c.want + ":\n---> syntax error\n") << c.in;
}

// The first "disable" is a condition, because a parenthesis follows; the second is followed by a
// dot and must come out as a signal with its own position.
TEST_F(ParserTest, ImplicationTreeAndItsIdentifiers) {
  rglexer::Input in{"P : D =\n  disable(-rst) disable . a |=> b;"};
  rgast::DeclList decls = rgparser::sxTarvoFile(rglexer::lexer, in);
  const rgast::Exp* body = decls[0].language.body;
  ASSERT_EQ(body->kind, ExpKind::Imply);
  EXPECT_EQ(body->arrow(), rgast::Arrow::Next);
  // Implication, then sequence, then monomial: the antecedent is the deeper side and sets the
  // depth.
  EXPECT_EQ(body->depth, 3u);
  // Even a condition of a single literal is held as a monomial, so its literals are read in the
  // same way as those of a bracketed one.
  ASSERT_EQ(body->disable()->kind, ExpKind::Mono);
  const rgast::Literal& rst = body->disable()->mono()[0];
  EXPECT_EQ(rst.sign, rgast::Sign::Neg);
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(rst.name)), "'rst' (line 2, char 12 to 14)");
  const rgast::Exp* seq = body->antecedent();
  ASSERT_EQ(seq->kind, ExpKind::Seq);
  EXPECT_EQ(kit::errors::lexeme_details(srcinfo::get(seq->kids()[0]->mono()[0].name)),
            "'disable' (line 2, char 17 to 23)");
  EXPECT_EQ(rgast::string_of_exp(body->consequent()), "b");
  // Without a condition there is none.
  kit::lexeme::reset();
  rglexer::Input plain{"P : D = a |-> b;"};
  const rgast::Exp* imply = rgparser::sxTarvoFile(rglexer::lexer, plain)[0].language.body;
  EXPECT_EQ(imply->disable(), nullptr);
  EXPECT_EQ(imply->arrow(), rgast::Arrow::Overlap);
}

// Repetitions with a wrong shape are ordinary syntax errors, reported at the offending token,
// unlike well-formed ones with bad values, which are tested further down. A number is accepted
// only inside the braces, and the braces need an operand before them: "a.{2}" stops at the brace.
TEST_F(ParserTest, RepetitionSyntax) {
  struct Case {
    std::string in, at;
  };
  const std::vector<Case> cases = {
      {"L : D = a{};", "'}' (line 1, char 11 to 11)"},
      {"L : D = a{2,3,};", "',' (line 1, char 14 to 14)"},
      {"L : D = a{2 3};", "'3' (line 1, char 13 to 13)"},
      {"L : D = a{-1};", "'-' (line 1, char 11 to 11)"},
      {"L : D = a{b};", "'b' (line 1, char 11 to 11)"},
      {"L : D = a{2", "'2' (line 1, char 11 to 11)"},
      {"L : D = {2}a;", "'{' (line 1, char 9 to 9)"},
      {"L : D = a.{2};", "'{' (line 1, char 11 to 11)"},
      {"L : D = a 2;", "'2' (line 1, char 11 to 11)"},
      {"D = {a, 2};", "'2' (line 1, char 9 to 9)"},
      {"D = {12};", "'12' (line 1, char 6 to 7)"},
      {"L : D = [a, 1];", "'1' (line 1, char 13 to 13)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_of(c.in), "Error. " + c.at + ":\n---> syntax error\n") << c.in;
  }
}

// Bounds errors arrive as an exception carrying a lexeme and a message, not as a printed report
// and an exit. Place and message are joined by one blank, which is why the expected messages below
// begin with a blank. A source without an error yields "accepted", so valid bounds can stand in
// the same table.
std::string bounds_error_once(std::string_view src) {
  kit::lexeme::reset();
  try {
    parsers::read_rg_text(src);
  } catch (const kit::errors::Compile_error& e) {
    return kit::errors::lexeme_details(e.lexeme) + " " + e.message;
  }
  return "accepted";
}

/// The message and place of the compile error that a source raises while
/// parsed, the same with the source padded.
std::string bounds_error_of(std::string_view src) {
  std::string error = bounds_error_once(src);
  EXPECT_EQ(bounds_error_once(padded(src)), error) << src;
  return error;
}

TEST_F(ParserTest, BadRepetitionBoundsAreReportedAtTheOpeningBrace) {
  struct Case {
    std::string in, want;
  };
  // Each message states the range of the form written.
  const std::string count = " Bad repetition bounds: a count must satisfy 1 <= n <= 1000000";
  // The upper bound must be at least 1, so "{0,0}" is refused although 0 <= 0 holds, while "{0,1}"
  // passes. An exact count of 0 is refused too, under its own message.
  const std::string range =
      " Bad repetition bounds: bounds must satisfy 0 <= m <= n, 1 <= n <= 1000000";
  const std::string lower =
      " Bad repetition bounds: a lower bound must satisfy 0 <= m <= 1000000";
  const std::string missing =
      " Bad repetition bounds: the lower bound is missing (0 <= m <= 1000000; write {0,n} for "
      "at most n)";
  // The 26-digit count does not fit in 64 bits and must be refused as too large instead of
  // wrapping to a small value. With two repetitions in a row the place is that of the faulty one:
  // in " (a . b){2}{0}" the second brace is character 12. The last case takes the limits 0, 1 and
  // 1000000 in the forms that allow them.
  const std::vector<Case> cases = {
      {"L : D = a{0};", "'{' (line 1, char 10 to 10)" + count},
      {"L : D = []{0};", "'{' (line 1, char 11 to 11)" + count},
      {"L : D = a{0,0};", "'{' (line 1, char 10 to 10)" + range},
      {"L : D = a{3,2};", "'{' (line 1, char 10 to 10)" + range},
      {"L : D = a{1000001};", "'{' (line 1, char 10 to 10)" + count},
      {"L : D = a{1,1000001};", "'{' (line 1, char 10 to 10)" + range},
      {"L : D = a{1000001,};", "'{' (line 1, char 10 to 10)" + lower},
      {"L : D = a{1000001,1000000};", "'{' (line 1, char 10 to 10)" + range},
      {"L : D = a{99999999999999999999999999};", "'{' (line 1, char 10 to 10)" + count},
      {"L : D =\n (a . b){2}{0};", "'{' (line 2, char 12 to 12)" + count},
      // No lower bound: shown at the comma, which no valid input has there.
      {"L : D = a{,3};", "',' (line 1, char 11 to 11)" + missing},
      {"L : D = a{ , };", "',' (line 1, char 12 to 12)" + missing},
      {"L : D = a{,2 $", "',' (line 1, char 11 to 11)" + missing},
      // Judged when the closing brace is read: before anything that follows it.
      {"L : D = a{0} $", "'{' (line 1, char 10 to 10)" + count},
      {"L : D = a{0} (* never closed", "'{' (line 1, char 10 to 10)" + count},
      {"L : D = a{, (* never closed", "',' (line 1, char 11 to 11)" + missing},
      {"P : D = disable(r) a |=> b{0};", "'{' (line 1, char 27 to 27)" + count},
      {"L : D = a{1000000} . a{0,} . a{0,1} . a{1000000,} . a{0,1000000} . a{1000000,1000000};",
       "accepted"},
  };
  for (const Case& c : cases) EXPECT_EQ(bounds_error_of(c.in), c.want) << c.in;
}

// The unclosed comment serves as a trap: scanning it raises a lexical error, so getting the plain
// syntax report shows that the parser stopped at the closing brace.
TEST_F(ParserTest, NoTokenIsReadPastTheOffendingOne) {
  // The unterminated comment after the bad token is never scanned.
  EXPECT_EQ(report_of("D = {}; (* never closed"),
            "Error. '}' (line 1, char 6 to 6):\n---> syntax error\n");
  // A complete input must read on to the end, and so meets the comment.
  kit::lexeme::reset();
  // Another declaration could follow the semicolon, so the parser has to ask for one more token,
  // and that request runs into the comment.
  EXPECT_THROW(parsers::read_rg_text("L : D = a; (* never closed"), rglexer::Lexical_error);
}

// A character the lexer does not know must end in a syntax error at that character, whether it
// stands where a declaration begins, after a name, in a monomial or in a set of signals.
TEST_F(ParserTest, ErrorTokenStopsTheParseWherever) {
  for (std::string_view src : {"#", "L # D = a;", "L : D = [a, #];", "D = {a, #}"}) {
    std::string r = report_of(src);
    // The first ten characters are "Error. " and the quoted token; the position after them differs
    // from source to source and is left out.
    EXPECT_EQ(r.substr(0, 10), "Error. '#'") << src;
  }
}

}  // namespace
