// Simulator of the Lustre subset written by tarvo2: a parser of nodes and
// boolean equations, a flattener that inlines every call with its own flows and
// memories, a dependency sort that finds instantaneous cycles, and a runner.
#include "lustre_sim.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

namespace lsim {

Error::Error(ErrorKind kind, const std::string& msg)
    : std::runtime_error(std::string(kind_name(kind)) + ": " + msg), kind_(kind) {}

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Syntax:
      return "syntax";
    case ErrorKind::Semantic:
      return "semantic";
    case ErrorKind::Cycle:
      return "cycle";
    case ErrorKind::Undefined:
      return "undefined";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// ---------------------------------------------------------------------------
// Syntax tree of the subset

enum class ExprKind { Const, Var, Not, And, Or, Arrow, Pre, Call };

// The kind fixes the number of kids: none for Const and Var, one for Not and Pre, two for Arrow,
// two or more for And and Or, and one per argument for Call.
struct Expr {
  ExprKind kind;
  bool value = false;                       // Const
  std::string name;                         // Var, Call
  std::vector<std::unique_ptr<Expr>> kids;  // operands; And and Or are n-ary
};

// Equations keep their source order. The parser does not check that a left side is declared or
// defined once; Builder::instance does that.
struct Node {
  std::string name;
  std::vector<std::string> inputs, outputs, locals;
  std::vector<std::pair<std::string, std::unique_ptr<Expr>>> eqs;
};

namespace {

// ---------------------------------------------------------------------------
// Lexer: identifiers, the punctuation of the subset, "--" line comments.

struct Token {
  std::string text;  // empty at the end of the text
  // Also true for keywords, which the lexer does not tell apart; Parser::name refuses them.
  bool ident = false;
  int line = 0;
};

// The cast is needed because std::isalpha is undefined for negative values, which a plain char may
// hold.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\'';
}

// Splits the text in one pass and counts lines for the messages. A "-" must be followed by "-" or
// ">"; alone it falls through to the syntax error.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {
      out.push_back({"->", false, line});
      i += 2;
    } else if (ident_start(c)) {
      size_t j = i;
      while (j < s.size() && ident_char(s[j])) ++j;
      out.push_back({s.substr(i, j - i), true, line});
      i = j;
    } else if (std::string("(),;:=").find(c) != std::string::npos) {
      out.push_back({std::string(1, c), false, line});
      ++i;
    } else {
      throw Error(ErrorKind::Syntax,
                  "line " + std::to_string(line) + ": unexpected character '" + c + "'");
    }
  }
  // This closing token lets the parser look at the current token without a bounds check: no
  // accept, expect or name call matches it, so the position never moves past it.
  out.push_back({"", false, line});
  return out;
}

// Holds just the words of the subset, so other Lustre keywords such as "if" or "int" are read here
// as ordinary names.
const std::set<std::string>& keywords() {
  static const std::set<std::string> k{"node", "returns", "var", "let",  "tel",   "and",
                                       "or",   "not",     "pre", "true", "false", "bool"};
  return k;
}

