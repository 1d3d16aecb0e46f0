// Lustre names. Keywords are matched by their bytes packed in a word; node
// names can only clash when one language is named like another with "_core"
// added, which is checked by name number (or, under -cover, with "_cover"
// added to an assertion's name).
#include "lustreNames.h"

#include <cstdint>
#include <unordered_set>

#include "kit/errors.h"
#include "kit/namemap.h"
#include "nodeShape.h"
#include "rgLexer.h"
#include "srcInfo.h"

namespace lustrenames {
namespace {

/// The bytes of a word of at most eight, first byte lowest: one compare per keyword.
constexpr uint64_t pack(std::string_view w) {
  uint64_t k = 0;
  for (size_t i = w.size(); i-- > 0;) k = k << 8 | static_cast<uint8_t>(w[i]);
  return k;
}

/// An identifier of the source without a prime: a letter or '_', then
/// letters, digits and '_'.
bool is_plain_identifier(std::string_view s) {
  return rglexer::is_identifier(s) && s.find('\'') == std::string_view::npos;
}

}  // namespace

bool is_keyword(std::string_view word) {
  // Reserved by the Lustre dialects in common use (V6, Kind 2, LustreC and
  // their code generators): a node so named is read as the keyword. Each is
  // two to eight bytes, none zero; a word that does not end in a zero byte
  // packs as a keyword only when it has the keyword's bytes and size.
  if (word.size() < 2 || word.size() > 8 || word.back() == '\0') return false;
  // The same word as `pack`'s, read in at most two loads.
  switch (srcinfo::word_of(word.data(), word.size())) {
    case pack("and"): case pack("assert"): case pack("bool"): case pack("const"):
    case pack("current"): case pack("div"): case pack("else"): case pack("enum"):
    case pack("false"): case pack("fby"): case pack("function"): case pack("if"):
    case pack("include"): case pack("int"): case pack("let"): case pack("merge"):
    case pack("mod"): case pack("node"): case pack("nor"): case pack("not"):
    case pack("of"): case pack("or"): case pack("pre"): case pack("real"):
    case pack("returns"): case pack("struct"): case pack("tel"): case pack("then"):
    case pack("true"): case pack("type"): case pack("var"): case pack("when"):
    case pack("with"): case pack("xor"):
      return true;
    default:
      return false;
  }
}

const char* unportable_signal(std::string_view name) {
  return name.find('\'') != std::string_view::npos ? "it holds a prime" : nullptr;
}

const char* unportable(std::string_view name) {
  if (is_keyword(name)) return "it is a Lustre keyword";
  if (const char* why = unportable_signal(name)) return why;
  return is_plain_identifier(name) ? nullptr
                                   : "it is not a letter or _ followed by letters, digits and _";
}

std::string node_name(std::string_view node_prefix, std::string_view lang) {
  std::string n(node_prefix);
  n += lang;
  return n;
}

void check_node_prefix(const std::string& node_prefix) {
  // Nodes are named by the prefix followed by a language's name.
  if (!node_prefix.empty() && !is_plain_identifier(node_prefix))
    throw kit::Fatal("the -prefix text must start with a letter or '_' and hold only letters, "
                     "digits and '_'");
}

void check_node_names(const rgast::DeclList& decls, std::string_view node_prefix) {
  // Language names differ and every node name is the prefix, the language's
  // name and maybe "_core", so two nodes clash exactly when one language is
  // named like another with "_core" added; the later of the two is refused.
  constexpr std::string_view kCore = nodeshape::kCoreSuffix;
  auto is_core_name = [&](std::string_view name) {
    return name.size() > kCore.size() && name.ends_with(kCore);
  };
  bool any_core = false;
  for (const auto& d : decls)
    any_core = any_core || (d.kind == rgast::DeclKind::Language &&
                            is_core_name(srcinfo::text(d.language.name)));
  // By name number. A base that names no identifier names no language either.
  kit::DenseMap<char> seen;   // the languages so far, when some name ends in "_core"
  kit::DenseMap<char> cores;  // those named X_core, by X
  for (const auto& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    const rgast::LanguageDecl& l = d.language;
    std::string_view name = srcinfo::text(l.name);
    if (is_keyword(node_prefix.empty() ? name : node_name(node_prefix, name)))
      throw kit::errors::Compile_error(srcinfo::get(l.name), "Node name is a Lustre keyword");
    if (!any_core) continue;
    bool is_core = is_core_name(name);
    uint32_t base = is_core ? srcinfo::find_name(name.substr(0, name.size() - kCore.size()))
                            : srcinfo::kNoName;
    if (cores.contains(srcinfo::name(l.name)) || (base != srcinfo::kNoName && seen.contains(base)))
      throw kit::errors::Compile_error(srcinfo::get(l.name), "Node name already used");
    seen.insert(srcinfo::name(l.name), 0);
    if (base != srcinfo::kNoName) cores.insert(base, 0);
  }
}

void check_cover_names(const rgast::DeclList& decls) {
  constexpr std::string_view kCover = nodeshape::kCoverSuffix;
  std::unordered_set<std::string_view> assertions, covers;  // so far: P, and names P_cover
  for (const auto& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    const rgast::LanguageDecl& l = d.language;
    std::string_view name = srcinfo::text(l.name);
    bool clash = name.size() > kCover.size() && name.ends_with(kCover) &&
                 assertions.contains(name.substr(0, name.size() - kCover.size()));
    if (l.body->kind == rgast::ExpKind::Imply) {
      clash = clash || covers.contains(name);
      assertions.insert(name);
    }
    if (clash) throw kit::errors::Compile_error(srcinfo::get(l.name), "Node name already used");
    if (name.size() > kCover.size() && name.ends_with(kCover))
      covers.insert(name.substr(0, name.size() - kCover.size()));
  }
}

}  // namespace lustrenames
