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

/// Texts to names: open addressing over slots that hold a short text whole,
/// so that finding the name of most identifiers reads one slot and compares
/// two words. Every text is copied when first met: a name outlives the
/// source that first showed it (tests read many). The slots in use are
/// published to `detail::g_recorder` for the inline path of `record`.
class Names {
 public:
  Names() { publish(); }

  uint32_t intern(std::string_view t) {
    if (slots_.empty()) grow();
    uint64_t w = key_of(t);
    for (size_t i = hash(w, t.size());; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.name == 0) return add(w, t, i);
      if (matches(s, w, t)) return s.name - 1;
    }
  }

  uint32_t find(std::string_view t) const {
    if (slots_.empty()) return kNoName;
    uint64_t w = key_of(t);
    for (size_t i = hash(w, t.size());; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.name == 0) return kNoName;
      if (matches(s, w, t)) return s.name - 1;
    }
  }

  uint32_t count() const { return static_cast<uint32_t>(texts_.size()); }

  void clear() {
    slots_.clear();
    texts_.clear();
    copies_.reset();
    detail::g_texts = nullptr;
    publish();
  }

 private:
  using Slot = detail::NameSlot;

  /// A slot's word: a short text's bytes, which the inline path of `record`
  /// compares; for a longer one a mix of all its bytes, so that names that
  /// share their first eight bytes (`signal_000001`, `rose(sig_a)`) do not
  /// all probe one run of slots.
  static uint64_t key_of(std::string_view t) {
    if (t.size() <= 8) return word_of(t.data(), t.size());
    constexpr uint64_t kMix = 0x9e3779b97f4a7c15ULL;
    uint64_t h = 0, v;
    for (size_t i = 0; i + 8 < t.size(); i += 8) {
      std::memcpy(&v, t.data() + i, 8);
      h = (h ^ v) * kMix;
      h ^= h >> 29;
    }
    std::memcpy(&v, t.data() + t.size() - 8, 8);  // the last eight, maybe overlapping
    h = (h ^ v) * kMix;
    return h ^ h >> 32;
  }
  size_t hash(uint64_t w, size_t n) const { return detail::slot_of(w, n, shift_); }
  bool matches(const Slot& s, uint64_t w, std::string_view t) const {
    if (s.word != w || s.size != t.size()) return false;
    return t.size() <= 8 || std::memcmp(texts_[s.name - 1].data(), t.data(), t.size()) == 0;
  }
  size_t mask() const { return slots_.size() - 1; }
  /// Enters a text that is not there at `i`, the free slot its search ended
  /// on; kept off the path of the texts found.
  [[gnu::noinline]] uint32_t add(uint64_t w, std::string_view t, size_t i) {
    if (2 * (texts_.size() + 1) > slots_.size()) {
      grow();
      i = hash(w, t.size());
      while (slots_[i].name != 0) i = (i + 1) & mask();
    }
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
    publish();
  }
  /// Shows the slots to the inline path; with none yet, two free ones that
  /// every search lands on.
  void publish() {
    static const Slot kNone[2] = {};
    detail::g_recorder.slots = slots_.empty() ? kNone : slots_.data();
    detail::g_recorder.shift = slots_.empty() ? 63 : shift_;
    detail::g_recorder.mask = slots_.empty() ? 1 : mask();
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
  // The chunks of `detail::g_chunks`, in huge pages where the system has
  // them: a large source fills many. The records in use, where the next
  // goes and the source their offsets count from are `detail::g_recorder`'s.
  std::vector<kit::BigBuffer> chunks;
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

}  // namespace

namespace detail {

// The text is long or has no name yet, or its chunk is not ready.
uint32_t record_slow(const char* text, size_t size) {
  Table& t = table();
  Recorder& r = g_recorder;
  if (r.next == r.limit) {
    uint32_t n = r.count;
    if ((n >> kChunkBits) == t.chunks.size()) add_chunk(t, n);
    Occurrence* chunk = g_chunks[n >> kChunkBits];
    r.next = chunk + (n & ((uint32_t{1} << kChunkBits) - 1));
    r.limit = chunk + (size_t{1} << kChunkBits);
  }
  return t.names.intern(std::string_view(text, size));
}

}  // namespace detail

Ident set(const kit::Lexeme& lx) {
  Ident id = record(lx.text);
  table().placed.emplace(id, lx);
  return id;
}

void add_source(std::string_view source, size_t from, long line, size_t line_start) {
  Table& t = table();
  std::vector<Source>& s = t.sources;
  detail::g_recorder.base = source.data();
  if (!s.empty() && s.back().text.data() == source.data() && s.back().text.size() == source.size() &&
      s.back().from == from && s.back().line == line && s.back().line_start == line_start)
    return;
  s.push_back(Source{source, from, line, line_start, detail::g_recorder.count, {}});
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
  detail::Recorder& r = detail::g_recorder;
  r.count = 1;
  r.next = r.limit = nullptr;
  r.base = nullptr;
  table().names.clear();
  table().sources.clear();
  table().placed.clear();
}

uint32_t name_count() { return table().names.count(); }

uint32_t find_name(std::string_view text) { return table().names.find(text); }

uint32_t intern_name(std::string_view text) { return table().names.intern(text); }

}  // namespace srcinfo
