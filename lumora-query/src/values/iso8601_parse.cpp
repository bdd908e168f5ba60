// ISO-8601 readers. Fields are read by two number readers that take exactly the field's
// characters: a signed decimal (optional sign, digits, 64- or 32-bit range) and an unsigned one
// (optional "+", digits, 32-bit range).

#include "values/iso8601_parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "lumora_base/utf8.h"
#include "lumora_base/white_space.h"
#include "values/calendar.h"

namespace lumora_query::temporal {

namespace {

// Compares against the ASCII range directly, so the answer depends on no locale and a negative
// char is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text counts as all digits, so callers check the length or emptiness themselves.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Magnitude of a run of one or more digits, or nothing on any other character or overflow.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  // Also what rejects a lone sign, since the signed and unsigned readers strip it before calling
  // here.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    // Both steps are checked: 18446744073709551615 is still read, while 18446744073709551616
    // overflows in the addition.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// Strips at most one sign; a second one reaches digits_value and fails there as a non-digit.
template <typename T>
std::optional<T> signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = digits_value(text);
  if (!magnitude) return std::nullopt;
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (negative) {
    // The negative side reaches one further than the positive: for 64 bits, -9223372036854775808
    // is accepted but +9223372036854775808 is not. Negating in 128 bits keeps that lowest value
    // from overflowing.
    if (*magnitude > max + 1) return std::nullopt;
    return static_cast<T>(-static_cast<i128>(*magnitude));
  }
  if (*magnitude > max) return std::nullopt;
  return static_cast<T>(*magnitude);
}

// The optional plus counts as part of the field, so a two-character field "+5" reads as 5. A minus
// fails.
std::optional<std::uint32_t> unsigned_decimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const auto magnitude = digits_value(text);
  if (!magnitude || *magnitude > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*magnitude);
}

