// The equations of a language whose calls in loops are replaced by the
// called bodies, round after round (-modular).
// Tested by compileModular_test.cc; end to end by golden_test.cc and
// differential_test.cc.
#pragma once

#include <string_view>

#include "compileGrammar.h"
#include "rgAst.h"

namespace compile {

/// The linear grammar of a prepared expression `e` of language `lang` in which
/// every call that `calls_in_loops` rejects has been replaced by the called
/// body (`inline_body`), round after round until no call loops: the same as
/// `lrg_of_exp` when no call loops. Throws `kit::Fatal` when the bodies would
/// be too large or too deep.
Lrg modular_lrg(const rgast::Exp* e, std::string_view lang, bool normalise);

}  // namespace compile
