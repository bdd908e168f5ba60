// date(), time(), localtime(), localdatetime(), datetime() and duration():
// from the statement's clock reading, from ISO-8601 text, from a map of
// fields, or by converting another temporal value.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "values/iso8601_parse.h"
#include "values/numeric.h"
#include "values/temporal_bridge.h"
#include "values/temporal_fns.h"
#include "values/temporal_fns_support.h"

namespace lumora_query::temporal_fns {
namespace {

using lumora_graph::ZoneNamed;
using lumora_graph::ZoneOffset;
using numeric::i128;

using temporal::kNanosPerSecond;
using Result = std::expected<Value, QueryError>;

// Builds temporal values for the query functions. The five constructors that take the clock try
// their cases in a fixed order: argument count and null, the clock reading when there is no
// argument, a stored value, text, a map, and at last a type error for whatever is left. Map input
// is first read into CalendarFields and ClockFields, which may still hold impossible values;
// validation follows when they are turned into a day, a time of day or a date-time. duration()
// takes no clock and needs exactly one argument. Problems come back as a QueryError in the result.
QueryError type_error(std::string text) { return QueryError::type(std::move(text)); }

Result stored(PropertyValue v) { return Value(std::move(v)); }

Result unsupported(std::string_view fn, const Value& arg) {
  return std::unexpected(type_error(fmt::format("{}() doesn't support this argument: {}", fn, arg.debug_text())));
}

// The argument-count check and the null check every constructor starts with;
// none when the constructor goes on with `args` (zero or one argument).
std::optional<Result> zero_or_one(std::string_view fn, std::span<const Value> args) {
  // The outer optional says whether the constructor is finished, the inner Result what it then
  // returns. Counting comes before the null test, so two null arguments are an error while a
  // single null gives null.
  if (args.size() > 1) {
    return std::unexpected(
        QueryError::semantic(fmt::format("{}() expects zero or one argument, got {}", fn, args.size())));
  }
  if (args.size() == 1 && is_null_like(args[0])) return Value();
  return std::nullopt;
}

template <class T>
const T* stored_as(const Value& v) {
  const auto* s = v.stored();
  return s ? s->get_if<T>() : nullptr;
}

// The unrecognised-key message when a key of the map is not in `allowed`.
std::optional<QueryError> check_keys(const ValueMap& map, std::span<const std::string_view> allowed,
                                     std::string_view message_format) {
  if (const std::string* key = unknown_key(map, allowed)) {
    // The format is only interpreted at run time, so the compiler does not check it. Callers must
    // pass one '{}' for the key and double the literal braces: 'time({{...}}) key' prints as
    // 'time({...}) key'.
    return type_error(fmt::format(fmt::runtime(message_format), *key));
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 9> kDateKeys = {"year", "month", "day", "week", "dayOfWeek", "ordinalDay",
                                                       "quarter", "dayOfQuarter", "date"};
constexpr std::array<std::string_view, 8> kTimeKeys = {"hour", "minute", "second", "millisecond", "microsecond",
                                                       "nanosecond", "time", "timezone"};
// Without 'timezone' in this list, localtime() refuses a map that names a zone before its clock
// fields are read.
constexpr std::array<std::string_view, 7> kLocalTimeKeys = {"hour", "minute", "second", "millisecond",
                                                            "microsecond", "nanosecond", "time"};
constexpr std::array<std::string_view, 18> kDateTimeKeys = {
    "year",   "month",  "day",         "week",        "dayOfWeek",  "ordinalDay", "quarter", "dayOfQuarter", "hour",
    "minute", "second", "millisecond", "microsecond", "nanosecond", "timezone",   "date",    "time",         "datetime"};
// The order is part of the contract with duration_builtin, which unpacks its values by position.
// All of them are doubles there, so a swap here would compile and silently mix up the units.
constexpr std::array<std::string_view, 10> kDurationKeys = {"years",   "months",  "weeks",        "days",        "hours",
                                                            "minutes", "seconds", "milliseconds", "microseconds",
                                                            "nanoseconds"};

// The epoch day of valid calendar fields, or none.
std::optional<std::int64_t> valid_day(const CalendarFields& c) {
  return temporal::epoch_day_from_civil(c.year, c.month, c.day);
}

// Calendar fields moved by whole days (a base time carried across midnight).
CalendarFields carried(const CalendarFields& c, std::int64_t days) {
  if (days == 0) return c;
  const auto day = valid_day(c);
  if (!day) return c;  // an invalid date is refused by the caller anyway
  const auto moved = numeric::checked_add(*day, days);
  if (!moved) return c;
  // Going through the epoch day lets month and year roll over: 2024-12-31 carried by one day
  // becomes 2025-01-01, which adding to the day field could not do.
  const auto civil = temporal::civil_from_days(*moved);
  return CalendarFields{civil.year, civil.month, civil.day};
}

temporal::DateTimeFields joined(const CalendarFields& c, const ClockFields& f) {
  // Negative clock fields become huge unsigned ones: out of range for the validation.
  return temporal::DateTimeFields{c.year,
                                  c.month,
                                  c.day,
                                  static_cast<std::uint64_t>(f.hour),
                                  static_cast<std::uint64_t>(f.minute),
                                  static_cast<std::uint64_t>(f.second),
                                  static_cast<std::uint64_t>(f.nanosecond)};
}

}  // namespace

const lumora_graph::DateTime* as_date_time(const Value& value) { return stored_as<lumora_graph::DateTime>(value); }

Result date_builtin(std::span<const Value> args, const ClockSnapshot& clock) {
  if (auto early = zero_or_one("date", args)) return std::move(*early);
  if (args.empty()) return stored(lumora_graph::Date{clock.epoch_day});
  const Value& v = args[0];
  if (stored_as<lumora_graph::Date>(v)) return v;
  if (stored_as<lumora_graph::LocalDateTime>(v) || stored_as<lumora_graph::DateTime>(v)) {
    auto day = extract_date_base_epoch_day("date() argument", v);
    if (!day) return std::unexpected(std::move(day.error()));
    return stored(lumora_graph::Date{*day});
  }
  if (const auto text = text_value(v)) {
    if (const auto day = temporal::parse_date(*text)) return stored(lumora_graph::Date{*day});
    return std::unexpected(type_error(fmt::format(
        "'{}' isn't a date string Lumora can parse -- only the calendar forms YYYY-MM-DD/YYYYMMDD/YYYY-MM/YYYYMM/YYYY, "
        "week-date forms YYYY-Www[-D]/YYYYWww[D], and ordinal-date forms YYYY-DDD/YYYYDDD are supported",
        *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    auto fields = calendar_fields_from_map("date", *map, kDateKeys);
    if (!fields) return std::unexpected(std::move(fields.error()));
    // The fields have not been checked as a date yet, so something like 2023-02-30 is caught here,
    // and the message can quote all three fields.
    const auto day = valid_day(*fields);
    if (!day) {
      return std::unexpected(type_error(
          fmt::format("{:04}-{:02}-{:02} isn't a valid calendar date", fields->year, fields->month, fields->day)));
    }
    return stored(lumora_graph::Date{*day});
  }
  return unsupported("date", v);
}

Result time_builtin(std::span<const Value> args, const ClockSnapshot& clock) {
  if (auto early = zero_or_one("time", args)) return std::move(*early);
  if (args.empty()) return stored(lumora_graph::Time{clock.nanos_of_day, 0});
  const Value& v = args[0];
  if (stored_as<lumora_graph::Time>(v)) return v;
  if (stored_as<lumora_graph::LocalTime>(v) || stored_as<lumora_graph::LocalDateTime>(v) ||
      stored_as<lumora_graph::DateTime>(v)) {
    auto base = extract_time_base("time() argument", v);
    if (!base) return std::unexpected(std::move(base.error()));
    // time_of_day_of just multiplies and adds, so the range must hold first: 1:60 would otherwise
    // pass for 2:00.
    if (!clock_in_range(*base)) return std::unexpected(type_error("time() argument has an out-of-range field"));
    return stored(lumora_graph::Time{time_of_day_of(*base), base->offset});
  }
  if (const auto text = text_value(v)) {
    // A bracket marks a zone name. It is looked for before parsing, because a failed parse would
    // only give the general message and not say what is wrong with the text.
    if (text->find('[') != std::string_view::npos) {
      return std::unexpected(type_error(
          "time('...'): named timezones (e.g. '[Europe/Stockholm]') aren't supported, only a fixed UTC offset like "
          "'+01:00'"));
    }
    if (const auto t = temporal::parse_time(*text)) return stored(to_stored(*t));
    return std::unexpected(type_error(fmt::format("'{}' isn't a time string Lumora can parse", *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    if (auto bad = check_keys(*map, kTimeKeys, "time({{...}}) key '{}' isn't a recognized field")) {
      return std::unexpected(std::move(*bad));
    }
    auto f = clock_fields_from_map(*map, false, 0);
    if (!f) return std::unexpected(std::move(f.error()));
    std::int32_t offset = 0;
    // The two ways to get a zone are treated differently. One given under 'timezone' must be a
    // fixed offset, because a named zone has no single offset without a date. The dereference
    // needs the reader to have set a zone whenever this key is present.
    if (map->contains("timezone")) {
      if (const auto* named = std::get_if<ZoneNamed>(&*f->zone)) {
        return std::unexpected(type_error(named_time_zone_message(named->name)));
      }
      offset = std::get<ZoneOffset>(*f->zone).seconds;
    } else if (f->zone) {
      // A zone set without that key keeps the offset the reader already worked out, so even a
      // named one is accepted here and is stored as a fixed offset.
      offset = f->offset;
    }
    if (!clock_in_range(*f)) return std::unexpected(type_error("time({...}) has an out-of-range field"));
    return stored(lumora_graph::Time{time_of_day_of(*f), offset});
  }
  return unsupported("time", v);
}

Result local_time_builtin(std::span<const Value> args, const ClockSnapshot& clock) {
  if (auto early = zero_or_one("localtime", args)) return std::move(*early);
  if (args.empty()) return stored(lumora_graph::LocalTime{clock.nanos_of_day});
  const Value& v = args[0];
  if (stored_as<lumora_graph::LocalTime>(v)) return v;
  if (stored_as<lumora_graph::Time>(v) || stored_as<lumora_graph::LocalDateTime>(v) ||
      stored_as<lumora_graph::DateTime>(v)) {
    auto base = extract_time_base("localtime() argument", v);
    if (!base) return std::unexpected(std::move(base.error()));
    if (!clock_in_range(*base)) return std::unexpected(type_error("localtime() argument has an out-of-range field"));
    // The offset in the base is dropped, not applied: only the clock fields count.
    return stored(lumora_graph::LocalTime{time_of_day_of(*base)});
  }
  if (const auto text = text_value(v)) {
    // White space around the text is removed before parsing, while the error message below quotes
    // the text as it was given.
    if (const auto t = temporal::parse_time_of_day(temporal::trim_unicode_white_space(*text))) {
      return stored(lumora_graph::LocalTime{*t});
    }
    return std::unexpected(type_error(fmt::format("'{}' isn't a local time string Lumora can parse", *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    if (auto bad = check_keys(*map, kLocalTimeKeys, "localtime({{...}}) key '{}' isn't a recognized field")) {
      return std::unexpected(std::move(*bad));
    }
    auto f = clock_fields_from_map(*map, false, 0);
    if (!f) return std::unexpected(std::move(f.error()));
    if (!clock_in_range(*f)) return std::unexpected(type_error("localtime({...}) has an out-of-range field"));
    return stored(lumora_graph::LocalTime{time_of_day_of(*f)});
  }
  return unsupported("localtime", v);
}

Result local_date_time_builtin(std::span<const Value> args, const ClockSnapshot& clock) {
  if (auto early = zero_or_one("localdatetime", args)) return std::move(*early);
  if (args.empty()) {
    // The epoch seconds serve directly as local seconds, so the result is the clock at offset 0,
    // in line with datetime() without arguments.
    return stored(lumora_graph::LocalDateTime{clock.epoch_seconds, static_cast<std::int32_t>(clock.nanos_of_second)});
  }
  const Value& v = args[0];
  if (stored_as<lumora_graph::LocalDateTime>(v)) return v;
  if (stored_as<lumora_graph::DateTime>(v)) {
    // The date and the clock are extracted separately and put together again, so the zone is left
    // behind and the joined fields go through the same validation as those of a map.
    auto day = extract_date_base_epoch_day("localdatetime() argument", v);
    if (!day) return std::unexpected(std::move(day.error()));
    auto clock_fields = extract_time_base("localdatetime() argument", v);
    if (!clock_fields) return std::unexpected(std::move(clock_fields.error()));
    const auto civil = temporal::civil_from_days(*day);
    const auto r = temporal::local_date_time_from_fields(
        joined(CalendarFields{civil.year, civil.month, civil.day}, *clock_fields));
    if (!r) return std::unexpected(type_error("localdatetime() argument has an out-of-range field"));
    return stored(to_stored(*r));
  }
  if (const auto text = text_value(v)) {
    if (const auto t = temporal::parse_local_date_time(*text)) return stored(to_stored(*t));
    return std::unexpected(type_error(fmt::format("'{}' isn't a local date-time string Lumora can parse", *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    auto calendar = calendar_fields_from_map("localdatetime", *map, kDateTimeKeys);
    if (!calendar) return std::unexpected(std::move(calendar.error()));
    auto f = clock_fields_from_map(*map, false, 0);
    if (!f) return std::unexpected(std::move(f.error()));
    // The carry is applied to the date before joining. If the base time moved past midnight and
    // this were skipped, the result would be a whole day off.
    const auto r = temporal::local_date_time_from_fields(joined(carried(*calendar, f->day_carry), *f));
    if (!r) return std::unexpected(type_error("localdatetime({...}) has an out-of-range field"));
    return stored(to_stored(*r));
  }
  return unsupported("localdatetime", v);
}

Result date_time_builtin(std::span<const Value> args, const ClockSnapshot& clock) {
  if (auto early = zero_or_one("datetime", args)) return std::move(*early);
  if (args.empty()) {
    return stored(lumora_graph::DateTime{clock.epoch_seconds, static_cast<std::int32_t>(clock.nanos_of_second),
                                         ZoneOffset{0}});
  }
  const Value& v = args[0];
  if (stored_as<lumora_graph::DateTime>(v)) return v;
  if (const auto* l = stored_as<lumora_graph::LocalDateTime>(v)) {
    // At offset 0 the local seconds and the epoch seconds are the same number, so they are taken
    // over without conversion.
    return stored(lumora_graph::DateTime{l->epoch_seconds, l->nanos, ZoneOffset{0}});
  }
  if (const auto text = text_value(v)) {
    if (const auto t = temporal::parse_date_time(*text)) return stored(to_stored(*t));
    return std::unexpected(type_error(fmt::format("'{}' isn't a date-time string Lumora can parse", *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    auto calendar = calendar_fields_from_map("datetime", *map, kDateTimeKeys);
    if (!calendar) return std::unexpected(std::move(calendar.error()));
    const auto day = valid_day(*calendar);
    // The calendar fields must be read first, because the offset of a named zone depends on the
    // day. An invalid date is not refused yet: it is passed on as unknown, so an error from the
    // clock fields is reported before it.
    auto f = clock_fields_from_map(*map, day.has_value(), day.value_or(0));
    if (!f) return std::unexpected(std::move(f.error()));
    const lumora_graph::DateTimeZone zone = f->zone.value_or(ZoneOffset{0});
    const auto r = temporal::date_time_from_fields(joined(carried(*calendar, f->day_carry), *f), to_temporal_zone(zone));
    if (!r) return std::unexpected(type_error("datetime({...}) has an out-of-range field"));
    // The calculation uses the converted zone, but the result keeps the zone the map reader gave,
    // so a named zone stays named.
    return stored(lumora_graph::DateTime{r->epoch_seconds, r->nanos, zone});
  }
  return unsupported("datetime", v);
}

Result duration_builtin(std::span<const Value> args) {
  if (args.size() != 1) {
    return std::unexpected(
        QueryError::semantic(fmt::format("duration() expects exactly one argument, got {}", args.size())));
  }
  const Value& v = args[0];
  if (is_null_like(v)) return Value();
  if (const auto text = text_value(v)) {
    if (const auto d = temporal::parse_duration(*text)) return stored(to_stored(*d));
    return std::unexpected(type_error(fmt::format(
        "'{}' isn't a duration string Lumora can parse -- only ISO-8601 'PnYnMnWnDTnHnMnS' text is supported, not the "
        "alternate combined date-time duration syntax",
        *text)));
  }
  if (const auto* map = v.get_if<ValueMap>()) {
    if (auto bad = check_keys(*map, kDurationKeys, "duration({{...}}) key '{}' isn't a recognized duration unit")) {
      return std::unexpected(std::move(*bad));
    }
    std::array<double, kDurationKeys.size()> n{};
    for (std::size_t k = 0; k < kDurationKeys.size(); ++k) {
      const auto it = map->find(kDurationKeys[k]);
      if (it == map->end()) continue;
      const auto x = number_value(it->second);
      if (!x) {
        return std::unexpected(type_error(fmt::format("duration({{...}})'s '{}' must be a number", kDurationKeys[k])));
      }
      n[k] = *x;
    }
    const auto [years, months, weeks, days, hours, minutes, seconds, millis, micros, nanos] = n;
    // A field that does not fit is an error, never a saturated value.
    const auto out_of_range = [] { return std::unexpected(type_error("duration({...}) has an out-of-range field")); };
    // All sub-second units are added up in nanoseconds, and a remainder smaller than one
    // nanosecond is cut off: 1.5 milliseconds gives 1,500,000.
    const auto sub_second = numeric::trunc_to_i128(millis * 1e6 + micros * 1e3 + nanos);
    const double total_months = months + years * 12;
    const auto whole_months = numeric::trunc_to_i64(total_months);
    // The fraction of a month moves down into days at 30.436875 days per month, so 1.5 months
    // leaves 1 month and 15.2184375 days. Truncating toward zero gives the fraction the same sign
    // as the whole, so -1.5 months yields the same parts, negated.
    const double day_amount = weeks * 7 + days + (total_months - std::trunc(total_months)) * 30.436875;
    const auto whole_days = numeric::trunc_to_i64(day_amount);
    // The fraction of a day moves on into seconds: 0.2184375 days is 18,873 seconds. Nothing moves
    // the other way, so 25 hours stay 90,000 seconds and never become a day. Rounding absorbs the
    // small errors of double arithmetic, which truncating could turn into a lost nanosecond.
    const auto main_part = numeric::round_to_i128(
        (hours * 3600 + minutes * 60 + seconds + (day_amount - std::trunc(day_amount)) * 86'400) * 1e9);
    // Each conversion is empty when its number does not fit, so all four are tested before one is
    // used.
    if (!sub_second || !whole_months || !whole_days || !main_part) return out_of_range();
    const i128 total = *sub_second + *main_part;
    // The sum is split again, so 1,500 milliseconds become 1 second and 500,000,000 nanos.
    // Division and remainder both cut toward zero, which keeps seconds and nanos from having
    // opposite signs: -1.5 seconds is -1 and -500,000,000.
    const auto whole_seconds = numeric::narrow(total / kNanosPerSecond);
    if (!whole_seconds) return out_of_range();
    return stored(lumora_graph::Duration{*whole_months, *whole_days, *whole_seconds,
                                         static_cast<std::int32_t>(total % kNanosPerSecond)});
  }
  return unsupported("duration", v);
}

}  // namespace lumora_query::temporal_fns