// A decimal floating-point number in the whole text (fraction and exponent allowed, one
// leading "+" allowed). A magnitude beyond the double range reads as infinite, one below it as 0.
std::optional<double> decimal_float(std::string_view text) {
  // std::from_chars takes no leading plus, so it is removed here. The look at the second character
  // keeps "+-5" from turning into a valid "-5".
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters fail here. Empty text passes this test, because the end pointer equals the
  // start, and is caught by the error check further down.
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // The out-of-range error leaves value unset and does not tell too large from too small, so the
    // exponent's sign decides: 1e400 becomes infinity and 1e-400 becomes 0, each keeping the
    // number's own sign.
    const auto exponent = text.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
    const bool negative = text[0] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// Applies the sign that parse_date took off the front. A year that failed to parse passes through
// as nothing, and the lowest 64-bit value is refused because it has no positive counterpart.
std::optional<std::int64_t> negate_year(std::optional<std::int64_t> year, bool negative) {
  if (!year || !negative) return year;
  if (*year == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -*year;
}

// Requires a '-' in the body, which parse_date has checked. The year is whatever precedes the
// first dash, so it may have any number of digits within 64 bits.
std::optional<std::int64_t> extended_date(std::string_view body, bool negative) {
  const std::size_t dash = body.find('-');
  const std::string_view year_text = body.substr(0, dash);
  const std::string_view rest = body.substr(dash + 1);
  if (rest.empty()) return std::nullopt;
  const auto year = negate_year(signed_decimal<std::int64_t>(year_text), negative);
  if (!year) return std::nullopt;
  if (rest[0] == 'W') {
    const std::string_view week_part = rest.substr(1);
    const std::size_t weekday_dash = week_part.find('-');
    const auto week = unsigned_decimal(week_part.substr(0, weekday_dash));
    // A week without a weekday means its day 1, so 2021-W22 equals 2021-W22-1.
    const auto weekday = weekday_dash == std::string_view::npos
                             ? std::optional<std::int64_t>(1)
                             : signed_decimal<std::int64_t>(week_part.substr(weekday_dash + 1));
    if (!week || !weekday) return std::nullopt;
    return epoch_day_from_week_fields(*year, *week, *weekday);
  }
  // Exactly three digits are a day of the year: 2021-152 is day 152, not month 152, so this test
  // must precede the month branch. The digit check lets 2021-1-2 go on to be read as month 1, day
  // 2. Three digits always fit, so the dereference cannot meet an empty result.
  if (rest.size() == 3 && all_digits(rest)) {
    return epoch_day_from_ordinal_fields(*year, *unsigned_decimal(rest));
  }
  const std::size_t day_dash = rest.find('-');
  const auto month = unsigned_decimal(rest.substr(0, day_dash));
  // A missing day means the first of the month: 2021-06 reads as 2021-06-01.
  const auto day = day_dash == std::string_view::npos ? std::optional<std::uint32_t>(1)
                                                       : unsigned_decimal(rest.substr(day_dash + 1));
  if (!month || !day) return std::nullopt;
  return epoch_day_from_civil(*year, *month, *day);
}

// Without dashes, only the length and a 'W' in fifth place tell the forms apart, so the year is
// fixed at four characters.
std::optional<std::int64_t> basic_date(std::string_view body, bool negative) {
  const std::size_t length = body.size();
  // Tested before the plain lengths because 2021W223 has eight characters, just like 20210601.
  // Here the 3 is the weekday; 2021W22 takes weekday 1.
  if (length > 4 && body[4] == 'W') {
    const auto year = negate_year(signed_decimal<std::int64_t>(body.substr(0, 4)), negative);
    if (length != 7 && length != 8) return std::nullopt;
    const auto week = unsigned_decimal(body.substr(5, 2));
    std::int64_t weekday = 1;
    if (length == 8) {
      if (!is_digit(body[7])) return std::nullopt;
      weekday = body[7] - '0';
    }
    if (!year || !week) return std::nullopt;
    return epoch_day_from_week_fields(*year, *week, weekday);
  }
  // Seven digits are a year and a day of the year: 2021152 is day 152 of 2021.
  if (length == 7 && all_digits(body)) {
    const auto year = negate_year(signed_decimal<std::int64_t>(body.substr(0, 4)), negative);
    if (!year) return std::nullopt;
    return epoch_day_from_ordinal_fields(*year, *unsigned_decimal(body.substr(4)));
  }
  // Empty text ends here too. Past this point the missing parts default to 1, so 2021 is 1 January
  // and 202106 is 1 June.
  if (length != 4 && length != 6 && length != 8) return std::nullopt;
  const auto year = negate_year(signed_decimal<std::int64_t>(body.substr(0, 4)), negative);
  const auto month = length >= 6 ? unsigned_decimal(body.substr(4, 2)) : std::optional<std::uint32_t>(1);
  const auto day = length == 8 ? unsigned_decimal(body.substr(6, 2)) : std::optional<std::uint32_t>(1);
  if (!year || !month || !day) return std::nullopt;
  return epoch_day_from_civil(*year, *month, *day);
}

// Where the offset of a time text starts: a trailing "Z", or the first sign after the first
// character.
struct TimeAndOffset {
  // Both views point into the text that was split, and the offset keeps its sign or its "Z" for
  // parse_offset_seconds.
  std::string_view time;
  std::optional<std::string_view> offset;
};
TimeAndOffset split_offset(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') return {text.substr(0, text.size() - 1), text.substr(text.size() - 1)};
  // Splits "10:30-05:30" into "10:30" and "-05:30". Starting at the second character means the
  // time part is never empty on this path.
  const std::size_t sign = text.find_first_of("+-", 1);
  if (sign == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, sign), text.substr(sign)};
}

// 10:30:05.5 gives 37,805 seconds and 500,000,000 nanoseconds, so 37,805,500,000,000.
std::int64_t clock_nanos(std::int64_t hour, std::int64_t minute, const SecondsFraction& seconds) {
  return ((hour * 60 + minute) * 60 + seconds.seconds) * kNanosPerSecond + seconds.nanos;
}


// A duration from total months, days and seconds: fractions cascade down with a month of
// 30.436875 days and a day of 86,400 seconds. A non-finite amount or a part beyond 64 bits gives
// nothing rather than a saturated or zeroed value.
std::optional<Duration> cascade_duration(double total_months, double days, double seconds) {
  // The largest 64-bit integer has no exact double, so the upper bound is 2^63 itself, excluded,
  // while -2^63 is allowed.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const auto fits = [](double x) { return std::isfinite(x) && x >= -kLimit && x < kLimit; };
  const double whole_months = std::trunc(total_months);
  // For 1.5 months, the half month is 15.2184375 days. That leaves 15 whole days, and the
  // remaining 0.2184375 of a day becomes 18,873 seconds.
  const double day_amount = days + (total_months - whole_months) * 30.436875;
  const double whole_days = std::trunc(day_amount);
  // Rounding happens once, on the final nanosecond count, which absorbs small binary errors from
  // the steps before.
  const double nano_amount = std::round(((day_amount - whole_days) * 86'400.0 + seconds) * 1e9);
  // The 1e30 bound keeps the cast to 128 bits defined; whether the seconds then fit 64 bits is
  // checked separately below.
  if (!fits(whole_months) || !fits(whole_days) || !std::isfinite(nano_amount) || std::fabs(nano_amount) >= 1e30) {
    return std::nullopt;
  }
  const auto nanos = static_cast<i128>(nano_amount);
  // Division and remainder both truncate toward zero, so seconds and nanoseconds never differ in
  // sign: -1.5 seconds becomes -1 and -500,000,000.
  const auto whole_seconds = fit_i64(nanos / kNanosPerSecond);
  if (!whole_seconds) return std::nullopt;
  return Duration{static_cast<std::int64_t>(whole_months), static_cast<std::int64_t>(whole_days), *whole_seconds,
                  static_cast<std::int32_t>(nanos % kNanosPerSecond)};
}

// Splits at every `separator`; nothing unless there are exactly three parts.
std::optional<std::array<double, 3>> three_numbers(std::string_view text, char separator) {
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = text.find(separator);
    // The first two parts need a separator after them and the third must have none, so "1-2" and
    // "1-2-3-4" both fail.
    if ((i < 2) == (end == std::string_view::npos)) return std::nullopt;
    const auto value = decimal_float(text.substr(0, end));
    if (!value) return std::nullopt;
    out[i] = *value;
    text = i < 2 ? text.substr(end + 1) : std::string_view();
  }
  return out;
}

std::optional<Duration> alternative_duration(std::string_view date_half, std::optional<std::string_view> time_half) {
  const auto ymd = three_numbers(date_half, '-');
  if (!ymd) return std::nullopt;
  double seconds = 0;
  if (time_half) {
    const auto hms = three_numbers(*time_half, ':');
    if (!hms) return std::nullopt;
    seconds = (*hms)[0] * 3600 + (*hms)[1] * 60 + (*hms)[2];
  }
  return cascade_duration((*ymd)[0] * 12 + (*ymd)[1], (*ymd)[2], seconds);
}

std::optional<Duration> designator_duration(std::string_view date_half, std::optional<std::string_view> time_half) {
  const auto date_pairs = scan_number_unit_pairs(date_half);
  // An absent time half is scanned as empty text, which yields an empty list rather than a
  // failure.
  const auto time_pairs = scan_number_unit_pairs(time_half.value_or(std::string_view()));
  if (!date_pairs || !time_pairs) return std::nullopt;
  // "P" and "PT" name no amount and are rejected.
  if (date_pairs->empty() && time_pairs->empty()) return std::nullopt;
  double years = 0, months = 0, weeks = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
  // Units may come in any order, and a repeated one keeps its last number. The halves need
  // separate switches because 'M' is months before the 'T' and minutes after it.
  for (const auto& [number, unit] : *date_pairs) {
    switch (unit) {
      case 'Y': years = number; break;
      case 'M': months = number; break;
      case 'W': weeks = number; break;
      case 'D': days = number; break;
      default: return std::nullopt;
    }
  }
  for (const auto& [number, unit] : *time_pairs) {
    switch (unit) {
      case 'H': hours = number; break;
      case 'M': minutes = number; break;
      case 'S': seconds = number; break;
      default: return std::nullopt;
    }
  }
  // Years fold into months and weeks into days before the cascade: P1Y2M2W3D gives 14 months and
  // 17 days.
  return cascade_duration(years * 12 + months, days + 7 * weeks, hours * 3600 + minutes * 60 + seconds);
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  return lumora_base::trim_white_space(text);
}

std::optional<std::int64_t> parse_date(std::string_view text) {
  text = trim_unicode_white_space(text);
  if (!lumora_base::all_ascii(text)) return std::nullopt;
  bool negative = false;
  // The sign must go before the search for a dash, or the one in front of -44-03-15 would be taken
  // for a separator.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.find('-') != std::string_view::npos) return extended_date(text, negative);
  return basic_date(text, negative);
}

std::optional<SecondsFraction> parse_seconds_fraction(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const auto seconds = unsigned_decimal(whole);
  // Second 60 is refused, so a leap second cannot be read.
  if (!seconds || *seconds >= 60) return std::nullopt;
  if (dot == std::string_view::npos) return SecondsFraction{*seconds, 0};
  const std::string_view fraction = text.substr(dot + 1);
  if (fraction.empty() || !all_digits(fraction)) return std::nullopt;
  // The fraction is brought to nine digits, so .5 becomes 500,000,000 nanoseconds. Digits beyond
  // the ninth are cut, not rounded.
  std::string nine(fraction.substr(0, 9));
  nine.resize(9, '0');
  return SecondsFraction{*seconds, static_cast<std::int64_t>(*digits_value(nine))};
}

// Does not trim; the callers here do that first. The result lies from 0 to one nanosecond short of
// a full day.
std::optional<std::int64_t> parse_time_of_day(std::string_view text) {
  if (text.empty() || !lumora_base::all_ascii(text)) return std::nullopt;
  std::optional<std::uint32_t> hour, minute;
  std::optional<SecondsFraction> seconds = SecondsFraction{0, 0};
  // With colons the fields may have any width, so 9:5 reads as 09:05. Seconds stay zero unless a
  // second colon follows.
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    hour = unsigned_decimal(text.substr(0, colon));
    const std::string_view rest = text.substr(colon + 1);
    const std::size_t second_colon = rest.find(':');
    minute = unsigned_decimal(rest.substr(0, second_colon));
    if (second_colon != std::string_view::npos) seconds = parse_seconds_fraction(rest.substr(second_colon + 1));
  } else {
    // Without colons, hour and minute take two characters each and the rest is seconds: 103005.5
    // is 10:30:05.5. One or three characters would leave a field half filled.
    if (text.size() == 1 || text.size() == 3) return std::nullopt;
    hour = unsigned_decimal(text.substr(0, 2));
    minute = text.size() >= 4 ? unsigned_decimal(text.substr(2, 2)) : std::optional<std::uint32_t>(0);
    if (text.size() >= 5) seconds = parse_seconds_fraction(text.substr(4));
  }
  // Hour 24 is not accepted as the end of a day.
  if (!hour || !minute || !seconds || *hour > 23 || *minute > 59) return std::nullopt;
  return clock_nanos(*hour, *minute, *seconds);
}

std::optional<std::int32_t> parse_offset_seconds(std::string_view text) {
  if (text == "Z") return 0;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const std::int32_t sign = text[0] == '-' ? -1 : 1;
  const std::string_view rest = text.substr(1);
  // Hours have no default, so each form below must set them, while minutes and seconds may be left
  // out.
  std::optional<std::int32_t> hours, minutes = 0, seconds = 0;
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    hours = signed_decimal<std::int32_t>(rest.substr(0, colon));
    const std::string_view tail = rest.substr(colon + 1);
    const std::size_t second_colon = tail.find(':');
    minutes = signed_decimal<std::int32_t>(tail.substr(0, second_colon));
    if (second_colon != std::string_view::npos) seconds = signed_decimal<std::int32_t>(tail.substr(second_colon + 1));
  } else {
    // The lengths include the sign: +01, +0130 and +013045.
    if (text.size() != 3 && text.size() != 5 && text.size() != 7) return std::nullopt;
    hours = signed_decimal<std::int32_t>(text.substr(1, 2));
    if (text.size() >= 5) minutes = signed_decimal<std::int32_t>(text.substr(3, 2));
    if (text.size() == 7) seconds = signed_decimal<std::int32_t>(text.substr(5, 2));
  }
  if (!hours || !minutes || !seconds) return std::nullopt;
  // The signed reader lets a field carry its own minus, as in "+-5:00", so negative values are
  // refused here. The sign in front is applied once to the sum: -05:30 is -19,800 seconds.
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59 || *seconds < 0 || *seconds > 59) {
    return std::nullopt;
  }
  return sign * (*hours * 3600 + *minutes * 60 + *seconds);
}

