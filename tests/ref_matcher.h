// An independent reference for the meaning of tarvo2 sources: its own parser
// of the source language and a Thompson automaton, run as a lazily built DFA,
// that tells whether a word of letters belongs to a language. A prefix form
// opens an exit from every state of its operand's automaton that can still
// reach the operand's end. An implication is judged by its definition, attempt
// by attempt over the trace (ImplicationChecker). It shares no code with the
// compiler and serves the differential tests.
// Tested by tests/differential_test.cc and tests/ref_matcher_implication_test.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace refm {

enum class Sign { Pos, Neg, Any };

/// What a literal reads: its signal now, or a sampled value of it (at
/// instant t, past(s, n) is s at t - n and false when t < n; rose(s) is s and
/// not past(s, 1), fell(s) not s and past(s, 1), stable(s) s = past(s, 1),
/// changed(s) s /= past(s, 1)).
enum class Reads { Now, Past, Rose, Fell, Stable, Changed };

struct Literal {
  std::string signal;
  Sign sign;
  Reads reads = Reads::Now;
  long distance = 0;  // Past: n; the others that read the past: 1
};

/// An expression of the source language.
struct Exp {
  enum Kind { Mono, Star, Eps, Prefix, Seq, Union, Call, Rep } kind;
  std::vector<Literal> mono;                     // Mono
  std::vector<std::shared_ptr<const Exp>> kids;  // Star, Eps, Prefix, Rep: one; Seq, Union: two or more
  std::string name;                              // Call
  long min = 0, max = 0;                         // Rep: bounds, max -1 when unbounded
};
using ExpPtr = std::shared_ptr<const Exp>;

struct Language {
  std::string name;
  std::vector<std::string> signals;  // in domain order: bit i of a letter is signals[i]
  ExpPtr body;                       // null for an implication
  // `[disable(MONO)] antecedent |-> consequent`, or `|=>` when `next`.
  bool implication = false;
  bool next = false;
  ExpPtr antecedent, consequent;
  std::optional<std::vector<Literal>> disable;  // none without a condition; `[]` always holds
};

/// The languages of a source file. Parsing checks only what the matcher needs:
/// syntax, declared domains, calls of earlier languages that are not
/// implications, signals in domain. "disable" is a name like any other but at
/// the head of a body, followed by "(".
class Source {
 public:
  /// Parses a source text; throws std::runtime_error on a fault.
  static Source parse(const std::string& text);
  /// The language of that name, or null.
  const Language* find(const std::string& name) const;
  const std::vector<Language>& languages() const { return langs_; }

 private:
  std::vector<Language> langs_;
  std::map<std::string, size_t> index_;
};

/// Source text of an expression (fully parenthesised, parseable again).
std::string to_text(const Exp& e);
/// Whether the expression accepts the empty word (calls looked into).
bool accepts_empty(const Source& src, const Exp& e);
/// Whether the expression accepts some word at all (calls looked into).
bool has_word(const Source& src, const Exp& e);
/// Whether some starred operand accepts the empty word, calls looked into.
bool has_empty_star(const Source& src, const Exp& e);
/// Whether some call sits under a star, calls looked into.
bool has_call_under_star(const Source& src, const Exp& e);

/// Decides membership of words in one language. Letters are numbers below
/// 2^k, k the number of signals (at most 6). A language that reads sampled
/// values runs on extended letters (`extended`): bit k + i of one is the value
/// of its i-th (signal, distance) read, at that instant of the trace; then
/// `letters` counts the extended letters (at most 2^10).
class Matcher {
 public:
  /// The matcher of a language that is not an implication.
  Matcher(const Source& src, const std::string& language);
  /// The matcher of one expression over the given signals, calls looked up in `src`.
  Matcher(const Source& src, const std::vector<std::string>& signals, const Exp& e);

