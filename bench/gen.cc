// Generator of large sources for the benchmark: `tarvo2_gen <workload> <size> <seed>`
// writes on standard output a source of the chosen shape and size, byte for byte
// the same for the same arguments on every machine (its own random generator).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

/// splitmix64, written out so that a seed means the same source everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [0, n); n > 0.
  uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * n) >> 32); }
  /// Uniform in [lo, hi].
  uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  bool chance(uint32_t percent) { return below(100) < percent; }

 private:
  uint64_t s_;
};

/// Standard output through one large buffer, with a soft line width.
class Out {
 public:
  ~Out() { flush(); }
  void put(std::string_view s) {
    buf_.append(s);
    col_ += s.size();
    if (buf_.size() >= (1u << 20)) flush();
  }
  void nl() {
    buf_.push_back('\n');
    col_ = 0;
  }
  /// A line break with indentation once the line is long enough.
  void brk() {
    if (col_ < 80) return;
    buf_.append("\n  ");
    col_ = 2;
  }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
      failed_ = true;
    buf_.clear();
  }
  bool finish() {
    flush();
    return !failed_ && std::fflush(stdout) == 0;
  }

 private:
  std::string buf_;
  size_t col_ = 0;
  bool failed_ = false;
};

// ---- Random expressions -------------------------------------------------

/// Binding strength of a piece of text: what it can stand in without parentheses.
enum Prec { kUnion = 0, kSeq = 1, kAtom = 2 };

struct Piece {
  std::string text;
  Prec prec;
};

/// The parts joined into one text.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string t;
  for (std::string_view p : parts) t.append(p);
  return t;
}

std::string num(uint64_t n) { return std::to_string(n); }

std::string wrap(const Piece& p, Prec need) {
  return p.prec >= need ? p.text : cat({"(", p.text, ")"});
}

/// What a body may use: its domain's signals and the languages it may call.
struct Scope {
  const std::vector<std::string>* sigs;
  /// Groups of callable language names; a call picks a group by its size.
  std::vector<const std::vector<std::string>*> callees;
  uint32_t call_pct;
};

class ExpGen {
 public:
  explicit ExpGen(Rng& rng) : rng_(rng) {}

  /// An expression of about `budget` nodes.
  Piece exp(const Scope& s, uint32_t budget) {
    if (budget <= 1) return leaf(s);
    uint32_t r = rng_.below(100);
    if (r < 14) return {wrap(exp(s, budget - 1), kAtom) + "*", kAtom};
    if (r < 24) return {cat({"eps(", exp(s, budget - 1).text, ")"}), kAtom};
    if (budget < 3) return {wrap(leaf(s), kAtom) + "*", kAtom};
    bool is_union = r < 55;
    std::vector<uint32_t> parts = split(budget - 1);
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) text += is_union ? " + " : " . ";
      text += wrap(exp(s, parts[i]), is_union ? kSeq : kAtom);
    }
    return {text, is_union ? kUnion : kSeq};
  }

  /// A monomial of one to three literals over the domain.
  std::string mono(const std::vector<std::string>& sigs) {
    uint32_t r = rng_.below(100);
    uint32_t n = r < 50 ? 1 : r < 85 ? 2 : 3;
    if (n == 1 && rng_.chance(85)) return literal(sigs);
    std::string t = "[";
    for (uint32_t i = 0; i < n; ++i) {
      if (i) t += ", ";
      t += literal(sigs);
    }
    return t + "]";
  }

  std::string literal(const std::vector<std::string>& sigs) {
    uint32_t r = rng_.below(100);
    const std::string& name = sigs[rng_.below(uint32_t(sigs.size()))];
    return (r < 50 ? "" : r < 85 ? "-" : "~") + name;
  }

 private:
  Piece leaf(const Scope& s) {
    uint32_t r = rng_.below(100);
    if (r < s.call_pct && !s.callees.empty()) return {cat({"<", callee(s), ">"}), kAtom};
    if (r < s.call_pct + 4) return {"~~", kAtom};
    if (r < s.call_pct + 5) return {"[]", kAtom};
    return {mono(*s.sigs), kAtom};
  }

  const std::string& callee(const Scope& s) {
    size_t total = 0;
    for (auto* g : s.callees) total += g->size();
    size_t k = rng_.below(uint32_t(total));
    for (auto* g : s.callees) {
      if (k < g->size()) return (*g)[k];
      k -= g->size();
    }
    return s.callees.back()->back();
  }

  /// Splits `budget` (>= 2) into 2 to 4 positive parts.
  std::vector<uint32_t> split(uint32_t budget) {
    uint32_t n = std::min(budget, rng_.range(2, 4));
    std::vector<uint32_t> parts(n, 1);
    for (uint32_t left = budget - n; left > 0; --left) ++parts[rng_.below(n)];
    return parts;
  }

  Rng& rng_;
};

