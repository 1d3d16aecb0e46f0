// Monomials that no letter satisfies: two literals of one signal with both
// values, or literals over a signal and its sampled values that no history
// allows together.
#include "compileMono.h"

#include <unordered_map>

namespace compile {

namespace {

/// The values of (s, past(s)) that a literal over them allows, one bit per
/// pair (s * 2 + past); 0 for a literal over neither.
uint8_t pair_mask(const rgast::Literal& l, uint32_t& signal) {
  using rgast::SampledKind;
  constexpr uint8_t kNow = 0b1100, kPast = 0b1010, kRose = 0b0100, kFell = 0b0010, kStable = 0b1001,
                    kChanged = 0b0110;
  uint8_t m = kNow;
  signal = l.number;
  if (l.sampled) {
    const rgast::Sampled& v = rgast::sampled(l.number);
    if (v.kind == SampledKind::Past && v.distance > 1) return 0;  // an atom of its own
    signal = v.signal;
    switch (v.kind) {
      case SampledKind::Past:
        m = kPast;
        break;
      case SampledKind::Rose:
        m = kRose;
        break;
      case SampledKind::Fell:
        m = kFell;
        break;
      case SampledKind::Stable:
        m = kStable;
        break;
      case SampledKind::Changed:
        m = kChanged;
        break;
    }
  }
  return l.sign == rgast::Sign::Pos ? m : static_cast<uint8_t>(~m & 15);
}

}  // namespace

std::vector<const rgast::Literal*> sampled_conflict(rgast::Mono m) {
  std::unordered_map<uint32_t, uint8_t> allowed;  // by signal
  std::unordered_map<uint32_t, bool> read;        // signals whose past some literal reads
  for (const rgast::Literal& l : m) {
    uint32_t s;
    if (l.sign == rgast::Sign::Any || !pair_mask(l, s)) continue;
    if (l.sampled) read[s] = true;
  }
  for (const rgast::Literal& l : m) {
    uint32_t s;
    uint8_t k;
    if (l.sign == rgast::Sign::Any || !(k = pair_mask(l, s)) || !read.contains(s)) continue;
    auto [it, fresh] = allowed.try_emplace(s, 15);
    it->second &= k;
  }
  for (const rgast::Literal& a : m) {
    uint32_t s;
    uint8_t k;
    if (a.sign == rgast::Sign::Any || !(k = pair_mask(a, s)) || !read.contains(s) || allowed[s])
      continue;
    // A pair that says it alone, else every literal over the signal. Of
    // literals with one mask the first conflicts first: the pairs are
    // looked for among those, at most one per mask, so that a long
    // monomial is not judged pair by pair.
    std::vector<const rgast::Literal*> group, firsts;
    uint16_t seen = 0;
    for (const rgast::Literal& b : m) {
      uint32_t t;
      uint8_t kb;
      if (b.sign == rgast::Sign::Any || !(kb = pair_mask(b, t)) || t != s) continue;
      if (!(k & kb)) return {&a, &b};
      group.push_back(&b);
      if (!(seen >> kb & 1)) firsts.push_back(&b);
      seen = static_cast<uint16_t>(seen | 1u << kb);
    }
    for (const rgast::Literal* x : firsts) {
      uint32_t t;
      uint8_t kx = pair_mask(*x, t);
      for (const rgast::Literal* y : firsts)
        if (!(kx & pair_mask(*y, t))) return {x, y};
    }
    return group;
  }
  return {};
}

const rgast::Literal* conflicting_literal(rgast::Mono m) {
  using rgast::Literal;
  using rgast::Sign;
  // A monomial holds a few literals, each compared with the others with no
  // table; a long one is judged in linear time, its signs marked per name.
  constexpr size_t kFew = 16;
  bool sampled = false;
  if (m.size() <= kFew) {
    for (const Literal& a : m) {
      if (a.sign == Sign::Any) continue;
      sampled |= a.sampled;
      for (const Literal& b : m)
        if (b.number == a.number && b.sign != Sign::Any && b.sign != a.sign) return &a;
    }
    if (sampled) [[unlikely]] {
      std::vector<const Literal*> c = sampled_conflict(m);
      return c.empty() ? nullptr : c[0];
    }
    return nullptr;
  }
  // The signs met per name, 1 true, 2 false; all zero between calls.
  static auto& signs = *new std::vector<uint8_t>;
  for (const Literal& l : m) {
    if (l.sign == Sign::Any) continue;
    sampled |= l.sampled;
    if (l.number >= signs.size()) signs.resize(size_t{l.number} + 1, 0);
    signs[l.number] |= l.sign == Sign::Pos ? 1 : 2;
  }
  const Literal* first = nullptr;
  for (const Literal& l : m)
    if (l.sign != Sign::Any && signs[l.number] == 3) {
      first = &l;
      break;
    }
  for (const Literal& l : m)
    if (l.sign != Sign::Any) signs[l.number] = 0;
  if (!first && sampled) [[unlikely]] {
    std::vector<const Literal*> c = sampled_conflict(m);
    if (!c.empty()) first = c[0];
  }
  return first;
}

}  // namespace compile
