#include "lumora_base/utf8.h"

#include <cstdint>

namespace lumora_base {

bool is_valid_utf8(ByteSpan bytes) noexcept {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return std::to_integer<std::uint8_t>(bytes[k]); };
  auto is_continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
  while (i < n) {
    const std::uint8_t lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (!is_continuation(i + 1)) return false;
      i += 2;
      continue;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
      if (i + 1 >= n) return false;
      const std::uint8_t second = at(i + 1);
      // E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogates).
      const std::uint8_t lo = lead == 0xE0 ? 0xA0 : 0x80;
      const std::uint8_t hi = lead == 0xED ? 0x9F : 0xBF;
      if (second < lo || second > hi || !is_continuation(i + 2)) return false;
      i += 3;
      continue;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      if (i + 1 >= n) return false;
      const std::uint8_t second = at(i + 1);
      // F0 needs 90..BF (no overlong), F4 needs 80..8F (nothing above U+10FFFF).
      const std::uint8_t lo = lead == 0xF0 ? 0x90 : 0x80;
      const std::uint8_t hi = lead == 0xF4 ? 0x8F : 0xBF;
      if (second < lo || second > hi || !is_continuation(i + 2) || !is_continuation(i + 3)) return false;
      i += 4;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace lumora_base
