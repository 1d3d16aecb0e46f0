// The reader of Kind 2's results: the JSON subset (with the bare words Kind 2
// writes), its faults reported at their line and column, nesting that no
// stack could follow, and the counterexample taken out of a result.
#include "kind2Result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/errors.h"

namespace {

using kind2result::Document;
using kind2result::Kind;

/// The document back as compact text: strings quoted, words bare.
std::string dump(const Document& d, uint32_t v) {
  // Members are written by calling this function again, so a text nested n deep takes n frames of
  // the machine stack. It suits the short cases below, while the deep nesting test walks its
  // document with a loop instead.
  std::string s;
  const Document::Value& x = d.at(v);
  switch (x.kind) {
    case Kind::Null: return "null";
    case Kind::False: return "false";
    case Kind::True: return "true";
    // Numbers come back in the spelling they were read with: 60.000000 keeps its zeros and 3e+2
    // its exponent.
    case Kind::Number:
    case Kind::Word: return d.text(v);
    // The decoded characters go between the quotes without being escaped again, so an escaped
    // quote in the input shows up as a bare one in the dump.
    case Kind::String: return "\"" + d.text(v) + "\"";
    case Kind::Array:
    case Kind::Object: {
      bool obj = x.kind == Kind::Object;
      s = obj ? "{" : "[";
      bool first = true;
      d.for_each(v, [&](uint32_t c) {
        if (!first) s += ",";
        first = false;
        // The key is looked up by the member's own index, not the object's, and is written without
        // quotes: {"concrete" : []} gives {concrete:[]}.
        if (obj) s += d.key(c) + ":";
        s += dump(d, c);
      });
      return s + (obj ? "}" : "]");
    }
  }
  // Every case above returns, so only a kind outside the listed ones gets here, with s still
  // empty.
  return s;
}

// Gives the message of the fatal error that parsing raises, or "" if the text parses, which equals
// none of the messages expected below. An exception of another type passes through and fails the
// test.
std::string fault(const std::string& text) {
  try {
    // The name is only a label for the messages; the JSON itself is the first argument.
    Document::parse(text, "r.json");
  } catch (const kit::Fatal& f) {
    return f.what();
  }
  return "";
}

TEST(Kind2Json, ParsesTheSubsetKind2Writes) {
  struct Case {
    const char* text;
    const char* dump;
  };
  const std::vector<Case> cases = {
      {"[]", "[]"},
      {" {} \n", "{}"},
      {"[1, -2.5, 0, 3e+2, 60.000000]", "[1,-2.5,0,3e+2,60.000000]"},
      {"[true, false, null]", "[true,false,null]"},
      // Kind 2 lists node names as bare words.
      {"{\"concrete\" : [ Init_cover, Init_core, L' ], \"abstract\" : []}",
       "{concrete:[Init_cover,Init_core,L'],abstract:[]}"},
      {"[\"a\\\"b\\\\c\\/d\\n\", \"\\u00e9\\ud83d\\ude00\"]", "[\"a\"b\\c/d\n\",\"\xc3\xa9\xf0\x9f\x98\x80\"]"},
      {"[[0, false],\r\n [1, true]]", "[[0,false],[1,true]]"},
  };
  for (const Case& c : cases) {
    Document d = Document::parse(c.text, "r.json");
    EXPECT_EQ(dump(d, d.root()), c.dump) << c.text;
  }
}

TEST(Kind2Json, FaultsNameTheFileLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "line 1, column 1: the text ends inside the result"},
      {"[1,\n 2", "line 2, column 3: the text ends inside the result"},
      {"[1 2]", "line 1, column 4: ',' or ']' expected"},
      {"{\"a\" 1}", "line 1, column 6: ':' expected after a member's name"},
      {"{a: 1}", "line 1, column 2: a member's name expected"},
      {"{\"a\": 1,}", "line 1, column 9: a member's name expected"},
      {"[1,]", "line 1, column 4: a value expected"},
      {"[01]", "line 1, column 3: ',' or ']' expected"},
      {"[-]", "line 1, column 3: a digit expected in a number"},
      {"[1.]", "line 1, column 4: a digit expected in a number"},
      {"[\"a\nb\"]", "line 1, column 4: a control character inside a string"},
      {"[\"\\x\"]", "line 1, column 3: an unknown escape in a string"},
      {"[\"\\u12g4\"]", "line 1, column 8: a \\u escape without four hexadecimal digits"},
      {"[\"abc", "line 1, column 6: the text ends inside a string"},
      {"[] []", "line 1, column 4: text after the end of the result"},
      {"{\"a\": 1]", "line 1, column 8: ',' or '}' expected"},
  };
  // The table holds only the part that varies; the file name in front and the remark at the end
  // are the same for every fault.
  for (const Case& c : cases)
    EXPECT_EQ(fault(c.text), std::string("'r.json', ") + c.message + " (not a Kind 2 JSON result)")
        << c.text;
}

