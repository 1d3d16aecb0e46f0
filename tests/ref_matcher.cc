// Reference matcher for tarvo2 sources: a recursive-descent parser of the
// source language, a Thompson construction with calls inlined, subset
// construction on demand, and a translation to std::regex for cross-checks
// (where a prefix form is written as the prefix closure of its operand), and
// implications judged attempt by attempt.
#include "ref_matcher.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace refm {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error("source: " + msg); }

// ---------------------------------------------------------------------------
// Lexer

struct Tok {
  std::string text;  // empty at the end
  bool ident = false;
  int line = 0;
};

bool id_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool id_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\'';
}

std::vector<Tok> lex(const std::string& s) {
  std::vector<Tok> out;
  int line = 1;
  size_t i = 0;
  auto two = [&](const char* t) { return s.compare(i, 2, t) == 0; };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else if (two("(*") || two("/*")) {
      // block comment: either closer ends either opener
      i += 2;
      while (i < s.size() && !two("*)") && !two("*/")) line += s[i++] == '\n';
      if (i >= s.size()) fail("unterminated comment");
      i += 2;
    } else if (two("--") || two("//")) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 3, "|->") == 0 || s.compare(i, 3, "|=>") == 0) {
      out.push_back({s.substr(i, 3), false, line});
      i += 3;
    } else if (two("~~")) {
      out.push_back({"~~", false, line});
      i += 2;
    } else if (id_start(c)) {
      size_t j = i;
      while (j < s.size() && id_char(s[j])) ++j;
      out.push_back({s.substr(i, j - i), true, line});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({s.substr(i, j - i), false, line});
      i = j;
    } else if (std::string("()[]<>{}+-~.*=,:;").find(c) != std::string::npos) {
      out.push_back({std::string(1, c), false, line});
      ++i;
    } else {
      fail("line " + std::to_string(line) + ": bad character");
    }
  }
  out.push_back({"", false, line});
  return out;
}

// ---------------------------------------------------------------------------
// Parser

ExpPtr make(Exp::Kind k, std::vector<ExpPtr> kids = {}) {
  auto e = std::make_shared<Exp>();
  e->kind = k;
  e->kids = std::move(kids);
  return e;
}

class Parser {
 public:
  explicit Parser(std::vector<Tok> t) : t_(std::move(t)) {}

  // Fills `langs` in source order; `index` maps names to positions.
  void file(std::vector<Language>& langs, std::map<std::string, size_t>& index) {
    std::map<std::string, std::vector<std::string>> domains;
    while (!t_[p_].text.empty()) {
      std::string name = ident();
      if (accept("=")) {
        expect("{");
        auto sigs = ident_list();
        expect("}");
        accept(";");
        if (!domains.emplace(name, sigs).second) fail("domain " + name + " declared twice");
        continue;
      }
      Language l;
      l.name = name;
      if (accept(":")) {
        std::string d = ident();
        auto it = domains.find(d);
        if (it == domains.end()) fail("unknown domain " + d);
        l.signals = it->second;
      } else {
        expect("(");
        l.signals = ident_list();
        expect(")");
      }
      expect("=");
      langs_ = &langs;
      index_ = &index;
      body(l);
      expect(";");
      check(l);
      if (!index.emplace(name, langs.size()).second) fail("language " + name + " declared twice");
      langs.push_back(std::move(l));
    }
  }

 private:
  std::vector<Tok> t_;
  size_t p_ = 0;
  std::vector<Language>* langs_ = nullptr;
  std::map<std::string, size_t>* index_ = nullptr;

  bool is(const char* s) const { return t_[p_].text == s; }
  bool accept(const char* s) {
    if (!is(s)) return false;
    ++p_;
    return true;
  }
  void expect(const char* s) {
    if (!accept(s))
      fail("line " + std::to_string(t_[p_].line) + ": expected " + s + " got '" + t_[p_].text +
           "'");
  }
  std::string ident() {
    const Tok& t = t_[p_];
    if (!t.ident || t.text == "eps" || t.text == "prefix")
      fail("line " + std::to_string(t.line) + ": expected a name got '" + t.text + "'");
    ++p_;
    return t.text;
  }
  std::vector<std::string> ident_list() {
    std::vector<std::string> l{ident()};
    while (accept(",")) l.push_back(ident());
    std::set<std::string> seen(l.begin(), l.end());
    if (seen.size() != l.size()) fail("signal declared twice");
    return l;
  }

