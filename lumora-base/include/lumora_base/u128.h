#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumora_base {

// Unsigned 128-bit integer: page and commit-slot checksums.
using u128 = unsigned __int128;

inline constexpr u128 make_u128(std::uint64_t high, std::uint64_t low) noexcept {
  return (static_cast<u128>(high) << 64) | low;
}

// Stored form: 16 bytes little-endian, the low 64 bits first.
inline constexpr std::array<std::byte, 16> u128_to_le_bytes(u128 value) noexcept {
  std::array<std::byte, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) {
    out[i] = static_cast<std::byte>(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return out;
}

inline constexpr u128 u128_from_le_bytes(std::span<const std::byte, 16> bytes) noexcept {
  u128 value = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    value |= static_cast<u128>(std::to_integer<std::uint8_t>(bytes[i])) << (8 * i);
  }
  return value;
}

// Decimal text of a u128 (fmt's support for __int128 depends on the build).
inline std::string u128_to_string(u128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

}  // namespace lumora_base
