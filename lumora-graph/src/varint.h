#pragma once

// Unsigned LEB128 varints and zigzag mapping of the stored-value encoding.
// The writer always emits the shortest form; the reader accepts longer
// (non-minimal) forms up to the width's byte limit.

#include <cstdint>
#include <expected>

#include "lumora_graph/property_value.h"

namespace lumora_graph::varint {

inline void put_u64(ByteVec& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::byte>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::byte>(value));
}

inline std::uint64_t zigzag64(std::int64_t n) {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
inline std::uint32_t zigzag32(std::int32_t n) {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
inline std::int64_t unzigzag64(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}
inline std::int32_t unzigzag32(std::uint32_t u) {
  return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Reads a varint of at most `max_bytes` bytes whose last byte may be at most `last_max`.
inline std::expected<std::uint64_t, CodecError> read(ByteReader& reader, int max_bytes, std::uint8_t last_max) {
  std::uint64_t value = 0;
  std::size_t at = reader.offset;
  for (int i = 0; i < max_bytes; ++i) {
    if (at >= reader.data.size()) return std::unexpected(CodecError(CodecError::Kind::EndOfInput));
    const auto byte = std::to_integer<std::uint8_t>(reader.data[at++]);
    if (i == max_bytes - 1) {
      if (byte > last_max) return std::unexpected(CodecError(CodecError::Kind::BadVarint));
      value |= std::uint64_t{byte} << (7 * i);
      break;
    }
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  reader.offset = at;
  return value;
}

inline std::expected<std::uint64_t, CodecError> read_u64(ByteReader& reader) { return read(reader, 10, 0x01); }

inline std::expected<std::uint32_t, CodecError> read_u32(ByteReader& reader) {
  auto value = read(reader, 5, 0x0F);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

}  // namespace lumora_graph::varint
