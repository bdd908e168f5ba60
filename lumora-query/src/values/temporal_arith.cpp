/*
 * Shifts dates, times and date-times by durations, adds, subtracts and scales durations, and
 * measures the distance between two temporal values. Arithmetic enters through
 * apply_temporal_arith, which looks for a duration operand and hands the work to shift or to the
 * duration helpers; an empty optional tells the caller that the operands do not combine here.
 * Distances run through duration_between_builtin: between_operand splits both arguments,
 * between_components measures them, and the compute callback picks the parts to report. Time
 * totals are built in 128 bits, because the nanoseconds of a 64-bit count of seconds do not fit in
 * 64. No state is kept between calls.
 */
#include "values/temporal_arith.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "values/scalar_view.h"
#include "values/temporal.h"
#include "values/time_zone.h"
#include "values/temporal_bridge.h"

namespace lumora_query {
namespace {

using lumora_graph::Date;
using lumora_graph::DateTime;
using lumora_graph::LocalDateTime;
using lumora_graph::LocalTime;
using lumora_graph::Time;
using lumora_graph::ZoneNamed;
using lumora_graph::ZoneOffset;
using numeric::i128;

// These two are 128-bit so that products with them are computed in 128 bits; the constants of the
// same names in temporal.h are 64-bit.
constexpr i128 kNanosPerSecond = 1'000'000'000;
constexpr i128 kNanosPerDay = i128{86'400} * kNanosPerSecond;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The minimum of a signed type has no positive counterpart, so these values are tested for before
// a sign is flipped.
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

QueryError type_error(std::string_view text) { return QueryError::type(std::string(text)); }

// The time part of a duration in nanoseconds.
i128 time_part(const Duration& d) { return static_cast<i128>(d.seconds) * kNanosPerSecond + d.nanos; }

// Splits a nanosecond total into seconds and nanos, both carrying its sign.
std::optional<Duration> with_time_total(std::int64_t months, std::int64_t days, i128 total) {
  // Division truncates toward zero: -1,500,000,000 gives -1 second and -500,000,000 nanoseconds.
  // More seconds than 64 bits hold give nothing.
  const auto seconds = numeric::narrow(total / kNanosPerSecond);
  if (!seconds) return std::nullopt;
  return Duration{months, days, *seconds, static_cast<std::int32_t>(total - static_cast<i128>(*seconds) * kNanosPerSecond)};
}

// Flips the four fields separately, and gives nothing if one of them holds its type's minimum,
// since that negation would overflow.
std::optional<Duration> negate(const Duration& d) {
  if (d.months == kI64Min || d.days == kI64Min || d.seconds == kI64Min || d.nanos == kI32Min) return std::nullopt;
  return Duration{-d.months, -d.days, -d.seconds, -d.nanos};
}

// The pointer is borrowed from the stored value; null means that the operand is not a duration,
// which the operator dispatch relies on.
const Duration* as_duration(const Value& v) {
  const auto* s = v.stored();
  return s ? s->get_if<Duration>() : nullptr;
}

// ---- Date shift ----------------------------------------------------------

std::optional<std::int64_t> date_shift(std::int64_t day, const Duration& d, bool subtract) {
  // A date has no clock, so the time part counts just by its whole days, truncated toward zero: 36
  // hours move the date by 1 day, 23 hours by none. Truncation treats both signs alike, so the
  // sign can be applied later.
  const auto carry = numeric::narrow(time_part(d) / kNanosPerDay);
  if (!carry) return std::nullopt;
  const auto n = numeric::checked_add(d.days, *carry);
  if (!n) return std::nullopt;
  // The negations below would overflow on the minimum, so it is turned away first.
  if (subtract && (d.months == kI64Min || *n == kI64Min)) return std::nullopt;
  // Months go before days, because the length of the months crossed depends on the starting date.
  // The opposite order can land on another day.
  const auto shifted = temporal::add_months_to_epoch_day(day, subtract ? -d.months : d.months);
  if (!shifted) return std::nullopt;
  const auto result = numeric::checked_add(*shifted, subtract ? -*n : *n);
  // The day count may fit 64 bits and still lie outside the supported years, so the final date is
  // tested as well.
  if (!result || !temporal::year_in_range(temporal::civil_from_days(*result).year)) return std::nullopt;
  return result;
}

// ---- Time-of-day shift ---------------------------------------------------

std::int64_t time_of_day_shift(std::int64_t nanos_of_day, const Duration& d, bool subtract) {
  // Months and days of the duration have no effect on a time of day.
  const i128 t = time_part(d);
  const i128 moved = static_cast<i128>(nanos_of_day) + (subtract ? -t : t);
  // Wraps around midnight in both directions, so this shift cannot fail: 01:00 minus 2 hours is -1
  // hour, and the floored remainder makes it 23:00.
  return static_cast<std::int64_t>(numeric::floor_mod(moved, kNanosPerDay));
}

// ---- Date-time shift -----------------------------------------------------

struct LocalInstant {
  std::int64_t seconds = 0;  // local wall-clock seconds read as UTC
  std::int32_t nanos = 0;
};

// The shift of a local date-time: months first (the day of month clamped),
// then the days and the time part carried through the day.
std::optional<LocalInstant> local_shift(LocalInstant local, const Duration& delta) {
  // Floor division keeps the second of the day within 0 to 86,399 before 1970 too: -1 second is
  // day -1, second 86,399. Truncation would give day 0 and a negative time.
  const std::int64_t day = numeric::floor_div(local.seconds, kSecondsPerDay);
  const std::int64_t second_of_day = local.seconds - day * kSecondsPerDay;
  const auto day1 = temporal::add_months_to_epoch_day(day, delta.months);
  if (!day1) return std::nullopt;
  // Joins the clock reading with the days, seconds and nanoseconds of the duration in one total,
  // so parts of mixed sign cancel out before a day is carried. For 2024-01-31T23:00 plus 1 month
  // and 2 hours, the date is already 29 February and the total is 25 hours.
  const i128 t = static_cast<i128>(second_of_day) * kNanosPerSecond + local.nanos + delta.nanos +
                 static_cast<i128>(delta.seconds) * kNanosPerSecond + static_cast<i128>(delta.days) * kNanosPerDay;
  // The floored carry leaves a rest from 0 up to just under one day, also for a negative total.
  // The 25 hours above give carry 1 and rest 1 hour, hence 2024-03-01T01:00.
  const i128 carry = numeric::floor_div(t, kNanosPerDay);
  const i128 rest = t - carry * kNanosPerDay;
  const auto day2 = numeric::narrow(static_cast<i128>(*day1) + carry);
  if (!day2) return std::nullopt;
  const auto seconds = numeric::narrow(static_cast<i128>(*day2) * kSecondsPerDay + rest / kNanosPerSecond);
  if (!seconds) return std::nullopt;
  return LocalInstant{*seconds, static_cast<std::int32_t>(rest % kNanosPerSecond)};
}

// Subtraction becomes the addition of a negated duration, so months still go first. Because of the
// clamping it does not undo an addition: 31 January 2024 plus 1 month is 29 February, and minus 1
// month that is 29 January.
std::optional<Duration> signed_delta(const Duration& d, bool subtract) { return subtract ? negate(d) : d; }

std::optional<LocalDateTime> local_date_time_shift(const LocalDateTime& v, const Duration& d, bool subtract) {
  const auto delta = signed_delta(d, subtract);
  if (!delta) return std::nullopt;
  const auto r = local_shift({v.epoch_seconds, v.nanos}, *delta);
  if (!r) return std::nullopt;
  return LocalDateTime{r->seconds, r->nanos};
}

// The UTC seconds of a local wall-clock reading in a named zone: in an
// overlap the earlier instant; in a gap the reading moves forward by the
// gap's length (the offset in force before the gap is applied, which lands
// after it). Readings the zone rules cannot place keep `fallback_offset`.
std::optional<std::int64_t> utc_of_local_in_named_zone(std::int64_t local_seconds, const ZoneNamed& zone,
                                                       std::int32_t fallback_offset) {
  // An empty result can mean a gap, an unknown zone or a day beyond the zone years; the test below
  // tells the gap from the other two.
  if (const auto r = temporal::utc_from_local_and_named_zone(local_seconds, zone.name)) return r->utc_seconds;
  const bool placeable = temporal::is_known_zone(zone.name) &&
                         temporal::day_in_zone_years(numeric::floor_div(local_seconds, kSecondsPerDay));
  if (!placeable) return numeric::checked_sub(local_seconds, fallback_offset);
  // A gap: the offset in force a day before lies before the transition.
  const std::int32_t before = resolve_offset(DateTimeZone{zone}, local_seconds - kSecondsPerDay);
  // With an offset of 3,600 before a one-hour gap starting at 02:00, the local reading 02:30
  // becomes 01:30 UTC. The zone is then at 7,200, so it shows as 03:30.
  return numeric::checked_sub(local_seconds, before);
}

// Works on the wall clock: the instant is turned into local time, shifted there and turned back
// into UTC. Hours move the wall clock just as days do, so 24 hours and 1 day give the same result
// even over a night in which the offset changes.
std::optional<DateTime> date_time_shift(const DateTime& v, const Duration& d, bool subtract) {
  const auto delta = signed_delta(d, subtract);
  if (!delta) return std::nullopt;
  // Taken at the original instant, where an offset is unambiguous; a local reading can have two in
  // an overlap.
  const std::int32_t offset = resolve_offset(v.zone, v.epoch_seconds);
  const auto local = numeric::checked_add(v.epoch_seconds, offset);
  if (!local) return std::nullopt;
  const auto r = local_shift({*local, v.nanos}, *delta);
  if (!r) return std::nullopt;
  // A named zone is asked again at the new local time, so that a shift across
  // a daylight-saving change keeps the wall clock.
  std::optional<std::int64_t> utc;
  // Noon plus 1 day over a night that skips an hour is noon again, 23 hours later in UTC.
  if (const auto* named = std::get_if<ZoneNamed>(&v.zone)) {
    utc = utc_of_local_in_named_zone(r->seconds, *named, offset);
  } else {
    // A fixed offset is the same before and after the shift, so the one added above is taken off
    // again.
    utc = numeric::checked_sub(r->seconds, offset);
  }
  if (!utc) return std::nullopt;
  return DateTime{*utc, r->nanos, v.zone};
}

// ---- Combinations --------------------------------------------------------

using TemporalResult = std::expected<std::optional<Value>, QueryError>;

// The filled optional marks the combination as handled, as opposed to the empty one that shift
// returns for other values.
TemporalResult stored_result(PropertyValue v) { return std::optional<Value>(Value(std::move(v))); }

// A temporal value (not a duration) shifted by a duration.
TemporalResult shift(const PropertyValue& t, const Duration& d, bool subtract) {
  if (const auto* date = t.get_if<Date>()) {
    const auto r = date_shift(date->days, d, subtract);
    if (!r) return std::unexpected(type_error("date +/- duration produced an out-of-range date"));
    return stored_result(Date{*r});
  }
  if (const auto* lt = t.get_if<LocalTime>()) return stored_result(LocalTime{time_of_day_shift(lt->nanos, d, subtract)});
  if (const auto* tm = t.get_if<Time>()) {
    // The offset stays as it was; the local time alone is moved.
    return stored_result(Time{time_of_day_shift(tm->nanos_of_day, d, subtract), tm->offset_seconds});
  }
  if (const auto* ldt = t.get_if<LocalDateTime>()) {
    const auto r = local_date_time_shift(*ldt, d, subtract);
    if (!r) return std::unexpected(type_error("local date-time +/- duration produced an out-of-range value"));
    return stored_result(*r);
  }
  if (const auto* dt = t.get_if<DateTime>()) {
    auto r = date_time_shift(*dt, d, subtract);
    if (!r) return std::unexpected(type_error("date-time +/- duration produced an out-of-range value"));
    return stored_result(std::move(*r));
  }
  // Reached by stored values that are none of the five types above, which is no error here: the
  // caller sees that no temporal rule applied.
  return std::optional<Value>();
}

}  // namespace

std::optional<Duration> add_duration(const Duration& a, const Duration& b) {
  const auto months = numeric::checked_add(a.months, b.months);
  const auto days = numeric::checked_add(a.days, b.days);
  if (!months || !days) return std::nullopt;
  // Nanoseconds carry into seconds here: 1 s 700 ms plus 600 ms is 2 s 300 ms. Nothing carries
  // from seconds into days or from days into months, as their lengths vary.
  const i128 total = (static_cast<i128>(a.seconds) + b.seconds) * kNanosPerSecond + a.nanos + b.nanos;
  return with_time_total(*months, *days, total);
}

std::optional<Duration> sub_duration(const Duration& a, const Duration& b) {
  const auto neg = negate(b);
  if (!neg) return std::nullopt;
  return add_duration(a, *neg);
}

// Works downward from months to days to time, handing on the fraction left at each step. Half of 1
// month gives 0 months and 15.2184375 days, so 15 days, and the remaining 0.2184375 of a day
// becomes 18,873 seconds.
std::expected<Duration, QueryError> scale_duration(const Duration& d, double x) {
  const auto out_of_range = [] { return std::unexpected(type_error("duration * number produced an out-of-range duration")); };
  const double m = x * static_cast<double>(d.months);
  const auto months = numeric::trunc_to_i64(m);
  if (!months) return out_of_range();
  // The fraction keeps the sign of the product, so a negative factor carries negative days down.
  const double dd = x * static_cast<double>(d.days) + (m - std::trunc(m)) * 30.436875;
  const auto days = numeric::trunc_to_i64(dd);
  if (!days) return out_of_range();
  const auto scaled = numeric::trunc_to_i128(x * static_cast<double>(time_part(d)));
  // Rounded rather than truncated, because the fraction of a day is seldom exact in binary and
  // truncation could lose a nanosecond.
  const auto carried = numeric::round_to_i128((dd - std::trunc(dd)) * 86'400.0 * 1e9);
  if (!scaled || !carried) return out_of_range();
  // The time total is not carried up into days: 12 hours times 4 stays 172,800 seconds with 0
  // days.
  const auto r = with_time_total(*months, *days, *scaled + *carried);
  if (!r) return out_of_range();
  return *r;
}

std::expected<std::optional<Value>, QueryError> apply_temporal_arith(ArithOp op, const Value& lhs, const Value& rhs) {
  const Duration* dl = as_duration(lhs);
  const Duration* dr = as_duration(rhs);
  const PropertyValue* sl = lhs.stored();
  const PropertyValue* sr = rhs.stored();
  switch (op) {
    case ArithOp::Add:
      // Two durations must be tested for first: both are stored values as well, and shift would
      // answer them with an empty optional.
      if (dl && dr) {
        const auto r = add_duration(*dl, *dr);
        if (!r) return std::unexpected(type_error("duration addition overflow"));
        return stored_result(*r);
      }
      if (dr && sl) return shift(*sl, *dr, false);
      if (dl && sr) return shift(*sr, *dl, false);
      break;
    case ArithOp::Sub:
      if (dl && dr) {
        const auto r = sub_duration(*dl, *dr);
        if (!r) return std::unexpected(type_error("duration subtraction overflow"));
        return stored_result(*r);
      }
      // There is no mirrored case as in addition: a duration minus a date is not a combination and
      // falls through to the empty result.
      if (dr && sl) return shift(*sl, *dr, true);
      break;
    case ArithOp::Mul: {
      if (dl) {
        if (const auto x = scalar_view(rhs); x && x->is_number()) {
          auto r = scale_duration(*dl, x->as_double());
          if (!r) return std::unexpected(std::move(r.error()));
          return stored_result(*r);
        }
      }
      // Multiplication takes the number on either side; division below accepts a duration on the
      // left alone.
      if (dr) {
        if (const auto x = scalar_view(lhs); x && x->is_number()) {
          auto r = scale_duration(*dr, x->as_double());
          if (!r) return std::unexpected(std::move(r.error()));
          return stored_result(*r);
        }
      }
      break;
    }
    case ArithOp::Div:
      if (dl) {
        if (const auto x = scalar_view(rhs); x && x->is_number()) {
          const double divisor = x->as_double();
          // Tested before the reciprocal is formed, so that zero gets its own message rather than
          // the out-of-range one. The comparison also matches negative zero.
          if (divisor == 0.0) return std::unexpected(type_error("division by zero"));
          auto r = scale_duration(*dl, 1.0 / divisor);
          if (!r) return std::unexpected(std::move(r.error()));
          return stored_result(*r);
        }
      }
      break;
    case ArithOp::Mod:
    case ArithOp::Pow:
      break;
  }
  return std::optional<Value>();
}

// ---- Duration functions ----------------------------------------------------

std::expected<BetweenOperand, QueryError> between_operand(std::string_view name, const Value& value) {
  if (const auto* s = value.stored()) {
    // A part the value does not have stays empty instead of becoming zero, since
    // between_components must know whether a date is present.
    if (const auto* d = s->get_if<Date>()) return BetweenOperand{d->days, std::nullopt, std::nullopt};
    if (const auto* t = s->get_if<LocalTime>()) return BetweenOperand{std::nullopt, t->nanos, std::nullopt};
    if (const auto* t = s->get_if<Time>()) {
      return BetweenOperand{std::nullopt, t->nanos_of_day, DateTimeZone{ZoneOffset{t->offset_seconds}}};
    }
    if (const auto* t = s->get_if<LocalDateTime>()) {
      // Floored, so that the time of day is not negative for readings before 1970.
      const std::int64_t day = numeric::floor_div(t->epoch_seconds, kSecondsPerDay);
      const std::int64_t tod = (t->epoch_seconds - day * kSecondsPerDay) * 1'000'000'000 + t->nanos;
      return BetweenOperand{day, tod, std::nullopt};
    }
    if (const auto* t = s->get_if<DateTime>()) {
      // Day and time are those shown in the value's own zone. The zone is passed on with them, so
      // that elapsed can find the instant again.
      const i128 local = static_cast<i128>(t->epoch_seconds) + resolve_offset(t->zone, t->epoch_seconds);
      const i128 day = numeric::floor_div(local, i128{kSecondsPerDay});
      const i128 tod = (local - day * kSecondsPerDay) * kNanosPerSecond + t->nanos;
      // floor(local / 86,400) of a 64-bit instant plus a 32-bit offset fits 64 bits.
      return BetweenOperand{static_cast<std::int64_t>(day), static_cast<std::int64_t>(tod), t->zone};
    }
  }
  return std::unexpected(QueryError::type(fmt::format(
      "{}() needs a Date, LocalTime, Time, LocalDateTime, or DateTime, got {}", name, value.debug_text())));
}

namespace {

std::optional<temporal::DateTimeZone> zone_of(const BetweenOperand& o) {
  if (!o.zone) return std::nullopt;
  return to_temporal_zone(*o.zone);
}

// The days are separate parameters because between_components moves the start date by months, or
// borrows a date, while time and zone stay those of the operand. A missing time counts as
// midnight.
i128 elapsed(std::int64_t start_day, const BetweenOperand& a, std::int64_t end_day, const BetweenOperand& b) {
  return temporal::elapsed_ns(start_day, a.time_of_day.value_or(0), zone_of(a), end_day, b.time_of_day.value_or(0),
                              zone_of(b));
}

QueryError out_of_range_operand(std::string_view name) {
  return QueryError::type(fmt::format("{}() got a date outside the supported range", name));
}

}  // namespace

std::expected<BetweenComponents, QueryError> between_components(std::string_view name, const BetweenOperand& a,
                                                                 const BetweenOperand& b) {
  if (a.day && b.day) {
    const auto ca = temporal::civil_from_days(*a.day);
    const auto cb = temporal::civil_from_days(*b.day);
    // Difference of the calendar months alone, ignoring the day of the month: 31 January to 1
    // March 2024 gives 2.
    const i128 m0 = (static_cast<i128>(cb.year) * 12 + cb.month) - (static_cast<i128>(ca.year) * 12 + ca.month);
    const i128 k = static_cast<i128>(cb.day) - static_cast<i128>(ca.day);
    // The day difference lies between -30 and 30, so dividing by 32 drops one month exactly when
    // the last one is incomplete, in both directions. For 31 January to 1 March, (64 - 30) / 32 is
    // 1; for a start on 1 March and an end on 31 January, -34 / 32 is -1.
    const auto first = numeric::narrow((32 * m0 + k) / 32);
    if (!first) return std::unexpected(out_of_range_operand(name));
    std::int64_t months = *first;
    // Stored values outside the calendar's years cannot be shifted: that is a
    // value out of range, not a broken invariant.
    auto shifted = temporal::add_months_to_epoch_day(*a.day, months);
    if (!shifted) return std::unexpected(out_of_range_operand(name));
    // The estimate ignored times and zones, so this checks whether the moved start overshoots the
    // end. From 15 January 12:00 to 15 February 10:00 the estimate is 1 month and the probe is -2
    // hours, so months drops to 0.
    const i128 probe = elapsed(*shifted, a, *b.day, b);
    if (months >= 1 && probe < 0) --months;
    if (months <= -1 && probe > 0) ++months;
    // Shifted again from the original start, not from the already moved date, whose day of the
    // month may have been clamped.
    shifted = temporal::add_months_to_epoch_day(*a.day, months);
    if (!shifted) return std::unexpected(out_of_range_operand(name));
    // The remainder starts at the moved date, the total at the original one; the callbacks choose
    // between the two.
    return BetweenComponents{months, elapsed(*shifted, a, *b.day, b), elapsed(*a.day, a, *b.day, b)};
  }
  // At least one end has no date: it is read on the other end's date.
  const std::int64_t day_a = a.day.value_or(b.day.value_or(0));
  const std::int64_t day_b = b.day.value_or(a.day.value_or(0));
  const i128 total = elapsed(day_a, a, day_b, b);
  // Without two dates no months are counted, so remainder and total are the same.
  return BetweenComponents{0, total, total};
}

std::expected<Duration, QueryError> duration_between(std::string_view name, const BetweenComponents& c) {
  // Days truncate toward zero while seconds are floored, so nanoseconds are never negative: a
  // remainder of -1.5 seconds gives 0 days, -2 seconds and 500,000,000 nanoseconds.
  const i128 days = c.remainder / kNanosPerDay;
  const i128 r = c.remainder - days * kNanosPerDay;
  const i128 seconds = numeric::floor_div(r, kNanosPerSecond);
  const auto d = numeric::narrow(days);
  if (!d) return std::unexpected(out_of_range_operand(name));
  return Duration{c.months, *d, static_cast<std::int64_t>(seconds), static_cast<std::int32_t>(r - seconds * kNanosPerSecond)};
}

// Reports the whole months and drops the remainder.
std::expected<Duration, QueryError> duration_in_months(std::string_view, const BetweenComponents& c) {
  return Duration{c.months, 0, 0, 0};
}

std::expected<Duration, QueryError> duration_in_days(std::string_view name, const BetweenComponents& c) {
  // Uses the total, so months are included as days; a partial day is dropped toward zero, and -36
  // hours give -1.
  const auto d = numeric::narrow(c.total / kNanosPerDay);
  if (!d) return std::unexpected(out_of_range_operand(name));
  return Duration{0, *d, 0, 0};
}

std::expected<Duration, QueryError> duration_in_seconds(std::string_view name, const BetweenComponents& c) {
  // Floored as in duration_between, so a negative distance also has nanoseconds from 0 to
  // 999,999,999.
  const i128 seconds = numeric::floor_div(c.total, kNanosPerSecond);
  const auto s = numeric::narrow(seconds);
  if (!s) return std::unexpected(out_of_range_operand(name));
  return Duration{0, 0, *s, static_cast<std::int32_t>(c.total - seconds * kNanosPerSecond)};
}

std::expected<Value, QueryError> duration_between_builtin(std::string_view name, std::span<const Value> args,
                                                          BetweenCompute compute) {
  if (args.size() != 2) {
    return std::unexpected(
        QueryError::semantic(fmt::format("{}() expects exactly two arguments, got {}", name, args.size())));
  }
  // Comes before the operands are decomposed, so a null next to a value of the wrong type gives
  // Null and not a type error.
  if (is_null_like(args[0]) || is_null_like(args[1])) return Value();
  auto start = between_operand(name, args[0]);
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = between_operand(name, args[1]);
  if (!end) return std::unexpected(std::move(end.error()));
  auto parts = between_components(name, *start, *end);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // The callback alone sets the four functions apart; all steps before it are shared.
  auto d = compute(name, *parts);
  if (!d) return std::unexpected(std::move(d.error()));
  return Value(PropertyValue(*d));
}

}  // namespace lumora_query
