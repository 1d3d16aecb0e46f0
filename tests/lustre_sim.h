// A small simulator for the Lustre subset that tarvo2 writes, used by the tests
// to run the generated observers instant by instant. It shares no code with the
// compiler: it reads the generated text, inlines node calls and evaluates flows.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lsim {

/// What went wrong; `Cycle` is the one the tests look for by kind.
enum class ErrorKind {
  Syntax,     // the text is not in the accepted subset
  Semantic,   // unknown node or flow, wrong arity, flow defined twice or never
  Cycle,      // a flow depends on itself at the same instant
  Undefined,  // an output read `pre` at the first instant
};

/// Error raised by parsing, instantiation or running.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& msg);
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

/// The text of an error kind ("syntax", "semantic", "cycle", "undefined").
const char* kind_name(ErrorKind kind);

struct Expr;
struct Node;
class Builder;

/// A node instance flattened with every call inlined, ready to run. Each call
/// site has its own flows and `pre` memories; the equations are ordered by
/// their instantaneous dependencies once, at instantiation.
class Run {
 public:
  /// Values kept from one instant to the next (memories, first-instant flag).
  using State = std::vector<uint8_t>;

  /// The names of the node's inputs, in declaration order.
  const std::vector<std::string>& inputs() const { return inputs_; }
  /// The state before the first instant.
  State initial() const;
  /// Runs one instant: bit i of `letter` is the value of input i. Updates
  /// `state` and returns the node's single output.
  bool step(State& state, uint64_t letter) const;
  /// The output at every instant of a trace, from the initial state.
  std::vector<bool> run(const std::vector<uint64_t>& trace) const;
  /// Number of flows of the flattened system (for reports).
  size_t size() const { return slots_; }

  // Instruction of the flat code; public for the builder in the .cc file.
  struct Op {
    uint8_t code;
    uint32_t arg;
  };

 private:
  friend class Builder;
  std::vector<std::string> inputs_;
  size_t slots_ = 0;
  size_t output_ = 0;
  std::vector<Op> code_;                             // all equations, in evaluation order
  std::vector<std::pair<uint32_t, uint32_t>> mems_;  // (memory cell, flow it delays)
  size_t mem_count_ = 0;
  size_t stack_depth_ = 0;
};

/// A parsed Lustre file: its nodes, by name.
class Program {
 public:
  /// Parses the whole text; throws `Error` (Syntax or Semantic).
  static Program parse(const std::string& text);

  Program(Program&&) noexcept;
  Program& operator=(Program&&) noexcept;
  ~Program();

  /// Whether a node of that name was declared.
  bool has_node(const std::string& name) const;
  /// The node names in the order of the text.
  std::vector<std::string> node_names() const;
  /// Flattens a node with a single boolean output; throws `Error`, of kind
  /// `Cycle` when some flow depends on itself at the same instant.
  Run instantiate(const std::string& node) const;
  /// Checks `node` and every node it calls, each on its own, as compilers that
  /// do not inline do: a call's output depends on all the call's inputs at the
  /// same instant. Throws `Error` of kind `Cycle` naming the node and a loop.
  void check_node_by_node(const std::string& node) const;

 private:
  Program();
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace lsim
