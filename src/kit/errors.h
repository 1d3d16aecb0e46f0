// Diagnostics: the exception kinds that abandon a run and the printers that
// turn them into the texts the user reads on standard error.
// Tested by tests/kit_errors_test.cc.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/lexeme.h"

namespace kit {

/// Ends the process with `status` once the top level has flushed every channel.
/// Thrown instead of calling exit() so that buffered output is never lost.
struct Exit {
  int status;
};

/// A failure that is not a fault of the source (I/O, limits): reported on one
/// line by the top level, exit status 2. `what()` names the failure and its details.
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A piece of an input (a trace, a result) fit for a one-line message:
/// between single quotes, bytes that are not printable escaped as \xNN, cut
/// after `max` bytes with "...".
std::string quoted_piece(std::string_view s, size_t max);

namespace errors {

/// Library kind, never raised by this system.
struct Failed : std::runtime_error {
  Failed() : std::runtime_error("Kit.Errors.Failed") {}
};

/// A fault in the user's source: the offending lexeme and a short message.
struct Compile_error : std::runtime_error {
  Compile_error(Lexeme lx, std::string msg)
      : std::runtime_error("Kit.Errors.Compile_error"), lexeme(lx), message(std::move(msg)) {}
  Lexeme lexeme;
  std::string message;
};

/// Library kind, never raised by this system.
struct Global_error : std::runtime_error {
  explicit Global_error(std::string msg)
      : std::runtime_error("Kit.Errors.Global_error"), message(std::move(msg)) {}
  std::string message;
};

/// Library kind, never raised by this system.
struct Internal_error : std::runtime_error {
  Internal_error(std::string fn, std::string msg)
      : std::runtime_error("Kit.Errors.Internal_error"),
        function(std::move(fn)),
        message(std::move(msg)) {}
  std::string function;
  std::string message;
};

/// "'%s' (line %d, char %d to %d)".
std::string lexeme_details(const Lexeme& lx);
/// "(line %d, char %d to %d)".
std::string lexeme_line_col(const Lexeme& lx);
/// "Error. <details>:\n---> <msg>", without a final newline.
std::string compile_error_string(const Lexeme& lx, const std::string& msg);

// Every printer flushes standard error, then standard output, before it writes,
// so that earlier output comes first; all but `warning` flush standard error after.
void print_compile_error(const Lexeme& lx, const std::string& msg);
void warning(const Lexeme& lx, const std::string& msg);
void print_global_error(const std::string& msg);
void print_internal_error(const std::string& function, const std::string& msg);

}  // namespace errors
}  // namespace kit
