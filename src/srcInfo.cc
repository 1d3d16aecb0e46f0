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
  // Sources are at most 2 GiB, so sizes, lines and columns fit.
  return table().make<Occurrence>(lx.text.data(), static_cast<uint32_t>(lx.text.size()),
                                  static_cast<uint32_t>(lx.line),
                                  static_cast<uint32_t>(lx.char_start),
                                  static_cast<uint32_t>(lx.char_end));
}

void reset() { table().reset(); }

}  // namespace srcinfo
