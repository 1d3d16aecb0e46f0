// Option parser: the walk, the conversions, the usage listing, alignment and
// the whole texts of every report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/arg.h"
#include "kit/chan.h"
#include "kit/errors.h"

namespace {

using kit::arg::Bad;
using kit::arg::Help;
using kit::arg::Table;
using Args = std::vector<std::string>;

/// Walks `args` (program name "prog" prepended) with a fresh index.
struct Walker {
  // Collected across walks: walk() resets the index but not this list, so a test that walks twice
  // sees the anonymous arguments of both.
  Args anon;
  long index = 0;
  // Element 0 is the program name and is skipped, so the first of `args` sits at index 1 and a
  // completed walk leaves `index` at args.size() + 1.
  void walk(const Table& t, const Args& args) {
    Args v{"prog"};
    v.insert(v.end(), args.begin(), args.end());
    index = 0;
    kit::arg::parse_argv(
        &index, v, t, [&](const std::string& s) { anon.push_back(s); }, "usage: prog");
  }
  /// The report text of a walk that must fail with `Bad`.
  std::string bad(const Table& t, const Args& args) {
    try {
      walk(t, args);
    } catch (const Bad& b) {
      return b.text;
    }
    // Reached when the walk returns normally. The empty string returned next also makes the
    // caller's text comparison fail, so the test case is named in the output.
    ADD_FAILURE() << "no Bad raised";
    return "";
  }
};

// Closes the listing of a table that has neither help key. There is a single blank before the text
// because these lines take no part in any alignment.
const char* const kHelpLines =
    "  -help  Display this list of options\n"
    "  --help  Display this list of options\n";

TEST(KitArg, EmptyVectorAndAnonymousArguments) {
  Walker w;
  bool v = false;
  Table t{{"-v", kit::arg::Set_true{&v}, "verbose"}};
  w.walk(t, {});
  EXPECT_TRUE(w.anon.empty());
  EXPECT_EQ(w.index, 1);
  // Unknown options, the empty word, "-" and "--" are all anonymous; the walk goes on after them.
  w.walk(t, {"-x", "", "-", "--", "-help", "file", "-v"});
  // "-help" is anonymous here although the usage listing shows it: parse_argv matches only keys
  // present in the table, and it is align() that adds the help keys as real entries.
  EXPECT_EQ(w.anon, (Args{"-x", "", "-", "--", "-help", "file"}));
  EXPECT_TRUE(v);
  // The program name plus seven words: the index ends one past the last element.
  EXPECT_EQ(w.index, 8);
}

TEST(KitArg, SpecsConsumeTheirArguments) {
  Walker w;
  // Each flag starts at the opposite of the value expected later, so an option that never ran
  // would show.
  bool t1 = false, f1 = true, b = false;
  std::string str, called;
  long n = 0, m = 0;
  double x = 0, y = 0;
  int units = 0;
  Args rest;
  Table t{
      {"-u", kit::arg::Call_unit{[&] { ++units; }}, ""},
      {"-b", kit::arg::Call_bool{[&](bool v) { b = v; }}, ""},
      {"-t", kit::arg::Set_true{&t1}, ""},
      {"-f", kit::arg::Set_false{&f1}, ""},
      {"-cs", kit::arg::Call_string{[&](const std::string& s) { called = s; }}, ""},
      {"-o", kit::arg::Store_string{&str}, ""},
      {"-ci", kit::arg::Call_int{[&](long v) { m = v; }}, ""},
      {"-i", kit::arg::Store_int{&n}, ""},
      {"-cf", kit::arg::Call_float{[&](double v) { y = v; }}, ""},
      {"-x", kit::arg::Store_float{&x}, ""},
      {"-r", kit::arg::Remaining{[&](const std::string& s) { rest.push_back(s); }}, ""},
  };
  // The program name and 22 words. "-u" appears twice, and the "a" between options goes to the
  // anonymous function without stopping the walk.
  w.walk(t, {"-u", "-b",    "true", "-t",  "-f", "-cs",  "-t", "-o", "-v", "-ci", "-0x1f",
             "-i", "0b101", "-cf",  "1e3", "-x", "-2.5", "a",  "-u", "-r", "-o",  "z"});
  EXPECT_EQ(units, 2);
  EXPECT_TRUE(b);
  EXPECT_TRUE(t1);
  EXPECT_FALSE(f1);
  EXPECT_EQ(called, "-t");  // the next argument is taken even when it looks like an option
  EXPECT_EQ(str, "-v");
  // The sign comes before the base prefix: "-0x1f" is -(16 + 15) = -31.
  EXPECT_EQ(m, -31);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(y, 1000.0);
  EXPECT_EQ(x, -2.5);
  EXPECT_EQ(w.anon, Args{"a"});
  // After "-r" nothing is matched against the table any more. Were "-o" still read as an option
  // here, `str` would have become "z" instead of keeping "-v".
  EXPECT_EQ(rest, (Args{"-o", "z"}));
  EXPECT_EQ(w.index, 23);
}

TEST(KitArg, IntegerAndFloatLiterals) {
  struct Case {
    std::string text;
    bool ok;
    long value;
  };
  // The range is that of a signed 64-bit integer in every base: 0x8000000000000000 is 2^63 and is
  // refused rather than wrapped to a negative number. The minimum is accepted, so the sign has to
  // count in the range check. It is spelt as a subtraction because 9223372036854775808 does not
  // fit a long literal.
  const Case cases[] = {
      {"42", true, 42},
      {"+7", true, 7},
      {"-0", true, 0},
      {"0x1F", true, 31},
      {"0o17", true, 15},
      {"-0b11", true, -3},
      {"9223372036854775807", true, 9223372036854775807L},
      {"-9223372036854775808", true, -9223372036854775807L - 1},
      {"9223372036854775808", false, 0},
      {"0x8000000000000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"0o8", false, 0},
      {"12a", false, 0},
      {" 1", false, 0},
      {"1.0", false, 0},
  };
  for (const Case& c : cases) {
    Walker w;
    // No accepted case has the value -1, so a conversion that succeeded without storing anything
    // would be caught.
    long n = -1;
    Table t{{"-n", kit::arg::Store_int{&n}, ""}};
    if (c.ok) {
      EXPECT_NO_THROW(w.walk(t, {"-n", c.text})) << c.text;
      EXPECT_EQ(n, c.value) << c.text;
    } else {
      // With an empty description the option's line still has the blank after the key, hence "  -n
      // " with nothing behind it.
      EXPECT_EQ(w.bad(t, {"-n", c.text}), "prog: wrong argument `" + c.text +
                                              "'; option `-n' expects an integer.\n"
                                              "usage: prog\n  -n \n" +
                                              kHelpLines);
    }
  }
  for (const std::string text : {"1", "-1.5e-3", ".5", "inf", "0x1p4"}) {
    Walker w;
    double x = 0;
    EXPECT_NO_THROW(w.walk({{"-x", kit::arg::Store_float{&x}, ""}}, {"-x", text})) << text;
    // None of these texts denotes zero, so any nonzero value proves that the store took place;
    // "0x1p4", for one, is a hexadecimal float equal to 16.
    EXPECT_NE(x, 0) << text;
  }
  // The whole text must be the number. The blank cases matter because strtod alone skips leading
  // white space and stops quietly at a trailing blank.
  for (const std::string text : {"", "1.5x", "abc", " 1", "1 "}) {
    Walker w;
    EXPECT_EQ(w.bad({{"-x", kit::arg::Call_float{[](double) {}}, ""}}, {"-x", text}),
              "prog: wrong argument `" + text +
                  "'; option `-x' expects a float.\nusage: prog\n  -x \n" + kHelpLines);
  }
}

TEST(KitArg, ReportTexts) {
  Walker w;
  // The null target is never written through: each walk over this table fails before "-o" has an
  // argument to store.
  Table t{{"-b", kit::arg::Call_bool{[](bool) {}}, "flag"},
          {"-o", kit::arg::Store_string{nullptr}, ""}};
  const std::string listing = std::string("usage: prog\n  -b flag\n  -o \n") + kHelpLines;
  EXPECT_EQ(w.bad(t, {"-b", "yes"}),
            "prog: wrong argument `yes'; option `-b' expects a boolean.\n" + listing);
  EXPECT_EQ(w.bad(t, {"-o"}), "prog: option `-o' needs an argument.\n" + listing);
  EXPECT_EQ(w.index, 1);  // stays at the failing option
  // A Bad from caller code becomes a user message with a period added.
  auto anon_bad = [](const std::string& s) { throw Bad{"don't know what to do with " + s}; };
  long i = 0;
  try {
    // The name in front of the message is element 0 of the vector, here "tool" instead of the
    // walker's "prog".
    kit::arg::parse_argv(&i, {"tool", "x.rg"}, t, anon_bad, "usage: prog");
    FAIL();
  } catch (const Bad& b) {
    EXPECT_EQ(b.text, "tool: don't know what to do with x.rg.\n" + listing);
  }
  // Conversion failures raised by the action report as a wrong argument.
  Table ti{{"-n", kit::arg::Call_int{[](long) { (void)std::stol("oops"); }}, ""}};
  // "3" itself converts; std::stol throws std::invalid_argument inside the action. The report
  // quotes the argument from the command line, not "oops".
  EXPECT_EQ(w.bad(ti, {"-n", "3"}),
            std::string("prog: wrong argument `3'; option `-n' expects an integer.\nusage: prog\n"
                        "  -n \n") +
                kHelpLines);
  // Without a program name the report names "(?)".
  i = 0;
  // An empty vector leaves nothing to walk and must end without any exception, even though there
  // is no program name either.
  try {
    kit::arg::parse_argv(&i, {}, t, anon_bad, "u");
  } catch (...) {
    FAIL();
  }
  // The walk starts at the element after the index, so -1 makes element 0 an ordinary argument and
  // leaves no element to serve as the program name.
  i = -1;
  try {
    kit::arg::parse_argv(&i, {"x.rg"}, t, anon_bad, "u");
    FAIL();
  } catch (const Bad& b) {
    EXPECT_EQ(b.text, "(?): don't know what to do with x.rg.\nu\n  -b flag\n  -o \n" +
                          std::string(kHelpLines));
  }
}

TEST(KitArg, ChoiceSequenceAndDuplicates) {
  Walker w;
  std::string picked;
  std::vector<std::string> seq;
  // "-c" is entered twice on purpose: the listing shows both entries, in table order, but a walk
  // uses the first one.
  Table t{
      {"-c", kit::arg::Choice{{"alpha", "beta"}, [&](const std::string& s) { picked = s; }},
       "pick"},
      {"-none", kit::arg::Choice{{}, [](const std::string&) {}}, "never"},
      {"-s",
       kit::arg::Sequence{{kit::arg::Call_string{[&](const std::string& s) { seq.push_back(s); }},
                           kit::arg::Call_unit{[&] { seq.push_back("unit"); }},
                           kit::arg::Call_string{[&](const std::string& s) { seq.push_back(s); }}}},
       "two"},
      {"-c", kit::arg::Call_unit{[] {}}, "shadowed"},
  };
  const std::string listing = std::string(
                                  "usage: prog\n"
                                  "  -c {alpha|beta} pick\n"
                                  "  -none <none> never\n"
                                  "  -s two\n"
                                  "  -c shadowed\n") +
                              kHelpLines;
  EXPECT_EQ(kit::arg::usage_string(t, "usage: prog"), listing);
  w.walk(t, {"-c", "beta", "-s", "1", "2"});
  // Had the second "-c" matched, it would have taken no argument and "beta" would have gone to the
  // anonymous function, leaving `picked` empty.
  EXPECT_EQ(picked, "beta");
  // Members run in order and each takes what it needs: the first string gets "1", the unit action
  // consumes nothing, the last string gets "2".
  EXPECT_EQ(seq, (Args{"1", "unit", "2"}));
  EXPECT_EQ(w.bad(t, {"-c", "gamma"}),
            "prog: wrong argument `gamma'; option `-c' expects one of: alpha beta.\n" + listing);
  EXPECT_EQ(w.bad(t, {"-none", "x"}),
            "prog: wrong argument `x'; option `-none' expects one of: <none>.\n" + listing);
  // A sequence keeps the effects of the members applied before the failure.
  seq.clear();
  EXPECT_EQ(w.bad(t, {"-s", "1"}), "prog: option `-s' needs an argument.\n" + listing);
  // The members act as they are reached, not after all arguments have been checked: only the third
  // finds nothing left to take.
  EXPECT_EQ(seq, (Args{"1", "unit"}));
}

TEST(KitArg, RemainingAsLastElement) {
  Walker w;
  int calls = 0;
  Table t{{"-r", kit::arg::Remaining{[&](const std::string&) { ++calls; }}, ""}};
  w.walk(t, {"a", "-r"});
  // Having nothing after it is no error for Remaining, unlike an option that needs one argument:
  // its function is simply not called.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w.anon, Args{"a"});
  EXPECT_EQ(w.index, 3);
}

TEST(KitArg, AlignAndHelp) {
  Table t{{"-o", kit::arg::Store_string{nullptr}, "<file> Write to file"},
          {"-verbose", kit::arg::Call_unit{[] {}}, "Be verbose"},
          {"-nodoc", kit::arg::Call_unit{[] {}}, ""},
          {"-c", kit::arg::Choice{{"a"}, [](const std::string&) {}}, "x  y"},
          {"--help", kit::arg::Call_unit{[] {}}, "own help"}};
  Table a = kit::arg::align(t);
  // Fatal on a mismatch, since the checks below index up to a[5].
  ASSERT_EQ(a.size(), 6u);  // only "-help" is missing
  // width = max(len(key) + second word) = len("-verbose") + len("Be ") = 11, so every
  // second word starts at column 14 of the listing.
  EXPECT_EQ(a[0].doc, "<file>   Write to file");
  EXPECT_EQ(a[1].doc, "Be verbose");
  // The key is 6 long, so an empty description becomes 11 - 6 = 5 blanks.
  EXPECT_EQ(a[2].doc, "     ");
  EXPECT_EQ(a[3].doc, "x  y");  // a Choice is left alone
  // 6 for the key and 4 for "own " make 10, one short of the width, so one blank is inserted
  // before the second word.
  EXPECT_EQ(a[4].doc, "own  help");
  EXPECT_EQ(a[5].key, "-help");
  EXPECT_EQ(a[5].doc, "      Display this list of options");
  const std::string listing =
      "usage: prog\n"
      "  -o <file>   Write to file\n"
      "  -verbose Be verbose\n"
      "  -nodoc      \n"
      "  -c {a} x  y\n"
      "  --help own  help\n"
      "  -help       Display this list of options\n";
  EXPECT_EQ(kit::arg::usage_string(a, "usage: prog"), listing);

  // Both help keys raise Help with the listing and no message line.
  Table h = kit::arg::align({{"-v", kit::arg::Call_unit{[] {}}, "verbose"}});
  for (const char* key : {"-help", "--help"}) {
    Walker w;
    try {
      w.walk(h, {"-v", key, "-v"});
      FAIL() << key;
    } catch (const Help& e) {
      EXPECT_EQ(e.text,
                "usage: prog\n"
                "  -v verbose\n"
                "  -help     Display this list of options\n"
                "  --help    Display this list of options\n");
    }
  }
}

TEST(KitArg, ParseWritesReportsAndExits) {
  Table t = kit::arg::align({{"-n", kit::arg::Store_int{nullptr}, "count"}});
  // Runs parse() on `v` and returns the exit status it raised, or -1 if it returned normally. The
  // arguments and the index are process-wide, so both are set anew for each run.
  auto run = [&](const Args& v, std::string& out, std::string& err) {
    kit::arg::set_argv(v);
    kit::arg::current() = 0;
    kit::Capture cap;
    int status = -1;
    try {
      kit::arg::parse(
          t, [](const std::string&) {}, "usage");
    } catch (const kit::Exit& e) {
      status = e.status;
    }
    out = cap.out();
    err = cap.err();
    return status;
  };
  std::string out, err;
  EXPECT_EQ(run({"p", "-n", "z"}, out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "p: wrong argument `z'; option `-n' expects an integer.\n" +
                     kit::arg::usage_string(t, "usage"));
  // Requested help is a success and goes to standard output; the same listing after a mistake goes
  // to standard error with status 2.
  EXPECT_EQ(run({"p", "--help"}, out, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, kit::arg::usage_string(t, "usage"));
  EXPECT_EQ(run({"p", "x"}, out, err), -1);
  EXPECT_EQ(kit::arg::current(), 2);
  {
    kit::Capture cap;
    kit::arg::usage(t, "usage");
    EXPECT_EQ(cap.err(), kit::arg::usage_string(t, "usage"));
    EXPECT_EQ(cap.out(), "");
  }
  // Clears the process-wide arguments and index so that later tests in this process do not see the
  // ones set above.
  kit::arg::set_argv({});
  kit::arg::current() = 0;
}

}  // namespace
