// The linear grammar: its data, its debug printers, and the translation of a
// prepared expression into left-linear equations. Term and equation lists
// are ropes in the language's arena, so every concatenation is constant time.
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "compileGrammar.h"
#include "compileLimits.h"
#include "compileNorm.h"
#include "kit/errors.h"
#include "kit/frame.h"

namespace compile {

void Pfxs::grow(uint32_t x) {
  // Most languages use a handful of variables: the first block is small,
  // since every slot of it is initialised; doubling serves the rest.
  size_t n = std::max<size_t>({size_t{x} + 1, size_ * 2, 16});
  auto* bigger = static_cast<uint8_t*>(lang_arena().alloc(n, 1));
  if (size_) std::memcpy(bigger, flags_, size_);
  std::memset(bigger + size_, 0, n - size_);
  flags_ = bigger;
  size_ = n;
}

namespace {

using rgast::Exp;
using rgast::ExpKind;

GExp cat(GExp a, GExp b) { return GExp::cat(lang_arena(), a, b); }
Defs cat(Defs a, Defs b) {
  return Defs::cat(lang_arena(), a, b);
}
Defs one_def(uint32_t n, GExp e) { return Defs::one(lang_arena(), Def{n, e}); }

// Appending printers: the debug texts of long grammars stay linear.
void append_pfx(std::string& s, Pfx p) {
  s += p.f == IFlag::Absent ? "(&:X" : p.f == IFlag::False ? "(0:X" : "(1:X";
  s += std::to_string(p.x);
  s += ')';
}

void append_term(std::string& s, const Term& t) {
  switch (t.kind) {
    case TermKind::Var:
      s += 'X';
      s += std::to_string(t.var());
      return;
    case TermKind::LangCall:
      s += '<';
      append_pfx(s, t.pfx());
      s += '.';
      s += srcinfo::text(t.lang());
      s += '>';
      return;
    case TermKind::Trans:
      append_pfx(s, t.pfx());
      s += '.';
      rgast::append_mono(s, t.mono()->mono());
      return;
    case TermKind::Guard:
      s += 'X';
      s += std::to_string(t.x);
      s += '.';
      rgast::append_mono(s, t.mono()->mono());
      return;
  }
}

void append_exp(std::string& s, const GExp& e) {
  bool first = true;
  e.for_each([&](const Term& t) {
    if (!first) s += " + ";
    first = false;
    append_term(s, t);
  });
}

void append_def(std::string& s, const Def& d) {
  s += 'X';
  s += std::to_string(d.n);
  s += " = ";
  if (d.e.empty())
    s += "{}";
  else
    append_exp(s, d.e);
}

/// The state of one translation: the variable counter and the delayed flows.
class Builder {
 public:
  /// `runs`, when given: runs of one optional copy translated nested and
  /// recorded there, see note [exact runs of optional copies].
  explicit Builder(std::vector<ExactRun>* runs = nullptr) : runs_(runs) {}

  Lrg run(const Exp* e) {
    Lrg g;
    g.grammar = gamma(IFlag::Absent, 0, e);
    g.pfxs = std::move(pfxs_);
    return g;
  }

 private:
  uint32_t newid() { return ++counter_; }

  /// Each member's grammar, and the variable and body of each split.
  struct Splits {
    kit::Frame<Grammar> r1;
    kit::Frame<uint32_t> ns;
    kit::Frame<GExp> bodies;
    std::vector<const Exp*> members;  // a run of optional copies is one
  };

  // note [live terms of a prefix]: every monomial occurrence (a position)
  // gives one Trans term. A position is live when the rest of the expression
  // can still be completed after it; a word read so far is a prefix of a
  // word of e exactly when it ends at a live position of e, so the terms of
  // `Prefix e` are e's live terms, in creation order, over e's equations.
  // Like a star, a prefix adds no `Var x`: the empty continuation comes from
  // the sequence and eps rules through `eps_in`, and a prefix under a star
  // makes no instantaneous cycle. `live`, when asked for (under a prefix),
  // receives the live terms of e: calls are inlined there, so none is met.
  Grammar gamma(IFlag f, uint32_t x, const Exp* e, GExp* live = nullptr) {
    switch (e->kind) {
      case ExpKind::Imply:  // only a whole body, prepared apart
        implication_met("gamma");
      case ExpKind::Mono:
        return do_mono(f, x, e, live);
      case ExpKind::Star: {
        uint32_t n = newid();
        Grammar r = gamma(f, n, e->sub(), live);
        return {r.output, cat(one_def(n, cat(one(var_term(x)), r.output)), r.defs)};
      }
      case ExpKind::Eps: {
        Grammar r = gamma(f, x, e->sub(), live);
        return {cat(one(var_term(x)), r.output), r.defs};
      }
      case ExpKind::Prefix: {
        GExp terms;
        Grammar r = gamma(f, x, e->sub(), &terms);
        if (live) *live = terms;
        return {terms, r.defs};
      }
      case ExpKind::Seq:
        return do_seq(f, x, e->kids(), live);
      case ExpKind::Union:
        return do_union(f, x, e->kids(), live);
      case ExpKind::Call: {
        if (live) throw std::logic_error("gamma: a call under a prefix");
        uint32_t n = newid();
        Term call{TermKind::LangCall, f, x, e};
        return {one(var_term(n)), one_def(n, one(call))};
      }
      case ExpKind::Rep:
        throw std::logic_error("gamma: repetition not unrolled");
    }
    // Every kind has its case above, which the build checks: no bounds check.
    __builtin_unreachable();
  }

