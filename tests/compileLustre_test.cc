// The Lustre nodes of a language, byte for byte: the two worked layouts, the
// pieces that vary (var section, literals, flags, calls), line breaking, and
// the fixtures under tests/data/compile.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compile_test_util.h"
#include "lustreNames.h"
#include "nodeShape.h"

namespace {

using compile_test::load;
using compile_test::lustre_of;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/compile/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return s.str();
}

/// The nodes of every language of a fixture source, kept alive for the run.
std::string lustre_of_fixture(const std::string& name, bool norm = true) {
  static std::string src;
  src = fixture(name);
  return lustre_of(load(src), norm);
}

const char* kAStarB =
    "node L_core(\n"
    "   I0, X0: bool;\n"
    "   _a, _b: bool\n"
    ") returns (ok: bool);\n"
    "var\n"
    "   P0:  bool;\n"
    "   X1: bool;\n"
    "   X2, P2: bool;\n"
    "let\n"
    "   ok = (P0 and _a) or (P2 and _b);\n"
    "   P0 = I0 -> pre X0;\n"
    "   X1 = (P0 and _a);\n"
    "   X2 = X1 or (P2 and _b);\n"
    "   P2 = false -> pre X2;\n"
    "tel\n"
    "node L(_a, _b: bool) returns (ok: bool);\n"
    "let\n"
    "   ok = L_core(true, false, _a, _b);\n"
    "tel\n";

TEST(Lustre, WorkedExampleAStarB) {
  EXPECT_EQ(lustre_of(load("D = {a, b};\nL : D = a.b*;")), kAStarB);
}

TEST(Lustre, VariableNumbersOfEveryLength) {
  // A sequence of n letters numbers its variables up to n - 1: six digits
  // here, each length written in the var lines and in both kinds of equation.
  constexpr int n = 123457;
  static std::string src;
  src = "L (a) = a";
  for (int i = 1; i < n; ++i) src += ".a";
  src += ";";
  std::string want = "node L_core(\n   I0, X0: bool;\n   _a: bool\n) returns (ok: bool);\nvar\n   P0:  bool;\n";
  for (int k = 1; k < n; ++k) want += "   X" + std::to_string(k) + ", P" + std::to_string(k) + ": bool;\n";
  want += "let\n   ok = (P" + std::to_string(n - 1) + " and _a);\n   P0 = I0 -> pre X0;\n";
  for (int k = 1; k < n; ++k) {
    std::string x = std::to_string(k);
    want += "   X" + x + " = (P" + std::to_string(k - 1) + " and _a);\n   P" + x + " = false -> pre X" + x + ";\n";
  }
  want += "tel\nnode L(_a: bool) returns (ok: bool);\nlet\n   ok = L_core(true, false, _a);\ntel\n";
  EXPECT_TRUE(lustre_of(load(src)) == want);
}

TEST(Lustre, PrefixRenamesOnlyNodes) {
  load("D = {a, b};\nL : D = a.b*;");
  kit::Chan c;
  compile::rg_to_lustre(
      c, compile::NodePrefix{"p_"}, "L", std::vector<std::string_view>{"a", "b"},
      check::language_def("L"));
  c.flush();
  std::string want = kAStarB;
  for (auto [from, to] :
       {std::pair{"node L_core(", "node p_L_core("}, std::pair{"node L(", "node p_L("},
        std::pair{"ok = L_core(", "ok = p_L_core("}})
    want.replace(want.find(from), std::string(from).size(), to);
  EXPECT_EQ(c.str(), want);
}

TEST(Lustre, WorkedExampleWithCall) {
  std::string lus = lustre_of(load("D = {a, b};\nM (a) = a*;\nL : D = b.<M>;"));
  EXPECT_EQ(lus,
            "node M_core(\n"
            "   I0, X0: bool;\n"
            "   _a: bool\n"
            ") returns (ok: bool);\n"
            "var\n"
            "   X1, P1: bool;\n"
            "let\n"
            "   ok = (P1 and _a);\n"
            "   X1 = X0 or (P1 and _a);\n"
            "   P1 = I0 -> pre X1;\n"
            "tel\n"
            "node M(_a: bool) returns (ok: bool);\n"
            "let\n"
            "   ok = M_core(true, false, _a);\n"
            "tel\n"
            "node L_core(\n"
            "   I0, X0: bool;\n"
            "   _a, _b: bool\n"
            ") returns (ok: bool);\n"
            "var\n"
            "   P0:  bool;\n"
            "   X1: bool;\n"
            "   X2: bool;\n"
            "let\n"
            "   ok = (P0 and _b) or X2;\n"
            "   P0 = I0 -> pre X0;\n"
            "   X1 = (P0 and _b);\n"
            "   X2 = M_core(false,X1,_a);\n"
            "tel\n"
            "node L(_a, _b: bool) returns (ok: bool);\n"
            "let\n"
            "   ok = L_core(true, false, _a, _b);\n"
            "tel\n");
}

