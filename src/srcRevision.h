// The source revision of the build, generated when the program is built.
#pragma once

namespace srcrevision {
/// Short revision identifier of the checkout the program was built from.
extern const char* const revision;
}  // namespace srcrevision
