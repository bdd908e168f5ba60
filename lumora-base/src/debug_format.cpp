/*
 * Turns strings and doubles into the text that debug output shows. debug_quote walks the bytes
 * once, escaping as it copies, while debug_float takes its digits from std::to_chars and places
 * the decimal point itself. The string overload of debug_put appends what debug_quote returns, so
 * strings inside lists, optionals and records are escaped alike.
 */
#include "lumora_base/debug_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace lumora_base {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Unsigned, because a negative char would put UTF-8 bytes from 0x80 up below 0x20 and escape
    // them.
    const auto byte = static_cast<std::uint8_t>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
      ++i;
      continue;
    }
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<std::uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", next);
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(byte);
    ++i;
  }
  out += '"';
  return out;
}

std::string debug_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits, read off the scientific form "d.ddde±x".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  // The copy gives atoi a terminated string; atoi accepts the explicit plus sign in "+16".
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const double magnitude = std::fabs(value);
  // Zero is kept out of the exponential form, so it prints as "0.0", or "-0.0" with the sign taken
  // above.
  if (magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4)) {
    std::string out = sign;
    out += digits.front();
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("e").append(std::to_string(exponent));
    return out;
  }
  // Fixed notation: the point goes after digit number exponent + 1.
  const int point = exponent + 1;
  std::string whole;
  std::string fraction;
  // With digits "12", 0.0012 has point -2 and gives "0" and "0012"; 1200 has point 4 and gives
  // "1200" and no fraction.
  if (point <= 0) {
    whole.push_back('0');
    fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // A whole number keeps ".0", so it still reads as a float.
  if (fraction.empty()) fraction.push_back('0');
  std::string out = sign;
  out.append(whole).append(".").append(fraction);
  return out;
}

void debug_put(std::string& out, std::string_view text) { out += debug_quote(text); }

}  // namespace lumora_base
