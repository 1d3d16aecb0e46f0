// Semantic checks of the declarations, in source order, and the tables of
// declared domains and languages that the later stages read.
// Tested by tests/check_test.cc.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rgAst.h"

namespace check {

/// A declared set of signals: as written (the order of node inputs), and
/// their names (`srcinfo::name`) sorted, for inclusion tests.
struct DomainInfo {
  std::span<const std::string_view> signals;
  std::span<const uint32_t> names;
};

/// Checks all declarations and fills both tables; throws `kit::errors::Compile_error`.
/// The tables point into `decls`, which must outlive their use.
void doit(const rgast::DeclList& decls);
/// Starts loading the entries of the languages that a body calls, for a
/// check or a compilation soon after: callees lie anywhere in a large table.
void prefetch_callees(const rgast::Exp* body);
/// Starts loading what the compilation of the languages just ahead of
/// declaration `i` reads first: two declarations on, the domain and the
/// callees' entries; then the next one's signals, their texts (scattered over
/// the source), its tree, and its callees' names and signals. Each would
/// otherwise be a wait of its own, once per language or call.
void prefetch_ahead(const rgast::DeclList& decls, std::span<const DomainInfo* const> domains,
                    size_t i);
/// The domain of each declaration `doit` last checked, by position in its
/// list; null for a domain declaration. Read in order, as the compilation
/// does, it is one stream of memory rather than a chain of lookups per language.
std::span<const DomainInfo* const> domains_by_decl();

/// The domain declared under `name` (it must exist).
const DomainInfo& find_domain(std::string_view name);
/// The language's body as parsed (it must exist).
const rgast::Exp* language_def(std::string_view name);
/// The language's declaration (it must exist).
const rgast::LanguageDecl& language_decl(std::string_view name);
/// The language's domain (it must exist).
const DomainInfo& domain_of_language(std::string_view name);
std::span<const std::string_view> domain_list(const DomainInfo& d);

// The same by a language's name number (`srcinfo::name` of an occurrence):
// an array access, for the paths taken per call or per language.
const rgast::Exp* language_def(uint32_t name);
const rgast::LanguageDecl& language_decl(uint32_t name);
const DomainInfo& domain_of_language(uint32_t name);

/// Empties both tables (tests).
void reset();

}  // namespace check
