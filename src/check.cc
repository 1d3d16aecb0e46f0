// Semantic checks of the declarations and the two tables of declared names
// (domains, languages) that expansion, normalisation and the emitter read.
// Names are keyed by their text, which points into the source for the run.
#include "check.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "kit/arena.h"
#include "kit/errors.h"
#include "kit/namemap.h"
#include "srcInfo.h"

namespace check {
namespace {

using rgast::Ident;

struct LangEntry {
  rgast::LanguageDecl decl;
  const DomainInfo* info;  // in the store, shared by the languages of a named domain
  // The caller's domain that this language was last found compatible with.
  const DomainInfo* ok_for;
};

struct Tables {
  // Every domain, named or written inline, and every language's entry; an
  // arena keeps addresses: a language's entry points at its domain.
  kit::Arena store;
  kit::NameMap<const DomainInfo*> domains;
  kit::NameMap<LangEntry*> languages;
};

Tables& tables() {
  static auto* t = new Tables;
  return *t;
}

[[noreturn]] void fail(Ident at, const char* msg) {
  throw kit::errors::Compile_error(srcinfo::get(at), msg);
}

bool has(const DomainInfo& d, std::string_view name) {
  // Most domains hold a handful of signals: a scan that compares lengths
  // first beats the string comparisons of a binary search.
  // Names are short, so they are compared byte by byte in place rather than
  // by a library call.
  if (d.members.size() <= 8) {
    for (std::string_view m : d.members) {
      if (m.size() != name.size()) continue;
      size_t i = 0;
      while (i < m.size() && m[i] == name[i]) ++i;
      if (i == m.size()) return true;
    }
    return false;
  }
  return std::binary_search(d.members.begin(), d.members.end(), name);
}

/// The first signal that repeats an earlier one: sorted with their positions,
/// it is the smallest position that follows an equal name.
Ident first_repeat(std::span<const Ident> signals) {
  std::vector<std::pair<std::string_view, size_t>> sorted;
  sorted.reserve(signals.size());
  for (size_t i = 0; i < signals.size(); ++i) sorted.emplace_back(srcinfo::text(signals[i]), i);
  std::sort(sorted.begin(), sorted.end());
  size_t repeat = signals.size();
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].first == sorted[i - 1].first) repeat = std::min(repeat, sorted[i].second);
  return signals[repeat];
}

/// The domain of a signal list; a repeated name is an error at its second occurrence.
DomainInfo make_info(std::span<const Ident> signals) {
  kit::Arena& a = tables().store;
  size_t n = signals.size();
  auto* list = static_cast<std::string_view*>(a.alloc(2 * n * sizeof(std::string_view) + 1,
                                                       alignof(std::string_view)));
  std::string_view* sorted = list + n;
  for (size_t i = 0; i < n; ++i) list[i] = sorted[i] = srcinfo::text(signals[i]);
  std::sort(sorted, sorted + n);
  if (std::adjacent_find(sorted, sorted + n) != sorted + n)
    fail(first_repeat(signals), "Symbol declared twice");
  return DomainInfo{{list, n}, {sorted, n}};
}

void do_domain(const rgast::DomainDecl& d) {
  std::string_view name = srcinfo::text(d.name);
  if (tables().domains.contains(name)) fail(d.name, "Domain name already used");
  if (d.signals.empty()) fail(d.name, "Domain is empty");
  tables().domains.insert(name, tables().store.make<DomainInfo>(make_info(d.signals)));
}

void dolit(const DomainInfo& dom, const rgast::Literal& l) {
  if (!has(dom, srcinfo::text(l.name))) fail(l.name, "Symbol not in domain");
}

void do_call(const DomainInfo& dom, Ident callee) {
  LangEntry* const* found = tables().languages.find(srcinfo::text(callee));
  if (!found) fail(callee, "Language name unknown");
  LangEntry* it = *found;
  if (it->ok_for == &dom) return;
  const DomainInfo* called = it->info;
  if (called != &dom && !std::includes(dom.members.begin(), dom.members.end(),
                                       called->members.begin(), called->members.end()))
    fail(callee, "Bad call: uncompatible language domain");
  it->ok_for = &dom;
}

/// Depth first, left to right; recursion only over the tree's depth.
void do_exp(const DomainInfo& dom, const rgast::Exp* e) {
  switch (e->kind) {
    case rgast::ExpKind::Mono:
      for (const rgast::Literal& l : e->mono()) dolit(dom, l);
      return;
    case rgast::ExpKind::Star:
    case rgast::ExpKind::Eps:
    case rgast::ExpKind::Prefix:
    case rgast::ExpKind::Rep:
      do_exp(dom, e->sub());
      return;
    case rgast::ExpKind::Seq:
    case rgast::ExpKind::Union:
      for (const rgast::Exp* k : e->kids()) do_exp(dom, k);
      return;
    case rgast::ExpKind::Call:
      do_call(dom, e->name());
      return;
  }
}

void do_language(const rgast::LanguageDecl& l) {
  std::string_view name = srcinfo::text(l.name);
  Tables& t = tables();
  if (t.languages.contains(name)) fail(l.name, "Language name already used");
  const DomainInfo* info = nullptr;
  if (l.domain.kind == rgast::DomainRefKind::Inline) {
    info = t.store.make<DomainInfo>(make_info(l.domain.signals));
  } else {
    const DomainInfo* const* d = t.domains.find(srcinfo::text(l.domain.name));
    if (!d) fail(l.domain.name, "Domain name unknown");
    info = *d;
  }
  do_exp(*info, l.body);
  t.languages.insert(name, t.store.make<LangEntry>(l, info, nullptr));
}

const LangEntry& entry(std::string_view name) {
  LangEntry* const* e = tables().languages.find(name);
  if (!e) throw std::logic_error("check: undeclared language " + std::string(name));
  return **e;
}

}  // namespace

void doit(const rgast::DeclList& decls) {
  size_t languages = 0;
  for (const rgast::Decl& d : decls) languages += d.kind == rgast::DeclKind::Language;
  tables().languages.reserve(tables().languages.size() + languages);
  tables().domains.reserve(tables().domains.size() + decls.size() - languages);
  for (const rgast::Decl& d : decls) {
    if (d.kind == rgast::DeclKind::Domain)
      do_domain(d.domain);
    else
      do_language(d.language);
  }
}

const DomainInfo& find_domain(std::string_view name) {
  const DomainInfo* const* d = tables().domains.find(name);
  if (!d) throw std::logic_error("check: undeclared domain " + std::string(name));
  return **d;
}

const rgast::Exp* language_def(std::string_view name) { return entry(name).decl.body; }

const rgast::LanguageDecl& language_decl(std::string_view name) { return entry(name).decl; }

const DomainInfo& domain_of_language(std::string_view name) { return *entry(name).info; }

std::span<const std::string_view> domain_list(const DomainInfo& d) { return d.signals; }

void reset() {
  tables().languages.clear();
  tables().domains.clear();
  tables().store.reset();
}

}  // namespace check
