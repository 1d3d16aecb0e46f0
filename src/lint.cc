// Lint: walks the declarations in source order, each language's source text
// for monomials and names, its equations for calls in loops and same-instant
// loops, and its automaton for emptiness, universality and a shortest word.
#include "lint.h"

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "compileCausal.h"
#include "failingTrace.h"
#include "kit/errors.h"
#include "kit/namemap.h"
#include "lustreNames.h"
#include "simMachine.h"

namespace lint {
namespace {

using rgast::Exp;
using rgast::ExpKind;
using rgast::Ident;

/// Every language's equations as the simulator runs them, kept for the
/// searches on an implication's observer (the very equations, callees
/// included): a shortest trace that makes its ok false, and whether an
/// attempt can begin at all.
class Observers {
 public:
  using Found = failingtrace::Found;
  struct Search {
    Found found = Found::Undecided;
    std::vector<failingtrace::Cube> path;  // a letter over trace columns per instant
  };

  void keep(std::string_view name, const compile::Lrg& g) {
    add_columns(name);
    code_of_.emplace(name, static_cast<uint32_t>(lib_.codes.size()));
    monos_before_ = lib_.monos.size();
    lib_.codes.push_back(simulate::code_of_lrg(g, column_of_, code_of_, lib_));
  }
  /// The same for one side of an implication, read as an implication's
  /// observer reads it: started at every instant, its ok false where a word
  /// of the side ends.
  void keep_part(std::string_view name, std::string_view language, const compile::Lrg& g) {
    add_columns(language);
    code_of_.emplace(name, static_cast<uint32_t>(lib_.codes.size()));
    lib_.codes.push_back(simulate::code_of_lrg(g, column_of_, code_of_, lib_));
    lib_.codes.back().implication = true;
  }
  uint32_t column(std::string_view signal) const { return column_of_.at(signal); }
  /// A trace column for every signal of the language's domain.
  void add_columns(std::string_view language) {
    for (std::string_view s : check::domain_list(check::domain_of_language(language)))
      column_of_.try_emplace(s, static_cast<uint32_t>(column_of_.size()));
  }

  /// The searches of an implication: a failing trace, and a trace that
  /// reaches matched (under a disable condition only: elsewhere the
  /// antecedent's words tell). Chains of terms know nothing of the history
  /// of sampled values: an observer that reads them is searched over its
  /// whole states instead, within the bounds of `limits`.
  std::pair<Search, Search> searches(std::string_view name, bool disabled,
                                     const automaton::Limits& limits) {
    std::pair<Search, Search> r;
    uint32_t code = code_of_.at(name);
    if (lib_.codes[code].flat <= compile::kMaxExpandedNodes) {
      simulate::Machine m(lib_, code, std::string(name));
      if (m.reads_sampled()) {
        r.first = breadth_first(m, Goal::NotOk, limits);
        if (disabled && m.covered()) r.second = {breadth_first(m, Goal::Matched, limits).found, {}};
      } else {
        failingtrace::Result f = failingtrace::search(m, m.latch(), limits.work);
        r.first = {f.found, std::move(f.trace)};
        if (disabled && m.covered()) {
          failingtrace::Result a = failingtrace::search(m, m.matched_slot(), limits.work);
          r.second = {a.found, {}};
        }
      }
    }
    forget_last(name);
    return r;
  }

  /// What a search over an observer's states looks for at an instant.
  enum class Goal { Ok, NotOk, Matched };

  /// A shortest trace from the first instant to one that meets `goal`,
  /// searched over the states of a kept language's observer.
  Search reach(std::string_view name, Goal goal, const automaton::Limits& limits) {
    uint32_t code = code_of_.at(name);
    if (lib_.codes[code].flat > compile::kMaxExpandedNodes) return {};
    simulate::Machine m(lib_, code, std::string(name));
    return breadth_first(m, goal, limits);
  }

  /// An implication is no callee: its code, the last kept, goes once searched.
  void forget_last(std::string_view name) {
    code_of_.erase(name);
    lib_.codes.pop_back();
    lib_.monos.resize(monos_before_);
  }

