// Zone conversions and the clock. Named zones are resolved through time_zone.h; every step that
// could leave 64 bits is checked or done in 128 bits.

#include "values/temporal.h"

#include <chrono>

#include "values/time_zone.h"

namespace lumora_query::temporal {

namespace {

// Null stands both for a fixed offset and for a name that is not found, so callers that care must
// rule out the offset first.
const NamedTimeZone* named_zone_of(const DateTimeZone& zone) {
  const auto* named = std::get_if<NamedZone>(&zone);
  return named ? find_time_zone(named->name) : nullptr;
}

bool local_seconds_in_zone_years(std::int64_t local_seconds) {
  // Floor division puts instants before the epoch on the right day: second -1 belongs to day -1,
  // where truncation would say day 0.
  return day_in_zone_years(floor_div(local_seconds, kSecondsPerDay));
}

}  // namespace

ClockSnapshot snapshot_of_instant(i128 epoch_nanos) noexcept {
  // Floor steps keep the parts non-negative before the epoch. Instant -1 gives second -1 with
  // 999999999 nanos, on day -1, one nanosecond before midnight.
  const i128 seconds = floor_div(epoch_nanos, i128{kNanosPerSecond});
  const auto nanos = static_cast<std::uint32_t>(floor_mod(epoch_nanos, i128{kNanosPerSecond}));
  // Narrows without a check, so the instant's seconds must fit in 64 bits.
  const auto epoch_seconds = static_cast<std::int64_t>(seconds);
  return ClockSnapshot{floor_div(epoch_seconds, kSecondsPerDay),
                       floor_mod(epoch_seconds, kSecondsPerDay) * kNanosPerSecond + nanos, epoch_seconds, nanos};
}

ClockSnapshot capture_now() {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  return snapshot_of_instant(now.time_since_epoch().count());
}

bool is_known_zone(std::string_view name) { return find_time_zone(name) != nullptr; }

std::int32_t resolve_offset(const DateTimeZone& zone, std::int64_t utc_seconds) {
  if (const auto* fixed = std::get_if<OffsetZone>(&zone)) return fixed->seconds;
  const NamedTimeZone* named = named_zone_of(zone);
  if (named == nullptr) return 0;
  // Outside the supported years the zone's offset at the epoch stands in, so the call still
  // answers. The helper only tests the day's range, so passing it UTC seconds works.
  if (!local_seconds_in_zone_years(utc_seconds)) utc_seconds = 0;
  return zone_offset_at(*named, utc_seconds);
}

std::optional<ZonedInstant> utc_from_local_and_named_zone(std::int64_t local_seconds, std::string_view zone) {
  const NamedTimeZone* named = find_time_zone(zone);
  if (named == nullptr || !local_seconds_in_zone_years(local_seconds)) return std::nullopt;
  const LocalOffsets offsets = zone_offsets_at_local(*named, local_seconds);
  if (!offsets.earlier) return std::nullopt;
  // When a local time has two candidates, the earlier one wins; the later one is not reported.
  return ZonedInstant{offsets.earlier->utc_seconds, offsets.earlier->offset_seconds};
}

bool zone_has_offset_at_local(std::string_view zone, std::int64_t local_seconds, std::int32_t offset) {
  const NamedTimeZone* named = find_time_zone(zone);
  if (named == nullptr || !local_seconds_in_zone_years(local_seconds)) return false;
  const LocalOffsets offsets = zone_offsets_at_local(*named, local_seconds);
  // Accepts either candidate, unlike utc_from_local_and_named_zone, so an offset that belongs to
  // the later reading is also recognised.
  return (offsets.earlier && offsets.earlier->offset_seconds == offset) ||
         (offsets.later && offsets.later->offset_seconds == offset);
}

std::optional<std::int64_t> zone_local_seconds(std::int64_t day, std::int64_t nanos_of_day) noexcept {
  // Negative nanos are refused because the division below truncates toward zero and would round
  // them up to the wrong second.
  if (nanos_of_day < 0 || !day_in_zone_years(day)) return std::nullopt;
  return fit_i64(i128{day} * kSecondsPerDay + nanos_of_day / kNanosPerSecond);
}

i128 to_utc_instant_ns(std::int64_t day, std::int64_t nanos_of_day, const DateTimeZone& zone) {
  const i128 local = i128{day} * kNanosPerDay + nanos_of_day;
  // UTC is local time minus the offset: 12:00 at 3600 seconds is 11:00 UTC. This path needs no
  // year check, as no zone lookup happens.
  if (const auto* fixed = std::get_if<OffsetZone>(&zone)) return local - i128{fixed->seconds} * kNanosPerSecond;
  // A multiple of a second below zero still names a whole local second.
  if (nanos_of_day % kNanosPerSecond < 0 || !day_in_zone_years(day)) return local;
  const i128 local_seconds = i128{day} * kSecondsPerDay + nanos_of_day / kNanosPerSecond;
  const auto found =
      utc_from_local_and_named_zone(static_cast<std::int64_t>(local_seconds), std::get<NamedZone>(zone).name);
  // A time the zone cannot place, or an unknown zone, is read as if it were UTC, so this function
  // always yields a number.
  if (!found) return local;
  // The lookup works in whole seconds, so the fraction is added back here.
  return i128{found->utc_seconds} * kNanosPerSecond + nanos_of_day % kNanosPerSecond;
}

i128 elapsed_ns(std::int64_t start_day, std::int64_t start_nanos, const std::optional<DateTimeZone>& start_zone,
                std::int64_t end_day, std::int64_t end_nanos, const std::optional<DateTimeZone>& end_zone) {
  if (!start_zone && !end_zone) {
    return (i128{end_day} - start_day) * kNanosPerDay + end_nanos - start_nanos;
  }
  // A side without a zone borrows the other's, so 10:00 at +3600 and a plain 10:00 on the same day
  // are zero apart.
  const DateTimeZone& start_in = start_zone ? *start_zone : *end_zone;
  const DateTimeZone& end_in = end_zone ? *end_zone : *start_zone;
  return to_utc_instant_ns(end_day, end_nanos, end_in) - to_utc_instant_ns(start_day, start_nanos, start_in);
}

std::optional<LocalDateTime> local_date_time_from_fields(const DateTimeFields& f) {
  const auto day = epoch_day_from_civil(f.year, f.month, f.day);
  // Second 60 is refused, so leap seconds cannot be expressed; the largest clock value is 86399.
  if (!day || f.hour > 23 || f.minute > 59 || f.second > 59 || f.nanosecond > 999'999'999) return std::nullopt;
  const auto clock_seconds = static_cast<std::int64_t>(f.hour * 3600 + f.minute * 60 + f.second);
  return LocalDateTime{*day * kSecondsPerDay + clock_seconds, static_cast<std::int32_t>(f.nanosecond)};
}

std::optional<UtcInstant> date_time_from_fields(const DateTimeFields& fields, const DateTimeZone& zone) {
  const auto local = local_date_time_from_fields(fields);
  if (!local) return std::nullopt;
  if (const auto* fixed = std::get_if<OffsetZone>(&zone)) {
    return UtcInstant{local->epoch_seconds - fixed->seconds, local->nanos};
  }
  const auto found = utc_from_local_and_named_zone(local->epoch_seconds, std::get<NamedZone>(zone).name);
  // A local time that cannot be resolved is a failure here, whereas to_utc_instant_ns falls back
  // to the local reading.
  if (!found) return std::nullopt;
  return UtcInstant{found->utc_seconds, local->nanos};
}

}  // namespace lumora_query::temporal
