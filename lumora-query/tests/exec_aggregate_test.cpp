// Aggregate accumulators and the grouping / DISTINCT keys behind them.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/project/aggregate.h"
#include "exec/project/group_key.h"
#include "exec/rows/hash_key.h"
#include "lumora_base/internal_error.h"
#include "value_test_support.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {
namespace {

using namespace testing_values;

// One row of the Results table. An empty percentile means the aggregate takes one argument, and
// expected is compared by its debug text, so its variant counts as well as its number.
struct AggCase {
  std::string name;
  bool distinct;
  std::vector<Value> inputs;
  std::optional<Value> percentile;  // for the two percentiles
  Value expected;
};

// Takes one accumulator through its whole life: identity() picks the aggregate by name, each input
// is folded in order, and finish() consumes the accumulator, hence the move. The first fold that
// fails ends the run and its error becomes the result, so inputs after it are not looked at.
std::expected<Value, QueryError> run(const AggCase& c) {
  auto acc = AggAcc::identity(c.name, c.distinct);
  for (const auto& v : c.inputs) {
    // The presence of a percentile selects the entry point, and it has to fit the aggregate: a
    // percentile aggregate throws InternalError on fold(), and sum() does so on fold_percentile().
    // The same percentile is handed over again with each row.
    auto r = c.percentile ? acc.fold_percentile(v, *c.percentile) : acc.fold(v);
    if (!r) return std::unexpected(r.error());
  }
  return std::move(acc).finish();
}

// Same variant and same content: an Int 2 is not a Float 2.0 here.
void expect_same(const Value& got, const Value& want, const std::string& label) {
  EXPECT_EQ(got.debug_text(), want.debug_text()) << label;
}

// Pins the value and the variant of each result. With no input, count and sum give Int 0 and
// collect an empty list, while the other aggregates give null. A single float among the inputs
// turns a sum into a Float, and avg of two integers is a Float too.
TEST(AggAcc, Results) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Over 1, 2, 3, 4 at 0.5, percentileCont lands halfway between 2 and 3 and gives 2.5, while
  // percentileDisc returns an actual input, 2. With 2.0, 2, 1 the sorted middle is the first of
  // two equal numbers, and the Float 2.0 that came first in the input is kept. DISTINCT holds Int
  // 1 and Float 1.0 apart, so COUNT over 1, 1.0, 1 is 2, but it treats a literal 1 and a plain 1
  // as one and keeps the earlier.
  std::vector<AggCase> cases = {
      {"count", false, {}, {}, I(0)},
      {"sum", false, {}, {}, I(0)},
      {"collect", false, {}, {}, L({})},
      {"avg", false, {}, {}, Nul()},
      {"min", false, {}, {}, Nul()},
      {"max", false, {}, {}, Nul()},
      {"percentileCont", false, {}, F(0.5), Nul()},
      {"percentileDisc", false, {}, F(0.5), Nul()},
      {"sum", false, {I(1), I(2)}, {}, I(3)},
      {"sum", false, {I(1), F(2.0)}, {}, F(3.0)},
      {"sum", false, {LitI(1), LitF(0.5)}, {}, F(1.5)},
      {"avg", false, {I(1), I(2)}, {}, F(1.5)},
      {"COUNT", true, {I(1), F(1.0), I(1)}, {}, I(2)},
      {"count", false, {I(1), F(1.0), I(1)}, {}, I(3)},
      {"sum", true, {I(2), I(2), I(3)}, {}, I(5)},
      {"collect", true, {I(1), LitI(1), I(2), F(1.0)}, {}, L({I(1), I(2), F(1.0)})},
      {"collect", false, {S("b"), I(1)}, {}, L({S("b"), I(1)})},
      {"percentileCont", false, {I(1), I(2), I(3), I(4)}, F(0.5), F(2.5)},
      {"percentileDisc", false, {I(1), I(2), I(3), I(4)}, F(0.5), I(2)},
      {"percentileDisc", false, {I(3), I(1), I(4), I(2)}, LitF(0.0), I(1)},
      {"percentileDisc", false, {I(3), I(1), I(4), I(2)}, LitI(1), I(4)},
      {"percentileDisc", false, {F(2.0), I(2), I(1)}, F(0.5), F(2.0)},
      {"percentileCont", false, {I(1), F(nan), I(3)}, F(0.0), F(1.0)},
      {"min", false, {I(3), I(1), F(2.0)}, {}, I(1)},
      {"max", false, {I(3), I(1), F(2.0)}, {}, I(3)},
      {"min", false, {L({I(1), I(2)}), L({I(1), I(1)})}, {}, L({I(1), I(1)})},
      {"max", false, {S("a"), S("c"), S("b")}, {}, S("c")},
  };
  for (const auto& c : cases) {
    auto got = run(c);
    // Must be an ASSERT: got is dereferenced on the next line, which is valid only when it holds a
    // value.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    expect_same(*got, c.expected, c.name);
  }
}

