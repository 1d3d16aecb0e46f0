// Small generic utilities: lists, options and tables rendered as text in
// fixed notations, ordered sets and maps that print themselves, hash tables of
// lists, and a hash table keyed by object identity.
// Tested by tests/kit_utils_test.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kit::utils {

struct ListFmt {
  std::string first = "[";
  std::string last = "]";
  std::string sep = "; ";
};

/// first, the printed elements joined by sep, last.
template <class Range, class Print>
std::string string_of_list(const ListFmt& fmt, Print&& print, const Range& items) {
  std::string s = fmt.first;
  bool any = false;
  for (const auto& x : items) {
    if (any) s += fmt.sep;
    s += print(x);
    any = true;
  }
  s += fmt.last;
  return s;
}

std::string string_of_string_list(const ListFmt& fmt, const std::vector<std::string>& items);
std::string string_of_int_list(const ListFmt& fmt, const std::vector<long>& items);
std::string string_of_string_list_list(const ListFmt& outer, const ListFmt& inner,
                                       const std::vector<std::vector<std::string>>& items);

/// Pairs as key=value separated by " ".
std::string string_of_assocs(const std::vector<std::pair<std::string, std::string>>& items);

template <class T, class Print>
std::string string_of_option(Print&& print, const std::optional<T>& v) {
  return v ? "Some(" + print(*v) + ")" : "None";
}

template <class K, class V, class PK, class PV>
std::string string_of_hashtab(PK&& pk, PV&& pv, const std::unordered_map<K, V>& t) {
  std::vector<std::pair<K, V>> items(t.begin(), t.end());
  std::string s = "[";
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    s += pk(it->first) + " -> " + pv(it->second) + ";";
  return s + "]";
}

template <class K, class V>
std::vector<std::pair<K, V>> hash_content(const std::unordered_map<K, V>& t) {
  std::vector<std::pair<K, V>> items(t.begin(), t.end());
  std::reverse(items.begin(), items.end());
  return items;
}

template <class K, class V>
std::vector<std::pair<K, V>> sorted_hash_content(const std::unordered_map<K, V>& t) {
  auto items = hash_content(t);
  std::stable_sort(items.begin(), items.end());
  return items;
}

template <class K, class V>
std::vector<V> find_hash_list(const std::unordered_map<K, std::vector<V>>& t, const K& k) {
  auto it = t.find(k);
  return it == t.end() ? std::vector<V>{} : it->second;
}

template <class K, class V>
void add_hash_list(std::unordered_map<K, std::vector<V>>& t, const K& k, V v) {
  std::vector<V> l{std::move(v)};
  auto old = find_hash_list(t, k);
  l.insert(l.end(), old.begin(), old.end());
  t[k] = std::move(l);
}

template <class T, class F, class S>
void iter_sep(F&& f, S&& sep, const std::vector<T>& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) sep();
    f(l[i]);
  }
}

template <class T, class F, class S>
void iteri_sep(F&& f, S&& sep, const std::vector<T>& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) sep();
    f(static_cast<long>(i), l[i]);
  }
}

template <class T>
std::vector<T> make_list(long n, const T& v) {
  return n <= 0 ? std::vector<T>{} : std::vector<T>(static_cast<size_t>(n), v);
}

/// Ordered set of elements that prints itself as "{e1, e2}".
template <class T, class Compare = std::less<T>>
class XSet {
 public:
  static XSet empty() { return {}; }
  bool mem(const T& x) const { return s_.count(x) != 0; }
  /// A set that also holds x; this one is unchanged.
  XSet add(const T& x) const {
    XSet r = *this;
    r.s_.insert(x);
    return r;
  }
  /// Adds x in place (for building a set in one pass).
  void insert(const T& x) { s_.insert(x); }
  bool subset(const XSet& other) const {
    return std::includes(other.s_.begin(), other.s_.end(), s_.begin(), s_.end(), Compare{});
  }
  size_t size() const { return s_.size(); }
  bool operator==(const XSet& o) const { return s_ == o.s_; }
  const std::set<T, Compare>& elements() const { return s_; }
  template <class Print>
  std::string to_string(Print&& print) const {
    return string_of_list(ListFmt{"{", "}", ", "}, print, s_);
  }

 private:
  std::set<T, Compare> s_;
};

class StringSet : public XSet<std::string, std::less<>> {
 public:
  StringSet() = default;
  StringSet(XSet<std::string, std::less<>> s) : XSet(std::move(s)) {}
  std::string to_string() const {
    return XSet::to_string([](const std::string& s) { return s; });
  }
};

class IntSet : public XSet<long> {
 public:
  IntSet() = default;
  IntSet(XSet<long> s) : XSet(std::move(s)) {}
  std::string to_string() const {
    return XSet::to_string([](long x) { return std::to_string(x); });
  }
};

/// Ordered map that prints itself as "{(k -> v), ...}".
template <class K, class V>
class XMap {
 public:
  static XMap of_list(const std::vector<std::pair<K, V>>& l) {
    XMap m;
    for (const auto& [k, v] : l) m.m_[k] = v;
    return m;
  }
  XMap add(const K& k, const V& v) const {
    XMap r = *this;
    r.m_[k] = v;
    return r;
  }
  const std::map<K, V>& bindings() const { return m_; }
  template <class PK, class PV>
  std::string to_string(PK&& pk, PV&& pv, const std::string& sep = " -> ") const {
    return string_of_list(
        ListFmt{"{", "}", ", "},
        [&](const std::pair<const K, V>& b) {
          return "(" + pk(b.first) + sep + pv(b.second) + ")";
        },
        m_);
  }

 private:
  std::map<K, V> m_;
};

/// A hash table keyed by object identity: the address, never the contents.
/// A later binding of the same key hides the earlier one.
template <class K, class V>
class PhyHtbl {
 public:
  explicit PhyHtbl(size_t initial_size = 16) { t_.reserve(initial_size); }
  static size_t phy_hash(const K* key) {
    if (key == nullptr) throw std::invalid_argument("Can only find address of boxed values.");
    auto x = reinterpret_cast<std::uintptr_t>(key);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  void add(const K* key, V v) { t_.insert_or_assign(key, std::move(v)); }
  /// The value of the most recent binding of that very object, or null.
  const V* find(const K* key) const {
    auto it = t_.find(key);
    return it == t_.end() ? nullptr : &it->second;
  }
  size_t size() const { return t_.size(); }

 private:
  struct Hash {
    size_t operator()(const K* k) const { return phy_hash(k); }
  };
  std::unordered_map<const K*, V, Hash> t_;
};

}  // namespace kit::utils
