/*
 * Runs the temporal constructors and truncation functions by name against tables of arguments and
 * expected text. A row goes from run to call, which picks the built-in, and text_of turns the
 * value or error that comes back into one string for an exact comparison, so error wording is
 * pinned as strictly as results. The constructors that depend on the current time read the fixed
 * kClock, which keeps rows without arguments repeatable. Duration fields also get a direct check,
 * because the text form does not show how an amount is split between them.
 */
#include "values/temporal_fns.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temporal_test_support.h"
#include "value_test_support.h"

namespace lumora_query {
namespace {

using namespace testing_values;
using namespace temporal_fns;

// 2021-05-17T10:35:12.5Z as the statement's clock.
const ClockSnapshot kClock = temporal::snapshot_of_instant(temporal::i128{1621247712500} * 1000000);

// Maps the function name used in a row to the C++ built-in by exact match, so a new built-in needs
// a branch here before a row can name it. Only the five constructors for points in time take
// kClock; duration and the truncations work from their arguments alone.
std::expected<Value, QueryError> call(const std::string& fn, const std::vector<Value>& args) {
  if (fn == "date") return date_builtin(args, kClock);
  if (fn == "time") return time_builtin(args, kClock);
  if (fn == "localtime") return local_time_builtin(args, kClock);
  if (fn == "localdatetime") return local_date_time_builtin(args, kClock);
  if (fn == "datetime") return date_time_builtin(args, kClock);
  if (fn == "duration") return duration_builtin(args);
  if (fn == "date.truncate") return date_truncate_builtin(args);
  if (fn == "time.truncate") return time_truncate_builtin(args);
  if (fn == "localtime.truncate") return local_time_truncate_builtin(args);
  if (fn == "localdatetime.truncate") return local_date_time_truncate_builtin(args);
  if (fn == "datetime.truncate") return date_time_truncate_builtin(args);
  // A misspelt name marks the test as failed without stopping it, so the placeholder returned
  // below cannot let the row pass even if its text happens to match, and later rows still run.
  ADD_FAILURE() << "no function " << fn;
  return Value();
}

// One table row. The arguments stand in call order, so a truncation row has the unit first, then
// the value, then an optional map of fields to override.
struct Case {
  std::string fn;
  std::vector<Value> args;
  std::string expected;  // ISO text, "null", or "error: <payload>"
};

// Checks the rows independently of each other: no state passes between them, so they can be
// reordered or removed freely. The arguments are rendered up front because a failure message with
// only the function name would not tell apart the many rows that share it.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += text_of(a) + "; ";
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
    EXPECT_EQ(text_of(call(c.fn, c.args)), c.expected) << c.fn << "(" << shown << ")";
  }
}

const std::string kNotADate = "isn't a valid calendar date";

