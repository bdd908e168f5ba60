// ISO-8601 readers and the formatter, as tables of texts and stored forms; canonical texts
// read back to the same value and print to the same text.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/temporal.h"
#include "values/calendar.h"
#include "values/iso8601_format.h"
#include "values/iso8601_parse.h"

namespace lumora_query::temporal {
namespace {

using namespace testing;

// parse_date gives a day number, so each accepted row goes from text to days to calendar date and
// is compared there. A row without a date is a text that must be refused.
TEST(Iso8601Parse, Dates) {
  struct Case {
    const char* text;
    std::optional<CivilDate> date;
  };
  // A run of digits is read by its length: 4 is a year, 6 a year and month, 7 a year and day of
  // year, 8 a full date. 5 is refused, so the year 12345 needs its dashes. Week 1 of 2020 starts
  // on Monday 2019-12-30, week 53 starts 52 * 7 = 364 days later on 2020-12-28, and its day 7 is
  // 2021-01-03. 2019 has 52 weeks, so its W53 is refused. Surrounding white space, U+3000
  // included, is skipped.
  const Case cases[] = {
      {"2020-02-29", CivilDate{2020, 2, 29}},     {"2019-02-29", std::nullopt},
      {"2020-W53-7", CivilDate{2021, 1, 3}},      {"2019-W53-1", std::nullopt},
      {"2020W537", CivilDate{2021, 1, 3}},        {"2020-W01", CivilDate{2019, 12, 30}},
      {"2020W01", CivilDate{2019, 12, 30}},       {"2020-366", CivilDate{2020, 12, 31}},
      {"2020366", CivilDate{2020, 12, 31}},       {"2019-366", std::nullopt},
      {"2020", CivilDate{2020, 1, 1}},            {"202006", CivilDate{2020, 6, 1}},
      {"20200615", CivilDate{2020, 6, 15}},       {"2020-06", CivilDate{2020, 6, 1}},
      {"12345-01-01", CivilDate{12345, 1, 1}},    {"12345", std::nullopt},
      {"-0044-03-15", CivilDate{-44, 3, 15}},     {"+2020-01-01", CivilDate{2020, 1, 1}},
      {"2020-1-5", CivilDate{2020, 1, 5}},        {" \t2020-01-05\u3000", CivilDate{2020, 1, 5}},
      {"2020-+1-+5", CivilDate{2020, 1, 5}},      {"2020-01-", std::nullopt},
      {"2020-", std::nullopt},                    {"2020-13-01", std::nullopt},
      {"2020-00-10", std::nullopt},               {"999999999-12-31", CivilDate{999'999'999, 12, 31}},
      {"1000000000-01-01", std::nullopt},         {"-9223372036854775808-01-01", std::nullopt},
      {"2020-0\u00e91-01", std::nullopt},         {"2020-W53-0", std::nullopt},
      {"2020W5", std::nullopt},                   {"20201", std::nullopt},
      {"", std::nullopt},                         {"2020-01-01x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto day = parse_date(c.text);
    // Presence is compared first and ends the test on a mismatch, so when day holds a value below,
    // c.date is known to hold one too.
    ASSERT_EQ(day.has_value(), c.date.has_value()) << c.text;
    if (day) {
      EXPECT_EQ(civil_from_days(*day), *c.date) << c.text;
    }
  }
}

TEST(Iso8601Parse, TimesOfDayAndOffsets) {
  struct TimeCase {
    const char* text;
    std::optional<std::int64_t> nanos;
  };
  // Values are nanoseconds since midnight. Digits without colons are taken in pairs, but after
  // hour and minute a single digit is accepted as the second: 12305 is 12:30:05, yet 123 is
  // refused. A fraction may run past nine digits, though a point with no digit after it is
  // refused. Leading white space is refused here, while parse_time accepts it.
  const TimeCase times[] = {
      {"23:59:59.999999999", clock(23, 59, 59, 999'999'999)},
      {"24:00", std::nullopt},
      {"1230", clock(12, 30)},
      {"12", clock(12, 0)},
      {"123015", clock(12, 30, 15)},
      {"12305", clock(12, 30, 5)},
      {"1230155", std::nullopt},
      {"123015.25", clock(12, 30, 15, 250'000'000)},
      {"12:30:15.1234567891", clock(12, 30, 15, 123'456'789)},
      {"12:30:15.", std::nullopt},
      {"12:30", clock(12, 30)},
      {"12:", std::nullopt},
      {"12:30:", std::nullopt},
      {"12:60", std::nullopt},
      {"12:30:60", std::nullopt},
      {"1", std::nullopt},
      {"123", std::nullopt},
      {"", std::nullopt},
      {" 12:30", std::nullopt},
      {"+5:30", clock(5, 30)},
      {"12:30:15:01", std::nullopt},
  };
  for (const TimeCase& c : times) {
    EXPECT_EQ(parse_time_of_day(c.text), c.nanos) << c.text;
  }
  struct OffsetCase {
    const char* text;
    std::optional<std::int32_t> seconds;
  };
  // The sign is required unless the text is Z, and it applies to the whole offset: -0530 is -(5 *
  // 3600 + 30 * 60) = -19800 and -013045 is -(3600 + 1800 + 45) = -5445. Hours need two digits, so
  // +1 is refused and +01 accepted. An offset of a full day is refused; one second less, 86399,
  // passes.
  const OffsetCase offsets[] = {
      {"+01:00", 3600},  {"-0530", -19'800},       {"+01:30:45", 5445}, {"Z", 0},
      {"+24:00", std::nullopt}, {"+1", std::nullopt}, {"+01", 3600},    {"-013045", -5445},
      {"+01:60", std::nullopt}, {"+01:-5", std::nullopt}, {"+", std::nullopt}, {"01:00", std::nullopt},
      {"+23:59:59", 86'399},  {"+0100x", std::nullopt}, {"z", std::nullopt},
  };
  for (const OffsetCase& c : offsets) {
    EXPECT_EQ(parse_offset_seconds(c.text), c.seconds) << c.text;
  }
  // The fraction comes back as nanoseconds, so .5 is 500000000. A leading plus is accepted, a
  // minus is not, and 60 is past the last second of a minute.
  EXPECT_EQ(parse_seconds_fraction("5"), (SecondsFraction{5, 0}));
  EXPECT_EQ(parse_seconds_fraction("+05.5"), (SecondsFraction{5, 500'000'000}));
  EXPECT_FALSE(parse_seconds_fraction("-5"));
  EXPECT_FALSE(parse_seconds_fraction("60"));
}

TEST(Iso8601Parse, TimesAndLocalDateTimes) {
  EXPECT_EQ(parse_time("10:15:30+01:00"), (Time{clock(10, 15, 30), 3600}));
  EXPECT_EQ(parse_time("10:15:30Z"), (Time{clock(10, 15, 30), 0}));
  // Without an offset the time is stored with offset 0, the same value that Z gives.
  EXPECT_EQ(parse_time(" 10:15:30 "), (Time{clock(10, 15, 30), 0}));
  EXPECT_EQ(parse_time("101530-0530"), (Time{clock(10, 15, 30), -19'800}));
  EXPECT_FALSE(parse_time("10:15:30[Europe/Paris]"));
  EXPECT_FALSE(parse_time("10:15:30+25:00"));

  EXPECT_EQ(parse_local_date_time("2021-06-01"), (LocalDateTime{seconds_of(2021, 6, 1), 0}));
  EXPECT_EQ(parse_local_date_time("2021-06-01T"), (LocalDateTime{seconds_of(2021, 6, 1), 0}));
  EXPECT_EQ(parse_local_date_time("2021-06-01T10:30:00.5"), (LocalDateTime{seconds_of(2021, 6, 1, 10, 30), 500'000'000}));
  // Seconds are floored, so nanos stays non-negative before the epoch too: half a second before
  // 1970 is second -1 plus 500000000 ns, not 0 and -500000000.
  EXPECT_EQ(parse_local_date_time("1969-12-31T23:59:59.5"), (LocalDateTime{-1, 500'000'000}));
  EXPECT_FALSE(parse_local_date_time("2021-06-01T12:00Z"));
  EXPECT_FALSE(parse_local_date_time("2021-06-01T25:00"));
}

TEST(Iso8601Parse, DateTimesWithOffsetsAndZones) {
  struct Case {
    const char* text;
    std::optional<DateTime> value;
  };
  // The stored seconds are UTC: 12:00+02:00 becomes 10:00 and keeps 7200 as its zone. When a
  // bracketed name follows, the name is kept instead, and the written offset serves to choose or
  // check the instant: 02:30 on 2021-10-31 is 00:30 UTC with no offset and 01:30 UTC with +01:00.
  // An offset or a zone is required, so a plain local date-time is refused. Year 300000 is
  // accepted with Z but refused with a zone name.
  const Case cases[] = {
      {"2021-06-01T12:00+02:00", DateTime{seconds_of(2021, 6, 1, 10), 0, OffsetZone{7200}}},
      {"2021-06-01T12:00:00.25Z", DateTime{seconds_of(2021, 6, 1, 12), 250'000'000, OffsetZone{0}}},
      {"2021-06-01T12:00[Europe/Stockholm]", DateTime{seconds_of(2021, 6, 1, 10), 0, NamedZone{"Europe/Stockholm"}}},
      {"2021-06-01T12:00+02:00[Europe/Stockholm]",
       DateTime{seconds_of(2021, 6, 1, 10), 0, NamedZone{"Europe/Stockholm"}}},
      // The gap when summer time begins; the overlap when it ends resolves to the earlier instant.
      {"2021-03-28T02:30[Europe/Stockholm]", std::nullopt},
      {"2021-10-31T02:30[Europe/Stockholm]", DateTime{seconds_of(2021, 10, 31, 0, 30), 0, NamedZone{"Europe/Stockholm"}}},
      // In the overlap either offset of the zone picks its instant.
      {"2021-10-31T02:30+01:00[Europe/Stockholm]",
       DateTime{seconds_of(2021, 10, 31, 1, 30), 0, NamedZone{"Europe/Stockholm"}}},
      // An offset the zone does not have at that local time is refused.
      {"2021-06-01T12:00+05:00[Europe/Stockholm]", std::nullopt},
      {"2021-03-28T02:30+01:00[Europe/Stockholm]", std::nullopt},
      {"2050-07-01T12:00[Europe/Stockholm]", DateTime{seconds_of(2050, 7, 1, 10), 0, NamedZone{"Europe/Stockholm"}}},
      {"2021-06-01T12:00", std::nullopt},
      {"2021-06-01", std::nullopt},
      {"2021-06-01T12:00[No/Such_Zone]", std::nullopt},
      {"2021-06-01T12:00+02:00[No/Such_Zone]", std::nullopt},
      {"2021-06-01T12:00[]", std::nullopt},
      {"2021-06-01T12:00[Europe/Stockholm", std::nullopt},
      {"300000-01-01T00:00[Europe/Stockholm]", std::nullopt},
      {"300000-01-01T00:00Z", DateTime{seconds_of(300'000, 1, 1), 0, OffsetZone{0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_date_time(c.text), c.value) << c.text;
  }
}

TEST(Iso8601Parse, Durations) {
  struct Case {
    const char* text;
    std::optional<Duration> value;
  };
  // The fields are months, days, seconds and nanoseconds. P1Y2M3DT4H5M6.5S gives 12 + 2 = 14
  // months, 3 days and 4 * 3600 + 5 * 60 + 6 = 14706 s. A fraction of a month spills into the
  // smaller fields, with a month taken as 2629746 s: half is 1314873 s, or 15 days and 18873 s. A
  // repeated unit is not added up, so P1Y1Y is 12 months. Negative seconds split toward zero, -1.5
  // s into -1 and -500000000, unlike the floored date-times.
  const Case cases[] = {
      {"P1Y2M3DT4H5M6.5S", Duration{14, 3, 14'706, 500'000'000}},
      {"P1.5Y", Duration{18, 0, 0, 0}},
      {"P0.5M", Duration{0, 15, 18'873, 0}},
      {"PT-1.5S", Duration{0, 0, -1, -500'000'000}},
      {"P2W", Duration{0, 14, 0, 0}},
      {"P1D2Y", Duration{24, 1, 0, 0}},
      {"P2Y1D", Duration{24, 1, 0, 0}},
      {"P1Y1Y", Duration{12, 0, 0, 0}},
      {"P2020-01-15T10:30:00", Duration{24'241, 15, 37'800, 0}},
      {"P0001-02-03", Duration{14, 3, 0, 0}},
      {"PT90M", Duration{0, 0, 5400, 0}},
      {"P1DT", Duration{0, 1, 0, 0}},
      {"PT0.000000001S", Duration{0, 0, 0, 1}},
      {"PT-0.0000000015S", Duration{0, 0, 0, -2}},  // halves round away from zero
      {"  P1D\n", Duration{0, 1, 0, 0}},
      {"p1d", std::nullopt},
      {"P", std::nullopt},
      {"PT", std::nullopt},
      {"P1", std::nullopt},
      {"P1X", std::nullopt},
      {"P1H", std::nullopt},
      {"PT1D", std::nullopt},
      {"P1.2.3D", std::nullopt},
      {"P.D", std::nullopt},
      {"1D", std::nullopt},
      // A component that does not fit, or is not finite, refuses the text.
      {"P99999999999999999999Y", std::nullopt},
      {"PT99999999999999999999H", std::nullopt},
      {"P1e400-1-1", std::nullopt},
      {"Pinf-1-1", std::nullopt},
      {"PNaN-1-1", std::nullopt},
      {"P1-1-1T1:1:inf", std::nullopt},
      {"P768614336404564650Y", std::nullopt},
      {"PT4611686018427387904S", Duration{0, 0, 4'611'686'018'427'387'904, 0}},
      {"PT10000000000000000000S", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_duration(c.text), c.value) << c.text;
  }
}

TEST(Iso8601Parse, NumberUnitPairs) {
  using Pairs = std::vector<std::pair<double, char>>;
  EXPECT_EQ(scan_number_unit_pairs(""), Pairs{});
  // The unit letter is returned as written without checking that it is known, so 3x passes here
  // while parse_duration refuses P1X.
  EXPECT_EQ(scan_number_unit_pairs("1Y-2.5M+3x"), (Pairs{{1, 'Y'}, {-2.5, 'M'}, {3, 'x'}}));
  EXPECT_FALSE(scan_number_unit_pairs("1"));
  EXPECT_FALSE(scan_number_unit_pairs("Y"));
  EXPECT_FALSE(scan_number_unit_pairs("1..Y"));
}

TEST(Iso8601Format, TextsOfEveryKind) {
  struct Case {
    TemporalValue value;
    const char* text;
  };
  // Years 0 to 9999 are padded to four digits, later ones take a plus, and earlier ones a minus
  // without padding. Seconds are left out of a clock time when they and the fraction are zero. An
  // unknown zone name is kept and shown with Z. For a duration, seconds and nanos are added before
  // splitting: 3599 s and 1500000000 ns make 3600.5 s, printed PT1H0.5S. Days are not turned into
  // weeks or months, and hours may pass 24.
  const Case cases[] = {
      {Date{0}, "1970-01-01"},
      {Date{day_of(9999, 12, 31)}, "9999-12-31"},
      {Date{day_of(9999, 12, 31) + 1}, "+10000-01-01"},
      {Date{day_of(0, 3, 1)}, "0000-03-01"},
      {Date{day_of(0, 1, 1) - 1}, "-1-12-31"},
      {Date{day_of(-44, 3, 15)}, "-44-03-15"},
      {Date{day_of(33, 5, 9)}, "0033-05-09"},
      {LocalTime{0}, "00:00"},
      {LocalTime{86'399'999'999'999}, "23:59:59.999999999"},
      {LocalTime{5 * kSecond}, "00:00:05"},
      {LocalTime{clock(10, 30, 0, 500'000'000)}, "10:30:00.5"},
      {LocalTime{1}, "00:00:00.000000001"},
      {Time{clock(10, 30), 3600}, "10:30+01:00"},
      {Time{clock(10, 30, 15), 0}, "10:30:15Z"},
      {Time{clock(10, 30), -19'800}, "10:30-05:30"},
      {Time{clock(10, 30), 45}, "10:30+00:00:45"},
      {Time{clock(10, 30), 5445}, "10:30+01:30:45"},
      {LocalDateTime{seconds_of(2021, 6, 1, 10, 30), 0}, "2021-06-01T10:30"},
      {LocalDateTime{-1, 500'000'000}, "1969-12-31T23:59:59.5"},
      {DateTime{seconds_of(2021, 6, 1, 10), 0, NamedZone{"Europe/Stockholm"}}, "2021-06-01T12:00+02:00[Europe/Stockholm]"},
      {DateTime{seconds_of(2021, 1, 15, 10), 0, NamedZone{"Europe/Stockholm"}}, "2021-01-15T11:00+01:00[Europe/Stockholm]"},
      {DateTime{seconds_of(2050, 7, 1, 10), 0, NamedZone{"Europe/Stockholm"}}, "2050-07-01T12:00+02:00[Europe/Stockholm]"},
      {DateTime{seconds_of(2021, 1, 1, 12), 0, OffsetZone{0}}, "2021-01-01T12:00Z"},
      {DateTime{seconds_of(2021, 1, 1, 12), 0, NamedZone{"Europe/London"}}, "2021-01-01T12:00Z[Europe/London]"},
      {DateTime{seconds_of(2021, 1, 1, 12), 0, NamedZone{"No/Such_Zone"}}, "2021-01-01T12:00Z[No/Such_Zone]"},
      {Duration{0, 0, 0, 0}, "PT0S"},
      {Duration{14, 3, 14'706, 500'000'000}, "P1Y2M3DT4H5M6.5S"},
      {Duration{-14, 0, 0, 0}, "P-1Y-2M"},
      {Duration{12, 0, 0, 0}, "P1Y"},
      {Duration{-13, 0, 0, 0}, "P-1Y-1M"},
      {Duration{1, 0, 0, 0}, "P1M"},
      {Duration{0, 14, 0, 0}, "P14D"},
      {Duration{0, 40, 0, 0}, "P40D"},
      {Duration{0, 0, 25 * 3600, 0}, "PT25H"},
      {Duration{0, 0, 90, 0}, "PT1M30S"},
      {Duration{0, 0, -90, 0}, "PT-1M-30S"},
      {Duration{0, 0, 0, -500'000'000}, "PT-0.5S"},
      {Duration{0, 0, 3600, 500'000'000}, "PT1H0.5S"},
      {Duration{0, 0, 0, 1}, "PT0.000000001S"},
      // Floored split of -0.5 s and a mixed-sign -1 h + 30 min: the printed value is the total.
      {Duration{0, 0, -1, 500'000'000}, "PT-0.5S"},
      {Duration{0, 0, -3600, 0}, "PT-1H"},
      {Duration{0, 0, -3601, 999'999'999}, "PT-1H-0.000000001S"},
      {Duration{0, 0, 3599, 1'500'000'000}, "PT1H0.5S"},
      {Duration{0, 2, 1, -1'000'000'000}, "P2D"},
      {Duration{INT64_MIN, INT64_MIN, INT64_MIN, INT32_MIN},
       "P-768614336404564650Y-8M-9223372036854775808DT-2562047788015215H-30M-10.147483648S"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_temporal(c.value), c.text);
  }
  EXPECT_EQ(format_seconds_fraction(5, 500'000'000), "5.5");
  // The whole part is 0 and has no sign of its own, so the minus has to come from the nanoseconds.
  EXPECT_EQ(format_seconds_fraction(0, -250'000'000), "-0.25");
  EXPECT_EQ(format_seconds_fraction(12, 1), "12.000000001");
  EXPECT_EQ(format_seconds_fraction(-7, 0), "-7");
  // 2147483648 s is 596523 h, 14 min and 8 s. That magnitude does not fit a signed 32-bit integer,
  // so the value cannot simply be negated in its own type before it is split.
  EXPECT_EQ(format_offset(INT32_MIN), "-596523:14:08");
}

TEST(Iso8601Format, StoredExtremesPrintWithoutOverflow) {
  EXPECT_EQ(format_date(INT64_MIN).substr(0, 1), "-");
  EXPECT_EQ(format_date(INT64_MAX).substr(0, 1), "+");
  EXPECT_FALSE(format_local_date_time(INT64_MIN, 0).empty());
  // Adding the 86399 s offset to INT64_MAX would pass the end of the type, so the local time
  // cannot be formed by a plain 64-bit addition.
  EXPECT_FALSE(format_date_time(INT64_MAX, 999'999'999, OffsetZone{86'399}).empty());
  EXPECT_FALSE(format_date_time(INT64_MIN, 0, NamedZone{"Europe/Stockholm"}).empty());
}

TEST(Iso8601, CanonicalTextsReadBackToTheSameText) {
  // These are in the formatter's own form, which the round trip needs: 10000-01-01 without the
  // plus would parse too, but would print with it.
  const char* dates[] = {"1970-01-01", "2020-02-29", "+10000-01-01", "-44-03-15", "0000-03-01"};
  for (const char* text : dates) EXPECT_EQ(format_date(*parse_date(text)), text);
  const char* times[] = {"10:30+01:00", "10:30:15Z", "23:59:59.999999999-05:30", "00:00:00.000000001+01:30:45"};
  for (const char* text : times) {
    const auto t = parse_time(text);
    EXPECT_EQ(format_time(t->nanos_of_day, t->offset_seconds), text);
  }
  const char* local_date_times[] = {"2021-06-01T10:30", "1969-12-31T23:59:59.5", "-1-12-31T00:00:01"};
  for (const char* text : local_date_times) {
    const auto v = parse_local_date_time(text);
    EXPECT_EQ(format_local_date_time(v->epoch_seconds, v->nanos), text);
  }
  // The two 02:30 texts name different instants of the same repeated hour. They come back
  // unchanged because the offset tells them apart; without it, both would be read as the earlier
  // one.
  const char* date_times[] = {"2021-06-01T12:00+02:00[Europe/Stockholm]", "2021-10-31T02:30+02:00[Europe/Stockholm]",
                              "2021-10-31T02:30+01:00[Europe/Stockholm]", "2021-01-01T12:00Z[Europe/London]",
                              "2021-01-01T12:00Z", "2050-07-01T12:00+02:00[Europe/Stockholm]",
                              "1900-01-01T00:00-05:00"};
  for (const char* text : date_times) {
    const auto v = parse_date_time(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(format_date_time(v->epoch_seconds, v->nanos, v->zone), text);
  }
  // A text such as P2W has no place in this list, because it comes back as P14D.
  const char* durations[] = {"P1Y2M3DT4H5M6.5S", "P-1Y-2M", "P14D", "PT25H", "PT-1M-30S", "PT-0.5S", "P1M",
                             "PT0.000000001S", "PT0S"};
  for (const char* text : durations) EXPECT_EQ(format_duration(*parse_duration(text)), text);
}

}  // namespace
}  // namespace lumora_query::temporal
