#pragma once

// Heap bytes in use, for tests that repeat an operation and check that
// memory stays flat. Growth that is freed at teardown (a list that only
// grows, a cache without a bound) is still reachable when the process ends,
// so the leak checker never reports it; only the count between two points of
// a loop shows it.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes count their own heap (malloc's counters see none of
// it). GCC ships no header that declares this one.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace lumora_base::testing {

// Bytes allocated and not yet freed, as the allocator in use counts them.
inline std::size_t heap_bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// How many bytes the heap grew over `rounds` calls of `step`, after as many
// calls again to let caches and pools reach their size.
template <class Step>
std::ptrdiff_t heap_growth(std::size_t rounds, Step&& step) {
  for (std::size_t i = 0; i < rounds; ++i) step();
  const std::size_t before = heap_bytes_in_use();
  for (std::size_t i = 0; i < rounds; ++i) step();
  return static_cast<std::ptrdiff_t>(heap_bytes_in_use()) - static_cast<std::ptrdiff_t>(before);
}

}  // namespace lumora_base::testing
