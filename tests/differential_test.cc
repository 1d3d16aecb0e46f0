// Differential test of the whole compiler: random sources are compiled by the
// real binary (normally, with -expand, with -nonorm, with -modular), every
// language's wrapper node is simulated on many traces and compared, instant by
// instant, with an independent matcher of the source language. Every observer
// is also checked node by node, as compilers that do not inline calls check
// causality: the -expand and -modular ones must pass. A second run does the
// same with prefix forms in the sources; a third with implications, judged
// by the reference's checker, which follows their definition attempt by
// attempt. -sim is compared with the same references.
//
// Environment: TARVO2_DIFF_SEED (seed of the first source; the next sources
// take the next seeds), TARVO2_DIFF_LANGS (number of languages),
// TARVO2_DIFF_PREFIX_LANGS (number of languages of the run with prefix forms),
// TARVO2_DIFF_IMPLY_LANGS (number of languages of the runs with implications,
// half of TARVO2_DIFF_LANGS by default),
// TARVO2_DIFF_BATCH (languages per source file), TARVO2_DIFF_DEPTH (length of
// the exhaustive traces for 1,2,3,4 signals, "10,6,4,3" by default),
// TARVO2_DIFF_RANDOM (random longer traces per language).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "lustre_sim.h"
#include "ref_matcher.h"

namespace {

// ---------------------------------------------------------------------------
// Settings

uint64_t env_number(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

struct Settings {
  uint64_t seed = env_number("TARVO2_DIFF_SEED", 20240305);
  uint64_t langs = env_number("TARVO2_DIFF_LANGS", 2000);
  uint64_t prefix_langs = env_number("TARVO2_DIFF_PREFIX_LANGS", 700);
  // Languages of the runs with implications, about half of them implications.
  uint64_t imply_langs = env_number("TARVO2_DIFF_IMPLY_LANGS", langs / 2);
  uint64_t batch = env_number("TARVO2_DIFF_BATCH", 40);
  uint64_t randoms = env_number("TARVO2_DIFF_RANDOM", 40);
  std::vector<int> depth = depths();

  static std::vector<int> depths() {
    std::vector<int> d{10, 6, 4, 3};
    if (const char* v = std::getenv("TARVO2_DIFF_DEPTH")) {
      std::stringstream s(v);
      std::string item;
      for (size_t i = 0; i < d.size() && std::getline(s, item, ','); ++i) d[i] = std::stoi(item);
    }
    return d;
  }
};

constexpr int kMaxRandomLength = 12;

// ---------------------------------------------------------------------------
// Random sources

class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  int below(int n) { return static_cast<int>(g_() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
  std::mt19937_64& engine() { return g_; }

 private:
  std::mt19937_64 g_;
};

struct Decl {
  std::string text;
};

struct Lang {
  std::string name;
  std::vector<std::string> signals;
  size_t decl = 0;              // index of its declaration
  int domain_decl = -1;         // index of the named domain's declaration, if any
  std::vector<size_t> callees;  // languages it calls directly
  size_t size = 0;              // nodes of its body with calls inlined
  bool repeats = false;         // its body holds a counted repetition
  bool implication = false;     // its body is `e1 |-> e2` or `e1 |=> e2`
};

struct Batch {
  std::vector<Decl> decls;
  std::vector<Lang> langs;

  std::string text() const {
    std::string s;
    for (const auto& d : decls) s += d.text;
    return s;
  }
  /// The declarations that `lang` needs, alone: a small source that shows a fault.
  std::string excerpt(size_t lang) const {
    std::set<size_t> need;
    std::vector<size_t> todo{lang};
    while (!todo.empty()) {
      const Lang& l = langs[todo.back()];
      todo.pop_back();
      need.insert(l.decl);
      if (l.domain_decl >= 0) need.insert(static_cast<size_t>(l.domain_decl));
      for (size_t c : l.callees) todo.push_back(c);
    }
    std::string s;
    for (size_t i : need) s += decls[i].text;
    return s;
  }
};

// Builds random sources: every construct of the language, calls of earlier
// languages over subdomains in another order, the forms that normalisation
// rewrites (nested stars, starred eps forms, empty-word sequences). With
// `prefix`, also prefix forms: whole bodies, nested, around calls, under
// stars, and monomials that no letter satisfies, so that some operands are
// empty; without, the same sources as ever for a seed. With `implications`,
// also implication languages, which no later language calls: random
// antecedents and consequents, nullable and empty ones among them, either
// arrow, with or without a disable condition, "disable" itself a signal.
class Generator {
 public:
  explicit Generator(Rng& rng, bool prefix = false, bool implications = false,
                     bool sampled = false)
      : r_(rng), prefix_(prefix), implications_(implications), sampled_(sampled) {
    if (implications_) pool_.push_back("disable");
  }

  Batch make(size_t n) {
    b_ = Batch{};
    domains_.clear();
    for (size_t i = 0; i < n; ++i) language(i);
    return std::move(b_);
  }

 private:
  struct Piece {
    std::string text;
    int prec;  // 0 union, 1 sequence, 2 atom
  };
  struct Domain {
    std::string name;
    std::vector<std::string> signals;
    size_t decl;
  };

  Rng& r_;
  bool prefix_;
  bool implications_;
  bool sampled_;  // sampled values among the literals
  Batch b_;
  std::vector<Domain> domains_;

  // Signal names: plain ones, and names that look like generated flows.
  std::vector<std::string> pool_{"a", "b", "c", "d", "ok", "X0", "s'1"};

  std::vector<std::string> pick_signals() {
    int w = r_.below(100);
    int k = w < 20 ? 1 : w < 55 ? 2 : w < 80 ? 3 : 4;
    std::vector<std::string> sigs;
    // Often a superset of an earlier language's signals, so that calls are possible.
    if (!b_.langs.empty() && r_.chance(0.5)) {
      const Lang& base = b_.langs[r_.below(static_cast<int>(b_.langs.size()))];
      sigs = base.signals;
    }
    while (sigs.size() < static_cast<size_t>(k)) {
      const std::string& s = pool_[r_.below(static_cast<int>(pool_.size()))];
      if (std::find(sigs.begin(), sigs.end(), s) == sigs.end()) sigs.push_back(s);
    }
    std::shuffle(sigs.begin(), sigs.end(), r_.engine());
    return sigs;
  }

  static std::string join(const std::vector<std::string>& l, const char* sep) {
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) s += (i ? sep : "") + l[i];
    return s;
  }

  // The domain part of a declaration; may declare a named domain first.
  std::string domain_text(Lang& l) {
    if (!domains_.empty() && r_.chance(0.25)) {
      const Domain& d = domains_[r_.below(static_cast<int>(domains_.size()))];
      l.signals = d.signals;
      l.domain_decl = static_cast<int>(d.decl);
      return " : " + d.name;
    }
    l.signals = pick_signals();
    if (r_.chance(0.3)) {
      Domain d{"D" + std::to_string(domains_.size()), l.signals, b_.decls.size()};
      b_.decls.push_back(
          {d.name + " = {" + join(l.signals, ", ") + "}" + (r_.chance(0.5) ? ";" : "") + "\n"});
      domains_.push_back(d);
      l.domain_decl = static_cast<int>(d.decl);
      return r_.chance(0.5) ? ":" + d.name : " : " + d.name;
    }
    return "(" + join(l.signals, r_.chance(0.5) ? ", " : ",") + ")";
  }

  void language(size_t i) {
    Lang l;
    l.name = "L" + std::to_string(i);
    std::string dom = domain_text(l);
    if (implications_ && r_.chance(0.5)) return implication(l, dom);
    size_t budget = 12 + static_cast<size_t>(r_.below(40));
    size_t start = budget;
    Piece body = gen(2 + r_.below(4), l, budget, r_.chance(0.8));
    if (prefix_ && r_.chance(0.4)) body = {"prefix(" + body.text + ")", 2};
    l.size = start - budget;
    if (r_.chance(0.1)) b_.decls.push_back({"(* language " + l.name + " *)\n"});
    l.decl = b_.decls.size();
    b_.decls.push_back({l.name + dom + " = " + body.text + ";\n"});
    b_.langs.push_back(std::move(l));
  }

  void implication(Lang& l, const std::string& dom) {
    l.implication = true;
    size_t budget = 8 + static_cast<size_t>(r_.below(24));
    std::string cond;
    if (r_.chance(0.6)) {
      cond = "disable(" + condition(l) + ")" + (r_.chance(0.8) ? " " : "");
    }
    std::string ante = operand(l, budget), cons = operand(l, budget);
    const char* arrow = r_.chance(0.5) ? "|->" : "|=>";
    std::string sep = r_.chance(0.8) ? " " : "";
    l.decl = b_.decls.size();
    b_.decls.push_back({l.name + dom + " = " + cond + ante + sep + arrow + sep + cons + ";\n"});
    b_.langs.push_back(std::move(l));
  }

  // A side of an implication; the arrow binds loosest, so no parentheses are
  // needed, but some are written. Sometimes one that accepts the empty word,
  // or one without any word.
  std::string operand(Lang& l, size_t& budget) {
    int w = r_.below(100);
    const std::string& s = l.signals[r_.below(static_cast<int>(l.signals.size()))];
    if (w < 3) return "[" + s + ", -" + s + "]";
    // A monomial that the past of its signal makes unsatisfiable.
    if (w < 5 && sampled_ && (s == "a" || s == "b")) return "[rose(" + s + "), -" + s + "]";
    Piece p = gen(1 + r_.below(3), l, budget, r_.chance(0.4));
    if (prefix_ && r_.chance(0.15)) p = {"prefix(" + p.text + ")", 2};
    if (w < 9) return "eps(" + p.text + ")";
    if (w < 13) return wrap(p, 2) + "*";
    if (w < 16) return wrap(p, 1) + " . [" + s + ", -" + s + "]";
    if (w < 20) return "(" + p.text + ")";
    return p.text;
  }

  // A disable condition: one literal, a negated one, several, [], one that
  // always holds by a don't-care, one that never holds.
  std::string condition(const Lang& l) {
    const std::string& s = l.signals[r_.below(static_cast<int>(l.signals.size()))];
    switch (r_.below(8)) {
      case 0:
      case 1:
        return sampled(s);
      case 2:
        return "-" + sampled(s);
      case 3:
        return "[]";
      case 4:
        return "~" + s;
      case 5:
        return "[" + s + ", -" + s + "]";
      default: {
        std::vector<std::string> used, lits;
        int n = 1 + r_.below(static_cast<int>(std::min<size_t>(l.signals.size(), 3)));
        for (int i = 0; i < n; ++i) lits.push_back(literal(l, used));
        return "[" + join(lits, ", ") + "]";
      }
    }
  }

  std::string literal(const Lang& l, std::vector<std::string>& used) {
    std::string s;
    do {
      s = l.signals[r_.below(static_cast<int>(l.signals.size()))];
    } while (std::find(used.begin(), used.end(), s) != used.end() && !r_.chance(0.15));
    used.push_back(s);
    int sign = r_.below(20);
    return (sign < 9 ? "" : sign < 16 ? "-" : "~") + sampled(s);
  }

  // Often a sampled value of a signal a or b, so that a language reads at
  // most five of their past values (a's up to 3 instants back, b's up to 2).
  std::string sampled(const std::string& s) {
    if (!sampled_ || (s != "a" && s != "b") || !r_.chance(0.4)) return s;
    static const char* const kFunctions[] = {"rose", "fell", "stable", "changed"};
    int w = r_.below(8);
    if (w < 4) return std::string(kFunctions[w]) + "(" + s + ")";
    if (w < 6) return "past(" + s + ")";
    int n = 1 + r_.below(s == "a" ? 3 : 2);
    return "past(" + s + (r_.chance(0.5) ? ", " : ",") + std::to_string(n) + ")";
  }

  Piece mono(const Lang& l) {
    if (r_.chance(0.1)) return {"[]", 2};
    if ((prefix_ || implications_) && r_.chance(0.08)) {
      const std::string& s = l.signals[r_.below(static_cast<int>(l.signals.size()))];
      return {"[" + s + ", -" + s + "]", 2};
    }
    int n = 1 + r_.below(static_cast<int>(std::min<size_t>(l.signals.size(), 3)));
    std::vector<std::string> used, lits;
    for (int i = 0; i < n; ++i) lits.push_back(literal(l, used));
    if (n == 1 && r_.chance(0.8)) return {lits[0], 2};
    return {"[" + join(lits, r_.chance(0.5) ? ", " : ",") + "]", 2};
  }

  static std::string wrap(const Piece& p, int need) {
    return p.prec < need ? "(" + p.text + ")" : p.text;
  }

  // Earlier languages whose signals all belong to `l`.
  std::vector<size_t> callable(const Lang& l, size_t budget) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < b_.langs.size(); ++i) {
      const Lang& c = b_.langs[i];
      bool sub = !c.implication && c.size <= budget;
      for (const auto& s : c.signals)
        sub = sub && std::find(l.signals.begin(), l.signals.end(), s) != l.signals.end();
      if (sub) out.push_back(i);
    }
    return out;
  }

