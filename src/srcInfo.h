// Source information: from an identifier occurrence of the syntax tree to
// its lexeme, so that later stages can point at identifiers in messages, and
// to its name: every distinct text gets a dense number when first recorded,
// so that later stages index arrays by name instead of hashing texts.
// Tested by tests/srcInfo_test.cc.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// A slot of the name table: a text of at most eight bytes is told apart by
/// its word and size alone.
struct NameSlot {
  uint64_t word = 0;
  uint32_t size = 0;
  uint32_t name = 0;  // the name plus one; 0: free
};
/// What `record` reads on its inline path, kept together: where the next
/// record goes, and the name table's slots.
struct Recorder {
  Occurrence* next = nullptr;   // where record `count` goes
  Occurrence* limit = nullptr;  // the end of its chunk: equal to `next` when none is ready
  uint32_t count = 1;           // records made, counting the one no identifier has
  const char* base = nullptr;   // the source that offsets count from
  const NameSlot* slots = nullptr;
  unsigned shift = 63;  // 64 less the bits of a slot's position
  size_t mask = 1;      // the number of slots less one
};
inline Recorder g_recorder;

/// The slot where the search for a text of that word and size begins.
inline size_t slot_of(uint64_t word, size_t size, unsigned shift) {
  // The high bits of a product depend on every bit of the word: names that
  // differ only in their last bytes spread over the whole table.
  return static_cast<size_t>(((word + size) * 0x9e3779b97f4a7c15ULL) >> shift);
}

/// `record` for what its inline path does not do: a long text, a new
/// one, a new chunk.
uint32_t record_slow(const char* text, size_t size);
}  // namespace detail

/// The bytes of a text of at most eight bytes as one word, little end first
/// and zero above, which with the size tells the text apart from every
/// other; the first eight bytes of a longer one. Read in at most two loads,
/// never past the text.
inline uint64_t word_of(const char* p, size_t n) {
  if (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    // The two loads overlap on the same bytes: or-ing them is harmless.
    return uint64_t{lo} | uint64_t{hi} << (8 * (n - 4));
  }
  if (n == 0) return 0;
  auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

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
/// Records an identifier of the source last added, whose text `text` is,
/// given `word_of` its text; its position follows from its offset, counting
/// lines at every '\n'. Most identifiers are recorded inline, with no call.
inline Ident record(std::string_view text, uint64_t word) {
  detail::Recorder& r = detail::g_recorder;
  // Sources are at most 2 GiB, so offsets fit; the offset of a text outside
  // the source (one recorded with its lexeme) means nothing and is not read.
  auto offset = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(text.data()) -
                                      reinterpret_cast<std::uintptr_t>(r.base));
  if (text.size() - 1 < 8 && r.next != r.limit) {
    // A free slot has size 0: it is never taken for the text's.
    for (size_t i = detail::slot_of(word, text.size(), r.shift);; i = (i + 1) & r.mask) {
      const detail::NameSlot& s = r.slots[i];
      if (s.word == word && s.size == text.size()) {
        *r.next++ = Occurrence{s.name - 1, offset};
        return Ident::of(r.count++);
      }
      if (s.name == 0) break;
    }
  }
  uint32_t name = detail::record_slow(text.data(), text.size());
  *r.next++ = Occurrence{name, offset};
  return Ident::of(r.count++);
}
/// The same, the word computed here.
inline Ident record(std::string_view text) { return record(text, word_of(text.data(), text.size())); }
/// Starts loading the name-table slot where the search for a text of that
/// word and size begins, for a `record` soon after: a new name's search
/// would otherwise wait on memory, the table being large when names are many.
inline void prefetch_slot(uint64_t word, size_t size) {
  const detail::Recorder& r = detail::g_recorder;
  __builtin_prefetch(r.slots + detail::slot_of(word, size, r.shift));
}
/// Forgets every recorded occurrence, name and source (tests and fuzzing:
/// the handles given so far die).
void reset();
/// The lexeme of that occurrence: its text, line and columns.
kit::Lexeme get(Ident id);
/// The identifier's text.
inline std::string_view text(Ident id) { return detail::g_texts[id->name]; }
/// The text of a name (a number that `name` gave).
inline std::string_view text_of_name(uint32_t name) { return detail::g_texts[name]; }
/// Starts loading the record of that name's text, for a `text_of_name` soon after.
inline void prefetch_name(uint32_t name) { __builtin_prefetch(detail::g_texts + name); }
/// The identifier's name: equal texts, equal names; names count from 0.
inline uint32_t name(Ident id) { return id->name; }
/// How many names there are: every name is below.
uint32_t name_count();
/// The name of a text recorded so far, or `kNoName`.
uint32_t find_name(std::string_view text);
/// The name of a text, given one if it has none, with no occurrence: the
/// names that the parser makes up (a sampled value's) and no source holds.
uint32_t intern_name(std::string_view text);

}  // namespace srcinfo

template <>
struct std::hash<srcinfo::Ident> {
  size_t operator()(srcinfo::Ident i) const noexcept { return std::hash<uint32_t>()(i.number()); }
};