// This runs on the ordinary stack, without kit::run_with_big_stack, so a parser that recursed once
// per bracket would overflow it at two million levels.
TEST(Kind2Json, DeepNestingTakesNoMachineStack) {
  const size_t depth = 2'000'000;
  std::string text(depth, '[');
  text += std::string(depth, ']');
  Document d = Document::parse(text, "r.json");
  uint32_t v = d.root();
  // The root counts as level 1 and each step to a first child adds one. The innermost array is
  // empty, its first is kNone, and the walk ends there after depth - 1 steps.
  size_t levels = 1;
  while (d.at(v).first != Document::kNone) v = d.at(v).first, ++levels;
  EXPECT_EQ(levels, depth);
  // With nothing closed, the fault lies one column past the last bracket: 2000000 + 1.
  EXPECT_EQ(fault(std::string(depth, '[')),
            "'r.json', line 1, column 2000001: the text ends inside the result (not a Kind 2 "
            "JSON result)");
}

// The answer has three values: 1 when the first character that counts is '[', 0 when it is
// something else, and -1 when the text ends before one is seen.
TEST(Kind2Json, TellsAResultFromACsvTrace) {
  EXPECT_EQ(kind2result::looks_like_result("[\n{"), 1);
  EXPECT_EQ(kind2result::looks_like_result(" \n\t["), 1);
  EXPECT_EQ(kind2result::looks_like_result("\xEF\xBB\xBF["), 1);
  EXPECT_EQ(kind2result::looks_like_result("a, b\n"), 0);
  EXPECT_EQ(kind2result::looks_like_result("# [a trace]\n"), 0);
  EXPECT_EQ(kind2result::looks_like_result("  \n"), -1);
  // Two of the three bytes of a UTF-8 byte order mark: what follows could still be either format,
  // so the answer stays open.
  EXPECT_EQ(kind2result::looks_like_result("\xEF\xBB"), -1);
  EXPECT_EQ(kind2result::looks_like_result(""), -1);
}

// ---- Counterexamples --------------------------------------------------------

/// A stream of the top node as Kind 2 writes it.
std::string stream(const std::string& name, const std::string& type, const std::string& values) {
  // The arguments are pasted in unescaped. `values` is a list of [step, value] pairs, such as "[0,
  // true], [1, false]".
  return "{\"name\" : \"" + name + "\", \"type\" : \"" + type +
         "\", \"class\" : \"input\", \"instantValues\" : [" + values + "]}";
}

/// A property object; `streams` empty gives none counterexample.
std::string property(const std::string& name, const std::string& answer,
                     const std::string& streams = "") {
  std::string p = "{\"objectType\" : \"property\", \"name\" : \"" + name +
                  "\", \"answer\" : {\"source\" : \"bmc\", \"value\" : \"" + answer + "\"}";
  // Without streams the counterExample key is absent altogether, which differs from an empty list;
  // the last case of the fault table writes that one by hand.
  if (!streams.empty())
    p += ", \"counterExample\" : [{\"blockType\" : \"node\", \"name\" : \"Top\", \"streams\" : [" +
         streams + "], \"subnodes\" : []}]";
  return p + "}";
}

// Wraps the objects between two that are not properties, which the reader has to pass over. The
// opening object is always there, so a comma can precede each one that follows.
std::string result(const std::vector<std::string>& objects) {
  std::string r = "[\n{\"objectType\" : \"analysisStart\", \"top\" : \"Top\", \"concrete\" : [A, B]}";
  for (const std::string& o : objects) r += ",\n" + o;
  return r + ",\n{\"objectType\" : \"analysisStop\"}\n]\n";
}

// Only "a" and "b" count as signals here. An empty `prop` leaves the choice of property to the
// reader, which works when just one has a counterexample.
kind2result::Counterexample cex(const std::string& text, const std::string& prop = "") {
  Document d = Document::parse(text, "r.json");
  return kind2result::counterexample(
      d, "r.json", [](std::string_view n) { return n == "a" || n == "b"; }, prop);
}