/// Sizes of bodies: mostly a few nodes, some a few dozen.
uint32_t body_budget(Rng& rng) {
  uint32_t r = rng.below(100);
  if (r < 60) return rng.range(3, 8);
  if (r < 90) return rng.range(9, 20);
  return rng.range(21, 40);
}

void emit_body(Out& out, std::string_view text) {
  // Break long bodies at the spaces around operators, keeping lines readable.
  size_t start = 0;
  while (start < text.size()) {
    size_t sp = text.find(' ', start);
    if (sp == std::string_view::npos) sp = text.size() - 1;
    out.put(text.substr(start, sp + 1 - start));
    start = sp + 1;
    if (start < text.size()) out.brk();
  }
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string t;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) t += sep;
    t += v[i];
  }
  return t;
}

// ---- wide: many languages of realistic size --------------------------------

std::string signal_name(uint32_t k) {
  static const char* const kBase[] = {"a",   "b",    "c",    "req", "ack", "go", "rst",   "en",
                                      "err", "busy", "idle", "sel", "x",   "y",  "start", "done"};
  std::string n = kBase[k % 16];
  if (k >= 16) n += std::to_string(k / 16);
  return n;
}

/// A domain: its signals in declared order and, sorted, as the key of its set.
struct Dom {
  std::vector<uint32_t> ids;
  std::vector<std::string> names;
  std::string key;
};

Dom make_dom(std::vector<uint32_t> ids) {
  Dom d;
  d.ids = ids;
  for (uint32_t k : ids) d.names.push_back(signal_name(k));
  std::sort(ids.begin(), ids.end());
  d.key.assign(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(uint32_t));
  return d;
}

void shuffle(Rng& rng, std::vector<uint32_t>& v) {
  for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(uint32_t(i))]);
}

/// `n` distinct signals of the window of 10 that starts at `w`, in random order.
std::vector<uint32_t> pick_window(Rng& rng, uint32_t w, uint32_t n) {
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < 10; ++i) all.push_back(w + i);
  shuffle(rng, all);
  all.resize(n);
  return all;
}

void gen_wide(Out& out, uint32_t n, Rng& rng) {
  // The pool of signals stops growing at some size, so that names keep their length
  // and a source four times larger is four times the bytes.
  const uint32_t n_signals = std::clamp<uint32_t>(n / 8, 16, 4096);
  const uint32_t n_domains = std::max<uint32_t>(3, n / 40);
  std::vector<Dom> named;  // declared so far, D<j> is named[j]
  std::vector<uint32_t> window;
  // Languages by the set of their domain, to find callees whose domain is a subset.
  std::unordered_map<std::string, std::vector<std::string>> by_set;
  ExpGen eg(rng);
  auto declare_domain = [&] {
    uint32_t w = rng.below(n_signals - 9);
    named.push_back(make_dom(pick_window(rng, w, rng.range(2, 6))));
    window.push_back(w);
    out.put(cat({"D", num(named.size() - 1), " = {", join(named.back().names, ", "), "}"}));
    out.put(rng.chance(50) ? ";" : "");
    out.nl();
  };
  for (uint32_t i = 0; i < n; ++i) {
    while (named.size() < n_domains && named.size() * 40 <= i) declare_domain();
    std::string name = cat({"L", num(i)});
    // Recent domains are the likelier, as in a source written top to bottom.
    uint32_t j = rng.chance(70) ? uint32_t(named.size()) - 1 -
                                      rng.below(std::min<uint32_t>(20, uint32_t(named.size())))
                                : rng.below(uint32_t(named.size()));
    Dom dom;
    bool is_named = rng.chance(55);
    if (is_named) {
      dom = named[j];
      out.put(cat({name, " : D", num(j), " = "}));
    } else {
      std::vector<uint32_t> ids = named[j].ids;
      uint32_t r = rng.below(100);
      if (r < 40) {  // a superset of a named domain
        for (uint32_t extra = rng.range(1, 2); extra > 0 && ids.size() < 6; --extra) {
          uint32_t k = window[j] + rng.below(10);
          if (std::find(ids.begin(), ids.end(), k) == ids.end()) ids.push_back(k);
        }
      } else if (r < 70) {  // a subset of one
        if (ids.size() > 2) ids.resize(rng.range(2, uint32_t(ids.size()) - 1));
      } else {
        uint32_t w = rng.below(n_signals - 9);
        ids = pick_window(rng, w, rng.range(2, 6));
      }
      shuffle(rng, ids);
      dom = make_dom(ids);
      out.put(cat({name, " (", join(dom.names, ", "), ") = "}));
    }
    Scope s{&dom.names, {}, 0};
    uint32_t budget = body_budget(rng);
    if (rng.chance(45)) {
      // Every subset of the domain (at most 63) may hold callable languages.
      const size_t k = dom.ids.size();
      std::vector<uint32_t> sorted = dom.ids;
      std::sort(sorted.begin(), sorted.end());
      for (uint32_t mask = 1; mask < (1u << k); ++mask) {
        std::string key;
        for (size_t b = 0; b < k; ++b)
          if (mask & (1u << b))
            key.append(reinterpret_cast<const char*>(&sorted[b]), sizeof(uint32_t));
        auto it = by_set.find(key);
        if (it != by_set.end()) s.callees.push_back(&it->second);
      }
      s.call_pct = 20;
    }
    emit_body(out, eg.exp(s, budget).text);
    out.put(";");
    out.nl();
    by_set[dom.key].push_back(name);
  }
}

