// The ORDER BY comparator over random mixed values: std::sort needs a strict
// weak order, and walks out of its range (caught under AddressSanitizer) when
// it does not get one.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "value_test_support.h"
#include "values/value_cmp.h"

namespace lumora_query {
namespace {

using namespace testing_values;

// Draws from small pools so that ties and near ties are frequent, which is where a faulty order
// would show.
class RandomValues {
 public:
  explicit RandomValues(std::uint64_t seed) : rng_(seed) {}

  // At depth 0 and 1 all 22 cases are open; from depth 2 only the first 17, which hold no lists,
  // maps or paths. Each nested call adds one to depth, so nesting ends.
  Value any(int depth = 0) {
    switch (pick(depth < 2 ? 22 : 17)) {
      case 0: return I(small());
      case 1: return I(interesting_int());
      case 2: return F(interesting_float());
      case 3: return LitI(small());
      case 4: return LitF(interesting_float());
      case 5: return S(text());
      case 6: return LitS(text());
      case 7: return B(pick(2) == 1);
      // The three ways to hold a null each come up one time in three; they have to sort as
      // equivalent.
      case 8: return pick(3) == 0 ? LitNull() : pick(2) == 0 ? Nul() : Stored(PropertyValue());
      case 9: return Stored(Date{small()});
      case 10: return Stored(LocalTime{small() * 1'000'000'000});
      case 11: return Stored(Time{small() * 1'000'000'000, static_cast<std::int32_t>(small() * 60)});
      case 12: return Stored(LocalDateTime{small() * 1000, static_cast<std::int32_t>(pick(3))});
      case 13: return Stored(DateTime{small() * 1000, static_cast<std::int32_t>(pick(3)), zone()});
      case 14: return Dur(small(), small(), small(), static_cast<std::int32_t>(pick(3)));
      case 15: return Value(node(pick(5)));
      case 16: return Value(edge(pick(5)));
      case 17: return Stored(stored_list(depth));
      case 18: return Stored(stored_map(depth));
      case 19: {
        ValueList items;
        for (int k = pick(4); k > 0; --k) items.push_back(any(depth + 1));
        return Value(std::move(items));
      }
      case 20: {
        ValueMap entries;
        for (int k = pick(3); k > 0; --k) entries.emplace(text(), any(depth + 1));
        return Value(std::move(entries));
      }
      default: return Value(Path{node(pick(5)), edge(pick(5)), node(pick(5))});
    }
  }

 private:
  // The upper bound is exclusive, so n must be at least 1 and doubles as the length of the table
  // being indexed.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Gives -3 to 3, so times and offsets can be negative as well.
  std::int64_t small() { return pick(7) - 3; }

  std::int64_t interesting_int() {
    static constexpr std::int64_t k53 = std::int64_t{1} << 53;
    // The count passed to pick() below must follow the length of this table, as it must for the
    // floats and texts.
    static constexpr std::int64_t ints[] = {k53 - 1, k53, k53 + 1, std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min(), 0, -1};
    return ints[pick(7)];
  }
  double interesting_float() {
    // 2^53 and 2^63 sit next to integers above that round to them, and both zeros and NaN are
    // included.
    static constexpr double floats[] = {0.0, -0.0, 0.5, -2.5, 9007199254740992.0, 9223372036854775808.0,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(), 1.0};
    return floats[pick(10)];
  }
  std::string text() {
    static const char* texts[] = {"", "a", "ab", "b", "\xc3\xa9"};
    return texts[pick(5)];
  }
  lumora_graph::DateTimeZone zone() {
    if (pick(2) == 0) return ZoneOffset{static_cast<std::int32_t>(small() * 3600)};
    return ZoneNamed{pick(2) == 0 ? "Europe/Stockholm" : "UTC"};
  }
  PropertyValue stored_scalar() {
    switch (pick(5)) {
      case 0: return PropertyValue(small());
      case 1: return PropertyValue(interesting_float());
      case 2: return PropertyValue(text());
      case 3: return PropertyValue();
      default: return PropertyValue(Duration{small(), 0, 0, 0});
    }
  }
  PropertyValue stored_list(int depth) {
    lumora_graph::PropertyList items;
    for (int k = pick(3); k > 0; --k) {
      // One item in four is a nested list while depth is below 2; stored_map nests in the same
      // way.
      items.push_back(depth < 2 && pick(4) == 0 ? stored_list(depth + 1) : stored_scalar());
    }
    return PropertyValue(std::move(items));
  }
  PropertyValue stored_map(int depth) {
    lumora_graph::PropertyMap entries;
    for (int k = pick(3); k > 0; --k) {
      entries.emplace(text(), depth < 2 && pick(4) == 0 ? stored_map(depth + 1) : stored_scalar());
    }
    return PropertyValue(std::move(entries));
  }

  std::mt19937_64 rng_;
};

// Strict, as std::sort requires: equivalent values give false in both directions.
bool less(const Value& a, const Value& b) { return value_cmp::compare_non_null(a, b) < 0; }

TEST(OrderBySort, HundredThousandRandomMixedValuesSortCleanly) {
  RandomValues gen(20261212);
  std::vector<Value> values;
  values.reserve(100'000);
  for (int k = 0; k < 100'000; ++k) values.push_back(gen.any());
  std::sort(values.begin(), values.end(), less);
  // Checks neighbours only and accepts ties. That proves the whole range sorted only if the order
  // is transitive, which the next test examines.
  for (std::size_t k = 1; k < values.size(); ++k) {
    ASSERT_FALSE(less(values[k], values[k - 1])) << values[k - 1].debug_text() << " then " << values[k].debug_text();
  }
}

TEST(OrderBySort, ComparatorIsAStrictWeakOrderOnRandomTriples) {
  RandomValues gen(7);
  std::vector<Value> pool;
  // The pool is small against the 300'000 triples, so values meet repeatedly and one may be drawn
  // twice in a triple.
  for (int k = 0; k < 600; ++k) pool.push_back(gen.any());
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> at(0, pool.size() - 1);
  for (int k = 0; k < 300'000; ++k) {
    const Value& a = pool[at(rng)];
    const Value& b = pool[at(rng)];
    const Value& c = pool[at(rng)];
    const auto ab = value_cmp::compare_non_null(a, b);
    // Swapping the operands must reverse the result: 0 <=> x turns less into greater and leaves
    // equivalent as it is.
    ASSERT_EQ(ab, 0 <=> value_cmp::compare_non_null(b, a)) << a.debug_text() << " / " << b.debug_text();
    const auto bc = value_cmp::compare_non_null(b, c);
    const auto ac = value_cmp::compare_non_null(a, c);
    // Transitivity of both the order and the equivalence.
    if (ab <= 0 && bc <= 0) {
      ASSERT_LE(sign(ac), 0) << a.debug_text() << " / " << b.debug_text() << " / " << c.debug_text();
      // One strict step is enough to make the whole strict: from a < b and b equivalent to c must
      // follow a < c. With two ties only ac <= 0 is asked, and the opposite bound comes from
      // drawing the triple in reverse.
      if (ab < 0 || bc < 0) {
        ASSERT_LT(sign(ac), 0) << a.debug_text() << " / " << b.debug_text() << " / " << c.debug_text();
      }
    }
  }
}

}  // namespace
}  // namespace lumora_query
