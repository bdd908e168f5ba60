/*
 * Checks the comparison rules of value_cmp over query values, stored properties and literals,
 * mostly as tables of operands with the expected result. Three notions of sameness are pinned, and
 * they must not be merged. The operators behind compare_values are three-valued, so null = null is
 * unknown and 1 = 1.0 is true. value_eq answers yes or no, with null equal to null and 1 different
 * from 1.0. compare_non_null is the sort order, which places every pair tested here and treats NaN
 * as equivalent to itself. The literal tests then require the direct comparisons to match those
 * made after converting the literal.
 */
#include "values/value_cmp.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "value_test_support.h"
#include "values/scalar_view.h"

namespace lumora_query {
namespace {

using namespace testing_values;
using value_cmp::Bool3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Above this bound a double can no longer hold every integer: k2p53 + 1 converted to double rounds
// back to k2p53. The cases using it fail if an integer is compared by way of double.
constexpr std::int64_t k2p53 = std::int64_t{1} << 53;
constexpr Bool3 T = true;
constexpr Bool3 Fa = false;
// Unknown is the empty optional, so it differs from false; a plain truth test on a Bool3 asks only
// whether the answer is known.
constexpr Bool3 U = std::nullopt;

// Looks at *b only once b is known to hold a value. Comparing these texts makes a failure read as
// "null" against "false".
std::string show(Bool3 b) { return b ? (*b ? "true" : "false") : "null"; }

struct CompareCase {
  Value lhs;
  CompareOp op;
  Value rhs;
  Bool3 expected;
};

// Different kinds are unequal under = but unknown under <, as 1 and 'a' show. A null inside a list
// makes = unknown only while the rest agrees: [1, null] = [1, 2] is unknown, yet [1, null] = [2,
// 2] is false because the first elements already differ. A list that is a prefix of another is
// less than it, and lists with unlike elements at the deciding position have no order.
TEST(CompareValues, OperatorTable) {
  // The extreme integers check both ends of the 64-bit range. The maximum is 2^63 - 1 and rounds
  // up to 2^63 as a double, so it must still be less than that float; the minimum is exactly -2^63
  // and must be equal.
  const std::vector<CompareCase> cases = {
      {I(1), CompareOp::Eq, F(1.0), T},
      {I(1), CompareOp::Lt, F(1.5), T},
      {I(1), CompareOp::Eq, S("a"), Fa},
      {I(1), CompareOp::Lt, S("a"), U},
      {Nul(), CompareOp::Eq, Nul(), U},
      {Nul(), CompareOp::Ne, I(1), U},
      {LitNull(), CompareOp::Eq, LitNull(), U},
      {L({I(1), I(2)}), CompareOp::Eq, L({I(1), I(2)}), T},
      {L({I(1), Nul()}), CompareOp::Eq, L({I(1), I(2)}), U},
      {L({I(1), Nul()}), CompareOp::Eq, L({I(2), I(2)}), Fa},
      {L({I(1)}), CompareOp::Eq, L({I(1), I(2)}), Fa},
      {M({{"a", I(1)}}), CompareOp::Eq, M({{"a", I(1)}}), T},
      {M({{"a", I(1)}}), CompareOp::Eq, M({{"b", I(1)}}), Fa},
      {M({{"a", Nul()}}), CompareOp::Eq, M({{"a", I(1)}}), U},
      {S("abc"), CompareOp::StartsWith, S(""), T},
      {S("ab"), CompareOp::EndsWith, S("abc"), Fa},
      {S("abc"), CompareOp::Contains, LitS("bc"), T},
      {I(1), CompareOp::Contains, S("1"), U},
      {F(kNaN), CompareOp::Lt, I(1), Fa},
      {F(kNaN), CompareOp::Gt, I(1), Fa},
      {F(kNaN), CompareOp::Eq, F(kNaN), Fa},
      {F(kNaN), CompareOp::Ne, F(kNaN), T},
      {Dur(0, 1, 0), CompareOp::Lt, Dur(0, 2, 0), U},
      {Dur(0, 1, 0), CompareOp::Lt, I(1), U},
      {LitI(2), CompareOp::Ge, I(2), T},
      {S("b"), CompareOp::Gt, LitS("a"), T},
      {B(false), CompareOp::Lt, B(true), T},
      {L({I(1), I(2)}), CompareOp::Lt, L({I(1), I(3)}), T},
      {L({I(1)}), CompareOp::Lt, L({I(1), I(0)}), T},
      {L({I(1), S("x")}), CompareOp::Lt, L({I(1), I(3)}), U},
      // Integers compare exactly, also against floats, beyond 2^53.
      {I(k2p53 + 1), CompareOp::Gt, I(k2p53), T},
      {I(k2p53 + 1), CompareOp::Lt, I(k2p53), Fa},
      {I(k2p53 + 1), CompareOp::Eq, I(k2p53), Fa},
      {I(k2p53 + 1), CompareOp::Eq, F(9007199254740992.0), Fa},
      {I(k2p53 + 1), CompareOp::Gt, F(9007199254740992.0), T},
      {F(9007199254740992.0), CompareOp::Lt, I(k2p53 + 1), T},
      {I(std::numeric_limits<std::int64_t>::max()), CompareOp::Lt, F(9223372036854775808.0), T},
      {I(std::numeric_limits<std::int64_t>::min()), CompareOp::Eq, F(-9223372036854775808.0), T},
      {I(-3), CompareOp::Lt, F(-2.5), T},
      {I(-2), CompareOp::Gt, F(-2.5), T},
      {I(3), CompareOp::Le, F(std::numeric_limits<double>::infinity()), T},
  };
  for (const auto& c : cases) {
    // The operator is shown as its number, so a failure has to be matched against the order of
    // CompareOp.
    EXPECT_EQ(show(value_cmp::compare_values(c.lhs, c.op, c.rhs)), show(c.expected))
        << c.lhs.debug_text() << " op " << static_cast<int>(c.op) << " " << c.rhs.debug_text();
  }
}

TEST(CompareValues, TimesAndDateTimesCompareByInstant) {
  // The first field is nanoseconds of local time and the second the offset in seconds. 10:00 at
  // offset 3600 is 09:00 in UTC, the same instant as the next value. The LL suffix keeps the
  // product out of int, where it would overflow.
  const Value ten_plus_one = Stored(Time{10 * 3600 * 1'000'000'000LL, 3600});
  const Value nine_utc = Stored(Time{9 * 3600 * 1'000'000'000LL, 0});
  EXPECT_EQ(value_cmp::compare_values(ten_plus_one, CompareOp::Eq, nine_utc), T);
  EXPECT_EQ(value_cmp::compare_non_null(ten_plus_one, nine_utc), std::weak_ordering::equivalent);

  // The seconds and nanos already name the instant, so two date-times with the same pair are equal
  // whatever zone they carry.
  const Value paris = Stored(DateTime{1'600'000'000, 5, ZoneNamed{"Europe/Paris"}});
  const Value utc = Stored(DateTime{1'600'000'000, 5, ZoneOffset{0}});
  EXPECT_EQ(value_cmp::compare_values(paris, CompareOp::Eq, utc), T);
  // Holds for value_eq too, although that is the stricter equality for numbers.
  EXPECT_TRUE(value_cmp::value_eq(paris, utc));
}

// Equality with a plain yes or no. A literal equals a stored value of the same kind and content,
// also when nested in lists and maps, but an integer never equals a float here. A node and an edge
// made from the same number stay different, and paths differ as soon as one edge does.
TEST(ValueEq, Table) {
  struct Case {
    Value lhs, rhs;
    bool expected;
  };
  const std::vector<Case> cases = {
      {Nul(), Nul(), true},
      {Nul(), I(1), false},
      {I(1), LitI(1), true},
      {LitI(1), I(1), true},
      {I(1), F(1.0), false},
      {LitS("a"), LitS("a"), true},
      {Value(node(1)), Value(node(1)), true},
      {Value(node(1)), Value(node(2)), false},
      {Value(node(1)), Value(edge(1)), false},
      {L({I(1), S("a")}), L({LitI(1), S("a")}), true},
      {L({I(1)}), L({I(1), I(1)}), false},
      {M({{"a", I(1)}, {"b", L({S("x")})}}), M({{"a", LitI(1)}, {"b", L({S("x")})}}), true},
      {M({{"a", I(1)}}), M({{"a", I(2)}}), false},
      {M({{"a", I(1)}}), M({{"b", I(1)}}), false},
      {M({}), M({}), true},
      {Value(Path{node(1), edge(5), node(2)}), Value(Path{node(1), edge(5), node(2)}), true},
      {Value(Path{node(1), edge(5), node(2)}), Value(Path{node(1), edge(6), node(2)}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_cmp::value_eq(c.lhs, c.rhs), c.expected) << c.lhs.debug_text() << " vs " << c.rhs.debug_text();
  }
}

// A match decides the answer even when the list also holds a null: 2 IN [1, null, 2] is true.
// Without a match a null leaves it unknown, as for 3 IN [1, null]. An empty list gives false even
// for a null on the left, since there is nothing to compare, while a null in place of the list
// gives unknown.
TEST(ListMembership, Table) {
  EXPECT_EQ(*value_cmp::list_membership_ternary(I(2), L({I(1), Nul(), I(2)})), T);
  EXPECT_EQ(*value_cmp::list_membership_ternary(I(3), L({I(1), Nul()})), U);
  EXPECT_EQ(*value_cmp::list_membership_ternary(I(3), L({})), Fa);
  EXPECT_EQ(*value_cmp::list_membership_ternary(Nul(), L({})), Fa);
  EXPECT_EQ(*value_cmp::list_membership_ternary(I(1), Nul()), U);
  // A right-hand side that is neither a list nor null is an error, not false.
  const auto err = value_cmp::list_membership_ternary(I(1), LitI(1));
  // An ASSERT, because error() may only be read when there is no value.
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().kind(), QueryErrorKind::Type);
  EXPECT_EQ(err.error().payload(), "IN requires a list on the right-hand side, got " + LitI(1).debug_text());
}

// Null passes through as unknown. Numbers are not converted to truth values, so 5 is an error and
// not true.
TEST(ValueToBool3, BooleansNullsAndOthers) {
  EXPECT_EQ(*value_cmp::value_to_bool3(B(true)), T);
  EXPECT_EQ(*value_cmp::value_to_bool3(LitB(false)), Fa);
  EXPECT_EQ(*value_cmp::value_to_bool3(Nul()), U);
  const auto err = value_cmp::value_to_bool3(I(5));
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().payload(), "expected a boolean, got " + I(5).debug_text());
}

// Pins the order of kinds: strings, booleans, numbers, nulls. Integers and floats share one rank
// and sort by value, which puts 1.5 before 2.
TEST(CompareNonNull, OrderByAcrossKinds) {
  std::vector<Value> values = {S("b"), I(2), B(true), Nul(), S("a"), F(1.5)};
  // The comparator must be strict, so it tests < 0; with <= 0 equal elements would each claim to
  // come first, which the sort does not allow.
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return value_cmp::compare_non_null(a, b) < 0; });
  std::vector<std::string> shown;
  for (const auto& v : values) shown.push_back(v.debug_text());
  EXPECT_EQ(shown, (std::vector<std::string>{S("a").debug_text(), S("b").debug_text(), B(true).debug_text(),
                                              F(1.5).debug_text(), I(2).debug_text(), Nul().debug_text()}));
}

TEST(CompareNonNull, RanksOfKindsWithoutATypeRank) {
  // Date-times, then durations, stored lists, stored maps, then nulls.
  const Value dt = Stored(DateTime{0, 0, ZoneOffset{0}});
  const Value dur = Dur(1, 0, 0);
  // A stored list is a PropertyValue, a different representation from the query lists in the other
  // tests, and it sorts by other rules than they do.
  const Value stored_list = Stored(PropertyValue(lumora_graph::PropertyList{PropertyValue(std::int64_t{1})}));
  const Value stored_map = Stored(PropertyValue(lumora_graph::PropertyMap{{"a", PropertyValue(std::int64_t{1})}}));
  const std::vector<Value> ascending = {dt, dur, stored_list, stored_map, Nul()};
  // Checks all 25 ordered pairs, so both directions are covered, and the diagonal requires each
  // value to be equivalent to itself.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(value_cmp::compare_non_null(ascending[i], ascending[j]), i <=> j) << i << " vs " << j;
    }
  }
  // Components compare from the left: five in the second place is still less than one in the
  // first. This order exists only for sorting, as < on durations is unknown in compare_values.
  EXPECT_LT(sign(value_cmp::compare_non_null(Dur(0, 5, 0), Dur(1, 0, 0))), 0);
  EXPECT_LT(sign(value_cmp::compare_non_null(Dur(0, 1, 1), Dur(0, 1, 2))), 0);
  // Having no rank does not leave a kind unordered. The loop above places durations, stored lists
  // and stored maps after date-times, rank 12, and before nulls, rank 13.
  EXPECT_EQ(value_cmp::type_rank(dur), std::nullopt);
  EXPECT_EQ(value_cmp::type_rank(stored_map), std::nullopt);
  EXPECT_EQ(value_cmp::type_rank(Nul()), 13);
  EXPECT_EQ(value_cmp::type_rank(dt), 12);
  // A query map has rank 0, whereas a stored map has none and sorts near the end, so the two forms
  // must not be swapped in a sort.
  EXPECT_EQ(value_cmp::type_rank(M({})), 0);
}

// Within each temporal kind: a time by its UTC time of day (not wrapped
// into one day), date-times by seconds then nanos whatever their zones.
TEST(CompareNonNull, TemporalKindsByWhatOrdersThem) {
  // One hour in nanoseconds, the unit of the first field of Time; the offset beside it is in
  // seconds.
  constexpr std::int64_t kHour = 3600 * 1'000'000'000LL;
  struct Case {
    Value lhs, rhs;
    std::weak_ordering expected;
  };
  // 10:00 at offset 3600 is 09:00 UTC, one nanosecond below the other side. 23:00 at offset -3600
  // is 24:00 UTC and stays above 01:00; wrapped to 00:00 it would come first. Seconds outweigh
  // nanos, so {4, 999'999'999} comes before {5, 0}.
  const Case cases[] = {
      {Stored(Date{-1}), Stored(Date{0}), std::weak_ordering::less},
      {Stored(LocalTime{5}), Stored(LocalTime{3}), std::weak_ordering::greater},
      {Stored(Time{10 * kHour, 3600}), Stored(Time{9 * kHour + 1, 0}), std::weak_ordering::less},
      {Stored(Time{23 * kHour, -3600}), Stored(Time{kHour, 0}), std::weak_ordering::greater},
      {Stored(LocalDateTime{5, 1}), Stored(LocalDateTime{5, 2}), std::weak_ordering::less},
      {Stored(LocalDateTime{4, 999'999'999}), Stored(LocalDateTime{5, 0}), std::weak_ordering::less},
      {Stored(DateTime{5, 1, ZoneNamed{"Europe/Paris"}}), Stored(DateTime{5, 0, ZoneOffset{-7200}}),
       std::weak_ordering::greater},
      {Stored(DateTime{-1, 999, ZoneOffset{0}}), Stored(DateTime{0, 0, ZoneOffset{3600}}), std::weak_ordering::less},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_cmp::compare_non_null(c.lhs, c.rhs), c.expected) << c.lhs.debug_text() << " " << c.rhs.debug_text();
    // The < operator must agree with the sort order for each pair, true exactly where less is
    // expected.
    EXPECT_EQ(value_cmp::compare_values(c.lhs, CompareOp::Lt, c.rhs), c.expected < 0) << c.lhs.debug_text();
  }
}

TEST(CompareNonNull, NumbersExactlyAndNaNLast) {
  EXPECT_LT(sign(value_cmp::compare_non_null(I(k2p53), I(k2p53 + 1))), 0);
  EXPECT_LT(sign(value_cmp::compare_non_null(F(9007199254740992.0), I(k2p53 + 1))), 0);
  EXPECT_EQ(value_cmp::compare_non_null(F(9007199254740992.0), I(k2p53)), std::weak_ordering::equivalent);
  // NaN comes after every number tried here, infinity included, yet still before a date, so it
  // keeps its place among the numbers.
  EXPECT_GT(sign(value_cmp::compare_non_null(F(kNaN), I(std::numeric_limits<std::int64_t>::max()))), 0);
  EXPECT_GT(sign(value_cmp::compare_non_null(F(kNaN), F(std::numeric_limits<double>::infinity()))), 0);
  // Needed for sorting: NaN = NaN is false as an operator, but an order in which an element is not
  // equivalent to itself breaks the contract of std::sort.
  EXPECT_EQ(value_cmp::compare_non_null(F(kNaN), F(kNaN)), std::weak_ordering::equivalent);
  EXPECT_LT(sign(value_cmp::compare_non_null(F(kNaN), Stored(Date{0}))), 0);
  // Different nodes tie, so the order alone does not tell them apart, and only a stable sort keeps
  // their input order.
  EXPECT_EQ(value_cmp::compare_non_null(Value(node(1)), Value(node(2))), std::weak_ordering::equivalent);
}

// When one list is a prefix of the other the shorter comes first, and a null element sorts after a
// number at the same position. The function also accepts values that are not lists, as the last
// two checks show.
TEST(CompareNonNull, ListsElementByElementNullsLast) {
  EXPECT_LT(sign(value_cmp::list_cmp_asc(L({I(1)}), L({I(1), I(0)}))), 0);
  EXPECT_LT(sign(value_cmp::list_cmp_asc(L({I(1), I(2)}), L({I(1), Nul()}))), 0);
  EXPECT_GT(sign(value_cmp::list_cmp_asc(Nul(), I(1))), 0);
  EXPECT_EQ(value_cmp::list_cmp_asc(Nul(), Nul()), std::weak_ordering::equivalent);
}

// Returns nothing where a pair has no order: unlike scalars such as 1 and 'a', two durations, or
// two nodes. Numbers still compare exactly across integer and float.
TEST(ComparableOrdering, MinMaxPairs) {
  EXPECT_EQ(value_cmp::comparable_ordering(I(1), F(1.5)), std::weak_ordering::less);
  EXPECT_EQ(value_cmp::comparable_ordering(I(k2p53 + 1), F(9007199254740992.0)), std::weak_ordering::greater);
  EXPECT_EQ(value_cmp::comparable_ordering(I(1), S("a")), std::nullopt);
  EXPECT_EQ(value_cmp::comparable_ordering(Dur(0, 1, 0), Dur(0, 2, 0)), std::nullopt);
  EXPECT_EQ(value_cmp::comparable_ordering(Value(node(1)), Value(node(2))), std::nullopt);
  // Unlike two nodes, a map and a node do get an order, so an empty result cannot be predicted
  // from one operand alone.
  EXPECT_EQ(value_cmp::comparable_ordering(M({}), Value(node(2))), std::weak_ordering::less);
  EXPECT_EQ(value_cmp::comparable_ordering(L({I(1)}), L({I(2)})), std::weak_ordering::less);
}

// The rules for stored properties differ from compare_values in places. Two stored lists with
// equal contents are unequal here, and a string operator on numbers gives false, where the first
// table expects unknown for 1 CONTAINS '1'.
TEST(ComparePropertyPair, ScanTable) {
  using PV = PropertyValue;
  const PV one{std::int64_t{1}}, two{std::int64_t{2}}, onef{1.0}, nan{kNaN}, a{"a"}, ab{"ab"};
  const PV big{std::int64_t{k2p53 + 1}}, bigf{9007199254740992.0};
  // Separate objects with the same content, so equality cannot succeed merely because both sides
  // are one object. The lists on the next line are paired the same way.
  const PV dur{Duration{0, 1, 0, 0}}, dur2{Duration{0, 1, 0, 0}};
  const PV list{lumora_graph::PropertyList{one}}, list2{lumora_graph::PropertyList{one}};
  struct Case {
    // A reference, so the table must not outlive the named values above, and a temporary may not
    // be put in a row.
    const PV& lhs;
    CompareOp op;
    const PV& rhs;
    Bool3 expected;
  };
  const std::vector<Case> cases = {
      {one, CompareOp::Eq, onef, T},
      {one, CompareOp::Lt, two, T},
      {two, CompareOp::Le, one, Fa},
      {big, CompareOp::Ge, two, T},
      {one, CompareOp::Ne, one, Fa},
      {big, CompareOp::Gt, bigf, T},
      {big, CompareOp::Eq, bigf, Fa},
      {nan, CompareOp::Eq, nan, Fa},
      {nan, CompareOp::Ne, nan, T},
      {nan, CompareOp::Lt, one, Fa},
      {one, CompareOp::StartsWith, one, Fa},
      {ab, CompareOp::StartsWith, a, T},
      {a, CompareOp::Lt, ab, T},
      {dur, CompareOp::Eq, dur2, T},
      {dur, CompareOp::Ne, dur2, Fa},
      {dur, CompareOp::Lt, dur2, U},
      {list, CompareOp::Eq, list2, Fa},
      {list, CompareOp::Ne, list2, T},
      {list, CompareOp::Lt, list2, U},
      {one, CompareOp::Eq, a, Fa},
      {one, CompareOp::Lt, a, U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(value_cmp::compare_property_pair(c.lhs, c.op, c.rhs)), show(c.expected))
        << debug_text(c.lhs) << " op " << static_cast<int>(c.op) << " " << debug_text(c.rhs);
    // With both pointers set, the optional form must give the same answer as the plain one.
    EXPECT_EQ(show(value_cmp::compare_property_pair_opt(&c.lhs, c.op, &c.rhs)), show(c.expected))
        << debug_text(c.lhs) << " op " << static_cast<int>(c.op) << " " << debug_text(c.rhs);
  }
  // A null pointer and a pointer to a null value, tested just below, both give unknown.
  EXPECT_EQ(value_cmp::compare_property_pair_opt(nullptr, CompareOp::Eq, &one), U);
  const PV null;
  EXPECT_EQ(value_cmp::compare_property_pair_opt(&null, CompareOp::Eq, &one), U);
  EXPECT_EQ(value_cmp::compare(&one, CompareOp::Le, Literal(Literal::Int{1})), T);
  EXPECT_EQ(value_cmp::compare(&one, CompareOp::Eq, Literal(Literal::Null{})), U);
  EXPECT_EQ(value_cmp::compare(nullptr, CompareOp::Eq, Literal(Literal::Int{1})), U);
  // The second string starts with byte 0xc3, which is 195 and above 'a' at 97; read as a signed
  // char it would be -61 and sort below.
  EXPECT_TRUE(value_cmp::cmp_ord(CompareOp::Lt, "a", "\xc3\xa9"));  // bytes compare unsigned
  // Operators other than the ordering and equality ones give false here, even for identical
  // strings.
  EXPECT_FALSE(value_cmp::cmp_ord(CompareOp::Contains, "a", "a"));
}

// A literal's view, taken once, compares as the literal made into a stored
// value would, and equal_to_literal as value_equal_ternary with the literal
// made into a value.
TEST(CompareWithLiteral, AgreesWithTheMadeValue) {
  using PV = PropertyValue;
  // Twelve stored values meet nine literals under nine operators, 972 comparisons. The mix
  // includes equal pairs, unlike kinds, NaN, and integers beyond 2^53 beside the float they would
  // round to.
  const std::vector<PV> stored = {
      PV(std::int64_t{1}), PV(std::int64_t{k2p53 + 1}), PV(1.0), PV(kNaN), PV("a"), PV("ab"), PV(""), PV(true),
      PV(false), PV(Duration{0, 1, 0, 0}), PV(lumora_graph::Date{1}),
      PV(lumora_graph::PropertyList{PV(std::int64_t{1})}),
  };
  const std::vector<Literal> literals = {
      Literal(Literal::Int{1}),  Literal(Literal::Int{k2p53 + 1}), Literal(Literal::Float{1.0}),
      Literal(Literal::Float{9007199254740992.0}), Literal(Literal::Float{kNaN}), Literal(Literal::String{"a"}),
      Literal(Literal::String{""}), Literal(Literal::Bool{true}), Literal(Literal::Null{}),
  };
  const CompareOp ops[] = {CompareOp::Eq, CompareOp::Ne, CompareOp::Lt, CompareOp::Le, CompareOp::Gt,
                           CompareOp::Ge, CompareOp::StartsWith, CompareOp::EndsWith, CompareOp::Contains};
  for (const PV& value : stored) {
    for (const Literal& literal : literals) {
      const PV made = literal_to_value(literal);
      for (const CompareOp op : ops) {
        // The rule that a null literal gives unknown is applied here by hand, because
        // compare_property_pair takes two values and the made value would be a null.
        const Bool3 expected = made.is<lumora_graph::Null>() ? U : value_cmp::compare_property_pair(value, op, made);
        EXPECT_EQ(show(value_cmp::compare(&value, op, view_of_literal(literal))), show(expected))
            << debug_text(value) << " op " << static_cast<int>(op) << " " << debug_text(made);
        // The overload taking the literal itself must match the one taking a view of it.
        EXPECT_EQ(show(value_cmp::compare(&value, op, literal)), show(expected));
      }
      const Value as_value(value);
      const Value literal_value(literal);
      EXPECT_EQ(show(value_cmp::equal_to_literal(as_value, literal)),
                show(value_cmp::value_equal_ternary(as_value, literal_value)))
          << debug_text(value) << " = " << debug_text(made);
      // Here the literal is wrapped directly on one side and converted to a stored value first on
      // the other. The swapped check that follows covers the literal as left operand.
      EXPECT_EQ(value_cmp::value_eq(as_value, literal_value), value_cmp::value_eq(as_value, Value(made)))
          << debug_text(value) << " = " << debug_text(made);
      EXPECT_EQ(value_cmp::value_eq(literal_value, as_value), value_cmp::value_eq(Value(made), as_value))
          << debug_text(made) << " = " << debug_text(value);
    }
  }
  const PV null;
  EXPECT_EQ(value_cmp::compare(&null, CompareOp::Eq, view_of_literal(Literal(Literal::Int{1}))), U);
  EXPECT_EQ(value_cmp::compare(nullptr, CompareOp::Ne, view_of_literal(Literal(Literal::Int{1}))), U);
  // Covers left operands that are not stored properties: query lists and maps, a node, a null, and
  // literals themselves.
  for (const Value& other : {L({I(1)}), M({{"a", I(1)}}), Value(node(1)), Nul(), LitI(1), LitF(1.0), LitS("a")}) {
    for (const Literal& literal : literals) {
      EXPECT_EQ(show(value_cmp::equal_to_literal(other, literal)),
                show(value_cmp::value_equal_ternary(other, Value(literal))))
          << other.debug_text() << " = " << Value(literal).debug_text();
    }
  }
}

}  // namespace
}  // namespace lumora_query