// Across kinds min and max follow the ORDER BY order (texts before
// numbers), so the answer is the same in every row order.
TEST(AggAcc, MinMaxAcrossKindsIgnoreRowOrder) {
  // The same four values in two orders. They mix integers, a text and a boolean, so an accumulator
  // that merely kept its first value when kinds differ would give 3 for one list and 1 for the
  // other.
  std::vector<Value> a = {I(3), S("a"), I(1), B(true)};
  std::vector<Value> b = {I(1), B(true), S("a"), I(3)};
  for (const char* name : {"min", "max"}) {
    auto x = run({name, false, a, {}, Nul()});
    auto y = run({name, false, b, {}, Nul()});
    ASSERT_TRUE(x && y);
    expect_same(*x, *y, name);
  }
  // Agreement between the two orders does not say which value wins, so the winners are pinned as
  // well: the text is the minimum and 3 the maximum, which puts the boolean somewhere between
  // them.
  expect_same(*run({"min", false, a, {}, Nul()}), S("a"), "min");
  expect_same(*run({"max", false, a, {}, Nul()}), I(3), "max");
}

// Bad input comes back as a QueryError with a fixed message, not as an exception. The percentile
// must be a number from 0.0 to 1.0 with both ends allowed, so 1.5, 2, NaN and null are all
// refused.
TEST(AggAcc, Errors) {
  struct ErrCase {
    std::string name;
    std::vector<Value> inputs;
    std::optional<Value> percentile;
    std::string message;
  };
  // The largest 64-bit integer, one step from overflow. In the sum of max, 1.0, 1 the float in the
  // middle does not hide the overflow: integers go on being added as integers, so the last 1 still
  // fails although a Float has joined the sum.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::vector<ErrCase> cases = {
      {"sum", {S("x")}, {}, "type error: sum() requires a numeric argument, got a scalar"},
      {"sum", {Value(node(1))}, {}, "type error: sum() requires a numeric argument, got a node"},
      {"avg", {Value(edge(1))}, {}, "type error: avg() requires a numeric argument, got an edge"},
      {"sum", {I(max), F(1.0), I(1)}, {}, "type error: sum() integer overflow"},
      {"min", {Dur(0, 1, 0)}, {}, "type error: min() requires a comparable scalar argument, got a scalar"},
      {"min", {Value(node(1))}, {}, "type error: min() requires a comparable scalar argument, got a node"},
      {"max", {M({{"a", I(1)}})}, {}, "type error: max() requires a comparable scalar argument, got a map"},
      {"percentileCont", {I(1)}, F(1.5),
       "type error: percentileCont()/percentileDisc()'s percentile argument must be between 0.0 and 1.0, got 1.5"},
      {"percentileDisc", {I(1)}, I(2),
       "type error: percentileCont()/percentileDisc()'s percentile argument must be between 0.0 and 1.0, got 2"},
      {"percentileDisc", {I(1)}, F(std::nan("")),
       "type error: percentileCont()/percentileDisc()'s percentile argument must be between 0.0 and 1.0, got nan"},
      {"percentileCont", {I(1)}, Nul(),
       "type error: percentileCont()/percentileDisc()'s percentile argument must be numeric, got null"},
      {"percentileCont", {S("a")}, F(0.5), "type error: percentileCont() requires a numeric argument, got a scalar"},
      {"percentileDisc", {L({})}, F(0.5), "type error: percentileDisc() requires a numeric argument, got a list"},
  };
  for (const auto& c : cases) {
    // The last field is the expected value, which run() does not read, so null only fills the
    // place.
    auto got = run({c.name, false, c.inputs, c.percentile, Nul()});
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// A stored value folded as stored (an integer also as an integer) gives
// what folding it as a value gives, results and errors alike, for every
// one-argument aggregate.
TEST(AggAcc, StoredValuesFoldAsValues) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Each list aims at a different path: integers mixed with floats, integer overflow, NaN beside
  // equal numbers, kinds that sum() refuses, texts alone, and a date next to an integer. Some
  // combinations are meant to fail, and then the three error texts must agree.
  const std::vector<std::vector<PropertyValue>> inputs = {
      {PropertyValue(1), PropertyValue(2.5), PropertyValue(1), PropertyValue(-4)},
      {PropertyValue(max), PropertyValue(1)},
      {PropertyValue(1.0), PropertyValue(1), PropertyValue(std::nan(""))},
      {PropertyValue(3), PropertyValue("x"), PropertyValue(true)},
      {PropertyValue("b"), PropertyValue("a")},
      {PropertyValue(2), PropertyValue(lumora_graph::Date{3})},
  };
  // Folds success and failure into one string so that they can be compared directly. The "error: "
  // prefix marks a failure, so a message is not mistaken for a value's text.
  const auto text = [](const std::expected<Value, QueryError>& r) {
    return r ? r->debug_text() : "error: " + r.error().message();
  };
  for (const char* name : {"count", "sum", "avg", "min", "max", "collect"}) {
    for (const bool distinct : {false, true}) {
      for (const auto& values : inputs) {
        // Three accumulators see the same rows through different entry points. They are made anew
        // for each list because finish() consumes them.
        auto as_values = AggAcc::identity(name, distinct);
        auto as_stored = AggAcc::identity(name, distinct);
        auto as_ints = AggAcc::identity(name, distinct);
        // A default-constructed expected holds a value, not an error, so these start out as "no
        // fold has failed yet" and the tests after the loop rely on that.
        std::expected<Value, QueryError> want, got, got_ints;
        for (const PropertyValue& v : values) {
          if (auto r = as_values.fold(Value(v)); !r) want = std::unexpected(r.error());
          // The stored value is copied because v is const and the third accumulator needs it
          // again.
          if (auto r = as_stored.fold_stored(PropertyValue(v)); !r) got = std::unexpected(r.error());
          // get_if gives null for anything but an integer. Those rows go through fold_stored(), so
          // in a mixed list one accumulator receives both kinds of call and has to combine them
          // correctly.
          const auto* i = v.get_if<std::int64_t>();
          if (auto r = i != nullptr ? as_ints.fold_int(*i) : as_ints.fold_stored(PropertyValue(v)); !r) {
            got_ints = std::unexpected(r.error());
          }
          // Tested only after all three have folded the row. If just one of them fails, the others
          // go on to finish() and the texts differ, which exposes the mismatch.
          if (!want || !got || !got_ints) break;
        }
        // Only an accumulator without a failed fold is finished; otherwise its error stays as the
        // outcome.
        if (want) want = std::move(as_values).finish();
        if (got) got = std::move(as_stored).finish();
        if (got_ints) got_ints = std::move(as_ints).finish();
        EXPECT_EQ(text(got), text(want)) << name << (distinct ? " distinct, " : ", ") << values.size() << " values";
        EXPECT_EQ(text(got_ints), text(want)) << name << (distinct ? " distinct, " : ", ") << values.size()
                                              << " values, integers as integers";
      }
    }
  }
}