  // A random expression; `compound` asks for an operator at the top.
  Piece gen(int depth, Lang& l, size_t& budget, bool compound = false) {
    budget -= std::min<size_t>(budget, 1);
    auto calls = callable(l, budget);
    enum { kMono, kAll, kCall, kUnion, kSeq, kStar, kEps, kEpsStar, kRep, kPrefix, kPrefixCall };
    static const int kWeights[] = {30, 4, 10, 14, 16, 14, 7, 5, 10, 0, 0};
    static const int kPrefixWeights[] = {30, 4, 10, 14, 16, 14, 7, 5, 10, 12, 6};
    const int* weights = prefix_ ? kPrefixWeights : kWeights;
    int total = 0;
    for (int c = 0; c < 11; ++c) total += weights[c];
    int c;
    do {
      int w = r_.below(total);
      for (c = 0; w >= weights[c]; ++c) w -= weights[c];
    } while (((c == kCall || c == kPrefixCall) && calls.empty()) ||
             (c >= kUnion && (depth <= 0 || budget < 3)) ||
             (c < kUnion && compound && budget >= 3));
    switch (c) {
      case kMono:
        return mono(l);
      case kAll:
        return {"~~", 2};
      case kCall: {
        size_t callee = calls[r_.below(static_cast<int>(calls.size()))];
        budget -= std::min(budget, b_.langs[callee].size);
        l.callees.push_back(callee);
        return {"<" + b_.langs[callee].name + ">", 2};
      }
      case kUnion:
      case kSeq: {
        int n = 2 + r_.below(2);
        std::vector<std::string> parts;
        for (int i = 0; i < n; ++i)
          parts.push_back(wrap(gen(depth - 1, l, budget), c == kUnion ? 1 : 2));
        const char* sep =
            c == kUnion ? (r_.chance(0.5) ? " + " : "+") : (r_.chance(0.7) ? "." : " . ");
        return {join(parts, sep), c == kUnion ? 0 : 1};
      }
      case kStar:
        return {wrap(gen(depth - 1, l, budget), 2) + "*", 2};
      case kEps:
        return {"eps(" + gen(depth - 1, l, budget).text + ")", 2};
      case kEpsStar:  // a starred operand that accepts the empty word
        return {"eps(" + gen(depth - 1, l, budget).text + ")*", 2};
      case kRep:
        return repetition(depth, l, budget);
      case kPrefix:
        return {"prefix(" + gen(depth - 1, l, budget).text + ")" + (r_.chance(0.3) ? "*" : ""), 2};
      default: {  // the prefix of a call, maybe starred
        size_t callee = calls[r_.below(static_cast<int>(calls.size()))];
        budget -= std::min(budget, b_.langs[callee].size);
        l.callees.push_back(callee);
        return {"prefix(<" + b_.langs[callee].name + ">)" + (r_.chance(0.3) ? "*" : ""), 2};
      }
    }
  }

