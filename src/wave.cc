// The VCD writer. A time is written only when some value changes.
#include "wave.h"

#include <iterator>

namespace wave {

// Writes id in base 94 with the printable characters from '!' to '~' as digits, lowest digit
// first, so different ids get different codes. Id 0 still gives one character, "!"; 93 gives "~",
// and 94 gives two, '!' then '"'.
std::string code(uint32_t id) {
  constexpr uint32_t kFirst = '!', kBase = '~' - '!' + 1;
  std::string s;
  do {
    s += static_cast<char>(kFirst + id % kBase);
    id /= kBase;
  } while (id);
  return s;
}

Writer::Writer(kit::Chan& out, const std::string& date, const std::string& version,
               const std::vector<std::string>& signals, const std::vector<std::string>& languages,
               const std::vector<uint8_t>& assertion)
    : out_(out), last_(signals.size() + languages.size(), kUnset) {
  static constexpr const char* kFlows[] = {"matched", "discharged", "cancelled", "pending"};
  // Each entry must be 0 or 1: it multiplies the slots here but is only tested for nonzero below.
  // Two signals and two languages with assertion {0, 1} make 2 + 2 + 4 = 8 ids.
  for (uint8_t a : assertion) last_.resize(last_.size() + std::size(kFlows) * a, kUnset);
  for (uint32_t id = 0; id < last_.size(); ++id) codes_.push_back(code(id));
  kit::printf(out_, "$date\n   %s\n$end\n", date.c_str());
  kit::printf(out_, "$version\n   %s\n$end\n", version.c_str());
  // Viewers need a unit; the trace has none, only instants.
  out_.write("$comment\n   one time unit per instant: time t is step t of the trace\n$end\n");
  out_.write("$timescale\n   1 s\n$end\n");
  out_.write("$scope module trace $end\n");
  for (size_t i = 0; i < signals.size(); ++i)
    kit::printf(out_, "$var wire 1 %s %s $end\n", codes_[i].c_str(), signals[i].c_str());
  // Ids go on in declaration order: a language, then its four flows if it has them. The values
  // given to instant() must follow this order.
  size_t id = signals.size();
  for (size_t i = 0; i < languages.size(); ++i) {
    const char* name = languages[i].c_str();
    kit::printf(out_, "$scope module %s $end\n$var wire 1 %s %s $end\n", name,
                codes_[id++].c_str(), name);
    if (i < assertion.size() && assertion[i])
      for (const char* flow : kFlows)
        kit::printf(out_, "$var wire 1 %s %s $end\n", codes_[id++].c_str(), flow);
    out_.write("$upscope $end\n");
  }
  out_.write("$upscope $end\n$enddefinitions $end\n");
}

// Needs at least one value per id; nothing checks the length.
void Writer::instant(uint64_t t, std::span<const uint8_t> values) {
  bool stamped = false;
  for (size_t id = 0; id < last_.size(); ++id) {
    uint8_t v = values[id];
    if (v == last_[id]) continue;
    if (!stamped) {
      kit::printf(out_, "#%llu\n", static_cast<unsigned long long>(t));
      if (t == 0) out_.write("$dumpvars\n");
      stamped = true;
    }
    last_[id] = v;
    out_.put(v == 2 ? 'x' : v ? '1' : '0');
    out_.write(codes_[id]);
    out_.put('\n');
  }
  // Closes $dumpvars, which was opened only if a value was written at time 0.
  if (t == 0 && stamped) out_.write("$end\n");
}

// A time with no changes after it, so the last values extend to t even when the final instants
// wrote nothing.
void Writer::finish(uint64_t t) { kit::printf(out_, "#%llu\n", static_cast<unsigned long long>(t)); }

}  // namespace wave
