// The reference's implications: their parsing, hand-checked verdicts on
// traces, attempt by attempt, and agreement with direct formulations of
// simple implications on random traces. Also the matcher's "begins a word".
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ref_matcher.h"

namespace {

// A trace written as instants separated by spaces, each the signals that
// hold, separated by commas, or "_" for none: "a,b _ b".
std::vector<uint64_t> trace_of(const refm::Language& l, const std::string& text) {
  // Signals are looked up by position in the language's domain, so the same text gives different
  // letters under different languages: "a,r" is bits 1 and 0, letter 3, where the domain is (r, a,
  // b, c). Order and repeats within an instant do not matter, as the bits are or-ed together.
  std::vector<uint64_t> w;
  std::istringstream in(text);
  std::string instant;
  while (in >> instant) {
    uint64_t letter = 0;
    // An empty stream makes the getline loop below run zero times, which leaves letter 0; without
    // this, "_" would be looked up as a signal.
    std::istringstream sigs(instant == "_" ? "" : instant);
    std::string sig;
    while (std::getline(sigs, sig, ',')) {
      size_t i = 0;
      while (i < l.signals.size() && l.signals[i] != sig) ++i;
      // ADD_FAILURE records the fault and lets the function go on, so a mistyped row fails its
      // test but still yields a trace of full length.
      if (i == l.signals.size()) ADD_FAILURE() << "no signal " << sig << " in " << l.name;
      letter |= uint64_t{1} << i;
    }
    w.push_back(letter);
  }
  return w;
}

// One digit per instant, instant 0 leftmost, so "1100" reads as a failure at instant 2 that stays.
std::string ok_text(const std::vector<bool>& ok) {
  std::string s;
  for (bool b : ok) s += b ? '1' : '0';
  return s;
}

// Every subtle point of the definition has a language here.
const char* const kSource = R"(
D = {a, b}
I : D = a |-> b;
X : D = a |=> b;
R (req, gnt) = req |=> []{0,2} . gnt;
Alt (a, b, c, d) = a |-> (b . c + b . b . d);
O (a, b, c) = a . b |-> b . c;        -- the antecedent's last letter begins the consequent
S (a, b, c) = a . b |=> c;
Nul : D = a |=> b*;
NoAnte : D = [a, -a] |-> b;
EpsAnte : D = eps([a, -a]) |-> b;     -- only the empty word: no attempt
NoCons : D = a |-> [b, -b];
NoConsN : D = a |=> [b, -b];
Blocked : D = a |-> b . [b, -b];      -- b begins no word: there is none
All : D = a . ~~ |-> b;
Dis (r, a, b, c) = disable(r) a |=> b . c;
DisAll (r, a, b) = disable(r) a . ~~ |-> b;
Always : D = disable([]) a |-> [b, -b];
M (a) = a . a;
K (b) = b . -b;
C (a, b) = <M> . -b |=> <K>;
)";

TEST(ReferenceImplication, HandCheckedTraces) {
  // Each language that a row names must exist in kSource, because the result of find() is
  // dereferenced without a check.
  refm::Source src = refm::Source::parse(kSource);
  struct Row {
    const char* lang;
    const char* trace;
    const char* ok;
  };
  // Each digit is the verdict once that instant has been read. In the first R row the request at 0
  // may be granted at 1, 2 or 3 and is, at 3; the request at 4 has instants 5 to 7, so it is still
  // open at 6 and only the last digit falls. In the last Alt row the attempt from 0 is met at 1 by
  // b . c, but the one from 1 reads b and then nothing, so it fails at 2.
  const std::vector<Row> rows = {
      {"I", "a,b _ b a", "1110"},
      {"I", "a a,b b a _", "00000"},
      {"X", "a a,b b a _", "11110"},
      // a grant within 1 to 3 instants; one at the request's own instant is too early
      {"R", "req _ _ gnt req _ _ _", "11111110"},
      {"R", "req,gnt _ _ _", "1110"},
      {"R", "req req _ _ gnt", "11100"},
      // both alternatives live after b, then one of them ends it
      {"Alt", "a,b b d", "111"},
      {"Alt", "a,b b c", "110"},
      {"Alt", "a,b a,b,c _ _", "1100"},
      {"O", "a b c", "111"},
      {"O", "a b b c", "1100"},
      // overlapping attempts (0,1), (1,2), (2,3)
      {"S", "a a,b b,c c _", "11111"},
      {"S", "a a,b a,b,c b _", "11100"},
      {"Nul", "a _ a _ a", "11111"},
      {"NoAnte", "a a,b _ a", "1111"},
      {"EpsAnte", "a a,b _ a", "1111"},
      // a consequent without a word fails an attempt at its last letter, either arrow
      {"NoCons", "_ a,b _", "100"},
      {"NoConsN", "_ a,b _", "100"},
      {"Blocked", "_ a,b b", "100"},
      {"All", "_ a,b b _", "1110"},
      // disable at s, in between, at the failing instant, after it, before s
      {"Dis", "a,r _ _", "111"},
      {"Dis", "a b,r _", "111"},
      {"Dis", "a b r", "111"},
      {"Dis", "a b _ r", "1100"},
      {"Dis", "r a _", "110"},
      {"Dis", "a b c", "111"},
      {"Dis", "a a,b c,r", "111"},
      // r cancels the attempts from 0 for good, not the one from 4
      {"DisAll", "a,b r b _ a,b _", "111110"},
      {"Always", "a a _", "111"},
      {"C", "a a _ b _", "11111"},
      {"C", "a a a _ b", "11100"},
  };
  for (const auto& r : rows) {
    refm::ImplicationChecker chk(src, r.lang);
    EXPECT_EQ(ok_text(chk.ok(trace_of(*src.find(r.lang), r.trace))), r.ok)
        << r.lang << " on " << r.trace;
  }
}