// Covers each constructor with no argument, a string, a map, another temporal value and unsuitable
// input. Conversions keep the wall-clock reading instead of going through UTC:
// 2021-05-17T23:30-05:00 gives the date 2021-05-17, although it is already the 18th in UTC, and
// 10:00+05:00 gives the local time 10:00. Going the other way, a value without an offset is given
// Z.
TEST(TemporalConstructors, ExamplesTable) {
  // Some rows need arithmetic to follow. 1.5 months is one month plus half of an average Gregorian
  // month of 2,629,746 seconds: 1,314,873 seconds, or 15 days, 5 hours, 14 minutes and 33 seconds.
  // 02:30 on 2021-03-28 is refused in Stockholm because clocks there jump from 02:00 to 03:00.
  // Where the expected text calls debug_text, the row pins the message around the value, not how
  // the value itself is printed.
  run({
      {"date", {}, "2021-05-17"},
      {"datetime", {}, "2021-05-17T10:35:12.5Z"},
      {"localtime", {}, "10:35:12.5"},
      {"date", {S("2021-W01")}, "2021-01-04"},
      {"date", {M({{"year", I(2021)}, {"month", I(2)}, {"day", I(29)}})},
       "error: 2021-02-29 isn't a valid calendar date"},
      {"date", {M({{"date", date("2021-05-17")}, {"day", I(1)}})}, "2021-05-01"},
      {"date", {datetime("2021-05-17T23:30-05:00")}, "2021-05-17"},
      {"date", {time("10:00")}, "error: date() doesn't support this argument: " + time("10:00").debug_text()},
      {"date", {Nul()}, "null"},
      {"date", {S("x")},
       "error: 'x' isn't a date string Lumora can parse -- only the calendar forms "
       "YYYY-MM-DD/YYYYMMDD/YYYY-MM/YYYYMM/YYYY, week-date forms YYYY-Www[-D]/YYYYWww[D], and ordinal-date forms "
       "YYYY-DDD/YYYYDDD are supported"},
      {"time", {S("10:00+01:00")}, "10:00+01:00"},
      {"time", {S("10:00[Europe/Paris]")},
       "error: time('...'): named timezones (e.g. '[Europe/Stockholm]') aren't supported, only a fixed UTC offset "
       "like '+01:00'"},
      {"time", {M({{"hour", I(10)}, {"timezone", S("Europe/Paris")}})},
       "error: 'timezone': 'Europe/Paris' looks like a named timezone (e.g. 'Europe/Stockholm') -- TIME has no "
       "calendar date to resolve a named zone's DST-dependent offset against, only a fixed UTC offset like '+01:00' "
       "is supported"},
      {"time", {M({{"hour", I(24)}})}, "error: time({...}) has an out-of-range field"},
      {"time", {M({{"hours", I(2)}})}, "error: time({...}) key 'hours' isn't a recognized field"},
      {"time", {localtime("10:00")}, "10:00Z"},
      {"time", {datetime("2021-07-01T10:00[Europe/Stockholm]")}, "10:00+02:00"},
      {"localtime", {time("10:00+05:00")}, "10:00"},
      {"localtime", {S("10:00+05:00")}, "error: '10:00+05:00' isn't a local time string Lumora can parse"},
      {"localdatetime", {datetime("2021-07-01T10:00[Europe/Stockholm]")}, "2021-07-01T10:00"},
      {"localdatetime", {date("2021-07-01")},
       "error: localdatetime() doesn't support this argument: " + date("2021-07-01").debug_text()},
      {"localdatetime", {M({{"year", I(2021)}, {"month", I(7)}, {"hour", I(25)}})},
       "error: localdatetime({...}) has an out-of-range field"},
      {"datetime", {localdatetime("2021-07-01T10:00")}, "2021-07-01T10:00Z"},
      {"datetime",
       {M({{"year", I(2021)}, {"month", I(3)}, {"day", I(28)}, {"hour", I(2)}, {"minute", I(30)},
           {"timezone", S("Europe/Stockholm")}})},
       "error: datetime({...}) has an out-of-range field"},
      {"datetime", {M({{"year", I(2021)}, {"month", I(7)}, {"day", I(1)}, {"timezone", S("+02:00")}})},
       "2021-07-01T00:00+02:00"},
      {"datetime", {M({{"year", I(2021)}, {"month", I(7)}, {"timezone", S("Mars/Olympus")}})},
       "error: 'timezone': 'Mars/Olympus' isn't a valid UTC offset or a recognized IANA zone name"},
      {"datetime", {I(1), I(2)}, "error: datetime() expects zero or one argument, got 2"},
      {"duration", {M({{"days", F(1.5)}})}, "P1DT12H"},
      {"duration", {M({{"months", F(1.5)}})}, "P1M15DT5H14M33S"},
      {"duration", {M({{"seconds", I(1)}, {"nanoseconds", I(-500000000)}})}, "PT0.5S"},
      {"duration", {M({{"weeks", S("x")}})}, "error: duration({...})'s 'weeks' must be a number"},
      {"duration", {M({{"week", I(1)}})}, "error: duration({...}) key 'week' isn't a recognized duration unit"},
      {"duration", {M({{"years", F(1e300)}})}, "error: duration({...}) has an out-of-range field"},
      {"duration", {M({{"seconds", F(std::numeric_limits<double>::infinity())}})},
       "error: duration({...}) has an out-of-range field"},
      {"duration", {}, "error: duration() expects exactly one argument, got 0"},
      {"duration", {S("P1Y2M3DT4H5M6.5S")}, "P1Y2M3DT4H5M6.5S"},
      {"duration", {I(5)}, "error: duration() doesn't support this argument: " + I(5).debug_text()},
  });
}