  // A counted repetition with small bounds in each of its forms, sometimes
  // with blanks or a comment around the bounds; the copies are charged.
  Piece repetition(int depth, Lang& l, size_t& budget) {
    l.repeats = true;
    size_t before = budget;
    std::string x = wrap(gen(depth - 1, l, budget), 2);
    int m = r_.below(4), copies = m;
    std::string bounds;
    switch (r_.below(3)) {
      case 0:
        m = std::max(m, 1);
        copies = m;
        bounds = std::to_string(m);
        break;
      case 1: {
        int n = std::max(m, 1) + r_.below(3);
        copies = n;
        bounds = std::to_string(m) + (r_.chance(0.8) ? "," : " , ") + std::to_string(n);
        break;
      }
      default:
        copies = m + 1;
        bounds = std::to_string(m) + ",";
    }
    budget -= std::min(budget, (before - budget) * static_cast<size_t>(std::max(copies - 1, 0)));
    int style = r_.below(10);
    if (style == 0) bounds = " " + bounds + " ";
    if (style == 1) bounds = "(* n *)" + bounds;
    return {x + "{" + bounds + "}", 2};
  }
};

// ---------------------------------------------------------------------------
// Traces. Every trace up to a length is visited as a tree of prefixes, in
// depth-first order, so that each instant is simulated once.

struct Plan {
  uint64_t letters = 0;
  int depth = 0;
  std::vector<std::vector<uint64_t>> randoms;
};

Plan make_plan(Rng& r, size_t signals, const Settings& set) {
  Plan p;
  p.letters = uint64_t{1} << signals;
  p.depth = set.depth[std::min<size_t>(signals, set.depth.size()) - 1];
  for (uint64_t i = 0; i < set.randoms; ++i) {
    int lo = std::min(p.depth + 1, kMaxRandomLength);
    int len = lo + r.below(kMaxRandomLength - lo + 1);
    std::vector<uint64_t> t;
    for (int j = 0; j < len; ++j)
      t.push_back(static_cast<uint64_t>(r.below(static_cast<int>(p.letters))));
    p.randoms.push_back(std::move(t));
  }
  return p;
}

// The matcher's verdicts, in the order the simulation visits the instants;
// a sampled value reads the letters of the path so far.
void expect_tree(refm::Matcher& m, int state, int depth, const Plan& p,
                 std::vector<uint64_t>& path, std::vector<uint8_t>& out) {
  for (uint64_t l = 0; l < p.letters; ++l) {
    path.push_back(l);
    int s = m.step(state, m.extended(path, path.size() - 1));
    out.push_back(m.accepting(s));
    if (depth + 1 < p.depth) expect_tree(m, s, depth + 1, p, path, out);
    path.pop_back();
  }
}

std::vector<uint8_t> expectations(refm::Matcher& m, const Plan& p) {
  std::vector<uint8_t> out;
  std::vector<uint64_t> path;
  if (p.depth > 0) expect_tree(m, m.start(), 0, p, path, out);
  for (const auto& t : p.randoms) {
    int s = m.start();
    for (size_t i = 0; i < t.size(); ++i) {
      s = m.step(s, m.extended(t, i));
      out.push_back(m.accepting(s));
    }
  }
  return out;
}

// The checker's verdicts in the same order. ok at an instant depends on the
// letters up to it only, so each trace of full depth is judged once and gives
// the verdicts of the instants on its way.
void expect_tree(refm::ImplicationChecker& c, const Plan& p, std::vector<uint64_t>& path,
                 std::vector<size_t>& at, std::vector<uint8_t>& out) {
  for (uint64_t l = 0; l < p.letters; ++l) {
    path.push_back(l);
    at.push_back(out.size());
    out.push_back(0);
    if (static_cast<int>(path.size()) < p.depth) {
      expect_tree(c, p, path, at, out);
    } else {
      std::vector<bool> ok = c.ok(path);
      for (size_t d = 0; d < path.size(); ++d) out[at[d]] = ok[d];
    }
    path.pop_back();
    at.pop_back();
  }
}

std::vector<uint8_t> expectations(refm::ImplicationChecker& c, const Plan& p) {
  std::vector<uint8_t> out;
  std::vector<uint64_t> path;
  std::vector<size_t> at;
  if (p.depth > 0) expect_tree(c, p, path, at, out);
  for (const auto& t : p.randoms)
    for (bool ok : c.ok(t)) out.push_back(ok);
  return out;
}

struct Mismatch {
  std::vector<uint64_t> trace;  // the word up to the instant that differs
  bool expected = false;
  std::string error;  // a simulator error met on the way, if any
};

struct Walk {
  Walk(const lsim::Run& r, const Plan& p, const std::vector<uint8_t>& e)
      : run(r), plan(p), expected(e), states(static_cast<size_t>(p.depth)) {}

  const lsim::Run& run;
  const Plan& plan;
  const std::vector<uint8_t>& expected;
  std::vector<lsim::Run::State> states;  // one per depth, reused
  size_t pos = 0;
  size_t instants = 0;
  std::vector<uint64_t> path;

  bool tree(const lsim::Run::State& state, int depth) {
    for (uint64_t l = 0; l < plan.letters; ++l) {
      lsim::Run::State& s = states[depth];
      s = state;
      path.push_back(l);
      ++instants;
      if (run.step(s, l) != static_cast<bool>(expected[pos++])) return false;
      if (depth + 1 < plan.depth && !tree(s, depth + 1)) return false;
      path.pop_back();
    }
    return true;
  }

  // Compares every instant; returns the first difference, if any.
  std::optional<Mismatch> check() {
    try {
      if (plan.depth > 0 && !tree(run.initial(), 0))
        return Mismatch{path, expected[pos - 1] != 0, ""};
      for (const auto& t : plan.randoms) {
        lsim::Run::State s = run.initial();
        path.clear();
        for (uint64_t l : t) {
          path.push_back(l);
          ++instants;
          if (run.step(s, l) != static_cast<bool>(expected[pos++]))
            return Mismatch{path, expected[pos - 1] != 0, ""};
        }
      }
    } catch (const lsim::Error& e) {
      return Mismatch{path, false, e.what()};
    }
    return std::nullopt;
  }
};

/// A letter over `all` seen over `sub`: bit i is the value of sub[i].
uint64_t project(uint64_t letter, const std::vector<std::string>& all,
                 const std::vector<std::string>& sub) {
  uint64_t out = 0;
  for (size_t i = 0; i < sub.size(); ++i) {
    size_t p = static_cast<size_t>(std::find(all.begin(), all.end(), sub[i]) - all.begin());
    out |= ((letter >> p) & 1) << i;
  }
  return out;
}

std::string letter_text(uint64_t letter, const std::vector<std::string>& sigs) {
  std::string s = "[";
  for (size_t i = 0; i < sigs.size(); ++i)
    s += (i ? "," : "") + std::string((letter >> i) & 1 ? "" : "-") + sigs[i];
  return s + "]";
}

std::string trace_text(const std::vector<uint64_t>& t, const std::vector<std::string>& sigs) {
  std::string s;
  for (size_t i = 0; i < t.size(); ++i) s += (i ? " " : "") + letter_text(t[i], sigs);
  return s;
}

