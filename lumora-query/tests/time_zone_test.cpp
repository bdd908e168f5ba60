// Named zones: offsets at instants (daylight-saving time in every year, rule-string years
// included), local times in gaps and overlaps, and the zone conversions built on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temporal.h"
#include "values/calendar.h"
#include "values/temporal.h"
#include "values/time_zone.h"
#include "values/zone_rule.h"

namespace lumora_query::temporal {
namespace {

using namespace testing;

const DateTimeZone kStockholm = NamedZone{"Europe/Stockholm"};

TEST(TimeZone, OffsetsAtInstantsIncludingYearsAfterTheListedTransitions) {
  struct Case {
    const char* zone;
    std::int64_t utc;
    std::int32_t offset;
  };
  const Case cases[] = {
      {"Europe/Stockholm", seconds_of(2021, 1, 15), 3600},
      {"Europe/Stockholm", seconds_of(2021, 7, 1), 7200},
      {"Europe/Stockholm", seconds_of(2050, 7, 1), 7200},
      {"Europe/Stockholm", seconds_of(2050, 1, 15), 3600},
      // 2050: summer time from the last Sunday of March (27th) to that of October (30th), 01:00Z.
      {"Europe/Stockholm", seconds_of(2050, 3, 27, 0, 59), 3600},
      {"Europe/Stockholm", seconds_of(2050, 3, 27, 1), 7200},
      {"Europe/Stockholm", seconds_of(2050, 10, 30, 0, 59), 7200},
      {"Europe/Stockholm", seconds_of(2050, 10, 30, 1), 3600},
      {"Europe/Stockholm", seconds_of(250'000, 7, 1), 7200},
      {"Europe/Stockholm", seconds_of(-250'000, 7, 1), 4332},  // local mean time before 1879
      {"America/New_York", seconds_of(2040, 7, 1), -4 * 3600},
      {"America/New_York", seconds_of(2040, 12, 1), -5 * 3600},
      {"Australia/Sydney", seconds_of(2060, 1, 10), 11 * 3600},
      {"Australia/Sydney", seconds_of(2060, 7, 10), 10 * 3600},
      {"Asia/Tokyo", seconds_of(2100, 7, 1), 9 * 3600},
      {"UTC", seconds_of(2100, 7, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_offset(NamedZone{c.zone}, c.utc), c.offset) << c.zone << " " << c.utc;
  }
}

// The zone names of the system's database, from its table of zones.
std::vector<std::string> listed_zones() {
  std::vector<std::string> names;
  std::ifstream table("/usr/share/zoneinfo/zone1970.tab");
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string countries, coordinates, name;
    fields >> countries >> coordinates >> name;
    names.push_back(name);
  }
  return names;
}

// Years after the listed transitions come from the rule string; they must continue the listed
// ones. 2036 and 2064 have the same calendar (28 years, 10,227 days, whole weeks), so every zone
// has the same offsets at the same wall-clock hours of both years.
TEST(TimeZone, RuleStringYearsContinueTheListedTransitionsInEveryZone) {
  const std::vector<std::string> zones = listed_zones();
  ASSERT_GT(zones.size(), 100u);
  constexpr std::int64_t kShift = 10'227 * std::int64_t{86'400};
  const std::int64_t start = seconds_of(2036, 1, 1), end = seconds_of(2037, 1, 1);
  for (const std::string& name : zones) {
    const DateTimeZone zone = NamedZone{name};
    ASSERT_TRUE(is_known_zone(name)) << name;
    // Morocco's and Palestine's listed transitions follow Ramadan, not the solar calendar.
    if (name == "Africa/Casablanca" || name == "Africa/El_Aaiun" || name == "Asia/Gaza" || name == "Asia/Hebron") {
      continue;
    }
    for (std::int64_t t = start; t < end; t += 1800) {
      ASSERT_EQ(resolve_offset(zone, t), resolve_offset(zone, t + kShift)) << name << " " << t;
      // Read as a local time: the same gaps and overlaps, and an instant that shows it.
      const auto listed = utc_from_local_and_named_zone(t, name);
      const auto ruled = utc_from_local_and_named_zone(t + kShift, name);
      ASSERT_EQ(listed.has_value(), ruled.has_value()) << name << " " << t;
      if (listed) {
        ASSERT_EQ(ruled->utc_seconds - kShift, listed->utc_seconds) << name << " " << t;
        ASSERT_EQ(listed->utc_seconds + listed->offset_seconds, t) << name << " " << t;
        ASSERT_EQ(resolve_offset(zone, listed->utc_seconds), listed->offset_seconds) << name << " " << t;
      }
    }
  }
}

TEST(TimeZone, ZonesAreSharedSafelyBetweenThreads) {
  const std::vector<std::string> zones = listed_zones();
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (const std::string& name : zones) {
        const auto offset = resolve_offset(NamedZone{name}, seconds_of(2050, 7, 1));
        if (offset != resolve_offset(NamedZone{name}, seconds_of(2050, 7, 1))) ++mismatches[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(TimeZone, UnknownNamesAndFarInstantsFallBack) {
  EXPECT_EQ(resolve_offset(NamedZone{"Mars/Olympus_Mons"}, 0), 0);
  EXPECT_EQ(resolve_offset(NamedZone{""}, 0), 0);
  EXPECT_EQ(resolve_offset(NamedZone{"../../etc/passwd"}, 0), 0);
  EXPECT_FALSE(is_known_zone("europe/stockholm"));
  EXPECT_TRUE(is_known_zone("Europe/Stockholm"));
  // Year 300,000 lies beyond the zone years: the offset at 1970-01-01T00:00:00Z is used.
  EXPECT_EQ(resolve_offset(kStockholm, seconds_of(300'000, 7, 1)), 3600);
  EXPECT_EQ(resolve_offset(kStockholm, INT64_MIN), 3600);
  EXPECT_EQ(resolve_offset(OffsetZone{-19'800}, 12345), -19'800);
}

TEST(TimeZone, LocalTimesInGapsAndOverlaps) {
  // 2021-03-28 02:00-03:00 does not exist; 2021-10-31 02:00-03:00 happens twice.
  EXPECT_FALSE(utc_from_local_and_named_zone(seconds_of(2021, 3, 28, 2, 30), "Europe/Stockholm"));
  EXPECT_EQ(utc_from_local_and_named_zone(seconds_of(2021, 10, 31, 2, 30), "Europe/Stockholm"),
            (ZonedInstant{seconds_of(2021, 10, 31, 0, 30), 7200}));
  EXPECT_TRUE(zone_has_offset_at_local("Europe/Stockholm", seconds_of(2021, 10, 31, 2, 30), 3600));
  EXPECT_FALSE(zone_has_offset_at_local("Europe/Stockholm", seconds_of(2021, 6, 1, 12), 5 * 3600));
  // The same in a year that only the rule string describes.
  EXPECT_FALSE(utc_from_local_and_named_zone(seconds_of(2050, 3, 27, 2, 30), "Europe/Stockholm"));
  EXPECT_EQ(utc_from_local_and_named_zone(seconds_of(2050, 10, 30, 2, 30), "Europe/Stockholm"),
            (ZonedInstant{seconds_of(2050, 10, 30, 0, 30), 7200}));
  EXPECT_EQ(utc_from_local_and_named_zone(seconds_of(2050, 7, 1, 12), "Europe/Stockholm"),
            (ZonedInstant{seconds_of(2050, 7, 1, 10), 7200}));
  EXPECT_FALSE(utc_from_local_and_named_zone(seconds_of(2021, 7, 1), "No/Such_Zone"));
}

TEST(TimeZone, FieldsInAZoneBecomeInstants) {
  const DateTimeFields summer{2021, 7, 1, 10, 0, 0, 5};
  EXPECT_EQ(date_time_from_fields(summer, kStockholm), (UtcInstant{seconds_of(2021, 7, 1, 8), 5}));
  EXPECT_EQ(date_time_from_fields(summer, OffsetZone{-3600}), (UtcInstant{seconds_of(2021, 7, 1, 11), 5}));
  EXPECT_FALSE(date_time_from_fields({2021, 3, 28, 2, 30, 0, 0}, kStockholm));
  EXPECT_FALSE(date_time_from_fields(summer, NamedZone{"No/Such_Zone"}));
  EXPECT_FALSE(date_time_from_fields({300'000, 1, 1, 0, 0, 0, 0}, kStockholm));
  EXPECT_TRUE(date_time_from_fields({300'000, 1, 1, 0, 0, 0, 0}, OffsetZone{0}));
}

TEST(TimeZone, InstantsAndElapsedTime) {
  constexpr i128 kSecond = 1'000'000'000;
  const std::int64_t july = *epoch_day_from_civil(2021, 7, 1);
  const std::int64_t ten = std::int64_t{10} * 3600 * 1'000'000'000;
  EXPECT_TRUE(to_utc_instant_ns(july, ten, kStockholm) == i128{seconds_of(2021, 7, 1, 8)} * kSecond);
  EXPECT_TRUE(to_utc_instant_ns(july, ten + 7, OffsetZone{3600}) == i128{seconds_of(2021, 7, 1, 9)} * kSecond + 7);
  // A gap or an unknown zone reads the local time as UTC.
  const std::int64_t gap_day = *epoch_day_from_civil(2021, 3, 28);
  const std::int64_t two_thirty = std::int64_t{9000} * 1'000'000'000;
  EXPECT_TRUE(to_utc_instant_ns(gap_day, two_thirty, kStockholm) == i128{seconds_of(2021, 3, 28, 2, 30)} * kSecond);
  EXPECT_TRUE(to_utc_instant_ns(july, ten, NamedZone{"x"}) == i128{seconds_of(2021, 7, 1, 10)} * kSecond);
  // No zones: plain local difference; one zone: both ends read in it.
  EXPECT_TRUE(elapsed_ns(july, 0, std::nullopt, july + 1, 5, std::nullopt) == 86'400 * kSecond + 5);
  const std::int64_t march = *epoch_day_from_civil(2021, 3, 28);
  EXPECT_TRUE(elapsed_ns(march, 0, std::nullopt, march + 1, 0, kStockholm) == 23 * 3600 * kSecond);
  EXPECT_TRUE(elapsed_ns(march, 0, OffsetZone{0}, march, 0, OffsetZone{3600}) == -3600 * kSecond);
}

TEST(TimeZone, RuleStrings) {
  struct Case {
    const char* rule;
    std::int64_t utc;
    std::optional<std::int32_t> offset;  // nothing: the text is refused
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", seconds_of(2040, 7, 1), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", seconds_of(2040, 12, 1), 3600},
      {"<+03>-3", seconds_of(2040, 7, 1), 3 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", seconds_of(2040, 7, 1), -4 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", seconds_of(2040, 1, 1), 11 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", seconds_of(2040, 6, 1), 10 * 3600},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", seconds_of(2040, 7, 1), -2 * 3600},
      {"XXX-1YYY,J60,J300", seconds_of(2040, 2, 29, 12), 3600},  // J60 is 1 March even in leap years
      {"XXX-1YYY,J60,J300", seconds_of(2040, 3, 1, 12), 7200},
      {"XXX-1YYY,59,299", seconds_of(2040, 2, 29, 12), 7200},  // zero-based: day 59 is 29 February
      {"", 0, std::nullopt},
      {"CE-1", 0, std::nullopt},
      {"CET-1CEST,M13.5.0,M10.5.0", 0, std::nullopt},
      {"CET-1CEST,M3.5.0", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto rule = PosixZoneRule::parse(c.rule);
    ASSERT_EQ(rule.has_value(), c.offset.has_value()) << c.rule;
    if (rule) {
      EXPECT_EQ(rule->offset_at(c.utc), *c.offset) << c.rule << " " << c.utc;
    }
  }
}

}  // namespace
}  // namespace lumora_query::temporal
