// The VCD writer (IEEE 1364 value change dump) for -sim: a header, a top
// scope "trace" holding the trace's signals and, nested in it, one scope per
// language holding its output under the language's name; then the values at
// instant 0 and every change after, one time unit per instant.
// Tested by tests/wave_test.cc.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/chan.h"

namespace wave {

/// The short identifier code of a value: printable characters, base 94.
std::string code(uint32_t id);

class Writer {
 public:
  /// Writes the header and the definitions. The values of `instant` are the
  /// signals' (ids 0 to signals.size() - 1; 2 for a carried column's value
  /// that is not a bit, shown unknown), then the languages' outputs: each
  /// one's ok and, for an assertion (`assertion` says so), its flows
  /// matched, discharged, cancelled and pending, which its scope also holds
  /// under those names.
  Writer(kit::Chan& out, const std::string& date, const std::string& version,
         const std::vector<std::string>& signals, const std::vector<std::string>& languages,
         const std::vector<uint8_t>& assertion = {});
  /// The values of instant `t` (t = 0, 1, 2, ... in turn).
  void instant(uint64_t t, std::span<const uint8_t> values);
  /// Closes the dump at `t`, the instant after the last, so that viewers
  /// show the last one as wide as the others (and a single instant at all).
  void finish(uint64_t t);

 private:
  kit::Chan& out_;
  std::vector<std::string> codes_;
  static constexpr uint8_t kUnset = 3;  // no value yet
  std::vector<uint8_t> last_;
};

}  // namespace wave
