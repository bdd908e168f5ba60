/*
 * Implements the conversion and text functions over evaluated arguments. Arguments are read
 * through scalar views, so a stored string and a literal string take the same path, and results
 * are built as new values. The usual order is null check, type check, then work: a null input
 * gives Null, a wrong type gives a type error, and text that does not parse as the target type
 * gives Null. Functions that count or cut by position first turn the UTF-8 text into a table of
 * character starts, which makes them linear in the text's length.
 */
#include "values/string_fns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "lumora_base/ascii.h"
#include "lumora_base/internal_error.h"
#include "lumora_base/white_space.h"
#include "values/iso8601_format.h"
#include "values/scalar_view.h"
#include "values/temporal_bridge.h"

namespace lumora_query::string_fns {
namespace {

using Tag = PropertyValue::Tag;

std::unexpected<QueryError> type_error(std::string message) {
  return std::unexpected(QueryError::type(std::move(message)));
}

// A missing argument becomes a null pointer, which the helpers below accept, so callers need no
// size check of their own.
const Value* arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

// None means either that the argument is missing or that its value is neither a stored value nor a
// literal.
std::optional<ScalarView> view(const Value* value) {
  if (value == nullptr) return std::nullopt;
  return scalar_view(*value);
}

// The text of a stored or literal string, or none.
std::optional<std::string_view> text_of(const Value* value) {
  const auto v = view(value);
  if (v && v->is_text()) return v->s;
  return std::nullopt;
}

// Floats are not narrowed, even whole ones: left('abc', 2.0) ends in a type error.
std::optional<std::int64_t> int_of(const Value* value) {
  const auto v = view(value);
  if (v && v->tag == Tag::Int) return v->i;
  return std::nullopt;
}

Value text_value(std::string text) { return Value(PropertyValue(std::move(text))); }

// Treats a missing argument like Null. left, right and substring test for null alone instead, so
// there a missing first argument is a type error.
bool absent_or_null(const Value* value) { return value == nullptr || is_null_like(*value); }

// Byte offsets of every character start, then the text's length. The text is
// valid UTF-8, so continuation bytes are exactly those of the form 10xxxxxx.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  // One entry per byte plus the end is the upper bound, reached by pure ASCII. "aéb" has four
  // bytes and gives 0, 1, 3, 4.
  starts.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

// The table ends with the text's length, which is not a character, hence the minus one; an empty
// text has the table {0} and counts 0.
std::size_t char_count(std::string_view text) { return char_starts(text).size() - 1; }

// The characters [from, to) of a text.
std::string_view char_range(std::string_view text, std::size_t from, std::size_t to) {
  // Requires from <= to <= char_count(text), since the table is indexed unchecked; callers clamp
  // first. For "aéb", characters 1 to 2 are bytes 1 to 3.
  const auto starts = char_starts(text);
  return text.substr(starts[from], starts[to] - starts[from]);
}

// The decimal float grammar: sign, digits with optional point and fraction,
// optional exponent; inf, infinity and nan in any case.
std::optional<double> parse_float(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // The sign has already been taken off, and from_chars would accept a minus of its own, so "+-1"
  // has to be stopped here.
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
  const std::string lowered = lumora_base::ascii_lower(rest);
  double value = 0;
  if (lowered == "inf" || lowered == "infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (lowered == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // from_chars also understands spellings such as nan(...), so only characters of the decimal
    // grammar are let through to it.
    for (char c : lowered) {
      const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-';
      if (!allowed) return std::nullopt;
    }
    const char* first = lowered.data();
    const char* last = first + lowered.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A partial match is a failure: on "1.5.2" parsing stops after 1.5 and the rest rejects the
    // text.
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // from_chars leaves value untouched on a range error, so without this second parse 1e999
      // would come out as 0.
      value = std::strtod(lowered.c_str(), nullptr);  // overflow to inf, underflow toward 0
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  // The sign goes on last, so it also reaches infinity and zero: "-0" gives negative zero.
  return negative ? -value : value;
}

// A float as an integer, truncated toward zero; none for NaN and for values
// outside the 64-bit range (a clamped number would be a wrong answer).
std::optional<std::int64_t> float_to_int(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // Both limits are exact doubles. -2^63 is a valid integer and passes; 2^63 is one past the
  // largest, so the upper test is >=. Casting a value beyond them would be undefined behaviour.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  // from_chars takes a minus but no plus: drop a plus, keep a minus.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // The last condition rejects "+-5": once the plus is dropped, body stays "-5" and fails the
  // digit test. text.front() may be read because digits is not empty.
  const std::string_view body = !digits.empty() && digits.front() == '-' && text.front() != '+' ? digits.substr(1) : digits;
  if (body.empty() || !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits gives none, just as malformed text does; to_integer then tries
  // it as a float.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The root locale keeps results independent of the host's language settings. Case mapping can
// change the length, as "ß" becomes "SS" in upper case, so the result is always a new string.
std::string icu_case(std::string_view text, bool upper) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    s.toUpper(icu::Locale::getRoot());
  } else {
    s.toLower(icu::Locale::getRoot());
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string_view trim_start(std::string_view text) {
  const std::string_view both = lumora_base::trim_white_space(text);
  // The subtraction below needs the trimmed view to point into text, so an all-blank text is
  // answered first. For " ab " the trimmed part starts at offset 1 and the result is "ab ".
  if (both.empty()) return {};
  return text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

}  // namespace

std::string float_to_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation spells out every zero. The longest texts come from tiny values: 5e-324 takes
  // 326 characters plus a possible sign, which still fits.
  char buffer[400];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) lumora_base::fatal("float text does not fit its buffer");
  return std::string(buffer, ptr);
}

// Text other than true or false gives Null, while a number is a type error: toBoolean('1') is
// Null, toBoolean(1) fails.
std::expected<Value, QueryError> to_boolean(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  const auto v = view(arg);
  if (v && v->is_bool()) return Value(Literal(Literal::Bool{v->b}));
  if (v && v->is_text()) {
    const std::string t = lumora_base::ascii_lower(lumora_base::trim_white_space(v->s));
    if (t == "true") return Value(Literal(Literal::Bool{true}));
    if (t == "false") return Value(Literal(Literal::Bool{false}));
    return Value();
  }
  return type_error(fmt::format("toBoolean() cannot convert {} to a boolean", arg->debug_text()));
}

std::expected<Value, QueryError> to_integer(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  const auto v = view(arg);
  // A boolean gives Null here, whereas to_float reports a type error for it.
  if (v && v->is_bool()) return Value();
  if (v && v->tag == Tag::Int) return Value(PropertyValue(v->i));
  std::optional<double> f;
  if (v && v->tag == Tag::Float) {
    f = v->f;
  } else if (v && v->is_text()) {
    const std::string_view t = lumora_base::trim_white_space(v->s);
    // The integer parse goes first to keep all digits: "9007199254740993" would lose its last
    // digit as a double. Only what it refuses, such as "3.9", goes through the float path and is
    // truncated, here to 3.
    if (const auto i = parse_int(t)) return Value(PropertyValue(*i));
    f = parse_float(t);
    if (!f) return Value();
  } else {
    return type_error(fmt::format("toInteger() cannot convert {} to an integer", arg->debug_text()));
  }
  if (const auto i = float_to_int(*f)) return Value(PropertyValue(*i));
  return Value();
}

std::expected<Value, QueryError> to_float(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  const auto v = view(arg);
  // Integers beyond 2^53 may be rounded to the nearest double.
  if (v && v->is_number()) return Value(PropertyValue(v->as_double()));
  if (v && v->is_text()) {
    if (const auto f = parse_float(lumora_base::trim_white_space(v->s))) return Value(PropertyValue(*f));
    return Value();
  }
  return type_error(fmt::format("toFloat() cannot convert {} to a float", arg->debug_text()));
}

std::expected<Value, QueryError> to_string_value(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  if (const auto v = view(arg)) {
    switch (v->tag) {
      case Tag::Bool: return text_value(v->b ? "true" : "false");
      case Tag::Int: return text_value(fmt::format("{}", v->i));
      case Tag::Float: return text_value(float_to_text(v->f));
      case Tag::String: return text_value(std::string(v->s));
      default:
        // A view need not have a stored value behind it. Without one, or when the stored value is
        // not temporal, control leaves the switch and reaches the type error.
        if (v->stored != nullptr) {
          if (const auto t = to_temporal_value(*v->stored)) return text_value(temporal::format_temporal(*t));
        }
        break;
    }
  }
  return type_error(fmt::format("toString() cannot convert {} to a string", arg->debug_text()));
}

std::expected<Value, QueryError> string_transform(Transform transform, std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  const auto text = text_of(arg);
  if (!text) {
    // Indexed by the enum's numeric value, so the names must stay in the order in which Transform
    // declares its members.
    static constexpr std::string_view kNames[] = {"toUpper", "toLower", "trim", "ltrim", "rtrim"};
    return type_error(fmt::format("{}() expects a string, got {}", kNames[static_cast<int>(transform)],
                                  arg->debug_text()));
  }
  switch (transform) {
    case Transform::Upper: return text_value(icu_case(*text, true));
    case Transform::Lower: return text_value(icu_case(*text, false));
    case Transform::Trim: return text_value(std::string(lumora_base::trim_white_space(*text)));
    case Transform::LTrim: return text_value(std::string(trim_start(*text)));
    case Transform::RTrim: return text_value(std::string(lumora_base::trim_white_space_end(*text)));
  }
  lumora_base::unreachable();
}

std::expected<Value, QueryError> split_builtin(std::span<const Value> args) {
  // Nulls are looked for before types, so split(5, null) is Null and not a type error.
  for (const Value& a : args) {
    if (is_null_like(a)) return Value();
  }
  const auto text = text_of(arg_at(args, 0));
  if (!text) return type_error("split()'s first argument must be a string");
  const auto delimiter = text_of(arg_at(args, 1));
  if (!delimiter) return type_error("split()'s second argument must be a string");
  ValueList out;
  // An empty delimiter matches without advancing, so the loop further down would never end. The
  // text is cut into characters instead, and an empty text gives an empty list.
  if (delimiter->empty()) {
    const auto starts = char_starts(*text);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      out.push_back(text_value(std::string(text->substr(starts[i], starts[i + 1] - starts[i]))));
    }
    return Value(std::move(out));
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text->find(*delimiter, from);
    if (at == std::string_view::npos) break;
    out.push_back(text_value(std::string(text->substr(from, at - from))));
    from = at + delimiter->size();
  }
  // The tail is added even when empty, so "a," split on "," gives "a" and "", and an empty text
  // gives one empty string.
  out.push_back(text_value(std::string(text->substr(from))));
  return Value(std::move(out));
}

std::expected<Value, QueryError> replace_builtin(std::span<const Value> args) {
  // This scan covers only the arguments given, and runs before the count check: replace(null) is
  // Null, not the error about three arguments.
  for (const Value& a : args) {
    if (is_null_like(a)) return Value();
  }
  const auto missing = [] { return std::unexpected(QueryError::semantic("replace() requires 3 arguments")); };
  static constexpr std::string_view kWords[] = {"original", "search", "replacement"};
  std::string_view texts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= args.size()) return missing();
    const auto t = text_of(&args[i]);
    if (!t) return type_error(fmt::format("replace()'s {} must be a string, got {}", kWords[i], args[i].debug_text()));
    texts[i] = *t;
  }
  const auto [original, search, replacement] = texts;
  std::string out;
  // An empty search matches before each character and at the end: "ab" with replacement "-"
  // becomes "-a-b-". The loop below could not do this, as it would never move forward.
  if (search.empty()) {
    const auto starts = char_starts(original);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      out += replacement;
      out += original.substr(starts[i], starts[i + 1] - starts[i]);
    }
    out += replacement;
    return text_value(std::move(out));
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t at = original.find(search, from);
    if (at == std::string_view::npos) break;
    out += original.substr(from, at - from);
    out += replacement;
    // Resumes in the original after the match, so replaced text is never searched again and
    // matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    from = at + search.size();
  }
  out += original.substr(from);
  return text_value(std::move(out));
}

