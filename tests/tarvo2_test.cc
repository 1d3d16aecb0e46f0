// The command line end to end: option handling, listings, run selection and
// the exit statuses, on the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

// Asks the binary itself, so the expected texts built from it fit whichever build is under test.
// They rely on the output having no trailing newline, because more text follows it on the same
// line.
std::string version() { return e2e::run({"-version"}).out; }

// The heading is a parameter because the same option list appears under the usage line and, with
// an empty heading, in the short manual. With an empty one the text starts with a bare newline.
std::string listing(const std::string& first) {
  return first +
         "\n"
         "  -version :  print version\n"
         "  -pm :  print a short manual\n"
         "  -v :  set verbose mode\n"
         "  -vv :  more verbose mode\n"
         "  -expand : expand calls\n"
         "  -modular : inline the calls that a node-by-node causality check would reject\n"
         "  -nonorm : do not normalize star operands\n"
         "  -o <file>: set the output file (default: the input file name with the extension "
         ".lus)\n"
         "  -os output the result on stdout\n"
         "  -prefix <string>: add prefix to lustre nodes\n"
         "  -tlex test lexical analysis\n"
         "  -tnorm test star normalization\n"
         "  -dump parse and dump the source file\n"
         "  -sim <trace>: print the ok of each language on a trace (CSV, or a Kind 2 JSON result) "
         "instead of compiling\n"
         "  -wave <file>: with -sim, also write a VCD waveform\n"
         "  -lint check the source and report its findings, write no output\n"
         "  -cover : also give each assertion's matched and discharged flows (node <name>_cover; "
         "with -sim, columns)\n"
         "  -prop <name>: with -sim on a Kind 2 JSON result, the falsified property whose "
         "counterexample is replayed\n"
         "  -dbg {seq|comp} : set debug flag\n"
         "  -help  Display this list of options\n"
         "  --help  Display this list of options\n";
}

// Starts the binary on each call through version(), then puts the usage line and the option list
// after the version.
std::string usage() {
  return listing("tarvo2 version " + version() + "\nusage: tarvo2 <option> | tarvo2 -help");
}