 private:
  /// Breadth first over the machine's states, the history of its sampled
  /// values included (note [sampled flows]), with every letter of the
  /// columns it reads; Undecided past 12 columns or the bounds.
  Search breadth_first(simulate::Machine& m, Goal goal, const automaton::Limits& limits) {
    constexpr size_t kMaxColumns = 12;
    Search r;
    const std::vector<uint32_t>& cols = m.columns();
    if (cols.size() > kMaxColumns) return r;
    const uint32_t letters = uint32_t{1} << cols.size();
    std::vector<uint8_t> row(column_of_.size(), 0);
    // States found, each with the state and letter it was first reached by.
    std::unordered_map<std::string, uint32_t> seen;
    std::vector<std::string> states{m.initial_key()};
    std::vector<std::pair<uint32_t, uint32_t>> by{{UINT32_MAX, 0}};
    seen.emplace(states[0], 0);
    std::string next;
    size_t work = 0;
    for (uint32_t s = 0; s < states.size(); ++s)
      for (uint32_t letter = 0; letter < letters; ++letter) {
        if (++work > limits.work || states.size() > limits.states) return r;
        for (size_t i = 0; i < cols.size(); ++i) row[cols[i]] = (letter >> i) & 1;
        bool ok = m.step_from(states[s], row.data(), next);
        if (goal == Goal::Matched ? m.matched() : ok == (goal == Goal::Ok)) {
          r.found = Found::Trace;
          std::vector<uint32_t> path{letter};
          for (uint32_t at = s; by[at].first != UINT32_MAX; at = by[at].first)
            path.push_back(by[at].second);
          for (size_t k = path.size(); k-- > 0;) {
            failingtrace::Cube c;
            for (size_t i = 0; i < cols.size(); ++i)
              c.emplace_back(cols[i], static_cast<uint8_t>((path[k] >> i) & 1));
            r.path.push_back(std::move(c));
          }
          return r;
        }
        if (seen.try_emplace(next, static_cast<uint32_t>(states.size())).second) {
          states.push_back(next);
          by.emplace_back(s, letter);
        }
      }
    r.found = Found::None;
    return r;
  }

  simulate::Library lib_;
  std::unordered_map<std::string_view, uint32_t> column_of_, code_of_;
  size_t monos_before_ = 0;  // the monomials of the codes before the last
};

class Linter {
 public:
  Linter(kit::Chan& out, const Options& o) : out_(out), o_(o) {}

  void decl(const rgast::Decl& d) {
    if (d.kind == rgast::DeclKind::Domain)
      signals(d.domain.signals);
    else
      language(d.language);
  }
  size_t findings() const { return findings_; }

 private:
  void line(const char* kind, Ident at, const std::string& msg) {
    out_.write(kind);
    out_.write(kit::errors::lexeme_details(srcinfo::get(at)));
    out_.write(": ");
    out_.write(msg);
    out_.put('\n');
  }
  void finding(Ident at, const std::string& msg) {
    line("Warning. ", at, msg);
    ++findings_;
  }

  void signals(std::span<const Ident> sigs) {
    for (Ident s : sigs)
      if (const char* why = lustrenames::unportable_signal(srcinfo::text(s)))
        finding(s, "signal " + std::string(srcinfo::text(s)) +
                       " is not a portable Lustre identifier: " + why);
  }

