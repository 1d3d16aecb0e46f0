// The one wording of every pass's refusals.
#include "compileLimits.h"

#include "kit/errors.h"

namespace compile {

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