// Attempts as "s..j>c" with the instants where each is discharged (d),
// cancelled (x) and failed (f), "-" for never.
TEST(ReferenceImplication, AttemptsByInstant) {
  refm::Source src = refm::Source::parse(kSource);
  // The checker marks an event that does not occur in the trace with -1; it is shown as "-" so
  // that it cannot be mistaken for an instant.
  auto at = [](long t) { return t < 0 ? std::string("-") : std::to_string(t); };
  struct Row {
    const char* lang;
    const char* trace;
    const char* attempts;
  };
  // These rows fix what the verdict string hides. In the first Dis row the attempt from 1 needs b
  // at 2, where r holds instead: the condition wins at that same instant and no failure is
  // recorded. In the second, the failure at 2 stands although r comes at 3, and both instants are
  // kept. NoConsN fails at 0, before its obligation at 1 even starts.
  const std::vector<Row> rows = {
      {"S", "a a,b a,b,c b _", "0..1>2 d2 x- f- 1..2>3 d- x- f3 2..3>4 d- x- f4"},
      {"Dis", "a a,b c,r _", "0..0>1 d2 x2 f- 1..1>2 d- x2 f-"},
      {"Dis", "a b _ r", "0..0>1 d- x3 f2"},
      {"Nul", "a a", "0..0>1 d0 x- f- 1..1>2 d1 x- f-"},
      {"O", "a b,a b c", "0..1>1 d- x- f2 1..2>2 d3 x- f-"},
      {"NoConsN", "a", "0..0>1 d- x- f0"},
      {"All", "a,b a", "0..0>0 d0 x- f- 0..1>1 d- x- f1 1..1>1 d- x- f1"},
  };
  for (const auto& r : rows) {
    refm::ImplicationChecker chk(src, r.lang);
    std::string got;
    // The order of the joined text matters: attempts come by end and then by start, which is why
    // 0..1 precedes 1..1 in the All row.
    for (const auto& a : chk.attempts(trace_of(*src.find(r.lang), r.trace)))
      got += (got.empty() ? "" : " ") + std::to_string(a.start) + ".." + std::to_string(a.end) +
             ">" + std::to_string(a.obligation) + " d" + at(a.discharged) + " x" + at(a.cancelled) +
             " f" + at(a.failed);
    EXPECT_EQ(got, r.attempts) << r.lang << " on " << r.trace;
  }
}

// The length is 1 to max_len, never 0, and every letter is below `letters`, which must not be 0.
// The generator is passed by reference, so successive calls go on with one sequence, and a fixed
// seed repeats the same traces on each run.
std::vector<uint64_t> random_trace(std::mt19937& rng, size_t max_len, uint64_t letters) {
  std::vector<uint64_t> w(1 + rng() % max_len);
  for (auto& x : w) x = rng() % letters;
  return w;
}

