// The Lustre nodes of a language: its core node and its wrapper node,
// written from its equations.
// Tested by compileLustre_test.cc; end to end by golden_test.cc and
// differential_test.cc.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "compileGrammar.h"
#include "kit/chan.h"
#include "rgAst.h"

namespace compile {

/// Node names made of a prefix (letters, digits and '_') and the language's
/// name: written in two pieces, with no text built per call.
struct NodePrefix {
  std::string_view prefix;
};

/// Writes the core node and the wrapper node of language `lang`, over its
/// `signals` in domain order: from its prepared expression `e`, or from its
/// equations `g`.
void rg_to_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                  std::span<const std::string_view> signals, const rgast::Exp* e);
void dump_lustre(kit::Chan& out, NodePrefix node_prefix, std::string_view lang,
                 std::span<const std::string_view> signals, const Lrg& g);

}  // namespace compile
