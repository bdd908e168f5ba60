/*
 * Turns the bytes of a statement into code points, checking the UTF-8 strictly on the way, and
 * wraps code points in a character stream. The decoder takes a sequence's length from its lead
 * byte, checks the bytes after it and stops at the first malformed one, returning no partial text.
 * Line and column advance once per decoded code point, so an error is placed in the units
 * SyntaxError uses.
 */
#include "statement_input.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace lumora_query {
namespace {

// Length of the sequence that starts with `lead`, or 0 when no sequence can.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
  // leads from 0xF5 up would pass U+10FFFF; all of them fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Allowed range of the second byte, which rules out overlong forms,
// surrogates and values above U+10FFFF (RFC 3629 table).
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

}  // namespace

std::expected<std::u32string, SyntaxError> decode_statement_text(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t line = 1;
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequence_length(lead);
    // The length is tested against the text's end before any later byte is read, so a sequence cut
    // off at the end is invalid.
    bool valid = length != 0 && i + length <= text.size();
    char32_t cp = 0;
    if (valid) {
      if (length == 1) {
        cp = lead;
      } else {
        // The shift keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
        // 82 AC starts with 2 and becomes 0x82, then 0x20AC.
        cp = lead & (0x7F >> length);
        const auto [low, high] = second_byte_range(lead);
        for (std::size_t k = 1; k < length && valid; ++k) {
          const auto byte = static_cast<unsigned char>(text[i + k]);
          const bool in_range = k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
          valid = in_range;
          cp = (cp << 6) | (byte & 0x3F);
        }
      }
    }
    if (!valid) {
      return std::unexpected(SyntaxError{line, column, fmt::format("invalid UTF-8 at byte offset {}", i)});
    }
    out.push_back(cp);
    if (cp == U'\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
    i += length;
  }
  return out;
}

StatementCharStream::StatementCharStream(std::u32string code_points) {
  _data = std::move(code_points);
  p = 0;
}

}  // namespace lumora_query
