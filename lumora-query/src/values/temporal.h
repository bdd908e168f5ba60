#pragma once

// The temporal values of the query engine in their stored form, and the conversions between
// local wall-clock times, zones and UTC instants that every temporal feature is built on.
//
//   Date           epoch day (days since 1970-01-01)
//   LocalTime      nanoseconds since local midnight
//   Time           nanoseconds since local midnight and a fixed offset (seconds east of UTC)
//   LocalDateTime  the wall-clock reading counted as if it were UTC: seconds and nanoseconds
//   DateTime       a UTC instant (seconds, nanoseconds) and the zone it is shown in
//   Duration       months, days, seconds and nanoseconds, four parts never normalised

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "values/calendar.h"

namespace lumora_query::temporal {

inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;

// A fixed offset from UTC, seconds east of Greenwich positive.
struct OffsetZone {
  std::int32_t seconds = 0;
  bool operator==(const OffsetZone&) const = default;
};
// An IANA zone, kept as the name that was given.
struct NamedZone {
  std::string name;
  bool operator==(const NamedZone&) const = default;
};
using DateTimeZone = std::variant<OffsetZone, NamedZone>;

struct Date {
  std::int64_t epoch_day = 0;
  bool operator==(const Date&) const = default;
};
struct LocalTime {
  std::int64_t nanos_of_day = 0;
  bool operator==(const LocalTime&) const = default;
};
struct Time {
  std::int64_t nanos_of_day = 0;
  std::int32_t offset_seconds = 0;
  bool operator==(const Time&) const = default;
};
struct LocalDateTime {
  std::int64_t epoch_seconds = 0;
  std::int32_t nanos = 0;
  bool operator==(const LocalDateTime&) const = default;
};
struct DateTime {
  std::int64_t epoch_seconds = 0;
  std::int32_t nanos = 0;
  DateTimeZone zone;
  bool operator==(const DateTime&) const = default;
};
// The seconds and nanoseconds usually split one total with truncation toward zero, so `nanos`
// carries the sign of the total; some operations floor instead. Both splits are valid.
struct Duration {
  std::int64_t months = 0;
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

using TemporalValue = std::variant<Date, Duration, LocalTime, Time, LocalDateTime, DateTime>;

// Calendar fields as the constructors hand them over. The clock fields are unsigned, so a
// negative value arrives as a huge one and is out of range.
struct DateTimeFields {
  std::int64_t year = 0;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::uint64_t hour = 0;
  std::uint64_t minute = 0;
  std::uint64_t second = 0;
  std::uint64_t nanosecond = 0;
};

// One reading of the UTC wall clock; all four fields describe the same instant.
struct ClockSnapshot {
  std::int64_t epoch_day = 0;
  std::int64_t nanos_of_day = 0;
  std::int64_t epoch_seconds = 0;
  std::uint32_t nanos_of_second = 0;
  bool operator==(const ClockSnapshot&) const = default;
};

ClockSnapshot capture_now();
// The snapshot of a UTC instant given in nanoseconds since 1970-01-01T00:00:00Z.
ClockSnapshot snapshot_of_instant(i128 epoch_nanos) noexcept;

// True when the database lists a zone of exactly that name.
bool is_known_zone(std::string_view name);

// Offset in force in the zone at a UTC instant. An unknown name counts as UTC; an instant
// beyond the zone years is read as 1970-01-01T00:00:00Z.
std::int32_t resolve_offset(const DateTimeZone& zone, std::int64_t utc_seconds);

// The instant of a local wall-clock time in a named zone with its offset: the earlier one in an
// overlap, nothing in a gap or for an unknown name or a local day beyond the zone years.
struct ZonedInstant {
  std::int64_t utc_seconds;
  std::int32_t offset_seconds;
  bool operator==(const ZonedInstant&) const = default;
};
std::optional<ZonedInstant> utc_from_local_and_named_zone(std::int64_t local_seconds, std::string_view zone);

// True when `offset` is one of the offsets the named zone has at that local wall-clock time.
bool zone_has_offset_at_local(std::string_view zone, std::int64_t local_seconds, std::int32_t offset);

// The local seconds of (day, nanoseconds of day) for a named-zone conversion; nothing when the
// nanoseconds are negative, the day lies beyond the zone years or the sum overflows.
std::optional<std::int64_t> zone_local_seconds(std::int64_t day, std::int64_t nanos_of_day) noexcept;

// Nanoseconds since 1970-01-01T00:00:00Z of a local reading taken in a zone; when a named zone
// cannot place it (unknown name, gap, out of range) the local reading counts as UTC.
i128 to_utc_instant_ns(std::int64_t day, std::int64_t nanos_of_day, const DateTimeZone& zone);

// Nanoseconds from start to end. Without zones both are local readings; with one zone it
// applies to both ends.
i128 elapsed_ns(std::int64_t start_day, std::int64_t start_nanos, const std::optional<DateTimeZone>& start_zone,
                std::int64_t end_day, std::int64_t end_nanos, const std::optional<DateTimeZone>& end_zone);

// A validated local date-time, or nothing.
std::optional<LocalDateTime> local_date_time_from_fields(const DateTimeFields& fields);
// The UTC instant (epoch seconds, nanoseconds) of validated fields read in a zone; nothing on
// invalid fields, an unknown zone name, a gap or a local time beyond the zone years.
struct UtcInstant {
  std::int64_t epoch_seconds;
  std::int32_t nanos;
  bool operator==(const UtcInstant&) const = default;
};
std::optional<UtcInstant> date_time_from_fields(const DateTimeFields& fields, const DateTimeZone& zone);

}  // namespace lumora_query::temporal
