// A bump allocator for values that live as long as one phase of the run
// (the parsed tree for the whole run, one language's rewritten tree and
// equations until they are written). Only trivially destructible values.
// Tested by tests/kit_utils_test.cc and every pass that builds in an arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kit {

/// Memory obtained straight from the system, in huge pages where it is large
/// enough: on a virtual machine a page fault costs microseconds, and large
/// sources touch hundreds of megabytes.
class BigBuffer {
 public:
  BigBuffer() = default;
  /// At least `bytes` of memory; throws `std::bad_alloc`.
  explicit BigBuffer(size_t bytes);
  ~BigBuffer();
  BigBuffer(BigBuffer&& o) noexcept { swap(o); }
  BigBuffer& operator=(BigBuffer&& o) noexcept {
    swap(o);
    return *this;
  }
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void swap(BigBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }
  char* data_ = nullptr;
  size_t size_ = 0;
};

/// Huge-page memory for one large block, the system's heap for a small one.
void* big_alloc(size_t bytes);
void big_free(void* p, size_t bytes);

/// An allocator for containers that grow large (tables, declaration lists).
template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(big_alloc(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { big_free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

/// A vector whose large buffers come in huge pages.
template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  /// `align` is a power of two (an `alignof`).
  void* alloc(size_t bytes, size_t align) {
    // Addresses as integers: the bump is a mask and one comparison.
    std::uintptr_t p = (cur_ + align - 1) & ~(align - 1);
    if (p <= end_ && bytes <= end_ - p) {
      cur_ = p + bytes;
      return reinterpret_cast<void*>(p);
    }
    return alloc_slow(bytes, align);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (alloc(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  /// A copy of `items` in the arena.
  template <class T>
  std::span<const T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    T* p = static_cast<T*>(alloc(sizeof(T) * items.size(), alignof(T)));
    for (size_t i = 0; i < items.size(); ++i) new (p + i) T(items[i]);
    return {p, items.size()};
  }
  template <class T>
  std::span<const T> copy(const std::vector<T>& items) {
    return copy(std::span<const T>(items));
  }

  /// Frees everything allocated so far. The blocks are kept and reused, so
  /// that a phase repeated many times does not fault its memory in again.
  void reset();
  /// Bytes obtained from the system.
  size_t reserved() const { return reserved_; }

 private:
  void* alloc_slow(size_t bytes, size_t align);
  void enter(size_t block);
  std::vector<BigBuffer> blocks_;
  size_t block_ = 0;  // index of the block in use
  std::uintptr_t cur_ = 0;  // the next free byte of the block in use
  std::uintptr_t end_ = 0;  // its end
  size_t reserved_ = 0;
};

}  // namespace kit