// ---- long: one very long sequence, one very long union -----------------------

void gen_long(Out& out, uint32_t n, Rng& rng) {
  const std::vector<std::string> sigs = {"a", "b", "c", "d", "e", "f", "g", "h"};
  ExpGen eg(rng);
  out.put(cat({"D = {", join(sigs, ", "), "}"}));
  out.nl();
  for (std::string_view which : {"Seq", "Uni"}) {
    out.put(std::string(which) + " : D =");
    out.nl();
    out.put("  ");
    for (uint32_t i = 0; i < n; ++i) {
      if (i) out.put(which == "Seq" ? " . " : " + ");
      out.brk();
      out.put(eg.mono(sigs));
    }
    out.put(";");
    out.nl();
  }
}

// ---- deep: nested stars, eps forms and parentheses ---------------------------

void gen_deep(Out& out, uint32_t n, Rng& rng) {
  const std::vector<std::string> sigs = {"a", "b", "c", "d"};
  ExpGen eg(rng);
  out.put("D = {a, b, c, d}");
  out.nl();
  out.put("Deep : D =");
  out.nl();
  // Each level opens here and closes in reverse order after the innermost monomial.
  // Levels that wrap their content in a sequence ending with a monomial keep every
  // level's output to a few terms, so the output grows linearly with the depth.
  std::vector<std::string> closers;
  closers.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r = rng.below(100);
    if (r < 25) {
      out.put(cat({"(", eg.mono(sigs), " . "}));
      closers.push_back(cat({" . ", eg.mono(sigs), ")*"}));
    } else if (r < 45) {
      out.put(cat({"eps(", eg.mono(sigs), " . "}));
      closers.push_back(cat({" . ", eg.mono(sigs), ")"}));
    } else if (r < 60) {
      out.put(cat({"(", eg.mono(sigs), " . "}));
      closers.push_back(cat({" + ", eg.mono(sigs), ")"}));
    } else if (r < 75) {
      out.put("(");
      closers.push_back(")");
    } else if (r < 90) {
      out.put("(");
      closers.push_back(")*");
    } else {
      out.put("eps(");
      closers.push_back(")");
    }
    if (i % 8 == 7) out.nl();
  }
  out.put(eg.mono(sigs));
  for (uint32_t i = n; i-- > 0;) {
    out.put(closers[i]);
    if (i % 8 == 0) out.nl();
  }
  out.put(";");
  out.nl();
}

// ---- calls: a chain of languages each calling the previous twice --------------

