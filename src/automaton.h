// Languages read as automata built from their equations: whether a language
// has words, a shortest one, and whether it accepts every word. The states
// are the equations' terms (a transition is a position, as in a Glushkov
// automaton); a call is an edge labelled "any word of the called language",
// judged from that language's facts, computed once when it was added.
//
// This file's external interface is `Book`: add languages in source order
// (callees first), then read their facts and ask for universality.
// Tested by tests/lint_test.cc (and against the reference matcher in tests/differential_test.cc).
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "compileGrammar.h"
#include "kit/adjacency.h"
#include "kit/namemap.h"

namespace automaton {

/// One signal's value in a letter; `sig` is the signal's number in the `Book`.
struct Lit {
  uint32_t sig;
  bool value;
};
/// A set of letters: the values it fixes, sorted by signal; the other signals are free.
using Cube = std::vector<Lit>;

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

/// What the equations tell of a language's words.
struct Facts {
  bool eps = false;          // the empty word is a word
  uint64_t shortest = kNone;  // length of a shortest non-empty word, kNone if it has none
  bool pass = false;         // its output follows its start flow at the same instant
  /// A shortest non-empty word, one cube per letter (each cube a letter with
  /// its free signals left free); empty when there is none or it is too long.
  std::vector<Cube> word;
};

/// Longest shortest word kept as letters; longer ones are only measured
/// (nested calls can make them exponentially long).
constexpr uint64_t kMaxWord = 10000;

enum class Verdict { No, Yes, Unknown };

/// Bounds of the subset construction behind universality.
struct Limits {
  size_t states = 10000;  // distinct subsets
  size_t work = 500000;   // steps: facts propagated, letter classes, call frames
};

class Book {
 public:
  /// The language's facts and automaton, from its equations and whether it
  /// accepts the empty word. Every language it calls must be in the book.
  /// `name` must outlive the book. Returns the language's number.
  uint32_t add(std::string_view name, const compile::Lrg& g, bool eps);
  const Facts& facts(uint32_t lang) const { return langs_[lang].facts; }
  /// The language's number, or -1 when it was never added.
  int64_t find(std::string_view name) const;
  /// The name of signal number `sig`.
  std::string_view signal_name(uint32_t sig) const { return signals_[sig]; }
  /// The number of a signal name (`name` must outlive the book).
  uint32_t signal(std::string_view name);

  /// Whether every non-empty word over the language's signals is a word of it
  /// (its observer's ok is true at every instant): Unknown past `limits`.
  /// Adds the steps spent to `*spent` when given.
  Verdict universal(uint32_t lang, const Limits& limits = {}, size_t* spent = nullptr) const;

 private:
  /// A term of the equations that reads the input: a transition (a position)
  /// or a call. Transitions of one variable on one monomial are one item.
  struct Item {
    uint32_t from;        // the variable it continues
    compile::IFlag flag;  // its prefix's flag: may it fire at the first letter
    bool call;
    bool sat;             // a call, or a transition that some letter satisfies
    uint32_t what;        // a call: the called language; a transition: its cube
  };
  struct Lang {
    std::string_view name;
    uint32_t out = 0;  // the output's node; the variables are 0 .. out - 1
    std::vector<Item> items;
    std::vector<Cube> cubes;
    kit::Adjacency item_in;  // the variables (or out) whose equations hold each item
    kit::Adjacency var_in;   // the variables (or out) whose equations hold Var v
    kit::Adjacency from;     // the items that continue variable v
    Facts facts;
  };
  class Subsets;

  void build(Lang& l, const compile::Lrg& g);
  bool passes(const Lang& l) const;
  void shortest(Lang& l) const;
  Cube cube(const rgast::Exp* mono, bool& sat);

  std::vector<Lang> langs_;
  kit::NameMap<uint32_t> lang_ids_;
  std::vector<std::string_view> signals_;
  kit::NameMap<uint32_t> signal_ids_;
};

}  // namespace automaton
