// The map arguments of the temporal functions: calendar fields, clock fields,
// zones and the base values behind the `date`, `time` and `datetime` keys.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "values/iso8601_parse.h"
#include "values/numeric.h"
#include "values/scalar_view.h"
#include "values/temporal_bridge.h"
#include "values/temporal_fns.h"
#include "values/temporal_component.h"
#include "values/temporal_fns_support.h"

namespace lumora_query::temporal_fns {
namespace {

using lumora_graph::ZoneNamed;
using lumora_graph::ZoneOffset;
using numeric::i128;

using temporal::kNanosPerDay;
using temporal::kNanosPerSecond;

QueryError type_error(std::string text) { return QueryError::type(std::move(text)); }

// The pointer looks into the map, so it lives only as long as the map does. A key that is present
// with a null value still gives a pointer, not nullptr.
const Value* entry(const ValueMap& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// A field that must be an integer; none when the key is absent.
std::expected<std::optional<std::int64_t>, QueryError> int_key(const ValueMap& map, std::string_view key,
                                                               std::string_view function) {
  const Value* v = entry(map, key);
  // There are three outcomes: an error, an empty optional for an absent key, or the integer.
  // Callers therefore test twice, first the expected and then the optional inside it.
  if (v == nullptr) return std::optional<std::int64_t>();
  if (const auto i = int_value(*v)) return i;
  // Clock fields are read for several functions and pass an empty name, which selects the message
  // without a function in it.
  if (function.empty()) return std::unexpected(type_error(fmt::format("'{}' must be an integer", key)));
  return std::unexpected(type_error(fmt::format("{}({{...}})'s '{}' must be an integer", function, key)));
}

// Guards the narrowing to 32 bits, where -1 would turn into 4294967295. It isn't a calendar check:
// month 13 passes.
bool fits_u32(std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max(); }

// The products are taken in 128 bits so that the sum can't overflow, whatever 64-bit values the
// fields hold.
i128 wide_time_of_day(const ClockFields& f) {
  return static_cast<i128>(f.hour) * 3600 * kNanosPerSecond + static_cast<i128>(f.minute) * 60 * kNanosPerSecond +
         static_cast<i128>(f.second) * kNanosPerSecond + f.nanosecond;
}

// Local seconds of (day, time of day) for resolving a named zone's offset.
std::int64_t local_seconds_of(std::int64_t day, const ClockFields& f) {
  // Floor division drops the part below a second. Day 1 at 01:00 gives 86400 + 3600 = 90000.
  const i128 s = static_cast<i128>(day) * 86'400 + numeric::floor_div(wide_time_of_day(f), i128{kNanosPerSecond});
  return numeric::narrow(s).value_or(0);  // beyond 64 bits the zone rules read 1970 anyway
}

}  // namespace

std::expected<std::int64_t, QueryError> extract_date_base_epoch_day(std::string_view label, const Value& value) {
  if (const auto* s = value.stored()) {
    if (const auto* d = s->get_if<lumora_graph::Date>()) return d->days;
    // Flooring matters before 1970: epoch second -1 belongs to day -1, while plain division would
    // give day 0.
    if (const auto* l = s->get_if<lumora_graph::LocalDateTime>()) return numeric::floor_div(l->epoch_seconds, std::int64_t{86'400});
    if (const auto* t = s->get_if<lumora_graph::DateTime>()) {
      // The day is the one shown in the value's own zone, so the offset is added before dividing.
      // Epoch second 82800 (23:00 UTC) at +01:00 is 86400 locally, which is day 1, not day 0. The
      // wide type keeps the addition from overflowing.
      const i128 local = static_cast<i128>(t->epoch_seconds) + resolve_offset(t->zone, t->epoch_seconds);
      return static_cast<std::int64_t>(numeric::floor_div(local, i128{86'400}));
    }
  }
  return std::unexpected(
      type_error(fmt::format("'{}' must be a Date, LocalDateTime, or DateTime, got {}", label, value.debug_text())));
}

std::expected<ClockFields, QueryError> extract_time_base(std::string_view label, const Value& value) {
  if (const auto* s = value.stored()) {
    // The two local types leave the zone unset, while Time and DateTime fill it.
    // clock_fields_from_map uses that difference to decide whether a new timezone converts the
    // clock reading or is just attached to it.
    if (const auto* t = s->get_if<lumora_graph::LocalTime>()) return fields_of_time_of_day(t->nanos);
    if (const auto* t = s->get_if<lumora_graph::Time>()) {
      ClockFields f = fields_of_time_of_day(t->nanos_of_day);
      f.zone = ZoneOffset{t->offset_seconds};
      f.offset = t->offset_seconds;
      return f;
    }
    if (const auto* t = s->get_if<lumora_graph::LocalDateTime>()) {
      // floor_mod keeps the remainder in 0..86399 for negative seconds too: -1 gives 86399, or
      // 23:59:59.
      return fields_of_time_of_day(numeric::floor_mod(t->epoch_seconds, std::int64_t{86'400}) * kNanosPerSecond + t->nanos);
    }
    if (const auto* t = s->get_if<lumora_graph::DateTime>()) {
      const std::int32_t o = resolve_offset(t->zone, t->epoch_seconds);
      const i128 local = static_cast<i128>(t->epoch_seconds) + o;
      ClockFields f = fields_of_time_of_day(static_cast<std::int64_t>(numeric::floor_mod(local, i128{86'400})) * kNanosPerSecond +
                                            t->nanos);
      f.zone = t->zone;
      // The offset is stored beside the zone because a named zone alone doesn't tell it; it was
      // resolved at the value's own instant and serves later when no date is known.
      f.offset = o;
      return f;
    }
  }
  return std::unexpected(type_error(
      fmt::format("'{}' must be a LocalTime, Time, LocalDateTime, or DateTime, got {}", label, value.debug_text())));
}

std::expected<DateTimeZone, QueryError> timezone_value_to_tzid(const Value& value) {
  const auto text = text_value(value);
  if (!text) {
    return std::unexpected(
        type_error("'timezone' must be a string offset or IANA zone name, e.g. '+01:00' or 'Europe/Stockholm'"));
  }
  // An offset string is tried before the zone table. A named zone keeps its name, since its offset
  // depends on an instant that isn't known here.
  if (const auto offset = temporal::parse_offset_seconds(*text)) return ZoneOffset{*offset};
  if (temporal::is_known_zone(*text)) return ZoneNamed{std::string(*text)};
  return std::unexpected(
      type_error(fmt::format("'timezone': '{}' isn't a valid UTC offset or a recognized IANA zone name", *text)));
}

std::expected<std::int64_t, QueryError> sub_second_nanos_from_map(std::int64_t base, const ValueMap& map) {
  // Splits the base into three groups of digits, so that a key replaces its own group and leaves
  // the others. With base 123456789 and {microsecond: 5} the parts become 123, 5 and 789, giving
  // 123005789. Without a base, {nanosecond: 123456789} alone is taken whole.
  i128 millis = base / 1'000'000, micros = (base / 1'000) % 1'000, nanos = base % 1'000;
  for (auto [key, part] : {std::pair{"millisecond", &millis}, std::pair{"microsecond", &micros},
                           std::pair{"nanosecond", &nanos}}) {
    auto v = int_key(map, key, "");
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v) *part = **v;
  }
  // The parts are not bounded one by one; a sum beyond 64 bits is out of
  // range for every caller's final check.
  const i128 total = millis * 1'000'000 + micros * 1'000 + nanos;
  return numeric::narrow(total).value_or(std::numeric_limits<std::int64_t>::max());
}

// Works in a fixed order: base value, then timezone, then single fields. The result isn't range
// checked here, so an hour of 25 comes out as it went in. date_known tells whether day may be used
// to resolve a named zone's offset.
std::expected<ClockFields, QueryError> clock_fields_from_map(const ValueMap& map, bool date_known, std::int64_t day) {
  ClockFields f;
  // 'time' takes precedence: when both keys are present, 'datetime' isn't read for the clock.
  if (const Value* base = entry(map, "time")) {
    auto b = extract_time_base("time", *base);
    if (!b) return std::unexpected(std::move(b.error()));
    f = *b;
  } else if (const Value* base = entry(map, "datetime")) {
    auto b = extract_time_base("datetime", *base);
    if (!b) return std::unexpected(std::move(b.error()));
    f = *b;
  }
  if (const Value* tz = entry(map, "timezone")) {
    auto zone = timezone_value_to_tzid(*tz);
    if (!zone) return std::unexpected(std::move(zone.error()));
    // A base without a zone has no instant to preserve, so its clock reading stays as it is and
    // the new zone is attached.
    if (!f.zone) {
      f.offset = 0;
    } else {
      const std::int64_t base_seconds = local_seconds_of(day, f);
      std::int32_t n = f.offset;
      if (const auto* o = std::get_if<ZoneOffset>(&*f.zone)) {
        n = o->seconds;
      } else if (date_known) {
        n = resolve_offset(*f.zone, base_seconds);
      }
      // Stays empty for a named zone without a known date. The clock reading is then kept and the
      // offset falls back to 0.
      std::optional<std::int32_t> w;
      if (const auto* o = std::get_if<ZoneOffset>(&*zone)) {
        w = o->seconds;
      } else if (date_known) {
        // Local seconds minus the old offset give the UTC instant, which is what the new zone's
        // offset must be looked up at.
        w = resolve_offset(*zone, base_seconds - n);
      }
      if (w && *w != n) {
        // The same instant read in the new zone; crossing midnight moves the date too.
        const i128 moved = wide_time_of_day(f) + static_cast<i128>(*w - n) * kNanosPerSecond;
        // With 23:30 at +01:00 and timezone '+03:00', moved is 25:30, which wraps to 01:30 with a
        // day carry of 1. Going back past midnight, -00:30 wraps to 23:30 with a carry of -1. The
        // fields are copied one by one so that f keeps its zone.
        const ClockFields carried = fields_of_time_of_day(static_cast<std::int64_t>(numeric::floor_mod(moved, i128{kNanosPerDay})));
        f.hour = carried.hour;
        f.minute = carried.minute;
        f.second = carried.second;
        f.nanosecond = carried.nanosecond;
        // The carry is only reported; this function doesn't change the date.
        f.day_carry = static_cast<std::int64_t>(numeric::floor_div(moved, i128{kNanosPerDay}));
      }
      f.offset = w.value_or(0);
    }
    f.zone = *zone;
  }
  // Applied after the conversion, so explicit fields are readings in the new zone and aren't
  // shifted. In the example above, {hour: 5} gives 05:30 and the day carry stays 1.
  for (auto [key, field] : {std::pair{"hour", &f.hour}, std::pair{"minute", &f.minute}, std::pair{"second", &f.second}}) {
    auto v = int_key(map, key, "");
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v) *field = **v;
  }
  auto nanos = sub_second_nanos_from_map(f.nanosecond, map);
  if (!nanos) return std::unexpected(std::move(nanos.error()));
  f.nanosecond = *nanos;
  return f;
}

// Tries week, ordinal, quarter and month forms in that order, and the first form whose key is
// present wins. A map with both 'week' and 'month' is read as a week date and its month is
// ignored.
std::expected<CalendarFields, QueryError> calendar_fields_from_map(std::string_view fn, const ValueMap& map,
                                                                   std::span<const std::string_view> allowed) {
  if (const std::string* key = unknown_key(map, allowed)) {
    return std::unexpected(type_error(fmt::format("{}({{...}}) key '{}' isn't a recognized field", fn, *key)));
  }
  std::optional<std::int64_t> base;
  if (const Value* v = entry(map, "date")) {
    auto d = extract_date_base_epoch_day("date", *v);
    if (!d) return std::unexpected(std::move(d.error()));
    base = *d;
  } else if (const Value* v = entry(map, "datetime")) {
    auto d = extract_date_base_epoch_day("datetime", *v);
    if (!d) return std::unexpected(std::move(d.error()));
    base = *d;
  }
  const auto read = [&](std::string_view key) { return int_key(map, key, fn); };
  // Without a base each component is empty, which is how the required-key errors and the defaults
  // below come about.
  const auto component = [&](std::string_view name) -> std::optional<std::int64_t> {
    if (!base) return std::nullopt;
    return temporal::date_component(*base, name);
  };
  const auto fail = [&](std::string_view what) { return std::unexpected(type_error(fmt::format("{}({{...}}){}", fn, what))); };
  // The key's value when present, else the base's component, else none.
  const auto key_or_base = [&](std::string_view key, std::string_view name)
      -> std::expected<std::optional<std::int64_t>, QueryError> {
    auto v = read(key);
    if (!v || *v) return v;
    return component(name);
  };
// Declares var in the current scope and returns from the whole function on an error. What remains
// in var may still be an empty optional.
#define LUMORA_TRY_FIELD(var, expr) \
  auto var = (expr);                \
  if (!var) return std::unexpected(std::move(var.error()))

  if (entry(map, "week") || entry(map, "dayOfWeek")) {
    // The base supplies its week year, which can differ from its calendar year: 2021-01-01 lies in
    // week 53 of 2020.
    LUMORA_TRY_FIELD(y, key_or_base("year", "weekYear"));
    if (!*y) return fail(" requires a 'year' key");
    LUMORA_TRY_FIELD(w, key_or_base("week", "week"));
    // A present key has either given an integer or already returned an error, so w holds a value
    // here. The emptiness test that follows is for an absent key without a base.
    if (entry(map, "week") && !fits_u32(**w)) return fail("'s 'week' is out of range");
    if (!*w) return fail(" requires a 'week' key");
    LUMORA_TRY_FIELD(d, key_or_base("dayOfWeek", "dayOfWeek"));
    const auto result = temporal::epoch_day_from_week_fields(**y, **w, d->value_or(1));
    if (!result) return fail(" has an out-of-range week-date field");
    const auto c = temporal::civil_from_days(*result);
    // The year comes from the result, not from y, because a week can start in the year before: day
    // 1 of week 1 of 2020 is 2019-12-30.
    return CalendarFields{c.year, c.month, c.day};
  }
  if (entry(map, "ordinalDay")) {
    LUMORA_TRY_FIELD(y, key_or_base("year", "year"));
    if (!*y) return fail(" requires a 'year' key");
    LUMORA_TRY_FIELD(o, read("ordinalDay"));
    if (!fits_u32(**o)) return fail("'s 'ordinalDay' is out of range");
    const auto result = temporal::epoch_day_from_ordinal_fields(**y, **o);
    if (!result) return fail(" has an out-of-range ordinalDay field");
    const auto c = temporal::civil_from_days(*result);
    // Day 60 of 2024 gives month 2, day 29; the year is returned as it was read.
    return CalendarFields{**y, c.month, c.day};
  }
  if (entry(map, "quarter") || entry(map, "dayOfQuarter")) {
    LUMORA_TRY_FIELD(y, key_or_base("year", "year"));
    if (!*y) return fail(" requires a 'year' key");
    LUMORA_TRY_FIELD(q, key_or_base("quarter", "quarter"));
    if (entry(map, "quarter") && !fits_u32(**q)) return fail("'s 'quarter' is out of range");
    if (!*q) return fail(" requires a 'quarter' key");
    LUMORA_TRY_FIELD(n, key_or_base("dayOfQuarter", "dayOfQuarter"));
    // The base's position in its quarter carries over: 2024-05-15 is day 45 of its quarter, so
    // {quarter: 3} gives 2024-08-14. Without a base the day defaults to 1.
    const auto result = temporal::epoch_day_from_quarter_fields(**y, **q, n->value_or(1));
    if (!result) return fail(" has an out-of-range quarter-date field");
    const auto c = temporal::civil_from_days(*result);
    return CalendarFields{**y, c.month, c.day};
  }
  LUMORA_TRY_FIELD(y, key_or_base("year", "year"));
  if (!*y) return fail(" requires a 'year' key");
  LUMORA_TRY_FIELD(m, key_or_base("month", "month"));
  // Missing parts come from the base first, then default to 1: {year: 2024} is January 1, and base
  // 2024-05-15 with {month: 2} is 2024-02-15.
  const std::int64_t month = m->value_or(1);
  if (!fits_u32(month)) return fail(fmt::format("'s 'month' is out of range: {}", month));
  LUMORA_TRY_FIELD(d, key_or_base("day", "day"));
  const std::int64_t day = d->value_or(1);
  if (!fits_u32(day)) return fail(fmt::format("'s 'day' is out of range: {}", day));
#undef LUMORA_TRY_FIELD
  // Month and day are checked only for fitting 32 bits, so a day that its month lacks, such as
  // February 31, is returned unchanged.
  return CalendarFields{**y, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)};
}

}  // namespace lumora_query::temporal_fns
