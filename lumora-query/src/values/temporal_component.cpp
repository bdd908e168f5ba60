// Component tables of dates, clocks, zones and durations, and the truncation unit tables.

#include "values/temporal_component.h"

#include <fmt/format.h>

#include "values/iso8601_format.h"

namespace lumora_query::temporal {

namespace {

// Looks component names up by comparing them in turn against small tables, and rounds days and
// times of day back to a unit. temporal_component picks the reader by the kind of value it holds.
// A table that does not know a name returns nothing, which lets a date-time ask the date table
// first and then the clock table. Answers from the tables pass through integer(), where a number
// too wide for 64 bits becomes a type error. The truncation functions stand apart from this lookup
// and report failure by returning nothing.
constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;
constexpr std::int64_t kNanosPerHour = 3600 * kNanosPerSecond;

// The range test comes before the cast, because rounding down to a decade, century or millennium
// may land below kMinYear even when the starting year is allowed.
std::optional<std::int64_t> first_day_of_year(i128 year) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return static_cast<std::int64_t>(days_from_civil(year, 1, 1));
}

std::expected<std::optional<Component>, QueryError> integer(std::optional<i128> value, std::string_view name) {
  if (!value) return std::nullopt;
  const auto fits = fit_i64(*value);
  if (!fits) return std::unexpected(QueryError::type(fmt::format("temporal component {} does not fit a 64-bit integer", name)));
  return Component{*fits};
}

std::optional<i128> widen(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return i128{*value};
}

// Components of a local date-time given as local seconds (which may lie beyond 64 bits for an
// instant plus its offset) and nanoseconds.
std::optional<std::int64_t> local_date_time_component(i128 local_seconds, std::int32_t nanos, std::string_view name) {
  // Floor division puts a moment before the epoch on the day it falls in: -1 second gives day -1,
  // where plain division would give day 0.
  const auto day = fit_i64(floor_div(local_seconds, i128{kSecondsPerDay}));
  if (day) {
    if (const auto component = date_component(*day, name)) return component;
  }
  return date_time_clock_component(local_seconds, nanos, name);
}

std::expected<std::optional<Component>, QueryError> time_component(const Time& time, std::string_view name) {
  if (name == "offset" || name == "timezone") return Component{format_offset(time.offset_seconds)};
  if (name == "offsetSeconds") return Component{std::int64_t{time.offset_seconds}};
  if (name == "offsetMinutes") return Component{std::int64_t{time.offset_seconds / 60}};
  return integer(widen(local_time_component(time.nanos_of_day, name)), name);
}

std::expected<std::optional<Component>, QueryError> date_time_component(const DateTime& dt, std::string_view name) {
  // The offset is looked up at this very instant, since in a named zone it can differ between one
  // instant and another.
  const std::int32_t offset = resolve_offset(dt.zone, dt.epoch_seconds);
  if (name == "offset") return Component{format_offset(offset)};
  if (name == "timezone") {
    if (const auto* named = std::get_if<NamedZone>(&dt.zone)) return Component{named->name};
    return Component{format_offset(offset)};
  }
  if (name == "epochSeconds") return Component{dt.epoch_seconds};
  // The product is formed in 128 bits because epoch_seconds times 1000 can overflow 64. Second -1
  // with 500,000,000 nanos gives -1000 + 500 = -500.
  if (name == "epochMillis") return integer(i128{dt.epoch_seconds} * 1000 + dt.nanos / 1'000'000, name);
  if (name == "offsetSeconds") return Component{std::int64_t{offset}};
  if (name == "offsetMinutes") return Component{std::int64_t{offset / 60}};
  return integer(widen(local_date_time_component(i128{dt.epoch_seconds} + offset, dt.nanos, name)), name);
}

}  // namespace

std::optional<std::int64_t> date_component(std::int64_t epoch_day, std::string_view name) {
  if (name == "dayOfWeek" || name == "weekDay") return iso_weekday(epoch_day);
  // Week and weekYear belong together and can disagree with year: 2021-01-01 lies in ISO week 53
  // of 2020, so weekYear is 2020 while year is 2021.
  if (name == "week") return iso_week_of(epoch_day).week;
  if (name == "weekYear") return iso_week_of(epoch_day).year;
  if (name == "ordinalDay") return ordinal_day(epoch_day);
  if (name == "dayOfQuarter") return day_of_quarter(epoch_day);
  const CivilDate date = civil_from_days(epoch_day);
  if (name == "year") return date.year;
  if (name == "quarter") return quarter_of_month(date.month);
  if (name == "month") return date.month;
  if (name == "day") return date.day;
  return std::nullopt;
}

