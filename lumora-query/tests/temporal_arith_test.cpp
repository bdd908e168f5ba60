/*
 * Checks temporal arithmetic at the level of query values: the operators through
 * arith::apply_arith and the duration functions through duration_between_builtin. The operator
 * table compares text, which lets one column hold both results and errors. The tests of duration
 * functions and of bare Duration structs compare fields instead, in the order months, days,
 * seconds, nanoseconds, because how an amount is split between the parts is itself under test.
 */
#include "values/temporal_arith.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temporal_test_support.h"
#include "value_test_support.h"
#include "values/arith.h"

namespace lumora_query {
namespace {

using namespace testing_values;

// The operands are in written order, which matters: a duration may stand left of a date for +, but
// not for -.
struct ArithCase {
  Value lhs;
  ArithOp op;
  Value rhs;
  std::string expected;  // ISO text of the result, or "error: ..."
};

// Beyond the notes in the table, the rows pin these rules. A time of day wraps at midnight and
// ignores whole days, so 23:00 plus two hours is 01:00 and P1D changes nothing. A zero divisor is
// an error even as the double -0.0, rather than an infinite result. Subtracting two dates has no
// meaning for the operator and ends in the general arithmetic error. Infinite, NaN and oversized
// factors, and sums at the 64-bit limits, must report an error instead of wrapping.
TEST(TemporalArith, ShiftsAndDurationsTable) {
  // The expected operand errors are assembled from debug_text() of the same values, so a change in
  // the debug format does not break those rows.
  const std::vector<ArithCase> cases = {
      // Months first, the day of month clamped.
      {date("2024-01-31"), ArithOp::Add, duration("P1M"), "2024-02-29"},
      {date("2023-01-31"), ArithOp::Add, duration("P1M"), "2023-02-28"},
      {date("2024-03-31"), ArithOp::Sub, duration("P1M"), "2024-02-29"},
      {duration("P1M"), ArithOp::Add, date("2024-01-31"), "2024-02-29"},
      // Whole days of the time part count; the rest is dropped.
      {date("2024-01-01"), ArithOp::Add, duration("PT36H"), "2024-01-02"},
      {date("2024-01-01"), ArithOp::Sub, duration("PT36H"), "2023-12-31"},
      {localtime("23:00"), ArithOp::Add, duration("PT2H"), "01:00"},
      {localtime("01:00"), ArithOp::Sub, duration("PT2H"), "23:00"},
      {localtime("10:00"), ArithOp::Add, duration("P1D"), "10:00"},
      {time("23:00+05:00"), ArithOp::Add, duration("PT2H"), "01:00+05:00"},
      {localdatetime("2024-01-31T23:30"), ArithOp::Add, duration("P1M"), "2024-02-29T23:30"},
      {localdatetime("2024-02-29T23:30"), ArithOp::Add, duration("PT1H"), "2024-03-01T00:30"},
      {localdatetime("1969-12-31T23:59:59.5"), ArithOp::Add, duration("PT0.5S"), "1970-01-01T00:00"},
      {datetime("2021-06-01T10:00+02:00"), ArithOp::Sub, duration("P1DT1H"), "2021-05-31T09:00+02:00"},
      // A named zone keeps the wall clock across a daylight-saving change.
      {datetime("2021-03-27T12:00[Europe/Stockholm]"), ArithOp::Add, duration("P1D"),
       "2021-03-28T12:00+02:00[Europe/Stockholm]"},
      {datetime("2021-10-31T12:00[Europe/Stockholm]"), ArithOp::Sub, duration("P1D"),
       "2021-10-30T12:00+02:00[Europe/Stockholm]"},
      // In the autumn overlap the earlier offset; in the spring gap the reading moves on by the gap.
      {datetime("2021-10-30T02:30[Europe/Stockholm]"), ArithOp::Add, duration("P1D"),
       "2021-10-31T02:30+02:00[Europe/Stockholm]"},
      {datetime("2021-03-27T02:30[Europe/Stockholm]"), ArithOp::Add, duration("P1D"),
       "2021-03-28T03:30+02:00[Europe/Stockholm]"},
      {datetime("2021-03-13T02:30[America/New_York]"), ArithOp::Add, duration("P1D"),
       "2021-03-14T03:30-04:00[America/New_York]"},
      {duration("P1D"), ArithOp::Add, duration("PT1H"), "P1DT1H"},
      {duration("PT1S"), ArithOp::Sub, duration("PT1.5S"), "PT-0.5S"},
      {duration("P1M"), ArithOp::Mul, F(1.5), "P1M15DT5H14M33S"},
      {I(2), ArithOp::Mul, duration("P1D"), "P2D"},
      {duration("PT1H"), ArithOp::Div, I(4), "PT15M"},
      {duration("PT1H"), ArithOp::Div, I(0), "error: division by zero"},
      {duration("PT1H"), ArithOp::Div, F(-0.0), "error: division by zero"},
      {duration("P1D"), ArithOp::Mul, F(std::numeric_limits<double>::infinity()),
       "error: duration * number produced an out-of-range duration"},
      {duration("P1M"), ArithOp::Mul, F(1e300), "error: duration * number produced an out-of-range duration"},
      {duration("PT1S"), ArithOp::Mul, F(std::numeric_limits<double>::quiet_NaN()),
       "error: duration * number produced an out-of-range duration"},
      {date("2024-01-01"), ArithOp::Sub, date("2023-01-01"),
       "error: arithmetic needs two numbers (or, for +, two strings) -- got " + date("2024-01-01").debug_text() +
           " and " + date("2023-01-01").debug_text()},
      {duration("P1D"), ArithOp::Sub, date("2024-01-01"),
       "error: arithmetic needs two numbers (or, for +, two strings) -- got " + duration("P1D").debug_text() +
           " and " + date("2024-01-01").debug_text()},
      {date("+999999999-12-31"), ArithOp::Add, duration("P1D"), "error: date +/- duration produced an out-of-range date"},
      {Dur(std::numeric_limits<std::int64_t>::max(), 0, 0), ArithOp::Add, duration("P1M"),
       "error: duration addition overflow"},
      {duration("P1M"), ArithOp::Sub, Dur(std::numeric_limits<std::int64_t>::min(), 0, 0),
       "error: duration subtraction overflow"},
      {localdatetime("2021-01-01T00:00"), ArithOp::Sub, Dur(0, std::numeric_limits<std::int64_t>::min(), 0),
       "error: local date-time +/- duration produced an out-of-range value"},
      {datetime("2021-01-01T00:00Z"), ArithOp::Add, Dur(0, std::numeric_limits<std::int64_t>::max(), 0),
       "error: date-time +/- duration produced an out-of-range value"},
  };
  for (const auto& c : cases) {
    // text_of is used on the result as well as on the operands. EXPECT lets the later rows run
    // after a mismatch, and the operator appears in the message as its enumerator's number.
    EXPECT_EQ(text_of(arith::apply_arith(c.op, c.lhs, c.rhs)), c.expected)
        << text_of(c.lhs) << " op " << static_cast<int>(c.op) << " " << text_of(c.rhs);
  }
}

TEST(TemporalArith, ScaledAndSummedDurationsKeepTheSignedSplit) {
  // Seconds and nanoseconds share a sign: 1 s minus 1.5 s is 0 seconds and -500,000,000
  // nanoseconds, not -1 second and +500,000,000.
  EXPECT_EQ(*sub_duration(Duration{0, 0, 1, 0}, Duration{0, 0, 1, 500'000'000}), (Duration{0, 0, 0, -500'000'000}));
  // The half month is carried down into days and seconds. It equals 1,314,873 seconds, half of a
  // twelfth of the average Gregorian year of 365.2425 days, which is 15 days (1,296,000 s) and
  // 18,873 s.
  EXPECT_EQ(*scale_duration(Duration{1, 0, 0, 0}, 1.5), (Duration{1, 15, 18'873, 0}));
  // Here -1.5 s splits into -1 second and -500,000,000 nanoseconds, rounding the seconds towards
  // zero.
  EXPECT_EQ(*scale_duration(Duration{0, 0, 3, 0}, -0.5), (Duration{0, 0, -1, -500'000'000}));
}

// The name and the function are passed on separately, so a row has to pair them correctly itself.
struct BetweenCase {
  std::string name;
  BetweenCompute compute;
  Value start, end;
  Duration expected;
};

// Months are counted before days: from 31 January one month lands on 29 February 2024, and one
// more day reaches 1 March. If one side lacks a zone, wall clocks are compared, so 10:00 against
// 10:00+02:00 is zero; if one side lacks a date, just the times of day count, a date standing for
// midnight.
TEST(DurationFunctions, BetweenTable) {
  // The -1.5 s row expects -2 seconds plus 500,000,000 nanoseconds, a floored split unlike the one
  // sums and scaling give. The Stockholm row is 82,800 s, or 23 hours, because the clocks go
  // forward between the two noons.
  const std::vector<BetweenCase> cases = {
      {"duration.between", duration_between, date("2024-01-31"), date("2024-03-01"), {1, 1, 0, 0}},
      {"duration.between", duration_between, date("2024-03-01"), date("2024-01-31"), {-1, -1, 0, 0}},
      {"duration.inDays", duration_in_days, date("2024-01-01"), date("2024-03-01"), {0, 60, 0, 0}},
      {"duration.inMonths", duration_in_months, date("2024-01-31"), date("2024-02-29"), {0, 0, 0, 0}},
      {"duration.between", duration_between, localtime("10:00"), localtime("09:30"), {0, 0, -1800, 0}},
      {"duration.inSeconds", duration_in_seconds, datetime("2021-01-01T00:00:01.5Z"), datetime("2021-01-01T00:00Z"),
       {0, 0, -2, 500'000'000}},
      {"duration.between", duration_between, localdatetime("2021-01-01T10:00"), datetime("2021-01-01T10:00+02:00"),
       {0, 0, 0, 0}},
      {"duration.between", duration_between, time("10:00+01:00"), time("10:00Z"), {0, 0, 3600, 0}},
      {"duration.between", duration_between, date("2024-01-01"), localtime("12:00"), {0, 0, 43'200, 0}},
      {"duration.between", duration_between, datetime("2021-03-27T12:00[Europe/Stockholm]"),
       datetime("2021-03-28T12:00[Europe/Stockholm]"), {0, 0, 82'800, 0}},
  };
  for (const auto& c : cases) {
    const Value args[] = {c.start, c.end};
    const auto r = duration_between_builtin(c.name, args, c.compute);
    // A failed ASSERT leaves the test at that row, since the lines below dereference the result.
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().payload();
    // stored() may give null for a value that is not a stored one, so it is tested before get_if
    // is called on it.
    const auto* d = r->stored() ? r->stored()->get_if<Duration>() : nullptr;
    ASSERT_NE(d, nullptr) << r->debug_text();
    EXPECT_EQ(*d, c.expected) << c.name << " " << text_of(c.start) << " " << text_of(c.end) << " gave " << text_of(*r);
  }
}

// A wrong number of arguments is a Semantic error, a wrong kind of argument a Type error, and a
// null beside a valid date gives null without an error.
TEST(DurationFunctions, ArgumentErrorsAndNulls) {
  const Value one[] = {date("2024-01-01")};
  const auto count = duration_between_builtin("duration.between", one, duration_between);
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().kind(), QueryErrorKind::Semantic);
  EXPECT_EQ(count.error().payload(), "duration.between() expects exactly two arguments, got 1");

  const Value with_null[] = {Nul(), date("2024-01-01")};
  EXPECT_TRUE(duration_between_builtin("duration.between", with_null, duration_between)->is_null());

  // The message must quote the offending argument, here the integer, and not the valid date beside
  // it.
  const Value with_int[] = {I(1), date("2024-01-01")};
  const auto wrong = duration_between_builtin("duration.between", with_int, duration_between);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), QueryErrorKind::Type);
  EXPECT_EQ(wrong.error().payload(),
            "duration.between() needs a Date, LocalTime, Time, LocalDateTime, or DateTime, got " + I(1).debug_text());
}

}  // namespace
}  // namespace lumora_query
