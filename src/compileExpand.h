// Call expansion: every call replaced by the called body (refused when the
// result would be too large or too deep), the inlining of calls under prefix
// forms, and the walks that rebuild only what a replacement changed.
// Tested by compileNorm_test.cc, compileRepeat_test.cc and
// compileModular_test.cc; end to end by golden_test.cc, hostile_test.cc and
// differential_test.cc.
#pragma once

#include <span>
#include <string_view>

#include "compileLimits.h"
#include "kit/frame.h"
#include "rgAst.h"

namespace compile {

/// Every call replaced by the called body. Throws `kit::Fatal` when the result
/// would be too large or too deep to compile.
const rgast::Exp* expand(const rgast::Exp* e);
/// The same for the body of language `lang`, which the refusal names.
const rgast::Exp* expand(const rgast::Exp* e, std::string_view lang);
/// The body of the language that `call` names with every call in it
/// replaced: one copy per language while its arena lives, shared by the call
/// sites. Its nodes are taken from the budget of called languages' nodes,
/// which the public entries of expansion and normalisation renew; throws
/// `kit::Fatal`, naming `lang` (the language compiled), past that budget or
/// when too deep.
const rgast::Exp* inline_call(const rgast::Exp* call, std::string_view lang);
/// Every call under a prefix form inlined (the prefix needs the positions
/// inside the called language); the rest shared, calls elsewhere kept.
/// Throws `kit::Fatal` as `expand` does.
const rgast::Exp* expand_under_prefix(const rgast::Exp* e, std::string_view lang);
/// The same within the budget left, not renewed: normalisation prepares a
/// called body this way, charged to the language being prepared.
const rgast::Exp* under_prefix(const rgast::Exp* e, std::string_view lang);

// ---- Rebuilding ----------------------------------------------------------

/// Rebuilds a Seq or Union only when some member changed: most members come
/// back as they were, and nothing is copied until one does not.
template <class F>
const rgast::Exp* map_kids(const rgast::Exp* e, F&& f) {
  std::span<const rgast::Exp* const> in = e->kids();
  size_t i = 0;
  const rgast::Exp* r = nullptr;
  for (; i < in.size(); ++i)
    if ((r = f(in[i])) != in[i]) break;
  if (i == in.size()) return e;
  kit::Frame<const rgast::Exp*> kids;
  for (size_t j = 0; j < i; ++j) kids.push(in[j]);
  kids.push(r);
  while (++i < in.size()) kids.push(f(in[i]));
  return rgast::with_kids(e, kids.items());
}

/// Star, Eps, Prefix or Rep around a new operand (the node itself when unchanged).
inline const rgast::Exp* rewrap(const rgast::Exp* e, const rgast::Exp* sub) {
  return sub == e->sub() ? e : rgast::with_sub(e, sub);
}

/// `e` with every call c replaced by `replace(c)`; only the nodes above a
/// changed one are rebuilt, and subtrees without a call are `e`'s own.
template <class Replace>
const rgast::Exp* replace_calls(const rgast::Exp* e, Replace&& replace) {
  using rgast::ExpKind;
  if (!e->has_call()) return e;
  auto again = [&replace](const rgast::Exp* k) { return replace_calls(k, replace); };
  switch (e->kind) {
    case ExpKind::Imply:  // only a whole body, prepared apart
      implication_met("replace_calls");
    case ExpKind::Mono:
      return e;
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
    case ExpKind::Rep:
      return rewrap(e, again(e->sub()));
    case ExpKind::Seq:
    case ExpKind::Union:
      return map_kids(e, again);
    case ExpKind::Call:
      return replace(e);
  }
  // Every kind has its case above, which the build checks: no bounds check.
  __builtin_unreachable();
}

}  // namespace compile