TEST(Lustre, LiteralsAndCallArguments) {
  struct Row {
    const char* src;
    const char* line;  // a line of the output
  };
  const Row rows[] = {
      {"L (a, b) = -a + [a, -b] + [a, ~b] + [] + [~a, ~b];",
       "   ok = (P0 and not _a) or (P0 and (_a and not _b)) or (P0 and _a) or P0 or P0;\n"},
      // The called language's signals in its own order, whatever the caller's.
      {"D = {a, b, c};\nM (c, a) = c.a;\nL : D = b + <M>;", "   X1 = M_core(I0,X0,_c, _a);\n"},
      {"L (a) = a;", "   _a: bool\n"},
      {"L (a) = a;", "node L(_a: bool) returns (ok: bool);\n"},
      {"L (a) = a;", "   ok = L_core(true, false, _a);\n"},
  };
  for (const Row& r : rows) {
    std::string lus = lustre_of(load(r.src));
    EXPECT_NE(lus.find(r.line), std::string::npos) << r.src << "\n" << lus;
  }
}

TEST(Lustre, HandBuiltGrammars) {
  // No delayed flow and no equation: no var section, and false for ok.
  kit::Chan c;
  compile::dump_lustre(c, compile::NodePrefix{}, "L", std::vector<std::string_view>{"a"}, compile::Lrg{});
  c.flush();
  EXPECT_EQ(c.str(),
            "node L_core(\n   I0, X0: bool;\n   _a: bool\n) returns (ok: bool);\nlet\n"
            "   ok = false;\ntel\n"
            "node L(_a: bool) returns (ok: bool);\nlet\n   ok = L_core(true, false, _a);\ntel\n");
  // A prefix flag true, and a transition whose literals are all don't-cares.
  load("L (a) = ~a;");
  compile::Lrg g;
  compile::Pfx p{compile::IFlag::True, 1};
  g.pfxs.add(1, p.f);
  compile::Term x0{compile::TermKind::Var};
  compile::GExp e =
      compile::GExp::cat(compile::lang_arena(), compile::GExp::one(compile::lang_arena(), x0),
                         compile::mk_trans(p, check::language_def("L")));
  g.grammar.defs = compile::Defs::one(compile::lang_arena(), compile::Def{1, e});
  g.grammar.output = compile::mk_trans(p, check::language_def("L"));
  kit::Chan d;
  compile::dump_lustre(d, compile::NodePrefix{}, "L", std::vector<std::string_view>{"a"}, g);
  d.flush();
  EXPECT_NE(d.str().find("var\n   X1, P1: bool;\nlet\n   ok = P1;\n   X1 = X0 or P1;\n"
                         "   P1 = true -> pre X1;\ntel\n"),
            std::string::npos)
      << d.str();
  compile::reset_lang();
}

// What the simulator takes from the node shape is what the text says: a
// delayed flow starts from its flag, or from the core node's I0 when absent.
TEST(Lustre, StartValuesFollowTheNodeShape) {
  using compile::IFlag;
  struct Row {
    IFlag f;
    const char* text;
    bool from_i0_true, from_i0_false;
  };
  const Row rows[] = {{IFlag::Absent, "I0", true, false},
                      {IFlag::False, "false", false, false},
                      {IFlag::True, "true", true, true}};
  for (const Row& r : rows) {
    EXPECT_EQ(nodeshape::delay_init(r.f, true), r.from_i0_true);
    EXPECT_EQ(nodeshape::delay_init(r.f, false), r.from_i0_false);
    compile::Lrg g;
    g.pfxs.add(1, r.f);
    compile::Term x0{compile::TermKind::Var};
    g.grammar.defs = compile::Defs::one(
        compile::lang_arena(), compile::Def{1, compile::GExp::one(compile::lang_arena(), x0)});
    kit::Chan c;
    compile::dump_lustre(c, compile::NodePrefix{}, "L", std::vector<std::string_view>{"a"}, g);
    c.flush();
    EXPECT_NE(c.str().find("   P1 = " + std::string(r.text) + " -> pre X1;\n"), std::string::npos)
        << c.str();
    EXPECT_EQ(nodeshape::delay_init_text(r.f), r.text);
    compile::reset_lang();
  }
  EXPECT_EQ(nodeshape::core_name(lustrenames::node_name("p_", "L")), "p_L_core");
  EXPECT_EQ(nodeshape::flow_name(12) + nodeshape::delayed_name(3) + nodeshape::signal_name("a"),
            "X12P3_a");
}

TEST(Lustre, LongLinesBreakAtColumn100) {
  EXPECT_EQ(lustre_of_fixture("wrap.rg"), fixture("wrap.lus"));
}

// A star over a call of a language that accepts the empty word: normalised,
// K's star takes L's body without the empty word, so no equation reads its
// own variable through L's core node at the same instant; without
// normalisation the call (and that cycle) remains.
TEST(Lustre, StarOverCallOfEmptyWord) {
  EXPECT_EQ(lustre_of_fixture("star_call_eps.rg"), fixture("star_call_eps.lus"));
  EXPECT_EQ(lustre_of_fixture("star_call_eps.rg", false), fixture("star_call_eps.nonorm.lus"));
}

}  // namespace
