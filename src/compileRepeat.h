// The unrolling of repetitions into copies of their operand.
// Tested by compileRepeat_test.cc; end to end by golden_test.cc.
#pragma once

#include <string_view>

#include "rgAst.h"

namespace compile {

/// Every repetition replaced by copies of its operand, which they share:
/// e{m,n} by one sequence of m copies and n-m optional ones eps(e), e{m,} by
/// m copies and e*. Throws `kit::Fatal`, naming `lang`, when the result would
/// be too large or too deep to compile; judged before anything is built.
const rgast::Exp* unroll(const rgast::Exp* e, std::string_view lang);

}  // namespace compile
