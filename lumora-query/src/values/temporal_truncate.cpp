// date.truncate(), time.truncate(), localtime.truncate(),
// localdatetime.truncate() and datetime.truncate(): a temporal value cut back
// to the start of a unit, then optionally some of its fields set.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "values/numeric.h"
#include "values/temporal_arith.h"
#include "values/temporal_bridge.h"
#include "values/temporal_component.h"
#include "values/temporal_fns.h"
#include "values/temporal_fns_support.h"

namespace lumora_query::temporal_fns {
namespace {

using lumora_graph::ZoneNamed;
using lumora_graph::ZoneOffset;

using temporal::kNanosPerSecond;
using Result = std::expected<Value, QueryError>;

QueryError type_error(std::string text) { return QueryError::type(std::move(text)); }

// Borrows from the caller's argument span: the pointers refer to its elements, so this must not
// outlive the call. A null map stands for both a missing and a null third argument.
struct TruncateArgs {
  std::string_view unit;
  const Value* value = nullptr;
  const ValueMap* map = nullptr;
};

// Checks the shape of the call only. A wrong count is a semantic error, a wrong kind of argument a
// type error; the unit's spelling is checked later, when the value is truncated.
std::expected<TruncateArgs, QueryError> parse_truncate_args(std::string_view fn, std::span<const Value> args) {
  if (args.size() != 2 && args.size() != 3) {
    return std::unexpected(QueryError::semantic(fmt::format("{}() expects 2 or 3 arguments, got {}", fn, args.size())));
  }
  const auto unit = text_value(args[0]);
  if (!unit) return std::unexpected(type_error(fmt::format("{}()'s first argument must be a unit string", fn)));
  TruncateArgs out{*unit, &args[1], nullptr};
  // An explicit null map counts as no map, so it sets no fields and raises no error.
  if (args.size() == 3 && !is_null_like(args[2])) {
    out.map = args[2].get_if<ValueMap>();
    if (out.map == nullptr) {
      return std::unexpected(
          type_error(fmt::format("{}()'s third argument must be a map, got {}", fn, args[2].debug_text())));
    }
  }
  return out;
}

// Returns the error itself when a key is unknown and nothing when the map is acceptable, so a
// filled result means failure.
std::optional<QueryError> validate_truncate_map_keys(std::string_view fn, const ValueMap* map,
                                                     std::span<const std::string_view> keys) {
  if (map == nullptr) return std::nullopt;
  if (const std::string* key = unknown_key(*map, keys)) {
    return type_error(fmt::format("{}(...)'s map has an unrecognized field '{}'", fn, *key));
  }
  return std::nullopt;
}

// An absent key gives an empty optional, which callers take as keeping the truncated field.
std::expected<std::optional<std::int64_t>, QueryError> int_entry(const ValueMap& map, std::string_view key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::optional<std::int64_t>();
  if (const auto i = int_value(it->second)) return i;
  return std::unexpected(type_error(fmt::format("'{}' must be an integer", key)));
}

// Replaces year, month and day together and validates the date only once they are all set, so the
// order of the keys can't matter. From 2023-01-01, {year: 2024, month: 2, day: 29} is accepted,
// though February 29 doesn't exist in 2023.
std::expected<std::int64_t, QueryError> apply_date_overrides(std::int64_t day, const ValueMap* map) {
  if (map == nullptr) return day;
  const auto civil = temporal::civil_from_days(day);
  std::int64_t year = civil.year, month = civil.month, dom = civil.day;
  for (auto [key, field] : {std::pair{"year", &year}, std::pair{"month", &month}, std::pair{"day", &dom}}) {
    auto v = int_entry(*map, key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) continue;
    // Month and day are narrowed to 32 bits below, so a value outside that range must be stopped
    // here or it would wrap into another number. The year stays 64 bits wide and needs no such
    // check.
    if (field != &year && (**v < 0 || **v > std::numeric_limits<std::uint32_t>::max())) {
      return std::unexpected(type_error(fmt::format("'{}' is out of range: {}", key, **v)));
    }
    *field = **v;
  }
  auto result = temporal::epoch_day_from_civil(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(dom));
  if (!result) {
    return std::unexpected(type_error(fmt::format("{:04}-{:02}-{:02} isn't a valid calendar date", year, month, dom)));
  }
  // The weekday is set last, on the date that the other keys produced, and moves it within its
  // week: 2024-05-15 is a Wednesday, and dayOfWeek 1 turns it into 2024-05-13.
  const auto it = map->find("dayOfWeek");
  if (it != map->end()) {
    const auto weekday = int_value(it->second);
    if (!weekday) return std::unexpected(type_error("'dayOfWeek' must be an integer"));
    result = temporal::set_iso_weekday(*result, *weekday);
    if (!result) {
      return std::unexpected(type_error(fmt::format("'dayOfWeek' must be 1..7 (Monday..Sunday), got {}", *weekday)));
    }
  }
  return *result;
}

// Fields replace the truncated ones; they aren't added to them. A time cut back to 14:00 with
// {minute: 15, nanosecond: 5} becomes 14:15:00.000000005. A 'timezone' key is left to the callers.
std::expected<std::int64_t, QueryError> apply_time_overrides(std::int64_t t, const ValueMap* map) {
  if (map == nullptr) return t;
  auto nanos = sub_second_nanos_from_map(t % kNanosPerSecond, *map);
  if (!nanos) return std::unexpected(std::move(nanos.error()));
  ClockFields f = fields_of_time_of_day(t);
  // The sub-second part was merged separately, so it takes the place of the nanoseconds split from
  // t.
  f.nanosecond = *nanos;
  for (auto [key, field] : {std::pair{"hour", &f.hour}, std::pair{"minute", &f.minute}, std::pair{"second", &f.second}}) {
    auto v = int_entry(*map, key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v) *field = **v;
  }
  // Checked once after all fields are in place, because neither the map's integers nor the
  // combined sub-second part has been bounded until now.
  if (!clock_in_range(f)) return std::unexpected(type_error("truncate(...)'s map has an out-of-range field"));
  return time_of_day_of(f);
}

// The steps every truncation function starts with. Null for a null value.
struct Prepared {
  TruncateArgs args;
  BetweenOperand operand;
};

// The result has three states: an error, an empty optional for a null value, or the prepared
// operand. The value is classified last, so between_operand isn't called for a null.
std::expected<std::optional<Prepared>, QueryError> prepare(std::string_view fn, std::span<const Value> args,
                                                           std::span<const std::string_view> keys) {
  auto parsed = parse_truncate_args(fn, args);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (auto bad = validate_truncate_map_keys(fn, parsed->map, keys)) return std::unexpected(std::move(*bad));
  // Comes after the argument and key checks, so a malformed call fails even when its value is
  // null.
  if (is_null_like(*parsed->value)) return std::optional<Prepared>();
  auto operand = between_operand(fn, *parsed->value);
  if (!operand) return std::unexpected(std::move(operand.error()));
  return std::optional<Prepared>(Prepared{*parsed, std::move(*operand)});
}

// These lists decide which keys a function accepts, and a key outside its list is an error, not
// ignored. A field added to the override functions must be added here too before a map can set it.
constexpr std::array<std::string_view, 4> kDateKeys = {"year", "month", "day", "dayOfWeek"};
// 'timezone' appears only in the lists of the two functions whose result carries a zone or an
// offset.
constexpr std::array<std::string_view, 7> kTimeKeys = {"hour",        "minute",     "second",  "millisecond",
                                                       "microsecond", "nanosecond", "timezone"};
constexpr std::array<std::string_view, 6> kLocalTimeKeys = {"hour",        "minute",     "second",
                                                            "millisecond", "microsecond", "nanosecond"};
constexpr std::array<std::string_view, 10> kLocalDateTimeKeys = {"year",   "month",  "day",         "dayOfWeek",
                                                                 "hour",   "minute", "second",      "millisecond",
                                                                 "microsecond", "nanosecond"};
constexpr std::array<std::string_view, 11> kDateTimeKeys = {"year",        "month",      "day",     "dayOfWeek",
                                                            "hour",        "minute",     "second",  "millisecond",
                                                            "microsecond", "nanosecond", "timezone"};

// The truncated time of day of a value that has one, with the map's overrides.
std::expected<std::int64_t, QueryError> truncated_time(std::string_view fn, const Prepared& p) {
  if (!p.operand.time_of_day) {
    return std::unexpected(type_error(
        fmt::format("{}() needs a value with a time-of-day (LocalTime, Time, LocalDateTime, or DateTime)", fn)));
  }
  // Only time units are tried here, unlike in truncated_date_time, and the value's date plays no
  // part.
  const auto t = temporal::truncate_time_unit(*p.operand.time_of_day, p.args.unit);
  if (!t) return std::unexpected(type_error(fmt::format("{}(): '{}' isn't a recognized time unit", fn, p.args.unit)));
  return apply_time_overrides(*t, p.args.map);
}

// The truncated local day and time of day of a value with a date.
struct LocalParts {
  std::int64_t day;
  std::int64_t time;
};

std::expected<LocalParts, QueryError> truncated_date_time(std::string_view fn, const Prepared& p) {
  if (!p.operand.day) {
    return std::unexpected(type_error(
        fmt::format("{}() needs a value with a calendar date (Date, LocalDateTime, or DateTime)", fn)));
  }
  // The time starts at 0 because a date unit clears it: 2024-05-15T14:30 cut to 'month' is
  // 2024-05-01T00:00.
  LocalParts parts{*p.operand.day, 0};
  if (const auto day = temporal::truncate_date_unit(*p.operand.day, p.args.unit)) {
    // A unit that both helpers know is treated as a date unit, since the time helper runs only
    // when this one finds nothing.
    parts.day = *day;
  } else if (const auto t = temporal::truncate_time_unit(p.operand.time_of_day.value_or(0), p.args.unit)) {
    // A time unit keeps the day: 'hour' turns 14:30 into 14:00 on the same date. A plain Date has
    // no time of day and counts as midnight.
    parts.time = *t;
  } else {
    return std::unexpected(type_error(fmt::format("{}(): '{}' isn't a recognized unit", fn, p.args.unit)));
  }
  // Both override steps read the same map, each taking its own keys. The date is handled first, so
  // its error is the one reported when both parts are wrong.
  auto day = apply_date_overrides(parts.day, p.args.map);
  if (!day) return std::unexpected(std::move(day.error()));
  auto time = apply_time_overrides(parts.time, p.args.map);
  if (!time) return std::unexpected(std::move(time.error()));
  return LocalParts{*day, *time};
}

// The common frame: arguments, map keys, null, classification; then `body`.
template <class Body>
Result truncate_with(std::string_view fn, std::span<const Value> args, std::span<const std::string_view> keys,
                     Body body) {
  auto p = prepare(fn, args, keys);
  if (!p) return std::unexpected(std::move(p.error()));
  // An empty optional means the value was null: the function answers null and body isn't run.
  if (!*p) return Value();
  return body(**p);
}

// Gives nullptr both without a map and without the key, so callers can fall back to the value's
// own zone in either case.
const Value* timezone_entry(const ValueMap* map) {
  if (map == nullptr) return nullptr;
  const auto it = map->find("timezone");
  return it == map->end() ? nullptr : &it->second;
}

}  // namespace

Result date_truncate_builtin(std::span<const Value> args) {
  return truncate_with("date.truncate", args, kDateKeys, [](const Prepared& p) -> Result {
    if (!p.operand.day) {
      return std::unexpected(
          type_error("date.truncate() needs a value with a calendar date (Date, LocalDateTime, or DateTime)"));
    }
    // Time units are refused here, because a Date has nowhere to keep the result, while
    // datetime.truncate accepts them.
    const auto day = temporal::truncate_date_unit(*p.operand.day, p.args.unit);
    if (!day) {
      return std::unexpected(type_error(fmt::format("date.truncate(): '{}' isn't a recognized date unit", p.args.unit)));
    }
    auto result = apply_date_overrides(*day, p.args.map);
    if (!result) return std::unexpected(std::move(result.error()));
    return Value(PropertyValue(lumora_graph::Date{*result}));
  });
}

Result time_truncate_builtin(std::span<const Value> args) {
  constexpr std::string_view fn = "time.truncate";
  return truncate_with(fn, args, kTimeKeys, [fn](const Prepared& p) -> Result {
    auto t = truncated_time(fn, p);
    if (!t) return std::unexpected(std::move(t.error()));
    // The offset comes from the map's timezone if there is one, then from the value itself, and is
    // 0 for a value with no zone.
    std::int32_t offset = 0;
    if (const Value* tz = timezone_entry(p.args.map)) {
      auto zone = timezone_value_to_tzid(*tz);
      if (!zone) return std::unexpected(std::move(zone.error()));
      // A Time stores a plain offset and no date, so a zone whose offset varies with the date
      // can't be kept. After this return the variant must hold a ZoneOffset, which the std::get
      // below relies on.
      if (const auto* named = std::get_if<ZoneNamed>(&*zone)) {
        return std::unexpected(type_error(named_time_zone_message(named->name)));
      }
      offset = std::get<ZoneOffset>(*zone).seconds;
    } else if (const auto* dt = as_date_time(*p.args.value)) {
      // A date-time keeps the offset its zone has at its instant, as time() does.
      offset = resolve_offset(dt->zone, dt->epoch_seconds);
    } else if (p.operand.zone) {
      // std::get throws on a named zone, so the date-time branch has to come before this one.
      offset = std::get<ZoneOffset>(*p.operand.zone).seconds;
    }
    // The new offset doesn't move the clock: 14:30+01:00 cut to the hour with timezone '+03:00' is
    // 14:00+03:00. This differs from clock_fields_from_map, which converts a base time to the new
    // zone.
    return Value(PropertyValue(lumora_graph::Time{*t, offset}));
  });
}

Result local_time_truncate_builtin(std::span<const Value> args) {
  constexpr std::string_view fn = "localtime.truncate";
  return truncate_with(fn, args, kLocalTimeKeys, [fn](const Prepared& p) -> Result {
    auto t = truncated_time(fn, p);
    if (!t) return std::unexpected(std::move(t.error()));
    // An offset or zone on the value is dropped; only its truncated time of day is kept.
    return Value(PropertyValue(lumora_graph::LocalTime{*t}));
  });
}

Result local_date_time_truncate_builtin(std::span<const Value> args) {
  constexpr std::string_view fn = "localdatetime.truncate";
  return truncate_with(fn, args, kLocalDateTimeKeys, [fn](const Prepared& p) -> Result {
    auto parts = truncated_date_time(fn, p);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // A 'year' override can push the day count far out, so both the product and the sum are
    // checked for 64-bit overflow.
    const auto midnight = numeric::checked_mul(parts->day, 86'400);
    const auto seconds = midnight ? numeric::checked_add(*midnight, parts->time / kNanosPerSecond) : std::nullopt;
    if (!seconds) return std::unexpected(type_error("localdatetime.truncate() produced an out-of-range value"));
    // The time is split into whole seconds and the rest: day 1 at 01:00:00.5 is stored as 90000
    // seconds and 500000000 nanoseconds.
    return Value(PropertyValue(
        lumora_graph::LocalDateTime{*seconds, static_cast<std::int32_t>(parts->time % kNanosPerSecond)}));
  });
}

Result date_time_truncate_builtin(std::span<const Value> args) {
  constexpr std::string_view fn = "datetime.truncate";
  return truncate_with(fn, args, kDateTimeKeys, [fn](const Prepared& p) -> Result {
    auto parts = truncated_date_time(fn, p);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // The value's own zone is the default, and a value without one is read at offset 0. A map
    // entry replaces either.
    lumora_graph::DateTimeZone zone = p.operand.zone.value_or(ZoneOffset{0});
    if (const Value* tz = timezone_entry(p.args.map)) {
      auto z = timezone_value_to_tzid(*tz);
      if (!z) return std::unexpected(std::move(z.error()));
      zone = std::move(*z);
    }
    // The local fields are read in the chosen zone as they are: a new zone
    // reinterprets them, it does not convert them.
    const auto civil = temporal::civil_from_days(parts->day);
    // The local day and time are split back into fields because date_time_from_fields needs them
    // together with the zone to find the instant. The casts to unsigned below rely on the range
    // check in apply_time_overrides.
    const ClockFields clock = fields_of_time_of_day(parts->time);
    const temporal::DateTimeFields fields{civil.year,
                                          civil.month,
                                          civil.day,
                                          static_cast<std::uint64_t>(clock.hour),
                                          static_cast<std::uint64_t>(clock.minute),
                                          static_cast<std::uint64_t>(clock.second),
                                          static_cast<std::uint64_t>(clock.nanosecond)};
    const auto r = temporal::date_time_from_fields(fields, to_temporal_zone(zone));
    if (!r) return std::unexpected(type_error("datetime.truncate() produced an out-of-range value"));
    // The stored seconds are the UTC instant, not the local reading: 2024-05-15T14:30+02:00 cut to
    // 'day' is local midnight, which is 22:00 UTC on May 14. The zone is kept beside it, so a
    // named zone keeps its name.
    return Value(PropertyValue(lumora_graph::DateTime{r->epoch_seconds, r->nanos, std::move(zone)}));
  });
}

}  // namespace lumora_query::temporal_fns
