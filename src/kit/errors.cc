// Diagnostic texts and their printers. Both standard channels are flushed
// before a diagnostic is written, so that earlier output precedes it.
#include "kit/errors.h"

#include "kit/chan.h"

namespace kit {

std::string quoted_piece(std::string_view s, size_t max) {
  std::string q = "'";
  for (size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f)
      q += static_cast<char>(c);
    else
      q += sprintf("\\x%02x", c);
  }
  return q + (s.size() > max ? "...'" : "'");
}

}  // namespace kit

namespace kit::errors {

namespace {

/// Writes `text` to standard error after everything written so far.
void emit(const std::string& text, bool flush_after) {
  err().flush();
  out().flush();
  err().write(text);
  if (flush_after) err().flush();
}

}  // namespace

std::string lexeme_details(const Lexeme& lx) { return lexeme::details(lx); }

std::string lexeme_line_col(const Lexeme& lx) {
  return kit::sprintf("(line %ld, char %ld to %ld)", lx.line, lx.char_start, lx.char_end);
}

std::string compile_error_string(const Lexeme& lx, const std::string& msg) {
  return "Error. " + lexeme_details(lx) + ":\n---> " + msg;
}

void print_compile_error(const Lexeme& lx, const std::string& msg) {
  emit(compile_error_string(lx, msg) + "\n", true);
}

void warning(const Lexeme& lx, const std::string& msg) {
  emit("Warning. " + lexeme_details(lx) + ":\n---> " + msg + "\n", false);
}

void print_global_error(const std::string& msg) { emit("Error. " + msg + "\n", true); }

void print_internal_error(const std::string& function, const std::string& msg) {
  emit("Sorry, Internal Error. function " + function + ":\n---> " + msg + "\n", true);
}

}  // namespace kit::errors
