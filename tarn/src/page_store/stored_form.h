#pragma once

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

// Appending little-endian integers to the allocators' stored forms.

inline void put_u32(ByteVec& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

inline void put_u64(ByteVec& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Lengths and offsets of the stored forms are u32; a larger one is a broken invariant.
inline std::uint32_t checked_u32(std::size_t value) {
  if (value > UINT32_MAX) [[unlikely]] {
    fatal(fmt::format("internal error: stored allocator form offset {} exceeds 32 bits", value));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tarn
