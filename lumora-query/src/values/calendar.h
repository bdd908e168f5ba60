#pragma once

// Proleptic Gregorian calendar arithmetic on epoch days (days since 1970-01-01, day 0 a
// Thursday). Everything is integer arithmetic with floored division, so it holds for any
// 64-bit day; the intermediate steps run in 128 bits, so no input can overflow them.

#include <cstdint>
#include <optional>

namespace lumora_query::temporal {

using i128 = __int128;

// Years that a date may be built from.
inline constexpr std::int64_t kMinYear = -999'999'999;
inline constexpr std::int64_t kMaxYear = 999'999'999;

inline constexpr bool year_in_range(std::int64_t year) noexcept { return year >= kMinYear && year <= kMaxYear; }

// Floored division and modulo (the divisor is positive).
inline constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}
inline constexpr i128 floor_div(i128 a, i128 b) noexcept {
  const i128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline constexpr i128 floor_mod(i128 a, i128 b) noexcept {
  const i128 r = a % b;
  return r < 0 ? r + b : r;
}

// The narrowing of a 128-bit intermediate, or nothing when it does not fit.
std::optional<std::int64_t> fit_i64(i128 value) noexcept;

struct CivilDate {
  std::int64_t year;
  std::uint32_t month;  // 1 to 12
  std::uint32_t day;    // 1 to 31
  bool operator==(const CivilDate&) const = default;
};

bool is_leap_year(std::int64_t year) noexcept;
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) noexcept;  // REQUIRES: month 1 to 12

// The epoch day of a calendar date. REQUIRES: month 1 to 12, day 1 to 31; any year.
i128 days_from_civil(i128 year, std::uint32_t month, std::uint32_t day) noexcept;
// The calendar date of any epoch day.
CivilDate civil_from_days(std::int64_t day) noexcept;
// The same for a day a little beyond the 64-bit range (the year still fits 64 bits).
CivilDate civil_from_wide_day(i128 day) noexcept;

// The epoch day of a valid date with a year in range, or nothing.
std::optional<std::int64_t> epoch_day_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept;

// ISO weekday of an epoch day: 1 (Monday) to 7 (Sunday).
std::uint32_t iso_weekday(std::int64_t day) noexcept;
// Day of the year, 1 to 366.
std::uint32_t ordinal_day(std::int64_t day) noexcept;
// Quarter 1 to 4 of a month, and the month that starts a quarter.
inline constexpr std::uint32_t quarter_of_month(std::uint32_t month) noexcept { return (month - 1) / 3 + 1; }
inline constexpr std::uint32_t first_month_of_quarter(std::uint32_t quarter) noexcept { return 3 * quarter - 2; }
// Day within the quarter, 1 to 92.
std::uint32_t day_of_quarter(std::int64_t day) noexcept;

struct IsoWeek {
  std::int64_t year;  // the week-based year
  std::uint32_t week;  // 1 to 53
  bool operator==(const IsoWeek&) const = default;
};

IsoWeek iso_week_of(std::int64_t day) noexcept;
// 52 or 53.
std::uint32_t weeks_in_week_year(std::int64_t week_year) noexcept;
// The Monday of ISO week 1 of a week-based year.
i128 monday_of_week_one(i128 week_year) noexcept;

// Day from ISO week fields, ordinal fields or quarter fields; nothing when a field is out of
// range or the year lies outside the year range.
std::optional<std::int64_t> epoch_day_from_week_fields(std::int64_t week_year, std::int64_t week,
                                                       std::int64_t weekday) noexcept;
std::optional<std::int64_t> epoch_day_from_ordinal_fields(std::int64_t year, std::int64_t day_of_year) noexcept;
std::optional<std::int64_t> epoch_day_from_quarter_fields(std::int64_t year, std::int64_t quarter,
                                                          std::int64_t day_of_quarter) noexcept;

// The day of the same ISO week with the given weekday (1 to 7), or nothing.
std::optional<std::int64_t> set_iso_weekday(std::int64_t day, std::int64_t weekday) noexcept;

// The day `months` months later, the day of month clamped to the new month's length; nothing
// when the month count overflows or the new year lies outside the year range.
std::optional<std::int64_t> add_months_to_epoch_day(std::int64_t day, std::int64_t months) noexcept;

}  // namespace lumora_query::temporal