  /// One position: the transition from the context on the monomial.
  [[gnu::always_inline]] Grammar do_mono(IFlag f, uint32_t x, const Exp* e, GExp* live) {
    Pfx px = context_pfx(f, x);
    GExp t = one(Term{TermKind::Trans, px.f, px.x, e});
    if (live) *live = nonempty(e) ? t : GExp{};
    return {t, {}};
  }

  /// The members' grammars merged, in order; out of line as `do_seq` is.
  [[gnu::noinline]] Grammar do_union(IFlag f, uint32_t x, std::span<const Exp* const> list,
                                     GExp* live) {
    // Appended in place: a left-nested rope would need a long stack to walk.
    kit::Arena& a = lang_arena();
    GExp::Builder out;
    GExp::Builder lives;
    Defs::Builder defs;
    for (const Exp* k : list) {
      GExp l;
      // A union's members are most often monomials: translated in place.
      Grammar r = k->kind == ExpKind::Mono ? do_mono(f, x, k, live ? &l : nullptr)
                                           : gamma(f, x, k, live ? &l : nullptr);
      out.append(a, r.output);
      defs.append(a, r.defs);
      lives.append(a, l);
    }
    if (live) *live = lives.rope();
    return {out.rope(), defs.rope()};
  }

  /// The one prefix of variable x, entered on first use.
  Pfx context_pfx(IFlag f, uint32_t x) {
    if (std::optional<Pfx> p = pfxs_.find(x)) {
      if (p->f != f) throw std::logic_error("gamma: two flags for one variable");
      return *p;
    }
    pfxs_.add(x, f);
    return Pfx{f, x};
  }

  /// The sequence split after each member, in one loop rather than one
  /// recursion per member: left to right the members are translated, the
  /// variables numbered as the recursive split would, and the results
  /// appended in the order the innermost-first assembly gives them. Out of
  /// line, so that its locals are not on the stack of every level of `gamma`.
  /// Runs of optional copies are looked for only when they are recorded:
  /// the usual translation keeps its loop as it was.
  [[gnu::noinline]] Grammar do_seq(IFlag f, uint32_t x, std::span<const Exp* const> list,
                                   GExp* live) {
    return runs_ ? do_seq_of<true>(f, x, list, live) : do_seq_of<false>(f, x, list, live);
  }
  template <bool kRuns>
  [[gnu::noinline]] Grammar do_seq_of(IFlag f, uint32_t x, std::span<const Exp* const> list,
                                      GExp* live) {
    if (list.empty()) throw std::logic_error("do_seq: empty sequence");
    kit::Arena& a = lang_arena();
    size_t k = list.size();
    // What the trace shows of every split, kept only when tracing.
    std::optional<Splits> tr;
    if (trace_) tr.emplace();
    GExp::Builder out;
    GExp::Builder lives;
    Defs::Builder defs;
    // A long sequence's equations share runs; a short one's are leaves,
    // built with less work.
    const bool in_runs = k > 16;
    for (size_t i = 0;; ++i) {
      GExp l;
      const size_t first = i, run = kRuns ? run_at(list, i) : 1;
      Grammar r = run > 1 ? do_run(f, x, list[i]->sub(), run, live ? &l : nullptr)
                          : gamma(f, x, list[i], live ? &l : nullptr);
      i += run - 1;
      bool eps = eps_in(list[i]);
      // The output ends with the members after which every member accepts the
      // empty word; a member's positions are live when every member after it has a word.
      if (i > 0 && !eps) out = {};
      out.append(a, r.output);
      if (live) {
        if (i > 0 && !nonempty(list[i])) lives = {};
        lives.append(a, l);
      }
      if (tr) {
        tr->r1.push(r);
        tr->members.push_back(list[first]);
      }
      if (i + 1 == k) {
        defs.append(a, r.defs);
        break;
      }
      uint32_t n = newid();
      GExp body = eps ? cat(one(var_term(x)), r.output) : r.output;
      if (in_runs)
        defs.push(a, Def{n, body}, k - 1 - first);
      else
        defs.append(a, one_def(n, body));
      defs.append(a, r.defs);
      if (tr) {
        tr->ns.push(n);
        tr->bodies.push(body);
      }
      if (!eps) f = IFlag::False;
      x = n;
    }
    if (tr) trace_splits(tr->members, *tr);
    if (live) *live = lives.rope();
    return {out.rope(), defs.rope()};
  }

