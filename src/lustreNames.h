// Lustre names: which words the Lustre dialects in common use reserve, which
// names pass every Lustre tool, how a language's nodes are named (the node
// prefix of -prefix, then the language's name), and the refusal of sources
// and node prefixes that cannot give valid node names.
// Tested by tests/lustreNames_test.cc.
#pragma once

#include <string>
#include <string_view>

#include "rgAst.h"

namespace lustrenames {

/// Whether `word` is a keyword of a common Lustre dialect: a node so named
/// is read as the keyword.
bool is_keyword(std::string_view word);

/// Why `name` does not pass most Lustre compilers as an identifier (a
/// keyword, a prime, other characters), or null when it does.
const char* unportable(std::string_view name);
/// The same for a signal, whose flow "_<name>" no keyword or leading
/// character can spoil: only a prime.
const char* unportable_signal(std::string_view name);

/// The node name of language `lang` (its wrapper; the core adds "_core").
std::string node_name(std::string_view node_prefix, std::string_view lang);

/// Refuses (`kit::Fatal`) a node prefix that cannot start a Lustre identifier.
void check_node_prefix(const std::string& node_prefix);

/// Refuses (`Compile_error`, at the language's name) a language whose node
/// name is a keyword, or whose nodes would have the name of another's.
void check_node_names(const rgast::DeclList& decls, std::string_view node_prefix);

/// Under -cover: refuses (`Compile_error`, at the later name) a language
/// named like an assertion with "_cover" added, whose cover node has its name.
void check_cover_names(const rgast::DeclList& decls);

}  // namespace lustrenames
