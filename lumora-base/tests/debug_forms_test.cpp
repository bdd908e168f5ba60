/*
 * Pins the exact debug text of doubles and of composed forms: tuples, records, lists, pairs and
 * optionals. Doubles run through a table of values and texts, while the tuple and record cases
 * share one output string that is cleared between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumora_base/debug_format.h"

namespace lumora_base {
namespace {

TEST(DebugFloat, ShortestRoundTripWithTheSharedNotationRules) {
  // Neighbouring cases sit on both sides of each notation change: 9999999999999998.0 is written
  // out but 1e16 has an exponent, and 0.0001 is written out but 0.00009 becomes 9e-5.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-1e300, "-1e300"},
      {0.0001, "0.0001"},
      {1.5e-5, "1.5e-5"},
      {0.00009, "9e-5"},
      {5e-324, "5e-324"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Comparing texts also covers NaN, which equals nothing as a double, and the sign of -0.0, which
  // equals 0.0.
  for (const auto& c : cases) EXPECT_EQ(debug_float(c.value), c.text) << c.text;
}

TEST(DebugForms, TuplesRecordsListsPairsAndOptionals) {
  std::string out;
  debug_tuple(out, "Null");
  EXPECT_EQ(out, "Null");
  out.clear();
  debug_tuple(out, "Var", std::string("m"));
  EXPECT_EQ(out, "Var(\"m\")");
  out.clear();
  debug_tuple(out, "Pair", std::int64_t{-5}, true);
  EXPECT_EQ(out, "Pair(-5, true)");
  out.clear();
  const std::vector<std::pair<std::string, std::optional<std::string>>> items = {{"a", std::nullopt}, {"b", "c"}};
  debug_record(out, "Items", debug_field("items", items), debug_field("where", std::optional<double>(1.0)));
  EXPECT_EQ(out, "Items { items: [(\"a\", None), (\"b\", Some(\"c\"))], where: Some(1.0) }");
  EXPECT_EQ(debug_string(std::vector<int>{}), "[]");
  EXPECT_EQ(debug_string(std::string("a\"\n")), "\"a\\\"\\n\"");
}

}  // namespace
}  // namespace lumora_base
