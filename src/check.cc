// Semantic checks of the declarations and the two tables of declared names
// (domains, languages) that expansion, normalisation and the emitter read.
// Names are keyed by their text, which points into the source for the run.
#include "check.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kit/errors.h"
#include "srcInfo.h"

namespace check {
namespace {

using kit::utils::StringSet;
using rgast::Ident;

struct LangEntry {
  rgast::LanguageDecl decl;
  const DomainInfo* info;  // the domain table's entry, or one of `inline_infos`
};

// unordered_map never moves its elements, so a Named language may point at
// the domain table's entry.
std::unordered_map<std::string_view, DomainInfo>& domains() {
  static auto* t = [] {
    auto* m = new std::unordered_map<std::string_view, DomainInfo>;
    m->reserve(100);
    return m;
  }();
  return *t;
}

std::unordered_map<std::string_view, LangEntry>& languages() {
  static auto* t = [] {
    auto* m = new std::unordered_map<std::string_view, LangEntry>;
    m->reserve(100);
    return m;
  }();
  return *t;
}

/// Domains written inline in language declarations; a deque keeps addresses.
std::deque<DomainInfo>& inline_infos() {
  static auto* d = new std::deque<DomainInfo>;
  return *d;
}

[[noreturn]] void fail(Ident at, const char* msg) {
  throw kit::errors::Compile_error(srcinfo::get(at), msg);
}

bool has(const StringSet& s, std::string_view name) {
  return s.elements().find(name) != s.elements().end();
}

/// The member set of a signal list; a repeated name is an error at its second occurrence.
StringSet check_atoms(std::span<const Ident> signals) {
  StringSet set;
  for (Ident id : signals) {
    if (has(set, srcinfo::text(id))) fail(id, "Symbol declared twice");
    set.insert(std::string(srcinfo::text(id)));
  }
  return set;
}

DomainInfo make_info(std::span<const Ident> signals) {
  DomainInfo info;
  info.members = check_atoms(signals);
  info.signals.reserve(signals.size());
  for (Ident id : signals) info.signals.push_back(srcinfo::text(id));
  return info;
}

void do_domain(const rgast::DomainDecl& d) {
  std::string_view name = srcinfo::text(d.name);
  if (domains().count(name)) fail(d.name, "Domain name already used");
  if (d.signals.empty()) fail(d.name, "Domain is empty");
  DomainInfo info = make_info(d.signals);
  domains().emplace(name, std::move(info));
}

/// What one language's body is checked against.
struct Scope {
  const DomainInfo* info;
  std::unordered_set<std::string_view> callees_ok;  // calls already found compatible
};

void dolit(const Scope& sc, const rgast::Literal& l) {
  if (!has(sc.info->members, srcinfo::text(l.name))) fail(l.name, "Symbol not in domain");
}

void do_call(Scope& sc, Ident callee) {
  std::string_view name = srcinfo::text(callee);
  if (sc.callees_ok.count(name)) return;
  auto it = languages().find(name);
  if (it == languages().end()) fail(callee, "Language name unknown");
  const DomainInfo* called = it->second.info;
  if (called != sc.info && !called->members.subset(sc.info->members))
    fail(callee, "Bad call: uncompatible language domain");
  sc.callees_ok.insert(name);
}

/// Depth first, left to right; recursion only over the tree's depth.
void do_exp(Scope& sc, const rgast::Exp* e) {
  switch (e->kind) {
    case rgast::ExpKind::Mono:
      for (const rgast::Literal& l : e->mono) dolit(sc, l);
      return;
    case rgast::ExpKind::Star:
    case rgast::ExpKind::Eps:
    case rgast::ExpKind::Prefix:
      do_exp(sc, e->sub());
      return;
    case rgast::ExpKind::Seq:
    case rgast::ExpKind::Union:
      for (const rgast::Exp* k : e->kids) do_exp(sc, k);
      return;
    case rgast::ExpKind::Call:
      do_call(sc, e->name);
      return;
  }
}

void do_language(const rgast::LanguageDecl& l) {
  std::string_view name = srcinfo::text(l.name);
  if (languages().count(name)) fail(l.name, "Language name already used");
  const DomainInfo* info = nullptr;
  DomainInfo own;
  bool inline_domain = l.domain.kind == rgast::DomainRefKind::Inline;
  if (inline_domain) {
    own = make_info(l.domain.signals);
    info = &own;
  } else {
    auto it = domains().find(srcinfo::text(l.domain.name));
    if (it == domains().end()) fail(l.domain.name, "Domain name unknown");
    info = &it->second;
  }
  Scope sc{info, {}};
  do_exp(sc, l.body);
  if (inline_domain) {
    inline_infos().push_back(std::move(own));
    info = &inline_infos().back();
  }
  languages().emplace(name, LangEntry{l, info});
}

const LangEntry& entry(std::string_view name) {
  auto it = languages().find(name);
  if (it == languages().end())
    throw std::logic_error("check: undeclared language " + std::string(name));
  return it->second;
}

}  // namespace

void doit(const rgast::DeclList& decls) {
  for (const rgast::Decl& d : decls) {
    if (d.kind == rgast::DeclKind::Domain)
      do_domain(d.domain);
    else
      do_language(d.language);
  }
}

const DomainInfo& find_domain(std::string_view name) {
  auto it = domains().find(name);
  if (it == domains().end())
    throw std::logic_error("check: undeclared domain " + std::string(name));
  return it->second;
}

const rgast::Exp* language_def(std::string_view name) { return entry(name).decl.body; }

const rgast::LanguageDecl& language_decl(std::string_view name) { return entry(name).decl; }

const DomainInfo& domain_of_language(std::string_view name) { return *entry(name).info; }

const std::vector<std::string_view>& domain_list(const DomainInfo& d) { return d.signals; }

void reset() {
  languages().clear();
  domains().clear();
  inline_infos().clear();
}

}  // namespace check
