// The language arena, the rewriting passes' memo and the one wording of every
// pass's refusals.
#include "compileLimits.h"

#include <stdexcept>
#include <string>

#include "kit/errors.h"

namespace compile {

// Made before main and never destroyed.
kit::Arena& g_lang_arena = *new kit::Arena;
LangMemo& g_lang_memo = *new LangMemo;

void implication_met(const char* pass) {
  throw std::logic_error(std::string(pass) + ": an implication");
}

void refuse(const std::string& what, Refusal why) {
  switch (why) {
    case Refusal::TooLarge:
      // Names the whole limit, 16777216, even where `charge` compared with what earlier charges
      // left of the budget.
      throw kit::Fatal(what + " is too large (more than " + std::to_string(kMaxExpandedNodes) +
                       " nodes)");
    case Refusal::TooDeep:
      throw kit::Fatal(what + " is too deep (more than " + std::to_string(rgast::kMaxDepth) +
                       " levels)");
    // Leaves the switch for the throw below, so that this `[[noreturn]]` function ends in a throw
    // whatever `why` holds.
    case Refusal::NestsTooDeep:
      break;
  }
  throw kit::Fatal(what + " nests the expression deeper than " + std::to_string(rgast::kMaxDepth) +
                   " levels");
}

// The three tables cleared here hold pointers into the arena, so they must go whenever it is
// reset; the eps, nonempty and size tables hold plain values and stay for the next language.
void reset_lang() {
  LangMemo& m = lang_memo();
  m.expansion_of_lang.clear();
  m.rm_eps_of_lang.clear();
  m.inline_of_lang.clear();
  m.budget = kMaxExpandedNodes;
  lang_arena().reset();
}

void reset() {
  LangMemo& m = lang_memo();
  m.eps_of_lang.clear();
  m.nonempty_of_lang.clear();
  m.size_of_lang.clear();
  reset_lang();
}

}  // namespace compile