  // A whole body: an expression, or `[disable(MONO)] E1 |-> E2` (or `|=>`).
  // Nothing below this level knows the implication tokens, so they fail
  // to parse anywhere else.
  void body(Language& l) {
    if (t_[p_].ident && t_[p_].text == "disable" && t_[p_ + 1].text == "(") {
      p_ += 2;
      l.disable = mono();
      expect(")");
    }
    ExpPtr e = exp();
    if (!is("|->") && !is("|=>")) {
      if (l.disable)
        fail("line " + std::to_string(t_[p_].line) + ": disable without an implication");
      l.body = e;
      return;
    }
    l.implication = true;
    l.next = is("|=>");
    ++p_;
    l.antecedent = e;
    l.consequent = exp();
  }

  ExpPtr exp() {
    std::vector<ExpPtr> members{seq()};
    while (accept("+")) members.push_back(seq());
    return members.size() == 1 ? members[0] : make(Exp::Union, std::move(members));
  }
  ExpPtr seq() {
    std::vector<ExpPtr> factors{atom()};
    while (accept(".")) factors.push_back(atom());
    return factors.size() == 1 ? factors[0] : make(Exp::Seq, std::move(factors));
  }
  ExpPtr atom() {
    ExpPtr e = base();
    for (;;) {
      if (accept("*")) {
        e = make(Exp::Star, {e});
      } else if (accept("{")) {
        e = repeat(e);
      } else {
        return e;
      }
    }
  }
  // After "{": n}, m,n} or m,}.
  ExpPtr repeat(ExpPtr e) {
    auto r = std::make_shared<Exp>();
    r->kind = Exp::Rep;
    r->kids = {std::move(e)};
    r->min = r->max = number();
    if (accept(",")) r->max = is("}") ? -1 : number();
    expect("}");
    if (r->max == 0 || (r->max >= 0 && r->min > r->max) || r->min > 1000000 || r->max > 1000000)
      fail("bad repetition bounds");
    return r;
  }
  long number() {
    const Tok& t = t_[p_];
    if (t.text.empty() || !std::isdigit(static_cast<unsigned char>(t.text[0])))
      fail("line " + std::to_string(t.line) + ": expected a number got '" + t.text + "'");
    ++p_;
    return t.text.size() > 7 ? 10000000 : std::stol(t.text);
  }
  ExpPtr base() {
    if (accept("(")) {
      ExpPtr e = exp();
      expect(")");
      return e;
    }
    if (accept("~~")) {
      return make(Exp::Star, {make(Exp::Mono)});
    }
    for (auto [kw, k] : {std::pair{"eps", Exp::Eps}, std::pair{"prefix", Exp::Prefix}}) {
      if (accept(kw)) {
        expect("(");
        ExpPtr e = exp();
        expect(")");
        return make(k, {e});
      }
    }
    if (accept("<")) {
      auto e = std::make_shared<Exp>();
      e->kind = Exp::Call;
      e->name = ident();
      expect(">");
      return e;
    }
    auto e = std::make_shared<Exp>();
    e->kind = Exp::Mono;
    e->mono = mono();
    return e;
  }
  std::vector<Literal> mono() {
    std::vector<Literal> m;
    if (accept("[")) {
      if (!accept("]")) {
        m.push_back(literal());
        while (accept(",")) m.push_back(literal());
        expect("]");
      }
    } else {
      m.push_back(literal());
    }
    return m;
  }
  Literal literal() {
    Sign sign = accept("-") ? Sign::Neg : accept("~") ? Sign::Any : Sign::Pos;
    Literal l{ident(), sign};
    if (!accept("(")) return l;
    static const std::pair<const char*, Reads> kReads[] = {{"past", Reads::Past},
                                                           {"rose", Reads::Rose},
                                                           {"fell", Reads::Fell},
                                                           {"stable", Reads::Stable},
                                                           {"changed", Reads::Changed}};
    auto it = std::find_if(std::begin(kReads), std::end(kReads),
                           [&](const auto& k) { return l.signal == k.first; });
    if (it == std::end(kReads)) fail("'(' after the literal " + l.signal);
    l.reads = it->second;
    l.signal = ident();
    l.distance = 1;
    if (l.reads == Reads::Past && accept(",")) l.distance = number();
    if (l.distance < 1 || l.distance > 1000000) fail("bad past distance");
    expect(")");
    return l;
  }