  void language(const rgast::LanguageDecl& l) {
    std::string_view name = srcinfo::text(l.name);
    std::string node = lustrenames::node_name(o_.choices.node_prefix, name);
    if (const char* why = lustrenames::unportable(node))
      finding(l.name, "node name " + node + " is not a portable Lustre identifier: " + why);
    if (l.domain.kind == rgast::DomainRefKind::Inline) signals(l.domain.signals);
    const bool implication = l.body->kind == ExpKind::Imply;
    monomials(implication ? l.body->antecedent() : l.body);
    if (implication) monomials(l.body->consequent());
    uint32_t id = 0;
    bool loops = false;
    bool sampled = false;
    compile::with_prepared(l, o_.choices, [&](const compile::Prepared& p) {
      const Exp* e = p.exp;
      const compile::Lrg& g = p.lrg;
      calls_in_loops(g, l.body);
      loops = instant_.add(name, g);
      if (loops) finding(l.name, msg::kInstantLoop);
      sampled = reads_sampled(l.name, g);
      if (implication)
        obligations(l, e, sampled);
      else
        id = book_.add(name, g, compile::eps_in(e));
      // The searches on observers run the very equations, callees included:
      // an assertion's, and those of a language that reads sampled values.
      // An assertion's code is kept after its sides': last, where its searches drop it.
      if (o_.observe || rgast::any_sampled()) observers_.keep(name, g);
    });
    if (!implication && sampled && loops)
      // Neither the automaton, blind to the values' history, nor the
      // observer, which loops, can say.
      line("Note. ", l.name, msg::kSampledUndecided);
    else if (!implication)
      sampled ? sampled_words(l, book_.facts(id).eps) : words(l, id);
    else if (!loops)
      failing_trace(l);
  }

  /// Whether a language reads sampled values, itself or through its calls:
  /// its automaton, over letters alone, does not know their history then.
  bool reads_sampled(Ident name, const compile::Lrg& g) {
    if (!rgast::any_sampled()) return false;
    bool r = !compile::sampled_values(g.grammar).empty();
    auto calls = [&](const compile::GExp& e) {
      e.for_each([&](const compile::Term& t) {
        r = r || (t.kind == compile::TermKind::LangCall &&
                  sampled_langs_.contains(srcinfo::name(t.lang())));
      });
    };
    calls(g.grammar.output);
    g.grammar.defs.for_each([&](const compile::Def& d) { calls(d.e); });
    if (r) sampled_langs_.insert(srcinfo::name(name));
    return r;
  }

  /// The findings on the words of a language that reads sampled values, from
  /// searches over its observer's states (the values' history included) in
  /// place of its automaton; a note past their bound.
  void sampled_words(const rgast::LanguageDecl& l, bool eps) {
    std::string_view name = srcinfo::text(l.name);
    Observers::Search w = observers_.reach(name, Observers::Goal::Ok, o_.limits);
    if (w.found == Observers::Found::Undecided) {
      line("Note. ", l.name, msg::kSampledUndecided);
      return;
    }
    if (w.found == Observers::Found::None) {
      finding(l.name, eps ? msg::kOnlyEmpty : msg::kNoWord);
    } else {
      Observers::Search u = observers_.reach(name, Observers::Goal::NotOk, o_.limits);
      if (u.found == Observers::Found::None) finding(l.name, msg::kEveryWord);
      if (u.found == Observers::Found::Undecided) line("Note. ", l.name, msg::kSampledUndecided);
    }
    if (!o_.show_words || (!eps && w.found == Observers::Found::None)) return;
    if (eps) {
      out_.write(name);
      out_.write(": shortest word: eps\n");
    } else {
      write_letters(std::string(name) + ": shortest word:", name, w.path);
    }
  }

  /// Whether some instant of some trace ends a non-empty word of a side of an
  /// implication that reads sampled values, as a search finds it.
  Observers::Found side_has_word(std::string_view part, std::string_view language,
                                 const compile::Lrg& g) {
    // A side whose own equations loop within an instant (left by -nonorm)
    // has no observer to search.
    if (instant_.add(part, g)) return Observers::Found::Undecided;
    observers_.keep_part(part, language, g);
    return observers_.reach(part, Observers::Goal::NotOk, o_.limits).found;
  }

