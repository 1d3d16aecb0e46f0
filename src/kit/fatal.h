// The ends of a run that are not a fault of the source: an exit status, and
// a failure reported on one line. Apart from the diagnostics, so that the
// output channels, which the diagnostics print on, can raise them.
// Tested by tests/kit_errors_test.cc.
#pragma once

#include <stdexcept>

namespace kit {

/// Ends the process with `status` once the top level has flushed every channel.
/// Thrown instead of calling exit() so that buffered output is never lost.
struct Exit {
  int status;
};

/// A failure that is not a fault of the source (I/O, limits): reported on one
/// line by the top level, exit status 2. `what()` names the failure and its details.
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace kit