// ---------------------------------------------------------------------------
// Recursive-descent parser. Binding, loosest first: "->" (right), "or",
// "and", then the prefix operators "not" and "pre".

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  // Reads nodes until the closing token; an empty text gives an empty list and no error.
  std::vector<std::unique_ptr<Node>> file() {
    std::vector<std::unique_ptr<Node>> nodes;
    while (!at_end()) nodes.push_back(node());
    return nodes;
  }

 private:
  std::vector<Token> t_;
  size_t p_ = 0;

  bool at_end() const { return t_[p_].text.empty(); }
  const Token& cur() const { return t_[p_]; }
  bool is(const char* text) const { return cur().text == text; }

  [[noreturn]] void fail(const std::string& what) const {
    std::string got = at_end() ? "end of text" : "'" + cur().text + "'";
    throw Error(ErrorKind::Syntax,
                "line " + std::to_string(cur().line) + ": expected " + what + ", got " + got);
  }
  void expect(const char* text) {
    if (!is(text)) fail(std::string("'") + text + "'");
    ++p_;
  }
  bool accept(const char* text) {
    if (!is(text)) return false;
    ++p_;
    return true;
  }
  // Takes an identifier that is no keyword and steps past it, so a flow called "pre" is a syntax
  // error.
  std::string name() {
    if (!cur().ident || keywords().count(cur().text)) fail("a name");
    return t_[p_++].text;
  }

  // a, b: bool   -- one group of declarations
  void group(std::vector<std::string>& into) {
    into.push_back(name());
    while (accept(",")) into.push_back(name());
    expect(":");
    expect("bool");
  }
  // groups separated by ";", an optional ";" before the closing parenthesis
  void params(std::vector<std::string>& into) {
    expect("(");
    group(into);
    // After a ";" the list may close or go on with another group: "(a, b: bool; c: bool;)" gives
    // three names. The group read before the loop is mandatory, so "()" is refused.
    while (accept(";")) {
      if (is(")")) break;
      group(into);
    }
    expect(")");
  }

  std::unique_ptr<Node> node() {
    auto n = std::make_unique<Node>();
    expect("node");
    n->name = name();
    params(n->inputs);
    expect("returns");
    params(n->outputs);
    expect(";");
    // The body runs before the test, so "var" needs at least one group, and here the ";" after
    // each group is required.
    if (accept("var")) {
      do {
        group(n->locals);
        expect(";");
      } while (!is("let"));
    }
    expect("let");
    // A missing "tel" cannot loop forever: at the end of the text name() fails.
    while (!is("tel")) {
      std::string lhs = name();
      expect("=");
      auto e = expr();
      expect(";");
      n->eqs.emplace_back(std::move(lhs), std::move(e));
    }
    expect("tel");
    accept(";");
    return n;
  }

  static std::unique_ptr<Expr> make(ExprKind k) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    return e;
  }

  std::unique_ptr<Expr> expr() {
    auto left = disj();
    if (!accept("->")) return left;
    auto e = make(ExprKind::Arrow);
    e->kids.push_back(std::move(left));
    // Recursing into expr rather than disj makes the arrow group to the right: "a -> b -> c"
    // becomes a -> (b -> c).
    e->kids.push_back(expr());
    return e;
  }
  // Parses one level of binary operators, with sub reading the operands of the next tighter level.
  // A lone operand is returned without a wrapper. For "a or b and c", disj reads a, sees "or", and
  // the next conj returns And(b, c), giving Or(a, And(b, c)).
  std::unique_ptr<Expr> nary(ExprKind k, const char* op, std::unique_ptr<Expr> (Parser::*sub)()) {
    auto first = (this->*sub)();
    if (!is(op)) return first;
    auto e = make(k);
    e->kids.push_back(std::move(first));
    while (accept(op)) e->kids.push_back((this->*sub)());
    return e;
  }
  std::unique_ptr<Expr> disj() { return nary(ExprKind::Or, "or", &Parser::conj); }
  std::unique_ptr<Expr> conj() { return nary(ExprKind::And, "and", &Parser::unary); }
  std::unique_ptr<Expr> unary() {
    for (auto [kw, k] : {std::pair{"not", ExprKind::Not}, std::pair{"pre", ExprKind::Pre}}) {
      if (accept(kw)) {
        auto e = make(k);
        // The operand is again a unary, so prefix operators stack and bind tighter than "and":
        // "not pre a and b" is And(Not(Pre(a)), b).
        e->kids.push_back(unary());
        return e;
      }
    }
    return primary();
  }
  std::unique_ptr<Expr> primary() {
    if (accept("true") || accept("false")) {
      auto e = make(ExprKind::Const);
      // The accept above has already moved on, so the word is one token back.
      e->value = t_[p_ - 1].text == "true";
      return e;
    }
    // Parentheses leave no trace in the tree beyond its shape: "(a and b) and c" is an And whose
    // first kid is another And.
    if (accept("(")) {
      auto e = expr();
      expect(")");
      return e;
    }
    std::string n = name();
    // One token after the name decides between a flow and a call; "f()" is a call without kids.
    if (!accept("(")) {
      auto e = make(ExprKind::Var);
      e->name = n;
      return e;
    }
    auto e = make(ExprKind::Call);
    e->name = n;
    if (!accept(")")) {
      e->kids.push_back(expr());
      while (accept(",")) e->kids.push_back(expr());
      expect(")");
    }
    return e;
  }
};

// ---------------------------------------------------------------------------
// Flattening. Every flow of every instance becomes a slot computed by a short
// postfix program; `pre` reads a memory cell that is updated at the end of
// the instant; a call's arguments become slots of the callee's inputs.

