// ISO-8601 formatting. Stored values may hold anything their fields can, so every step that
// could leave 64 bits works in 128 bits; nothing here can overflow.

#include "values/iso8601_format.h"

#include <fmt/format.h>

#include "values/calendar.h"

namespace lumora_query::temporal {

namespace {

constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;
constexpr std::int64_t kNanosPerHour = 3600 * kNanosPerSecond;

// Decimal text of a 128-bit integer that fits 64 bits in every use here, or its full digits.
std::string decimal(i128 value) {
  if (const auto fits = fit_i64(value)) return fmt::format("{}", *fits);
  const bool negative = value < 0;
  auto magnitude = negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

// Nine fraction digits without their trailing zeros. REQUIRES: 0 < nanos < 10^9.
std::string fraction_digits(std::int64_t nanos) {
  std::string digits = fmt::format("{:09}", nanos);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

std::string date_text(const CivilDate& date) {
  if (date.year >= 0 && date.year <= 9999) return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  return fmt::format("{:+}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string clock_text(std::int64_t t) {
  std::string out = fmt::format("{:02}:{:02}", t / kNanosPerHour, (t / kNanosPerMinute) % 60);
  const std::int64_t seconds = (t / kNanosPerSecond) % 60;
  const std::int64_t fraction = t % kNanosPerSecond;
  if (seconds != 0 || fraction != 0) out += fmt::format(":{:02}", seconds);
  if (fraction > 0) {
    out += '.';
    out += fraction_digits(fraction);
  } else if (fraction < 0) {
    out += fmt::format(".{:09}", fraction);  // only stored garbage is negative; show it unaltered
  }
  return out;
}

// A local reading in seconds that may lie beyond 64 bits (an instant plus its offset).
std::string local_date_time_text(i128 local_seconds, std::int32_t nanos) {
  const i128 day = floor_div(local_seconds, i128{kSecondsPerDay});
  const auto second_of_day = static_cast<std::int64_t>(floor_mod(local_seconds, i128{kSecondsPerDay}));
  return date_text(civil_from_wide_day(day)) + "T" + clock_text(second_of_day * kNanosPerSecond + nanos);
}

}  // namespace

std::string format_date(std::int64_t epoch_day) { return date_text(civil_from_days(epoch_day)); }

std::string format_time_of_day(std::int64_t nanos_of_day) { return clock_text(nanos_of_day); }

std::string format_local_time(std::int64_t nanos_of_day) { return format_time_of_day(nanos_of_day); }

std::string format_offset(std::int32_t offset_seconds) {
  if (offset_seconds == 0) return "Z";
  const char sign = offset_seconds > 0 ? '+' : '-';
  const std::int64_t magnitude = offset_seconds > 0 ? std::int64_t{offset_seconds} : -std::int64_t{offset_seconds};
  if (magnitude % 60 == 0) return fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
  return fmt::format("{}{:02}:{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
}

std::string format_time(std::int64_t nanos_of_day, std::int32_t offset_seconds) {
  return format_time_of_day(nanos_of_day) + format_offset(offset_seconds);
}

std::string format_local_date_time(std::int64_t epoch_seconds, std::int32_t nanos) {
  return local_date_time_text(epoch_seconds, nanos);
}

std::string format_date_time(std::int64_t epoch_seconds, std::int32_t nanos, const DateTimeZone& zone) {
  const std::int32_t offset = resolve_offset(zone, epoch_seconds);
  std::string out = local_date_time_text(i128{epoch_seconds} + offset, nanos) + format_offset(offset);
  if (const auto* named = std::get_if<NamedZone>(&zone)) out += fmt::format("[{}]", named->name);
  return out;
}

std::string format_seconds_fraction(std::int64_t seconds, std::int32_t nanos) {
  if (nanos == 0) return fmt::format("{}", seconds);
  const bool negative = seconds < 0 || nanos < 0;
  const i128 whole = seconds < 0 ? -i128{seconds} : i128{seconds};
  const std::int64_t fraction = nanos < 0 ? -std::int64_t{nanos} : nanos;
  // A fraction of a second or more is stored garbage; it is shown whole rather than cut.
  const std::string fraction_text = fraction < kNanosPerSecond ? fraction_digits(fraction) : fmt::format("{}", fraction);
  return fmt::format("{}{}.{}", negative ? "-" : "", decimal(whole), fraction_text);
}

std::string format_duration(const Duration& d) {
  const i128 total = i128{d.seconds} * kNanosPerSecond + d.nanos;
  if (d.months == 0 && d.days == 0 && total == 0) return "PT0S";
  std::string out = "P";
  if (d.months >= 12 || d.months <= -12) out += fmt::format("{}Y", d.months / 12);
  if (d.months % 12 != 0) out += fmt::format("{}M", d.months % 12);
  if (d.days != 0) out += fmt::format("{}D", d.days);
  if (total == 0) return out;
  // Both signs take every unit from the one total, so parts of mixed sign or a nanosecond part
  // of a second or more still print the value they add up to.
  const bool negative = total < 0;
  const i128 magnitude = negative ? -total : total;
  const i128 hours = magnitude / kNanosPerHour;
  const i128 minutes = magnitude % kNanosPerHour / kNanosPerMinute;
  const i128 rest = magnitude % kNanosPerMinute;
  const char* sign = negative ? "-" : "";
  out += "T";
  if (hours != 0) out += fmt::format("{}{}H", sign, decimal(hours));
  if (minutes != 0) out += fmt::format("{}{}M", sign, decimal(minutes));
  if (rest != 0) {
    const auto whole = static_cast<std::int64_t>(rest / kNanosPerSecond);
    const auto fraction = static_cast<std::int32_t>(rest % kNanosPerSecond);
    out += format_seconds_fraction(negative ? -whole : whole, negative ? -fraction : fraction) + "S";
  }
  return out;
}

std::string format_temporal(const TemporalValue& value) {
  struct Visitor {
    std::string operator()(const Date& v) const { return format_date(v.epoch_day); }
    std::string operator()(const Duration& v) const { return format_duration(v); }
    std::string operator()(const LocalTime& v) const { return format_local_time(v.nanos_of_day); }
    std::string operator()(const Time& v) const { return format_time(v.nanos_of_day, v.offset_seconds); }
    std::string operator()(const LocalDateTime& v) const { return format_local_date_time(v.epoch_seconds, v.nanos); }
    std::string operator()(const DateTime& v) const { return format_date_time(v.epoch_seconds, v.nanos, v.zone); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace lumora_query::temporal
