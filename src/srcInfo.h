// Source information: from an identifier occurrence of the syntax tree to
// its lexeme, so that later stages can point at identifiers in messages.
#pragma once

#include "kit/lexeme.h"

namespace srcinfo {

/// An identifier occurrence: the handle the syntax tree carries. Two
/// occurrences of the same text are different handles; the handle is the
/// address of the occurrence's recorded lexeme, valid for the whole run.
using Ident = const kit::Lexeme*;

/// Records an identifier token's lexeme; returns the occurrence's handle.
Ident set(const kit::Lexeme& lx);
/// Forgets every recorded occurrence (tests and fuzzing: the handles given so far die).
void reset();
/// The lexeme recorded for that occurrence.
inline const kit::Lexeme& get(Ident id) { return *id; }
/// The identifier's text.
inline std::string_view text(Ident id) { return id->text; }

}  // namespace srcinfo
