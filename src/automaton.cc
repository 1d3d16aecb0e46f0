// Languages read as automata built from their equations: the graph of items
// and variables, shortest words by a search over it, universality by a
// bounded subset construction that enters called languages on demand.
#include "automaton.h"
#include "compileMono.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace automaton {

using compile::IFlag;
using compile::Term;
using compile::TermKind;

namespace {

constexpr uint32_t kStart = UINT32_MAX;  // no predecessor: the word starts before it

/// How a node of the search was reached from its predecessor.
enum class How : uint8_t { Now, Letter, Word };

uint64_t add_sat(uint64_t a, uint64_t b) { return a > kNone - b ? kNone : a + b; }

/// Whether an item whose prefix has flag `f` may fire at the first letter,
/// in a run whose initial flag is `i0`.
bool at_start(IFlag f, bool i0) { return f == IFlag::True || (f == IFlag::Absent && i0); }

/// The meet of two cubes, false when they conflict.
bool meet(const Cube& a, const Cube& b, Cube& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].sig < b[j].sig)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].sig < a[i].sig) {
      out.push_back(b[j++]);
    } else {
      if (a[i].value != b[j].value) return false;
      out.push_back(a[i++]);
      ++j;
    }
  }
  return true;
}

bool fixes(const Cube& c, uint32_t sig) {
  auto it = std::lower_bound(c.begin(), c.end(), sig, [](const Lit& l, uint32_t s) { return l.sig < s; });
  return it != c.end() && it->sig == sig;
}

Cube with(Cube c, Lit l) {
  auto it = std::lower_bound(c.begin(), c.end(), l.sig, [](const Lit& x, uint32_t s) { return x.sig < s; });
  c.insert(it, l);
  return c;
}

struct VecHash {
  size_t operator()(const std::vector<uint64_t>& v) const {
    uint64_t h = v.size();
    for (uint64_t x : v) h = (h ^ x) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 31);
  }
};

struct PairHash {
  size_t operator()(const std::pair<uint32_t, const rgast::Exp*>& p) const {
    return std::hash<const void*>()(p.second) * 31 + p.first;
  }
};

}  // namespace

uint32_t Book::signal(std::string_view name) {
  auto [id, fresh] = signal_ids_.insert(name, static_cast<uint32_t>(signals_.size()));
  if (fresh) signals_.push_back(name);
  return *id;
}

int64_t Book::find(std::string_view name) const {
  const uint32_t* id = lang_ids_.find(name);
  return id ? int64_t{*id} : -1;
}

uint32_t Book::add(std::string_view name, const compile::Lrg& g, bool eps) {
  Lang l;
  l.name = name;
  build(l, g);
  l.facts.eps = eps;
  l.facts.pass = passes(l);
  shortest(l);
  uint32_t id = static_cast<uint32_t>(langs_.size());
  langs_.push_back(std::move(l));
  lang_ids_.insert(name, id);
  return id;
}

Cube Book::cube(const rgast::Exp* mono, bool& sat) {
  Cube c;
  for (const rgast::Literal& lit : mono->mono())
    if (lit.sign != rgast::Sign::Any)
      c.push_back({signal(srcinfo::text_of_name(lit.number)), lit.sign == rgast::Sign::Pos});
  std::stable_sort(c.begin(), c.end(), [](const Lit& a, const Lit& b) { return a.sig < b.sig; });
  sat = compile::satisfiable(mono->mono());
  Cube out;
  for (const Lit& lit : c)
    if (out.empty() || out.back().sig != lit.sig) out.push_back(lit);
  return out;
}