  // note [exact runs of optional copies]
  // An unrolled e{m,n} ends with n-m members eps(e), one shared node. Read
  // flat, a letter of e's k-th copy may follow any number of copies before
  // it, so the flows of a copy's positions hold together: a deterministic
  // consequent of []{0,n} . b meets subsets of up to n flows, quadratic work.
  // Nested, eps(e . eps(e . ...)) holds the same words, and the flows of the
  // k-th copy hold only after k-1 whole copies: where e's words have one
  // length, each letter leaves one copy's flows. The nesting is built by a
  // loop: copy j starts from the split after copy j-1 (the run's start for
  // the first), and the run ends wherever a copy ends or at its start.
  // Where e's words have several lengths, an attempt is in several copies
  // at once; but a lower copy's flow at a position accepts every word that a
  // higher copy's does (more copies may follow it), and the run's start
  // every word that a split does, so a deterministic state keeps the lowest
  // of each position (`ExactRun` says where each flow stands).

  /// How many members from i on are the same node eps(e): the length of a
  /// run of a repetition's optional copies.
  static size_t run_at(std::span<const Exp* const> list, size_t i) {
    if (list[i]->kind != ExpKind::Eps) return 1;
    size_t j = i + 1;
    while (j < list.size() && list[j] == list[i]) ++j;
    return j - i;
  }

  /// `count` copies of eps(e) in sequence, as eps(e . eps(e . ...)).
  [[gnu::noinline]] Grammar do_run(IFlag f, uint32_t x, const Exp* e, size_t count, GExp* live) {
    kit::Arena& a = lang_arena();
    const bool eps = eps_in(e);
    GExp::Builder out;
    GExp::Builder lives;
    Defs::Builder defs;
    out.append(a, one(var_term(x)));
    const uint32_t from = x, start = counter_;
    for (size_t j = 0;; ++j) {
      GExp l;
      Grammar r = gamma(f, x, e, live ? &l : nullptr);
      lives.append(a, l);
      if (j + 1 == count) {
        out.append(a, r.output);
        defs.append(a, r.defs);
        break;
      }
      uint32_t n = newid();
      // Every copy is the same node, translated alike: as many variables each.
      if ((n - start) % (j + 1) != 0) throw std::logic_error("do_run: copies of unequal size");
      defs.append(a, one_def(n, eps ? cat(one(var_term(x)), r.output) : r.output));
      defs.append(a, r.defs);
      out.append(a, one(var_term(n)));
      if (!eps) f = IFlag::False;
      x = n;
    }
    runs_->push_back({from, start + 1, static_cast<uint32_t>((counter_ - start + 1) / count),
                      static_cast<uint32_t>(count)});
    if (live) *live = lives.rope();
    return {out.rope(), defs.rope()};
  }

  /// Traces the splits as the recursive translation makes them, innermost first.
  [[gnu::noinline]] static void trace_splits(std::span<const Exp* const> list, Splits& tr) {
    kit::Frame<Grammar>& r1 = tr.r1;
    kit::Frame<uint32_t>& ns = tr.ns;
    kit::Frame<GExp>& bodies = tr.bodies;
    size_t k = list.size();
    Grammar r = r1[k - 1];
    bool rest_eps = true;  // every member after i accepts the empty word
    for (size_t i = k - 1; i-- > 0;) {
      trace_split(ns[i], r1[i], r);
      rest_eps = rest_eps && eps_in(list[i + 1]);
      GExp out = rest_eps ? cat(r1[i].output, r.output) : r.output;
      r = {out, cat(one_def(ns[i], bodies[i]), cat(r1[i].defs, r.defs))};
    }
  }

