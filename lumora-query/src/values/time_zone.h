#pragma once

// Named IANA time zones over the system's time-zone database. A zone answers its UTC offset at
// any instant of the years below, daylight-saving time included in every year, and turns local
// wall-clock times into instants (nothing in a gap, the earlier instant in an overlap).

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora_query::temporal {

// Years that named-zone operations represent.
inline constexpr std::int64_t kZoneMinYear = -262'143;
inline constexpr std::int64_t kZoneMaxYear = 262'142;

class NamedTimeZone;

// The zone of that exact name, or nullptr when the database does not list it. The zone lives
// as long as the process; lookups are safe from any thread.
const NamedTimeZone* find_time_zone(std::string_view name);

// True when the epoch day lies within the zone years.
bool day_in_zone_years(std::int64_t day) noexcept;

struct ZoneResolution {
  std::int64_t utc_seconds;
  std::int32_t offset_seconds;
  bool operator==(const ZoneResolution&) const = default;
};

// Offset in seconds east of UTC at a UTC instant. REQUIRES: the instant's day lies within the
// zone years.
std::int32_t zone_offset_at(const NamedTimeZone& zone, std::int64_t utc_seconds);

// The offsets in force at a local wall-clock time, earliest instant first: none in a gap, two in
// an overlap. REQUIRES: the local day lies within the zone years.
struct LocalOffsets {
  std::optional<ZoneResolution> earlier;
  std::optional<ZoneResolution> later;
};
LocalOffsets zone_offsets_at_local(const NamedTimeZone& zone, std::int64_t local_seconds);

}  // namespace lumora_query::temporal