std::optional<Time> parse_time(std::string_view text) {
  text = trim_unicode_white_space(text);
  // A bracketed zone name is accepted only with a date, in parse_date_time.
  if (text.find('[') != std::string_view::npos) return std::nullopt;
  const TimeAndOffset parts = split_offset(text);
  // A time without an offset is taken to be at offset zero.
  const auto offset = parts.offset ? parse_offset_seconds(*parts.offset) : std::optional<std::int32_t>(0);
  const auto time = parse_time_of_day(parts.time);
  if (!offset || !time) return std::nullopt;
  return Time{*time, *offset};
}

std::optional<LocalDateTime> parse_local_date_time(std::string_view text) {
  text = trim_unicode_white_space(text);
  const std::size_t t = text.find('T');
  const auto day = parse_date(text.substr(0, t));
  std::optional<std::int64_t> time = 0;
  // No 'T', or nothing after it, means midnight. An offset or "Z" is not split off here, so it
  // makes the time unreadable and the whole text fails.
  if (t != std::string_view::npos && t + 1 < text.size()) time = parse_time_of_day(text.substr(t + 1));
  if (!day || !time) return std::nullopt;
  // The time is never negative, so nanoseconds stay from 0 to 999,999,999 even for days before the
  // epoch, where only the seconds are negative.
  return LocalDateTime{*day * kSecondsPerDay + *time / kNanosPerSecond,
                       static_cast<std::int32_t>(*time % kNanosPerSecond)};
}

