// The trace simulation: reading traces, and the ok of languages on traces
// whose answers are known, under every preparation of the equations.
#include "simulate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_test_util.h"
#include "kit/errors.h"
#include "tarvo2.h"

namespace {

using simulate::read_trace;

TEST(ReadTrace, Accepts) {
  struct Row {
    const char* text;
    std::vector<std::string> names;
    std::vector<uint8_t> values;
  };
  const Row rows[] = {
      {"a,b\n1,0\n0,1\n", {"a", "b"}, {1, 0, 0, 1}},
      {"# comment\n\n a , b' \n 1 ,0\r\n\t\n# 1,1\n0,1", {"a", "b'"}, {1, 0, 0, 1}},
      {"x_1\r\n1\r\n", {"x_1"}, {1}},
      {"a,b\n", {"a", "b"}, {}},
  };
  for (const Row& r : rows) {
    simulate::Trace t = read_trace(r.text, "t.csv");
    EXPECT_EQ(t.names, r.names) << r.text;
    EXPECT_EQ(t.values, r.values) << r.text;
  }
}

TEST(ReadTrace, RefusesWithFileAndLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"a,b,c\n1,0,1\n\n1,0\n", "'t.csv', line 4: 2 values for 3 signals"},
      {"a\n1,0\n", "'t.csv', line 2: 2 values for 1 signal"},
      {"a,b\n1,2\n", "'t.csv', line 2: '2' for signal 'b' is not 0 or 1"},
      {"a,b\n1,\n", "'t.csv', line 2: '' for signal 'b' is not 0 or 1"},
      {"a,b\n1,true\n", "'t.csv', line 2: 'true' for signal 'b' is not 0 or 1"},
      {"a, b ,a\n", "'t.csv', line 1: signal 'a' named twice"},
      {"#c\na,,b\n", "'t.csv', line 2: '' is not a signal name"},
      {"a;b\n", "'t.csv', line 1: 'a;b' is not a signal name"},
      {"1a\n", "'t.csv', line 1: '1a' is not a signal name"},
      {"a\xff\n", "'t.csv', line 1: 'a\\xff' is not a signal name"},
      {"", "'t.csv', line 1: no header line naming the signals"},
      {"# only\n\n", "'t.csv', line 3: no header line naming the signals"},
  };
  for (const Row& r : rows) {
    try {
      read_trace(r.text, "t.csv");
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const kit::Fatal& e) {
      EXPECT_EQ(std::string(e.what()), r.error);
    }
  }
}

/// The preparations of the equations that a run may ask for.
struct Prep {
  bool expand, nonorm;
};
const Prep kPreps[] = {{false, false}, {true, false}, {false, true}, {true, true}};

/// The ok of every simulated language, one text of 0 and 1 each, and the notes.
struct Outcome {
  std::vector<std::string> oks;
  std::vector<std::string> notes;
};

Outcome simulate_text(const std::string& src, const std::string& trace, Prep p) {
  rgast::DeclList decls = compile_test::load(src);
  tarvo2::Settings& s = tarvo2::settings();
  s.opt_expand = p.expand;
  s.opt_nonorm = p.nonorm;
  simulate::Trace t = read_trace(trace, "t.csv");
  Outcome o;
  auto note = [&](const std::string& n) { o.notes.push_back(n); };
  try {
    simulate::Simulation sim(decls, t, tarvo2::lrg_of_decl, note);
    o.oks.resize(sim.languages().size());
    std::vector<uint8_t> oks;
    for (size_t i = 0; i < t.instants(); ++i) {
      sim.step(t.row(i), oks);
      for (size_t l = 0; l < oks.size(); ++l) o.oks[l] += static_cast<char>('0' + oks[l]);
    }
  } catch (...) {
    s.opt_expand = s.opt_nonorm = false;
    throw;
  }
  s.opt_expand = s.opt_nonorm = false;
  return o;
}

TEST(Simulation, KnownAnswersUnderEveryPreparation) {
  struct Row {
    const char* src;
    const char* trace;
    std::vector<std::string> oks;
  };
  const Row rows[] = {
      // a then any number of b.
      {"D = {a, b};\nL : D = a . b*;", "a,b\n1,0\n0,1\n0,1\n1,0\n0,1\n", {"11100"}},
      // The trace's column order and extra columns do not matter.
      {"L (a, b) = a . b;", "z,b,a\n1,0,1\n0,1,0\n1,1,1\n", {"010"}},
      // A call started in the middle of the word, and one under a star.
      {"D = {a, b, c};\nL : D = a . b;\nM : D = c . <L>;\nN : D = (c + <L>)*;",
       "a,b,c\n0,0,1\n1,0,0\n0,1,0\n0,0,1\n1,0,0\n0,1,1\n",
       {"000000", "001000", "101101"}},
      // Two instances of one language, each with its own memory.
      {"L (a) = a . a;\nM (a, b) = <L> . b . <L>;",
       "a,b\n1,0\n1,0\n0,1\n1,0\n1,0\n1,1\n",
       {"010000", "000010"}},
      // Empty word and don't cares; a monomial no letter satisfies.
      {"L (a, b) = eps([~a, b]);\nE (a) = [a, -a];", "a,b\n1,1\n0,1\n", {"10", "00"}},
  };
  for (const Row& r : rows)
    for (Prep p : kPreps) {
      Outcome o = simulate_text(r.src, r.trace, p);
      EXPECT_EQ(o.oks, r.oks) << r.src << "\nexpand " << p.expand << " nonorm " << p.nonorm;
      EXPECT_TRUE(o.notes.empty());
    }
}

TEST(Simulation, LeavesOutLanguagesWithSignalsMissing) {
  Outcome o = simulate_text("L (a, b) = a.b;\nM (a) = a*;\nN (c, a) = c;", "a\n1\n1\n", {});
  EXPECT_EQ(o.oks, (std::vector<std::string>{"11"}));
  EXPECT_EQ(o.notes, (std::vector<std::string>{"L left out: signal 'b' is not in the trace",
                                               "N left out: signal 'c' is not in the trace"}));
}

TEST(Simulation, InstantaneousLoopIsFatal) {
  const char* src = "L (a) = (eps(a))*;\nM (a) = a . <L>;";
  EXPECT_EQ(simulate_text(src, "a\n1\n", {false, false}).oks, (std::vector<std::string>{"1", "1"}));
  try {
    simulate_text(src, "a\n1\n", {false, true});
    ADD_FAILURE() << "no loop found";
  } catch (const kit::Fatal& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot simulate L: its equations depend on themselves within an instant (star "
              "operands that accept the empty word, left by -nonorm)");
  }
}

TEST(Simulation, InstancesBeyondTheBudgetAreFatal) {
  // Sixteen calls a level: 16^6 instances of L0 in L6 exceed the budget.
  std::string src = "L0 (a) = a;\n";
  for (int i = 1; i <= 6; ++i) {
    src += "L" + std::to_string(i) + " (a) = <L" + std::to_string(i - 1) + ">";
    for (int k = 1; k < 16; ++k) src += " . <L" + std::to_string(i - 1) + ">";
    src += ";\n";
  }
  try {
    simulate_text(src, "a\n1\n", {});
    ADD_FAILURE() << "no refusal";
  } catch (const kit::Fatal& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot simulate L6: more than 16777216 flows and terms once its calls are "
              "instantiated");
  }
}

}  // namespace
