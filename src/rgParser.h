// The parser: the grammar of the source language, building the syntax tree
// and recording every identifier's lexeme; it stops at the first token that
// cannot continue a valid input.
// Tested by tests/rgParser_test.cc.
#pragma once

#include "rgAst.h"
#include "rgLexer.h"

namespace rgparser {

/// Signalled at the first token that cannot continue the input.
struct Syntax_error {};

using TokenSource = rglexer::Token (*)(rglexer::Input&);

/// The declarations of the input, in source order; throws `Syntax_error`.
/// Nesting deeper than `rgast::kMaxDepth` is a `kit::Fatal`.
rgast::DeclList sxTarvoFile(TokenSource next, rglexer::Input& in);

/// Records the identifier in `SrcInfo` and returns its handle.
rgast::Ident record_id(const kit::Lexeme& lx);

}  // namespace rgparser
