// Source information: every recorded identifier lexeme is kept in a
// process-wide deque, whose elements never move, so that the address of the
// stored copy can serve as the identifier occurrence's handle for the run.
#include "srcInfo.h"

#include <deque>

namespace srcinfo {
namespace {

std::deque<kit::Lexeme>& table() {
  static std::deque<kit::Lexeme> t;
  return t;
}

}  // namespace

Ident set(const kit::Lexeme& lx) {
  table().push_back(lx);
  return &table().back();
}

void reset() { std::deque<kit::Lexeme>().swap(table()); }

}  // namespace srcinfo
