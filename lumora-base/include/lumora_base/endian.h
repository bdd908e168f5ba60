#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "lumora_base/internal_error.h"
#include "lumora_base/u128.h"

namespace lumora_base {

// Little-endian loads and stores of unsigned integers at a byte offset.
// Every access is bounds-checked: a range past the end of the buffer is a
// broken invariant of the caller (InternalError), never an out-of-bounds read.
// Callers that read untrusted bytes check lengths first and report Corrupted.

template <class T>
concept LeUnsigned = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                     std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> ||
                     std::same_as<T, u128>;

namespace detail {
// Out of line, so that the checks stay small enough to inline in key compares.
[[noreturn, gnu::noinline, gnu::cold]] inline void le_out_of_bounds() {
  fatal("internal error: little-endian access out of bounds");
}
inline void check_le_range(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || size - offset < width) [[unlikely]] le_out_of_bounds();
}
}  // namespace detail

template <LeUnsigned T>
T load_le(std::span<const std::byte> bytes, std::size_t offset = 0) {
  detail::check_le_range(bytes.size(), offset, sizeof(T));
  T value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes.data() + offset, sizeof(T));  // one load
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<T>(static_cast<T>(std::to_integer<std::uint8_t>(bytes[offset + i])) << (8 * i));
    }
  }
  return value;
}

template <LeUnsigned T>
void store_le(std::span<std::byte> bytes, std::size_t offset, T value) {
  detail::check_le_range(bytes.size(), offset, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes[offset + i] = static_cast<std::byte>(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
}

// Copies `source` into `bytes` at `offset`, bounds-checked like store_le.
inline void store_bytes(std::span<std::byte> bytes, std::size_t offset, std::span<const std::byte> source) {
  detail::check_le_range(bytes.size(), offset, source.size());
  if (!source.empty()) std::memcpy(bytes.data() + offset, source.data(), source.size());
}

}  // namespace lumora_base