// The generated text of one language: from its "--n:" line to the next one.
std::string lustre_of(const std::string& out, const std::string& node) {
  size_t b = out.find("--n:" + node + "(");
  if (b == std::string::npos) return "";
  size_t e = out.find("--n:", b + 1);
  return out.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// ---------------------------------------------------------------------------
// The test

struct Variant {
  std::vector<std::string> args;
  std::string prefix;
  bool nonorm;
  // No call of the output loops (-expand, -modular): a compiler that checks
  // causality node by node accepts it. Otherwise only a language with a call
  // under a star may fail that check.
  bool causal;
};

const std::vector<Variant>& variants() {
  static const std::vector<Variant> v{
      {{"-os"}, "", false, false},
      {{"-os", "-expand", "-prefix", "p_"}, "p_", false, true},
      {{"-os", "-nonorm"}, "", true, false},
      {{"-os", "-nonorm", "-expand"}, "", true, true},
      {{"-os", "-modular"}, "", false, true},
      {{"-os", "-nonorm", "-modular", "-prefix", "m_"}, "m_", true, true},
  };
  return v;
}

const char* const kSampledForms[] = {"rose(", "fell(", "stable(", "changed(", "past("};

struct Figures {
  uint64_t langs = 0, prefixed = 0, repeating = 0, traces = 0, instants = 0, cycles = 0;
  uint64_t failures = 0;
  uint64_t implications = 0, disabled = 0;      // implication languages, with a disable condition
  uint64_t imply_traces = 0, imply_instants = 0;  // ... and their share of the traces and instants
  uint64_t causal_checked = 0;  // -expand and -modular observers that passed node by node
  uint64_t default_loops = 0;   // default observers that failed it
  uint64_t sampled = 0;         // languages whose own text reads sampled values
};

// Where a language's equations may loop: its body, or an implication's
// antecedent. The consequent is read as a deterministic automaton with its
// calls inlined, which has no equation within an instant to loop on.
const refm::Exp& loop_part(const refm::Source& src, const std::string& lang) {
  const refm::Language& l = *src.find(lang);
  return l.implication ? *l.antecedent : *l.body;
}

// The node-by-node check of one observer: empty when it passes as the variant
// requires, else what is wrong.
std::string check_node_by_node(const lsim::Program& prog, const refm::Source& src,
                               const std::string& lang, const Variant& v, Figures& fig) {
  try {
    prog.check_node_by_node(v.prefix + lang);
  } catch (const lsim::Error& e) {
    const refm::Exp& body = loop_part(src, lang);
    // Without normalisation a starred empty word loops without any call.
    if (e.kind() == lsim::ErrorKind::Cycle && v.nonorm && refm::has_empty_star(src, body))
      return "";
    if (e.kind() == lsim::ErrorKind::Cycle && !v.causal && refm::has_call_under_star(src, body)) {
      ++fig.default_loops;
      return "";
    }
    return std::string("node by node: ") + e.what();
  }
  if (v.causal) ++fig.causal_checked;
  return "";
}

std::string command(const Variant& v) {
  std::string s = "tarvo2";
  for (const auto& a : v.args) s += " " + a;
  return s + " src.rg";
}

// The failed attempts of an implication on a trace, as the checker judges
// them: a failure report shows which attempt the observer got wrong.
std::string attempts_text(const refm::Source& src, const std::string& lang,
                          const std::vector<uint64_t>& trace) {
  refm::ImplicationChecker c(src, lang);
  std::vector<refm::ImplicationChecker::Attempt> all = c.attempts(trace);
  std::string s = "\n  attempts: " + std::to_string(all.size()) + ", failed:";
  for (const auto& a : all)
    if (a.failed >= 0)
      s += " " + std::to_string(a.start) + ".." + std::to_string(a.end) + " (obligation from " +
           std::to_string(a.obligation) + ") at " + std::to_string(a.failed);
  return s;
}

// Reports a failure with everything needed to replay it.
void report(const Batch& b, size_t lang, const Variant& v, uint64_t seed, const std::string& out,
            const std::string& what) {
  ADD_FAILURE() << what << "\n  command: " << command(v) << "\n  replay: TARVO2_DIFF_SEED=" << seed
                << " TARVO2_DIFF_LANGS=" << b.langs.size()
                << " TARVO2_DIFF_BATCH=" << b.langs.size() << "\n  source (excerpt):\n"
                << b.excerpt(lang) << "  generated:\n"
                << lustre_of(out, v.prefix + b.langs[lang].name);
}

// The "--n:" lines: one per language, in source order, with its signals.
bool check_headers(const Batch& b, const Variant& v, const std::string& out, std::string& why) {
  std::vector<std::string> want, got;
  for (const auto& l : b.langs) {
    std::string s = "--n:" + v.prefix + l.name + "(";
    for (size_t i = 0; i < l.signals.size(); ++i) s += (i ? "," : "") + l.signals[i];
    want.push_back(s + ")");
  }
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("--n:", 0) == 0) got.push_back(line);
  if (want == got) return true;
  why = "the \"--n:\" lines differ from the languages declared";
  return false;
}

void run_batch(const Batch& b, const refm::Source& src, uint64_t seed, Rng& rng,
               const Settings& set, Figures& fig) {
  std::string dir = e2e::temp_dir();
  std::string file = dir + "/src.rg";
  e2e::write_file(file, b.text());
  std::vector<Plan> plans;
  std::vector<std::vector<uint8_t>> expected;
  for (const auto& l : b.langs) {
    plans.push_back(make_plan(rng, l.signals.size(), set));
    if (src.find(l.name)->implication) {
      refm::ImplicationChecker c(src, l.name);
      expected.push_back(expectations(c, plans.back()));
    } else {
      refm::Matcher m(src, l.name);
      expected.push_back(expectations(m, plans.back()));
    }
  }
  for (const auto& v : variants()) {
    std::vector<std::string> args = v.args;
    args.push_back(file);
    e2e::Result r = e2e::run(args);
    if (r.status != 0 || !r.err.empty()) {
      ++fig.failures;
      ADD_FAILURE() << command(v) << ": status " << r.status << "\n"
                    << r.err << "\n  source:\n"
                    << b.text() << "  replay: TARVO2_DIFF_SEED=" << seed;
      continue;
    }
    std::string why;
    if (!check_headers(b, v, r.out, why)) {
      ++fig.failures;
      ADD_FAILURE() << command(v) << ": " << why << "\n" << r.out;
      continue;
    }
    std::optional<lsim::Program> prog;
    try {
      prog = lsim::Program::parse(r.out);
    } catch (const lsim::Error& e) {
      ++fig.failures;
      ADD_FAILURE() << command(v) << ": " << e.what() << "\n  source:\n" << b.text();
      continue;
    }
    for (size_t i = 0; i < b.langs.size() && fig.failures < 10; ++i) {
      const auto& l = b.langs[i];
      if (std::string why = check_node_by_node(*prog, src, l.name, v, fig); !why.empty()) {
        ++fig.failures;
        report(b, i, v, seed, r.out, l.name + ": " + why);
        continue;
      }
      std::optional<lsim::Run> run;
      try {
        run = prog->instantiate(v.prefix + l.name);
      } catch (const lsim::Error& e) {
        bool allowed = v.nonorm && e.kind() == lsim::ErrorKind::Cycle &&
                       refm::has_empty_star(src, loop_part(src, l.name));
        if (allowed) {
          ++fig.cycles;
          continue;
        }
        ++fig.failures;
        report(b, i, v, seed, r.out, l.name + ": " + e.what());
        continue;
      }
      Walk w(*run, plans[i], expected[i]);
      std::optional<Mismatch> m = w.check();
      fig.instants += w.instants;
      if (src.find(l.name)->implication) fig.imply_instants += w.instants;
      if (m) {
        ++fig.failures;
        std::string what =
            l.name + ": trace " + trace_text(m->trace, l.signals) + ": " +
            (m->error.empty() ? std::string("expected ok = ") + (m->expected ? "true" : "false") +
                                    ", got " + (m->expected ? "false" : "true")
                              : m->error);
        if (src.find(l.name)->implication) what += attempts_text(src, l.name, m->trace);
        report(b, i, v, seed, r.out, what);
      }
    }
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    const Plan& p = plans[i];
    uint64_t tree = 0, level = 1;
    for (int d = 0; d < p.depth; ++d) tree += level *= p.letters;
    fig.traces += tree + p.randoms.size();
    if (src.find(b.langs[i].name)->implication) fig.imply_traces += tree + p.randoms.size();
  }
  fig.langs += b.langs.size();
  for (const auto& l : b.langs) {
    fig.prefixed += b.decls[l.decl].text.find("prefix(") != std::string::npos;
    const std::string& text = b.decls[l.decl].text;
    fig.sampled += std::any_of(std::begin(kSampledForms), std::end(kSampledForms),
                               [&](const char* f) { return text.find(f) != std::string::npos; });
    fig.repeating += l.repeats;
    const refm::Language& rl = *src.find(l.name);
    fig.implications += rl.implication;
    fig.disabled += rl.disable.has_value();
  }
  std::remove(file.c_str());
  std::remove(dir.c_str());
}