  /// Number of letters, 2^k.
  uint64_t letters() const { return letters_; }
  /// Whether the language reads sampled values: its letters are extended.
  bool sampled() const { return !atoms_.empty(); }
  /// The extended letter at instant t of a trace of letters over the signals.
  uint64_t extended(const std::vector<uint64_t>& trace, size_t t) const;
  /// How far back the sampled values read: the largest distance, 0 for none.
  size_t depth() const {
    size_t d = 0;
    for (const auto& a : atoms_) d = std::max(d, static_cast<size_t>(a.second));
    return d;
  }
  /// The automaton state before any letter.
  int start() const { return 0; }
  /// The state after one more letter.
  int step(int state, uint64_t letter);
  /// Whether the word read to reach `state` belongs to the language.
  bool accepting(int state) const { return accept_[state]; }
  /// Whether no automaton state is left: no longer word can be accepted.
  /// The converse fails where an unsatisfiable monomial blocks the way.
  bool dead(int state) const { return sets_[state].empty(); }
  /// Whether the word read to reach `state` begins a word of the language
  /// (is a word itself or can be continued into one).
  bool live(int state) const { return live_[state]; }
  /// Whether a whole word belongs to the language.
  bool matches(const std::vector<uint64_t>& word);
  /// Number of automaton states (for reports).
  size_t nfa_size() const { return nfa_.size(); }

 private:
  struct NState {
    std::vector<int> eps;                             // empty moves
    std::vector<std::pair<std::vector<bool>, int>> on_letter;  // (set of letters, target)
    bool final = false;
  };
  std::vector<NState> nfa_;
  uint64_t letters_ = 0;
  std::vector<std::pair<size_t, long>> atoms_;  // (signal, distance) of each past value read
  size_t signals_ = 0;
  // The lazily built deterministic automaton: sets of NFA states.
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> ids_;
  std::vector<std::vector<int>> next_;  // -1 while unknown
  std::vector<bool> accept_;
  std::vector<bool> live_;
  std::vector<char> coreach_;  // per NFA state: a final state can be reached

  void init(const Source& src, const std::vector<std::string>& sigs, const Exp& e);
  int new_state();
  int build(const Source& src, const std::vector<std::string>& sigs, const Exp& e, int in,
            int depth);
  int intern(std::vector<int> set);
  void exits_to(int first, int end, int out);
};

/// The verdicts of an implication on a trace, by its definition. At instant t
/// (letters w0..wt read), an attempt is a non-empty segment ws..wj, j <= t,
/// that is a word of the antecedent; its obligation starts at c = j (`|->`)
/// or c = j + 1 (`|=>`). See note [attempts] in ref_matcher.cc.
class ImplicationChecker {
 public:
  ImplicationChecker(const Source& src, const std::string& language);

  struct Attempt {
    size_t start = 0, end = 0;  // s and j
    size_t obligation = 0;      // c
    long discharged = -1;       // first instant it is discharged, -1 if none in the trace
    long cancelled = -1;        // first instant from s on where the disable condition holds, or -1
    long failed = -1;           // the instant it fails, -1 if it does not in the trace
  };
  /// Every attempt on the trace, ordered by end, then start.
  std::vector<Attempt> attempts(const std::vector<uint64_t>& trace);
  /// `ok` after each instant: element t is false once an attempt failed at or before t.
  std::vector<bool> ok(const std::vector<uint64_t>& trace);

 private:
  Matcher antecedent_, consequent_;
  bool next_;
  std::vector<std::string> signals_;
  std::optional<std::vector<Literal>> disable_;

  ImplicationChecker(const Source& src, const Language& l);
};

/// The set of letters that satisfy a monomial, over the given signal order;
/// the monomial reads no sampled value.
uint64_t mono_mask(const std::vector<Literal>& mono, const std::vector<std::string>& signals);
/// Whether a monomial holds at instant t of a trace, by its definition.
bool holds(const std::vector<Literal>& mono, const std::vector<std::string>& signals,
           const std::vector<uint64_t>& trace, size_t t);

/// The language as a std::regex pattern (ECMAScript) over one character per
/// letter, as given by `letter_char`; at most 5 signals.
std::string to_regex(const Source& src, const std::string& language);
/// The character that stands for a letter in `to_regex` patterns.
char letter_char(uint64_t letter);

}  // namespace refm
