// The declaration checks: every message at its identifier, the first error
// only, and what the tables hold for accepted sources.
#include "check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "compile_test_util.h"
#include "kit/errors.h"

namespace {

using compile_test::load;

struct BadCase {
  const char* src;
  const char* report;
};

/// The whole report the driver prints, or "" when the source is accepted.
std::string report_of(std::string_view src) {
  try {
    load(src);
  } catch (const kit::errors::Compile_error& e) {
    return kit::errors::compile_error_string(e.lexeme, e.message);
  }
  return "";
}

TEST(Check, EachMessageAtItsIdentifier) {
  const BadCase cases[] = {
      {"D = {a};\nD = {b};", "Error. 'D' (line 2, char 1 to 1):\n---> Domain name already used"},
      {"D = {a, b, a, b};", "Error. 'a' (line 1, char 12 to 12):\n---> Symbol declared twice"},
      {"L (a, a) = a;", "Error. 'a' (line 1, char 7 to 7):\n---> Symbol declared twice"},
      {"L (a) = a;\nL (a) = a;",
       "Error. 'L' (line 2, char 1 to 1):\n---> Language name already used"},
      {"L : D = a;\nD = {a};", "Error. 'D' (line 1, char 5 to 5):\n---> Domain name unknown"},
      {"L (a) = a.bb;", "Error. 'bb' (line 1, char 11 to 12):\n---> Symbol not in domain"},
      {"L (a) = [a, ~c];", "Error. 'c' (line 1, char 14 to 14):\n---> Symbol not in domain"},
      // A signal of the previous language's domain, of a shared domain after another.
      {"L (a, c) = a;\nK (a) = c;", "Error. 'c' (line 2, char 9 to 9):\n---> Symbol not in domain"},
      {"D = {a};\nL : D = a;\nK (b) = b;\nM : D = b;",
       "Error. 'b' (line 4, char 9 to 9):\n---> Symbol not in domain"},
      {"L (a) = <L>;", "Error. 'L' (line 1, char 10 to 10):\n---> Language name unknown"},
      {"K (a) = <L>;\nL (a) = a;",
       "Error. 'L' (line 1, char 10 to 10):\n---> Language name unknown"},
      {"M (a, b) = a;\nL (a) = a + <M>*;",
       "Error. 'M' (line 2, char 14 to 14):\n---> Bad call: uncompatible language domain"},
      // Repetition bounds are judged by the parser, before any check.
      {"L (a) = x{3,2};",
       "Error. '{' (line 1, char 10 to 10):\n---> Bad repetition bounds: bounds must satisfy 0 <= "
       "m <= n, 1 <= n <= 1000000"},
      {"L (a) = a{2} . (b){1,};", "Error. 'b' (line 1, char 17 to 17):\n---> Symbol not in domain"},
      {"M (a, b) = a;\nL (a) = (a + <M>{2,3})*;",
       "Error. 'M' (line 2, char 15 to 15):\n---> Bad call: uncompatible language domain"},
      // An implication: its disable condition's signals are checked, in source
      // order, and it cannot be called.
      {"P (a) = disable(rst) a |-> a;",
       "Error. 'rst' (line 1, char 17 to 19):\n---> Symbol not in domain"},
      {"P (a) = disable([a, ~en]) a |=> a;",
       "Error. 'en' (line 1, char 22 to 23):\n---> Symbol not in domain"},
      {"P (a) = disable(x) b |-> c;",
       "Error. 'x' (line 1, char 17 to 17):\n---> Symbol not in domain"},
      {"P (a) = a |-> b;", "Error. 'b' (line 1, char 15 to 15):\n---> Symbol not in domain"},
      {"P (a) = a |-> a;\nL (a) = <P>;",
       "Error. 'P' (line 2, char 10 to 10):\n---> 'P' is an implication and cannot be called"},
      {"P (a) = disable(a) a |=> a;\nL (a, b) = b + (a . <P>*){2};",
       "Error. 'P' (line 2, char 22 to 22):\n---> 'P' is an implication and cannot be called"},
      {"M (a) = a;\nP (a) = <M> |-> a . <P>;",
       "Error. 'P' (line 2, char 22 to 22):\n---> Language name unknown"},
      // Only the first error in source order.
      {"D = {a, a};\nD = {b};\nL : E = x;",
       "Error. 'a' (line 1, char 9 to 9):\n---> Symbol declared twice"},
  };
  for (const BadCase& c : cases) EXPECT_EQ(report_of(c.src), c.report) << c.src;
}

TEST(Check, EmptyDomainIsRefused) {
  // The grammar never yields one; the check still stands.
  check::reset();
  rgast::DeclList decls(1);
  decls[0].kind = rgast::DeclKind::Domain;
  decls[0].domain = rgast::DomainDecl{srcinfo::set(kit::Lexeme{"D", 3, 1, 1}), {}};
  try {
    check::doit(decls);
    FAIL() << "accepted";
  } catch (const kit::errors::Compile_error& e) {
    EXPECT_EQ(kit::errors::compile_error_string(e.lexeme, e.message),
              "Error. 'D' (line 3, char 1 to 1):\n---> Domain is empty");
  }
}

TEST(Check, AcceptedSources) {
  const char* good[] = {
      // One word naming a domain, a language and signals.
      "D = {D, L};\nL : D = D.L;\nD (L, D) = <L>;",
      // Proper subset and equal domains.
      "M (a) = a;\nL (b, a) = <M> . <M>*;\nK (a, b) = <L> + <M>;",
      // The same signal twice in a monomial, a prefix form.
      "L (a) = [a, -a] + prefix(a);",
      "D = {a}\nL : D = ~~;",
      // An implication may call other languages; "disable" may name a signal.
      "M (a) = a;\nP (a, disable) = disable([a, -disable]) <M>* |=> disable . <M>;",
  };
  for (const char* src : good) EXPECT_EQ(report_of(src), "") << src;
}

TEST(Check, TablesShareNamedDomains) {
  load("D = {b, a};\nL : D = a;\nK : D = b;\nM (a, b) = a;");
  const check::DomainInfo& d = check::find_domain("D");
  EXPECT_EQ(&check::domain_of_language("L"), &d);
  EXPECT_EQ(&check::domain_of_language("K"), &d);
  auto list = [](std::span<const std::string_view> s) {
    return std::vector<std::string_view>(s.begin(), s.end());
  };
  EXPECT_EQ(list(check::domain_list(d)), (std::vector<std::string_view>{"b", "a"}));
  EXPECT_EQ(d.names.size(), 2u);
  EXPECT_TRUE(std::is_sorted(d.names.begin(), d.names.end()));
  EXPECT_EQ(list(check::domain_list(check::domain_of_language("M"))),
            (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(rgast::string_of_exp(check::language_def("K")), "b");
  EXPECT_EQ(srcinfo::text(check::language_decl("M").name), "M");
}

}  // namespace