std::expected<Value, QueryError> reverse_builtin(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  if (const auto* list = arg->get_if<ValueList>()) return Value(ValueList(list->rbegin(), list->rend()));
  if (const auto text = text_of(arg)) {
    const auto starts = char_starts(*text);
    std::string out;
    out.reserve(text->size());
    // Moves whole characters, so multi-byte sequences stay intact: "aé" has starts 0, 1, 3 and
    // appends bytes 1 to 3, then 0 to 1. Counting i down to 1 avoids wrapping the unsigned index.
    for (std::size_t i = starts.size() - 1; i > 0; --i) out += text->substr(starts[i - 1], starts[i] - starts[i - 1]);
    return text_value(std::move(out));
  }
  return type_error(fmt::format("reverse() expects a string or list, got {}", arg->debug_text()));
}

std::expected<Value, QueryError> left_right_builtin(bool left, std::span<const Value> args) {
  const std::string_view name = left ? "left" : "right";
  const Value* first = arg_at(args, 0);
  if (first != nullptr && is_null_like(*first)) return Value();
  const auto text = text_of(first);
  if (!text) return type_error(fmt::format("{}()'s first argument must be a string", name));
  const auto n = int_of(arg_at(args, 1));
  if (!n) return type_error(fmt::format("{}()'s second argument must be an integer", name));
  const std::size_t count = char_count(*text);
  // Negative counts are cut to 0 before the unsigned cast, which would turn -1 into a huge number.
  // The upper clamp keeps count - take from going below zero, so right('abc', 5) is the whole
  // text.
  const std::size_t take = *n <= 0 ? 0 : std::min(static_cast<std::uint64_t>(*n), std::uint64_t{count});
  return text_value(std::string(left ? char_range(*text, 0, take) : char_range(*text, count - take, count)));
}