enum Code : uint8_t { kConst0, kConst1, kLoad, kLoadMem, kInput, kNot, kAnd, kOr, kArrow, kStore };

// Distinct from 0 and 1, so an undefined value travels through the same bytes as the booleans and
// can be told from them.
constexpr uint8_t kNil = 2;  // value of `pre x` at the first instant

struct Slot {
  std::string name;            // instance path and flow name, for messages
  std::vector<Run::Op> code;   // computes the value; empty for a top input
  // Reads through `pre` are left out, which is what lets a flow depend on its own past without
  // forming a cycle.
  std::vector<uint32_t> deps;  // slots read at the same instant
  bool defined = false;
  int input = -1;  // top input number
};

}  // namespace

// Turns a tree of nodes into one flat program. instance() and compile() call each other to create
// slots and their code, order() sorts the slots, and build() joins the pieces. Slots and memories
// accumulate in the members, so a builder serves for a single build.
class Builder {
 public:
  explicit Builder(const std::map<std::string, const Node*>& nodes) : nodes_(nodes) {}

  Run build(const Node& top) {
    if (top.outputs.size() != 1)
      throw Error(ErrorKind::Semantic, "node " + top.name + " must have one output");
    std::vector<uint32_t> ins;
    for (size_t i = 0; i < top.inputs.size(); ++i) {
      // The top inputs are created before any other slot. Input i is later read from bit i of the
      // letter: letter 5 sets inputs 0 and 2 and clears input 1.
      uint32_t s = new_slot(top.name + "." + top.inputs[i]);
      slots_[s].input = static_cast<int>(i);
      slots_[s].defined = true;
      ins.push_back(s);
    }
    Run r;
    r.inputs_ = top.inputs;
    r.output_ = instance(top, ins, top.name);
    r.slots_ = slots_.size();
    // Each slot's code leaves one value on the stack and the kStore after it takes that value off,
    // so the stack is empty between slots.
    for (uint32_t s : order()) {
      const Slot& sl = slots_[s];
      if (sl.input >= 0) {
        r.code_.push_back({kInput, static_cast<uint32_t>(sl.input)});
      } else {
        r.code_.insert(r.code_.end(), sl.code.begin(), sl.code.end());
      }
      r.code_.push_back({kStore, s});
    }
    r.mems_ = mems_;
    r.mem_count_ = mems_.size();
    r.stack_depth_ = stack_depth(r.code_);
    return r;
  }

 private:
  // Held by reference, so the map must outlive the builder.
  const std::map<std::string, const Node*>& nodes_;
  std::vector<Slot> slots_;
  // Pairs of memory cell and the slot whose value is copied into it at the end of the instant.
  std::vector<std::pair<uint32_t, uint32_t>> mems_;
  std::vector<std::string> active_;  // nodes being instantiated, to refuse recursion

  // Replays the pushes and pops without values to find the largest stack that step() needs. For "a
  // and (b or c)" the depth goes 1, 2, 3 with the loads, then 2, 1 with the operators and 0 with
  // the store, so the result is 3.
  static size_t stack_depth(const std::vector<Run::Op>& code) {
    size_t depth = 0, most = 0;
    for (const Run::Op& op : code) {
      // Relies on the order of the Code enumerators: those up to kInput push one value. Of the
      // rest, kNot works in place and the others take one off. A new code must be placed with this
      // in mind.
      if (op.code <= kInput)
        most = std::max(most, ++depth);
      else if (op.code != kNot)
        --depth;
    }
    return most;
  }

  // May reallocate slots_, so no reference to a slot can be held across a call that creates slots.
  // Callers keep the index and look the slot up again.
  uint32_t new_slot(std::string name) {
    slots_.push_back(Slot{std::move(name), {}, {}, false, -1});
    return static_cast<uint32_t>(slots_.size() - 1);
  }