// note [items and variables]
// A variable X<v> is true after a prefix of the input when the prefix is a
// word of X<v>. An item is a term that reads input: a transition on monomial
// m from X<v> is true after w.a when X<v> was true after w (or, for w empty,
// when its prefix's flag says so) and a satisfies m; a call of L from X<v> is
// true after w.u when X<v> was true after w and u is a non-empty word of L,
// and also after w itself when L's output follows its start flow (`pass`).
// A variable is true when an item or a variable of its equation is: "now"
// edges. So the words of the language are the paths from the start to the
// output, a transition adding one letter and a call a word of the callee.
void Book::build(Lang& l, const compile::Lrg& g) {
  const uint32_t vars = compile::variables(g);
  l.out = vars;
  std::vector<std::pair<uint32_t, uint32_t>> item_in, var_in, from;
  std::unordered_map<std::pair<uint32_t, const rgast::Exp*>, uint32_t, PairHash> trans;
  auto term = [&](uint32_t where, const Term& t) {
    uint32_t id = static_cast<uint32_t>(l.items.size());
    switch (t.kind) {
      case TermKind::Var:
        var_in.emplace_back(t.var(), where);
        return;
      case TermKind::Trans: {
        auto [it, fresh] = trans.try_emplace({t.x, t.mono()}, id);
        if (fresh) {
          bool sat;
          l.cubes.push_back(cube(t.mono(), sat));
          l.items.push_back({t.x, t.f, false, sat, static_cast<uint32_t>(l.cubes.size() - 1)});
          from.emplace_back(t.x, id);
        }
        item_in.emplace_back(it->second, where);
        return;
      }
      case TermKind::Guard:
        throw std::logic_error("automaton: an implication's guard");
      case TermKind::LangCall: {
        const uint32_t* callee = lang_ids_.find(srcinfo::text(t.lang()));
        if (!callee) throw std::logic_error("automaton: a call of a language not in the book");
        l.items.push_back({t.x, t.f, true, true, *callee});
        from.emplace_back(t.x, id);
        item_in.emplace_back(id, where);
        return;
      }
    }
  };
  g.grammar.output.for_each([&](const Term& t) { term(l.out, t); });
  g.grammar.defs.for_each([&](const compile::Def& d) { d.e.for_each([&](const Term& t) { term(d.n, t); }); });
  l.item_in = kit::Adjacency::of_pairs(static_cast<uint32_t>(l.items.size()), item_in);
  l.var_in = kit::Adjacency::of_pairs(vars, var_in);
  l.from = kit::Adjacency::of_pairs(vars, from);
}

/// Whether the output is true at an instant when only the start flow X0 is,
/// through "now" edges alone.
bool Book::passes(const Lang& l) const {
  std::vector<char> seen(size_t{l.out} + 1, 0);
  std::vector<uint32_t> todo{0};
  seen[0] = 1;
  auto visit = [&](uint32_t v) {
    if (!seen[v]) {
      seen[v] = 1;
      todo.push_back(v);
    }
  };
  while (!todo.empty()) {
    uint32_t v = todo.back();
    todo.pop_back();
    if (v == l.out) return true;
    for (uint32_t c : l.var_in.of(v)) visit(c);
    for (uint32_t i : l.from.of(v)) {
      const Item& it = l.items[i];
      if (it.call && langs_[it.what].facts.pass)
        for (uint32_t c : l.item_in.of(i)) visit(c);
    }
  }
  return false;
}

// note [shortest words]
// A search from the start over note [items and variables], by increasing
// length: "now" edges cost nothing, a transition one letter, a call the
// length of its callee's shortest word. Lengths of 0 and 1 go through two
// lists, so the search is linear but for the calls, which wait in a heap.
void Book::shortest(Lang& l) const {
  const uint32_t out = l.out;
  const size_t nodes = size_t{out} + 1 + l.items.size();
  auto item_node = [&](uint32_t i) { return out + 1 + i; };
  std::vector<uint64_t> dist(nodes, kNone);
  std::vector<uint32_t> pred(nodes, kStart);
  std::vector<How> how(nodes, How::Now);
  struct Cand {
    uint64_t d;
    uint32_t node, pred;
    How how;
    bool operator>(const Cand& o) const { return d > o.d; }
  };
  std::vector<Cand> now, next;
  std::priority_queue<Cand, std::vector<Cand>, std::greater<Cand>> later;
  uint64_t d = 0;
  auto offer = [&](uint64_t nd, uint32_t node, uint32_t p, How h) {
    if (nd == kNone || dist[node] != kNone) return;
    Cand c{nd, node, p, h};
    if (nd == d)
      now.push_back(c);
    else if (nd == d + 1)
      next.push_back(c);
    else
      later.push(c);
  };
  auto offer_item = [&](uint64_t base, uint32_t i, uint32_t p) {
    const Item& it = l.items[i];
    if (!it.call) {
      if (it.sat) offer(add_sat(base, 1), item_node(i), p, How::Letter);
      return;
    }
    const Facts& callee = langs_[it.what].facts;
    offer(add_sat(base, callee.shortest), item_node(i), p, How::Word);
    if (callee.pass && p != kStart) offer(base, item_node(i), p, How::Now);
  };
  for (uint32_t i = 0; i < l.items.size(); ++i)
    if (at_start(l.items[i].flag, true)) offer_item(0, i, kStart);
  for (;;) {
    if (now.empty()) {
      uint64_t nd = next.empty() ? kNone : d + 1;
      if (!later.empty()) nd = std::min(nd, later.top().d);
      if (nd == kNone) break;
      if (nd == d + 1) now.swap(next);
      d = nd;
      while (!later.empty() && later.top().d == d) {
        now.push_back(later.top());
        later.pop();
      }
    }
    Cand c = now.back();
    now.pop_back();
    if (dist[c.node] != kNone) continue;
    dist[c.node] = d;
    pred[c.node] = c.pred;
    how[c.node] = c.how;
    if (c.node == out) break;
    if (c.node < out) {
      for (uint32_t w : l.var_in.of(c.node)) offer(d, w, c.node, How::Now);
      for (uint32_t i : l.from.of(c.node)) offer_item(d, i, c.node);
    } else {
      for (uint32_t w : l.item_in.of(c.node - out - 1)) offer(d, w, c.node, How::Now);
    }
  }
  Facts& f = l.facts;
  f.shortest = dist[out];
  if (f.shortest == kNone || f.shortest > kMaxWord) return;
  std::vector<uint32_t> steps;  // the items that read input, last first
  for (uint32_t v = out; v != kStart; v = pred[v])
    if (how[v] != How::Now) steps.push_back(v);
  for (size_t k = steps.size(); k-- > 0;) {
    const Item& it = l.items[steps[k] - out - 1];
    if (how[steps[k]] == How::Letter) {
      f.word.push_back(l.cubes[it.what]);
    } else {
      const std::vector<Cube>& w = langs_[it.what].facts.word;
      f.word.insert(f.word.end(), w.begin(), w.end());
    }
  }
}