TEST(Cli, VersionIsTheRevisionWithoutNewline) {
  std::string v = version();
  // regex_match has to cover the whole string, so a trailing newline would fail here as well as a
  // malformed revision.
  EXPECT_TRUE(std::regex_match(v, std::regex("2\\.0-[0-9a-z]+"))) << v;
  // The walk stops at -version: later words are never looked at.
  e2e::Result r = e2e::run({"-version", "a.rg", "b.rg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, v);
  EXPECT_EQ(r.err, "");
}

TEST(Cli, NoInputGivesUsageOnStandardError) {
  // Only the first element names its type, because the compiler cannot deduce one from the braced
  // lists that follow. None of the rows names an input: an empty word counts as none, and options
  // alone still give the usage with status 0.
  for (auto args : {std::vector<std::string>{}, {""}, {"-v"}, {"-dbg", "seq"}, {"-dbg", "comp"}}) {
    e2e::Result r = e2e::run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage());
  }
}

TEST(Cli, HelpGoesToStandardOutput) {
  for (const char* key : {"-help", "--help"}) {
    // The file name after the help option is neither opened nor rejected, since a missing input
    // would give status 2.
    e2e::Result r = e2e::run({key, "ignored.rg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage());
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, SecondInputFileIsRejected) {
  // Status 1 rather than the 2 of an unreadable file shows that the count of inputs is checked
  // before either is opened. The space in the name checks that it is quoted as one argument.
  e2e::Result r = e2e::run({"a.rg", "b c.rg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unexpected argument \"b c.rg\"\n" + usage());
  // An unknown option is an input file name, so the real one is the second.
  r = e2e::run({"-x", "a.rg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unexpected argument \"a.rg\"\n" + usage());
}

TEST(Cli, OptionErrorsComeFromTheParser) {
  // The option parser starts its messages with the path the program was run by, not with the plain
  // name that the fatal errors carry, so the expected text needs the actual path.
  std::string bin = e2e::binary();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-dbg", "norm", "a.rg"},
       bin + ": wrong argument `norm'; option `-dbg' expects one of: seq comp.\n"},
      {{"a.rg", "-o"}, bin + ": option `-o' needs an argument.\n"},
      {{"-prefix"}, bin + ": option `-prefix' needs an argument.\n"},
      {{"-dbg"}, bin + ": option `-dbg' needs an argument.\n"},
  };
  for (const auto& c : cases) {
    e2e::Result r = e2e::run(c.args);
    // A malformed option gives 2, while a surplus input file gives 1. In both cases the usage
    // follows the message on standard error.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + usage());
  }
}

TEST(Cli, ShortManual) {
  // The manual ends the run, so -version after it prints nothing and standard output stays empty.
  e2e::Result r = e2e::run({"-pm", "-version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string dashes(37, '-');
  std::string head = dashes + "\n   tarvo2 version " + version() +
                     " \n             Short Manual            \n";
  // This has to be an ASSERT: if the output were shorter than the head, the substr below would
  // throw instead of reporting a plain failure.
  ASSERT_EQ(r.err.substr(0, head.size()), head);
  std::string rest = r.err.substr(head.size());
  // Three banner lines of 37 columns, the dashes, the listing without a message, a blank line.
  for (int i = 0; i < 3; ++i) {
    size_t nl = rest.find('\n');
    // Only the width of the banner lines is checked, not their text. Stopping here matters when no
    // newline is left: find then gives npos, npos + 1 wraps to 0, and the next line would cut
    // nothing off.
    ASSERT_EQ(nl, 37u) << rest;
    rest = rest.substr(nl + 1);
  }
  EXPECT_EQ(rest, dashes + "\n" + listing("") + "\n");
}

TEST(Cli, MissingOrUnreadableInputIsFatal) {
  std::string dir = e2e::temp_dir();
  // The working directory is new and empty, so the relative name cannot match a file by chance.
  e2e::Result r = e2e::run({"nope.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarvo2: fatal error: cannot open 'nope.rg': No such file or directory\n");
  // A directory can be opened for reading on Linux and fails only at the first read, which is why
  // the message says read here and open above.
  r = e2e::run({"-os", dir}, {.cwd = dir});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tarvo2: fatal error: cannot read '" + dir + "': Is a directory\n");
}

TEST(Cli, TokenListingWinsAndCreatesNoFile) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L : D = ~~;\n");
  // -dump comes first on purpose: the token listing is chosen by precedence, not by the order of
  // the words. Columns count from 1 and both ends are included, so the two characters of ~~ span 9
  // to 10.
  e2e::Result r = e2e::run({"-dump", "-tlex", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "line   1 col  1 to  1 :        TK_IDENT = \"L\"\n"
            "line   1 col  3 to  3 :          TK_COL = \":\"\n"
            "line   1 col  5 to  5 :        TK_IDENT = \"D\"\n"
            "line   1 col  7 to  7 :           TK_EQ = \"=\"\n"
            "line   1 col  9 to 10 :          TK_ALL = \"~~\"\n"
            "line   1 col 11 to 11 :      TK_SEMICOL = \";\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(e2e::exists(dir + "/ex.lus"));
  // The dump does not run the checks: an undeclared domain passes.
  r = e2e::run({"-dump", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 0);
  // The dump is printed from the parsed form: the spacing is gone and ~~ comes back as []*.
  EXPECT_EQ(r.out, "L:D=[]*;\n");
  EXPECT_FALSE(e2e::exists(dir + "/ex.lus"));
}

TEST(Cli, VeryVerboseReportsLines) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "D = {a}\n\nL : D = a;\n");
  e2e::Result r = e2e::run({"-vv", "-dump", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\rreading line    2\rreading line    3\rreading line    4");
  r = e2e::run({"-v", "-dump", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(r.err, "");
}

TEST(Cli, EmptyArgumentLeavesRoomForTheInput) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "D = {a}\n");
  // If the empty word took the place of the input, ex.rg would be the second one and the run would
  // end with status 1.
  e2e::Result r = e2e::run({"", "-dump", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "D={a};\n");
}

}  // namespace

namespace {

/// Compiles a one-language source in a fresh directory with `args` before its
/// name and `env` added to the environment.
e2e::Result compile_small(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
  // A new directory for each call means that an ex.lus found afterwards can only come from this
  // run.
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L (a) = a;\n");
  // The source name goes last, so an option at the end of args that takes a value would swallow
  // it; callers must pass such options complete.
  std::vector<std::string> words = args;
  words.push_back("ex.rg");
  e2e::Result r = e2e::run(words, {.cwd = dir, .env = env});
  // EXPECT is required here, because the ASSERT macros return without a value and do not compile
  // in a function that returns a result.
  EXPECT_FALSE(e2e::exists(dir + "/ex.lus") && r.status == 2) << "a refused run made a file";
  // The files go before the directory, since std::remove deletes a directory only when it is
  // empty. With -os there is no ex.lus to delete, and the results of these calls are ignored.
  std::remove((dir + "/ex.lus").c_str());
  std::remove((dir + "/ex.rg").c_str());
  std::remove(dir.c_str());
  return r;
}

const char* const kBadPrefix =
    "tarvo2: fatal error: the -prefix text must start with a letter or '_' and hold only "
    "letters, digits and '_'\n";

TEST(Cli, PrefixMustStartAnIdentifier) {
  struct Row {
    const char* prefix;
    bool ok;
  };
  // An empty prefix is accepted and leaves the node name as it is. Digits are fine after the first
  // character, as in P9_x. The word -x is taken as the value of -prefix and refused for its dash,
  // not read as an option. Letters outside ASCII are refused too.
  const Row rows[] = {
      {"", true},      {"p_", true},   {"_", true},     {"P9_x", true},   {"1bad", false},
      {"a b", false},  {"-x", false},  {"p'", false},   {"p.", false},    {"\xc3\xa9", false},
      {"a\nb", false},
  };
  for (const Row& row : rows) {
    e2e::Result r = compile_small({"-os", "-prefix", row.prefix});
    EXPECT_EQ(r.status, row.ok ? 0 : 2) << row.prefix;
    EXPECT_EQ(r.err, row.ok ? "" : kBadPrefix) << row.prefix;
    if (row.ok) {
      // The prefix is joined directly to the language name, so p_ gives "node p_L(". The
      // parenthesis makes sure that the name ends there.
      EXPECT_NE(r.out.find("node " + std::string(row.prefix) + "L("), std::string::npos);
    }
  }
}

TEST(Cli, SourceDateEpochFixesTheHeaderDate) {
  struct Row {
    const char* value;
    const char* date;  // empty: refused
  };
  // Dates are in UTC: 1709647629 is 19787 days and 50829 seconds, which is 14:07:09 on 2024-03-05.
  // Leading zeros do not change the value, and the last accepted row is the final second of year
  // 9999. A variable that is set but empty is refused, not treated as unset.
  const Row rows[] = {
      {"0", "1970.01.01 00:00:00"},
      {"1709647629", "2024.03.05 14:07:09"},
      {"0001709647629", "2024.03.05 14:07:09"},
      {"253402300799", "9999.12.31 23:59:59"},
      {"", ""},
      {"-1", ""},
      {"+5", ""},
      {" 5", ""},
      {"5 ", ""},
      {"1.5", ""},
      {"12abc", ""},
      {"99999999999999999999", ""},  // beyond 64 bits
      {"9223372036854775807", ""},   // a year beyond the range of dates
  };
  for (const Row& row : rows) {
    e2e::Result r = compile_small({"-os"}, {std::string("SOURCE_DATE_EPOCH=") + row.value});
    if (*row.date) {
      EXPECT_EQ(r.status, 0) << row.value << r.err;
      // The newlines on both sides require the date to fill a comment line of its own.
      EXPECT_NE(r.out.find("\n--" + std::string(row.date) + "\n"), std::string::npos)
          << row.value << "\n" << r.out;
    } else {
      EXPECT_EQ(r.status, 2) << row.value;
      EXPECT_EQ(r.out, "") << row.value;
      EXPECT_EQ(r.err,
                "tarvo2: fatal error: SOURCE_DATE_EPOCH must be a whole number of seconds since "
                "1970-01-01 00:00:00 UTC, digits only, within the range of dates\n")
          << row.value;
    }
  }
  // Unset, the date is the current one: two runs a second apart may differ,
  // so only its form is checked.
  e2e::Result now = compile_small({"-os"});
  EXPECT_TRUE(std::regex_search(now.out, std::regex("\n--[0-9]{4}\\.[0-9]{2}\\.[0-9]{2} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
      << now.out;
  // Only a normal compilation reads it.
  EXPECT_EQ(e2e::run({"-version"}, {.env = {"SOURCE_DATE_EPOCH=x"}}).status, 0);
}

}  // namespace

namespace {

TEST(Cli, SimAsACheckerReadsStandardInput) {
  // -sim - reads the trace from standard input; an assertion that holds
  // leaves the status 0, one that fails makes it 1, a fault 2. Columns no
  // language reads are carried as read, values that a language reads are
  // checked.
  struct Case {
    std::string trace;
    int status;
    std::string out, err;
  };
  // The output puts the step number first, then the trace columns in their order, then one column
  // for each language.
  const std::string head = "step,t,req,gnt,G,H\n";
  const Case cases[] = {
      {"t,req,gnt\n5,1,0\nx7,0,1\n", 0, head + "0,5,1,0,1,0\n1,x7,0,1,1,1\n",
       "tarvo2: G: matched at 1 instant (step 0), discharged at 1 instant (step 1), cancelled at "
       "no instant, never failed, none pending\n"},
      {"t,req,gnt\n5,1,0\n6,0,0\n", 1, head + "0,5,1,0,1,0\n1,6,0,0,0,0\n",
       "tarvo2: G failed at step 1: the attempt matched at step 0 was not discharged\n"
       "tarvo2: G: matched at 1 instant (step 0), discharged at no instant, cancelled at no "
       "instant, failed at step 1, none pending\n"},
      {"t,req,gnt\n5,1,0\n6,2,0\n", 2, head + "0,5,1,0,1,0\n",
       "tarvo2: fatal error: '-', line 3: '2' for signal 'req' is not 0 or 1\n"},
  };
  std::string dir = e2e::temp_dir();
  // rst is declared but absent from the traces. No language reads it, and the exact comparison of
  // standard error below shows that its absence is not reported.
  e2e::write_file(dir + "/ex.rg",
                  "D = {req, gnt, rst};\nG : D = req |=> gnt;\nH : D = (-req)* + req . gnt;\n");
  for (const Case& c : cases) {
    e2e::Result r = e2e::run({"-sim", "-", "ex.rg"}, {.cwd = dir, .input = &c.trace});
    EXPECT_EQ(r.status, c.status) << c.trace;
    EXPECT_EQ(r.out, c.out) << c.trace;
    EXPECT_EQ(r.err, "tarvo2: note: column 't' is not a signal of any language\n" + c.err)
        << c.trace;
  }
  // In the waveform a carried text is unknown, and the assertion's scope
  // holds its flows.
  e2e::Result r =
      e2e::run({"-sim", "-", "-wave", "run.vcd", "ex.rg"}, {.cwd = dir, .input = &cases[0].trace});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string vcd = e2e::read_file(dir + "/run.vcd");
  // The first column, t, has the code !, and neither 5 nor x7 is a logic value for it, so it is
  // written as x.
  EXPECT_NE(vcd.find("\nx!\n"), std::string::npos) << vcd;
  // Codes are handed out in order of declaration: t, req and gnt take the first three, G gets $
  // and its flows the next four. Adding a trace column before G would shift all the codes expected
  // here.
  EXPECT_NE(vcd.find("$scope module G $end\n$var wire 1 $ G $end\n$var wire 1 % matched $end\n"
                     "$var wire 1 & discharged $end\n$var wire 1 ' cancelled $end\n"
                     "$var wire 1 ( pending $end\n$upscope $end\n"),
            std::string::npos)
      << vcd;
}

TEST(Cli, SimFailureLinePrecedesItsRow) {
  // A test bench that reads both streams as one sees each failure after the
  // rows before its step and just before that step's row, and the summary
  // after the last row.
  std::string dir = e2e::temp_dir();
  // The failure should come at step 1, in the middle of a three-row trace, so that rows exist on
  // both sides of its message.
  e2e::write_file(dir + "/ex.rg", "D = {req, gnt};\nG : D = req |=> gnt;\n");
  e2e::write_file(dir + "/t.csv", "req,gnt\n1,0\n0,0\n0,0\n");
  // The shell joins both streams into one, so the order seen is the order in which the program
  // sends its text out; a row still held in a buffer would show up after the failure line. The
  // inner quotes keep a path with spaces whole, and the shell passes on the program's status.
  e2e::Result r = e2e::run({"-c", "'" + e2e::binary() + "' -sim t.csv ex.rg 2>&1"},
                           {.cwd = dir, .binary = "/bin/sh"});
  EXPECT_EQ(r.status, 1);
  // G remains 0 at step 2 although no attempt was started at step 1, and the failure is reported
  // just once.
  EXPECT_EQ(r.out,
            "step,req,gnt,G\n0,1,0,1\n"
            "tarvo2: G failed at step 1: the attempt matched at step 0 was not discharged\n"
            "1,0,0,0\n2,0,0,0\n"
            "tarvo2: G: matched at 1 instant (step 0), discharged at no instant, cancelled at no "
            "instant, failed at step 1, none pending\n");
}

}  // namespace
