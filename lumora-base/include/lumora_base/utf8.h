#pragma once

#include <string_view>

#include "lumora_base/bytes.h"

namespace lumora_base {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(ByteSpan bytes) noexcept;

inline bool is_valid_utf8(std::string_view text) noexcept { return is_valid_utf8(as_byte_span(text)); }

}  // namespace lumora_base
