// Coverage-guided fuzz target (libFuzzer) of the reader of Kind 2's results:
// arbitrary bytes are parsed, and what parses is searched for a
// counterexample, by the only falsified property and by a chosen name. A
// fatal error naming the file is the expected ending of a bad text; any
// other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "kind2Result.h"
#include "kit/errors.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "kind2json_fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void search(const kind2result::Document& d, const std::string& prop) {
  try {
    kind2result::Counterexample c = kind2result::counterexample(
        d, "r.json", [](std::string_view n) { return !n.empty() && n[0] != 'x'; }, prop);
    if (c.values.size() != c.steps * c.names.size()) finding("rows of the wrong size");
  } catch (const kit::Fatal& f) {
    if (std::string_view(f.what()).find('\n') != std::string_view::npos)
      finding("a fatal error of more than one line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kind2result::looks_like_result(text);
  try {
    kind2result::Document d = kind2result::Document::parse(text, "r.json");
    search(d, "");
    search(d, "P");
  } catch (const kit::Fatal& f) {
    if (std::string_view(f.what()).find('\n') != std::string_view::npos)
      finding("a fatal error of more than one line");
  } catch (const std::exception& e) {
    finding(e.what());
  }
  return 0;
}
