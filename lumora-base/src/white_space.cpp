/*
 * Trims UTF-8 text and splits it into words at code points with the Unicode White_Space property,
 * returning views into the caller's bytes. Forward scans step by each decoded length; the backward
 * trim first finds where the last code point starts, then decodes it. A byte that starts no
 * sequence, or whose sequence is cut short, reads as non-space, so it ends a trim and stays inside
 * a word.
 */
#include "lumora_base/white_space.h"

#include <cstdint>

#include <unicode/uchar.h>

namespace lumora_base {
namespace {

// The code point starting at text[i] and its length in bytes. A malformed
// sequence reads as one non-space byte.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// U+FFFD lacks the White_Space property, so the trim loops stop at it.
constexpr char32_t kNotSpace = 0xFFFD;

Decoded decode_at(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    // Reached by 80 to C1 and F5 to FF: continuation bytes and values that lead no valid sequence.
    return {kNotSpace, 1};
  }
  if (i + length > text.size()) return {kNotSpace, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<std::uint8_t>(text[i + k]);
    if ((byte & 0xC0) != 0x80) return {kNotSpace, 1};
    // Each continuation byte adds six bits: E2 80 83 gives 0x2, then 0x80, then 0x2003.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length};
}

// Start of the code point that ends just before `end` (end > 0).
std::size_t previous_start(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end - 1;
  // A code point has at most four bytes, so the step back stops at end - 4, or at 0 in shorter
  // text.
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  // Fall back to the single byte when the bytes do not form one code point
  // ending exactly at `end`.
  if (decode_at(text, start).length != end - start) return end - 1;
  return start;
}

}  // namespace

bool is_white_space(char32_t c) noexcept {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_white_space_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  // Text of spaces alone leaves begin at size(), where substr still gives an empty view instead of
  // throwing.
  return trim_white_space_end(text.substr(begin));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    const bool space = is_white_space(d.code_point);
    // Later spaces of the same run find in_word false, so no empty words are stored.
    if (space && in_word) words.push_back(text.substr(word_start, i - word_start));
    if (!space && !in_word) word_start = i;
    in_word = !space;
    i += d.length;
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace lumora_base