// note [universality]
// The subset construction runs on sets of enabled items: the transitions
// that may fire on the next letter, each in a frame. A frame is a language
// entered through a chain of calls from the language asked about (the root
// frame), made when a call first starts, so a called language is entered
// once per call site and only as far as the search goes. From a set, the
// letters are split into classes by the cubes of its items; each class fires
// some items, whose truth flows through "now" edges, out of called frames
// into their callers and into the frames that calls start, giving whether
// the root accepts and the next set. The language is universal when no
// class of any reachable set fails to accept.
class Book::Subsets {
 public:
  Subsets(const Book& b, uint32_t root, const Limits& lim) : b_(b), lim_(lim) {
    frames_.push_back({kStart, kStart, root, true});
  }

  Verdict run() {
    std::vector<Pos> start = start_set();
    std::unordered_set<std::vector<Pos>, VecHash> seen{start};
    std::queue<std::vector<Pos>> todo;
    todo.push(std::move(start));
    std::vector<std::vector<Pos>> classes;
    std::vector<Pos> next;
    while (!todo.empty()) {
      std::vector<Pos> enabled = std::move(todo.front());
      todo.pop();
      split(enabled, classes);
      if (over_) return Verdict::Unknown;
      for (const auto& fired : classes) {
        bool accepts = step(fired, next);
        if (over_) return Verdict::Unknown;
        if (!accepts) return Verdict::No;
        if (seen.insert(next).second) {
          if (seen.size() > lim_.states) return Verdict::Unknown;
          todo.push(next);
        }
      }
    }
    return Verdict::Yes;
  }

  size_t work() const { return work_; }

 private:
  using Pos = uint64_t;  // frame << 32 | item
  struct Frame {
    uint32_t parent, item, lang;
    bool i0;  // may its words start at the first letter
  };

  static Pos pos(uint32_t frame, uint32_t item) { return uint64_t{frame} << 32 | item; }
  const Lang& lang(uint32_t frame) const { return b_.langs_[frames_[frame].lang]; }
  void spend(size_t n) {
    work_ += n;
    over_ = over_ || work_ > lim_.work;
  }

  /// The frame that call `item` of `frame` starts.
  uint32_t child(uint32_t frame, uint32_t item) {
    auto [it, fresh] = frame_ids_.try_emplace(pos(frame, item), static_cast<uint32_t>(frames_.size()));
    if (fresh) {
      const Item& call = lang(frame).items[item];
      frames_.push_back({frame, item, call.what, at_start(call.flag, frames_[frame].i0)});
      spend(1);
    }
    return it->second;
  }

  /// The items that may fire on the first letter.
  std::vector<Pos> start_set() {
    std::vector<Pos> enabled;
    std::vector<uint32_t> todo{0};
    while (!todo.empty() && !over_) {
      uint32_t f = todo.back();
      todo.pop_back();
      const Lang& l = lang(f);
      spend(l.items.size());
      for (uint32_t i = 0; i < l.items.size(); ++i) {
        const Item& it = l.items[i];
        if (!at_start(it.flag, frames_[f].i0)) continue;
        if (it.call)
          todo.push_back(child(f, i));
        else if (it.sat)
          enabled.push_back(pos(f, i));
      }
    }
    std::sort(enabled.begin(), enabled.end());
    return enabled;
  }

