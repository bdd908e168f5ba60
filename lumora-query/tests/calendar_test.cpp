// Calendar arithmetic on epoch days: a day-by-day walk against a plain reference calendar, the
// ISO week, ordinal and quarter forms, month arithmetic, and fields to local date-times.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "values/calendar.h"
#include "values/temporal.h"

namespace lumora_query::temporal {
namespace {

// A calendar that only counts forward and backward one day at a time.
struct ReferenceDay {
  // The defaults describe 1970-01-01, which is epoch day 0, so a walk must start with d = 0 and
  // step both together.
  std::int64_t year = 1970;
  std::uint32_t month = 1, day = 1;
  // Weekdays run from 1 for Monday to 7 for Sunday.
  std::uint32_t weekday = 4;  // 1970-01-01 was a Thursday
  std::uint32_t ordinal = 1;

  // The Gregorian rule is applied to every year, including zero and negative ones, where a
  // remainder of zero still means divisible. So 2000, 0 and -4 are leap years, and 1900 is not.
  static bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
  // The month must be from 1 to 12, because it indexes the table directly.
  static std::uint32_t length(std::int64_t y, std::uint32_t m) {
    constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
  }
  void next() {
    // The remainder wraps Sunday to Monday: 7 % 7 + 1 = 1, while 3 becomes 4.
    weekday = weekday % 7 + 1;
    // The ordinal goes up on every step and is reset below only when the year turns.
    ++ordinal;
    if (++day > length(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
        ordinal = 1;
      }
    }
  }
  void previous() {
    weekday = weekday == 1 ? 7 : weekday - 1;
    if (--day == 0) {
      if (--month == 0) {
        month = 12;
        --year;
      }
      // The length is read after month and year have stepped back, so going back from 1 March 2024
      // gives 29 February.
      day = length(year, month);
    }
    // The year has already been lowered when the ordinal was 1, so leap() looks at the year just
    // entered: stepping back from 1970-01-01 gives 365, for 1969.
    ordinal = ordinal == 1 ? (leap(year) ? 366 : 365) : ordinal - 1;
  }
};

// Each field form is converted back to the day it came from, using the reference's values where it
// has them. A failed ASSERT leaves only this helper, so the calling walk goes on to the next day.
void expect_day_matches(std::int64_t d, const ReferenceDay& ref) {
  ASSERT_EQ(civil_from_days(d), (CivilDate{ref.year, ref.month, ref.day})) << d;
  ASSERT_EQ(epoch_day_from_civil(ref.year, ref.month, ref.day), d);
  ASSERT_EQ(iso_weekday(d), ref.weekday) << d;
  ASSERT_EQ(ordinal_day(d), ref.ordinal) << d;
  ASSERT_EQ(epoch_day_from_ordinal_fields(ref.year, ref.ordinal), d);
  // Integer division groups the months in threes: May gives (5 - 1) / 3 + 1 = 2, and December
  // gives 11 / 3 + 1 = 4.
  const std::uint32_t quarter = (ref.month - 1) / 3 + 1;
  ASSERT_EQ(epoch_day_from_quarter_fields(ref.year, quarter, day_of_quarter(d)), d);
  const IsoWeek week = iso_week_of(d);
  // The reference has no week number, so the computed one is checked by a round trip with the
  // reference's weekday.
  ASSERT_EQ(epoch_day_from_week_fields(week.year, week.week, ref.weekday), d);
  // Week 1 is the week of the year's first Thursday.
  if (ref.weekday == 4) {
    // An ISO week belongs to the year that holds its Thursday, so on Thursdays the week year and
    // the calendar year agree.
    ASSERT_EQ(week.year, ref.year) << d;
    if (week.week == 1) {
      ASSERT_LE(ref.day, 7u) << d;
    }
  }
}

// The ISO week of `d` continues that of the day before it.
void expect_week_follows(std::int64_t d) {
  const IsoWeek before = iso_week_of(d - 1), now = iso_week_of(d);
  // Weeks change only on Mondays; on any other day both the week and its year must equal the day
  // before.
  if (iso_weekday(d) != 1) {
    ASSERT_EQ(now, before) << d;
  } else if (now.year == before.year) {
    ASSERT_EQ(now.week, before.week + 1) << d;
  } else {
    // A new week year has to start at week 1 and follow directly on the old one.
    ASSERT_EQ(now, (IsoWeek{before.year + 1, 1})) << d;
    // The week just finished must also be the last of its year, 52 or 53, so no week is skipped.
    ASSERT_EQ(before.week, weeks_in_week_year(before.year)) << d;
  }
}

TEST(Calendar, EveryDayFromYearMinus1000To2970MatchesTheReference) {
  ReferenceDay forward;
  // The loop condition reads the reference's year, so the walk covers all of 2970 and stops on the
  // first day of 2971.
  for (std::int64_t d = 0; forward.year <= 2970; ++d, forward.next()) {
    expect_day_matches(d, forward);
    expect_week_follows(d);
  }
  ReferenceDay backward;
  // Day 0 is checked again here, and the walk then passes through year 0 to the first day of
  // -1000.
  for (std::int64_t d = 0; backward.year >= -1000; --d, backward.previous()) {
    expect_day_matches(d, backward);
    expect_week_follows(d);
  }
}

TEST(Calendar, EdgeDates) {
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(iso_weekday(0), 4u);
  EXPECT_TRUE(epoch_day_from_civil(2000, 2, 29));
  EXPECT_FALSE(epoch_day_from_civil(1900, 2, 29));
  // Year 0 exists, so the day after 31 December of year -1 is 1 January of year 0.
  EXPECT_EQ(civil_from_days(*epoch_day_from_civil(-1, 12, 31) + 1), (CivilDate{0, 1, 1}));
  // This Sunday still belongs to the week of Thursday 31 December 2020, hence week 53 of 2020.
  EXPECT_EQ(iso_week_of(*epoch_day_from_civil(2021, 1, 3)), (IsoWeek{2020, 53}));
  EXPECT_EQ(iso_week_of(*epoch_day_from_civil(2019, 12, 30)), (IsoWeek{2020, 1}));
  // 2015 has 53 ISO weeks and 2019 only 52, so the same week number is valid in one and refused in
  // the other.
  EXPECT_TRUE(epoch_day_from_week_fields(2015, 53, 1));
  EXPECT_FALSE(epoch_day_from_week_fields(2019, 53, 1));
  EXPECT_FALSE(epoch_day_from_week_fields(2020, 0, 1));
  EXPECT_FALSE(epoch_day_from_week_fields(2020, 1, 8));
  // The shift binds before the |, so the week is 2^32 + 1. Cut to 32 bits it would be 1 and look
  // valid, so the range check must see the full value.
  EXPECT_FALSE(epoch_day_from_week_fields(2020, std::int64_t{1} << 32 | 1, 1));
  EXPECT_TRUE(epoch_day_from_ordinal_fields(2024, 366));
  EXPECT_FALSE(epoch_day_from_ordinal_fields(2023, 366));
  EXPECT_FALSE(epoch_day_from_ordinal_fields(2023, 0));
  // The first quarter of a leap year has 31 + 29 + 31 = 91 days; in 2021 it has 90, so day 91 is
  // refused there.
  EXPECT_EQ(epoch_day_from_quarter_fields(2020, 1, 91), epoch_day_from_civil(2020, 3, 31));
  EXPECT_FALSE(epoch_day_from_quarter_fields(2021, 1, 91));
  EXPECT_EQ(epoch_day_from_quarter_fields(2021, 3, 92), epoch_day_from_civil(2021, 9, 30));
  EXPECT_FALSE(epoch_day_from_quarter_fields(2021, 5, 1));
  // The weekday moves within the same ISO week, so Sunday 3 January goes back to Monday 28
  // December of the previous year.
  EXPECT_EQ(set_iso_weekday(*epoch_day_from_civil(2021, 1, 3), 1), epoch_day_from_civil(2020, 12, 28));
  EXPECT_FALSE(set_iso_weekday(0, 0));
}

TEST(Calendar, YearRangeLimitsEveryFieldForm) {
  EXPECT_TRUE(epoch_day_from_civil(999'999'999, 12, 31));
  EXPECT_TRUE(epoch_day_from_civil(-999'999'999, 1, 1));
  EXPECT_FALSE(epoch_day_from_civil(1'000'000'000, 1, 1));
  EXPECT_FALSE(epoch_day_from_ordinal_fields(-1'000'000'000, 1));
  EXPECT_FALSE(epoch_day_from_week_fields(1'000'000'000, 1, 1));
  EXPECT_FALSE(epoch_day_from_quarter_fields(1'000'000'000, 1, 1));
  // Far years still convert both ways.
  const auto last = *epoch_day_from_civil(999'999'999, 12, 31);
  EXPECT_EQ(civil_from_days(last), (CivilDate{999'999'999, 12, 31}));
  // Any 64-bit day has a date and a week.
  for (const std::int64_t d : {INT64_MIN, INT64_MAX}) {
    const CivilDate date = civil_from_days(d);
    // The years reached here lie far outside the range that epoch_day_from_civil accepts, so the
    // way back uses days_from_civil instead.
    EXPECT_TRUE(days_from_civil(date.year, date.month, date.day) == d);
  }
  EXPECT_GE(iso_week_of(INT64_MIN).week, 1u);
  EXPECT_GE(iso_week_of(INT64_MAX).week, 1u);
}

TEST(Calendar, AddMonthsClampsTheDay) {
  struct Case {
    CivilDate from;
    std::int64_t months;
    // Empty means that the result falls outside the supported years or that the month arithmetic
    // cannot be represented.
    std::optional<CivilDate> to;
  };
  // Months are counted across years, and the day is cut only when the target month is shorter. For
  // May 2020 minus 17, 2020 * 12 + 4 - 17 = 24227, which is year 2018 with remainder 11, so
  // December. Year 0 is a leap year, which gives 29 February.
  const Case cases[] = {
      {{2023, 1, 31}, 1, CivilDate{2023, 2, 28}},
      {{2023, 3, 31}, -1, CivilDate{2023, 2, 28}},
      {{2024, 1, 31}, 1, CivilDate{2024, 2, 29}},
      {{2024, 2, 29}, 1, CivilDate{2024, 3, 29}},
      {{2020, 5, 15}, -17, CivilDate{2018, 12, 15}},
      {{-1, 12, 31}, 2, CivilDate{0, 2, 29}},
      {{999'999'999, 12, 1}, 1, std::nullopt},
      {{2020, 1, 1}, INT64_MAX, std::nullopt},
      {{2020, 1, 1}, INT64_MIN, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto day = add_months_to_epoch_day(*epoch_day_from_civil(c.from.year, c.from.month, c.from.day), c.months);
    // Both sides must agree on having a value before either one is dereferenced below.
    ASSERT_EQ(day.has_value(), c.to.has_value()) << c.from.year << "-" << c.from.month << " + " << c.months;
    if (day) {
      EXPECT_EQ(civil_from_days(*day), *c.to);
    }
  }
}

TEST(Calendar, LocalDateTimeFromFieldsValidatesEveryField) {
  const DateTimeFields ok{2021, 6, 1, 10, 30, 15, 500};
  // The time of day is 10 * 3600 + 30 * 60 + 15 = 37815 seconds, added to the day count times
  // 86400.
  EXPECT_EQ(local_date_time_from_fields(ok),
            (LocalDateTime{*epoch_day_from_civil(2021, 6, 1) * 86'400 + 37'815, 500}));
  // Before 1970 the seconds are negative but the nanoseconds still count forward, so the last
  // nanosecond of 1969 is second -1 plus 999999999.
  EXPECT_EQ(local_date_time_from_fields({1969, 12, 31, 23, 59, 59, 999'999'999}),
            (LocalDateTime{-1, 999'999'999}));
  // Each row breaks a single field. Second 60 is refused, so leap seconds have no representation.
  // UINT64_MAX as the hour would become -1 in a signed type and slip past a check of the upper
  // bound alone.
  const DateTimeFields bad[] = {
      {2021, 13, 1, 0, 0, 0, 0},   {2021, 2, 29, 0, 0, 0, 0},      {2021, 6, 1, 24, 0, 0, 0},
      {2021, 6, 1, 0, 60, 0, 0},   {2021, 6, 1, 0, 0, 60, 0},      {2021, 6, 1, 0, 0, 0, 1'000'000'000},
      {2021, 6, 1, UINT64_MAX, 0, 0, 0}, {1'000'000'000, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& f : bad) EXPECT_FALSE(local_date_time_from_fields(f)) << f.year << " " << f.month;
}

TEST(Calendar, ClockSnapshotFieldsDescribeOneInstant) {
  // The clock is captured once, and the checks below relate fields of that one snapshot, so time
  // passing during the test cannot upset them.
  const ClockSnapshot now = capture_now();
  EXPECT_EQ(now.epoch_day, floor_div(now.epoch_seconds, std::int64_t{86'400}));
  EXPECT_EQ(now.nanos_of_day, floor_mod(now.epoch_seconds, std::int64_t{86'400}) * 1'000'000'000 + now.nanos_of_second);
  EXPECT_GT(now.epoch_day, 19'000);  // after 2022
  // Before 1970 the day and the time of day are floored.
  EXPECT_EQ(snapshot_of_instant(-1), (ClockSnapshot{-1, 86'399'999'999'999, -1, 999'999'999}));
}

}  // namespace
}  // namespace lumora_query::temporal