/// Random sources of `langs` languages in all; prints the figures. With
/// `implications`, half the languages are implications, and every other
/// source has prefix forms.
Figures run_random(const Settings& set, uint64_t langs, bool prefix, bool implications = false,
                   bool sampled = false) {
  Figures fig;
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t done = 0, k = 0; done < langs && fig.failures < 10; ++k) {
    uint64_t seed = set.seed + k;
    Rng rng(seed);
    Batch b = Generator(rng, prefix || ((implications || sampled) && k % 2 == 1), implications,
                        sampled)
                  .make(std::min(set.batch, langs - done));
    done += b.langs.size();
    refm::Source src = refm::Source::parse(b.text());
    run_batch(b, src, seed, rng, set, fig);
    // Long runs show their progress now and then.
    if (langs > 10000 && done / 10000 != (done - b.langs.size()) / 10000) {
      std::printf("differential: %llu languages, %llu failures so far\n",
                  static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(fig.failures));
      std::fflush(stdout);
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (implications) {
    std::printf(
        "differential (implications%s): seed %llu, %llu languages, %llu implications (%llu with a "
        "disable condition, %llu without), %llu traces and %llu instants of implications "
        "simulated in %zu variants (%llu traces, %llu instants in all), %llu -nonorm cycles, "
        "%llu -expand/-modular observers causal node by node, %llu default observers not, "
        "%llu mismatches, %.1f s\n",
        sampled ? ", sampled values" : "", static_cast<unsigned long long>(set.seed),
        static_cast<unsigned long long>(fig.langs), static_cast<unsigned long long>(fig.implications),
        static_cast<unsigned long long>(fig.disabled),
        static_cast<unsigned long long>(fig.implications - fig.disabled),
        static_cast<unsigned long long>(fig.imply_traces),
        static_cast<unsigned long long>(fig.imply_instants), variants().size(),
        static_cast<unsigned long long>(fig.traces), static_cast<unsigned long long>(fig.instants),
        static_cast<unsigned long long>(fig.cycles),
        static_cast<unsigned long long>(fig.causal_checked),
        static_cast<unsigned long long>(fig.default_loops),
        static_cast<unsigned long long>(fig.failures), secs);
    return fig;
  }
  std::printf(
      "differential%s: seed %llu, %llu languages (%llu with a prefix form, %llu with repetitions), "
      "%llu traces, %llu instants simulated in %zu variants, %llu -nonorm cycles, %llu "
      "-expand/-modular observers causal node by node, %llu default observers not, %llu "
      "mismatches, %.1f s\n",
      sampled ? " (sampled values)" : prefix ? " (prefix forms)" : "",
      static_cast<unsigned long long>(set.seed),
      static_cast<unsigned long long>(fig.langs), static_cast<unsigned long long>(fig.prefixed),
      static_cast<unsigned long long>(fig.repeating),
      static_cast<unsigned long long>(fig.traces), static_cast<unsigned long long>(fig.instants),
      variants().size(), static_cast<unsigned long long>(fig.cycles),
      static_cast<unsigned long long>(fig.causal_checked),
      static_cast<unsigned long long>(fig.default_loops),
      static_cast<unsigned long long>(fig.failures), secs);
  return fig;
}

TEST(Differential, EveryObserverAcceptsExactlyItsLanguage) {
  Settings set;
  run_random(set, set.langs, false);
}

// The observer of prefix(e) is true exactly while the trace can still be
// completed into a word of e.
TEST(Differential, PrefixObserversAcceptExactlyThePrefixes) {
  Settings set;
  run_random(set, set.prefix_langs, true);
}

// The observer of an implication is false from the first instant where an
// attempt fails, attempt by attempt as the definition says, with and without
// disable conditions; no observer loops where its antecedent cannot.
TEST(Differential, ImplicationObserversFollowTheirDefinition) {
  Settings set;
  Figures fig = run_random(set, set.imply_langs, false, true);
  if (set.imply_langs >= 100) {
    EXPECT_GT(fig.disabled, 0u);
    EXPECT_GT(fig.implications, fig.disabled);
  }
}

// Sampled values in every position: plain languages (every other source with
// prefix forms), both sides of both arrows, disable conditions, each read from
// the signal's history whatever the attempt, and monomials that their
// signals' past makes unsatisfiable.
TEST(Differential, SampledValuesReadTheHistory) {
  Settings set;
  Figures plain = run_random(set, set.imply_langs / 2, false, false, true);
  Figures imply = run_random(set, set.imply_langs / 2, false, true, true);
  std::printf("differential (sampled values): %llu plain languages and %llu of the runs with "
              "implications read sampled values in their own text\n",
              static_cast<unsigned long long>(plain.sampled),
              static_cast<unsigned long long>(imply.sampled));
  EXPECT_EQ(plain.failures + imply.failures, 0u);
  if (set.imply_langs >= 100) {
    EXPECT_GT(imply.disabled, 0u);
  }
}

/// Every language of a fixture source, checked in every variant.
struct Fixture {
  refm::Source src;
  size_t langs = 0;
  Figures fig;
};

Fixture run_fixture(const std::string& text) {
  Settings set;
  Fixture f{refm::Source::parse(text), 0, {}};
  Batch b;
  b.decls.push_back({text});
  for (const auto& l : f.src.languages()) b.langs.push_back({l.name, l.signals, 0, -1, {}, 0});
  f.langs = b.langs.size();
  Rng rng(set.seed);
  run_batch(b, f.src, set.seed, rng, set, f.fig);
  return f;
}

// The forms that the rewriting passes treat specially, from a fixture.
TEST(Differential, TrickyForms) {
  Fixture f = run_fixture(e2e::read_file(e2e::data("sim/tricky.rg")));
  const Figures& fig = f.fig;
  ASSERT_EQ(f.langs, 21u);
  EXPECT_EQ(fig.failures, 0u);
  // Without normalisation S2, S9, S10, S11 and the callers of S5 loop at once.
  EXPECT_GT(fig.cycles, 0u);
  // Calls under stars (S14, W2) loop node by node in the default output.
  EXPECT_GT(fig.default_loops, 0u);
}

// The corners of prefix forms, from a fixture.
TEST(Differential, PrefixCorners) {
  Fixture f = run_fixture(e2e::read_file(e2e::data("sim/prefix.rg")));
  ASSERT_GE(f.langs, 20u);
  EXPECT_EQ(f.fig.failures, 0u);
}

// Implications from fixtures, every observer following the definition
// attempt by attempt: the corners of the form, and bounded waits and windows,
// whose consequents' runs of optional copies are made deterministic through
// their nested reading.
TEST(Differential, ImplicationCorners) {
  struct Row {
    const char* fixture;
    size_t langs, implications, disabled;
  };
  const Row rows[] = {
      {"sim/implication.rg", 33, 30, 12},
      {"sim/implication_long.rg", 16, 16, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fixture);
    Fixture f = run_fixture(e2e::read_file(e2e::data(r.fixture)));
    ASSERT_EQ(f.langs, r.langs);
    EXPECT_EQ(f.fig.implications, r.implications);
    EXPECT_EQ(f.fig.disabled, r.disabled);
    EXPECT_EQ(f.fig.failures, 0u);
  }
}

// The safety example of the documentation means what it says.
TEST(Differential, SafetyExample) {
  Fixture f =
      run_fixture(e2e::read_file(std::string(TARVO2_SOURCE_DIR) + "/examples/safety.rg"));
  const refm::Source& src = f.src;
  EXPECT_EQ(f.fig.failures, 0u);
  // A correct run is safe at every instant; a broken one from the break on.
  refm::Matcher safe(src, "SafeHandshake");
  const uint64_t idle = 0, req = 1, ack = 2;
  int s = safe.start();
  for (uint64_t l : {idle, req, idle, idle, ack, idle, req}) {
    s = safe.step(s, l);
    EXPECT_TRUE(safe.accepting(s));
  }
  for (uint64_t l : {req, ack, idle}) {
    s = safe.step(s, l);
    EXPECT_FALSE(safe.accepting(s));
  }
}

// ---------------------------------------------------------------------------
// -sim against the matcher: one trace over all the signals of a source drives
// every language at once, and every instant checks the language's prefix.

constexpr int kSimLength = 80;
constexpr int kSimTraces = 1;  // per source and variant

constexpr int kImplySimLength = 40;  // the checker judges whole traces again at each letter

/// One language followed along a trace: a matcher's state, or the letters
/// that an implication's checker judges.
struct Follower {
  Follower(const refm::Source& src, const std::string& name) {
    if (src.find(name)->implication)
      c.emplace(src, name);
    else
      m.emplace(src, name);
  }
  std::optional<refm::Matcher> m;
  std::optional<refm::ImplicationChecker> c;
  int state = 0;
  std::vector<uint64_t> word;
  bool failed = false;  // the implication's ok is false for good

  /// Whether no word can follow, or the implication has failed, after one more letter.
  bool dead_after(uint64_t letter) {
    if (failed) return true;
    word.push_back(letter);
    bool f = m ? m->dead(m->step(state, m->extended(word, word.size() - 1))) : !c->ok(word).back();
    word.pop_back();
    return f;
  }
  void step(uint64_t letter) {
    if (m) {
      word.push_back(letter);
      state = m->step(state, m->extended(word, word.size() - 1));
    } else if (!failed) {
      word.push_back(letter);
      failed = !c->ok(word).back();
    }
  }
};

/// Letters over `signals`, chosen to keep many languages alive: of a few
/// random letters, the one after which the fewest matchers are dead and the
/// fewest implications have failed.
std::vector<uint64_t> sim_trace(Rng& rng, const Batch& b, const refm::Source& src,
                                const std::vector<std::string>& signals,
                                int length = kSimLength) {
  std::vector<Follower> fs;
  for (const auto& l : b.langs) fs.emplace_back(src, l.name);
  std::vector<uint64_t> trace;
  const int width = static_cast<int>(signals.size());
  for (int t = 0; t < length; ++t) {
    uint64_t best = 0;
    int best_dead = INT32_MAX;
    for (int k = 0; k < (rng.chance(0.2) ? 1 : 8); ++k) {
      uint64_t letter = static_cast<uint64_t>(rng.below(1 << width));
      int dead = 0;
      for (size_t i = 0; i < fs.size(); ++i)
        dead += fs[i].dead_after(project(letter, signals, b.langs[i].signals));
      if (dead < best_dead) best = letter, best_dead = dead;
    }
    for (size_t i = 0; i < fs.size(); ++i)
      fs[i].step(project(best, signals, b.langs[i].signals));
    trace.push_back(best);
  }
  return trace;
}

/// The ok of a language at every instant of a trace over `signals`.
std::vector<bool> expected_oks(const refm::Source& src, const refm::Language& l,
                               const std::vector<uint64_t>& trace,
                               const std::vector<std::string>& signals) {
  std::vector<uint64_t> w;
  for (uint64_t letter : trace) w.push_back(project(letter, signals, l.signals));
  if (l.implication) return refm::ImplicationChecker(src, l.name).ok(w);
  refm::Matcher m(src, l.name);
  std::vector<bool> out;
  int s = m.start();
  for (size_t i = 0; i < w.size(); ++i) {
    s = m.step(s, m.extended(w, i));
    out.push_back(m.accepting(s));
  }
  return out;
}

struct SimFigures {
  uint64_t langs = 0, runs = 0, checks = 0, accepted = 0, failures = 0;
  uint64_t implications = 0, disabled = 0, imply_checks = 0, imply_true = 0;
  uint64_t matched = 0, discharged = 0;  // instants where -cover's flows hold
};

/// "at 3 instants (steps 4 to 17)", "at 1 instant (step 4)", "at no instant".
std::string instants_text(const std::vector<bool>& at) {
  size_t n = 0, first = 0, last = 0;
  for (size_t t = 0; t < at.size(); ++t)
    if (at[t]) {
      if (n++ == 0) first = t;
      last = t;
    }
  if (n == 0) return "at no instant";
  if (n == 1) return "at 1 instant (step " + std::to_string(first) + ")";
  return "at " + std::to_string(n) + " instants (steps " + std::to_string(first) + " to " +
         std::to_string(last) + ")";
}

/// What -sim writes on standard error besides its notes, from the attempts
/// of every implication by their definition: each failure as it comes (the
/// earliest attempt among those failing), then one summary line each.
std::string expected_report(const refm::Source& src, const std::vector<uint64_t>& trace,
                            const std::vector<std::string>& signals) {
  struct Fall {
    size_t step, lang, match;
  };
  std::vector<Fall> falls;
  std::string summary;
  const long last = static_cast<long>(trace.size()) - 1;
  for (size_t i = 0; i < src.languages().size(); ++i) {
    const refm::Language& l = src.languages()[i];
    if (!l.implication) continue;
    std::vector<uint64_t> w;
    for (uint64_t letter : trace) w.push_back(project(letter, signals, l.signals));
    auto live = [](const refm::ImplicationChecker::Attempt& a, long t) {
      return a.cancelled < 0 || a.cancelled > t;
    };
    std::vector<bool> matched(trace.size()), discharged(trace.size()), cancelled(trace.size());
    long failed = -1;
    size_t match = 0;
    bool pending = false;
    for (const auto& a : refm::ImplicationChecker(src, l.name).attempts(w)) {
      const long end = static_cast<long>(a.end);
      if (!live(a, end)) continue;
      matched[a.end] = true;
      if (a.discharged >= 0 && live(a, a.discharged)) discharged[a.discharged] = true;
      // Cancelled while pending: matched before, neither discharged nor failed yet.
      if (a.cancelled > end && (a.discharged < 0 || a.discharged >= a.cancelled) &&
          (a.failed < 0 || a.failed >= a.cancelled))
        cancelled[a.cancelled] = true;
      if (a.failed >= 0 && live(a, a.failed) &&
          (failed < 0 || a.failed < failed || (a.failed == failed && a.end < match)))
        failed = a.failed, match = a.end;
      pending = pending || (live(a, last) && a.discharged < 0 && a.failed < 0);
    }
    if (failed >= 0) falls.push_back({static_cast<size_t>(failed), i, match});
    summary += "tarvo2: " + l.name + ": ";
    if (std::find(matched.begin(), matched.end(), true) == matched.end()) {
      summary += "never matched: vacuous\n";
      continue;
    }
    summary += "matched " + instants_text(matched) + ", discharged " + instants_text(discharged) +
               ", cancelled " + instants_text(cancelled) +
               (failed < 0 ? ", never failed" : ", failed at step " + std::to_string(failed)) +
               (pending ? ", attempts still pending\n" : ", none pending\n");
  }
  std::stable_sort(falls.begin(), falls.end(),
                   [](const Fall& a, const Fall& b) { return a.step < b.step; });
  std::string out;
  for (const Fall& f : falls)
    out += "tarvo2: " + src.languages()[f.lang].name + " failed at step " + std::to_string(f.step) +
           ": the attempt matched at step " + std::to_string(f.match) + " was not discharged\n";
  return out + summary;
}

/// Runs -sim on `source` and compares every language's ok at every instant,
/// the exit status and the report on the implications' attempts.
void check_sim(const std::vector<std::string>& opts, const std::string& text,
               const std::vector<uint64_t>& trace, const std::vector<std::string>& signals,
               uint64_t seed, SimFigures& fig) {
  refm::Source src = refm::Source::parse(text);
  std::string dir = e2e::temp_dir();
  std::string csv;
  for (size_t i = 0; i < signals.size(); ++i) csv += (i ? "," : "") + signals[i];
  const bool cover = std::find(opts.begin(), opts.end(), "-cover") != opts.end();
  std::string header = "step," + csv;
  for (const auto& l : src.languages()) {
    header += "," + l.name;
    if (cover && l.implication) header += "," + l.name + ".matched," + l.name + ".discharged";
  }
  csv += "\n";
  for (uint64_t letter : trace) {
    for (size_t i = 0; i < signals.size(); ++i) csv += (i ? "," : "") + std::to_string((letter >> i) & 1);
    csv += "\n";
  }
  e2e::write_file(dir + "/src.rg", text);
  e2e::write_file(dir + "/t.csv", csv);
  std::vector<std::string> args = opts;
  for (const char* a : {"-sim", "t.csv", "src.rg"}) args.push_back(a);
  e2e::Result r = e2e::run(args, {.cwd = dir});
  std::remove((dir + "/src.rg").c_str());
  std::remove((dir + "/t.csv").c_str());
  std::remove(dir.c_str());
  ++fig.runs;
  std::string cmd = "tarvo2";
  for (const auto& a : args) cmd += " " + a;
  std::istringstream out(r.out);
  std::string line;
  std::getline(out, line);
  // Columns that the languages kept under -nonorm do not read are noted.
  std::string err;
  std::istringstream notes(r.err);
  for (std::string n; std::getline(notes, n);)
    if (n.rfind("tarvo2: note: column '", 0) != 0) err += n + "\n";
  const std::string report = expected_report(src, trace, signals);
  const int status = report.find(" failed at step ") != std::string::npos ? 1 : 0;
  if (r.status != status || err != report || line != header) {
    ++fig.failures;
    ADD_FAILURE() << cmd << ": status " << r.status << " (expected " << status << ")\n"
                  << r.err << "expected report:\n"
                  << report << line << "\n  source:\n"
                  << text << "  trace:\n"
                  << csv << "  replay: TARVO2_DIFF_SEED=" << seed;
    return;
  }
  std::vector<std::vector<bool>> want;
  // Under -cover, an implication's matched and discharged by their definition
  // (note [cover flows]) from its attempts: an attempt's antecedent ends, or
  // it is discharged, at an instant where it has not been cancelled.
  std::vector<std::vector<bool>> matched(src.languages().size()), discharged(matched.size());
  std::vector<size_t> column;
  size_t outputs = 0;
  for (size_t i = 0; i < src.languages().size(); ++i) {
    const refm::Language& l = src.languages()[i];
    want.push_back(expected_oks(src, l, trace, signals));
    column.push_back(outputs);
    outputs += cover && l.implication ? 3 : 1;
    if (!cover || !l.implication) continue;
    std::vector<uint64_t> w;
    for (uint64_t letter : trace) w.push_back(project(letter, signals, l.signals));
    matched[i].assign(trace.size(), false);
    discharged[i].assign(trace.size(), false);
    auto live = [](const refm::ImplicationChecker::Attempt& a, long t) {
      return a.cancelled < 0 || a.cancelled > t;
    };
    for (const auto& a : refm::ImplicationChecker(src, l.name).attempts(w)) {
      if (live(a, static_cast<long>(a.end))) matched[i][a.end] = true;
      if (a.discharged >= 0 && live(a, a.discharged)) discharged[i][a.discharged] = true;
    }
  }
  const size_t first_ok = 1 + signals.size();
  for (size_t t = 0; t < trace.size(); ++t) {
    std::getline(out, line);
    std::vector<std::string> cells;
    std::stringstream cs(line);
    for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
    if (cells.size() != first_ok + outputs || cells[0] != std::to_string(t)) {
      ++fig.failures;
      ADD_FAILURE() << cmd << ": bad line " << t << ": " << line;
      return;
    }
    for (size_t i = 0; i < want.size(); ++i) {
      const refm::Language& l = src.languages()[i];
      const bool ok = want[i][t];
      ++fig.checks;
      fig.accepted += ok;
      fig.imply_checks += l.implication;
      fig.imply_true += l.implication && ok;
      std::string got = cells[first_ok + column[i]], expected = ok ? "1" : "0";
      if (!matched[i].empty()) {
        got += cells[first_ok + column[i] + 1] + cells[first_ok + column[i] + 2];
        expected += std::string(matched[i][t] ? "1" : "0") + (discharged[i][t] ? "1" : "0");
        fig.matched += matched[i][t];
        fig.discharged += discharged[i][t];
      }
      if (got != expected) {
        ++fig.failures;
        ADD_FAILURE() << cmd << ": " << l.name << " at step " << t
                      << ": expected ok (matched discharged) = " << expected << ", got " << got
                      << "\n  source:\n" << text << "  trace:\n" << csv
                      << "  replay: TARVO2_DIFF_SEED=" << seed;
        return;
      }
    }
  }
}

/// -sim on random sources of `langs` languages in all, every other source
/// with prefix forms; with `implications`, half the languages are
/// implications, on shorter traces.
SimFigures run_sim(const Settings& set, uint64_t langs, bool implications, bool sampled = false) {
  SimFigures fig;
  for (uint64_t done = 0, k = 0; done < langs && fig.failures < 10; ++k) {
    uint64_t seed = set.seed + k;
    Rng rng(seed);
    Batch b = Generator(rng, k % 2 == 1, implications, sampled)
                  .make(std::min(set.batch, langs - done));
    done += b.langs.size();
    refm::Source src = refm::Source::parse(b.text());
    std::vector<std::string> signals;
    for (const auto& l : b.langs)
      for (const auto& s : l.signals)
        if (std::find(signals.begin(), signals.end(), s) == signals.end()) signals.push_back(s);
    // Without normalisation only the languages free of starred empty words
    // have causal equations; the others are refused, which a fixture tests.
    // An implication's consequent cannot loop, but the languages it calls
    // must be kept.
    std::string causal;
    std::set<size_t> keep;
    for (size_t i = 0; i < b.langs.size(); ++i) {
      bool ok = !refm::has_empty_star(src, loop_part(src, b.langs[i].name));
      for (size_t c : b.langs[i].callees) ok = ok && keep.count(c);
      if (ok) keep.insert(i);
    }
    {
      std::set<size_t> need;
      for (size_t i : keep) {
        need.insert(b.langs[i].decl);
        if (b.langs[i].domain_decl >= 0) need.insert(static_cast<size_t>(b.langs[i].domain_decl));
      }
      for (size_t d : need) causal += b.decls[d].text;
    }
    for (int n = 0; n < kSimTraces; ++n) {
      std::vector<uint64_t> trace =
          sim_trace(rng, b, src, signals, implications ? kImplySimLength : kSimLength);
      check_sim({}, b.text(), trace, signals, seed, fig);
      check_sim({"-expand"}, b.text(), trace, signals, seed, fig);
      check_sim({"-modular"}, b.text(), trace, signals, seed, fig);
      if (implications) check_sim({"-cover"}, b.text(), trace, signals, seed, fig);
      if (!causal.empty()) {
        check_sim({"-nonorm"}, causal, trace, signals, seed, fig);
        check_sim({"-nonorm", "-expand"}, causal, trace, signals, seed, fig);
      }
    }
    fig.langs += b.langs.size();
    for (const auto& l : src.languages()) {
      fig.implications += l.implication;
      fig.disabled += l.disable.has_value();
    }
  }
  return fig;
}

TEST(Differential, SimAgreesWithTheMatcher) {
  Settings set;
  auto t0 = std::chrono::steady_clock::now();
  SimFigures fig = run_sim(set, set.langs, false);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "differential -sim: seed %llu, %llu languages, %llu runs, %llu ok values checked "
      "(%llu true), %llu failures, %.1f s\n",
      static_cast<unsigned long long>(set.seed), static_cast<unsigned long long>(fig.langs),
      static_cast<unsigned long long>(fig.runs), static_cast<unsigned long long>(fig.checks),
      static_cast<unsigned long long>(fig.accepted), static_cast<unsigned long long>(fig.failures),
      secs);
  EXPECT_EQ(fig.failures, 0u);
}

