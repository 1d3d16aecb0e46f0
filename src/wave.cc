// The VCD writer. Only variables that some scope shows get a code and appear
// in the dump; a time is written only when some value changes.
#include "wave.h"

#include <algorithm>

namespace wave {

std::string code(uint32_t id) {
  constexpr uint32_t kFirst = '!', kBase = '~' - '!' + 1;
  std::string s;
  do {
    s += static_cast<char>(kFirst + id % kBase);
    id /= kBase;
  } while (id);
  return s;
}

Writer::Writer(kit::Chan& out, const std::string& date, const std::string& version, uint32_t ids,
               const std::vector<Scope>& scopes)
    : out_(out), codes_(ids), last_(ids, 2) {
  std::vector<bool> shown(ids, false);
  kit::printf(out_, "$date\n   %s\n$end\n", date.c_str());
  kit::printf(out_, "$version\n   %s\n$end\n", version.c_str());
  out_.write("$timescale\n   1 ns\n$end\n");
  for (const Scope& s : scopes) {
    kit::printf(out_, "$scope module %s $end\n", s.name.c_str());
    for (const Var& v : s.vars) {
      if (!shown[v.id]) {
        shown[v.id] = true;
        codes_[v.id] = code(v.id);
        used_.push_back(v.id);
      }
      kit::printf(out_, "$var wire 1 %s %s $end\n", codes_[v.id].c_str(), v.name.c_str());
    }
    out_.write("$upscope $end\n");
  }
  out_.write("$enddefinitions $end\n");
  std::sort(used_.begin(), used_.end());
}

void Writer::instant(uint64_t t, std::span<const uint8_t> values) {
  bool stamped = false;
  for (uint32_t id : used_) {
    uint8_t v = values[id];
    if (v == last_[id]) continue;
    if (!stamped) {
      kit::printf(out_, "#%llu\n", static_cast<unsigned long long>(t));
      if (t == 0) out_.write("$dumpvars\n");
      stamped = true;
    }
    last_[id] = v;
    out_.put(v ? '1' : '0');
    out_.write(codes_[id]);
    out_.put('\n');
  }
  if (t == 0 && stamped) out_.write("$end\n");
}

void Writer::finish(uint64_t t) {
  if (t > 0) kit::printf(out_, "#%llu\n", static_cast<unsigned long long>(t));
}

}  // namespace wave