  // Instantiates `n` whose inputs are the given slots; returns its output slot.
  uint32_t instance(const Node& n, const std::vector<uint32_t>& ins, const std::string& path) {
    // Inlining a recursive node would never end, even when the call stands under `pre`. A node
    // called twice side by side is fine, because its name is taken off active_ when an instance is
    // finished.
    for (const auto& a : active_)
      if (a == n.name) throw Error(ErrorKind::Semantic, "node " + n.name + " calls itself");
    active_.push_back(n.name);
    // Maps the flow names of this instance to slots. Every instance builds its own map, so two
    // calls of a node share no flows or memories.
    std::map<std::string, uint32_t> env;
    auto declare = [&](const std::string& v, uint32_t s) {
      if (!env.emplace(v, s).second)
        throw Error(ErrorKind::Semantic, "flow " + v + " declared twice in node " + n.name);
    };
    for (size_t i = 0; i < n.inputs.size(); ++i) declare(n.inputs[i], ins[i]);
    for (const auto& v : n.outputs) declare(v, new_slot(path + "." + v));
    for (const auto& v : n.locals) declare(v, new_slot(path + "." + v));
    std::set<uint32_t> own_inputs(ins.begin(), ins.end());
    for (const auto& [lhs, e] : n.eqs) {
      auto it = env.find(lhs);
      if (it == env.end())
        throw Error(ErrorKind::Semantic, "equation of undeclared flow " + lhs + " in " + n.name);
      uint32_t s = it->second;
      // Catches a second equation for a flow as well as an equation for an input, whose slot
      // already has its value from outside.
      if (own_inputs.count(s) || slots_[s].defined)
        throw Error(ErrorKind::Semantic, "flow " + lhs + " defined twice or is an input");
      slots_[s].defined = true;
      std::vector<Run::Op> code;
      std::vector<uint32_t> deps;
      // The results go to local vectors first, since compiling a call or a `pre` may grow slots_
      // and move the slot being filled.
      compile(*e, env, path, code, deps);
      slots_[s].code = std::move(code);
      slots_[s].deps = std::move(deps);
    }
    // Checked after all the equations, because an equation may read a flow that is defined further
    // down.
    for (const auto& v : n.outputs)
      if (!slots_[env[v]].defined)
        throw Error(ErrorKind::Semantic, "output " + v + " of " + n.name + " has no equation");
    for (const auto& v : n.locals)
      if (!slots_[env[v]].defined)
        throw Error(ErrorKind::Semantic, "local " + v + " of " + n.name + " has no equation");
    active_.pop_back();
    // Both callers, build() and the Call case, have made sure that there is exactly one output.
    return env[n.outputs[0]];
  }

  uint32_t lookup(const std::map<std::string, uint32_t>& env, const std::string& v,
                  const std::string& path) {
    auto it = env.find(v);
    if (it == env.end()) throw Error(ErrorKind::Semantic, "unknown flow " + v + " in " + path);
    return it->second;
  }

  // A slot holding the value of `e`, made anew unless `e` is a plain flow.
  uint32_t slot_of(const Expr& e, const std::map<std::string, uint32_t>& env,
                   const std::string& path, const std::string& name) {
    if (e.kind == ExprKind::Var) return lookup(env, e.name, path);
    uint32_t s = new_slot(path + "." + name);
    std::vector<Run::Op> code;
    std::vector<uint32_t> deps;
    compile(e, env, path, code, deps);
    slots_[s].code = std::move(code);
    slots_[s].deps = std::move(deps);
    slots_[s].defined = true;
    return s;
  }

