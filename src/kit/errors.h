// Diagnostics: the faults of a source and the printers that turn them into
// the texts the user reads on standard error (with the ends of a run of
// kit/fatal.h).
// Tested by tests/kit_errors_test.cc.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/fatal.h"
#include "kit/lexeme.h"

namespace kit {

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