// Needs a 'T', a time, and an offset or a bracketed zone name or both; a text with neither yields
// nothing, as it fixes no instant.
std::optional<DateTime> parse_date_time(std::string_view text) {
  text = trim_unicode_white_space(text);
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto day = parse_date(text.substr(0, t));
  if (!day) return std::nullopt;
  std::string_view after = text.substr(t + 1);
  std::optional<std::string_view> zone_name;
  // The name is cut off before the offset is looked for, since zone names such as Etc/GMT+5
  // contain signs of their own.
  if (const std::size_t bracket = after.find('['); bracket != std::string_view::npos) {
    if (text.back() != ']') return std::nullopt;
    zone_name = after.substr(bracket + 1, after.size() - bracket - 2);
    after = after.substr(0, bracket);
  }
  const TimeAndOffset parts = split_offset(after);
  const auto time = parse_time_of_day(parts.time);
  if (!time) return std::nullopt;
  const auto nanos = static_cast<std::int32_t>(*time % kNanosPerSecond);
  if (parts.offset) {
    const auto offset = parse_offset_seconds(*parts.offset);
    if (!offset) return std::nullopt;
    const std::int64_t local = *day * kSecondsPerDay + *time / kNanosPerSecond;
    // The offset is subtracted to reach UTC: 10:30+01:00 is stored as the instant 09:30. Offsets
    // are whole seconds, so the nanoseconds are unaffected.
    if (!zone_name) return DateTime{local - *offset, nanos, OffsetZone{*offset}};
    // An offset the zone never has at this local time names no instant of that zone.
    if (!zone_has_offset_at_local(*zone_name, local, *offset)) return std::nullopt;
    // With both given, the offset fixes the instant, which matters when a local time occurs twice
    // as clocks go back. Only the name is kept as the zone, copied because the view points into
    // the caller's text.
    return DateTime{local - *offset, nanos, NamedZone{std::string(*zone_name)}};
  }
  if (!zone_name) return std::nullopt;
  const auto local = zone_local_seconds(*day, *time);
  if (!local) return std::nullopt;
  // With only a name, the zone's own rules must supply the offset for this local time.
  const auto instant = utc_from_local_and_named_zone(*local, *zone_name);
  if (!instant) return std::nullopt;
  return DateTime{instant->utc_seconds, nanos, NamedZone{std::string(*zone_name)}};
}