  // Signals in the domain, calls of earlier languages over a subdomain that
  // are not implications.
  void check(const Language& l) {
    std::set<std::string> sigs(l.signals.begin(), l.signals.end());
    for (const auto& lit : l.disable.value_or(std::vector<Literal>{}))
      if (!sigs.count(lit.signal)) fail("signal " + lit.signal + " not in domain of " + l.name);
    std::vector<const Exp*> todo;
    for (const auto& e : {l.body, l.antecedent, l.consequent})
      if (e) todo.push_back(e.get());
    while (!todo.empty()) {
      const Exp* x = todo.back();
      todo.pop_back();
      for (const auto& lit : x->mono)
        if (!sigs.count(lit.signal)) fail("signal " + lit.signal + " not in domain of " + l.name);
      if (x->kind == Exp::Call) {
        auto it = index_->find(x->name);
        if (it == index_->end()) fail("unknown language " + x->name);
        if ((*langs_)[it->second].implication)
          fail("'" + x->name + "' is an implication and cannot be called");
        for (const auto& s : (*langs_)[it->second].signals)
          if (!sigs.count(s)) fail("call of " + x->name + " over a larger domain");
      }
      for (const auto& k : x->kids) todo.push_back(k.get());
    }
  }
};

const Language& callee(const Source& src, const std::string& name) {
  const Language* l = src.find(name);
  if (!l) fail("unknown language " + name);
  return *l;
}

// A language judged as a set of words; implications are judged on traces.
const Language& plain(const Source& src, const std::string& name) {
  const Language& l = callee(src, name);
  if (l.implication) fail(name + " is an implication");
  return l;
}

}  // namespace

// ---------------------------------------------------------------------------
// Source

Source Source::parse(const std::string& text) {
  Source s;
  Parser(lex(text)).file(s.langs_, s.index_);
  return s;
}

const Language* Source::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &langs_[it->second];
}

