// The failing-trace search: instants in turn, each one a walk of the terms
// within the instant from the delayed flows first reached at it.
#include "failingTrace.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "kit/adjacency.h"

namespace failingtrace {

// note [one attempt at a time]
// Every flow is a disjunction of terms, each a flow (or a constant, or an
// initial value) and a monomial, so a flow holds at an instant exactly when
// a chain of terms leads to it from a constant, every monomial on the way
// satisfied by the letter of its instant. ok falls when the latch holds:
// a shortest failing trace is a shortest such chain into the latch, the
// letters being only what its monomials need. The chains never interact,
// and what a delayed flow leads to does not depend on when it holds, so
// a delayed flow is a start once, at the first instant that reaches it; a
// chain started at a constant at a later instant would come earlier from
// the first. The pending attempts of `[]{0,n} . b` are any subset of n + 1
// states, but their chains are n + 1: the search costs the equations' size
// times the flows that one instant reaches within itself.

namespace {

constexpr uint32_t kNone = UINT32_MAX;

/// The conjunction of two cubes, or false when they conflict.
bool meet(const Cube& a, const Cube& b, Cube& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else {
      if (a[i].second != b[j].second) return false;
      out.push_back(a[i++]);
      ++j;
    }
  }
  return true;
}

class Search {
 public:
  Search(const simulate::Machine& m, size_t work) : m_(m) {
    const auto& terms = m.terms();
    const uint32_t n = static_cast<uint32_t>(m.slots());
    readers_ = kit::Adjacency::build(n, [&](auto&& edge) {
      for (uint32_t k = 0; k < terms.size(); ++k) edge(terms[k].a, k);
    });
    const auto& delays = m.delays();
    delayed_ = kit::Adjacency::build(n, [&](auto&& edge) {
      for (uint32_t k = 0; k < delays.size(); ++k) edge(delays[k].src, k);
    });
    // Each monomial's slot as a cube, or unsatisfiable.
    mono_.assign(n, kNone);
    for (const auto& [slot, mono] : m.monos()) {
      Cube c(mono->begin(), mono->end());
      std::sort(c.begin(), c.end());
      bool ok = std::adjacent_find(c.begin(), c.end(), [](const auto& x, const auto& y) {
                  return x.first == y.first && x.second != y.second;
                }) == c.end();
      c.erase(std::unique(c.begin(), c.end()), c.end());
      mono_[slot] = ok ? intern(c) : kFalse;
    }
    budget_ = work + 8 * (terms.size() + delays.size() + n);
    reached_.assign(delays.size(), kNone);
    first_.assign(n, First{});
    pred_.resize(delays.size());
  }

  Result run(uint32_t target) {
    Result r;
    // The starts of instant 0: the constant true and the initial values.
    std::vector<uint32_t> starts{kTrueStart}, next;
    const auto& delays = m_.delays();
    for (uint32_t k = 0; k < delays.size(); ++k)
      if (delays[k].init) {
        reached_[k] = 0;
        pred_[k] = {kNone, kEmpty};
        starts.push_back(k);
      }
    std::unordered_set<uint64_t> seen;
    std::vector<std::pair<uint32_t, uint32_t>> stack;  // slot, cube
    Cube met;
    for (uint32_t t = 0; !starts.empty(); ++t) {
      next.clear();
      seen.clear();
      for (uint32_t start : starts) {
        const uint32_t slot = start == kTrueStart ? 1 : delays[start].slot;
        stack.assign(1, {slot, kEmpty});
        while (!stack.empty()) {
          auto [x, c] = stack.back();
          stack.pop_back();
          if (x == target) {
            r.found = Found::Trace;
            r.trace = path(start, c);
            return r;
          }
          for (uint32_t k : delayed_.of(x))
            if (reached_[k] == kNone) {
              reached_[k] = t + 1;
              pred_[k] = {start, c};
              next.push_back(k);
            }
          for (uint32_t k : readers_.of(x)) {
            if (++spent_ > budget_) return r;
            const simulate::Machine::FTerm& term = m_.terms()[k];
            uint32_t d = c;
            if (term.b != 1) {
              const uint32_t mc = mono_[term.b];
              if (mc == kFalse) continue;
              if (c == kEmpty) {
                d = mc;  // a chain's first monomial, the usual case
              } else {
                if (!meet(cubes_[c], cubes_[mc], met)) continue;
                d = intern(met);
              }
            }
            if (fresh(term.dst, d, t, seen)) stack.emplace_back(term.dst, d);
          }
        }
      }
      std::swap(starts, next);
    }
    r.found = Found::None;
    return r;
  }

 private:
  static constexpr uint32_t kTrueStart = kNone - 1;  // the constant true, a start at instant 0
  static constexpr uint32_t kEmpty = 0;              // the cube of no literal
  static constexpr uint32_t kFalse = kNone - 1;      // a monomial that no letter satisfies

  /// Whether `slot` is reached with cube `c` for the first time at instant
  /// `t`: the first cube of each slot in an array, the others hashed.
  bool fresh(uint32_t slot, uint32_t c, uint32_t t, std::unordered_set<uint64_t>& seen) {
    First& f = first_[slot];
    if (f.instant != t + 1) {
      f = {t + 1, c};
      return true;
    }
    return f.cube != c && seen.insert(uint64_t{slot} << 32 | c).second;
  }

  uint32_t intern(const Cube& c) {
    auto [it, fresh] = ids_.try_emplace(c, static_cast<uint32_t>(cubes_.size()));
    if (fresh) cubes_.push_back(c);
    return it->second;
  }

  /// The letters from instant 0 to the last, whose letter is `last`,
  /// reached from `start`.
  std::vector<Cube> path(uint32_t start, uint32_t last) const {
    std::vector<Cube> out{cubes_[last]};
    for (uint32_t s = start; s != kTrueStart && pred_[s].from != kNone; s = pred_[s].from) {
      out.push_back(cubes_[pred_[s].cube]);
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  const simulate::Machine& m_;
  kit::Adjacency readers_, delayed_;
  std::vector<uint32_t> mono_;
  std::map<Cube, uint32_t> ids_{{Cube{}, kEmpty}};
  std::vector<Cube> cubes_{Cube{}};
  struct Pred {
    uint32_t from, cube;  // the start of the chain that reached it, the letter on the way
  };
  struct First {
    uint32_t instant = 0, cube = 0;  // instant + 1: 0 is never
  };
  std::vector<First> first_;       // per slot, the first cube it was reached with
  std::vector<uint32_t> reached_;  // per delayed flow, the first instant it holds at
  std::vector<Pred> pred_;
  size_t budget_ = 0, spent_ = 0;
};

}  // namespace

Result search(const simulate::Machine& m, uint32_t target, size_t work) {
  return Search(m, work).run(target);
}

}  // namespace failingtrace
