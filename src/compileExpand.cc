// Call expansion, refused when the result would be too large (in the one
// wording of every pass's refusals), and the inlining of calls under prefix
// forms. Unchanged subtrees are shared, never copied; a language's size and
// expansion are remembered by the number of its name.
#include <stdexcept>
#include <string>

#include "check.h"
#include "compileExpand.h"

namespace compile {
namespace {

using rgast::Exp;
using rgast::ExpKind;

Size expanded_size(const Exp* e);

Size size_of_language(uint32_t lang) {
  return judged(lang_memo().size_of_lang, lang, expanded_size);
}

/// Nodes and height of the expression once every call is replaced.
Size expanded_size(const Exp* e) {
  switch (e->kind) {
    case ExpKind::Mono:
      return {1, 1};
    case ExpKind::Call:
      return size_of_language(name_of(e));
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
    case ExpKind::Seq:
    case ExpKind::Union:
    case ExpKind::Rep:
    case ExpKind::Imply:
      break;
  }
  return size_over(1, e->kids(), expanded_size);
}

const Exp* do_expand(const Exp* e);

/// One copy per language while its arena lives: call sites share it.
const Exp* expansion_of_language(uint32_t lang) {
  if (const Exp* const* known = lang_memo().expansion_of_lang.find(lang)) return *known;
  const Exp* r = do_expand(check::language_def(lang));
  insert_by_name(lang_memo().expansion_of_lang, lang, r);
  return r;
}

const Exp* do_expand(const Exp* e) {
  return replace_calls(e, [](const Exp* call) {
    return expansion_of_language(name_of(call));
  });
}

/// The subject of the refusals of a language's own expansion.
auto calls_in(std::string_view lang) {
  return [lang] { return "the calls in " + std::string(lang); };
}

// ---- Inlining under prefix forms ----------------------------------------

/// Every call in `e` replaced, each through `inline_call`.
const Exp* inline_all(const Exp* e, std::string_view lang) {
  return replace_calls(e, [lang](const Exp* call) { return inline_call(call, lang); });
}

/// What inlining under prefix forms adds (the expanded operands' nodes) and
/// the height of its result, known before anything is built.
Size size_under_prefix(const Exp* e) {
  if (!e->has_prefix()) return {0, e->depth};
  if (e->kind == ExpKind::Prefix) {
    Size s = expanded_size(e->sub());
    return {s.nodes, sat_add(s.depth, 1)};
  }
  return size_over(0, e->kids(), size_under_prefix);
}

const Exp* do_under_prefix(const Exp* e, std::string_view lang) {
  if (!e->has_prefix()) return e;
  switch (e->kind) {
    case ExpKind::Prefix:
      return rewrap(e, inline_all(e->sub(), lang));
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Rep:
      return rewrap(e, do_under_prefix(e->sub(), lang));
    case ExpKind::Seq:
    case ExpKind::Union:
      return map_kids(e, [&](const Exp* k) { return do_under_prefix(k, lang); });
    case ExpKind::Mono:
    case ExpKind::Call:
    case ExpKind::Imply:
      break;
  }
  throw std::logic_error("under_prefix: a leaf marked with a prefix");
}

}  // namespace

// Checked whole first, so that nothing too large or too deep is built.
const Exp* under_prefix(const Exp* e, std::string_view lang) {
  if (!e->has_prefix()) return e;
  Size s = size_under_prefix(e);
  uint64_t left = lang_memo().budget;  // charged by the inlining itself
  charge(left, s.nodes, s.depth, calls_in(lang));
  return do_under_prefix(e, lang);
}

const Exp* inline_call(const Exp* call, std::string_view lang) {
  Size s = size_of_language(name_of(call));
  charge(lang_memo().budget, s.nodes, s.depth, calls_in(lang));
  return expansion_of_language(name_of(call));
}

const Exp* expand_under_prefix(const Exp* e, std::string_view lang) {
  lang_memo().budget = kMaxExpandedNodes;
  return under_prefix(e, lang);
}

const Exp* expand(const Exp* e) { return expand(e, "the expression"); }

const Exp* expand(const Exp* e, std::string_view lang) {
  Size s = expanded_size(e);
  uint64_t budget = kMaxExpandedNodes;
  charge(budget, s.nodes, s.depth, calls_in(lang));
  return do_expand(e);
}

}  // namespace compile
