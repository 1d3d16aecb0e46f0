// Semantic checks of the declarations and the two tables of declared names
// (domains, languages) that expansion, normalisation and the emitter read.
// Both tables are arrays indexed by name number (`srcinfo::name`), so that
// no text is hashed or compared once the identifiers are recorded.
#include "check.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "kit/arena.h"
#include "kit/errors.h"
#include "srcInfo.h"

namespace check {
namespace {

using rgast::Ident;

struct LangEntry {
  // In the list checked, which outlives the tables' use; null where the name
  // declares no language. The body is kept here too, since the compilation
  // asks for it at every call.
  const rgast::LanguageDecl* decl;
  const rgast::Exp* body;
  const DomainInfo* info;  // in the store, shared by the languages of a named domain
  // The caller's domain that this language was last found compatible with.
  const DomainInfo* ok_for;
};

struct Tables {
  // Every domain, named or written inline; an arena keeps addresses: a
  // language's entry points at its domain.
  kit::Arena store;
  // By name number; null where the name declares nothing.
  kit::BigVector<const DomainInfo*> domains;
  // By name number, in place: a call's check reads its callee's entry with
  // one load from the name, not two.
  kit::BigVector<LangEntry> languages;
  // By name number: the signals of `marked` hold `epoch`, so that a
  // literal's membership is one load.
  kit::BigVector<uint32_t> mark;
  const DomainInfo* marked = nullptr;
  uint32_t epoch = 0;
  // By position in the declaration list.
  kit::BigVector<const DomainInfo*> by_decl;
};

Tables& tables() {
  static auto* t = new Tables;
  return *t;
}

/// The entry of that name, or null; names recorded after the tables were sized declare nothing.
template <class T>
T* at(const kit::BigVector<T*>& by_name, uint32_t name) {
  return name < by_name.size() ? by_name[name] : nullptr;
}

[[noreturn]] void fail(Ident at, const char* msg) {
  throw kit::errors::Compile_error(srcinfo::get(at), msg);
}
[[noreturn]] void fail(Ident at, const std::string& msg) { fail(at, msg.c_str()); }

/// Marks the signals of `d` for `dolit`; consecutive languages often share a domain.
void mark_domain(Tables& t, const DomainInfo& d) {
  if (t.marked == &d) return;
  t.marked = &d;
  if (++t.epoch == 0) {  // wrapped: stale marks could match again
    std::fill(t.mark.begin(), t.mark.end(), 0);
    t.epoch = 1;
  }
  for (uint32_t name : d.names) t.mark[name] = t.epoch;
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
  auto* list = static_cast<std::string_view*>(
      a.alloc(n * sizeof(std::string_view) + 1, alignof(std::string_view)));
  auto* names = static_cast<uint32_t*>(a.alloc(n * sizeof(uint32_t) + 1, alignof(uint32_t)));
  for (size_t i = 0; i < n; ++i) {
    list[i] = srcinfo::text(signals[i]);
    names[i] = srcinfo::name(signals[i]);
  }
  // Equal texts have equal names: a repeat shows among the names, which sort faster.
  std::sort(names, names + n);
  if (std::adjacent_find(names, names + n) != names + n)
    fail(first_repeat(signals), "Symbol declared twice");
  return DomainInfo{{list, n}, {names, n}};
}

void do_domain(const rgast::DomainDecl& d) {
  Tables& t = tables();
  uint32_t name = srcinfo::name(d.name);
  if (t.domains[name]) fail(d.name, "Domain name already used");
  if (d.signals.empty()) fail(d.name, "Domain is empty");
  t.domains[name] = t.store.make<DomainInfo>(make_info(d.signals));
}

/// What a language's body is checked against: its domain, whose signals hold
/// `epoch` in `mark`.
struct Scope {
  const DomainInfo& dom;
  const uint32_t* mark;
  uint32_t epoch;
};

void dolit(const Scope& s, const rgast::Literal& l) {
  // A sampled value's name is no signal's: it reads its signal, which must be
  // the domain's.
  if (s.mark[l.number] != s.epoch) [[unlikely]]
    if (!l.sampled || s.mark[rgast::signal_of(l)] != s.epoch) fail(l.name, "Symbol not in domain");
}

void do_call(const DomainInfo& dom, Ident callee) {
  LangEntry& it = tables().languages[srcinfo::name(callee)];
  if (!it.decl) fail(callee, "Language name unknown");
  if (it.ok_for == &dom) return;
  // An implication's ok latches a failure: it says nothing of words to continue.
  if (it.body->kind == rgast::ExpKind::Imply)
    fail(callee, "'" + std::string(srcinfo::text(callee)) + "' is an implication and cannot be called");
  const DomainInfo* called = it.info;
  if (called != &dom && !std::includes(dom.names.begin(), dom.names.end(),
                                       called->names.begin(), called->names.end()))
    fail(callee, "Bad call: uncompatible language domain");
  it.ok_for = &dom;
}

/// Depth first, left to right; recursion only over the tree's depth.
void do_exp(const Scope& s, const rgast::Exp* e) {
  switch (e->kind) {
    case rgast::ExpKind::Mono:
      for (const rgast::Literal& l : e->mono()) dolit(s, l);
      return;
    case rgast::ExpKind::Star:
    case rgast::ExpKind::Eps:
    case rgast::ExpKind::Prefix:
    case rgast::ExpKind::Rep:
      do_exp(s, e->sub());
      return;
    case rgast::ExpKind::Seq:
    case rgast::ExpKind::Union:
      for (const rgast::Exp* k : e->kids()) do_exp(s, k);
      return;
    case rgast::ExpKind::Imply:
      // In source order: the disable condition, a Mono kid stored last, comes first.
      if (e->disable()) do_exp(s, e->disable());
      do_exp(s, e->antecedent());
      do_exp(s, e->consequent());
      return;
    case rgast::ExpKind::Call:
      do_call(s.dom, e->name());
      return;
  }
}

void do_language(const rgast::LanguageDecl& l) {
  Tables& t = tables();
  uint32_t name = srcinfo::name(l.name);
  if (t.languages[name].decl) fail(l.name, "Language name already used");
  const DomainInfo* info = nullptr;
  if (l.domain.kind == rgast::DomainRefKind::Inline) {
    info = t.store.make<DomainInfo>(make_info(l.domain.signals));
  } else {
    info = t.domains[srcinfo::name(l.domain.name)];
    if (!info) fail(l.domain.name, "Domain name unknown");
  }
  mark_domain(t, *info);
  do_exp(Scope{*info, t.mark.data(), t.epoch}, l.body);
  t.languages[name] = LangEntry{&l, l.body, info, nullptr};
  t.by_decl.push_back(info);
}

/// The entry of a declared language, or null.
const LangEntry* declared(uint32_t name) {
  const kit::BigVector<LangEntry>& by_name = tables().languages;
  return name < by_name.size() && by_name[name].decl ? &by_name[name] : nullptr;
}

const LangEntry& entry(uint32_t name) {
  const LangEntry* e = declared(name);
  if (!e) throw std::logic_error("check: undeclared language number " + std::to_string(name));
  return *e;
}

const LangEntry& entry(std::string_view name) {
  const LangEntry* e = declared(srcinfo::find_name(name));
  if (!e) throw std::logic_error("check: undeclared language " + std::string(name));
  return *e;
}

}  // namespace

void prefetch_callees(const rgast::Exp* body) {
  const LangEntry* by_name = tables().languages.data();
  rgast::some_calls(body, [&](const rgast::Exp* call) {
    __builtin_prefetch(by_name + srcinfo::name(call->name()));
  });
}

void prefetch_ahead(const rgast::DeclList& decls, std::span<const DomainInfo* const> domains,
                    size_t i) {
  if (i + 2 < decls.size() && domains[i + 2]) {
    __builtin_prefetch(domains[i + 2]);
    prefetch_callees(decls[i + 2].language.body);
  }
  if (i + 1 < decls.size() && domains[i + 1]) {
    const DomainInfo& d = *domains[i + 1];
    for (size_t k = 0; k < d.names.size(); ++k) {
      __builtin_prefetch(d.signals[k].data());
      srcinfo::prefetch_name(d.names[k]);
    }
    __builtin_prefetch(decls[i + 1].language.body);
    // A call writes its callee's node name and signals.
    rgast::some_calls(decls[i + 1].language.body, [](const rgast::Exp* call) {
      uint32_t name = srcinfo::name(call->name());
      srcinfo::prefetch_name(name);
      __builtin_prefetch(domain_of_language(name).signals.data());
    });
  }
}


void doit(const rgast::DeclList& decls) {
  // Every name the declarations use is recorded by now.
  tables().languages.resize(srcinfo::name_count());
  tables().domains.resize(srcinfo::name_count());
  tables().mark.resize(srcinfo::name_count());
  tables().by_decl.clear();
  tables().by_decl.reserve(decls.size());
  for (size_t i = 0; i < decls.size(); ++i) {
    const rgast::Decl& d = decls[i];
    // Two declarations ahead: checking one is quicker than a load from memory.
    if (i + 2 < decls.size() && decls[i + 2].kind == rgast::DeclKind::Language)
      prefetch_callees(decls[i + 2].language.body);
    if (d.kind == rgast::DeclKind::Domain) {
      do_domain(d.domain);
      tables().by_decl.push_back(nullptr);
    } else {
      do_language(d.language);
    }
  }
}

std::span<const DomainInfo* const> domains_by_decl() { return tables().by_decl; }

const DomainInfo& find_domain(std::string_view name) {
  const DomainInfo* d = at(tables().domains, srcinfo::find_name(name));
  if (!d) throw std::logic_error("check: undeclared domain " + std::string(name));
  return *d;
}

const rgast::Exp* language_def(std::string_view name) { return entry(name).body; }

const rgast::LanguageDecl& language_decl(std::string_view name) { return *entry(name).decl; }

const DomainInfo& domain_of_language(std::string_view name) { return *entry(name).info; }

std::span<const std::string_view> domain_list(const DomainInfo& d) { return d.signals; }

const rgast::Exp* language_def(uint32_t name) { return entry(name).body; }

const rgast::LanguageDecl& language_decl(uint32_t name) { return *entry(name).decl; }

const DomainInfo& domain_of_language(uint32_t name) { return *entry(name).info; }

void reset() {
  tables().languages.clear();
  tables().domains.clear();
  tables().mark.clear();
  tables().marked = nullptr;
  tables().by_decl.clear();
  tables().store.reset();
}

}  // namespace check