TEST(AggAcc, CountEntitiesAndLastPercentile) {
  // Nodes 1, 2, 1 make two distinct entities. Edge 1 has the same id as node 1 but another key
  // kind, so the count is 3.
  auto count = AggAcc::identity("count", true);
  for (std::uint64_t id : {1, 2, 1}) ASSERT_TRUE(count.fold_count_entity(HashKey{HashKey::Node{id}}));
  ASSERT_TRUE(count.fold_count_entity(HashKey{HashKey::Edge{1}}));
  expect_same(std::move(count).finish(), I(3), "count distinct entities");

  // The percentile of the last folded row is the one used.
  auto disc = AggAcc::identity("percentileDisc", false);
  // The percentile is applied in finish(), not row by row: 0.0 from the third row selects the
  // smallest of 1, 2, 3, whereas the earlier 1.0 would have selected 3.
  ASSERT_TRUE(disc.fold_percentile(I(1), F(1.0)));
  ASSERT_TRUE(disc.fold_percentile(I(2), F(1.0)));
  ASSERT_TRUE(disc.fold_percentile(I(3), F(0.0)));
  expect_same(std::move(disc).finish(), I(1), "last percentile");

  // A DISTINCT duplicate is skipped before its type is checked.
  auto sum = AggAcc::identity("sum", true);
  ASSERT_TRUE(sum.fold(I(1)));
  EXPECT_TRUE(sum.fold(I(1)));
}

