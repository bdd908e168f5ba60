#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "lumora_base/internal_error.h"

namespace lumora_base {

// Size and offset arithmetic on values that may come from disk: an overflow is a
// broken invariant, never a silent wrap. `what` names the quantity in the message.
inline std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, std::string_view what) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) fatal("internal error: " + std::string(what) + " overflows 64 bits");
  return out;
}

inline std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, std::string_view what) {
  std::uint64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) fatal("internal error: " + std::string(what) + " overflows 64 bits");
  return out;
}

// Counts and estimates that stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

}  // namespace lumora_base
