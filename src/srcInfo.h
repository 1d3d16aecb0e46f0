// Source information: from an identifier occurrence of the syntax tree to
// its lexeme, so that later stages can point at identifiers in messages, and
// to its name: every distinct text gets a dense number when first recorded,
// so that later stages index arrays by name instead of hashing texts.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "kit/lexeme.h"

namespace srcinfo {

/// An identifier occurrence as recorded: its name and its offset in its
/// source, eight bytes, since a large source holds millions of them. Its text
/// is its name's; its line and columns are found from its offset when a
/// message asks for them.
struct Occurrence {
  uint32_t name;
  uint32_t offset;
};

namespace detail {
inline constexpr unsigned kChunkBits = 18;
/// The records by number, in chunks of 1 << kChunkBits that never move.
inline std::vector<Occurrence*> g_chunks;
/// The texts by name (the name table's copies).
inline const std::string_view* g_texts = nullptr;
}  // namespace detail

/// An identifier occurrence: the handle the syntax tree carries, the number
/// of the occurrence's record, four bytes (a literal is eight). Two
/// occurrences of the same text are different handles, valid for the whole
/// run; the default handle is no identifier.
class Ident {
 public:
  constexpr Ident() = default;
  constexpr Ident(std::nullptr_t) {}
  static Ident of(uint32_t number) {
    Ident i;
    i.number_ = number;
    return i;
  }
  uint32_t number() const { return number_; }
  const Occurrence* operator->() const {
    constexpr uint32_t kMask = (uint32_t{1} << detail::kChunkBits) - 1;
    return &detail::g_chunks[number_ >> detail::kChunkBits][number_ & kMask];
  }
  explicit operator bool() const { return number_ != 0; }
  friend bool operator==(Ident, Ident) = default;
  friend auto operator<=>(Ident, Ident) = default;

 private:
  uint32_t number_ = 0;  // 0: no identifier; records count from 1
};

/// The number of a text that no occurrence has.
constexpr uint32_t kNoName = UINT32_MAX;

/// Records an identifier token's lexeme, its position kept as given; returns
/// the occurrence's handle.
Ident set(const kit::Lexeme& lx);
/// Notes that the lexer is about to scan `source` from byte `from` on, at
/// line `line` of a line that starts at offset `line_start` (which may lie
/// before `from`): the positions of the identifiers recorded by `record`.
void add_source(std::string_view source, size_t from, long line, size_t line_start);
/// Records an identifier of the source last added, whose text `text` is;
/// its position follows from its offset, counting lines at every '\n'.
Ident record(std::string_view text);
/// Forgets every recorded occurrence, name and source (tests and fuzzing:
/// the handles given so far die).
void reset();
/// The lexeme of that occurrence: its text, line and columns.
kit::Lexeme get(Ident id);
/// The identifier's text.
inline std::string_view text(Ident id) { return detail::g_texts[id->name]; }
/// The identifier's name: equal texts, equal names; names count from 0.
inline uint32_t name(Ident id) { return id->name; }
/// How many names there are: every name is below.
uint32_t name_count();
/// The name of a text recorded so far, or `kNoName`.
uint32_t find_name(std::string_view text);

}  // namespace srcinfo

template <>
struct std::hash<srcinfo::Ident> {
  size_t operator()(srcinfo::Ident i) const noexcept { return std::hash<uint32_t>()(i.number()); }
};
