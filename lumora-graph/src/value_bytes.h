#pragma once

// The stored form of a value's tag, an integer and a text, each written in
// this one place: the value encoder and the record writer's inline path for
// the commonest values both call these, so the two can't write them apart.

#include <cstdint>
#include <expected>
#include <string_view>

#include "lumora_base/utf8.h"
#include "lumora_graph/property_value.h"
#include "varint.h"

namespace lumora_graph::value_bytes {

// The leading byte of every stored value (tags fit one varint byte).
inline void put_tag(ByteVec& out, PropertyValue::Tag tag) { out.push_back(static_cast<std::byte>(tag)); }

// An integer after its tag: its zigzag varint.
inline void put_int(ByteVec& out, std::int64_t value) { varint::put_u64(out, varint::zigzag64(value)); }

// A text after its tag, and a map key or zone name: its length, then its bytes.
inline std::expected<void, CodecError> put_text(ByteVec& out, std::string_view text) {
  // A text that would not decode again would make its whole record unreadable.
  if (!lumora_base::is_valid_utf8(text)) return std::unexpected(CodecError(CodecError::Kind::BadUtf8));
  varint::put_u64(out, text.size());
  const ByteSpan bytes = lumora_base::as_byte_span(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace lumora_graph::value_bytes