std::expected<Value, QueryError> substring_builtin(std::span<const Value> args) {
  const Value* first = arg_at(args, 0);
  if (first != nullptr && is_null_like(*first)) return Value();
  const auto text = text_of(first);
  if (!text) return type_error("substring()'s first argument must be a string");
  const auto start_arg = int_of(arg_at(args, 1));
  if (!start_arg) return type_error("substring()'s start must be an integer");
  const std::size_t count = char_count(*text);
  // Clamped before any sum: start + length must not overflow.
  const std::size_t start = *start_arg <= 0 ? 0 : std::min(static_cast<std::uint64_t>(*start_arg), std::uint64_t{count});
  std::size_t end = count;
  if (args.size() >= 3) {
    const auto length = int_of(&args[2]);
    if (!length) return type_error("substring()'s length must be an integer");
    const std::uint64_t len = *length <= 0 ? 0 : static_cast<std::uint64_t>(*length);
    // Compares with what remains instead of adding first. With count 5 and start 2, a length of 10
    // ends at 5 and a length of 2 ends at 4. A start past the end was clamped to count, leaving an
    // empty result.
    end = len >= count - start ? count : start + static_cast<std::size_t>(len);
  }
  return text_value(std::string(char_range(*text, start, end)));
}

std::expected<Value, QueryError> size_builtin(std::span<const Value> args) {
  const Value* arg = arg_at(args, 0);
  if (absent_or_null(arg)) return Value();
  if (const auto* list = arg->get_if<ValueList>()) return Value(PropertyValue(static_cast<std::int64_t>(list->size())));
  // Counts characters and not bytes, so "aé" has size 2 although it takes three bytes.
  if (const auto text = text_of(arg)) return Value(PropertyValue(static_cast<std::int64_t>(char_count(*text))));
  return type_error(fmt::format("size() expects a list or string, got {}", arg->debug_text()));
}

}  // namespace lumora_query::string_fns