  /// An implication's parts: an antecedent without attempts, a consequent
  /// that every attempt fails or passes at once, a condition that never holds.
  void obligations(const rgast::LanguageDecl& l, const Exp* imp, bool sampled) {
    explained_ = false;
    disabled_ = false;
    if (const Exp* cond = l.body->disable()) {
      if (!compile::satisfiable(cond->mono()))
        finding(l.name, msg::kDisableNever);
      else if (std::string always = always_holds(cond->mono()); !always.empty())
        explain(l.name, always);
      else
        disabled_ = true;
    }
    const Exp* e1 = imp->antecedent();
    parts_.emplace_back(std::string(srcinfo::text(l.name)) + "|antecedent");
    compile::Lrg g1 = compile::lrg_of_exp(e1);
    uint32_t a = book_.add(parts_.back(), g1, compile::eps_in(e1));
    const Exp* e2 = imp->consequent();
    if (!sampled) {
      if (book_.facts(a).shortest == automaton::kNone) no_attempt(l.name);
      if (!compile::nonempty(e2))
        finding(l.name, msg::kConsequentNoWord);
      else if (compile::eps_in(e2))
        explain(l.name, msg::kConsequentEmpty);
      return;
    }
    // The sides' words read the signals' history: searched, from any start.
    Observers::Found f1 = side_has_word(parts_.back(), srcinfo::text(l.name), g1);
    if (f1 == Observers::Found::None) no_attempt(l.name);
    if (f1 == Observers::Found::Undecided) line("Note. ", l.name, msg::kSampledUndecided);
    if (compile::eps_in(e2)) {
      explain(l.name, msg::kConsequentEmpty);
      return;
    }
    parts_.emplace_back(std::string(srcinfo::text(l.name)) + "|consequent");
    Observers::Found f2 =
        side_has_word(parts_.back(), srcinfo::text(l.name), compile::lrg_of_exp(e2));
    if (f2 == Observers::Found::None) finding(l.name, msg::kConsequentNoWord);
    if (f2 == Observers::Found::Undecided) line("Note. ", l.name, msg::kSampledUndecided);
  }

  /// An antecedent without a non-empty word: no attempt, none to cancel.
  void no_attempt(Ident at) {
    explain(at, msg::kAntecedentNoWord);
    disabled_ = false;
  }

  /// A finding that says why an assertion can never fail, which is then not
  /// said again.
  void explain(Ident at, const std::string& msg) {
    finding(at, msg);
    explained_ = true;
  }

  /// The finding on a disable condition that every letter satisfies, or
  /// nothing: a condition of don't-cares alone, mostly a `~s` written for
  /// the negation `-s`.
  static std::string always_holds(rgast::Mono cond) {
    const rgast::Literal* any = nullptr;
    for (const rgast::Literal& l : cond) {
      if (l.sign != rgast::Sign::Any) return {};
      if (!any) any = &l;
    }
    std::string m = msg::kDisableAlways;
    if (any) {
      std::string s(srcinfo::text_of_name(any->number));
      m += "; ~" + s + " means either value, not a negation (write -" + s + ")";
    }
    return m;
  }

  /// An implication's verdicts from its observer: whether it can fail at
  /// all, whether its disable condition leaves an attempt; with -v, a
  /// shortest trace that makes its ok false.
  void failing_trace(const rgast::LanguageDecl& l) {
    using failingtrace::Found;
    std::string_view name = srcinfo::text(l.name);
    auto [fail, match] = observers_.searches(name, disabled_, o_.limits);
    if (match.found == Found::None) explain(l.name, msg::kDisableOwnLetter);
    if (fail.found == Found::Undecided) {
      line("Note. ", l.name, msg::kFailureUndecided);
    } else if (fail.found == Found::None && !explained_) {
      finding(l.name, msg::kNeverFails);
    } else if (fail.found == Found::None && o_.show_words) {
      out_.write(name);
      out_.write(": no trace makes ok false\n");
    } else if (fail.found == Found::Trace && o_.show_words) {
      write_trace(name, fail.path);
    }
  }

  /// "<name>: shortest trace making ok false:" and its letters.
  void write_trace(std::string_view name, const std::vector<failingtrace::Cube>& path) {
    std::string text(name);
    text += ": shortest trace making ok false:";
    if (path.size() > automaton::kMaxWord) {
      out_.write(text);
      kit::printf(out_, " %llu instants, too long to show\n",
                  static_cast<unsigned long long>(path.size()));
      return;
    }
    write_letters(std::move(text), name, path);
  }

