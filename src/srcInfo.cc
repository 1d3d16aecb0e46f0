// Source information: every recorded identifier lexeme is kept in a
// process-wide arena, whose elements never move, so that the address of the
// stored copy can serve as the identifier occurrence's handle for the run.
#include "srcInfo.h"

#include "kit/arena.h"

namespace srcinfo {
namespace {

kit::Arena& table() {
  static auto* t = new kit::Arena;
  return *t;
}

}  // namespace

Ident set(const kit::Lexeme& lx) {
  return table().make<kit::Lexeme>(lx);
}

void reset() { table().reset(); }

}  // namespace srcinfo