TEST(Differential, SimAgreesWithTheImplicationChecker) {
  Settings set;
  auto t0 = std::chrono::steady_clock::now();
  SimFigures fig = run_sim(set, set.imply_langs, true);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "differential -sim (implications): seed %llu, %llu languages, %llu implications (%llu with "
      "a disable condition, %llu without), %llu runs, %llu ok values checked (%llu true), of "
      "implications %llu (%llu true), %llu failures, %.1f s\n",
      static_cast<unsigned long long>(set.seed), static_cast<unsigned long long>(fig.langs),
      static_cast<unsigned long long>(fig.implications),
      static_cast<unsigned long long>(fig.disabled),
      static_cast<unsigned long long>(fig.implications - fig.disabled),
      static_cast<unsigned long long>(fig.runs), static_cast<unsigned long long>(fig.checks),
      static_cast<unsigned long long>(fig.accepted),
      static_cast<unsigned long long>(fig.imply_checks),
      static_cast<unsigned long long>(fig.imply_true),
      static_cast<unsigned long long>(fig.failures), secs);
  EXPECT_EQ(fig.failures, 0u);
  std::printf("differential -sim -cover: matched at %llu instants, discharged at %llu\n",
              static_cast<unsigned long long>(fig.matched),
              static_cast<unsigned long long>(fig.discharged));
  // The traces keep most implications satisfied for a while, and exercise them.
  if (set.imply_langs >= 100) {
    EXPECT_GT(fig.imply_true, fig.imply_checks / 4);
    EXPECT_GT(fig.matched, 0u);
    EXPECT_GT(fig.discharged, 0u);
  }
}