namespace {

/// The value of a literal's reading from its signal's value now and at
/// `distance` instants before.
bool reading(Reads r, bool now, bool before) {
  switch (r) {
    case Reads::Now:
      return now;
    case Reads::Past:
      return before;
    case Reads::Rose:
      return now && !before;
    case Reads::Fell:
      return !now && before;
    case Reads::Stable:
      return now == before;
    case Reads::Changed:
      return now != before;
  }
  return false;
}

size_t signal_index(const std::string& s, const std::vector<std::string>& signals) {
  auto it = std::find(signals.begin(), signals.end(), s);
  if (it == signals.end()) fail("signal " + s + " not in domain");
  return static_cast<size_t>(it - signals.begin());
}

/// The (signal, distance) pairs that the monomials below e read, in order.
void atoms_of(const Source& src, const std::vector<std::string>& sigs, const Exp& e,
              std::vector<std::pair<size_t, long>>& out, int depth) {
  if (depth > 10000) fail("expression too deep");
  for (const Literal& l : e.mono) {
    if (l.reads == Reads::Now || l.sign == Sign::Any) continue;
    std::pair<size_t, long> a{signal_index(l.signal, sigs), l.distance};
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  for (const auto& k : e.kids) atoms_of(src, sigs, *k, out, depth + 1);
  if (e.kind == Exp::Call) atoms_of(src, sigs, *src.find(e.name)->body, out, depth + 1);
}

/// The set of extended letters (signals, then atoms) that satisfy a monomial.
std::vector<bool> letter_set(const std::vector<Literal>& mono,
                             const std::vector<std::string>& signals,
                             const std::vector<std::pair<size_t, long>>& atoms) {
  const size_t k = signals.size();
  std::vector<bool> set(size_t{1} << (k + atoms.size()), false);
  for (uint64_t letter = 0; letter < set.size(); ++letter) {
    bool ok = true;
    for (const auto& lit : mono) {
      if (lit.sign == Sign::Any) continue;
      size_t i = signal_index(lit.signal, signals);
      bool now = (letter >> i) & 1, before = false;
      if (lit.reads != Reads::Now) {
        auto a = std::find(atoms.begin(), atoms.end(), std::pair{i, lit.distance});
        before = (letter >> (k + static_cast<size_t>(a - atoms.begin()))) & 1;
      }
      ok = ok && (reading(lit.reads, now, before) == (lit.sign == Sign::Pos));
    }
    set[letter] = ok;
  }
  return set;
}

bool any(const std::vector<bool>& set) {
  return std::find(set.begin(), set.end(), true) != set.end();
}

}  // namespace

std::string to_text(const Exp& e) {
  switch (e.kind) {
    case Exp::Mono: {
      std::string s = "[";
      for (size_t i = 0; i < e.mono.size(); ++i) {
        if (i) s += ",";
        const Literal& l = e.mono[i];
        static const char* const kReads[] = {"", "past", "rose", "fell", "stable", "changed"};
        s += l.sign == Sign::Neg ? "-" : l.sign == Sign::Any ? "~" : "";
        if (l.reads == Reads::Now) {
          s += l.signal;
        } else {
          s += std::string(kReads[static_cast<int>(l.reads)]) + "(" + l.signal;
          if (l.reads == Reads::Past) s += ", " + std::to_string(l.distance);
          s += ")";
        }
      }
      return s + "]";
    }
    case Exp::Star:
      return "(" + to_text(*e.kids[0]) + ")*";
    case Exp::Eps:
      return "eps(" + to_text(*e.kids[0]) + ")";
    case Exp::Prefix:
      return "prefix(" + to_text(*e.kids[0]) + ")";
    case Exp::Seq:
    case Exp::Union: {
      std::string s = "(";
      for (size_t i = 0; i < e.kids.size(); ++i) {
        if (i) s += e.kind == Exp::Seq ? "." : " + ";
        s += to_text(*e.kids[i]);
      }
      return s + ")";
    }
    case Exp::Call:
      return "<" + e.name + ">";
    case Exp::Rep:
      return "(" + to_text(*e.kids[0]) + "){" + std::to_string(e.min) + "," +
             (e.max < 0 ? "" : std::to_string(e.max)) + "}";
  }
  return "";
}

bool accepts_empty(const Source& src, const Exp& e) {
  switch (e.kind) {
    case Exp::Mono:
      return false;
    case Exp::Star:
    case Exp::Eps:
      return true;
    case Exp::Prefix:
      return has_word(src, *e.kids[0]);
    case Exp::Seq:
      for (const auto& k : e.kids)
        if (!accepts_empty(src, *k)) return false;
      return true;
    case Exp::Union:
      for (const auto& k : e.kids)
        if (accepts_empty(src, *k)) return true;
      return false;
    case Exp::Call:
      return accepts_empty(src, *callee(src, e.name).body);
    case Exp::Rep:
      return e.min == 0 || accepts_empty(src, *e.kids[0]);
  }
  return false;
}

bool has_word(const Source& src, const Exp& e) {
  switch (e.kind) {
    case Exp::Mono: {
      // Some letter over the monomial's own signals and values satisfies it.
      std::vector<std::string> sigs;
      for (const auto& lit : e.mono)
        if (std::find(sigs.begin(), sigs.end(), lit.signal) == sigs.end())
          sigs.push_back(lit.signal);
      std::vector<std::pair<size_t, long>> atoms;
      atoms_of(src, sigs, e, atoms, 0);
      return any(letter_set(e.mono, sigs, atoms));
    }
    case Exp::Star:
    case Exp::Eps:
      return true;
    case Exp::Prefix:
      return has_word(src, *e.kids[0]);
    case Exp::Seq:
      for (const auto& k : e.kids)
        if (!has_word(src, *k)) return false;
      return true;
    case Exp::Union:
      for (const auto& k : e.kids)
        if (has_word(src, *k)) return true;
      return false;
    case Exp::Call:
      return has_word(src, *callee(src, e.name).body);
    case Exp::Rep:
      return e.min == 0 || has_word(src, *e.kids[0]);
  }
  return false;
}

bool has_empty_star(const Source& src, const Exp& e) {
  if (e.kind == Exp::Star && accepts_empty(src, *e.kids[0])) return true;
  // e{m,} holds e*.
  if (e.kind == Exp::Rep && e.max < 0 && accepts_empty(src, *e.kids[0])) return true;
  if (e.kind == Exp::Call) return has_empty_star(src, *callee(src, e.name).body);
  for (const auto& k : e.kids)
    if (has_empty_star(src, *k)) return true;
  return false;
}

namespace {
bool has_call(const Exp& e) {
  if (e.kind == Exp::Call) return true;
  for (const auto& k : e.kids)
    if (has_call(*k)) return true;
  return false;
}
}  // namespace

bool has_call_under_star(const Source& src, const Exp& e) {
  if (e.kind == Exp::Star && has_call(*e.kids[0])) return true;
  // e{m,} holds e*.
  if (e.kind == Exp::Rep && e.max < 0 && has_call(*e.kids[0])) return true;
  if (e.kind == Exp::Call) return has_call_under_star(src, *callee(src, e.name).body);
  for (const auto& k : e.kids)
    if (has_call_under_star(src, *k)) return true;
  return false;
}

bool holds(const std::vector<Literal>& mono, const std::vector<std::string>& signals,
           const std::vector<uint64_t>& trace, size_t t) {
  for (const auto& lit : mono) {
    if (lit.sign == Sign::Any) continue;
    size_t i = signal_index(lit.signal, signals);
    bool now = (trace[t] >> i) & 1;
    bool before = lit.reads != Reads::Now && t >= static_cast<size_t>(lit.distance) &&
                  ((trace[t - static_cast<size_t>(lit.distance)] >> i) & 1);
    if (reading(lit.reads, now, before) != (lit.sign == Sign::Pos)) return false;
  }
  return true;
}

uint64_t mono_mask(const std::vector<Literal>& mono, const std::vector<std::string>& signals) {
  uint64_t n = uint64_t{1} << signals.size();
  uint64_t mask = 0;
  for (const auto& lit : mono)
    if (lit.reads != Reads::Now) fail("a sampled value in a letter mask");
  for (uint64_t letter = 0; letter < n; ++letter) {
    bool ok = true;
    for (const auto& lit : mono) {
      if (lit.sign == Sign::Any) continue;
      auto it = std::find(signals.begin(), signals.end(), lit.signal);
      if (it == signals.end()) fail("signal " + lit.signal + " not in domain");
      bool v = (letter >> (it - signals.begin())) & 1;
      ok = ok && (v == (lit.sign == Sign::Pos));
    }
    if (ok) mask |= uint64_t{1} << letter;
  }
  return mask;
}

// ---------------------------------------------------------------------------
// Matcher

Matcher::Matcher(const Source& src, const std::string& language) {
  const Language& l = plain(src, language);
  init(src, l.signals, *l.body);
}

Matcher::Matcher(const Source& src, const std::vector<std::string>& signals, const Exp& e) {
  init(src, signals, e);
}

void Matcher::init(const Source& src, const std::vector<std::string>& sigs, const Exp& e) {
  if (sigs.size() > 6) fail("more than 6 signals");
  atoms_of(src, sigs, e, atoms_, 0);
  if (sigs.size() + atoms_.size() > 10) fail("more than 10 signals and past values");
  letters_ = uint64_t{1} << (sigs.size() + atoms_.size());
  signals_ = sigs.size();
  int in = new_state();
  int out = build(src, sigs, e, in, 0);
  nfa_[out].final = true;
  // Backwards from the final state over empty moves and letter edges that
  // some letter takes: an edge of an unsatisfiable monomial leads nowhere.
  std::vector<std::vector<int>> back(nfa_.size());
  for (size_t s = 0; s < nfa_.size(); ++s) {
    for (int t : nfa_[s].eps) back[t].push_back(static_cast<int>(s));
    for (const auto& [mask, t] : nfa_[s].on_letter)
      if (any(mask)) back[t].push_back(static_cast<int>(s));
  }
  coreach_.assign(nfa_.size(), 0);
  coreach_[out] = 1;
  std::vector<int> todo{out};
  while (!todo.empty()) {
    int t = todo.back();
    todo.pop_back();
    for (int s : back[t])
      if (!coreach_[s]) {
        coreach_[s] = 1;
        todo.push_back(s);
      }
  }
  intern({in});
}

int Matcher::new_state() {
  nfa_.emplace_back();
  return static_cast<int>(nfa_.size() - 1);
}

// Adds the paths of `e` from state `in`, returns the state where they end.
// Every construct ends in a state of its own, so that edges added from the
// result later only continue words of `e`.
int Matcher::build(const Source& src, const std::vector<std::string>& sigs, const Exp& e, int in,
                   int depth) {
  if (depth > 10000) fail("expression too deep");
  switch (e.kind) {
    case Exp::Mono: {
      int out = new_state();
      nfa_[in].on_letter.emplace_back(letter_set(e.mono, sigs, atoms_), out);
      return out;
    }
    case Exp::Seq: {
      int cur = in;
      for (const auto& k : e.kids) cur = build(src, sigs, *k, cur, depth + 1);
      return cur;
    }
    case Exp::Union: {
      int out = new_state();
      for (const auto& k : e.kids) {
        int s = new_state();
        nfa_[in].eps.push_back(s);
        int end = build(src, sigs, *k, s, depth + 1);
        nfa_[end].eps.push_back(out);
      }
      return out;
    }
    case Exp::Star: {
      // loop: in -> head; head -> body -> head; words continue from out
      int head = new_state(), body = new_state(), out = new_state();
      nfa_[in].eps.push_back(head);
      nfa_[head].eps.push_back(body);
      nfa_[head].eps.push_back(out);
      int end = build(src, sigs, *e.kids[0], body, depth + 1);
      nfa_[end].eps.push_back(head);
      return out;
    }
    case Exp::Eps: {
      int s = new_state(), out = new_state();
      nfa_[in].eps.push_back(s);
      nfa_[in].eps.push_back(out);
      int end = build(src, sigs, *e.kids[0], s, depth + 1);
      nfa_[end].eps.push_back(out);
      return out;
    }
    case Exp::Call: {
      int s = new_state();
      nfa_[in].eps.push_back(s);
      return build(src, sigs, *callee(src, e.name).body, s, depth + 1);
    }
    case Exp::Rep: {
      // m copies, then a loop as for a star, or n-m optional copies in a row.
      int cur = in;
      for (long i = 0; i < e.min; ++i) cur = build(src, sigs, *e.kids[0], cur, depth + 1);
      if (e.max < 0) return build(src, sigs, Exp{Exp::Star, {}, e.kids, "", 0, 0}, cur, depth + 1);
      for (long i = e.min; i < e.max; ++i) {
        int s = new_state(), out = new_state();
        nfa_[cur].eps.push_back(s);
        nfa_[cur].eps.push_back(out);
        int end = build(src, sigs, *e.kids[0], s, depth + 1);
        nfa_[end].eps.push_back(out);
        cur = out;
      }
      return cur;
    }
    case Exp::Prefix: {
      int first = new_state();
      nfa_[in].eps.push_back(first);
      int end = build(src, sigs, *e.kids[0], first, depth + 1);
      int out = new_state();
      exits_to(first, end, out);
      return out;
    }
  }
  return in;
}

// The states numbered from `first` up to `out` are one operand's automaton,
// closed but for what later steps add from `end`: every one of them from
// which `end` can be reached gets an empty move to `out`.
void Matcher::exits_to(int first, int end, int out) {
  std::vector<std::vector<int>> back(static_cast<size_t>(out - first));
  for (int s = first; s < out; ++s) {
    for (int t : nfa_[s].eps) back[t - first].push_back(s);
    for (const auto& [mask, t] : nfa_[s].on_letter)
      if (any(mask)) back[t - first].push_back(s);
  }
  std::vector<char> seen(back.size(), 0);
  std::vector<int> todo{end};
  seen[end - first] = 1;
  while (!todo.empty()) {
    int t = todo.back();
    todo.pop_back();
    nfa_[t].eps.push_back(out);
    for (int s : back[t - first])
      if (!seen[s - first]) {
        seen[s - first] = 1;
        todo.push_back(s);
      }
  }
}

// The DFA state of the empty-move closure of `set`.
int Matcher::intern(std::vector<int> set) {
  std::vector<char> in(nfa_.size(), 0);
  std::vector<int> stack = set;
  for (int s : set) in[s] = 1;
  while (!stack.empty()) {
    int s = stack.back();
    stack.pop_back();
    for (int t : nfa_[s].eps) {
      if (!in[t]) {
        in[t] = 1;
        set.push_back(t);
        stack.push_back(t);
      }
    }
  }
  std::sort(set.begin(), set.end());
  auto it = ids_.find(set);
  if (it != ids_.end()) return it->second;
  int id = static_cast<int>(sets_.size());
  bool fin = false, live = false;
  for (int s : set) {
    fin = fin || nfa_[s].final;
    live = live || coreach_[s];
  }
  ids_.emplace(set, id);
  sets_.push_back(std::move(set));
  next_.emplace_back(letters_, -1);
  accept_.push_back(fin);
  live_.push_back(live);
  return id;
}

int Matcher::step(int state, uint64_t letter) {
  int known = next_[state][letter];
  if (known >= 0) return known;
  std::vector<int> targets;
  for (int s : sets_[state])
    for (const auto& [mask, t] : nfa_[s].on_letter)
      if (mask[letter]) targets.push_back(t);
  int id = intern(std::move(targets));
  next_[state][letter] = id;
  return id;
}

uint64_t Matcher::extended(const std::vector<uint64_t>& trace, size_t t) const {
  uint64_t l = trace[t];
  for (size_t a = 0; a < atoms_.size(); ++a) {
    auto [i, n] = atoms_[a];
    if (t >= static_cast<size_t>(n) && ((trace[t - static_cast<size_t>(n)] >> i) & 1))
      l |= uint64_t{1} << (signals_ + a);
  }
  return l;
}

bool Matcher::matches(const std::vector<uint64_t>& word) {
  int s = start();
  for (size_t t = 0; t < word.size(); ++t) s = step(s, extended(word, t));
  return accepting(s);
}

// ---------------------------------------------------------------------------
// Implications
//
// note [attempts]
// The checker follows the definition instant by instant, with no automaton
// of its own for the implication; only membership and "begins a word" come
// from matchers of the antecedent and of the consequent.
// - An attempt (s, j) exists from instant j on. It needs a non-empty segment:
//   the empty word of the antecedent makes none, and an antecedent without a
//   non-empty word makes `ok` true throughout.
// - `|->` starts the obligation at c = j, so the antecedent's last letter is
//   also the consequent's first; `|=>` starts it at c = j + 1.
// - Discharged at t: some segment wc..wk, k <= t, is a word of the consequent.
//   k = c - 1 is the empty segment: a consequent with the empty word
//   discharges every attempt at its j, and nothing can fail.
// - The failure condition at t: not discharged, and wc..wt begins no word of
//   the consequent. Under `|=>` at t = j the segment is empty and begins a
//   word exactly when the consequent has one, so a consequent without a word
//   fails every attempt at its j, under either arrow. "Begins a word" is
//   Matcher::live, not the absence of automaton states: a path blocked by an
//   unsatisfiable monomial keeps states that lead nowhere. Once the condition
//   holds it holds for good, as no longer segment is or begins a word.
// - Cancelled at t: the disable condition held at some instant in [s, t],
//   both ends included, also while the antecedent was still being read.
// - Failure is judged at the first instant f where the condition holds: the
//   attempt fails at f unless it is cancelled at f. A disable that comes
//   after f is too late (failure is final); one at or before f spares the
//   attempt for good, as both the condition and the cancellation persist.
// - ok(t) is false once some attempt has failed at an instant <= t.

namespace {

const Language& implication_of(const Source& src, const std::string& name) {
  const Language& l = callee(src, name);
  if (!l.implication) fail(name + " is not an implication");
  return l;
}

// The state after the letters w[from, end).
int run(Matcher& m, const std::vector<uint64_t>& w, size_t from, size_t end) {
  int s = m.start();
  for (size_t i = from; i < end; ++i) s = m.step(s, m.extended(w, i));
  return s;
}

}  // namespace

ImplicationChecker::ImplicationChecker(const Source& src, const std::string& language)
    : ImplicationChecker(src, implication_of(src, language)) {}

ImplicationChecker::ImplicationChecker(const Source& src, const Language& l)
    : antecedent_(src, l.signals, *l.antecedent),
      consequent_(src, l.signals, *l.consequent),
      next_(l.next),
      signals_(l.signals),
      disable_(l.disable) {}

std::vector<ImplicationChecker::Attempt> ImplicationChecker::attempts(
    const std::vector<uint64_t>& w) {
  const size_t n = w.size();
  std::vector<Attempt> out;
  for (size_t j = 0; j < n; ++j) {
    for (size_t s = 0; s <= j; ++s) {
      if (!antecedent_.accepting(run(antecedent_, w, s, j + 1))) continue;
      Attempt a;
      a.start = s;
      a.end = j;
      a.obligation = next_ ? j + 1 : j;
      const size_t c = a.obligation;
      for (size_t u = s; disable_ && u < n && a.cancelled < 0; ++u)
        if (holds(*disable_, signals_, w, u)) a.cancelled = static_cast<long>(u);
      bool judged = false;  // the failure condition has held: see note [attempts]
      for (size_t t = j; t < n; ++t) {
        // Segments wc..wk for k from c - 1 (empty) to t, as [c, end).
        bool discharged = false;
        for (size_t end = c; end <= t + 1 && !discharged; ++end)
          discharged = consequent_.accepting(run(consequent_, w, c, end));
        if (discharged && a.discharged < 0) a.discharged = static_cast<long>(t);
        // Cancelled at t: the condition held at some instant in [s, t].
        bool cancelled = a.cancelled >= 0 && a.cancelled <= static_cast<long>(t);
        if (!judged && !discharged && !consequent_.live(run(consequent_, w, c, t + 1))) {
          judged = true;
          if (!cancelled) a.failed = static_cast<long>(t);
        }
      }
      out.push_back(a);
    }
  }
  return out;
}

std::vector<bool> ImplicationChecker::ok(const std::vector<uint64_t>& trace) {
  std::vector<bool> ok(trace.size(), true);
  for (const Attempt& a : attempts(trace))
    if (a.failed >= 0)
      for (size_t t = static_cast<size_t>(a.failed); t < ok.size(); ++t) ok[t] = false;
  return ok;
}

// ---------------------------------------------------------------------------
// std::regex translation

char letter_char(uint64_t letter) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
  return kChars[letter];
}

