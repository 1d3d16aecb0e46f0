// Bump allocation in blocks that grow geometrically, so that the number of
// system allocations stays logarithmic in the bytes allocated.
#include "kit/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace kit {

namespace {
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kMaxGrowth = size_t{256} << 20;  // beyond this, blocks stop doubling
constexpr size_t kHugePage = size_t{2} << 20;
// From here on one huge page, zeroed in one fault, costs less than the 4 KiB
// pages it replaces, each a fault of a few microseconds on a virtual machine.
constexpr size_t kHugeFrom = size_t{1} << 20;

size_t huge_size(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* big_alloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  if (bytes < kHugeFrom) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  size_t size = huge_size(bytes);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Advice only: without huge pages the memory still works.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void big_free(void* p, size_t bytes) {
  if (!p) return;
  if (bytes == 0) bytes = 1;
  if (bytes < kHugeFrom)
    std::free(p);
  else
    munmap(p, huge_size(bytes));
}

BigBuffer::BigBuffer(size_t bytes) {
  if (bytes == 0) bytes = 1;
  data_ = static_cast<char*>(big_alloc(bytes));
  size_ = bytes < kHugeFrom ? bytes : huge_size(bytes);
}

BigBuffer::~BigBuffer() { big_free(data_, size_); }

void Arena::enter(size_t block) {
  block_ = block;
  cur_ = reinterpret_cast<std::uintptr_t>(blocks_[block].data());
  end_ = cur_ + blocks_[block].size();
}

void* Arena::alloc_slow(size_t bytes, size_t align) {
  if (align == 0 || (align & (align - 1)) != 0) throw std::invalid_argument("arena: alignment");
  if (bytes > SIZE_MAX / 4 - align) throw std::bad_alloc();
  // A kept block that is large enough comes first.
  size_t next = blocks_.empty() ? 0 : block_ + 1;
  while (next < blocks_.size() && blocks_[next].size() < bytes + align) ++next;
  if (next == blocks_.size()) {
    size_t size = kFirstBlock;
    if (!blocks_.empty()) {
      size = blocks_.back().size();
      if (size < kMaxGrowth) size *= 2;
      // An arena that outgrows its first block goes straight to huge pages:
      // the blocks between would cost a fault per 4 KiB page.
      size = std::max(size, kHugeFrom);
    }
    if (size < bytes + align) size = bytes + align;
    blocks_.emplace_back(size);
    reserved_ += blocks_.back().size();
  }
  enter(next);
  return alloc(bytes, align);
}

void Arena::reset() {
  if (blocks_.empty()) return;
  enter(0);
}

}  // namespace kit
