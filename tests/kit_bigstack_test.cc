// The big stack: deep recursion completes, results and exceptions cross it.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "kit/bigstack.h"
#include "kit/errors.h"

namespace {

// Every level keeps a frame: its address escapes to the deepest call, so
// the recursion cannot become a loop.
uintptr_t deepest(long n, uintptr_t top) {
  volatile char frame[64];
  frame[0] = static_cast<char>(n);
  if (n == 0) return top - reinterpret_cast<uintptr_t>(&frame[0]);
  uintptr_t r = deepest(n - 1, top);
  return r + static_cast<uintptr_t>(frame[0] - static_cast<char>(n));
}

TEST(KitBigStack, MillionDeepRecursion) {
  uintptr_t used = 0;
  int r = kit::run_with_big_stack([&] {
    volatile char top = 0;
    used = deepest(1000000, reinterpret_cast<uintptr_t>(&top));
    return 5;
  });
  EXPECT_EQ(r, 5);
  EXPECT_GT(used, uintptr_t{64} * 1000000);  // far beyond an ordinary 8 MiB stack
}

TEST(KitBigStack, ExceptionsCrossTheStack) {
  EXPECT_THROW(kit::run_with_big_stack([]() -> int { throw kit::Fatal("deep"); }), kit::Fatal);
  try {
    kit::run_with_big_stack([]() -> int { throw kit::Exit{3}; });
    FAIL() << "no exception";
  } catch (const kit::Exit& e) {
    EXPECT_EQ(e.status, 3);
  }
}

TEST(KitBigStack, FallsBackToSmallerStacks) {
  // Sizes below the smallest mapping tried run the body on the caller's stack.
  EXPECT_EQ(kit::run_with_big_stack([] { return 7; }, 4096), 7);
  EXPECT_EQ(kit::run_with_big_stack([] { return 8; }, size_t{512} << 20), 8);
}

}  // namespace
