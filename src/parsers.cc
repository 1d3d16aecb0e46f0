// The front end's door to the driver: reads a whole source into memory that
// lives for the run (lexemes point into it), then parses it or lists its tokens.
#include "parsers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "kit/arena.h"
#include "kit/chan.h"
#include "kit/errors.h"
#include "kit/file.h"
#include "rgLexer.h"
#include "rgParser.h"

namespace parsers {
namespace {

/// The largest source read; column and line numbers stay well within range.
constexpr size_t kMaxSourceBytes = size_t{1} << 31;

std::deque<kit::BigBuffer>& sources() {
  static std::deque<kit::BigBuffer> s;
  return s;
}

}  // namespace

std::string_view read_source(int fd, const std::string& name) {
  // A regular file is read into a buffer of its size (plus room to see the
  // end); anything else grows the buffer as it comes.
  struct stat st;
  size_t guess = 65536;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    guess = std::min<size_t>(static_cast<size_t>(st.st_size), kMaxSourceBytes) + 4096;
  kit::BigBuffer text(guess);
  size_t len = 0;
  for (;;) {
    if (text.size() - len < 4096) {
      kit::BigBuffer bigger(std::max<size_t>(2 * text.size(), len + 65536));
      std::memcpy(bigger.data(), text.data(), len);
      text = std::move(bigger);
    }
    size_t n = kit::read_some(fd, text.data() + len, text.size() - len, name);
    if (n == 0) break;
    len += n;
    // An endless input (a device, a pipe that never closes) must end in a
    // report, not in the system killing the process for its memory.
    if (len > kMaxSourceBytes)
      throw kit::Fatal(kit::sprintf("cannot read '%s': larger than %zu bytes", name.c_str(),
                                    kMaxSourceBytes));
  }
  sources().push_back(std::move(text));
  return std::string_view(sources().back().data(), len);
}

rgast::DeclList read_rg_file(int fd, const std::string& name) {
  return read_rg_text(read_source(fd, name));
}

rgast::DeclList read_rg_text(std::string_view text) {
  rglexer::Input in{text};
  try {
    return rgparser::sxTarvoFile(rglexer::lexer, in);
  } catch (const rgparser::Syntax_error&) {
    kit::errors::print_compile_error(kit::lexeme::last_made(), "syntax error");
    throw kit::Exit{1};
  }
}

void test_lex(int fd, const std::string& name) { test_lex_text(read_source(fd, name)); }

void test_lex_text(std::string_view text) {
  rglexer::Input in{text};
  kit::Chan& out = kit::out();
  for (;;) {
    rglexer::Token t = rglexer::lexer(in);
    if (t.kind == rglexer::TokenKind::TK_EOF) return;
    auto [name, lx] = rglexer::token_code(t, in.data);
    // The text may hold any byte, NUL included, so it is written as it stands.
    kit::printf(out, "line %3ld col %2ld to %2ld : %15.*s = \"", lx.line, lx.char_start,
                lx.char_end, static_cast<int>(name.size()), name.data());
    out.write(lx.text);
    out.write("\"\n");
  }
}

}  // namespace parsers
