// Source information: from an identifier occurrence of the syntax tree to
// its lexeme, so that later stages can point at identifiers in messages, and
// to its name: every distinct text gets a dense number when first recorded,
// so that later stages index arrays by name instead of hashing texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/lexeme.h"

namespace srcinfo {

/// An identifier occurrence as recorded: its text, its name and its position,
/// packed, since a large source holds millions of them.
struct Occurrence {
  const char* chars;
  uint32_t size;
  uint32_t name;
  uint32_t line;
  uint32_t char_start;
  uint32_t char_end;
};

/// An identifier occurrence: the handle the syntax tree carries. Two
/// occurrences of the same text are different handles; the handle is the
/// address of the occurrence's record, valid for the whole run.
using Ident = const Occurrence*;

/// The number of a text that no occurrence has.
constexpr uint32_t kNoName = UINT32_MAX;

/// Records an identifier token's lexeme; returns the occurrence's handle.
Ident set(const kit::Lexeme& lx);
/// Forgets every recorded occurrence and name (tests and fuzzing: the handles given so far die).
void reset();
/// The lexeme recorded for that occurrence.
inline kit::Lexeme get(Ident id) {
  return kit::Lexeme{{id->chars, id->size}, id->line, id->char_start, id->char_end};
}
/// The identifier's text.
inline std::string_view text(Ident id) { return {id->chars, id->size}; }
/// The identifier's name: equal texts, equal names; names count from 0.
inline uint32_t name(Ident id) { return id->name; }
/// How many names there are: every name is below.
uint32_t name_count();
/// The name of a text recorded so far, or `kNoName`.
uint32_t find_name(std::string_view text);

}  // namespace srcinfo
