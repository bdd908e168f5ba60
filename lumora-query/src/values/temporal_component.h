#pragma once

// Named components of temporal values (d.year, t.hour, dt.timezone, dur.minutesOfHour) and the
// units that truncation moves a day or a time of day back to. Names match exactly, case
// included; a name that does not apply gives nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lumora_query/query_error.h"
#include "values/calendar.h"
#include "values/temporal.h"

namespace lumora_query::temporal {

// An integer component, or the text of `offset` and `timezone`.
using Component = std::variant<std::int64_t, std::string>;

// The component of a temporal value: nothing when the value has no such component, a type
// error when an integer component does not fit 64 bits (epochMillis, nanoseconds, ...).
std::expected<std::optional<Component>, QueryError> temporal_component(const TemporalValue& value,
                                                                         std::string_view name);

std::optional<std::int64_t> date_component(std::int64_t epoch_day, std::string_view name);
std::optional<std::int64_t> local_time_component(std::int64_t nanos_of_day, std::string_view name);
// A clock component of the time of day of a local seconds value (floored modulo of a day).
std::optional<std::int64_t> date_time_clock_component(i128 local_seconds, std::int32_t nanos, std::string_view name);
// Computed in 128 bits: the sub-second totals of a duration may not fit 64 bits.
std::optional<i128> duration_component(const Duration& duration, std::string_view name);

// The first day of the calendar unit (millennium ... day) that holds the day, or nothing for an
// unknown unit or a result year outside the year range.
std::optional<std::int64_t> truncate_date_unit(std::int64_t epoch_day, std::string_view unit);
// The time of day rounded down to the clock unit (day ... microsecond), or nothing.
std::optional<std::int64_t> truncate_time_unit(std::int64_t nanos_of_day, std::string_view unit);

}  // namespace lumora_query::temporal
