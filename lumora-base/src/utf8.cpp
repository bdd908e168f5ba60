#include "lumora_base/utf8.h"

#include <cstdint>
#include <cstring>

#include "lumora_base/internal_error.h"

namespace lumora_base {
namespace {

// Length of the well-formed sequence that starts at `i`, or 0 when none does.
std::size_t sequence_length(ByteSpan bytes, std::size_t i) noexcept {
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return std::to_integer<std::uint8_t>(bytes[k]); };
  auto is_continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
  const std::uint8_t lead = at(i);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(i + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (i + 1 >= n) return 0;
    const std::uint8_t second = at(i + 1);
    // E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogates).
    const std::uint8_t lo = lead == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t hi = lead == 0xED ? 0x9F : 0xBF;
    return second >= lo && second <= hi && is_continuation(i + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (i + 1 >= n) return 0;
    const std::uint8_t second = at(i + 1);
    // F0 needs 90..BF (no overlong), F4 needs 80..8F (nothing above U+10FFFF).
    const std::uint8_t lo = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t hi = lead == 0xF4 ? 0x8F : 0xBF;
    return second >= lo && second <= hi && is_continuation(i + 2) && is_continuation(i + 3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// Whether every byte is ASCII, told from the high bits of whole words; a
// tail shorter than a word is read as one overlapping the word before it,
// and short text as two overlapping halves, rather than byte by byte.
bool all_ascii(ByteSpan bytes) noexcept {
  const std::size_t n = bytes.size();
  const std::byte* at = bytes.data();
  if (n >= 8) {
    std::uint64_t high = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, at + i, 8);
      high |= word;
    }
    std::uint64_t last;
    std::memcpy(&last, at + n - 8, 8);
    return ((high | last) & 0x8080808080808080ull) == 0;
  }
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + n - 4, 4);
    return ((first | last) & 0x80808080U) == 0;
  }
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < n; ++i) high |= std::to_integer<std::uint8_t>(at[i]);
  return high < 0x80;
}

std::optional<std::size_t> find_invalid_utf8(ByteSpan bytes) noexcept {
  // Stored names and values are mostly ASCII: checked whole first.
  if (all_ascii(bytes)) return std::nullopt;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII, the common case, needs no sequence decoding: eight bytes at a time.
    if (bytes.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (std::to_integer<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(bytes, i);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

std::u32string decode_utf8(std::string_view text) {
  const ByteSpan bytes = as_byte_span(text);
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = sequence_length(bytes, i);
    ensure(length != 0, "internal error: decoding text that is not valid UTF-8");
    const auto lead = std::to_integer<std::uint8_t>(bytes[i]);
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (std::to_integer<std::uint8_t>(bytes[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

}  // namespace lumora_base
