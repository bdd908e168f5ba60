// Zones come from Howard Hinnant's date/tz library over the system tzdata. That library reads
// only a zone file's listed transitions (up to 2037); for instants after the last one the zone's
// offsets come from the rule string at the end of its file.

#include "values/time_zone.h"

#include <date/tz.h>

#include <array>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "values/calendar.h"
#include "values/zone_rule.h"

namespace lumora_query::temporal {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";

// The rule string of a compiled zone file: the text between the last two newlines of a
// version 2 or later file.
std::optional<PosixZoneRule> read_zone_file_rule(const std::string& name) {
  std::ifstream in(std::string(kZoneDirectory) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' || bytes.back() != '\n') {
    return std::nullopt;
  }
  const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return PosixZoneRule::parse(std::string_view(bytes).substr(start + 1, bytes.size() - start - 2));
}

}  // namespace

class NamedTimeZone {
 public:
  NamedTimeZone(const date::time_zone* zone, std::optional<PosixZoneRule> rule) : zone_(zone), rule_(rule) {
    if (rule_) {
      // The library's last period runs to the end of its calendar; from its start the rule holds.
      const auto last = zone_->get_info(date::sys_days{date::year{32767} / 1 / 1});
      rule_from_ = last.begin.time_since_epoch().count();
    }
  }

  std::int32_t offset_at(std::int64_t utc_seconds) const {
    if (rule_ && utc_seconds >= rule_from_) return rule_->offset_at(utc_seconds);
    const auto info = zone_->get_info(date::sys_seconds{std::chrono::seconds{utc_seconds}});
    return static_cast<std::int32_t>(info.offset.count());
  }

 private:
  const date::time_zone* zone_;
  std::optional<PosixZoneRule> rule_;
  std::int64_t rule_from_ = 0;
};

namespace {

class ZoneCache {
 public:
  const NamedTimeZone* find(std::string_view name) {
    {
      std::shared_lock lock(mutex_);
      if (const auto it = zones_.find(name); it != zones_.end()) return it->second.get();
    }
    std::unique_ptr<NamedTimeZone> entry;
    try {
      const date::time_zone* zone = date::locate_zone(name);
      // Only listed names reach the file system, and only they are kept, so the cache is bounded.
      entry = std::make_unique<NamedTimeZone>(zone, read_zone_file_rule(zone->name()));
    } catch (const std::exception&) {
      return nullptr;  // not listed, no database at all, or a zone file the library cannot read
    }
    std::unique_lock lock(mutex_);
    auto [it, inserted] = zones_.try_emplace(std::string(name), std::move(entry));
    return it->second.get();
  }

 private:
  std::shared_mutex mutex_;  // guards zones_
  std::map<std::string, std::unique_ptr<NamedTimeZone>, std::less<>> zones_;
};

ZoneCache& zone_cache() {
  static ZoneCache cache;
  return cache;
}

}  // namespace

const NamedTimeZone* find_time_zone(std::string_view name) { return zone_cache().find(name); }

bool day_in_zone_years(std::int64_t day) noexcept {
  static const auto first = static_cast<std::int64_t>(days_from_civil(kZoneMinYear, 1, 1));
  static const auto last = static_cast<std::int64_t>(days_from_civil(kZoneMaxYear, 12, 31));
  return day >= first && day <= last;
}

std::int32_t zone_offset_at(const NamedTimeZone& zone, std::int64_t utc_seconds) {
  return zone.offset_at(utc_seconds);
}

LocalOffsets zone_offsets_at_local(const NamedTimeZone& zone, std::int64_t local_seconds) {
  // Offsets stay well within a day of UTC, so every instant that shows this local time lies
  // within a day of it; the offsets a day before, a day after and at the local time read as UTC
  // are the candidates, and one counts when it is in force at the instant it gives.
  const std::array<std::int32_t, 3> candidates = {zone.offset_at(local_seconds - kSecondsPerDay),
                                                  zone.offset_at(local_seconds),
                                                  zone.offset_at(local_seconds + kSecondsPerDay)};
  LocalOffsets out;
  for (const std::int32_t offset : candidates) {
    const std::int64_t utc = local_seconds - offset;
    if (zone.offset_at(utc) != offset) continue;
    const ZoneResolution found{utc, offset};
    if (!out.earlier || utc < out.earlier->utc_seconds) {
      if (out.earlier && out.earlier != found) out.later = out.earlier;
      out.earlier = found;
    } else if (utc > out.earlier->utc_seconds && (!out.later || utc < out.later->utc_seconds)) {
      out.later = found;
    }
  }
  return out;
}

}  // namespace lumora_query::temporal