  // Appends postfix code that leaves the value of `e` on the stack, and adds to `deps` the slots
  // this code loads. Subexpressions of `pre` and of calls get slots of their own.
  void compile(const Expr& e, const std::map<std::string, uint32_t>& env, const std::string& path,
               std::vector<Run::Op>& code, std::vector<uint32_t>& deps) {
    switch (e.kind) {
      case ExprKind::Const:
        code.push_back({e.value ? kConst1 : kConst0, 0});
        return;
      case ExprKind::Var: {
        uint32_t s = lookup(env, e.name, path);
        code.push_back({kLoad, s});
        deps.push_back(s);
        return;
      }
      case ExprKind::Not:
        compile(*e.kids[0], env, path, code, deps);
        code.push_back({kNot, 0});
        return;
      case ExprKind::And:
      case ExprKind::Or:
      case ExprKind::Arrow: {
        uint8_t op = e.kind == ExprKind::And ? kAnd : e.kind == ExprKind::Or ? kOr : kArrow;
        compile(*e.kids[0], env, path, code, deps);
        // Folds from the left: "a and b and c" becomes load a, load b, and, load c, and. An arrow
        // takes the same path with its two kids, so both sides are computed at every instant.
        for (size_t i = 1; i < e.kids.size(); ++i) {
          compile(*e.kids[i], env, path, code, deps);
          code.push_back({op, 0});
        }
        return;
      }
      case ExprKind::Pre: {
        // The operand may contain further `pre`s that take cells of their own, so the cell number
        // is read after this call. In "pre pre x" the inner one gets cell 0 with source x, and the
        // outer one gets cell 1 with the slot named pre#0 as source.
        uint32_t src = slot_of(*e.kids[0], env, path, "pre#" + std::to_string(mems_.size()));
        code.push_back({kLoadMem, static_cast<uint32_t>(mems_.size())});
        mems_.emplace_back(static_cast<uint32_t>(mems_.size()), src);
        return;
      }
      case ExprKind::Call: {
        auto it = nodes_.find(e.name);
        if (it == nodes_.end()) throw Error(ErrorKind::Semantic, "unknown node " + e.name);
        const Node& callee = *it->second;
        if (callee.outputs.size() != 1)
          throw Error(ErrorKind::Semantic, "called node " + e.name + " must have one output");
        if (callee.inputs.size() != e.kids.size())
          throw Error(ErrorKind::Semantic, "call of " + e.name + " with " +
                                               std::to_string(e.kids.size()) + " arguments, " +
                                               std::to_string(callee.inputs.size()) + " expected");
        // The slot count makes the path unique: every call creates at least its output slot, so
        // two calls of the same node get different numbers.
        std::string sub = path + "/" + e.name + "#" + std::to_string(slots_.size());
        std::vector<uint32_t> args;
        // Each argument gets a slot of its own, even a plain flow, so that the
        // callee's input names it within the instance path.
        for (size_t i = 0; i < e.kids.size(); ++i) {
          uint32_t s = new_slot(sub + "." + callee.inputs[i]);
          std::vector<Run::Op> c;
          std::vector<uint32_t> d;
          // Arguments are compiled with the caller's names and path; the callee sees nothing but
          // the resulting slots.
          compile(*e.kids[i], env, path, c, d);
          slots_[s].code = std::move(c);
          slots_[s].deps = std::move(d);
          slots_[s].defined = true;
          args.push_back(s);
        }
        uint32_t out = instance(callee, args, sub);
        code.push_back({kLoad, out});
        // The caller depends on the output slot, not directly on the arguments. An argument that
        // the callee reads only under `pre` therefore closes no cycle here.
        deps.push_back(out);
        return;
      }
    }
  }

  // Evaluation order: every slot after the slots it reads at the same instant
  // (Kahn's algorithm); what is left over lies on or behind a cycle.
  std::vector<uint32_t> order() {
    size_t n = slots_.size();
    std::vector<std::vector<uint32_t>> users(n);
    std::vector<size_t> pending(n, 0);
    for (uint32_t s = 0; s < n; ++s) {
      // A slot read twice, as in "a and a", is listed twice in users and counted twice in pending,
      // so the count still reaches zero.
      for (uint32_t d : slots_[s].deps) users[d].push_back(s);
      pending[s] = slots_[s].deps.size();
    }
    std::vector<uint32_t> out, ready;
    for (uint32_t s = 0; s < n; ++s)
      if (pending[s] == 0) ready.push_back(s);
    while (!ready.empty()) {
      uint32_t s = ready.back();
      ready.pop_back();
      out.push_back(s);
      for (uint32_t u : users[s])
        if (--pending[u] == 0) ready.push_back(u);
    }
    if (out.size() != n) throw Error(ErrorKind::Cycle, describe_cycle(pending));
    return out;
  }

  // Follows unresolved dependencies from a blocked slot until one repeats.
  std::string describe_cycle(const std::vector<size_t>& pending) {
    // Some slot must be blocked, or this search would run off the end; order() calls only when
    // slots are left over.
    uint32_t s = 0;
    while (pending[s] == 0) ++s;
    std::vector<int> seen(slots_.size(), -1);
    std::vector<uint32_t> path;
    while (seen[s] < 0) {
      seen[s] = static_cast<int>(path.size());
      path.push_back(s);
      // A blocked slot has at least one blocked dependency, since its count covers the slots not
      // yet put out. So each round moves on, and a slot must repeat in the end.
      for (uint32_t d : slots_[s].deps) {
        if (pending[d] != 0) {
          s = d;
          break;
        }
      }
    }
    std::string msg = "instantaneous cycle:";
    // Starts at the first visit of the repeated slot and leaves out the way that led there. A walk
    // s0, s1, s2, s1 is printed as "s1 <- s2 <- s1", where the arrow points from the slot read to
    // its reader.
    for (size_t i = static_cast<size_t>(seen[s]); i < path.size(); ++i)
      msg += " " + slots_[path[i]].name + " <-";
    return msg + " " + slots_[s].name;
  }
};