/// Levels cycle through three forms. With `star_call`, the third one puts a
/// call of a language that accepts the empty word under a star, which the
/// compiler rewrites into that language's body without the empty word: the
/// copies then double at every level (a known limit, not a benchmark).
void gen_chain(Out& out, uint32_t n, bool star_call) {
  // Every body accepts the empty word, and judging it for the first two forms
  // looks through both calls: without remembering the answer per language the
  // work doubles at each level.
  out.put("D = {a, b, c}");
  out.nl();
  out.put("L1 : D = eps(a);");
  out.nl();
  for (uint32_t i = 2; i <= n; ++i) {
    std::string p = cat({"<L", num(i - 1), ">"});
    std::string body;
    switch (i % 3) {
      case 0:
        body = cat({p, " . ", p, " + b*"});
        break;
      case 1:
        body = cat({"eps(a) . ", p, " . ", p});
        break;
      default:
        body = star_call ? cat({p, " . a + ", p, "*"}) : cat({"(", p, " . a)* + ", p});
        break;
    }
    out.put(cat({"L", num(i), " : D = ", body, ";"}));
    out.nl();
  }
}

void gen_calls(Out& out, uint32_t n, Rng&) { gen_chain(out, n, false); }
void gen_calls_star(Out& out, uint32_t n, Rng&) { gen_chain(out, n, true); }

// ---- repeat: counted repetitions in every form ---------------------------------

/// Bounds of one of the three forms, at most `hi`.
std::string bounds(Rng& rng, uint32_t hi) {
  uint32_t m = rng.range(0, hi);
  switch (rng.below(3)) {
    case 0:
      return cat({"{", num(m ? m : 1), "}"});
    case 1:
      return cat({"{", num(m), ",", num(rng.range(m ? m : 1, hi + 2)), "}"});
    default:
      return cat({"{", num(m), ",}"});
  }
}

/// N languages, each a few repetitions with bounds up to 8, nested, under
/// stars and over calls of one of the 50 languages before it.
void gen_repeat(Out& out, uint32_t n, Rng& rng) {
  out.put("D = {a, b, c};");
  out.nl();
  for (uint32_t i = 0; i < n; ++i) {
    std::string body = cat({"(a . -b)", bounds(rng, 4), " . [c, ~a]", bounds(rng, 8)});
    if (rng.chance(50)) body = cat({"(", body, " + -c", bounds(rng, 3), bounds(rng, 2), ")*"});
    if (i > 0 && rng.chance(60)) {
      uint32_t callee = i - 1 - rng.below(std::min<uint32_t>(i, 50));
      body += cat({" . <R", num(callee), ">", bounds(rng, 3)});
    }
    out.put(cat({"R", num(i), " : D = ", body, ";"}));
    out.nl();
  }
}

// ---- timeout: assertions with long bounds ----------------------------------------

/// The bounded waits and windows of assertions at bound N (at most 1000000),
/// each with and without a disable condition: their observers are linear in N.
void gen_timeout(Out& out, uint32_t n, Rng&) {
  out.put("D = {rst, a, b};");
  out.nl();
  const std::string bound = num(n), half = num(n / 2);
  const std::string bodies[] = {
      "a |=> []{0," + bound + "} . b",
      "a |-> (-b){0," + bound + "} . b",
      "a |=> b{" + bound + "}",
      "a |=> []{" + half + "," + bound + "} . b",
  };
  uint32_t i = 0;
  for (const std::string& body : bodies)
    for (const char* cond : {"", "disable(rst) "}) {
      out.put(cat({"T", num(i++), " : D = ", cond, body, ";"}));
      out.nl();
    }
}

// ---- expand: many languages calling small and medium ones ----------------------

