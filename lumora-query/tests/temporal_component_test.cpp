// Components of temporal values by name, and the truncation units of days and times of day.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/temporal.h"
#include "values/calendar.h"
#include "values/temporal_component.h"

namespace lumora_query::temporal {
namespace {

using namespace testing;

// An empty `expected` means the call succeeds and yields nothing. Failing calls cannot be
// expressed here and are tested separately.
struct Case {
  TemporalValue value;
  const char* name;
  std::optional<Component> expected;  // nothing: the value has no such component
};

// The ASSERT returns from this helper alone, so the caller's loop goes on with the next case.
void check(const Case& c) {
  const auto got = temporal_component(c.value, c.name);
  ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
  EXPECT_EQ(*got, c.expected) << c.name;
}

// Week fields follow ISO 8601, where weeks start on Monday and may belong to a neighbouring year.
// Sunday 3 January 2021 is day 7 of week 53 of 2020, because week 1 of 2021 starts on the 4th;
// Monday 30 December 2019 already counts as 2020.
TEST(TemporalComponent, DateComponents) {
  const Date sunday{day_of(2021, 1, 3)};
  // 2020 is a leap year, hence day 366, and its last quarter has 31 + 30 + 31 = 92 days.
  const Date new_years_eve{day_of(2020, 12, 31)};
  // Names are case-sensitive, so "Year" yields nothing, as do clock and zone names asked of a
  // date.
  const Case cases[] = {
      {sunday, "year", Component{2021}},          {sunday, "weekYear", Component{2020}},
      {sunday, "week", Component{53}},            {sunday, "dayOfWeek", Component{7}},
      {sunday, "weekDay", Component{7}},          {sunday, "ordinalDay", Component{3}},
      {sunday, "quarter", Component{1}},          {sunday, "dayOfQuarter", Component{3}},
      {sunday, "month", Component{1}},            {sunday, "day", Component{3}},
      {new_years_eve, "ordinalDay", Component{366}}, {new_years_eve, "dayOfQuarter", Component{92}},
      {new_years_eve, "week", Component{53}},     {Date{day_of(2019, 12, 30)}, "weekYear", Component{2020}},
      {sunday, "Year", std::nullopt},             {sunday, "hour", std::nullopt},
      {sunday, "timezone", std::nullopt},
  };
  for (const Case& c : cases) check(c);
}

TEST(TemporalComponent, ClockAndZoneComponents) {
  // Sub-second components are cumulative, not three digits apiece: millisecond is 123, microsecond
  // 123,456 and nanosecond 123,456,789.
  const LocalTime noon{clock(12, 0, 0, 123'456'789)};
  // 19,800 seconds is 330 minutes, or +05:30. The clock reading is already local, so the hour
  // stays 10.
  const Time india{clock(10, 0), 19'800};
  // The seconds are UTC and the zone is applied on reading: 08:00 UTC is 10:00 in Stockholm's
  // summer time. The 5,000,000 nanoseconds add 5 to epochMillis.
  const DateTime stockholm{day_of(2021, 7, 1) * 86'400 + 8 * 3600, 5'000'000, NamedZone{"Europe/Stockholm"}};
  // Midnight UTC seen at -01:00 is 23:00 on the day before, so the day is 30 and not 1.
  const DateTime fixed{day_of(2021, 7, 1) * 86'400, 0, OffsetZone{-3600}};
  // The value is -2,700 seconds, which has to be floored to day -1 and second 83,700 of that day;
  // rounding towards zero would give a negative clock reading.
  const LocalDateTime before_1970{-3600 + 15 * 60, 0};  // 1969-12-31T23:15
  // An offset of -90 seconds gives -1 minute, rounded towards zero. A local date-time has no zone,
  // so it has no epochSeconds either.
  const Case cases[] = {
      {noon, "hour", Component{12}},
      {noon, "millisecond", Component{123}},
      {noon, "microsecond", Component{123'456}},
      {noon, "nanosecond", Component{123'456'789}},
      {noon, "year", std::nullopt},
      {india, "offset", Component{"+05:30"}},
      {india, "timezone", Component{"+05:30"}},
      {india, "offsetSeconds", Component{19'800}},
      {india, "offsetMinutes", Component{330}},
      {india, "hour", Component{10}},
      {india, "year", std::nullopt},
      {Time{0, -90}, "offsetMinutes", Component{-1}},
      {stockholm, "timezone", Component{"Europe/Stockholm"}},
      {stockholm, "offset", Component{"+02:00"}},
      {stockholm, "hour", Component{10}},
      {stockholm, "epochSeconds", Component{day_of(2021, 7, 1) * 86'400 + 8 * 3600}},
      {stockholm, "epochMillis", Component{(day_of(2021, 7, 1) * 86'400 + 8 * 3600) * 1000 + 5}},
      {stockholm, "offsetMinutes", Component{120}},
      {fixed, "timezone", Component{"-01:00"}},
      {fixed, "day", Component{30}},
      {fixed, "hour", Component{23}},
      {before_1970, "hour", Component{23}},
      {before_1970, "minute", Component{15}},
      {before_1970, "year", Component{1969}},
      {before_1970, "timezone", std::nullopt},
      {before_1970, "epochSeconds", std::nullopt},
  };
  for (const Case& c : cases) check(c);
}

// Months, days and seconds are separate parts, and a component is computed from its own part
// alone: the 27 months and 7,384 seconds of `mixed` add nothing to its 16 days.
TEST(TemporalComponent, DurationComponentsNeverCrossParts) {
  // Division rounds towards zero and remainders keep the sign: -14 months is -1 year and -2
  // months, or -4 quarters and -2 months. The -2 months left over make 0 quarters of the year.
  const Duration minus_14_months{-14, 0, 0, 0};
  const Duration ninety_and_a_half{0, 0, 90, 500'000'000};
  // 16 days split into 2 weeks and 2 days, and 7,384 seconds into 2 hours, 3 minutes and 4
  // seconds. Duration names are plural, so "hour" yields nothing.
  const Duration mixed{27, 16, 7384, 1'234'567};
  const Case cases[] = {
      {minus_14_months, "years", Component{-1}},
      {minus_14_months, "monthsOfYear", Component{-2}},
      {minus_14_months, "quartersOfYear", Component{0}},
      {minus_14_months, "monthsOfQuarter", Component{-2}},
      {minus_14_months, "quarters", Component{-4}},
      {ninety_and_a_half, "minutes", Component{1}},
      {ninety_and_a_half, "secondsOfMinute", Component{30}},
      {ninety_and_a_half, "milliseconds", Component{90'500}},
      {ninety_and_a_half, "millisecondsOfSecond", Component{500}},
      {ninety_and_a_half, "microseconds", Component{90'500'000}},
      {ninety_and_a_half, "nanoseconds", Component{90'500'000'000}},
      {mixed, "weeks", Component{2}},
      {mixed, "daysOfWeek", Component{2}},
      {mixed, "hours", Component{2}},
      {mixed, "minutesOfHour", Component{3}},
      {mixed, "days", Component{16}},
      {mixed, "microsecondsOfSecond", Component{1234}},
      {mixed, "nanosecondsOfSecond", Component{1'234'567}},
      {mixed, "hour", std::nullopt},
  };
  for (const Case& c : cases) check(c);
}

// A component that exists but does not fit is an error, in contrast to an unknown name, which
// yields nothing. The exact limit is reached by 9,223,372,036,854,775 seconds and 807
// milliseconds, which make INT64_MAX milliseconds.
TEST(TemporalComponent, ComponentsBeyond64BitsAreTypeErrors) {
  const auto nanos = temporal_component(Duration{0, 0, INT64_MAX, 0}, "nanoseconds");
  ASSERT_FALSE(nanos.has_value());
  EXPECT_EQ(nanos.error().kind(), QueryErrorKind::Type);
  EXPECT_EQ(nanos.error().message(), "type error: temporal component nanoseconds does not fit a 64-bit integer");
  EXPECT_FALSE(temporal_component(Duration{0, 0, INT64_MIN, -1}, "milliseconds").has_value());
  EXPECT_FALSE(temporal_component(DateTime{INT64_MAX, 0, OffsetZone{0}}, "epochMillis").has_value());
  // The largest values that fit are exact.
  EXPECT_EQ(*temporal_component(Duration{0, 0, INT64_MAX / 1000, 807'000'000}, "milliseconds"),
            Component{INT64_MAX});
  // Local values beyond 64 bits still give their components.
  EXPECT_TRUE(temporal_component(DateTime{INT64_MAX, 0, OffsetZone{3600}}, "hour").has_value());
  // The same holds at the lower end, where the day is far outside the usual calendar range.
  EXPECT_TRUE(temporal_component(LocalDateTime{INT64_MIN, 0}, "weekYear").has_value());
}

// Starts are floored, also for negative years: year -5 belongs to the decade starting at -10, not
// at 0. The week of 3 January 2021 starts on 28 December 2020, while its week-year, 2020, starts
// on 30 December 2019.
TEST(TemporalComponent, DateTruncationUnits) {
  struct Unit {
    std::int64_t day;
    const char* unit;
    // Nothing when the unit is unknown for dates, or when the start cannot be given, as for the
    // decade of year -999,999,999, which would begin in year -1,000,000,000.
    std::optional<std::int64_t> start;
  };
  const Unit cases[] = {
      {day_of(2021, 1, 3), "week", day_of(2020, 12, 28)},
      {day_of(2021, 1, 3), "weekYear", day_of(2019, 12, 30)},
      {day_of(2021, 5, 17), "quarter", day_of(2021, 4, 1)},
      {day_of(2021, 5, 17), "month", day_of(2021, 5, 1)},
      {day_of(2021, 5, 17), "year", day_of(2021, 1, 1)},
      {day_of(2021, 5, 17), "day", day_of(2021, 5, 17)},
      {day_of(2024, 5, 17), "decade", day_of(2020, 1, 1)},
      {day_of(2024, 5, 17), "century", day_of(2000, 1, 1)},
      {day_of(2024, 5, 17), "millennium", day_of(2000, 1, 1)},
      {day_of(-5, 5, 17), "decade", day_of(-10, 1, 1)},
      {day_of(-5, 5, 17), "century", day_of(-100, 1, 1)},
      {day_of(-5, 5, 17), "millennium", day_of(-1000, 1, 1)},
      {day_of(-999'999'999, 5, 17), "decade", std::nullopt},
      {day_of(2021, 5, 17), "Week", std::nullopt},
      {day_of(2021, 5, 17), "hour", std::nullopt},
      {INT64_MIN, "week", std::nullopt},
  };
  for (const Unit& c : cases) EXPECT_EQ(truncate_date_unit(c.day, c.unit), c.start) << c.unit << " " << c.day;
}

// Starts are nanoseconds of the day, so "day" gives 0. "nanosecond" is not accepted as a unit,
// although it would leave the value unchanged, and "week" belongs to dates.
TEST(TemporalComponent, TimeTruncationUnits) {
  const std::int64_t t = clock(10, 15, 30, 123'456'789);
  struct Unit {
    const char* unit;
    std::optional<std::int64_t> start;
  };
  const Unit cases[] = {
      {"day", 0},
      {"hour", clock(10, 0)},
      {"minute", clock(10, 15)},
      {"second", clock(10, 15, 30)},
      {"millisecond", clock(10, 15, 30, 123'000'000)},
      {"microsecond", clock(10, 15, 30, 123'456'000)},
      {"nanosecond", std::nullopt},
      {"week", std::nullopt},
  };
  for (const Unit& c : cases) EXPECT_EQ(truncate_time_unit(t, c.unit), c.start) << c.unit;
}

}  // namespace
}  // namespace lumora_query::temporal
