// The VCD writer (IEEE 1364 value change dump): a header, one scope per
// language with its one-bit variables, then the values at instant 0 and every
// change after, at increasing timestamps, one time unit per instant.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/chan.h"

namespace wave {

/// A one-bit variable shown in a scope; `id` indexes the values of `instant`.
/// Variables of one id in several scopes share one identifier code.
struct Var {
  std::string name;
  uint32_t id;
};

struct Scope {
  std::string name;
  std::vector<Var> vars;
};

/// The short identifier code of a value: printable characters, base 94.
std::string code(uint32_t id);

class Writer {
 public:
  /// Writes the header and the definitions; `ids` is the number of values.
  Writer(kit::Chan& out, const std::string& date, const std::string& version, uint32_t ids,
         const std::vector<Scope>& scopes);
  /// The values of instant `t` (t = 0, 1, 2, ... in turn), indexed by id.
  void instant(uint64_t t, std::span<const uint8_t> values);
  /// Closes the dump at `t`, the instant after the last, so that viewers
  /// show the last one as wide as the others.
  void finish(uint64_t t);

 private:
  kit::Chan& out_;
  std::vector<uint32_t> used_;  // ids shown in some scope, increasing
  std::vector<std::string> codes_;
  std::vector<uint8_t> last_;
};

}  // namespace wave