// ok at t depends on w0..wt only, and never returns once false.
TEST(ReferenceImplication, OkIsCausalAndFinal) {
  refm::Source src = refm::Source::parse(kSource);
  std::mt19937 rng(7);
  size_t falls = 0;
  for (const auto& l : src.languages()) {
    // Plain languages such as M and K are there to be called, and ImplicationChecker throws on
    // them.
    if (!l.implication) continue;
    refm::ImplicationChecker chk(src, l.name);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint64_t> w = random_trace(rng, 10, uint64_t{1} << l.signals.size());
      std::vector<bool> ok = chk.ok(w);
      for (size_t t = 0; t < w.size(); ++t) {
        // The prefix w0..wt is judged as a trace of its own. Its last verdict must equal the one
        // the full trace gave at t; a checker that peeked at later letters would differ here.
        std::vector<uint64_t> head(w.begin(), w.begin() + static_cast<long>(t) + 1);
        ASSERT_EQ(chk.ok(head).back(), ok[t]) << l.name << " at " << t;
        ASSERT_FALSE(t > 0 && ok[t] && !ok[t - 1]) << l.name << " at " << t;
        // Adds 1 where the verdict turns from true to false, which happens at most once per trace.
        // A failure at instant 0 has no earlier verdict and is not counted.
        falls += t > 0 && ok[t - 1] && !ok[t];
      }
    }
  }
  // Guards against an empty success: if hardly any trace failed midway, the two checks above would
  // hold trivially. The 17 implications give 1020 traces, so more than 100 falls is a modest
  // demand.
  EXPECT_GT(falls, 100u);
}

// Simple implications said directly: bit i of a letter is the i-th signal.
TEST(ReferenceImplication, AgreesWithDirectFormulations) {
  using Trace = std::vector<uint64_t>;
  auto bit = [](const Trace& w, size_t i, int sig) { return ((w[i] >> sig) & 1) != 0; };
  struct Row {
    const char* text;  // language P
    std::function<bool(const Trace&, size_t)> ok;
  };
  // Each predicate says whether no attempt has failed by instant t, and reads no letter after t.
  // The loop bounds carry the timing: an obligation that could still be met after t must not count
  // as failed yet.
  const std::vector<Row> rows = {
      {"P (a, b) = a |-> b;",
       [&](const Trace& w, size_t t) {
         for (size_t i = 0; i <= t; ++i)
           if (bit(w, i, 0) && !bit(w, i, 1)) return false;
         return true;
       }},
      {"P (a, b) = a |=> b;",
       [&](const Trace& w, size_t t) {
         // Stops before t because the letter that decides an `a` at t is the one at t + 1.
         for (size_t i = 0; i < t; ++i)
           if (bit(w, i, 0) && !bit(w, i + 1, 1)) return false;
         return true;
       }},
      {"P (req, gnt) = req |=> []{0,2} . gnt;",
       [&](const Trace& w, size_t t) {
         // A request at i is lost only once i + 3 has been read without a grant. With t = 2 even a
         // request at 0 is still open, and the loop does not run.
         for (size_t i = 0; i + 3 <= t; ++i)
           if (bit(w, i, 0) && !bit(w, i + 1, 1) && !bit(w, i + 2, 1) && !bit(w, i + 3, 1))
             return false;
         return true;
       }},
      {"P (a, b, c) = a . b |=> c;",
       [&](const Trace& w, size_t t) {
         for (size_t j = 1; j < t; ++j)
           if (bit(w, j - 1, 0) && bit(w, j, 1) && !bit(w, j + 1, 2)) return false;
         return true;
       }},
      {"P (a, b) = a |-> b . b;",
       [&](const Trace& w, size_t t) {
         // The first b is due at i itself and can fail at once; the second is looked at only when
         // i + 1 is within the prefix.
         for (size_t i = 0; i <= t; ++i)
           if (bit(w, i, 0) && (!bit(w, i, 1) || (i < t && !bit(w, i + 1, 1)))) return false;
         return true;
       }},
      {"P (a, b) = b* |-> a;",  // the empty word of b* makes no attempt
       [&](const Trace& w, size_t t) {
         // Single letters are enough here: each longer run of b that ends at i puts its obligation
         // on the same instant i.
         for (size_t i = 0; i <= t; ++i)
           if (bit(w, i, 1) && !bit(w, i, 0)) return false;
         return true;
       }},
      {"P (a, b) = a |=> [a, -a];",
       [&](const Trace& w, size_t t) {
         // Runs up to t itself, unlike the other `|=>` rows: the consequent has no word, so the
         // attempt is lost at its own last letter without waiting for the next one.
         for (size_t i = 0; i <= t; ++i)
           if (bit(w, i, 0)) return false;
         return true;
       }},
      {"P (r, a, b) = disable(r) a |=> b;",
       [&](const Trace& w, size_t t) {
         // The domain begins with r, so r is bit 0, a is bit 1 and b is bit 2. An r at i or at i +
         // 1 cancels the attempt.
         for (size_t i = 0; i < t; ++i)
           if (bit(w, i, 1) && !bit(w, i, 0) && !bit(w, i + 1, 0) && !bit(w, i + 1, 2))
             return false;
         return true;
       }},
      // every j from an a on must hold b, unless r came since that a
      {"P (r, a, b) = disable(r) a . ~~ |-> b;",
       [&](const Trace& w, size_t t) {
         for (size_t j = 0; j <= t; ++j) {
           // With b at j, every attempt that ends at j is met there, whatever its start.
           if (bit(w, j, 2)) continue;
           bool reset = false;
           // Walks s from j down to 0; testing before decrementing keeps the unsigned index from
           // wrapping. `reset` gathers r over s..j and is updated before the test, so an r at s
           // itself also cancels. For the instants a, r, none and j = 2, it becomes true at s = 1,
           // and the a at 0 is no failure.
           for (size_t s = j + 1; s-- > 0;) {
             reset = reset || bit(w, s, 0);
             if (bit(w, s, 1) && !reset) return false;
           }
         }
         return true;
       }},
  };
  std::mt19937 rng(11);
  for (const auto& r : rows) {
    refm::Source src = refm::Source::parse(r.text);
    refm::ImplicationChecker chk(src, "P");
    const uint64_t letters = uint64_t{1} << src.find("P")->signals.size();
    for (int i = 0; i < 300; ++i) {
      Trace w = random_trace(rng, 12, letters);
      std::vector<bool> ok = chk.ok(w);
      // Both sides are compared at every instant, so a verdict that falls too early or too late is
      // caught, not just a wrong final one.
      for (size_t t = 0; t < w.size(); ++t)
        ASSERT_EQ(ok[t], r.ok(w, t)) << r.text << " at " << t << " of trace " << ok_text(ok);
    }
  }
}

