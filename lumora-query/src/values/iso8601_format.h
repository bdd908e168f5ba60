#pragma once

// The one text form of every temporal value: ISO-8601 extended forms in which seconds and
// fractions appear only when not zero, fractions lose their trailing zeros, and a year outside
// 0 to 9999 carries an explicit sign and no padding.

#include <cstdint>
#include <string>

#include "values/temporal.h"

namespace lumora_query::temporal {

std::string format_date(std::int64_t epoch_day);                   // 2021-06-01, +10000-01-01, -44-03-15
std::string format_time_of_day(std::int64_t nanos_of_day);          // 10:30, 10:30:05, 10:30:00.5
std::string format_local_time(std::int64_t nanos_of_day);           // as format_time_of_day
std::string format_offset(std::int32_t offset_seconds);             // Z, +01:00, -05:30, +01:30:45
std::string format_time(std::int64_t nanos_of_day, std::int32_t offset_seconds);  // 10:30+01:00
std::string format_local_date_time(std::int64_t epoch_seconds, std::int32_t nanos);  // 2021-06-01T10:30
// The local date-time in the zone, its offset, and for a named zone the name in brackets.
std::string format_date_time(std::int64_t epoch_seconds, std::int32_t nanos, const DateTimeZone& zone);
std::string format_seconds_fraction(std::int64_t seconds, std::int32_t nanos);  // 5.5, -0.25
// P1Y2M3DT4H5M6.5S; every clock unit is derived from the total seconds * 10^9 + nanos.
std::string format_duration(const Duration& duration);

// The same for the model's value types.
std::string format_temporal(const TemporalValue& value);

}  // namespace lumora_query::temporal