void gen_expand(Out& out, uint32_t n, Rng& rng) {
  ExpGen eg(rng);
  const std::vector<std::string> d = {"a", "b", "c", "d", "e", "f"};
  const std::vector<std::string> e = {"a", "b", "c", "d"};
  out.put("D = {a, b, c, d, e, f}");
  out.nl();
  out.put("E = {a, b, c, d};");
  out.nl();
  // Tier 0: small languages without calls, over E or over small inline domains.
  std::vector<std::string> small, medium, large, recent;
  std::vector<std::vector<std::string>> inline_doms = {{"b", "d", "f"}, {"e", "a"}, {"f", "c"}};
  for (uint32_t i = 0; i < 24; ++i) {
    std::string name = cat({"S", num(i)});
    const std::vector<std::string>* sigs = &e;
    if (i % 2 == 0) {
      out.put(name + " : E = ");
    } else {
      sigs = &inline_doms[(i / 2) % inline_doms.size()];
      out.put(cat({name, " (", join(*sigs, ", "), ") = "}));
    }
    Scope s{sigs, {}, 0};
    emit_body(out, eg.exp(s, rng.range(4, 10)).text);
    out.put(";");
    out.nl();
    small.push_back(name);
  }
  // Tier 1: medium languages calling small ones, then larger ones calling medium ones.
  for (uint32_t i = 0; i < 24; ++i) {
    std::string name = cat({"M", num(i)});
    Scope s{&d, {&small}, 40};
    out.put(name + " : D = ");
    emit_body(out, eg.exp(s, rng.range(8, 16)).text);
    out.put(";");
    out.nl();
    medium.push_back(name);
  }
  for (uint32_t i = 0; i < 24; ++i) {
    std::string name = cat({"G", num(i)});
    Scope s{&d, {&medium}, 45};
    out.put(name + " : D = ");
    emit_body(out, eg.exp(s, rng.range(8, 14)).text);
    out.put(";");
    out.nl();
    large.push_back(name);
  }
  // Tier 2: the many languages, calling the earlier ones; now and then a larger
  // one calling several recent ones of its own tier.
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = cat({"L", num(i)});
    Scope s{&d, {&large, &medium, &small}, 45};
    out.put(name + " : D = ");
    emit_body(out, eg.exp(s, rng.range(6, 14)).text);
    out.put(";");
    out.nl();
    recent.push_back(name);
    if (recent.size() == 500) {
      Scope b{&d, {&recent}, 70};
      out.put(cat({"B", num(i / 500), " : D = "}));
      emit_body(out, eg.exp(b, rng.range(8, 12)).text);
      out.put(";");
      out.nl();
      recent.clear();
    }
  }
}

// ---- Driver --------------------------------------------------------------------

/// A trace for -sim over the arbiter's signals (bench/arbiter.rg): N rows of
/// random values, a request more often present than a grant.
void gen_trace(Out& out, uint32_t n, Rng& rng) {
  out.put("req0,req1,gnt0,gnt1");
  out.nl();
  char row[] = "0,0,0,0";
  for (uint32_t i = 0; i < n; ++i) {
    row[0] = rng.chance(60) ? '1' : '0';
    row[2] = rng.chance(60) ? '1' : '0';
    row[4] = rng.chance(40) ? '1' : '0';
    row[6] = rng.chance(40) ? '1' : '0';
    out.put(row);
    out.nl();
  }
}

struct Workload {
  const char* name;
  void (*gen)(Out&, uint32_t, Rng&);
  const char* what;
};

constexpr Workload kWorkloads[] = {
    {"wide", gen_wide, "N languages of a few to a few dozen nodes, with calls"},
    {"long", gen_long, "a sequence and a union of N monomials each"},
    {"deep", gen_deep, "N nested levels of stars, eps forms and parentheses"},
    {"calls", gen_calls, "a chain of N languages each calling the previous twice"},
    {"calls-star", gen_calls_star,
     "the same chain with calls of languages accepting the empty word under stars"},
    {"expand", gen_expand, "N call-heavy languages, for -expand"},
    {"repeat", gen_repeat, "N languages of counted repetitions, nested and over calls"},
    {"timeout", gen_timeout, "assertions waiting up to N instants (N <= 1000000)"},
    {"trace", gen_trace, "a -sim trace of N random rows over the arbiter's four signals"},
};

int usage() {
  std::fprintf(stderr, "usage: tarvo2_gen <workload> <size> <seed>\nworkloads:\n");
  for (const Workload& w : kWorkloads) std::fprintf(stderr, "  %-10s %s\n", w.name, w.what);
  return 2;
}

bool parse_u64(const char* s, uint64_t max, uint64_t& v) {
  errno = 0;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s, &end, 10);
  if (errno || end == s || *end || s[0] == '-' || x > max) return false;
  v = x;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  uint64_t size = 0, seed = 0;
  if (!parse_u64(argv[2], 100000000, size) || size == 0 || !parse_u64(argv[3], UINT64_MAX, seed))
    return usage();
  for (const Workload& w : kWorkloads) {
    if (std::strcmp(argv[1], w.name) != 0) continue;
    Rng rng(seed);
    Out out;
    // A trace's comments start with '#', a source's with "--".
    out.put(cat({std::strcmp(w.name, "trace") == 0 ? "# " : "-- ", "tarvo2_gen ", w.name, " ",
                 num(size), " ", num(seed)}));
    out.nl();
    w.gen(out, uint32_t(size), rng);
    if (!out.finish()) {
      std::fprintf(stderr, "tarvo2_gen: write error: %s\n", std::strerror(errno));
      return 2;
    }
    return 0;
  }
  return usage();
}
