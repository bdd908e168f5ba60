#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace lumora_base {

// Read-only bytes: stored byte forms, page contents, records.
using ByteSpan = std::span<const std::byte>;
// Writable bytes of a buffer owned elsewhere.
using MutByteSpan = std::span<std::byte>;
// An owned byte buffer.
using ByteVec = std::vector<std::byte>;

inline ByteSpan as_byte_span(std::string_view text) noexcept {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

inline std::string_view as_string_view(ByteSpan bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace lumora_base