  /// One letter, "[a,-b,...]": every signal of `sigs` in order, those that
  /// `value(i)` says false marked.
  template <class Value>
  static void append_letter(std::string& text, std::span<const std::string_view> sigs,
                            Value&& value) {
    text += '[';
    for (size_t i = 0; i < sigs.size(); ++i) {
      if (i) text += ',';
      if (!value(i)) text += '-';
      text += sigs[i];
    }
    text += ']';
  }

  /// `text`, then a letter per instant, each giving every signal of the
  /// domain a value in domain order (those the path leaves free false).
  void write_letters(std::string text, std::string_view name,
                     const std::vector<failingtrace::Cube>& path) {
    std::span<const std::string_view> sigs = check::domain_list(check::domain_of_language(name));
    std::vector<uint32_t> cols;
    for (std::string_view s : sigs) cols.push_back(observers_.column(s));
    for (const failingtrace::Cube& letter : path) {
      text += ' ';
      append_letter(text, sigs, [&](size_t i) {
        auto at =
            std::lower_bound(letter.begin(), letter.end(), std::make_pair(cols[i], uint8_t{0}));
        return at != letter.end() && at->first == cols[i] && at->second;
      });
      if (text.size() >= 4096) {
        out_.write(text);
        text.clear();
      }
    }
    text += '\n';
    out_.write(text);
  }

  /// Every monomial of the source text once (not its copies in expansions).
  void monomials(const Exp* body) {
    std::vector<const Exp*> todo{body};
    while (!todo.empty()) {
      const Exp* e = todo.back();
      todo.pop_back();
      if (e->kind == ExpKind::Mono) {
        conflict(e->mono());
        continue;
      }
      auto kids = e->kids();
      for (size_t i = kids.size(); i-- > 0;) todo.push_back(kids[i]);
    }
  }

  /// Reports the first literal, in source order, whose signal the monomial
  /// also requires with the other value.
  void conflict(rgast::Mono m) {
    const rgast::Literal* lit = compile::conflicting_literal(m);
    if (!lit) return;
    std::string s(srcinfo::text_of_name(lit->number));
    bool opposite = std::any_of(m.begin(), m.end(), [&](const rgast::Literal& b) {
      return b.number == lit->number && b.sign != rgast::Sign::Any && b.sign != lit->sign;
    });
    if (opposite) {
      finding(lit->name, "no letter satisfies this monomial: it requires " + s + " and -" + s);
      return;
    }
    // Literals over a signal and its past that no value of the two satisfies.
    std::vector<const rgast::Literal*> c = compile::sampled_conflict(m);
    std::string text;
    for (size_t i = 0; i < c.size(); ++i) {
      text += i == 0 ? "" : i + 1 == c.size() ? " and " : ", ";
      text += rgast::string_of_literal(*c[i]);
    }
    std::string x(srcinfo::text_of_name(rgast::signal_of(*c[0])));
    finding(c[0]->name, "no letter satisfies this monomial: it requires " + text +
                            ", which no values of " + x + " and past(" + x + ") satisfy");
  }

  void calls_in_loops(const compile::Lrg& g, const Exp* body) {
    std::vector<Ident> calls = compile::looping_calls(g);
    if (calls.empty()) return;
    // Each call's line and column, then the call.
    std::vector<std::tuple<long, long, Ident>> at;
    for (Ident c : calls) {
      kit::Lexeme lx = srcinfo::get(c);
      at.emplace_back(lx.line, lx.char_start, c);
    }
    // One finding per call written in the source, in source order.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    std::vector<Ident> reps = under_rep_only(body);
    for (const auto& a : at)
      finding(std::get<2>(a), std::binary_search(reps.begin(), reps.end(), std::get<2>(a))
                                  ? msg::kCallRepLoop
                                  : msg::kCallLoop);
  }