std::string show(const refm::Language& l) {
  std::string s;
  if (l.disable) {
    // The condition is stored as bare literals; wrapping them in a Mono expression lets to_text
    // print the brackets. A condition `[]` thus shows as "disable[]", distinct from no condition,
    // which shows nothing.
    refm::Exp m{refm::Exp::Mono, *l.disable, {}, "", 0, 0};
    s = "disable" + refm::to_text(m) + " ";
  }
  return s + refm::to_text(*l.antecedent) + (l.next ? " |=> " : " |-> ") +
         refm::to_text(*l.consequent);
}

TEST(ReferenceImplication, Parses) {
  struct Row {
    const char* text;  // language P last
    const char* shown;
  };
  // The expected text exposes the grouping the parser chose: `a + ~~ |-> eps(a)` must come out
  // with the whole sum as antecedent, so the arrow binds more loosely than `+`. `~~` is shown as
  // the star of the empty monomial.
  const std::vector<Row> rows = {
      {"P (req, gnt) = req |=> []{0,2} . gnt;", "[req] |=> (([]){0,2}.[gnt])"},
      {"P (a, b) = a|->b;", "[a] |-> [b]"},
      {"P (rst, a, b) = disable(rst) a |-> b;", "disable[rst] [a] |-> [b]"},
      {"P (rst_n, a) = disable(-rst_n) a . a |=> a*;", "disable[-rst_n] ([a].[a]) |=> ([a])*"},
      {"B = {rst, en, a} P : B = disable([rst, ~en]) a + ~~ |-> eps(a);",
       "disable[rst,~en] ([a] + ([])*) |-> eps([a])"},
      {"P (a) = disable([]) a |-> a;", "disable[] [a] |-> [a]"},
      {"M (a) = a*; P (a, b) = <M> . b |-> prefix(<M>);", "(<M>.[b]) |-> prefix(<M>)"},
      // a name elsewhere
      {"P (disable, a) = disable . a |-> disable;", "([disable].[a]) |-> [disable]"},
  };
  for (const auto& r : rows) {
    refm::Source src = refm::Source::parse(r.text);
    // Rows may declare helper languages first, since a call reaches only earlier ones; the
    // language under test is therefore the last.
    const refm::Language& l = src.languages().back();
    // Must stop the test on failure, because show() dereferences the antecedent and consequent,
    // which only an implication has.
    ASSERT_TRUE(l.implication) << r.text;
    EXPECT_EQ(l.body, nullptr) << r.text;
    EXPECT_EQ(show(l), r.shown) << r.text;
  }
  EXPECT_FALSE(refm::Source::parse("P (a) = a;").languages()[0].implication);
}

