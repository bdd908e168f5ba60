#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lumora_base/bytes.h"

namespace lumora_base {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong form, surrogate, value above U+10FFFF, truncated or stray byte),
// or nullopt when all of `bytes` is well-formed.
std::optional<std::size_t> find_invalid_utf8(ByteSpan bytes) noexcept;

// Whether every byte is ASCII (below 0x80), tested a word at a time.
bool all_ascii(ByteSpan bytes) noexcept;
inline bool all_ascii(std::string_view text) noexcept { return all_ascii(as_byte_span(text)); }

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
inline bool is_valid_utf8(ByteSpan bytes) noexcept { return !find_invalid_utf8(bytes).has_value(); }
inline bool is_valid_utf8(std::string_view text) noexcept { return is_valid_utf8(as_byte_span(text)); }

// The code points of `text`. REQUIRES: is_valid_utf8(text); throws
// InternalError otherwise.
std::u32string decode_utf8(std::string_view text);

}  // namespace lumora_base
