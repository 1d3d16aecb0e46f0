// The language arena and the one wording of every pass's refusals.
#include "compileLimits.h"

#include <stdexcept>
#include <string>

#include "kit/errors.h"

namespace compile {

// Made before main and never destroyed.
kit::Arena& g_lang_arena = *new kit::Arena;

void implication_met(const char* pass) {
  throw std::logic_error(std::string(pass) + ": an implication");
}

void refuse(const std::string& what, Refusal why) {
  switch (why) {
    case Refusal::TooLarge:
      throw kit::Fatal(what + " is too large (more than " + std::to_string(kMaxExpandedNodes) +
                       " nodes)");
    case Refusal::TooDeep:
      throw kit::Fatal(what + " is too deep (more than " + std::to_string(rgast::kMaxDepth) +
                       " levels)");
    case Refusal::NestsTooDeep:
      break;
  }
  throw kit::Fatal(what + " nests the expression deeper than " + std::to_string(rgast::kMaxDepth) +
                   " levels");
}

}  // namespace compile
