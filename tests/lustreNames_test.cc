// Lustre names: the keywords, portable names, node names and the refusals
// of node prefixes and of sources whose node names clash.
#include "lustreNames.h"

#include <gtest/gtest.h>

#include <string>

#include "compile_test_util.h"
#include "kit/errors.h"

namespace {

// The second list holds near misses: other letter case, a keyword with letters added or cut off,
// and the empty word. A lookup that matched prefixes or ignored case would fail here.
TEST(LustreNames, Keywords) {
  for (const char* w :
       {"and",  "assert", "bool", "const", "current", "div",     "else", "enum",   "false",
        "fby",  "function", "if", "include", "int",   "let",     "merge", "mod",   "node",
        "nor",  "not",    "of",   "or",     "pre",    "real",    "returns", "struct", "tel",
        "then", "true",   "type", "var",    "when",   "with",    "xor"})
    EXPECT_TRUE(lustrenames::is_keyword(w)) << w;
  for (const char* w : {"Node", "nodes", "L", "mode", "state", "", "node_core", "_pre", "i", "o",
                        "an", "ifs", "returns_", "functio"})
    EXPECT_FALSE(lustrenames::is_keyword(w)) << w;
}

TEST(LustreNames, Portable) {
  struct Row {
    const char* name;
    const char* why;  // null: portable
  };
  const Row rows[] = {{"L", nullptr},
                      {"_x1", nullptr},
                      {"node", "it is a Lustre keyword"},
                      {"L'", "it holds a prime"},
                      {"1L", "it is not a letter or _ followed by letters, digits and _"}};
  for (const Row& r : rows) {
    const char* why = lustrenames::unportable(r.name);
    // A std::string cannot be built from a null pointer, so null becomes the empty text on both
    // sides before they are compared.
    EXPECT_EQ(why ? std::string(why) : "", r.why ? std::string(r.why) : "") << r.name;
  }
}

TEST(LustreNames, NodePrefixMustStartAnIdentifier) {
  for (const char* ok : {"", "p_", "_", "P2"}) EXPECT_NO_THROW(lustrenames::check_node_prefix(ok));
  // A digit in front, a hyphen, a prime and a leading space are refused, while the empty prefix
  // above passes.
  for (const char* bad : {"9x", "p-", "p'", " p"})
    EXPECT_THROW(lustrenames::check_node_prefix(bad), kit::Fatal) << bad;
  EXPECT_EQ(lustrenames::node_name("p_", "L"), "p_L");
}

TEST(LustreNames, ClashingNodeNamesAreRefusedAtTheLaterLanguage) {
  struct Row {
    const char* src;
    const char* prefix;
    const char* error;  // empty: accepted
  };
  // With no prefix, L clashes with L_core in either order of declaration, but M_core stands beside
  // L. Prefix and name are judged joined: "no" and "de" give the keyword node, while "p_" turns
  // node into the acceptable p_node.
  const Row rows[] = {
      {"L (a) = a;\nL_core (a) = a;", "", "Node name already used"},
      {"L_core (a) = a;\nL (a) = a;", "", "Node name already used"},
      {"L (a) = a;\nM_core (a) = a;", "", ""},
      {"de (a) = a;", "no", "Node name is a Lustre keyword"},
      {"node (a) = a;", "p_", ""},
  };
  for (const Row& r : rows) {
    rgast::DeclList decls = compile_test::load(r.src);
    // Stays empty when nothing is thrown, so one comparison serves accepted and refused rows.
    std::string got;
    try {
      lustrenames::check_node_names(decls, r.prefix);
    } catch (const kit::errors::Compile_error& e) {
      got = e.message;
    }
    EXPECT_EQ(got, r.error) << r.src;
  }
}

}  // namespace