// The counterexample itself is dropped; a call that succeeds gives "", which fails the comparison
// with the expected message.
std::string cex_fault(const std::string& text, const std::string& prop = "") {
  try {
    cex(text, prop);
  } catch (const kit::Fatal& f) {
    return f.what();
  }
  return "";
}

// "x" is an int stream between the two signals. As it is no signal, its type raises no fault,
// whereas an int stream named "a" does.
const std::string kAB = stream("a", "bool", "[0, true], [1, false]") + "," +
                        stream("x", "int", "[0, 5], [1, 6]") + "," +
                        stream("b", "bool", "[0, false], [1, false]");

TEST(Kind2Counterexample, TheSignalsOfTheTopNodeRowByRow) {
  kind2result::Counterexample c =
      cex(result({property("Ok", "valid"), property("P", "falsifiable", kAB)}));
  EXPECT_EQ(c.property, "P");
  EXPECT_EQ(c.names, (std::vector<std::string>{"a", "b"}));  // "x" is no signal: left out
  EXPECT_EQ(c.steps, 2u);
  // Two signals over two steps make four bytes, and only "a" at step 0 is true.
  EXPECT_EQ(c.values, (std::vector<uint8_t>{1, 0, 0, 0}));
  // Chosen by name among several.
  std::string two = result({property("P", "falsifiable", kAB),
                            property("Q", "falsifiable", stream("b", "bool", "[0, true]"))});
  c = cex(two, "Q");
  EXPECT_EQ(c.names, (std::vector<std::string>{"b"}));
  EXPECT_EQ(c.values, (std::vector<uint8_t>{1}));
}

TEST(Kind2Counterexample, AnythingElseIsAFaultNamingTheFile) {
  struct Case {
    std::string text, prop, message;
  };
  // Messages are compared whole. Steps must run 0, 1, 2 without a gap, and 0 or 1 does not pass
  // for a boolean. The int stream also holds a value that is not boolean, yet its type is what
  // gets reported. Asking for "Ok" is a fault even though "P" has a counterexample: the reader
  // does not fall back to another property. The last case has an empty counterExample list and no
  // answer, and is still taken as the counterexample of "P".
  const std::vector<Case> cases = {
      {"{}", "", "'r.json' is not a Kind 2 result: it holds no list of objects"},
      {result({property("Ok", "valid")}), "",
       "'r.json' holds no counterexample: no property is falsified in it"},
      {result({property("P", "falsifiable", kAB), property("Q", "falsifiable", kAB)}), "",
       "'r.json' holds counterexamples of several properties ('P', 'Q'): choose one with -prop"},
      {result({property("P", "falsifiable", kAB)}), "R", "'r.json' holds no property 'R'"},
      {result({property("Ok", "valid"), property("P", "falsifiable", kAB)}), "Ok",
       "'r.json' holds no counterexample of 'Ok' (its answer: 'valid')"},
      {result({property("P", "falsifiable", stream("a", "int", "[0, 1]"))}), "",
       "'r.json': stream 'a' of the counterexample of 'P' is of type 'int', not bool"},
      {result({property("P", "falsifiable", stream("a", "bool", "[0, true], [2, true]"))}), "",
       "'r.json': stream 'a' of the counterexample of 'P' misses step 1"},
      {result({property("P", "falsifiable", stream("a", "bool", "[1, true]"))}), "",
       "'r.json': stream 'a' of the counterexample of 'P' misses step 0"},
      {result({property("P", "falsifiable", stream("a", "bool", "[0, 1]"))}), "",
       "'r.json': stream 'a' of the counterexample of 'P' has no boolean value at step 0"},
      {result({property("P", "falsifiable",
                        stream("a", "bool", "[0, true]") + "," +
                            stream("b", "bool", "[0, true], [1, true]"))}),
       "", "'r.json': stream 'b' of the counterexample of 'P' has 2 steps, stream 'a' 1"},
      {result({property("P", "falsifiable",
                        stream("a", "bool", "[0, true]") + "," + stream("a", "bool", "[0, true]"))}),
       "", "'r.json': stream 'a' of the counterexample of 'P' appears twice"},
      {result({"{\"objectType\" : \"property\", \"name\" : \"P\", \"counterExample\" : []}"}), "",
       "'r.json': the counterexample of 'P' holds no streams of a top node"},
  };
  for (const Case& c : cases) EXPECT_EQ(cex_fault(c.text, c.prop), c.message) << c.text;
}

}  // namespace
