// A hash table from names to values, flat and open-addressed: the compiler
// looks names up for every declaration, call and literal, and a node-based
// table costs an allocation per entry and a cache miss per step.
// Tested by tests/kit_utils_test.cc.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/arena.h"

namespace kit {

/// A 64-bit hash of a text, eight bytes at a time.
inline uint64_t hash_text(std::string_view s) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  uint64_t h = s.size() * kMul;
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  return h ^ (h >> 32);
}

/// Names (texts that outlive the table) to values. Growing moves the values:
/// a pointer returned by `find` or `insert` is valid until the next insertion.
template <class T>
class NameMap {
 public:
  T* find(std::string_view key) {
    if (slots_.empty()) return nullptr;
    uint64_t h = hash_text(key);
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (!s.used()) return nullptr;
      if (s.matches(key, h)) return &s.value;
    }
  }
  const T* find(std::string_view key) const { return const_cast<NameMap*>(this)->find(key); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  /// Adds (key, value) unless the key is there; the key's value, and whether it was added.
  std::pair<T*, bool> insert(std::string_view key, T value) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    uint64_t h = hash_text(key);
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (!s.used()) {
        s = Slot{key.data() ? key.data() : "", static_cast<uint32_t>(key.size()),
                 static_cast<uint32_t>(h >> 32), std::move(value)};
        ++size_;
        return {&s.value, true};
      }
      if (s.matches(key, h)) return {&s.value, false};
    }
  }

  size_t size() const { return size_; }
  /// Room for `n` names without growing.
  void reserve(size_t n) {
    while (2 * n > slots_.size()) grow();
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  // Names are shorter than 4 GiB; a slot keeps the high half of the hash,
  // the low bits being its position.
  struct Slot {
    const char* key = nullptr;  // null: free
    uint32_t size = 0;
    uint32_t hash = 0;
    T value{};
    bool used() const { return key != nullptr; }
    // A name looked up by the very text it was entered with needs no comparison.
    bool matches(std::string_view k, uint64_t h) const {
      return hash == static_cast<uint32_t>(h >> 32) && size == k.size() &&
             (key == k.data() || std::memcmp(key, k.data(), size) == 0);
    }
    uint64_t rehash() const { return hash_text(std::string_view(key, size)); }
  };
  size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<Slot, BigAllocator<Slot>> old(slots_.empty() ? 16 : 2 * slots_.size());
    old.swap(slots_);
    for (Slot& s : old) {
      if (!s.used()) continue;
      size_t i = s.rehash() & mask();
      while (slots_[i].used()) i = (i + 1) & mask();
      slots_[i] = std::move(s);
    }
  }
  std::vector<Slot, BigAllocator<Slot>> slots_;
  size_t size_ = 0;
};

}  // namespace kit

namespace kit {

/// Values by dense number (a name's number, say): an array access where a
/// `NameMap` would hash the text. Clearing costs the entries set, not the
/// whole range, so that a table cleared per language stays linear.
template <class T>
class DenseMap {
 public:
  T* find(uint32_t k) { return k < slots_.size() && slots_[k].set ? &slots_[k].value : nullptr; }
  bool contains(uint32_t k) const { return k < slots_.size() && slots_[k].set; }

  /// Room for the keys below `n`, made once rather than by doubling.
  void reserve(size_t n) {
    if (n > slots_.size()) slots_.resize(n);
  }

  /// Adds (k, value) unless k is there; k's value, and whether it was added.
  std::pair<T*, bool> insert(uint32_t k, T value) {
    if (k >= slots_.size()) slots_.resize(std::max<size_t>({size_t{k} + 1, 2 * slots_.size(), 64}));
    Slot& s = slots_[k];
    if (s.set) return {&s.value, false};
    s.value = std::move(value);
    s.set = true;
    keys_.push_back(k);
    return {&s.value, true};
  }

  void clear() {
    for (uint32_t k : keys_) slots_[k].set = false;
    keys_.clear();
  }

 private:
  struct Slot {
    T value{};
    bool set = false;
  };
  // Large when keys are large: in huge pages, like the other tables by name.
  BigVector<Slot> slots_;
  BigVector<uint32_t> keys_;  // those set, for `clear`
};

}  // namespace kit
