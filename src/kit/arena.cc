// Bump allocation in blocks that grow geometrically, so that the number of
// system allocations stays logarithmic in the bytes allocated.
#include "kit/arena.h"

#include <cstdint>

namespace kit {

namespace {
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kMaxGrowth = size_t{256} << 20;  // beyond this, blocks stop doubling
}  // namespace

void* Arena::alloc(size_t bytes, size_t align) {
  if (align == 0) align = 1;
  auto addr = reinterpret_cast<std::uintptr_t>(cur_);
  size_t pad = (align - addr % align) % align;
  if (cur_ && pad <= left_ && bytes <= left_ - pad) {
    std::byte* p = cur_ + pad;
    cur_ = p + bytes;
    left_ -= pad + bytes;
    return p;
  }
  if (bytes > SIZE_MAX / 2 - align) throw std::bad_alloc();
  size_t size = blocks_.empty() ? kFirstBlock : blocks_.back().size;
  if (!blocks_.empty() && size < kMaxGrowth) size *= 2;
  if (size < bytes + align) size = bytes + align;
  Block b{std::unique_ptr<std::byte[]>(new std::byte[size]), size};
  cur_ = b.mem.get();
  left_ = size;
  reserved_ += size;
  blocks_.push_back(std::move(b));
  return alloc(bytes, align);
}

void Arena::reset() {
  if (blocks_.empty()) return;
  blocks_.resize(1);
  cur_ = blocks_[0].mem.get();
  left_ = blocks_[0].size;
  reserved_ = blocks_[0].size;
}

}  // namespace kit
