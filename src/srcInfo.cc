// Source information: every recorded identifier is kept in a process-wide
// table of chunks, which never move, so that the record's number can serve
// as the identifier occurrence's handle for the run. Names are
// numbered in the order their texts are first met. Positions are found
// again from the sources: the offsets of their newlines are listed the first
// time a message needs a position in one.
#include "srcInfo.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kit/arena.h"

namespace srcinfo {
namespace {

/// The bytes of a text of at most eight bytes as one word, which with the
/// size tells the text apart from every other; the first eight bytes of a
/// longer one. Read in at most two loads, never past the text.
uint64_t word_of(const char* p, size_t n) {
  auto load32 = [](const char* q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    return uint64_t{v};
  };
  if (n > 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (n >= 4) return load32(p) | load32(p + n - 4) << 32;
  if (n == 0) return 0;
  auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

/// Texts to names: open addressing over slots that hold a short text whole,
/// so that finding the name of most identifiers reads one slot and compares
/// two words. Every text is copied when first met: a name outlives the
/// source that first showed it (tests read many).
class Names {
 public:
  uint32_t intern(std::string_view t) {
    if (slots_.empty()) grow();
    uint64_t w = word_of(t.data(), t.size());
    for (size_t i = hash(w, t.size());; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.name == 0) return add(w, t);
      if (matches(s, w, t)) return s.name - 1;
    }
  }

  uint32_t find(std::string_view t) const {
    return find_if(t, [this, t](const Slot& s, uint64_t w) { return matches(s, w, t); });
  }

  /// find() for a text of at most eight bytes: its word and size tell it
  /// apart, so that no bytes are compared and nothing is called.
  uint32_t find_short(std::string_view t) const {
    return find_if(t, [t](const Slot& s, uint64_t w) { return s.word == w && s.size == t.size(); });
  }

  uint32_t count() const { return static_cast<uint32_t>(texts_.size()); }

  void clear() {
    slots_.clear();
    texts_.clear();
    copies_.reset();
    detail::g_texts = nullptr;
  }

 private:
  struct Slot {
    uint64_t word = 0;
    uint32_t size = 0;
    uint32_t name = 0;  // the name plus one; 0: free
  };

  // The high bits of a product depend on every bit of the word: names that
  // differ only in their last bytes spread over the whole table.
  size_t hash(uint64_t w, size_t n) const {
    return static_cast<size_t>(((w + n) * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  bool matches(const Slot& s, uint64_t w, std::string_view t) const {
    if (s.word != w || s.size != t.size()) return false;
    return t.size() <= 8 || std::memcmp(texts_[s.name - 1].data() + 8, t.data() + 8, t.size() - 8) == 0;
  }
  size_t mask() const { return slots_.size() - 1; }
  template <class Match>
  uint32_t find_if(std::string_view t, Match match) const {
    if (slots_.empty()) return kNoName;
    uint64_t w = word_of(t.data(), t.size());
    for (size_t i = hash(w, t.size());; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.name == 0) return kNoName;
      if (match(s, w)) return s.name - 1;
    }
  }
  /// Enters a text that is not there; kept off the path of the texts found.
  [[gnu::noinline]] uint32_t add(uint64_t w, std::string_view t) {
    if (2 * (texts_.size() + 1) > slots_.size()) grow();
    size_t i = hash(w, t.size());
    while (slots_[i].name != 0) i = (i + 1) & mask();
    slots_[i] = Slot{w, static_cast<uint32_t>(t.size()), static_cast<uint32_t>(texts_.size()) + 1};
    char* copy = static_cast<char*>(copies_.alloc(t.size() + 1, 1));
    if (!t.empty()) std::memcpy(copy, t.data(), t.size());
    texts_.emplace_back(copy, t.size());
    detail::g_texts = texts_.data();
    return slots_[i].name - 1;
  }
  void grow() {
    kit::BigVector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size());
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
    for (const Slot& s : old) {
      if (s.name == 0) continue;
      size_t i = hash(s.word, s.size);
      while (slots_[i].name != 0) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  kit::BigVector<Slot> slots_;
  unsigned shift_ = 64;  // 64 less the bits of a slot's position
  kit::BigVector<std::string_view> texts_;  // by name, in `copies_`
  kit::Arena copies_;
};

/// A source the lexer scans: where its lines start, as it counts them.
struct Source {
  std::string_view text;
  size_t from;
  long line;
  size_t line_start;
  uint32_t first;                // the number of the first record made in it
  std::vector<size_t> newlines;  // offsets of the '\n' from `from` on, once listed
  bool listed = false;

  kit::Lexeme lexeme(const char* p, uint32_t size) {
    if (!listed) {
      for (size_t i = from; i < text.size(); ++i)
        if (text[i] == '\n') newlines.push_back(i);
      listed = true;
    }
    auto off = static_cast<size_t>(p - text.data());
    auto before = std::lower_bound(newlines.begin(), newlines.end(), off);
    size_t k = static_cast<size_t>(before - newlines.begin());
    size_t start = k == 0 ? line_start : *(before - 1) + 1;
    long col = static_cast<long>(off) - static_cast<long>(start) + 1;
    return kit::Lexeme{{p, size}, line + static_cast<long>(k), col, col + size - 1};
  }
};

struct Table {
  // Chunks of `detail::g_chunks` in use, and the records in use: the first
  // is none, so that no identifier has the number 0.
  // In huge pages where the system has them: a large source fills many.
  std::vector<kit::BigBuffer> chunks;
  uint32_t count = 1;
  // Where record `count` goes and the end of its chunk; equal when a chunk
  // must be found or made first.
  Occurrence* next = nullptr;
  Occurrence* limit = nullptr;
  // The source that records are made in: their offsets count from here.
  const char* base = nullptr;
  Names names;
  // Newest last: a source's memory may be reused by a later one.
  std::vector<Source> sources;
  // The positions of occurrences recorded with their lexeme.
  std::unordered_map<Ident, kit::Lexeme> placed;
};

[[gnu::always_inline]] inline Table& table() {
  static auto* t = new Table;
  return *t;
}

}  // namespace

namespace {

/// The text's offset in the current source; meaningless for a text outside
/// it (a record made with its lexeme, whose position is kept as given).
/// Sources are at most 2 GiB, so offsets fit.
uint32_t offset_in(const Table& t, std::string_view text) {
  return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(text.data()) -
                               reinterpret_cast<std::uintptr_t>(t.base));
}

/// Makes room for the record numbered `n`, the first of a new chunk.
[[gnu::noinline]] void add_chunk(Table& t, uint32_t n) {
  // Sources are at most 2 GiB: their identifiers are numbered far below 2^32.
  if (n == UINT32_MAX) throw std::bad_alloc();
  // Records are written before they are read: only the first, which no
  // identifier has, is set here.
  t.chunks.emplace_back(sizeof(Occurrence) << detail::kChunkBits);
  auto* chunk = reinterpret_cast<Occurrence*>(t.chunks.back().data());
  chunk[0] = Occurrence{0, 0};
  detail::g_chunks.push_back(chunk);
}

/// Records an occurrence whose text is long or has no name yet, or whose
/// chunk is not ready: kept off the path of the others, which calls nothing.
[[gnu::noinline]] Ident record_slow(Table& t, std::string_view text) {
  uint32_t n = t.count;
  if (t.next == t.limit) {
    if ((n >> detail::kChunkBits) == t.chunks.size()) add_chunk(t, n);
    Occurrence* chunk = detail::g_chunks[n >> detail::kChunkBits];
    t.next = chunk + (n & ((uint32_t{1} << detail::kChunkBits) - 1));
    t.limit = chunk + (size_t{1} << detail::kChunkBits);
  }
  // Sizes and names fit, as numbers do.
  *t.next++ = Occurrence{t.names.intern(text), offset_in(t, text)};
  t.count = n + 1;
  return Ident::of(n);
}

}  // namespace

Ident record(std::string_view text) {
  Table& t = table();
  if (text.size() > 8 || t.next == t.limit) return record_slow(t, text);
  uint32_t name = t.names.find_short(text);
  if (name == kNoName) return record_slow(t, text);
  *t.next++ = Occurrence{name, offset_in(t, text)};
  return Ident::of(t.count++);
}

Ident set(const kit::Lexeme& lx) {
  Ident id = record(lx.text);
  table().placed.emplace(id, lx);
  return id;
}

void add_source(std::string_view source, size_t from, long line, size_t line_start) {
  Table& t = table();
  std::vector<Source>& s = t.sources;
  t.base = source.data();
  if (!s.empty() && s.back().text.data() == source.data() && s.back().text.size() == source.size() &&
      s.back().from == from && s.back().line == line && s.back().line_start == line_start)
    return;
  s.push_back(Source{source, from, line, line_start, t.count, {}});
}

kit::Lexeme get(Ident id) {
  Table& t = table();
  if (auto it = t.placed.find(id); it != t.placed.end()) return it->second;
  // The newest source whose records start at or before this one holds it.
  auto after = std::upper_bound(t.sources.begin(), t.sources.end(), id.number(),
                                [](uint32_t n, const Source& s) { return n < s.first; });
  if (after == t.sources.begin()) return kit::Lexeme{text(id), 0, 0, 0};
  Source& s = *(after - 1);
  auto size = static_cast<uint32_t>(text(id).size());
  return s.lexeme(s.text.data() + id->offset, size);
}

void reset() {
  // The chunks are kept for the next records.
  table().count = 1;
  table().next = table().limit = nullptr;
  table().names.clear();
  table().sources.clear();
  table().base = nullptr;
  table().placed.clear();
}

uint32_t name_count() { return table().names.count(); }

uint32_t find_name(std::string_view text) { return table().names.find(text); }

}  // namespace srcinfo