// Expects a time that is not negative, as % would otherwise give negative parts. The three
// sub-second names each count from the start of the second: .123456789 reads as 123, 123456 and
// 123456789, so they must not be added up.
std::optional<std::int64_t> local_time_component(std::int64_t t, std::string_view name) {
  if (name == "hour") return t / kNanosPerHour;
  if (name == "minute") return (t / kNanosPerMinute) % 60;
  if (name == "second") return (t / kNanosPerSecond) % 60;
  if (name == "millisecond") return (t / 1'000'000) % 1'000;
  if (name == "microsecond") return (t / 1'000) % 1'000'000;
  if (name == "nanosecond") return t % kNanosPerSecond;
  return std::nullopt;
}

std::optional<std::int64_t> date_time_clock_component(i128 local_seconds, std::int32_t nanos, std::string_view name) {
  // Floored modulo keeps the second within the day, so local second -1 reads as 23:59:59, and the
  // product with nanoseconds stays well within 64 bits.
  const auto second_of_day = static_cast<std::int64_t>(floor_mod(local_seconds, i128{kSecondsPerDay}));
  return local_time_component(second_of_day * kNanosPerSecond + nanos, name);
}

// Months, days and seconds are separate amounts and no name converts one into another: hours
// ignores days. Division and % both cut toward zero, so -14 months gives years -1 and monthsOfYear
// -2, which still add up to the whole.
std::optional<i128> duration_component(const Duration& d, std::string_view name) {
  const i128 m = d.months, days = d.days, s = d.seconds, n = d.nanos;
  if (name == "years") return m / 12;
  if (name == "quarters") return m / 3;
  if (name == "months") return m;
  if (name == "weeks") return days / 7;
  if (name == "days") return days;
  if (name == "hours") return s / 3600;
  if (name == "minutes") return s / 60;
  if (name == "seconds") return s;
  if (name == "milliseconds") return s * 1'000 + n / 1'000'000;
  if (name == "microseconds") return s * 1'000'000 + n / 1'000;
  if (name == "nanoseconds") return s * kNanosPerSecond + n;
  if (name == "quartersOfYear") return m % 12 / 3;
  if (name == "monthsOfYear") return m % 12;
  if (name == "monthsOfQuarter") return m % 12 % 3;
  if (name == "daysOfWeek") return days % 7;
  // For 7265 seconds this is 121 - 2 * 60 = 1, with secondsOfMinute giving the remaining 5.
  if (name == "minutesOfHour") return s / 60 - (s / 3600) * 60;
  if (name == "secondsOfMinute") return s % 60;
  if (name == "millisecondsOfSecond") return n / 1'000'000;
  if (name == "microsecondsOfSecond") return n / 1'000;
  if (name == "nanosecondsOfSecond") return n;
  return std::nullopt;
}

std::expected<std::optional<Component>, QueryError> temporal_component(const TemporalValue& value,
                                                                         std::string_view name) {
  struct Visitor {
    std::string_view name;
    std::expected<std::optional<Component>, QueryError> operator()(const Date& v) const {
      return integer(widen(date_component(v.epoch_day, name)), name);
    }
    std::expected<std::optional<Component>, QueryError> operator()(const Duration& v) const {
      return integer(duration_component(v, name), name);
    }
    std::expected<std::optional<Component>, QueryError> operator()(const LocalTime& v) const {
      return integer(widen(local_time_component(v.nanos_of_day, name)), name);
    }
    std::expected<std::optional<Component>, QueryError> operator()(const Time& v) const {
      return time_component(v, name);
    }
    std::expected<std::optional<Component>, QueryError> operator()(const LocalDateTime& v) const {
      return integer(widen(local_date_time_component(v.epoch_seconds, v.nanos, name)), name);
    }
    std::expected<std::optional<Component>, QueryError> operator()(const DateTime& v) const {
      return date_time_component(v, name);
    }
  };
  return std::visit(Visitor{name}, value);
}

std::optional<std::int64_t> truncate_date_unit(std::int64_t epoch_day, std::string_view unit) {
  if (unit == "day") return epoch_day;
  // A Thursday has ISO weekday 4 and moves back 3 days to Monday. The subtraction is done in 128
  // bits, so a day near the 64-bit minimum gives nothing instead of overflowing.
  if (unit == "week") return fit_i64(i128{epoch_day} - (iso_weekday(epoch_day) - 1));
  // The Monday of week one may lie in the calendar year before: week-year 2020 starts on
  // 2019-12-30.
  if (unit == "weekYear") return fit_i64(monday_of_week_one(iso_week_of(epoch_day).year));
  const CivilDate date = civil_from_days(epoch_day);
  const i128 year = date.year;
  // Floor division groups years from multiples of the unit, negative ones included: 1984 goes to
  // 1900 as a century, and year -5 to -10 as a decade.
  if (unit == "millennium") return first_day_of_year(floor_div(year, i128{1000}) * 1000);
  if (unit == "century") return first_day_of_year(floor_div(year, i128{100}) * 100);
  if (unit == "decade") return first_day_of_year(floor_div(year, i128{10}) * 10);
  if (unit == "year") return first_day_of_year(year);
  // The year units above are range-checked in first_day_of_year; quarter and month call
  // days_from_civil directly, so the year must be tested here.
  if (!year_in_range(date.year)) return std::nullopt;
  if (unit == "quarter") {
    return static_cast<std::int64_t>(days_from_civil(year, first_month_of_quarter(quarter_of_month(date.month)), 1));
  }
  if (unit == "month") return static_cast<std::int64_t>(days_from_civil(year, date.month, 1));
  return std::nullopt;
}

std::optional<std::int64_t> truncate_time_unit(std::int64_t t, std::string_view unit) {
  std::int64_t step = 0;
  if (unit == "day") {
    return 0;
  } else if (unit == "hour") {
    step = kNanosPerHour;
  } else if (unit == "minute") {
    step = kNanosPerMinute;
  } else if (unit == "second") {
    step = kNanosPerSecond;
  } else if (unit == "millisecond") {
    step = 1'000'000;
  } else if (unit == "microsecond") {
    step = 1'000;
  } else {
    return std::nullopt;
  }
  // Subtracts what lies past the last full step: for hour, 10:47:30 loses 47 minutes 30 seconds
  // and becomes 10:00.
  return fit_i64(i128{t} - floor_mod(t, step));
}

}  // namespace lumora_query::temporal