TEST(Differential, SimReadsSampledValuesAsTheObservers) {
  Settings set;
  SimFigures plain = run_sim(set, set.imply_langs / 4, false, true);
  SimFigures imply = run_sim(set, set.imply_langs / 4, true, true);
  std::printf("differential -sim (sampled values): %llu languages, %llu implications, %llu runs, "
              "%llu ok values checked, %llu failures\n",
              static_cast<unsigned long long>(plain.langs + imply.langs),
              static_cast<unsigned long long>(imply.implications),
              static_cast<unsigned long long>(plain.runs + imply.runs),
              static_cast<unsigned long long>(plain.checks + imply.checks),
              static_cast<unsigned long long>(plain.failures + imply.failures));
  EXPECT_EQ(plain.failures + imply.failures, 0u);
}

// ---------------------------------------------------------------------------
// The reference itself: hand-checked words, and agreement with std::regex.

TEST(ReferenceMatcher, HandCheckedWords) {
  const char* text = R"(
D = {a, b}
E (b, a) = [a, -a] + eps(b);   -- an empty monomial, the empty word, b
M (a) = (a*)*;
L : D = a . <M> . ~~ . -b;
N (a, b) = (eps(<E>))*.b;
P (a, b) = prefix(a . b . -a);
Q (a, b) = prefix(a . [b, -b]) + prefix(<P>) . b;
R (a) = prefix([a, -a])*;
S (a) = a{2,3} . -a{1,} . (<M> . -a){0,1};
)";
  refm::Source src = refm::Source::parse(text);
  // Letters over (a, b) for D and N, over (b, a) for E: bit i is signal i.
  struct Case {
    const char* lang;
    std::vector<uint64_t> word;
    bool in;
  };
  const std::vector<Case> cases = {
      {"E", {}, true},
      {"E", {1}, true},
      {"E", {2}, false},
      {"E", {3}, true},
      {"E", {1, 1}, false},
      {"M", {}, true},
      {"M", {1, 1, 1}, true},
      {"M", {1, 0}, false},
      {"L", {1, 0}, true},
      {"L", {1, 2}, false},
      {"L", {1, 1, 3, 2, 1}, true},
      {"L", {0, 0}, false},
      {"N", {2}, true},
      {"N", {2, 3, 2}, true},
      {"N", {2, 0, 2}, false},
      {"N", {0}, false},
      {"N", {}, false},
      {"P", {}, true},
      {"P", {1}, true},
      {"P", {1, 2}, true},
      {"P", {1, 2, 0}, true},
      {"P", {1, 2, 0, 0}, false},
      {"P", {1, 1}, false},
      {"P", {2}, false},
      // a's positions are dead: [b, -b] follows them.
      {"Q", {}, false},
      {"Q", {1}, false},
      {"Q", {2}, true},
      {"Q", {1, 2}, true},
      {"Q", {1, 2, 2}, true},
      {"Q", {1, 2, 0, 2}, true},
      {"Q", {1, 2, 0, 0}, false},
      {"R", {}, true},
      {"R", {1}, false},
      {"R", {0}, false},
      {"S", {1, 0}, false},
      {"S", {1, 1, 0}, true},
      {"S", {1, 1, 1, 0, 0, 0}, true},
      {"S", {1, 1, 1, 1, 0}, false},
      {"S", {1, 1, 0, 1, 0}, true},
      {"S", {1, 1, 0, 1, 1, 0}, true},
      {"S", {1, 1, 0, 0, 1, 0, 1, 0}, false},
  };
  for (const auto& c : cases) {
    refm::Matcher m(src, c.lang);
    EXPECT_EQ(m.matches(c.word), c.in) << c.lang << " word of " << c.word.size();
  }
  EXPECT_TRUE(refm::accepts_empty(src, *src.find("M")->body));
  EXPECT_FALSE(refm::accepts_empty(src, *src.find("L")->body));
  EXPECT_TRUE(refm::has_empty_star(src, *src.find("M")->body));
  EXPECT_TRUE(refm::has_empty_star(src, *src.find("N")->body));
  EXPECT_FALSE(refm::has_empty_star(src, *src.find("E")->body));
  EXPECT_FALSE(refm::has_word(src, *src.find("R")->body->kids[0]->kids[0]));
  EXPECT_TRUE(refm::accepts_empty(src, *src.find("P")->body));
  EXPECT_FALSE(refm::accepts_empty(src, *src.find("Q")->body));
  EXPECT_THROW(refm::Source::parse("L (a) = <L>;"), std::runtime_error);
  EXPECT_THROW(refm::Source::parse("M (a) = a; L (b) = <M>;"), std::runtime_error);
  EXPECT_THROW(refm::Source::parse("L (a) = b;"), std::runtime_error);
}

