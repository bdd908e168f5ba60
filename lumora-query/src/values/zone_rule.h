#pragma once

// The rule string at the end of a compiled zone file ("CET-1CEST,M3.5.0,M10.5.0/3"): the
// zone's offsets for every instant after its last listed transition. The zone library reads
// only the listed transitions, so later years take their daylight-saving time from here.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora_query::temporal {

// The day and local time at which a daylight-saving period starts or ends.
struct RuleTransition {
  enum class Form { JulianNoLeap, ZeroBasedDay, MonthWeekDay };  // Jn, n, Mm.w.d
  Form form = Form::MonthWeekDay;
  int day = 0;                  // Jn: 1 to 365; n: 0 to 365
  int month = 0, week = 0, weekday = 0;  // Mm.w.d: month 1 to 12, week 1 to 5 (5 = last), 0 = Sunday
  std::int32_t time = 7200;     // seconds after local midnight, -167 to 167 hours
};

struct DaylightRule {
  std::int32_t offset;  // seconds east of UTC while it is in force
  RuleTransition start, end;
};

class PosixZoneRule {
 public:
  // Nothing when the text is not a rule string this reader understands.
  static std::optional<PosixZoneRule> parse(std::string_view text);

  // The total offset from UTC, in seconds east, at a UTC instant. REQUIRES: the instant lies
  // within a few hundred thousand years of 1970, so its day and year fit comfortably.
  std::int32_t offset_at(std::int64_t utc_seconds) const noexcept;

 private:
  std::int32_t standard_offset_ = 0;
  std::optional<DaylightRule> daylight_;
};

}  // namespace lumora_query::temporal
