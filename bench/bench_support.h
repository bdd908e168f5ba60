#pragma once

// What the C++ benchmarks share: a failed step ends the run with its message.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace bench {

using Clock = std::chrono::steady_clock;

template <class T, class E>
T must(std::expected<T, E> result) {
  if (!result) {
    fmt::print(stderr, "error: {}\n", result.error().message());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace bench
