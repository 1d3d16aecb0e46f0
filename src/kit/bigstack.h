// Runs the compiler on a stack reserved once and large enough for the deepest
// tree the front end admits, so that no input can overflow the machine stack.
// Tested by tests/kit_bigstack_test.cc.
#pragma once

#include <cstddef>
#include <functional>

namespace kit {

/// Bytes of stack reserved for `run_with_big_stack` (reserved lazily by the system).
constexpr size_t kBigStackBytes = size_t{8} << 30;

/// Runs `body` to completion on a fresh stack of `bytes` and returns its
/// result. Exceptions thrown by `body` are rethrown in the caller.
int run_with_big_stack(const std::function<int()>& body, size_t bytes = kBigStackBytes);

}  // namespace kit
