// Command-line option parser: walks an argument vector under the control of
// an ordered option table, builds the usage listing and the error reports.
// Tested by tests/kit_arg_test.cc.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace kit::arg {

struct Spec;

struct Call_unit {
  std::function<void()> action;
};
struct Call_bool {
  std::function<void(bool)> action;
};
struct Set_true {
  bool* var;
};
struct Set_false {
  bool* var;
};
struct Call_string {
  std::function<void(const std::string&)> action;
};
struct Store_string {
  std::string* var;
};
struct Call_int {
  std::function<void(long)> action;
};
struct Store_int {
  long* var;
};
struct Call_float {
  std::function<void(double)> action;
};
struct Store_float {
  double* var;
};
struct Sequence {
  std::vector<Spec> specs;
};
struct Choice {
  std::vector<std::string> words;
  std::function<void(const std::string&)> action;
};
struct Remaining {
  std::function<void(const std::string&)> action;
};

/// What an option does; the 13 alternatives in their declaration order.
struct Spec
    : std::variant<Call_unit, Call_bool, Set_true, Set_false, Call_string, Store_string, Call_int,
                   Store_int, Call_float, Store_float, Sequence, Choice, Remaining> {
  using variant::variant;
};

struct Entry {
  std::string key;
  Spec spec;
  std::string doc;
};
using Table = std::vector<Entry>;
using AnonAction = std::function<void(const std::string&)>;

/// A complete report text (message line and usage listing). Caller code may
/// throw it with a bare message, which the walk reports as a user message.
struct Bad {
  std::string text;
};
/// The usage listing produced by a help option.
struct Help {
  std::string text;
};

/// The process's argument vector, set once by the program's entry point.
void set_argv(std::vector<std::string> argv);
const std::vector<std::string>& argv();

/// The process-wide walk index, initially 0.
long& current();

/// Walks the process's argument vector from `current()`. On `Bad` it writes the
/// text to standard error and throws `kit::Exit{2}`; on `Help` it writes the
/// text to standard output and throws `kit::Exit{0}`.
void parse(const Table& table, const AnonAction& anon, const std::string& usage_msg);

/// The same walk over `argv`, using `*index` (the process-wide `current()` when
/// null). Prints nothing; throws `Bad` or `Help` with the full text.
void parse_argv(long* index, const std::vector<std::string>& argv, const Table& table,
                const AnonAction& anon, const std::string& usage_msg);

/// Writes the usage listing of `table` (completed with the help entries) to standard error.
void usage(const Table& table, const std::string& usage_msg);
/// The usage listing as a text.
std::string usage_string(const Table& table, const std::string& usage_msg);

/// The table completed with the help entries, docs padded so that their second words line up.
Table align(const Table& table);

/// The action of the help entries (it makes the walk raise `Help`).
void help_action();
/// The table followed by the help entries that it lacks ("-help", then "--help").
Table add_help(const Table& table);

}  // namespace kit::arg