// Empty text gives an empty list, not a failure. The unit may be any character; the caller decides
// which ones count.
std::optional<std::vector<std::pair<double, char>>> scan_number_unit_pairs(std::string_view text) {
  std::vector<std::pair<double, char>> pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    // Marks the place after the sign, so that a sign alone does not pass for a number.
    const std::size_t run = pos;
    while (pos < text.size() && (is_digit(text[pos]) || text[pos] == '.')) ++pos;
    // Rejects a unit without a number and a number without a unit. A run such as 1.2.3 gets past
    // this and fails in decimal_float.
    if (pos == run || pos == text.size()) return std::nullopt;
    const auto number = decimal_float(text.substr(start, pos - start));
    if (!number) return std::nullopt;
    pairs.emplace_back(*number, text[pos]);
    ++pos;
  }
  return pairs;
}

std::optional<Duration> parse_duration(std::string_view text) {
  text = trim_unicode_white_space(text);
  // The 'P' must be upper case and come first; signs belong to the single numbers, as in P-1D.
  if (text.empty() || text[0] != 'P') return std::nullopt;
  const std::string_view rest = text.substr(1);
  const std::size_t t = rest.find('T');
  const std::string_view date_half = rest.substr(0, t);
  const std::optional<std::string_view> time_half =
      t == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(rest.substr(t + 1));
  // The date-like form is tried first. Text with unit letters, such as P1Y2M, fails there as a
  // number and falls through to the designator form.
  if (const auto alternative = alternative_duration(date_half, time_half)) return alternative;
  return designator_duration(date_half, time_half);
}

}  // namespace lumora_query::temporal
