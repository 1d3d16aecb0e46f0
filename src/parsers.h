// The front end's door to the driver: parse a source file into declarations
// (reporting a syntax error itself), or list its tokens.
// Tested by tests/parsers_test.cc and tests/frontend_scale_test.cc.
#pragma once

#include "rgAst.h"

namespace parsers {

/// Reads the open descriptor to its end; the text lives until the process ends.
/// Throws `kit::Fatal` naming `name` when reading fails.
std::string_view read_source(int fd, const std::string& name);

/// The declarations of the file. A syntax error is reported ("syntax error" at
/// the last made lexeme) and ends the run with `kit::Exit{1}`.
rgast::DeclList read_rg_file(int fd, const std::string& name);
/// The same over a source text already in memory (it must outlive the tree).
rgast::DeclList read_rg_text(std::string_view text);

/// Prints one line per token on standard output.
void test_lex(int fd, const std::string& name);
void test_lex_text(std::string_view text);

}  // namespace parsers
