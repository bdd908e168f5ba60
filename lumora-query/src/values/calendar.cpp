// Day numbers and calendar fields over 400-year eras of 146,097 days, counted from 0000-03-01
// so that the leap day ends each era's year.

#include "values/calendar.h"

#include <limits>

namespace lumora_query::temporal {

namespace {

// 400 years of 365 days plus 97 leap days: 100 multiples of 4, less 4 centuries, plus the one
// divisible by 400.
constexpr i128 kDaysPerEra = 146'097;
constexpr i128 kDaysFrom0000March1 = 719'468;  // 0000-03-01 is day -719,468

std::optional<std::int64_t> in_year_range_day(i128 day, i128 year) noexcept {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return fit_i64(day);
}

}  // namespace

std::optional<std::int64_t> fit_i64(i128 value) noexcept {
  if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

bool is_leap_year(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` indexes the table unchecked, so 0 or 13 would read outside it; callers test the month
// first.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) noexcept {
  static constexpr std::uint32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kLengths[month - 1];
}

// January and February count as months 10 and 11 of the year before, which puts the leap day last.
// (153 * m + 2) / 5 is the number of days before month m from March: 0, 31, 61 and so on. For
// 1970-01-01, y is 1969, era 4, year_of_era 369 and day_of_year 306; day_of_era is 135,080, and
// 584,388 + 135,080 - 719,468 gives day 0.
i128 days_from_civil(i128 year, std::uint32_t month, std::uint32_t day) noexcept {
  const i128 y = month <= 2 ? year - 1 : year;
  const i128 era = floor_div(y, i128{400});
  const i128 year_of_era = y - era * 400;
  const i128 march_month = month <= 2 ? month + 9 : month - 3;
  const i128 day_of_year = (153 * march_month + 2) / 5 + day - 1;
  const i128 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * kDaysPerEra + day_of_era - kDaysFrom0000March1;
}

CivilDate civil_from_days(std::int64_t day) noexcept { return civil_from_wide_day(day); }

CivilDate civil_from_wide_day(i128 day) noexcept {
  const i128 z = day + kDaysFrom0000March1;
  const i128 era = floor_div(z, kDaysPerEra);
  const i128 day_of_era = z - era * kDaysPerEra;
  // The corrections take out the leap days so that dividing by 365 gives the year. On the era's
  // last day, 146,096, they give 146,096 - 100 + 4 - 1 = 145,999, hence year 399; without the last
  // term it would be 400.
  const i128 year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const i128 day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of days_from_civil: day_of_year 306 gives 1532 / 153 = 10, which is
  // January, and day 306 - 306 + 1 = 1.
  const i128 march_month = (5 * day_of_year + 2) / 153;
  const auto day_of_month = static_cast<std::uint32_t>(day_of_year - (153 * march_month + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(march_month < 10 ? march_month + 3 : march_month - 9);
  const i128 year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<std::int64_t>(year), month, day_of_month};
}

std::optional<std::int64_t> epoch_day_from_civil(std::int64_t year, std::uint32_t month,
                                                 std::uint32_t day) noexcept {
  // The order matters: the month is tested before days_in_month uses it as an index.
  if (!year_in_range(year) || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(days_from_civil(year, month, day));
}

std::uint32_t iso_weekday(std::int64_t day) noexcept {
  // Day 0 gives 3 + 1 = 4, Thursday. The floored modulo keeps earlier days right: day -4 gives 6 +
  // 1 = 7, Sunday. Widening first keeps the + 3 from overflowing on the last 64-bit days.
  return static_cast<std::uint32_t>(floor_mod(i128{day} + 3, i128{7}) + 1);
}

std::uint32_t ordinal_day(std::int64_t day) noexcept {
  const CivilDate date = civil_from_days(day);
  return static_cast<std::uint32_t>(i128{day} - days_from_civil(date.year, 1, 1) + 1);
}

std::uint32_t day_of_quarter(std::int64_t day) noexcept {
  const CivilDate date = civil_from_days(day);
  const i128 start = days_from_civil(date.year, first_month_of_quarter(quarter_of_month(date.month)), 1);
  return static_cast<std::uint32_t>(i128{day} - start + 1);
}

// Week 1 is the week that holds January 4. That day is january_first + 3, and the modulo is its
// distance from Monday. For 1970 this is 0 + 3 - 6 = -3, Monday 1969-12-29.
i128 monday_of_week_one(i128 week_year) noexcept {
  const i128 january_first = days_from_civil(week_year, 1, 1);
  return january_first + 3 - floor_mod(january_first + 6, i128{7});
}

IsoWeek iso_week_of(std::int64_t day) noexcept {
  // The week belongs to the year that holds its Thursday.
  const i128 thursday = i128{day} + 4 - iso_weekday(day);
  // The Thursday can lie up to three days outside the 64-bit range, hence the wide conversion. For
  // Friday 2021-01-01 it is 2020-12-31, so the date falls in week 53 of 2020.
  const i128 week_year = civil_from_wide_day(thursday).year;
  const i128 week = (thursday - monday_of_week_one(week_year)) / 7 + 1;
  return IsoWeek{static_cast<std::int64_t>(week_year), static_cast<std::uint32_t>(week)};
}

std::uint32_t weeks_in_week_year(std::int64_t week_year) noexcept {
  const std::uint32_t january_first = iso_weekday(static_cast<std::int64_t>(days_from_civil(week_year, 1, 1)));
  // A year has 53 weeks when it holds 53 Thursdays: it starts on a Thursday, like 2015, or is a
  // leap year starting on a Wednesday, like 2020.
  if (january_first == 4 || (january_first == 3 && is_leap_year(week_year))) return 53;
  return 52;
}

std::optional<std::int64_t> epoch_day_from_week_fields(std::int64_t week_year, std::int64_t week,
                                                       std::int64_t weekday) noexcept {
  if (!year_in_range(week_year) || weekday < 1 || weekday > 7) return std::nullopt;
  if (week < 1 || week > weeks_in_week_year(week_year)) return std::nullopt;
  return in_year_range_day(monday_of_week_one(week_year) + 7 * (week - 1) + (weekday - 1), week_year);
}

std::optional<std::int64_t> epoch_day_from_ordinal_fields(std::int64_t year, std::int64_t day_of_year) noexcept {
  if (!year_in_range(year)) return std::nullopt;
  if (day_of_year < 1 || day_of_year > (is_leap_year(year) ? 366 : 365)) return std::nullopt;
  return in_year_range_day(days_from_civil(year, 1, 1) + day_of_year - 1, year);
}

std::optional<std::int64_t> epoch_day_from_quarter_fields(std::int64_t year, std::int64_t quarter,
                                                          std::int64_t day_of_quarter) noexcept {
  if (!year_in_range(year) || quarter < 1 || quarter > 4) return std::nullopt;
  const auto first_month = first_month_of_quarter(static_cast<std::uint32_t>(quarter));
  const i128 start = days_from_civil(year, first_month, 1);
  // Quarter 4 has no month 13 to end at, so it ends at January 1 of the next year. The difference
  // of the two starts is the quarter's length, 90 to 92 days, with leap years included.
  const i128 next = quarter == 4 ? days_from_civil(i128{year} + 1, 1, 1) : days_from_civil(year, first_month + 3, 1);
  if (day_of_quarter < 1 || day_of_quarter > next - start) return std::nullopt;
  return in_year_range_day(start + day_of_quarter - 1, year);
}

std::optional<std::int64_t> set_iso_weekday(std::int64_t day, std::int64_t weekday) noexcept {
  if (weekday < 1 || weekday > 7) return std::nullopt;
  // Steps back to the day before the week's Monday, then forward: from day 0, a Thursday, weekday
  // 1 gives 0 - 4 + 1 = -3. Near the ends of the 64-bit range the result may not fit, which gives
  // nothing.
  return fit_i64(i128{day} - iso_weekday(day) + weekday);
}

// Works on one running month number, year * 12 + month - 1. For 1970-01-31 plus one month it is
// 23,641, which splits into year 1970 and month 2, and day 31 is clamped to 28. Because of the
// clamping, adding months and then subtracting them may not return to the same day.
std::optional<std::int64_t> add_months_to_epoch_day(std::int64_t day, std::int64_t months) noexcept {
  const CivilDate date = civil_from_days(day);
  std::int64_t count = 0;
  if (__builtin_mul_overflow(date.year, std::int64_t{12}, &count) ||
      __builtin_add_overflow(count, std::int64_t{date.month - 1}, &count) ||
      __builtin_add_overflow(count, months, &count)) {
    return std::nullopt;
  }
  // Floored division keeps months before year 0 right: -1 is month 12 of year -1.
  const std::int64_t year = floor_div(count, std::int64_t{12});
  const auto month = static_cast<std::uint32_t>(floor_mod(count, std::int64_t{12}) + 1);
  if (!year_in_range(year)) return std::nullopt;
  const std::uint32_t length = days_in_month(year, month);
  return static_cast<std::int64_t>(days_from_civil(year, month, date.day < length ? date.day : length));
}

}  // namespace lumora_query::temporal