// ---------------------------------------------------------------------------
// Running

Run::State Run::initial() const {
  // Element 0 is the first-instant flag and cell k lives at 1 + k, undefined until the end of the
  // first instant.
  State s(1 + mem_count_, kNil);
  s[0] = 1;  // first instant
  return s;
}

// Runs the program for one instant: bit i of the letter is top input i, and the state is updated
// in place for the next call.
bool Run::step(State& state, uint64_t letter) const {
  // Every flow is stored before it is read (the code is in dependency order),
  // so the scratch values need no reset between instants.
  thread_local std::vector<uint8_t> val, stack;
  // The buffers belong to the thread and are never shrunk, so runs of different sizes can take
  // turns on them.
  if (val.size() < slots_) val.resize(slots_);
  if (stack.size() < stack_depth_) stack.resize(stack_depth_);
  uint8_t* sp = stack.data();  // next free place
  const bool first = state[0] != 0;
  for (const Op& op : code_) {
    switch (op.code) {
      case kConst0:
        *sp++ = 0;
        break;
      case kConst1:
        *sp++ = 1;
        break;
      case kLoad:
        *sp++ = val[op.arg];
        break;
      case kLoadMem:
        *sp++ = state[1 + op.arg];
        break;
      case kInput:
        *sp++ = static_cast<uint8_t>((letter >> op.arg) & 1);
        break;
      case kNot:
        if (sp[-1] != kNil) sp[-1] = !sp[-1];
        break;
      case kAnd:
      case kOr: {
        // The right operand was pushed last and comes off first; the result overwrites the left
        // one.
        uint8_t b = *--sp, a = sp[-1];
        // Undefined wins over both constants: "false and pre x" at the first instant is undefined,
        // not false.
        if (a == kNil || b == kNil)
          sp[-1] = kNil;
        else
          sp[-1] = static_cast<uint8_t>(op.code == kAnd ? (a && b) : (a || b));
        break;
      }
      case kArrow: {
        uint8_t b = *--sp;
        // Keeps the left value at the first instant and takes the right one afterwards. This is
        // how "false -> pre x" drops the undefined value and starts with false.
        if (!first) sp[-1] = b;
        break;
      }
      case kStore:
        val[op.arg] = *--sp;
        break;
    }
  }
  // The cells change after all the code has run, so every `pre` above read the previous instant.
  // The copies come from slots, not from other cells, so their order does not matter.
  for (const auto& [cell, src] : mems_) state[1 + cell] = val[src];
  state[0] = 0;
  // Undefined values inside the node are allowed as long as they do not reach the output. The
  // state has already advanced when this throws. With "true -> pre pre x" it happens at the second
  // instant, as the outer cell then holds the undefined value of the inner `pre`.
  if (val[output_] == kNil)
    throw Error(ErrorKind::Undefined, "output undefined (pre read at the first instant)");
  return val[output_] != 0;
}

// Starts from a fresh state, so calls do not influence one another. An undefined output at some
// instant throws and the results before it are lost.
std::vector<bool> Run::run(const std::vector<uint64_t>& trace) const {
  State s = initial();
  std::vector<bool> out;
  out.reserve(trace.size());
  for (uint64_t l : trace) out.push_back(step(s, l));
  return out;
}

// ---------------------------------------------------------------------------
// Program

Program::Program() = default;
// Defined here, where Node is complete, because destroying the owned nodes needs the full type.
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

// Checks syntax and duplicate node names. Undeclared flows, wrong argument counts and unknown
// callees are found later, by instantiate.
Program Program::parse(const std::string& text) {
  Program p;
  p.nodes_ = Parser(tokenize(text)).file();
  std::set<std::string> names;
  for (const auto& n : p.nodes_) {
    if (!names.insert(n->name).second)
      throw Error(ErrorKind::Semantic, "node " + n->name + " declared twice");
  }
  return p;
}

bool Program::has_node(const std::string& name) const {
  for (const auto& n : nodes_)
    if (n->name == name) return true;
  return false;
}

