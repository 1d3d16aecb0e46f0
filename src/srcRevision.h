// The source revision of the build, generated when the program is built.
// Tested by tests/tarvo2_test.cc (the version text).
#pragma once

namespace srcrevision {
/// Short revision identifier of the checkout the program was built from.
extern const char* const revision;
}  // namespace srcrevision