  /// The calls of the source text under a repetition {m,}, which unrolls to a
  /// star, and under no written star, sorted: the unrolled copies share the
  /// call's occurrence.
  static std::vector<Ident> under_rep_only(const Exp* body) {
    constexpr uint8_t kStar = 1, kRep = 2;
    std::vector<Ident> out;
    std::vector<std::pair<const Exp*, uint8_t>> todo{{body, 0}};
    while (!todo.empty()) {
      auto [e, in] = todo.back();
      todo.pop_back();
      if (!e->has_call()) continue;
      if (e->kind == ExpKind::Call && in == kRep) out.push_back(e->name());
      if (e->kind == ExpKind::Star) in |= kStar;
      if (e->kind == ExpKind::Rep && e->bounds().form == rgast::RepForm::AtLeast) in |= kRep;
      for (const Exp* k : e->kids()) todo.emplace_back(k, in);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void words(const rgast::LanguageDecl& l, uint32_t id) {
    const automaton::Facts& f = book_.facts(id);
    if (f.shortest == automaton::kNone) {
      finding(l.name, f.eps ? msg::kOnlyEmpty : msg::kNoWord);
    } else {
      automaton::Limits lim = o_.limits;
      lim.work = std::min(lim.work, o_.total_work - std::min(o_.total_work, spent_));
      automaton::Verdict v = book_.universal(id, lim, &spent_);
      if (v == automaton::Verdict::Yes) finding(l.name, msg::kEveryWord);
      if (v == automaton::Verdict::Unknown) line("Note. ", l.name, msg::kUndecided);
    }
    if (!o_.show_words || (!f.eps && f.shortest == automaton::kNone)) return;
    std::string_view name = srcinfo::text(l.name);
    out_.write(name);
    out_.write(": shortest word: ");
    if (f.eps)
      out_.write("eps");
    else if (f.word.empty())
      kit::printf(out_, "%llu letters, too long to show",
                  static_cast<unsigned long long>(f.shortest));
    else
      write_word(f.word, check::domain_list(check::domain_of_language(name)));
    out_.put('\n');
  }

  /// Each letter gives every signal of the domain a value, in domain order;
  /// a signal that the word leaves free is shown false.
  void write_word(const std::vector<automaton::Cube>& word,
                  std::span<const std::string_view> sigs) {
    std::vector<uint32_t> ids;
    for (std::string_view s : sigs) ids.push_back(book_.signal(s));
    std::string text;
    for (size_t k = 0; k < word.size(); ++k) {
      const automaton::Cube& c = word[k];
      if (k) text += ' ';
      append_letter(text, sigs, [&](size_t i) {
        auto it = std::lower_bound(c.begin(), c.end(), ids[i],
                                   [](const automaton::Lit& l, uint32_t s) { return l.sig < s; });
        return it != c.end() && it->sig == ids[i] && it->value;
      });
      if (text.size() >= 4096) {
        out_.write(text);
        text.clear();
      }
    }
    out_.write(text);
  }

  kit::Chan& out_;
  const Options& o_;
  automaton::Book book_;
  std::deque<std::string> parts_;  // the names of implications' parts in the book
  Observers observers_;            // with an assertion in the source, or sampled values
  std::unordered_set<uint32_t> sampled_langs_;  // by name: languages that read sampled values
  bool explained_ = false;  // the implication's findings already say that it can never fail
  bool disabled_ = false;   // its disable condition may cancel attempts
  compile::InstantLoops instant_;
  size_t findings_ = 0;
  size_t spent_ = 0;  // steps of all universality searches so far
};

}  // namespace

size_t run(kit::Chan& out, const rgast::DeclList& decls, const Options& given) {
  // The observers are kept for assertions' searches only: a source without
  // one does not pay for them.
  Options o = given;
  o.observe = std::any_of(decls.begin(), decls.end(), [](const rgast::Decl& d) {
    return d.kind == rgast::DeclKind::Language && d.language.body->kind == ExpKind::Imply;
  });
  Linter l(out, o);
  for (const rgast::Decl& d : decls) l.decl(d);
  return l.findings();
}

}  // namespace lint