std::vector<std::string> Program::node_names() const {
  std::vector<std::string> out;
  for (const auto& n : nodes_) out.push_back(n->name);
  return out;
}

Run Program::instantiate(const std::string& node) const {
  std::map<std::string, const Node*> by_name;
  for (const auto& n : nodes_) by_name[n->name] = n.get();
  auto it = by_name.find(node);
  if (it == by_name.end()) throw Error(ErrorKind::Semantic, "unknown node " + node);
  // The builder refers to the local map, which lives until the build has returned.
  return Builder(by_name).build(*it->second);
}

// ---------------------------------------------------------------------------
// Node-by-node causality: each node alone, a call a black box.

namespace {

// The flows of `e` read at the same instant; a call reads all its arguments.
void instant_reads(const Expr& e, std::vector<std::string>& out) {
  switch (e.kind) {
    case ExprKind::Const:
    // What stands under `pre` belongs to the past, so "a and pre b" reads a alone.
    case ExprKind::Pre:
      return;
    case ExprKind::Var:
      out.push_back(e.name);
      return;
    default:
      for (const auto& k : e.kids) instant_reads(*k, out);
  }
}

// The calls of `e`.
void callees(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Call) out.push_back(e.name);
  // Goes under `pre` too, since a node called there has to be checked like the others.
  for (const auto& k : e.kids) callees(*k, out);
}

// Throws when some equation of `n` depends on itself at the same instant.
void check_one(const Node& n) {
  // Names without an equation, such as inputs, are not found here and add no dependency.
  std::map<std::string, size_t> eq_of;
  for (size_t i = 0; i < n.eqs.size(); ++i) eq_of[n.eqs[i].first] = i;
  std::vector<std::vector<size_t>> deps(n.eqs.size());
  for (size_t i = 0; i < n.eqs.size(); ++i) {
    std::vector<std::string> reads;
    instant_reads(*n.eqs[i].second, reads);
    for (const auto& r : reads)
      if (auto it = eq_of.find(r); it != eq_of.end()) deps[i].push_back(it->second);
  }
  // Depth-first search with an explicit stack; a grey equation met again closes a loop.
  enum Color : uint8_t { White, Grey, Black };
  std::vector<Color> color(n.eqs.size(), White);
  for (size_t root = 0; root < n.eqs.size(); ++root) {
    if (color[root] != White) continue;
    // A frame is an equation and the position of its next dependency to follow.
    std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
    color[root] = Grey;
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      if (next == deps[v].size()) {
        color[v] = Black;
        stack.pop_back();
        continue;
      }
      // The position is advanced before the push below, which may move the stack and leave v and
      // next dangling.
      size_t w = deps[v][next++];
      if (color[w] == White) {
        color[w] = Grey;
        stack.emplace_back(w, 0);
      } else if (color[w] == Grey) {
        std::string msg = "node " + n.name + ": loop through calls:";
        // Grey equations are exactly those on the stack, so the search down from the top finds w.
        // With x, y, z stacked and z reading y, the message ends in "y <- z <- y".
        size_t i = stack.size();
        while (stack[i - 1].first != w) --i;
        for (; i <= stack.size(); ++i) msg += " " + n.eqs[stack[i - 1].first].first + " <-";
        throw Error(ErrorKind::Cycle, msg + " " + n.eqs[w].first);
      }
    }
  }
}

}  // namespace

// Visits the given node and what it calls, directly or through others. It is stricter than
// instantiate: with f returning the `pre` of its input, "y = f(y)" is refused here, though
// inlining finds no cycle.
void Program::check_node_by_node(const std::string& node) const {
  std::map<std::string, const Node*> by_name;
  for (const auto& n : nodes_) by_name[n->name] = n.get();
  // Names are entered when they are queued, so a node is checked once however often it is called,
  // and recursive calls do not keep the loop going.
  std::set<std::string> seen{node};
  std::vector<std::string> todo{node};
  while (!todo.empty()) {
    auto it = by_name.find(todo.back());
    if (it == by_name.end()) throw Error(ErrorKind::Semantic, "unknown node " + todo.back());
    // The iterator points into by_name, so it stays valid after the name is removed.
    todo.pop_back();
    check_one(*it->second);
    std::vector<std::string> calls;
    for (const auto& eq : it->second->eqs) callees(*eq.second, calls);
    for (auto& c : calls)
      if (seen.insert(c).second) todo.push_back(c);
  }
}

}  // namespace lsim
