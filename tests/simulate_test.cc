// The trace simulation: the ok of languages on traces whose answers are
// known, under every preparation of the equations, and the notes on what a
// trace leaves out.
#include "simulate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_test_util.h"
#include "kit/errors.h"
#include "compilePrepare.h"
#include "trace.h"

namespace {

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
  compile::Choices choices{.expand = p.expand, .nonorm = p.nonorm};
  trace::Whole t = trace::read_text(trace, "t.csv");
  Outcome o;
  auto note = [&](const std::string& n) { o.notes.push_back(n); };
  simulate::Simulation sim(decls, t.names, choices, note);
  o.oks.resize(sim.languages().size());
  std::vector<uint8_t> oks(sim.languages().size());
  for (size_t i = 0; i < t.values.size(); i += t.names.size()) {
    sim.step(t.values.data() + i, oks.data());
    for (size_t l = 0; l < oks.size(); ++l) o.oks[l] += static_cast<char>('0' + oks[l]);
  }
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
      EXPECT_EQ(o.notes.size(), std::string(r.trace).starts_with("z,") ? 1u : 0u) << r.src;
    }
}

TEST(Simulation, NotesColumnsNoLanguageReadsAndLanguagesLeftOut) {
  Outcome o = simulate_text("L (a, b) = a.b;\nM (a) = a*;\nN (c, a, d) = c;\nO (d) = d;",
                            "ak, a,bb\n1,1,0\n0,1,1\n", {});
  EXPECT_EQ(o.oks, (std::vector<std::string>{"11"}));
  EXPECT_EQ(o.notes, (std::vector<std::string>{
                         "column 'ak' is not a signal of any language",
                         "column 'bb' is not a signal of any language",
                         "L left out: signal 'b' is not in the trace",
                         // N reads c alone: d, of its domain, is not needed.
                         "N left out: signal 'c' is not in the trace",
                         "O left out: signal 'd' is not in the trace"}));
}

TEST(Simulation, RememberedStatesGiveTheEquationsValues) {
  // Eight signals: the table of states is used. Nine: the equations alone.
  // The same language over both, on the same random trace, gives the same oks.
  std::string src = "D = {a, b, c, d, e, f, g, h};\nE = {a, b, c, d, e, f, g, h, i};\n";
  const char* body = " = ~~ . a . (b + [c, -d])* . [] . e{2,3} . prefix(f . g . h);\n";
  src += std::string("L : D") + body + "M : E" + body;
  // States that never repeat: the tables are dropped on the way.
  const char* endless = " = ~~ . a . []{40};\n";
  src += std::string("W : D") + endless + "V : E" + endless;
  std::string csv = "a,b,c,d,e,f,g,h,i\n";
  uint64_t x = 12345;
  for (int t = 0; t < 3000; ++t) {
    for (int k = 0; k < 9; ++k) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      csv += (k ? "," : "");
      csv += ((x >> 33) % 3 == 0 ? '1' : '0');
    }
    csv += '\n';
  }
  for (Prep p : kPreps) {
    Outcome o = simulate_text(src, csv, p);
    ASSERT_EQ(o.oks.size(), 4u);
    EXPECT_EQ(o.oks[0], o.oks[1]);
    EXPECT_EQ(o.oks[2], o.oks[3]);
    EXPECT_NE(o.oks[0].find('1'), std::string::npos);
  }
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
