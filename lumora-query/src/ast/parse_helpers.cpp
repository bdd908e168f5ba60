#include "ast/parse_helpers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <locale.h>

namespace lumora_query::ast {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Optional sign, digits with at most one point and at least one digit, and an
// optional exponent of e/E, optional sign and digits.
bool is_decimal_float_form(std::string_view text) {
  // So 1., .5 and -2e+7 pass, while 1e, a lone point and 1.2.3 fail: the second point stops the
  // loop and starts no exponent.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const std::size_t exponent_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > exponent_start && i == text.size();
}

// strtod in the "C" locale, whatever locale the host process has set.
double c_locale_strtod(const std::string& text) {
  // Created on first use and kept for the life of the process, so later calls need no new locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// The text must not be empty, since back() is called on it; parse_num_lit_text tests that first.
bool looks_like_float(std::string_view text) {
  if (text.find('.') != std::string_view::npos) return true;
  const char last = text.back();
  if (last == 'd' || last == 'D' || last == 'f' || last == 'F') return true;
  const std::size_t e = text.find_last_of("eE");
  if (e == std::string_view::npos) return false;
  // Only digits and minus signs may stand before the last e, so 12e3 counts as a float.
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '-' && !is_digit(text[i])) return false;
  }
  return true;
}

std::expected<Literal, QueryError> parse_float(std::string_view text) {
  // This also keeps out inf, nan and hexadecimal forms, which strtod would accept.
  if (!is_decimal_float_form(text)) return std::unexpected(QueryError::syntax(fmt::format("invalid float literal '{}'", text)));
  const double value = c_locale_strtod(std::string(text));
  // 1e400 overflows to infinity and is refused; a value too small for a double, such as 1e-400, is
  // not an error here.
  if (std::isinf(value)) {
    return std::unexpected(QueryError::syntax(fmt::format("float literal '{}' is too large to represent", text)));
  }
  return Literal{Literal::Float{value}};
}

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a
// byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough for 0xFFFF, the highest value four hex digits can give. The euro
    // sign, 0x20AC, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::expected<Literal, QueryError> parse_num_lit_text(std::string_view text) {
  const std::size_t k = !text.empty() && text[0] == '-' ? 1 : 0;
  // Needed before looks_like_float, which would take 0x1f for a float because of its last letter.
  const bool prefixed = text.size() >= k + 2 && text[k] == '0' &&
                        (text[k + 1] == 'x' || text[k + 1] == 'X' || text[k + 1] == 'o' || text[k + 1] == 'O');
  if (!prefixed && !text.empty() && looks_like_float(text)) return parse_float(text);
  auto value = parse_int_literal(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return Literal{Literal::Int{*value}};
}

std::expected<std::int64_t, QueryError> parse_int_literal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  unsigned base = 10;
  if (text.starts_with("0x")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("0o")) {
    base = 8;
    text.remove_prefix(2);
  }
  const auto invalid = [] { return std::unexpected(QueryError::syntax("invalid integer literal")); };
  if (text.empty()) return invalid();
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return invalid();
    // Tested before the multiplication, which would wrap round. In base 10, after
    // 1844674407370955161 a further 5 still fits in 64 bits and a 6 doesn't.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(digit)) / base) return invalid();
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The magnitude of -9223372036854775808 is one more than the largest std::int64_t, so this value
  // can't be reached by the negation below.
  if (negative && magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  if (magnitude > kMaxPositive) return std::unexpected(QueryError::syntax("integer literal out of range"));
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::expected<std::string, QueryError> unescape_string(std::string_view body) {
  if (body.find('\\') == std::string_view::npos) return std::string(body);
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '\\') {
      out += body[i++];
      continue;
    }
    ++i;
    if (i == body.size()) return std::unexpected(QueryError::syntax("string ends with a trailing '\\'"));
    const char c = body[i];
    switch (c) {
      case '"':
      case '\'':
      case '\\':
        out += c;
        ++i;
        continue;
      case 'b':
        out += '\b';
        ++i;
        continue;
      case 'f':
        out += '\f';
        ++i;
        continue;
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      case 'u':
        // The one case that leaves the switch; the others continue the while loop or return.
        break;
      default: {
        const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(c)), body.size() - i);
        return std::unexpected(
            QueryError::syntax(fmt::format("unrecognized string escape '\\{}'", body.substr(i, length))));
      }
    }
    ++i;  // past the one `u`
    // Four characters must follow, all ASCII.
    std::size_t end = i;
    // Characters are counted, not bytes. Once four are found and all are ASCII, they are also four
    // bytes, so the substr below takes exactly those.
    std::size_t characters = 0;
    bool ascii = true;
    while (characters < 4 && end < body.size()) {
      const auto lead = static_cast<unsigned char>(body[end]);
      if (lead >= 0x80) ascii = false;
      end += std::min(utf8_length(lead), body.size() - end);
      ++characters;
    }
    if (characters < 4 || !ascii) return std::unexpected(QueryError::syntax("\\u escape needs exactly 4 hex digits"));
    const std::string_view digits = body.substr(i, 4);
    char32_t code_point = 0;
    for (char d : digits) {
      const int value = hex_value(d);
      if (value < 0) {
        return std::unexpected(QueryError::syntax(fmt::format("\\u{} isn't 4 valid hex digits", digits)));
      }
      code_point = code_point * 16 + static_cast<char32_t>(value);
    }
    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      return std::unexpected(QueryError::syntax(fmt::format("\\u{} isn't a valid Unicode code point", digits)));
    }
    append_utf8(out, code_point);
    i += 4;
  }
  return out;
}

}  // namespace lumora_query::ast
