/*
 * Copies temporal values field by field between the lumora_graph types and those of temporal.h,
 * without checking ranges or normalising. The date-time conversions pass their zone through the
 * two zone functions, and resolve_offset uses the same route to look up a stored zone's offset.
 * Reading a stored value tests its type at run time, while writing one back picks a to_stored
 * overload at compile time.
 */
#pragma once

// Temporal values as stored (PropertyValue alternatives) and as the calendar
// functions take them, side by side: conversions both ways.

#include <optional>

#include "lumora_graph/property_value.h"
#include "values/temporal.h"

namespace lumora_query {

// The offset is tested first, so std::get runs on what remains; it would throw on an alternative
// other than ZoneNamed.
inline temporal::DateTimeZone to_temporal_zone(const lumora_graph::DateTimeZone& zone) {
  if (const auto* o = std::get_if<lumora_graph::ZoneOffset>(&zone)) return temporal::OffsetZone{o->seconds};
  return temporal::NamedZone{std::get<lumora_graph::ZoneNamed>(zone).name};
}

// Keeps the zone's name as it is, without asking whether it is known.
inline lumora_graph::DateTimeZone to_stored_zone(const temporal::DateTimeZone& zone) {
  if (const auto* o = std::get_if<temporal::OffsetZone>(&zone)) return lumora_graph::ZoneOffset{o->seconds};
  return lumora_graph::ZoneNamed{std::get<temporal::NamedZone>(zone).name};
}

// Converts the zone on each call, which copies the name of a named zone.
inline std::int32_t resolve_offset(const lumora_graph::DateTimeZone& zone, std::int64_t utc_seconds) {
  return temporal::resolve_offset(to_temporal_zone(zone), utc_seconds);
}

// The temporal value of a stored value; nothing for a non-temporal one.
inline std::optional<temporal::TemporalValue> to_temporal_value(const lumora_graph::PropertyValue& v) {
  if (const auto* x = v.get_if<lumora_graph::Date>()) return temporal::Date{x->days};
  if (const auto* x = v.get_if<lumora_graph::Duration>()) {
    // The four parts keep their own signs.
    return temporal::Duration{x->months, x->days, x->seconds, x->nanos};
  }
  if (const auto* x = v.get_if<lumora_graph::LocalTime>()) return temporal::LocalTime{x->nanos};
  if (const auto* x = v.get_if<lumora_graph::Time>()) return temporal::Time{x->nanos_of_day, x->offset_seconds};
  if (const auto* x = v.get_if<lumora_graph::LocalDateTime>()) {
    return temporal::LocalDateTime{x->epoch_seconds, x->nanos};
  }
  if (const auto* x = v.get_if<lumora_graph::DateTime>()) {
    return temporal::DateTime{x->epoch_seconds, x->nanos, to_temporal_zone(x->zone)};
  }
  // Not an error: callers can use this to test for a temporal value.
  return std::nullopt;
}

inline lumora_graph::PropertyValue to_stored(const temporal::Date& x) { return lumora_graph::Date{x.epoch_day}; }
inline lumora_graph::PropertyValue to_stored(const temporal::Duration& x) {
  return lumora_graph::Duration{x.months, x.days, x.seconds, x.nanos};
}
inline lumora_graph::PropertyValue to_stored(const temporal::LocalTime& x) { return lumora_graph::LocalTime{x.nanos_of_day}; }
inline lumora_graph::PropertyValue to_stored(const temporal::Time& x) {
  return lumora_graph::Time{x.nanos_of_day, x.offset_seconds};
}
inline lumora_graph::PropertyValue to_stored(const temporal::LocalDateTime& x) {
  return lumora_graph::LocalDateTime{x.epoch_seconds, x.nanos};
}
inline lumora_graph::PropertyValue to_stored(const temporal::DateTime& x) {
  // The instant stays in UTC; the zone is carried beside it.
  return lumora_graph::DateTime{x.epoch_seconds, x.nanos, to_stored_zone(x.zone)};
}

}  // namespace lumora_query
