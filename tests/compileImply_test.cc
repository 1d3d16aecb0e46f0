// Implication observers: the deterministic consequent's size and bounds, the
// worked example of the construction's note, and which calls stay node calls.
// Their meaning is checked against the reference by differential_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "compilePrepare.h"
#include "compile_test_util.h"
#include "kit/bigstack.h"
#include "kit/errors.h"

namespace {

using compile_test::load;

constexpr const char* kSource =
    "D = {req, gnt, ack, rst, a, b, c};\n"
    "Req : D = req . ack*;\n"
    "Opt : D = eps(req);\n";

const rgast::LanguageDecl& language(const rgast::DeclList& decls, std::string_view name) {
  for (const rgast::Decl& d : decls)
    if (d.kind == rgast::DeclKind::Language && srcinfo::text(d.language.name) == name)
      return d.language;
  throw std::logic_error("no language " + std::string(name));
}

/// The consequent of P, prepared as a compilation prepares it.
compile::Consequent consequent(const std::string& body) {
  std::string text = std::string(kSource) + "P : D = " + body + ";\n";
  rgast::DeclList decls = load(text);
  rgast::ArenaScope scope(compile::lang_arena());
  compile::Prepared p = compile::prepare(language(decls, "P"), {});
  compile::Consequent c = compile::consequent_of(p.exp->consequent(), "P");
  compile::reset_lang();
  return c;
}

TEST(CompileImply, DeterministicConsequents) {
  struct Row {
    const char* body;
    size_t states;
    size_t moves;  // to a state, to acceptance or to the dead state
    bool nullable, start_dead;
  };
  const Row rows[] = {
      // Bounded grant: the instants waited so far.
      {"req |=> []{0,2} . gnt", 3, 6, false, false},
      // Until: one state, left by gnt (discharged) or by neither a nor gnt (failed).
      {"req |-> [a, -gnt]* . gnt", 1, 4, false, false},
      // A sequence with a choice: both branches live at once share a state.
      {"req |=> (a . b + a . c) . gnt", 3, 7, false, false},
      // No letter is told apart from another: one move per state.
      {"req |=> [] . []", 2, 2, false, false},
      {"req |=> gnt + eps(ack)", 0, 0, true, false},
      {"req |-> [gnt, -gnt]", 0, 0, false, true},
      {"req |=> <Req>", 1, 2, false, false},  // calls inlined: req discharges
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    compile::Consequent c = consequent(r.body);
    EXPECT_EQ(c.states, r.states);
    EXPECT_EQ(c.moves.size(), r.moves);
    EXPECT_EQ(c.nullable, r.nullable);
    EXPECT_EQ(c.start_dead, r.start_dead);
  }
}

// A bounded wait or window is a run of optional copies: a state per copy
// read, each left by one move per letter that the copies tell apart, however
// long the bound.
TEST(CompileImply, LongBoundsMakeLinearConsequents) {
  struct Row {
    const char* body;
    size_t states;
    size_t moves;
  };
  const Row rows[] = {
      {"req |=> []{0,1000000} . gnt", 1000001, 2000002},
      {"req |-> (-gnt){0,10000} . gnt", 10001, 20002},
      {"req |=> gnt{10000}", 10000, 20000},
      {"req |=> []{5000,10000} . gnt", 10001, 15002},
      // Copies of two letters: a state per letter read.
      {"req |=> (a . b){0,5000} . gnt", 10001, 30002},
      // Copies of one or two letters: an attempt is in several copies at
      // once, and only the lowest copy's flow at each position counts.
      {"req |=> (a + b . b){0,5000} . gnt", 20000, 129988},
      // Under a star, the run's start stands for every copy: the counts
      // of the window since the last a.
      {"req |=> (gnt{0,3} . a)* . -gnt", 4, 13},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    compile::Consequent c = consequent(r.body);
    EXPECT_EQ(c.states, r.states);
    EXPECT_EQ(c.moves.size(), r.moves);
  }
}

TEST(CompileImply, ConsequentBeyondItsBoundsIsRefused) {
  // Decided one signal at a time, a monomial of n literals is read n times.
  std::string signals = "a", wide = "[a";
  for (int i = 0; i < 3000; ++i) {
    signals += ", s" + std::to_string(i);
    wide += (i % 2 ? ", -s" : ", s") + std::to_string(i);
  }
  std::string text = "E = {" + signals + "};\nP : E = a |=> " + wide + "];\n";
  // The letters are cut a signal per level, thousands of levels deep: on
  // the stack that the compiler runs on.
  kit::run_with_big_stack([&] {
    try {
      rgast::DeclList decls = load(text);
      rgast::ArenaScope scope(compile::lang_arena());
      compile::Prepared p = compile::prepare(language(decls, "P"), {});
      compile::consequent_of(p.exp->consequent(), "P");
      ADD_FAILURE() << "accepted";
    } catch (const kit::Fatal& f) {
      EXPECT_EQ(std::string(f.what()),
                "the consequent of P is too large (more than 16777216 nodes)");
    }
    compile::reset_lang();
    return 0;
  });
}

std::string equations(const std::string& body, compile::Choices c = {}) {
  std::string text = std::string(kSource) + "P : D = " + body + ";\n";
  rgast::DeclList decls = load(text);
  kit::Chan out;
  {
    rgast::ArenaScope scope(compile::lang_arena());
    compile::dump_lrg(out, compile::prepare(language(decls, "P"), c).lrg);
  }
  compile::reset_lang();
  out.flush();
  return out.str();
}

// The worked example of note [implication observer].
TEST(CompileImply, WorkedExample) {
  EXPECT_EQ(equations("req |=> [] . gnt"),
            "pfxs: (&:X0); (0:X2); (0:X3); (0:X4); \n"
            "not X4\n"
            "  where X1 = (&:X0).req\n"
            "  where X2 = X1\n"
            "  where X3 = (0:X2).[]\n"
            "  where X4 = (0:X3).-gnt + (0:X4).[]\n");
  EXPECT_EQ(equations("disable(rst) req |=> [] . gnt"),
            "pfxs: (&:X0); (0:X2); (0:X3); (0:X4); \n"
            "not X4\n"
            "  where X1 = (&:X0).[req,-rst]\n"
            "  where X2 = X1\n"
            "  where X3 = (0:X2).-rst\n"
            "  where X4 = (0:X3).[-gnt,-rst] + (0:X4).[]\n");
  // Overlapping: the antecedent's last letter is the consequent's first.
  EXPECT_EQ(equations("req |-> gnt"),
            "pfxs: (&:X0); (0:X2); \n"
            "not X2\n"
            "  where X1 = (&:X0).req\n"
            "  where X2 = X1.-gnt + (0:X2).[]\n");
}

/// The languages still called by P's equations, in order.
std::string calls(const std::string& body, compile::Choices c = {}) {
  std::string text = equations(body, c), out;
  for (size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
    size_t end = text.find('>', at);
    if (text[at - 1] == ')' && text.find('<', text.rfind('\n', at)) < at && end != std::string::npos &&
        text.find_first_of(" +", at) > end)
      out += (out.empty() ? "" : " ") + text.substr(at + 1, end - at - 1);
  }
  return out;
}

TEST(CompileImply, CallsOfTheAntecedentStayNodeCalls) {
  EXPECT_EQ(calls("<Req> |=> gnt"), "Req");
  EXPECT_EQ(calls("a . <Opt> |=> gnt"), "Opt");
  // A call that can begin the antecedent and accepts the empty word is inlined.
  EXPECT_EQ(calls("<Opt> . <Req> |=> gnt"), "Req");
  // Under a disable condition every call is.
  EXPECT_EQ(calls("disable(rst) <Req> |=> gnt"), "");
  EXPECT_EQ(calls("<Req> |=> gnt", {.expand = true}), "");
  // The consequent's calls always are.
  EXPECT_EQ(calls("a |=> <Req>"), "");
}

}  // namespace
