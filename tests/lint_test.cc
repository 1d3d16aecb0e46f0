// The lint: a table of sources and their whole reports, and a cross-check of
// emptiness, shortest words and universality against the reference matcher
// on random languages, run through the real binary; under -nonorm, of
// same-instant loops against the simulator's refusals.
//
// Environment: TARVO2_LINT_SEED (seed of the first source), TARVO2_LINT_LANGS
// (number of random languages).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compile_test_util.h"
#include "e2e_util.h"
#include "lint.h"
#include "compilePrepare.h"
#include "ref_matcher.h"

namespace {

// `source` is a whole program and `report` the exact text expected for it, order of lines
// included. The flags default to false, so a row names them only when it departs from the normal
// compilation.
struct Case {
  const char* source;
  const char* report;  // with shortest words
  bool expand = false;
  bool nonorm = false;
};

std::string lint_report(const Case& c, automaton::Limits limits = {}) {
  rgast::DeclList decls = compile_test::load(c.source);
  lint::Options o;
  // As the driver does: an assertion's searches read its matched flow.
  o.choices = {.expand = c.expand, .nonorm = c.nonorm, .cover = true};
  o.show_words = true;
  o.limits = limits;
  kit::Chan out;
  size_t n = lint::run(out, decls, o);
  out.flush();
  std::string text = out.str();
  // Every finding is one "Warning." line, and only findings are.
  size_t warnings = 0;
  for (size_t p = text.find("Warning. "); p != std::string::npos; p = text.find("Warning. ", p + 1))
    ++warnings;
  EXPECT_EQ(n, warnings) << text;
  // Normalisation leaves no star that loops within an instant.
  if (!c.nonorm) {
    EXPECT_EQ(text.find(lint::msg::kInstantLoop), std::string::npos) << text;
  }
  return text;
}

const Case kCases[] = {
    // Shortest words: every signal of the domain in each letter, free ones false.
    {"L (a, b) = [a, -b] . b;", "L: shortest word: [a,-b] [-a,b]\n"},
    {"L (a, b) = a . b* + [a, b] . ~~;", "L: shortest word: [a,b]\n"},
    {"L (a) = a*;", "L: shortest word: eps\n"},
    {"L (b, a) = (a . a . a + b . b)*.[a, ~b];", "L: shortest word: [-b,a]\n"},
    {"L (a) = (a . a)* . -a . (a . a . a)*;", "L: shortest word: [-a]\n"},
    // Sampled values: their history is searched, through calls too, and for
    // an assertion's sides from any start.
    {"A (x) = past(x, 3) . x; B (x) = <A> + x . x;",
     "Warning. 'A' (line 1, char 1 to 1): language accepts no word\nB: shortest word: [x] [x]\n"},
    {"P (x, y) = x . -past(x) |-> y;",
     "Warning. 'P' (line 1, char 1 to 1): antecedent accepts no non-empty word: the implication "
     "holds vacuously\nP: no trace makes ok false\n"},
    {"Q (x, y) = y |=> x . -past(x);",
     "Warning. 'Q' (line 1, char 1 to 1): consequent accepts no word: every attempt fails\n"
     "Q: shortest trace making ok false: [-x,y] [-x,-y]\n"},
    {"R (x, y) = [changed(x), -y] . [y, past(x, 2)];",
     "Warning. 'R' (line 1, char 1 to 1): language accepts no word\n"},
    {"R (x, y) = [changed(x), -y] . ~y . [y, past(x, 2)];",
     "R: shortest word: [x,-y] [-x,-y] [-x,y]\n"},
    // Unsatisfiable monomials, at the first literal that has an opposite.
    {"L (a, b) = [b, a, -b] + eps([a, -a]);",
     "Warning. 'b' (line 1, char 13 to 13): no letter satisfies this monomial: it requires b and -b\n"
     "Warning. 'a' (line 1, char 30 to 30): no letter satisfies this monomial: it requires a and -a\n"
     "Warning. 'L' (line 1, char 1 to 1): language accepts only the empty word: ok is never true\n"
     "L: shortest word: eps\n"},
    {"L (a) = [~a, a, a] . [a, ~a, -a]*;",
     "Warning. 'a' (line 1, char 23 to 23): no letter satisfies this monomial: it requires a and -a\n"
     "L: shortest word: [a]\n"},
    {"L (a) = a . [a, -a] . a;",
     "Warning. 'a' (line 1, char 14 to 14): no letter satisfies this monomial: it requires a and -a\n"
     "Warning. 'L' (line 1, char 1 to 1): language accepts no word\n"},
    // Universality over the non-empty words, which the observer judges.
    {"L (a) = ~~;",
     "Warning. 'L' (line 1, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "L: shortest word: eps\n"},
    {"L (a, b) = [] . ~~;",
     "Warning. 'L' (line 1, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "L: shortest word: [-a,-b]\n"},
    {"L (a, b) = ~~ . [a, b] + ~~ . -a + ~~ . [a, -b];",
     "Warning. 'L' (line 1, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "L: shortest word: [a,-b]\n"},
    {"L (a, b) = ~~ . [a, b] + ~~ . -a + ~~ . -b . b;", "L: shortest word: [-a,-b]\n"},
    {"L (a) = (a + -a . (a + -a))*;", "L: shortest word: eps\n"},
    {"L (a) = (a + -a . (a + -a))* . eps(-a);",
     "Warning. 'L' (line 1, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "L: shortest word: eps\n"},
    // Calls: followed through the callee's facts, and into its automaton.
    {"M (a) = a . a;\nL (a, b) = <M> . b;",
     "M: shortest word: [a] [a]\nL: shortest word: [a,-b] [a,-b] [-a,b]\n"},
    {"E (a) = [a, -a];\nL (a) = <E> . a + eps(<E>);",
     "Warning. 'a' (line 1, char 10 to 10): no letter satisfies this monomial: it requires a and -a\n"
     "Warning. 'E' (line 1, char 1 to 1): language accepts no word\n"
     "Warning. 'L' (line 2, char 1 to 1): language accepts only the empty word: ok is never true\n"
     "L: shortest word: eps\n"},
    {"U (a) = [] . ~~;\nL (b, a) = <U> . eps(b);",
     "Warning. 'U' (line 1, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "U: shortest word: [-a]\n"
     "Warning. 'L' (line 2, char 1 to 1): language accepts every non-empty word: ok is always true\n"
     "L: shortest word: [-b,-a]\n"},
    {"A (a) = eps(a);\nL (a) = <A> . <A> . <A> . -a;", "A: shortest word: eps\nL: shortest word: [-a]\n"},
    // A call repeated by a star, kept as a node call: the loop it makes.
    {"M (a) = a . -a;\nL (a) = ([] + <M>)* . a;",
     "M: shortest word: [a] [-a]\n"
     "Warning. 'M' (line 2, char 16 to 16): call under a star: node-by-node causality checks reject "
     "it (compile with -modular or -expand)\n"
     "L: shortest word: [a]\n"},
    {"M (a) = a . -a;\nL (a) = ([] + <M>)* . a;", "M: shortest word: [a] [-a]\nL: shortest word: [a]\n",
     true},
    // A repetition {m,} ends with a star: its copies share the call's name.
    {"Green (g) = g;\nL (g) = <Green>{3,} . <Green>{2};",
     "Green: shortest word: [g]\n"
     "Warning. 'Green' (line 2, char 10 to 14): call under a repetition {m,}: node-by-node "
     "causality checks reject it (compile with -modular or -expand)\n"
     "L: shortest word: [g] [g] [g] [g] [g]\n"},
    // Under a star and a repetition: the star is named.
    {"G (g) = g;\nL (g) = (<G>* . g){2,} . (<G>{1,})*;",
     "G: shortest word: [g]\n"
     "Warning. 'G' (line 2, char 11 to 11): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "Warning. 'G' (line 2, char 28 to 28): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "L: shortest word: [g] [g]\n"},
    // Left by -nonorm, a star whose operand's ok follows its start loops
    // within the instant, and so does every language that calls it.
    {"L (a) = (eps(a))*;\nM (a) = a . <L>;", "L: shortest word: eps\nM: shortest word: [a]\n"},
    {"L (a) = (eps(a))*;\nM (a) = a . <L>;",
     "Warning. 'L' (line 1, char 1 to 1): equations depend on themselves within an instant: a star "
     "over an operand that accepts the empty word (left by -nonorm); Lustre rejects them\n"
     "L: shortest word: eps\n"
     "Warning. 'M' (line 2, char 1 to 1): equations depend on themselves within an instant: a star "
     "over an operand that accepts the empty word (left by -nonorm); Lustre rejects them\n"
     "M: shortest word: [a]\n",
     false, true},
    {"L (a) = (a*)* . (-a . eps(a))* . (eps(a)){2,3};", "L: shortest word: eps\n", false, true},
    {"L (a) = a . (eps(a)){2,};",
     "Warning. 'L' (line 1, char 1 to 1): equations depend on themselves within an instant: a star "
     "over an operand that accepts the empty word (left by -nonorm); Lustre rejects them\n"
     "L: shortest word: [a]\n",
     false, true},
    // Only through a callee: its ok reads its start when it holds eps(...),
    // not merely when it accepts the empty word.
    {"E (a) = eps(a) . a*;\nL (a) = (<E>)*;",
     "E: shortest word: eps\n"
     "Warning. 'E' (line 2, char 11 to 11): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "Warning. 'L' (line 2, char 1 to 1): equations depend on themselves within an instant: a star "
     "over an operand that accepts the empty word (left by -nonorm); Lustre rejects them\n"
     "L: shortest word: eps\n",
     false, true},
    {"E (a) = a*;\nL (a) = (<E>)*;",
     "E: shortest word: eps\n"
     "Warning. 'E' (line 2, char 11 to 11): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "L: shortest word: eps\n",
     false, true},
    {"E (a) = a . -a;\nL (a) = (<E>)*;",
     "E: shortest word: [a] [-a]\n"
     "Warning. 'E' (line 2, char 11 to 11): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "L: shortest word: eps\n",
     false, true},
    {"E (a) = eps(a);\nM (a) = a . <E>;\nL (a) = (<M>)*;",
     "E: shortest word: eps\n"
     "M: shortest word: [a]\n"
     "Warning. 'M' (line 3, char 11 to 11): call under a star: node-by-node causality checks "
     "reject it (compile with -modular or -expand)\n"
     "L: shortest word: eps\n",
     false, true},
    // Assertions that can never fail: said once, by the finding that says why.
    {"D = {req, gnt};\nP : D = req |-> (-gnt)* . gnt;",
     "Warning. 'P' (line 2, char 1 to 1): no trace makes ok false: the assertion can never fail\n"},
    {"D = {req, gnt, rst_n};\nP : D = disable(~rst_n) req |=> gnt;",
     "Warning. 'P' (line 2, char 1 to 1): the disable condition holds at every instant: every "
     "attempt is cancelled; ~rst_n means either value, not a negation (write -rst_n)\n"
     "P: no trace makes ok false\n"},
    {"D = {req, gnt};\nP : D = disable([]) req |=> gnt;",
     "Warning. 'P' (line 2, char 1 to 1): the disable condition holds at every instant: every "
     "attempt is cancelled\n"
     "P: no trace makes ok false\n"},
    {"D = {req, gnt, rst};\nP : D = disable(rst) req . rst |=> gnt;",
     "Warning. 'P' (line 2, char 1 to 1): every word of the antecedent has a letter that "
     "satisfies the disable condition: every attempt is cancelled at one of its own letters\n"
     "P: no trace makes ok false\n"},
    // A condition that only some words of the antecedent meet, and long waits.
    {"D = {req, gnt, rst};\nP : D = disable(rst) (rst + req) |-> gnt;",
     "P: shortest trace making ok false: [req,-gnt,-rst]\n"},
    {"D = {req, gnt};\nP : D = req |=> []{0,3} . gnt;",
     "P: shortest trace making ok false: [req,-gnt] [-req,-gnt] [-req,-gnt] [-req,-gnt] "
     "[-req,-gnt]\n"},
    {"D = {req, gnt, rst};\nP : D = disable(rst) req |=> []{0,20000} . gnt;",
     "P: shortest trace making ok false: 20002 instants, too long to show\n"},
    // Names as the nodes and flows will carry them.
    {"node (a') = a';\nD = {b', c};\nK' : D = c;",
     "Warning. 'node' (line 1, char 1 to 4): node name node is not a portable Lustre identifier: "
     "it is a Lustre keyword\n"
     "Warning. 'a'' (line 1, char 7 to 8): signal a' is not a portable Lustre identifier: it holds a "
     "prime\n"
     "node: shortest word: [a']\n"
     "Warning. 'b'' (line 2, char 6 to 7): signal b' is not a portable Lustre identifier: it holds a "
     "prime\n"
     "Warning. 'K'' (line 3, char 1 to 2): node name K' is not a portable Lustre identifier: it holds "
     "a prime\n"
     "K': shortest word: [-b',c]\n"},
};

// The comparison is on the whole text, so an extra, missing or reordered line fails the row. The
// source is printed to tell the rows apart.
TEST(Lint, Reports) {
  for (const Case& c : kCases) EXPECT_EQ(lint_report(c), c.report) << c.source;
}

/// The languages that the report finds looping within an instant, in order.
std::vector<std::string> instant_loops(const std::string& report) {
  // The name is matched greedily up to the last quote that still lets the rest fit, so a name that
  // itself holds a prime, such as K', is captured whole.
  static const std::regex finding("Warning\\. '(.*)' \\(line [0-9]+, char [0-9]+ to [0-9]+\\): (.*)");
  std::vector<std::string> langs;
  std::istringstream in(report);
  std::smatch m;
  // The match results point into `line`, so the name is copied into `langs` before the next
  // `getline` overwrites it. Lines of other forms, such as shortest words, fail the full match and
  // are skipped.
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, finding) && m[2] == lint::msg::kInstantLoop) langs.push_back(m[1]);
  return langs;
}

/// The simulator's refusal under -nonorm, which names the first language
/// that loops, or none (status 0) when the lint finds no loop.
void expect_simulator_agrees(const std::string& dir, const std::string& source,
                             const std::vector<std::string>& loops) {
  // The caller must already have written both t.csv and ex.rg into `dir`, as the run reads them by
  // relative name.
  e2e::Result r = e2e::run({"-nonorm", "-sim", "t.csv", "ex.rg"}, {.cwd = dir});
  if (loops.empty()) {
    EXPECT_EQ(r.status, 0) << r.err << source;
    return;
  }
  // The simulator stops at the first language it cannot run. Only `loops[0]` is therefore
  // compared, which requires `loops` to keep the order of the report.
  EXPECT_EQ(r.status, 2) << source;
  // The notes of columns that no language reads come first.
  std::string err = r.err;
  while (err.rfind("tarvo2: note: column '", 0) == 0) err.erase(0, err.find('\n') + 1);
  EXPECT_EQ(err, "tarvo2: fatal error: cannot simulate " + loops[0] +
                       ": its equations depend on themselves within an instant (star operands "
                       "that accept the empty word, left by -nonorm)\n")
      << source;
}

// Ties the lint's instant-loop finding to what the simulator really refuses, on the hand-written
// rows. The expected loops are read from each row's `report`, which the test of the whole reports
// holds equal to the lint's output.
TEST(Lint, InstantLoopsAreTheSimulatorsRefusals) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/t.csv", "a,g\n1,0\n0,1\n");
  size_t rows = 0;
  for (const Case& c : kCases) {
    if (!c.nonorm) continue;
    ++rows;
    e2e::write_file(dir + "/ex.rg", c.source);
    expect_simulator_agrees(dir, c.source, instant_loops(c.report));
  }
  // Guards against passing with nothing checked, should the `nonorm` rows be removed or their
  // flags be lost.
  EXPECT_GE(rows, 6u);
}

/// The fenced block of `text` that starts with `first`, without its fences.
std::string fenced(const std::string& text, const std::string& first) {
  // The fence must be bare, with no language tag, and `first` must follow directly on the next
  // line. Several blocks can thus be told apart by how they begin.
  size_t b = text.find("```\n" + first);
  if (b == std::string::npos) return "";
  // Skips the three backquotes and the newline. The newline before the closing fence stays in the
  // result, so a block ends like the output it is compared with.
  b += 4;
  size_t e = text.find("```", b);
  return e == std::string::npos ? "" : text.substr(b, e - b);
}

// Keeps the documentation honest: the README's source block is fed to the binary, and the output
// block must match byte for byte, so changing the wording of a message means updating the README
// too.
TEST(Lint, ReadmeExampleIsTheBinarysOutput) {
  std::string readme = e2e::read_file(std::string(TARVO2_SOURCE_DIR) + "/README.md");
  std::string source = fenced(readme, "D = {a, b};\nNever"), shown = fenced(readme, "$ tarvo2 -lint");
  // `fenced` returns an empty string when it finds no block, so a reworded README fails here and
  // not in a confusing comparison later.
  ASSERT_FALSE(source.empty() || shown.empty());
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", source);
  e2e::Result r = e2e::run({"-lint", "-v", "ex.rg"}, {.cwd = dir});
  // Status 1 means that the lint ran and had findings, as opposed to 0 for none. The report
  // arrives on the error stream, hence `r.err` below.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("$ tarvo2 -lint -v ex.rg\n" + r.err, shown);
}

TEST(Lint, ReadmeAssertionExampleIsTheBinarysOutput) {
  std::string readme = e2e::read_file(std::string(TARVO2_SOURCE_DIR) + "/README.md");
  std::string source = fenced(readme, "Bus = {req, gnt, rst};\nGrant : Bus = disable(rst) req |=> "
                                      "[]{0,2} . gnt;\nEventually"),
              shown = fenced(readme, "$ tarvo2 -lint -v as.rg");
  ASSERT_FALSE(source.empty() || shown.empty());
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/as.rg", source);
  e2e::Result r = e2e::run({"-lint", "-v", "as.rg"}, {.cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("$ tarvo2 -lint -v as.rg\n" + r.err, shown);
}

TEST(Lint, UniversalityPastItsLimitIsNotDecided) {
  Case c{"L (a, b, c) = ~~ . (a + -a) . ~~;", ""};
  EXPECT_EQ(lint_report(c, {1, 1}),
            "Note. 'L' (line 1, char 1 to 1): universality not decided: the subset construction "
            "reached its limit\nL: shortest word: [-a,-b,-c]\n");
  Case loops{"P (x, y) = y |=> (eps(rose(x)))* . y . -y;", "", false, true};
  EXPECT_EQ(lint_report(loops),
            "Note. 'P' (line 1, char 1 to 1): " + std::string(lint::msg::kSampledUndecided) +
                "\nP: shortest trace making ok false: [-x,y] [-x,-y]\n");
  Case sampled{"L (a) = ~~ . rose(a) + ~~;", ""};
  EXPECT_EQ(lint_report(sampled, {1, 1}),
            "Note. 'L' (line 1, char 1 to 1): " + std::string(lint::msg::kSampledUndecided) +
                "\nL: shortest word: eps\n");
}

// ---------------------------------------------------------------------------
// Cross-check with the reference matcher

uint64_t env_number(const char* name, uint64_t dflt) {
  // An unset or empty variable gives the default. Text that does not begin with a number is read
  // by `strtoull` as 0.
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

/// Random sources: few signals, calls of earlier languages, unsatisfiable
/// monomials and wildcards often enough that every finding occurs.
class Gen {
 public:
  explicit Gen(uint64_t seed, bool sampled = false) : g_(seed), sampled_(sampled) {}

  // Writes `n` languages named L0, L1 and so on. Each is added to `langs_` after its body is
  // built, so a body can call earlier languages but not itself or later ones, and the call graph
  // has no cycle.
  std::string source(size_t n) {
    // Names start again at L0 in each source, so languages of the previous one must not remain
    // callable.
    langs_.clear();
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      Lang l{"L" + std::to_string(i), signals()};
      std::string body = exp(l, 3);
      s += l.name + " (" + join(l.signals) + ") = " + body + ";\n";
      langs_.push_back(l);
    }
    return s;
  }

 private:
  struct Lang {
    std::string name;
    std::vector<std::string> signals;
  };
  // Gives a number from 0 to n - 1. `n` must be positive, as zero would divide by zero; callers
  // that pick from a list check first that it is not empty.
  int below(int n) { return static_cast<int>(g_() % static_cast<uint64_t>(n)); }

  static std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
    return s;
  }

  std::vector<std::string> signals() {
    std::vector<std::string> pool{"a", "b", "c"};
    std::shuffle(pool.begin(), pool.end(), g_);
    // Cutting a shuffled pool gives one to three distinct signals in random order: c, a, b cut to
    // two gives (c, a). The order matters because the report prints letters in declared order.
    pool.resize(1 + below(3));
    return pool;
  }

  std::string mono(const Lang& l) {
    if (below(8) == 0) return "[]";
    std::string s = "[";
    int n = 1 + below(2);
    for (int i = 0; i < n; ++i) {
      int sign = below(6);
      std::string x = l.signals[below(static_cast<int>(l.signals.size()))];
      // Sampled values, up to two instants back.
      static const char* const kSampled[] = {"rose(", "fell(", "stable(", "changed(", "past("};
      if (sampled_ && below(2) == 0) {
        int k = below(6);
        x = k < 5 ? kSampled[k] + x + ")" : "past(" + x + ", 2)";
      }
      s += (i ? ", " : "") + std::string(sign < 3 ? "" : sign < 5 ? "-" : "~") + x;
    }
    return s + "]";
  }

  // Builds a random expression with at most `depth` nested operators. A callee qualifies when its
  // signals are all among the caller's: one over (a, c) can be called from (c, b, a) but not from
  // (a, b).
  std::string exp(const Lang& l, int depth) {
    std::vector<const Lang*> calls;
    for (const Lang& c : langs_) {
      bool sub = true;
      for (const auto& s : c.signals)
        sub = sub && std::find(l.signals.begin(), l.signals.end(), s) != l.signals.end();
      // These pointers stay valid because `langs_` does not change while a body is being built.
      if (sub) calls.push_back(&c);
    }
    // At depth 0 the draw is limited to the three leaf cases, which ends the recursion. Above
    // that, leaves take 3 of 10 draws, sum, concatenation and star 2 each, and `eps` the last one.
    int k = depth <= 0 ? below(3) : below(10);
    switch (k) {
      case 0:
        return mono(l);
      case 1:
        return below(3) == 0 ? "~~" : mono(l);
      case 2:
        // With no callable language, as in the first one of a source, the draw falls back to a
        // monomial.
        return calls.empty() ? mono(l) : "<" + calls[below(static_cast<int>(calls.size()))]->name + ">";
      case 3:
      case 4:
        return "(" + exp(l, depth - 1) + " + " + exp(l, depth - 1) + ")";
      case 5:
      case 6:
        return "(" + exp(l, depth - 1) + " . " + exp(l, depth - 1) + ")";
      case 7:
      case 8:
        return "(" + exp(l, depth - 1) + ")*";
      default:
        return "eps(" + exp(l, depth - 1) + ")";
    }
  }

  std::mt19937_64 g_;
  bool sampled_;
  std::vector<Lang> langs_;
};

/// What the matcher's automaton says of a language, by a search over all its
/// states (letters over at most 3 signals).
struct Truth {
  // Whether the empty word is accepted. It is kept apart from the two fields below, which speak of
  // non-empty words.
  bool eps = false;
  int shortest = -1;  // -1: no non-empty word
  // Holds until a non-empty word is found that leads to a state that does not accept.
  bool universal = true;
};

Truth truth(refm::Matcher& m, uint64_t letters) {
  Truth t;
  t.eps = m.accepting(m.start());
  // States: the automaton's and the last letters that sampled values read,
  // letters before the first instant reading as false.
  using State = std::pair<int, std::vector<uint64_t>>;
  const size_t back = m.depth();
  std::map<State, int> depth;  // states reached by non-empty words
  std::vector<State> todo;
  auto reach = [&](const State& s, int d) {
    if (depth.count(s)) return;
    depth[s] = d;
    todo.push_back(s);
  };
  auto step = [&](const State& s, uint64_t a) {
    std::vector<uint64_t> trace = s.second;
    trace.push_back(a);
    State n{m.step(s.first, m.extended(trace, back)), {trace.begin() + 1, trace.end()}};
    return n;
  };
  const State start{m.start(), std::vector<uint64_t>(back, 0)};
  for (uint64_t a = 0; a < letters; ++a) reach(step(start, a), 1);
  for (size_t i = 0; i < todo.size(); ++i) {
    State s = todo[i];
    int d = depth[s];
    if (m.accepting(s.first)) {
      if (t.shortest < 0 || d < t.shortest) t.shortest = d;
    } else {
      t.universal = false;
    }
    for (uint64_t a = 0; a < letters; ++a) reach(step(s, a), d + 1);
  }
  return t;
}

/// What the lint said of each language.
struct Said {
  // The flags are independent because one language can receive several lines; a universal
  // language, for instance, may also loop within an instant.
  bool no_word = false, only_empty = false, every = false, undecided = false, instant_loop = false;
  std::string word;  // the text after "shortest word: "; empty when not shown
};

std::map<std::string, Said> parse_report(const std::string& err) {
  std::map<std::string, Said> said;
  static const std::regex finding("(Warning|Note)\\. '(.*)' \\(line [0-9]+, char [0-9]+ to [0-9]+\\): (.*)");
  static const std::regex word("([A-Za-z0-9_']+): shortest word: (.*)");
  std::istringstream in(err);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, finding)) {
      Said& s = said[m[2]];
      std::string msg = m[3];
      s.no_word = s.no_word || msg == lint::msg::kNoWord;
      s.only_empty = s.only_empty || msg == lint::msg::kOnlyEmpty;
      s.every = s.every || msg == lint::msg::kEveryWord;
      s.undecided = s.undecided || msg == lint::msg::kUndecided || msg == lint::msg::kSampledUndecided;
      s.instant_loop = s.instant_loop || msg == lint::msg::kInstantLoop;
    } else if (std::regex_match(line, m, word)) {
      said[m[1]].word = m[2];
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return said;
}

/// The letters of a shown word, over the language's signals; false on a bad text.
bool parse_word(const std::string& text, const refm::Language& l, std::vector<uint64_t>& word) {
  // Letters are separated by blanks and hold none themselves. "eps" has no brackets, so it is
  // refused here and has to be handled by the caller.
  std::istringstream in(text);
  for (std::string letter; in >> letter;) {
    if (letter.size() < 2 || letter.front() != '[' || letter.back() != ']') return false;
    std::istringstream lits(letter.substr(1, letter.size() - 2));
    uint64_t bits = 0;
    size_t i = 0;
    for (std::string lit; std::getline(lits, lit, ','); ++i) {
      bool neg = !lit.empty() && lit[0] == '-';
      // Literals must come in declared order with none extra; the check after the loop catches
      // missing ones. So over (b, a) the text [a,-b] is refused.
      if (i >= l.signals.size() || (neg ? lit.substr(1) : lit) != l.signals[i]) return false;
      // Bit i stands for the i-th declared signal being true: [-b,a] over (b, a) gives 2. This is
      // the letter encoding handed to `Matcher::matches`.
      if (!neg) bits |= uint64_t{1} << i;
    }
    if (i != l.signals.size()) return false;
    word.push_back(bits);
  }
  return true;
}

/// Lint's findings and shortest words against the matcher's, on random
/// sources (with sampled values: the matcher reads them by their definition).
void agrees_with_the_matcher(bool sampled) {
  const uint64_t seed = env_number("TARVO2_LINT_SEED", 7), langs = env_number("TARVO2_LINT_LANGS", 300);
  const size_t batch = 30;
  std::string dir = e2e::temp_dir();
  size_t checked = 0, mismatches = 0, universals = 0, empties = 0, loops = 0;
  Gen gen(seed, sampled);
  e2e::write_file(dir + "/t.csv", "a,b,c\n1,0,1\n");
  for (size_t done = 0; done < langs; done += batch) {
    std::string text = gen.source(batch);
    e2e::write_file(dir + "/ex.rg", text);
    refm::Source src = refm::Source::parse(text);
    for (const char* mode : {"", "-expand", "-nonorm"}) {
      std::vector<std::string> args{"-lint", "-v", "ex.rg"};
      if (*mode) args.insert(args.begin(), mode);
      e2e::Result r = e2e::run(args, {.cwd = dir});
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
      EXPECT_EQ(r.out, "");
      std::map<std::string, Said> said = parse_report(r.err);
      std::vector<std::string> looping = instant_loops(r.err);
      if (std::string(mode) == "-nonorm")
        expect_simulator_agrees(dir, text, looping);
      else
        EXPECT_TRUE(looping.empty()) << mode << "\n" << r.err << "\nsource:\n" << text;
      loops += looping.size();
      for (const refm::Language& l : src.languages()) {
        refm::Matcher m(src, l.name);
        Truth t = truth(m, uint64_t{1} << l.signals.size());
        Said s = said[l.name];
        std::vector<uint64_t> w;
        // A language that reads sampled values and loops within an instant
        // has its words undecided: no observer runs to search them.
        if (sampled && s.instant_loop && s.undecided) continue;
        bool ok = s.no_word == (!t.eps && t.shortest < 0) && s.only_empty == (t.eps && t.shortest < 0) &&
                  !s.undecided && s.every == (t.shortest > 0 && t.universal);
        if (t.eps)
          ok = ok && s.word == "eps";
        else if (t.shortest < 0)
          ok = ok && s.word.empty();
        else
          ok = ok && parse_word(s.word, l, w) && static_cast<int>(w.size()) == t.shortest && m.matches(w);
        ++checked;
        universals += s.every;
        empties += s.no_word || s.only_empty;
        if (!ok) {
          ++mismatches;
          ADD_FAILURE() << mode << " " << l.name << ": eps " << t.eps << " shortest " << t.shortest
                        << " universal " << t.universal << "\n"
                        << r.err << "\nsource:\n" << text;
        }
        if (mismatches > 3) return;
      }
    }
  }
  std::printf("lint vs matcher%s: %zu language runs, %zu universal, %zu without non-empty words, "
              "%zu looping within an instant (-nonorm), %zu mismatches\n",
              sampled ? " (sampled values)" : "", checked, universals, empties, loops, mismatches);
}

TEST(Lint, AgreesWithTheMatcher) { agrees_with_the_matcher(false); }

// The searches over a sampled value's history are exact: they find what the
// definition says, through calls and under every mode.
TEST(Lint, AgreesWithTheMatcherOnSampledValues) { agrees_with_the_matcher(true); }

}  // namespace