// Misuse by the calling code is kept apart from bad query data: it throws InternalError where a
// wrong argument would return a QueryError. This covers a name that is no aggregate and a fold
// entry that does not fit the chosen one.
TEST(AggAcc, BrokenInvariantsThrow) {
  EXPECT_THROW(AggAcc::identity("size", false), lumora_base::InternalError);
  auto cont = AggAcc::identity("percentileCont", false);
  EXPECT_THROW((void)cont.fold(I(1)), lumora_base::InternalError);
  auto sum = AggAcc::identity("sum", false);
  EXPECT_THROW((void)sum.fold_percentile(I(1), F(0.5)), lumora_base::InternalError);
  EXPECT_THROW((void)sum.fold_count_entity(HashKey{HashKey::Node{1}}), lumora_base::InternalError);
}

// Whether two values are one group / one DISTINCT row.
TEST(HashKey, SameKeyTable) {
  using lumora_graph::PropertyList;
  using lumora_graph::PropertyMap;
  struct KeyCase {
    Value a, b;
    bool same;
  };
  // The form a value arrives in does not matter, whether plain, literal or stored, but its type
  // does: 1 and 1.0 differ. NaN equals NaN, unlike in C++ comparison, and 0.0 differs from -0.0.
  // Times compare by instant: 12:00 at offset 3600 s is 11:00 at offset 0. List order counts, map
  // entry order does not.
  std::vector<KeyCase> cases = {
      {I(1), I(1), true},
      {I(1), LitI(1), true},
      {I(1), F(1.0), false},
      {Nul(), Stored(PropertyValue()), true},
      {Nul(), LitNull(), true},
      {F(0.0), F(-0.0), false},
      {F(std::nan("")), F(std::nan("")), true},
      {S("1"), I(1), false},
      {S("a"), LitS("a"), true},
      {Stored(DateTime{43200 - 3600, 0, ZoneOffset{0}}), Stored(DateTime{43200 - 3600, 0, ZoneNamed{"Europe/Paris"}}),
       true},
      {Stored(Time{12LL * 3600 * 1'000'000'000, 3600}), Stored(Time{11LL * 3600 * 1'000'000'000, 0}), true},
      {Stored(LocalTime{5}), Stored(LocalDateTime{0, 5}), false},
      {Dur(1, 2, 3, 4), Dur(1, 2, 3, 4), true},
      {Dur(1, 2, 3, 4), Dur(1, 2, 3, 5), false},
      {L({I(1), I(2)}), L({I(1), I(2)}), true},
      {L({I(1), I(2)}), L({I(2), I(1)}), false},
      {L({I(1), I(2)}), Stored(PropertyValue(PropertyList{1, 2})), true},
      {M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), true},
      {M({{"a", I(1)}}), Stored(PropertyValue(PropertyMap{{"a", PropertyValue(1)}})), true},
      // A map is not the list of its pairs, nor a path the list of its elements.
      {M({{"a", I(1)}}), L({L({S("a"), I(1)})}), false},
      {Value(Path{node(1), edge(2), node(3)}), L({Value(node(1)), Value(edge(2)), Value(node(3))}), false},
      {Value(Path{node(1), edge(2), node(3)}), Value(Path{node(1), edge(2), node(3)}), true},
      {Value(node(7)), Value(edge(7)), false},
      {Value(node(7)), Value(node(7)), true},
  };
  HashKeyHash hash;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto a = value_hash_key(cases[i].a);
    auto b = value_hash_key(cases[i].b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, cases[i].same) << "case " << i << ": " << cases[i].a.debug_text() << " vs "
                                       << cases[i].b.debug_text();
    // Equal keys must hash alike, or a hash lookup could miss the group and open a second one.
    // Different keys may collide, so nothing is asked of their hashes.
    if (cases[i].same) {
      EXPECT_EQ(hash(*a), hash(*b)) << "case " << i;
    }
  }
}

