#pragma once

// The temporal functions: the constructors date(), time(), localtime(),
// localdatetime(), datetime() and duration(); the truncation functions
// date.truncate() ... datetime.truncate(); and the reading of their map
// arguments (calendar fields, clock fields, zones, base values).
//
// Every function takes its already evaluated arguments; the constructors take
// the statement's clock reading too and never read the clock themselves.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lumora_query/value.h"
#include "values/temporal.h"

namespace lumora_query::temporal_fns {

using lumora_graph::DateTimeZone;
using temporal::ClockSnapshot;

// ---- Map fields ---------------------------------------------------------

// Calendar fields of a map, not yet validated as a date.
struct CalendarFields {
  std::int64_t year = 0;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
};

// Clock fields (validated by the caller), the zone they are read in and its
// offset. `day_carry` is the number of days the time moved when a base time
// was carried into another zone across midnight.
struct ClockFields {
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t nanosecond = 0;
  std::optional<DateTimeZone> zone;
  std::int32_t offset = 0;
  std::int64_t day_carry = 0;
};

std::expected<CalendarFields, QueryError> calendar_fields_from_map(std::string_view function, const ValueMap& map,
                                                                   std::span<const std::string_view> allowed_keys);
std::expected<ClockFields, QueryError> clock_fields_from_map(const ValueMap& map, bool date_known,
                                                             std::int64_t epoch_day);
std::expected<std::int64_t, QueryError> sub_second_nanos_from_map(std::int64_t base_nanos, const ValueMap& map);
std::expected<std::int64_t, QueryError> extract_date_base_epoch_day(std::string_view label, const Value& value);
std::expected<ClockFields, QueryError> extract_time_base(std::string_view label, const Value& value);
std::expected<DateTimeZone, QueryError> timezone_value_to_tzid(const Value& value);

// ---- Constructors ---------------------------------------------------------

std::expected<Value, QueryError> date_builtin(std::span<const Value> args, const ClockSnapshot& clock);
std::expected<Value, QueryError> time_builtin(std::span<const Value> args, const ClockSnapshot& clock);
std::expected<Value, QueryError> local_time_builtin(std::span<const Value> args, const ClockSnapshot& clock);
std::expected<Value, QueryError> local_date_time_builtin(std::span<const Value> args, const ClockSnapshot& clock);
std::expected<Value, QueryError> date_time_builtin(std::span<const Value> args, const ClockSnapshot& clock);
std::expected<Value, QueryError> duration_builtin(std::span<const Value> args);

// The stored DateTime of a value, or nothing.
const lumora_graph::DateTime* as_date_time(const Value& value);

// ---- Truncation -----------------------------------------------------------

std::expected<Value, QueryError> date_truncate_builtin(std::span<const Value> args);
std::expected<Value, QueryError> time_truncate_builtin(std::span<const Value> args);
std::expected<Value, QueryError> local_time_truncate_builtin(std::span<const Value> args);
std::expected<Value, QueryError> local_date_time_truncate_builtin(std::span<const Value> args);
std::expected<Value, QueryError> date_time_truncate_builtin(std::span<const Value> args);

}  // namespace lumora_query::temporal_fns