// Two constructions of the same meaning must agree on every short word.
TEST(ReferenceMatcher, AgreesWithStdRegex) {
  uint64_t words = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    Rng rng(seed);
    Batch b = Generator(rng, seed > 30).make(15);
    refm::Source src = refm::Source::parse(b.text());
    for (const auto& l : b.langs) {
      // libstdc++ backtracks exponentially on nested stars whose operands
      // accept the empty word; those are left to the hand-checked words.
      if (l.signals.size() > 3 || refm::has_empty_star(src, *src.find(l.name)->body)) continue;
      refm::Matcher m(src, l.name);
      std::regex re(refm::to_regex(src, l.name), std::regex::ECMAScript | std::regex::nosubs);
      uint64_t n = m.letters();
      int depth = l.signals.size() == 1 ? 8 : l.signals.size() == 2 ? 4 : 3;
      std::vector<std::vector<uint64_t>> todo{{}};
      while (!todo.empty()) {
        std::vector<uint64_t> w = todo.back();
        todo.pop_back();
        std::string s;
        for (uint64_t x : w) s += refm::letter_char(x);
        ++words;
        ASSERT_EQ(m.matches(w), std::regex_match(s, re))
            << l.name << " on \"" << s << "\"\n"
            << b.excerpt(static_cast<size_t>(&l - b.langs.data()));
        if (static_cast<int>(w.size()) < depth)
          for (uint64_t x = 0; x < n; ++x) {
            todo.push_back(w);
            todo.back().push_back(x);
          }
      }
    }
  }
  EXPECT_GT(words, 1000u);
}

}  // namespace