TEST(ReferenceImplication, RejectsMisplacedForms) {
  // The faults come in groups: an arrow inside an operand or a second arrow, a missing side, an
  // arrow split by a space, a condition that is misplaced, malformed, repeated or without an
  // arrow, signals outside the domain, and a call of an implication.
  const std::vector<const char*> bad = {
      "P (a) = (a |-> a);",
      "P (a) = eps(a |=> a);",
      "P (a) = a . (a |-> a);",
      "P (a) = a |-> a |-> a;",
      "P (a) = a |-> (a |=> a);",
      "P (a) = |-> a;",
      "P (a) = a |-> ;",
      "P (a) = a | -> a;",
      "P (a) = a |- > a;",
      "P (a) = disable(a) a;",
      "P (a) = a . disable(a) a |-> a;",
      "P (a) = (disable(a) a |-> a);",
      "P (a) = disable(a) |-> a;",
      "P (a) = disable() a |-> a;",
      "P (a) = disable(a) disable(a) a |-> a;",
      "P (a) = disable a |-> a;",
      "P (a) = disable(b) a |-> a;",
      "P (a) = a |-> b;",
      "P (a) = b |=> a;",
      "P (a) = a |-> a; Q (a) = a |-> <P>;",
  };
  for (const char* text : bad) EXPECT_THROW(refm::Source::parse(text), std::runtime_error) << text;
  // Checks the message as well as the type, since any syntax fault throws the same exception and
  // would pass a check of the type alone.
  try {
    refm::Source::parse("P (a) = a |-> a; Q (a) = <P>*;");
    ADD_FAILURE() << "a call of an implication parsed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'P' is an implication and cannot be called"),
              std::string::npos)
        << e.what();
  }
  // Each judge takes only its own kind of language.
  refm::Source src = refm::Source::parse("P (a) = a |-> a; L (a) = a;");
  EXPECT_THROW(refm::Matcher(src, "P"), std::runtime_error);
  EXPECT_THROW(refm::to_regex(src, "P"), std::runtime_error);
  EXPECT_THROW(refm::ImplicationChecker(src, "L"), std::runtime_error);
}

// live: some continuation, the empty one included, makes a word. Checked
// against a search of the deterministic automaton for an accepting state.
TEST(ReferenceMatcher, LiveMeansSomeWordAhead) {
  refm::Source src = refm::Source::parse(R"(
B (a, b) = a . [b, -b];
L (a, b) = a . [b, -b] + a . a . b;
P (a, b) = prefix(a . [a, -a]) . b + b . b;
Q (a, b) = (a . [b, -b])* . b{2,};
M (a) = [a, -a];
C (a, b) = <M> + b{1,2} . eps(<M> . a) . -a;
)");
  refm::Matcher b(src, "B");
  // Letter 1 is a without b, as a is bit 0. The monomial [b, -b] that must follow is met by no
  // letter, so the state has automaton states left but no word ahead: neither dead nor live.
  int after_a = b.step(b.start(), 1);
  EXPECT_FALSE(b.dead(after_a));  // the state before [b, -b] is left
  EXPECT_FALSE(b.live(after_a));
  EXPECT_FALSE(b.live(b.start()));
  size_t words = 0;
  for (const auto& l : src.languages()) {
    refm::Matcher m(src, l.name);
    // Compares two independent routes: liveness of the start state from the automaton, and
    // has_word from the expression tree.
    EXPECT_EQ(m.live(m.start()), refm::has_word(src, *l.body)) << l.name;
    auto reaches_accepting = [&](int from) {
      // A depth-first search through step(), which may create states on the way. `seen` makes it
      // end, since there are finitely many sets of automaton states. `from` is tested too, so an
      // accepting state counts as live through the empty continuation.
      std::vector<int> todo{from}, seen{from};
      while (!todo.empty()) {
        int s = todo.back();
        todo.pop_back();
        if (m.accepting(s)) return true;
        for (uint64_t x = 0; x < m.letters(); ++x) {
          int t = m.step(s, x);
          if (std::find(seen.begin(), seen.end(), t) == seen.end()) {
            seen.push_back(t);
            todo.push_back(t);
          }
        }
      }
      return false;
    };
    // Enumerates words, not states, so a state is checked again for each word that leads to it. Up
    // to length 4 that is 1 + 4 + 16 + 64 + 256 = 341 words for each of the five languages over
    // two signals and 31 for M, 1736 in all, which is what the bound of 1000 at the end relies on.
    std::vector<std::pair<int, int>> todo{{m.start(), 0}};  // state, length
    while (!todo.empty()) {
      auto [s, len] = todo.back();
      todo.pop_back();
      ++words;
      ASSERT_EQ(m.live(s), reaches_accepting(s)) << l.name << " state " << s;
      if (len < 4)
        for (uint64_t x = 0; x < m.letters(); ++x) todo.push_back({m.step(s, x), len + 1});
    }
  }
  EXPECT_GT(words, 1000u);
}

}  // namespace