// Compares the stored fields, since durations are held in separate parts and equal text does not
// prove an equal split. The last three fields are days, seconds and nanoseconds.
TEST(TemporalConstructors, DurationFieldsKeepTheSignedSplit) {
  const auto r = duration_builtin(std::vector<Value>{M({{"seconds", I(1)}, {"nanoseconds", I(-500000000)}})});
  // Must stop the test here, because the next line dereferences the result.
  ASSERT_TRUE(r.has_value());
  // One second less 500,000,000 nanoseconds is carried into 0 seconds and 500,000,000 nanoseconds,
  // instead of being kept as 1 and a negative remainder.
  EXPECT_EQ(*r->stored()->get_if<Duration>(), (Duration{0, 0, 0, 500'000'000}));
  // The whole day stays in the day field and only the fraction moves down: 0.5 * 86,400 = 43,200
  // seconds.
  const auto d = duration_builtin(std::vector<Value>{M({{"days", F(1.5)}})});
  EXPECT_EQ(*d->stored()->get_if<Duration>(), (Duration{0, 1, 43'200, 0}));
}

// Exercises the map keys: week, ordinal and quarter dates, a base value whose fields are
// overridden, and sub-second parts that add up, so 1 millisecond and 2000 microseconds make .003.
// A base time with an offset is converted to the requested zone, so 10:00+01:00 becomes
// 12:00+03:00, while a local base time just takes the offset and stays 10:00.
TEST(TemporalMapFields, CalendarAndClockTable) {
  // Week 1 of 2021 starts on Monday 4 January, so week 10 starts 63 days later, on 8 March. The
  // third quarter has 92 days, which makes day 93 the first one refused. Month 13 and month -1
  // fail with different messages: 13 gets as far as the calendar check, with the day defaulted to
  // 1, while -1 is rejected as a field value.
  run({
      {"date", {M({{"year", I(2021)}, {"week", I(1)}})}, "2021-01-04"},
      {"date", {M({{"year", I(2021)}, {"dayOfWeek", I(3)}})}, "error: date({...}) requires a 'week' key"},
      {"date", {M({{"date", date("2021-05-17")}, {"week", I(10)}})}, "2021-03-08"},
      {"date", {M({{"year", I(2020)}, {"ordinalDay", I(366)}})}, "2020-12-31"},
      {"date", {M({{"year", I(2021)}, {"ordinalDay", I(366)}})},
       "error: date({...}) has an out-of-range ordinalDay field"},
      {"date", {M({{"year", I(2021)}, {"quarter", I(3)}})}, "2021-07-01"},
      {"date", {M({{"year", I(2021)}, {"quarter", I(3)}, {"dayOfQuarter", I(93)}})},
       "error: date({...}) has an out-of-range quarter-date field"},
      {"date", {M({{"year", I(2021)}, {"quarter", I(5)}})}, "error: date({...}) has an out-of-range quarter-date field"},
      {"date", {M({{"year", I(2021)}, {"month", I(13)}})}, "error: 2021-13-01 isn't a valid calendar date"},
      {"date", {M({{"year", I(2021)}, {"month", I(-1)}})}, "error: date({...})'s 'month' is out of range: -1"},
      {"date", {M({{"month", I(5)}})}, "error: date({...}) requires a 'year' key"},
      {"date", {M({{"date", date("2021-05-17")}, {"month", I(3)}})}, "2021-03-17"},
      {"date", {M({{"year", F(2021.0)}})}, "error: date({...})'s 'year' must be an integer"},
      {"date", {M({{"date", I(1)}})}, "error: 'date' must be a Date, LocalDateTime, or DateTime, got " + I(1).debug_text()},
      {"time", {M({{"time", time("10:00+01:00")}, {"timezone", S("+03:00")}})}, "12:00+03:00"},
      {"time", {M({{"time", localtime("10:00")}, {"timezone", S("+03:00")}})}, "10:00+03:00"},
      {"time", {M({{"time", time("23:30Z")}, {"timezone", S("+02:00")}})}, "01:30+02:00"},
      {"time", {M({{"hour", F(10.5)}})}, "error: 'hour' must be an integer"},
      {"time", {M({{"nanosecond", I(1000000000)}})}, "error: time({...}) has an out-of-range field"},
      {"time", {M({{"millisecond", I(1)}, {"microsecond", I(2000)}})}, "00:00:00.003Z"},
      {"time", {M({{"timezone", I(1)}})},
       "error: 'timezone' must be a string offset or IANA zone name, e.g. '+01:00' or 'Europe/Stockholm'"},
      {"localtime", {M({{"time", I(1)}})},
       "error: 'time' must be a LocalTime, Time, LocalDateTime, or DateTime, got " + I(1).debug_text()},
      // A base time carried into another zone across midnight carries the date too.
      {"datetime", {M({{"date", date("2021-06-01")}, {"time", time("23:30Z")}, {"timezone", S("+02:00")}})},
       "2021-06-02T01:30+02:00"},
      {"datetime",
       {M({{"date", date("2021-06-01")}, {"time", time("00:30+02:00")}, {"timezone", S("Europe/London")}})},
       "2021-05-31T23:30+01:00[Europe/London]"},
      {"localdatetime", {M({{"date", date("2021-06-01")}, {"time", time("23:30Z")}, {"timezone", S("+02:00")}})},
       "2021-06-02T01:30"},
  });
}

// Truncation comes first and the map is applied to its result: May 17 cut to the month is May 1,
// and day 20 then gives May 20. Unlike in the constructors, a timezone in the map replaces the
// zone and keeps the wall-clock time, so 10:00+05:00 becomes 10:00+01:00.
TEST(TemporalTruncate, ExamplesTable) {
  // A date-time rather than a date, so the rows using it also check that date.truncate accepts one
  // and returns a plain date.
  const Value may17 = datetime("2021-05-17T10:00+02:00");
  // 2021-01-03 is a Sunday, so its week began on 2020-12-28; it belongs to week-year 2020, which
  // began on 2019-12-30. Decades round down, not towards zero, so year -5 falls in the decade
  // starting at -10. In the last row 02:30 is cut to 02:00, which does not exist in Stockholm on
  // that day, hence the error.
  run({
      {"date.truncate", {S("week"), date("2021-01-03")}, "2020-12-28"},
      {"date.truncate", {S("weekYear"), date("2021-01-03")}, "2019-12-30"},
      {"date.truncate", {S("decade"), date("-0005-06-01")}, "-10-01-01"},
      {"date.truncate", {S("hour"), date("2021-01-03")}, "error: date.truncate(): 'hour' isn't a recognized date unit"},
      {"date.truncate", {S("month"), may17, M({{"day", I(20)}})}, "2021-05-20"},
      {"date.truncate", {S("month"), date("2021-06-05"), M({{"day", I(31)}})},
       "error: 2021-06-31 isn't a valid calendar date"},
      {"date.truncate", {S("month"), may17, M({{"dayOfWeek", I(8)}})},
       "error: 'dayOfWeek' must be 1..7 (Monday..Sunday), got 8"},
      {"date.truncate", {S("month"), may17, M({{"dayOfWeek", S("x")}})}, "error: 'dayOfWeek' must be an integer"},
      {"date.truncate", {S("month"), may17, M({{"hour", I(1)}})},
       "error: date.truncate(...)'s map has an unrecognized field 'hour'"},
      {"date.truncate", {S("day"), time("10:00")},
       "error: date.truncate() needs a value with a calendar date (Date, LocalDateTime, or DateTime)"},
      {"date.truncate", {S("day"), I(42)},
       "error: date.truncate() needs a Date, LocalTime, Time, LocalDateTime, or DateTime, got " + I(42).debug_text()},
      {"date.truncate", {S("day"), Nul()}, "null"},
      {"date.truncate", {S("day"), date("2021-01-03"), I(5)},
       "error: date.truncate()'s third argument must be a map, got " + I(5).debug_text()},
      {"date.truncate", {S("day")}, "error: date.truncate() expects 2 or 3 arguments, got 1"},
      {"date.truncate", {I(1), date("2021-01-03")}, "error: date.truncate()'s first argument must be a unit string"},
      {"time.truncate", {S("hour"), time("10:35:12+05:00")}, "10:00+05:00"},
      {"time.truncate", {S("hour"), time("10:35:12+05:00"), M({{"timezone", S("+01:00")}})}, "10:00+01:00"},
      {"time.truncate", {S("hour"), time("10:35:12+05:00"), M({{"timezone", S("Europe/Paris")}})},
       "error: 'timezone': 'Europe/Paris' looks like a named timezone (e.g. 'Europe/Stockholm') -- TIME has no "
       "calendar date to resolve a named zone's DST-dependent offset against, only a fixed UTC offset like '+01:00' "
       "is supported"},
      {"time.truncate", {S("day"), localtime("10:35")}, "00:00Z"},
      {"time.truncate", {S("nanosecond"), localtime("10:35")},
       "error: time.truncate(): 'nanosecond' isn't a recognized time unit"},
      // A date-time in a named zone keeps its zone's offset at that instant.
      {"time.truncate", {S("hour"), datetime("2021-07-01T10:35[Europe/Stockholm]")}, "10:00+02:00"},
      {"time.truncate", {S("hour"), date("2021-07-01")},
       "error: time.truncate() needs a value with a time-of-day (LocalTime, Time, LocalDateTime, or DateTime)"},
      {"localtime.truncate", {S("minute"), localtime("10:35:12.5"), M({{"second", I(30)}})}, "10:35:30"},
      {"localtime.truncate", {S("minute"), localtime("10:35:12.5"), M({{"hour", I(24)}})},
       "error: truncate(...)'s map has an out-of-range field"},
      {"localdatetime.truncate", {S("day"), localdatetime("2021-05-17T10:35")}, "2021-05-17T00:00"},
      {"localdatetime.truncate", {S("hour"), date("2021-05-17")}, "2021-05-17T00:00"},
      {"localdatetime.truncate", {S("fortnight"), date("2021-05-17")},
       "error: localdatetime.truncate(): 'fortnight' isn't a recognized unit"},
      {"datetime.truncate", {S("day"), datetime("2021-05-17T10:35+02:00")}, "2021-05-17T00:00+02:00"},
      {"datetime.truncate", {S("day"), datetime("2021-05-17T10:35+02:00"), M({{"timezone", S("Europe/London")}})},
       "2021-05-17T00:00+01:00[Europe/London]"},
      {"datetime.truncate", {S("month"), datetime("2021-05-17T10:35+02:00"), M({{"day", I(15)}})},
       "2021-05-15T00:00+02:00"},
      {"datetime.truncate",
       {S("hour"), datetime("2021-03-28T02:30+01:00"), M({{"timezone", S("Europe/Stockholm")}})},
       "error: datetime.truncate() produced an out-of-range value"},
  });
}

}  // namespace
}  // namespace lumora_query
