// Source information: from an identifier occurrence of the syntax tree to
// its lexeme, so that later stages can point at identifiers in messages.
#pragma once

#include <cstdint>

#include "kit/lexeme.h"

namespace srcinfo {

/// An identifier occurrence as recorded: its text and position, packed, since
/// a large source holds millions of them.
struct Occurrence {
  const char* chars;
  uint32_t size;
  uint32_t line;
  uint32_t char_start;
  uint32_t char_end;
};

/// An identifier occurrence: the handle the syntax tree carries. Two
/// occurrences of the same text are different handles; the handle is the
/// address of the occurrence's record, valid for the whole run.
using Ident = const Occurrence*;

/// Records an identifier token's lexeme; returns the occurrence's handle.
Ident set(const kit::Lexeme& lx);
/// Forgets every recorded occurrence (tests and fuzzing: the handles given so far die).
void reset();
/// The lexeme recorded for that occurrence.
inline kit::Lexeme get(Ident id) {
  return kit::Lexeme{{id->chars, id->size}, id->line, id->char_start, id->char_end};
}
/// The identifier's text.
inline std::string_view text(Ident id) { return {id->chars, id->size}; }

}  // namespace srcinfo