  static void trace_split(uint32_t n, const Grammar& r1, const Grammar& r2) {
    kit::Chan& o = kit::err();
    kit::printf(o, "seq: x' = X%u\n", n);
    o.write("v = " + string_of_exp(r1.output) + "\n");
    o.write("defs = " + string_of_defs(r1.defs) + "\n");
    dump(o, r1);
    o.write("v' = " + string_of_exp(r2.output) + "\n");
    o.write("defs' = " + string_of_defs(r2.defs) + "\n");
  }

  std::vector<ExactRun>* const runs_;
  uint32_t counter_ = 0;
  Pfxs pfxs_;
  const bool trace_ = seq_flag()->enabled;  // looked up once per translation
};

}  // namespace

uint32_t variables(const Lrg& g) {
  uint32_t n = 1;
  auto read = [&n](const Term& t) { n = std::max(n, t.x + 1); };
  g.grammar.output.for_each(read);
  g.grammar.defs.for_each([&](const Def& d) {
    n = std::max(n, d.n + 1);
    d.e.for_each(read);
  });
  g.pfxs.for_each([&n](uint32_t x, Pfx) { n = std::max(n, x + 1); });
  return n;
}

std::vector<uint32_t> sampled_values(const Grammar& g) {
  std::vector<uint32_t> out;
  if (!rgast::any_sampled()) return out;
  std::unordered_set<uint32_t> seen;
  auto terms = [&](const GExp& e) {
    e.for_each([&](const Term& t) {
      if (!reads_letter(t.kind)) return;
      for (const rgast::Literal& l : t.mono()->mono())
        if (l.sampled && l.sign != rgast::Sign::Any && seen.insert(l.number).second)
          out.push_back(l.number);
    });
  };
  terms(g.output);
  g.defs.for_each([&](const Def& d) { terms(d.e); });
  return out;
}

GExp mk_trans(Pfx p, const Exp* mono) { return one(Term{TermKind::Trans, p.f, p.x, mono}); }

Grammar merge(const Grammar& a, const Grammar& b) {
  return {cat(a.output, b.output), cat(a.defs, b.defs)};
}

namespace {
/// The text that `append` writes of `x`.
template <class T>
std::string text_of(void (*append)(std::string&, T), std::type_identity_t<T> x) {
  std::string s;
  append(s, x);
  return s;
}
}  // namespace

std::string string_of_pfx(Pfx p) { return text_of(append_pfx, p); }
std::string string_of_trans(Pfx p, const Exp* mono) {
  return string_of_term(Term{TermKind::Trans, p.f, p.x, mono});
}
std::string string_of_term(const Term& t) { return text_of(append_term, t); }
std::string string_of_exp(const GExp& e) { return text_of(append_exp, e); }
std::string string_of_def(const Def& d) { return text_of(append_def, d); }

std::string string_of_defs(const Defs& defs) {
  std::string s = "[";
  bool first = true;
  defs.for_each([&](const Def& d) {
    if (!first) s += "; ";
    first = false;
    append_def(s, d);
  });
  return s + "]";
}

void dump(kit::Chan& out, const Grammar& g) {
  std::string s;
  if (g.implication) s += "not ";
  append_exp(s, g.output);
  s += '\n';
  out.write(s);
  g.defs.for_each([&](const Def& d) {
    s = "  where ";
    append_def(s, d);
    s += '\n';
    out.write(s);
  });
}

void dump_lrg(kit::Chan& out, const Lrg& g) {
  out.write("pfxs: ");
  g.pfxs.for_each([&](uint32_t, Pfx p) { out.write(string_of_pfx(p) + "; "); });
  out.write("\n");
  dump(out, g.grammar);
}

namespace {
void trace_lrg(const Exp* e, const Lrg& g) {
  kit::Chan& o = kit::err();
  o.write("#lrg_of_exp {&,X0} (" + rgast::string_of_exp(e) + ") =\n");
  dump_lrg(o, g);
}
}  // namespace

Lrg lrg_of_exp(const Exp* e, std::vector<ExactRun>& runs) {
  Lrg g = Builder(&runs).run(e);
  if (comp_flag()->enabled) trace_lrg(e, g);
  return g;
}

Lrg lrg_of_exp(const Exp* e) {
  Lrg g = Builder().run(e);
  if (comp_flag()->enabled) trace_lrg(e, g);
  return g;
}

// Looked up by name once: flags are never freed, so the pointers stay valid.
kit::verbose::Flag* comp_flag() {
  static kit::verbose::Flag* const f = kit::verbose::get_flag("comp");
  return f;
}
kit::verbose::Flag* seq_flag() {
  static kit::verbose::Flag* const f = kit::verbose::get_flag("seq");
  return f;
}

void init() {
  comp_flag();
  seq_flag();
}

}  // namespace compile