namespace {

std::string regex_of(const Source& src, const std::vector<std::string>& sigs, const Exp& e);

constexpr const char* kNothing = "(?!)";

// The prefixes of the words of `e`, the empty one included when there is a
// word: for a sequence, a prefix ends inside one member, after whole words
// of the members before it and before words of the members after it.
std::string prefixes_of(const Source& src, const std::vector<std::string>& sigs, const Exp& e) {
  if (!has_word(src, e)) return kNothing;
  switch (e.kind) {
    case Exp::Mono:
      return "(?:" + regex_of(src, sigs, e) + ")?";
    case Exp::Star:
      return "(?:(?:" + regex_of(src, sigs, *e.kids[0]) + ")*" +
             prefixes_of(src, sigs, *e.kids[0]) + ")?";
    case Exp::Eps:
      return "(?:" + prefixes_of(src, sigs, *e.kids[0]) + ")?";
    case Exp::Prefix:
      return prefixes_of(src, sigs, *e.kids[0]);
    case Exp::Seq: {
      std::string s = "(?:", before;
      for (size_t i = 0; i < e.kids.size(); ++i) {
        s += (i ? "|" : "") + before + prefixes_of(src, sigs, *e.kids[i]);
        before += regex_of(src, sigs, *e.kids[i]);
      }
      return s + ")";
    }
    case Exp::Union: {
      std::string s = "(?:";
      for (size_t i = 0; i < e.kids.size(); ++i)
        s += (i ? "|" : "") + prefixes_of(src, sigs, *e.kids[i]);
      return s + ")";
    }
    case Exp::Call:
      return prefixes_of(src, sigs, *callee(src, e.name).body);
    case Exp::Rep: {
      // e{m,n}: fewer than n whole words of e, then a prefix of one more; with
      // no word of e only the empty word is left (m is 0 then).
      if (!has_word(src, *e.kids[0])) return "";
      std::string whole = "(?:" + regex_of(src, sigs, *e.kids[0]) + ")";
      std::string before = e.max < 0 ? whole + "*" : whole + "{0," + std::to_string(e.max - 1) + "}";
      return "(?:" + before + prefixes_of(src, sigs, *e.kids[0]) + ")";
    }
  }
  return kNothing;
}

std::string regex_of(const Source& src, const std::vector<std::string>& sigs, const Exp& e) {
  switch (e.kind) {
    case Exp::Mono: {
      uint64_t mask = mono_mask(e.mono, sigs);
      if (mask == 0) return kNothing;  // no letter
      std::string s = "[";
      for (uint64_t l = 0; l < (uint64_t{1} << sigs.size()); ++l)
        if ((mask >> l) & 1) s += letter_char(l);
      return s + "]";
    }
    case Exp::Star:
      return "(?:" + regex_of(src, sigs, *e.kids[0]) + ")*";
    case Exp::Eps:
      return "(?:" + regex_of(src, sigs, *e.kids[0]) + ")?";
    case Exp::Seq: {
      std::string s = "(?:";
      for (const auto& k : e.kids) s += regex_of(src, sigs, *k);
      return s + ")";
    }
    case Exp::Union: {
      std::string s = "(?:";
      for (size_t i = 0; i < e.kids.size(); ++i)
        s += (i ? "|" : "") + regex_of(src, sigs, *e.kids[i]);
      return s + ")";
    }
    case Exp::Call:
      return "(?:" + regex_of(src, sigs, *callee(src, e.name).body) + ")";
    case Exp::Rep:
      return "(?:" + regex_of(src, sigs, *e.kids[0]) + "){" + std::to_string(e.min) +
             (e.max == e.min ? "" : "," + (e.max < 0 ? "" : std::to_string(e.max))) + "}";
    case Exp::Prefix:
      return "(?:" + prefixes_of(src, sigs, *e.kids[0]) + ")";
  }
  return "";
}

}  // namespace

std::string to_regex(const Source& src, const std::string& language) {
  const Language& l = plain(src, language);
  if (l.signals.size() > 5) fail("more than 5 signals for a regex");
  return regex_of(src, l.signals, *l.body);
}

}  // namespace refm