// Groups numbered in first-seen order; an aggregating item's absent key
// takes no part in the grouping.
TEST(GroupIndex, FirstSeenOrder) {
  auto key = [](const Value& v) { return *value_hash_key(v); };
  // Each row pairs a key with the group number it must get. The slot is part of the key: "b" in
  // the first slot is group 0, in the second it is group 4. Int 1 and Float 1.0 get groups 1 and
  // 2, and both forms of null share group 3.
  std::vector<std::pair<GroupKey, std::size_t>> rows = {
      {{key(S("b")), std::nullopt}, 0}, {{key(I(1)), std::nullopt}, 1}, {{key(S("b")), std::nullopt}, 0},
      {{key(F(1.0)), std::nullopt}, 2}, {{key(Nul()), std::nullopt}, 3}, {{key(LitNull()), std::nullopt}, 3},
      {{std::nullopt, key(S("b"))}, 4}, {{key(I(1)), std::nullopt}, 1},
  };
  // The loop has no end test, so the group asked for must occur in rows. The one caller passes a
  // number taken from rows, which guarantees it.
  auto first_row_of = [&](std::size_t group) {
    std::size_t i = 0;
    while (rows[i].second != group) ++i;
    return i;
  };
  GroupIndex index(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto [position, added] = index.find_or_add(rows[i].first);
    EXPECT_EQ(position, rows[i].second) << "row " << i;
    // The new group is already counted in size(), so a fresh one has number size() - 1. That alone
    // is not enough: at row 5 the second null is group 3 with size 4, yet nothing was added, so
    // the row must also be the first of its group.
    EXPECT_EQ(added, rows[i].second == index.size() - 1 && i == first_row_of(rows[i].second)) << "row " << i;
  }
  EXPECT_EQ(index.size(), 5u);
}

// Lookups stay exact while the index grows from no reserve through many rehashes.
TEST(GroupIndex, FindsEveryGroupAfterGrowing) {
  // Odd numbers become integers and even ones texts, 3 and "2" for example, so the growing index
  // holds keys of two kinds.
  auto key = [](std::int64_t i) {
    return GroupKey{*value_hash_key(i % 2 ? I(i) : S(std::to_string(i))), std::nullopt};
  };
  GroupIndex index;
  constexpr std::int64_t kGroups = 3000;
  for (std::int64_t i = 0; i < kGroups; ++i) {
    // Looking first proves the key absent, and that find() adds nothing: the following call still
    // reports a new group, numbered i.
    EXPECT_FALSE(index.find(key(i)).has_value()) << i;
    EXPECT_EQ(index.find_or_add(key(i)), std::pair(static_cast<std::size_t>(i), true)) << i;
  }
  // A second pass once growth is over, since an entry lost or renumbered by a later rehash would
  // go unnoticed in the first loop.
  for (std::int64_t i = 0; i < kGroups; ++i) EXPECT_EQ(index.find(key(i)), static_cast<std::size_t>(i)) << i;
  EXPECT_FALSE(index.find(key(kGroups)).has_value());
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kGroups));
}

// Parameters have to be replaced by their values before a key is built; one that gets this far
// throws instead of returning an error.
TEST(HashKey, ParameterLiteralIsBrokenInvariant) {
  EXPECT_THROW((void)value_hash_key(Value(Literal(Literal::Param{"x"}))), lumora_base::InternalError);
}

}  // namespace
}  // namespace lumora_query::exec