  /// The classes of letters for a set of enabled items: for each, the items it fires.
  void split(const std::vector<Pos>& enabled, std::vector<std::vector<Pos>>& classes) {
    // Items of one language's item in several frames share their cube.
    std::unordered_map<uint64_t, uint32_t> group_of;
    std::vector<std::vector<Pos>> groups;
    std::vector<const Cube*> cubes;
    for (Pos p : enabled) {
      uint32_t f = static_cast<uint32_t>(p >> 32), i = static_cast<uint32_t>(p);
      auto [it, fresh] = group_of.try_emplace(uint64_t{frames_[f].lang} << 32 | i,
                                              static_cast<uint32_t>(groups.size()));
      if (fresh) {
        groups.emplace_back();
        cubes.push_back(&lang(f).cubes[lang(f).items[i].what]);
      }
      groups[it->second].push_back(p);
    }
    // The groups a class fires, as lists that share their tails: a class
    // split in two keeps one list for both halves.
    std::vector<std::pair<uint32_t, uint32_t>> links;  // (group, next link)
    struct Region {
      Cube cube;
      uint32_t fires = kStart;  // first link, kStart: none
    };
    std::vector<Region> regions{Region{}}, next;
    Cube both;
    for (uint32_t g = 0; g < groups.size(); ++g) {
      const Cube& m = *cubes[g];
      next.clear();
      for (Region& r : regions) {
        if (!meet(r.cube, m, both)) {
          next.push_back(std::move(r));
          continue;
        }
        links.emplace_back(g, r.fires);
        next.push_back({both, static_cast<uint32_t>(links.size() - 1)});
        // The rest of r, as disjoint cubes: the first free literal of m false,
        // or it true and the second false, and so on.
        Cube pre = r.cube;
        for (const Lit& lit : m) {
          if (fixes(r.cube, lit.sig)) continue;
          next.push_back({with(pre, {lit.sig, !lit.value}), r.fires});
          pre = with(std::move(pre), lit);
        }
      }
      regions.swap(next);
      spend(regions.size() * (1 + m.size()));
      if (over_) return;
    }
    classes.clear();
    for (const Region& r : regions) {
      std::vector<Pos> fired;
      for (uint32_t k = r.fires; k != kStart; k = links[k].second) {
        const std::vector<Pos>& ps = groups[links[k].first];
        fired.insert(fired.end(), ps.begin(), ps.end());
      }
      std::sort(fired.begin(), fired.end());
      spend(fired.size());
      classes.push_back(std::move(fired));
    }
  }

  /// Fires `fired`; returns whether the root accepts, and the enabled items in `next`.
  bool step(const std::vector<Pos>& fired, std::vector<Pos>& next) {
    next.clear();
    std::unordered_set<uint64_t> seen;
    std::vector<uint64_t> todo;  // frame << 32 | node
    bool accepts = false;
    auto mark = [&](uint32_t f, uint32_t node) {
      if (seen.insert(pos(f, node)).second) todo.push_back(pos(f, node));
    };
    auto fire = [&](uint32_t f, uint32_t item) {
      for (uint32_t c : lang(f).item_in.of(item)) mark(f, c);
    };
    for (Pos p : fired) fire(static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p));
    while (!todo.empty() && !over_) {
      uint32_t f = static_cast<uint32_t>(todo.back() >> 32), v = static_cast<uint32_t>(todo.back());
      todo.pop_back();
      spend(1);
      const Lang& l = lang(f);
      if (v == l.out) {
        if (f == 0)
          accepts = true;
        else
          fire(frames_[f].parent, frames_[f].item);
        continue;
      }
      for (uint32_t c : l.var_in.of(v)) mark(f, c);
      for (uint32_t i : l.from.of(v)) {
        const Item& it = l.items[i];
        if (it.call)
          mark(child(f, i), 0);
        else if (it.sat)
          next.push_back(pos(f, i));
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    return accepts;
  }

  const Book& b_;
  Limits lim_;
  size_t work_ = 0;
  bool over_ = false;
  std::vector<Frame> frames_;
  std::unordered_map<uint64_t, uint32_t> frame_ids_;
};

Verdict Book::universal(uint32_t lang, const Limits& limits, size_t* spent) const {
  // Every one-letter word is a word of a universal language.
  if (langs_[lang].facts.shortest != 1) return Verdict::No;
  Subsets s(*this, lang, limits);
  Verdict v = s.run();
  if (spent) *spent += s.work();
  return v;
}

}  // namespace automaton
