// ORDER BY, top-k and DISTINCT over projected rows.

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/project/compact_rows.h"
#include "exec/project/ordering.h"
#include "exec/run/execution_guard.h"
#include "value_test_support.h"

namespace lumora_query::exec {
namespace {

using namespace testing_values;
using ast::ReturnExpr;
using ast::SortDir;

// Each key becomes a one-key row whose payload is its input position, so a sorted result read
// through ids() is a permutation that can be compared with a literal list. Keys {3, null, 1}
// become rows 0, 1 and 2, and ascending order reads back as {2, 0, 1}.
std::vector<KeyedRow<int>> keyed(const std::vector<Value>& keys) {
  std::vector<KeyedRow<int>> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) rows.push_back({{keys[i]}, static_cast<int>(i)});
  return rows;
}

std::vector<int> ids(const std::vector<KeyedRow<int>>& rows) {
  std::vector<int> out;
  for (const auto& r : rows) out.push_back(r.row);
  return out;
}

// The rows in the order ordered_positions gives, then what SKIP and LIMIT
// let through.
std::vector<KeyedRow<int>> sorted(std::vector<KeyedRow<int>> rows, std::span<const SortDir> dirs,
                                  std::optional<std::int64_t> skip, std::optional<std::int64_t> limit,
                                  TopKStats* stats = nullptr) {
  // The callback hands out pointers into `rows`, or null for a key the row does not have, so the
  // rows must stay where they are until ordered_positions has returned.
  const auto key = [&rows](std::size_t i, std::size_t e) -> const Value* {
    return e < rows[i].keys.size() ? &rows[i].keys[e] : nullptr;
  };
  UnlimitedMeter meter;
  auto order = ordered_positions(rows.size(), key, dirs, skip, limit, meter, stats);
  EXPECT_TRUE(order);
  std::vector<KeyedRow<int>> out;
  // Moving out of `rows` is possible only now that no key pointer is in use. It also relies on
  // each position appearing once in the order: a second visit would find a row whose keys were
  // already moved away.
  for (const std::size_t i : *order) out.push_back(std::move(rows[i]));
  return out;
}

// The expected lists hold input positions. Nulls come last ascending and first descending, NaN
// sorts above the other numbers, and across kinds a string precedes a boolean, which precedes a
// number: {"b", 2, true} ascending gives {0, 2, 1}.
TEST(TopK, OrderAcrossKindsAndNulls) {
  struct Case {
    std::vector<Value> keys;
    SortDir dir;
    std::vector<int> expected;
  };
  std::vector<Case> cases = {
      {{I(3), Nul(), I(1)}, SortDir::Asc, {2, 0, 1}},
      {{I(3), Nul(), I(1)}, SortDir::Desc, {1, 0, 2}},
      {{S("b"), I(2), B(true)}, SortDir::Asc, {0, 2, 1}},
      {{F(std::nan("")), I(5), F(-1.5)}, SortDir::Asc, {2, 1, 0}},
      // Values without an order of their own tie and keep input order.
      {{Value(node(9)), Value(node(1)), Value(node(5))}, SortDir::Asc, {0, 1, 2}},
      {{Value(node(9)), Value(node(1)), Value(node(5))}, SortDir::Desc, {0, 1, 2}},
      {{I(1), F(1.0), LitI(1)}, SortDir::Desc, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<SortDir> dirs = {c.dir};
    EXPECT_EQ(ids(sorted(keyed(c.keys), dirs, {}, {})), c.expected);
  }
}

TEST(TopK, SeveralKeysTiesKeepInputOrder) {
  // Rows 1 and 4 lead with first key 0 and are equal on both keys, so input order decides. Among
  // rows 0, 2 and 3 the descending second key puts row 2 (value 2) ahead of 0 and 3, which tie
  // again.
  std::vector<KeyedRow<int>> rows = {
      {{I(1), I(1)}, 0}, {{I(0), I(5)}, 1}, {{I(1), I(2)}, 2}, {{I(1), I(1)}, 3}, {{I(0), I(5)}, 4}};
  std::vector<SortDir> dirs = {SortDir::Asc, SortDir::Desc};
  EXPECT_EQ(ids(sorted(rows, dirs, {}, {})), (std::vector<int>{1, 4, 2, 0, 3}));
  // Under LIMIT the ties that survive the cut are the first ones, in order.
  EXPECT_EQ(ids(sorted(rows, dirs, {}, 4)), (std::vector<int>{1, 4, 2, 0}));
  // The full order is 1, 4, 2, 0, 3, so skipping three leaves row 0 next. The page ends inside the
  // tie of rows 0 and 3, where an unstable cut could return 3 instead.
  EXPECT_EQ(ids(sorted(rows, dirs, 3, 1)), (std::vector<int>{0}));
}

// Two keys whose first mixes values the sort views up front (stored and
// literal scalars) with ones it compares whole (entities, lists, nulls): the
// result follows the comparator key by key and keeps ties in input order.
TEST(TopK, ViewedAndWholeKeysMixAcrossTwoKeys) {
  // Several entries differ in form but not in rank, such as 2 beside a literal 2.0 and the two
  // nulls. Those ties push the decision on to the second key.
  const std::vector<Value> firsts = {S("b"), LitS("b"), L({I(1)}), Value(node(4)), I(2), LitF(2.0), Nul(), LitNull(),
                                     Stored(DateTime{3, 0, ZoneOffset{0}}), Dur(0, 1, 0)};
  std::vector<KeyedRow<int>> rows;
  for (int j = 0; j < 3; ++j) {
    for (std::size_t f = 0; f < firsts.size(); ++f) {
      // The step 7 shares no factor with the ten values, so each pass over `f` visits all of them
      // once in scattered order: for j = 0 the indexes run 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. The
      // second key is 0, 2, 1 for j = 0, 1, 2, so every first value meets three different second
      // keys.
      rows.push_back({{firsts[(f * 7 + static_cast<std::size_t>(j)) % firsts.size()], I((j * 5) % 3)},
                      static_cast<int>(rows.size())});
    }
  }
  for (const std::vector<SortDir>& dirs : {std::vector<SortDir>{SortDir::Asc, SortDir::Desc},
                                           std::vector<SortDir>{SortDir::Desc, SortDir::Asc}}) {
    auto out = sorted(rows, dirs, {}, {});
    ASSERT_EQ(out.size(), rows.size());
    // Checking neighbours is enough to prove the whole order as long as the comparator is
    // transitive. A tie passes only if the earlier output row also came earlier in the input.
    for (std::size_t i = 1; i < out.size(); ++i) {
      auto c = compare_sort_keys(out[i - 1].keys, out[i].keys, dirs);
      EXPECT_TRUE(c < 0 || (c == 0 && out[i - 1].row < out[i].row)) << i;
    }
  }
}

TEST(TopK, SkipAndLimit) {
  std::vector<Value> keys;
  for (int i = 9; i >= 0; --i) keys.push_back(I(i));  // row j holds 9 - j
  std::vector<SortDir> asc = {SortDir::Asc};
  struct Case {
    std::optional<std::int64_t> skip, limit;
    std::vector<int> expected;
    // How many rows the sort had to put in order: skip plus limit, capped at the ten rows there
    // are.
    std::size_t sorted;
  };
  // Skip 1 with limit 2 orders 3 rows, and 8 with 5 is capped from 13 to 10. Limit 0 orders none,
  // whatever the skip. Negative values act as 0, and a skip past the end gives an empty result.
  // The INT64_MAX pair would overflow if simply added, and must still come out as 10.
  std::vector<Case> cases = {
      {1, 2, {8, 7}, 3},
      {{}, 0, {}, 0},
      {5, 0, {}, 0},
      {{}, 20, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 10},
      {12, {}, {}, 10},
      {8, 5, {1, 0}, 10},
      {-3, 1, {9}, 1},
      {{}, -1, {}, 0},
      {INT64_MAX, INT64_MAX, {}, 10},
  };
  for (const auto& c : cases) {
    TopKStats stats;
    EXPECT_EQ(ids(sorted(keyed(keys), asc, c.skip, c.limit, &stats)), c.expected);
    EXPECT_EQ(stats.sorted, c.sorted);
  }
}

// 100,000 random mixed values, with and without LIMIT: every row comes back
// once and the output is ordered under the comparator.
TEST(TopK, RandomMixedValuesComeBackOrdered) {
  // The fixed seed makes every run produce the same values, so the index printed by a failure can
  // be reproduced.
  std::mt19937_64 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  // A std::function, because a lambda held in an `auto` variable cannot call itself by name, and
  // lists and maps need values for their elements.
  std::function<Value(int)> any = [&](int depth) -> Value {
    // From depth 2 on only the first nine cases can be drawn, which leaves out lists, maps and
    // paths. That ends the recursion: a list may hold a list, whose elements are then neither.
    switch (pick(depth < 2 ? 12 : 9)) {
      case 0: return I(pick(7) - 3);
      case 1: return F(std::vector<double>{0.0, -0.0, 1.5, std::nan(""), -INFINITY, INFINITY}[pick(6)]);
      case 2: return LitI(pick(5));
      case 3: return S(std::string(static_cast<std::size_t>(pick(3)), 'a'));
      case 4: return B(pick(2) == 1);
      case 5: return pick(2) ? Nul() : LitNull();
      case 6: return Dur(pick(3), pick(3), pick(3));
      case 7: return Stored(DateTime{pick(5), 0, ZoneOffset{pick(2) * 3600}});
      case 8: return Value(node(static_cast<std::uint64_t>(pick(4))));
      case 9: return L({any(depth + 1), any(depth + 1)});
      case 10: return M({{"k", any(depth + 1)}});
      default: return Value(Path{node(1), edge(2), node(static_cast<std::uint64_t>(pick(3)))});
    }
  };
  std::vector<Value> keys;
  for (int i = 0; i < 100'000; ++i) keys.push_back(any(0));
  std::vector<SortDir> dirs = {SortDir::Desc};
  for (std::optional<std::int64_t> limit : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{500}}) {
    auto out = sorted(keyed(keys), dirs, {}, limit);
    ASSERT_EQ(out.size(), limit ? 500u : keys.size());
    // One flag per input row. Without a limit, the matching size together with no repeated row
    // also proves that none is missing.
    std::vector<bool> seen(keys.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_FALSE(seen[static_cast<std::size_t>(out[i].row)]);
      seen[static_cast<std::size_t>(out[i].row)] = true;
      if (i > 0) {
        auto c = compare_sort_keys(out[i - 1].keys, out[i].keys, dirs);
        ASSERT_TRUE(c < 0 || (c == 0 && out[i - 1].row < out[i].row)) << i;
      }
    }
  }
}

// First keys that tie often, then a second key of mixed kinds: in either
// direction, with and without LIMIT, every row comes back once, ordered
// under the comparator with ties in input order. Integers (stored and
// literal) and dates are compared from an array of their own, which another
// kind anywhere among them must not reach.
TEST(TopK, FirstKeysOfOneKindComeBackOrdered) {
  constexpr int kRows = 50'000;
  struct Firsts {
    const char* name;
    std::function<Value(int, std::int64_t)> make;  // row, its number
  };
  // The last two entries put a single value of another kind at the very first or very last row, so
  // a choice made from only part of the column would be caught at either end.
  const Firsts firsts[] = {
      {"integers", [](int i, std::int64_t n) { return i % 3 == 0 ? LitI(n) : I(n); }},
      {"dates", [](int, std::int64_t n) { return Stored(Date{n}); }},
      {"dates and local times", [](int i, std::int64_t n) { return i % 2 ? Stored(Date{n}) : Stored(LocalTime{n}); }},
      {"dates after an integer", [](int i, std::int64_t n) { return i == 0 ? I(n) : Stored(Date{n}); }},
      {"dates before a local time",
       [](int i, std::int64_t n) { return i == kRows - 1 ? Stored(LocalTime{n}) : Stored(Date{n}); }},
  };
  const std::vector<Value> seconds = {I(1), F(1.0), S("a"), Nul(), L({I(1)}), Value(node(3)),
                                     Stored(LocalTime{5}), Stored(LocalTime{-3}), Stored(Date{2})};
  const std::vector<std::vector<SortDir>> orders = {{SortDir::Desc, SortDir::Asc}, {SortDir::Asc, SortDir::Desc}};
  for (const Firsts& kind : firsts) {
    // Seeding inside the loop gives each kind the same numbers and the same second keys, so the
    // kinds differ only in how `make` wraps the number.
    std::mt19937_64 rng(11);
    std::vector<KeyedRow<int>> rows;
    for (int i = 0; i < kRows; ++i) {
      // The remainder is made signed before 100 is taken off, as an unsigned subtraction would
      // wrap. The range is -100 to 99, so 50,000 rows average 250 to a number.
      const auto first = static_cast<std::int64_t>(rng() % 200) - 100;
      rows.push_back({{kind.make(i, first), seconds[rng() % seconds.size()]}, i});
    }
    for (const auto& dirs : orders) {
      for (std::optional<std::int64_t> limit : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{700}}) {
        const auto out = sorted(rows, dirs, {}, limit);
        ASSERT_EQ(out.size(), limit ? 700u : rows.size()) << kind.name;
        std::vector<bool> seen(rows.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
          ASSERT_FALSE(seen[static_cast<std::size_t>(out[i].row)]) << kind.name;
          seen[static_cast<std::size_t>(out[i].row)] = true;
          if (i > 0) {
            const auto c = compare_sort_keys(out[i - 1].keys, out[i].keys, dirs);
            ASSERT_TRUE(c < 0 || (c == 0 && out[i - 1].row < out[i].row)) << kind.name << " " << i;
          }
        }
      }
    }
  }
}

// Rows offered one at a time to a TopK, 20,000 of them with two keys of
// mixed kinds that tie often: it lets through what the full sort does, over
// many trims, whatever the page.
TEST(TopK, OfferedRowsMatchTheFullSort) {
  std::mt19937_64 rng(7);
  const std::vector<Value> kinds = {I(1), I(2), F(1.0), F(2.5), S("a"), S("b"), B(true), Nul(), LitI(2),
                                    L({I(1)}), Value(node(3)), M({{"k", I(1)}})};
  std::vector<KeyedRow<int>> rows;
  for (int i = 0; i < 20'000; ++i) {
    // Twelve kinds by three integers give at most 36 different key pairs for 20,000 rows, so a
    // page's edge usually falls inside a long tie that input order must settle.
    rows.push_back({{kinds[rng() % kinds.size()], I(static_cast<std::int64_t>(rng() % 3))}, i});
  }
  const std::vector<SortDir> dirs = {SortDir::Desc, SortDir::Asc};
  struct Page {
    std::optional<std::int64_t> skip, limit;
  };
  // Skip 19,990 with limit 50 leaves only ten rows, limit 30,000 exceeds the input, and the last
  // page has no bounds and so keeps everything.
  const Page pages[] = {{{}, 1}, {{}, 10}, {5, 20}, {{}, 0}, {{}, 3000}, {19'990, 50}, {{}, 30'000}, {{}, {}}};
  for (const Page& page : pages) {
    TopK<int> top(dirs, page.skip, page.limit);
    UnlimitedMeter meter;
    for (const auto& row : rows) {
      // `wanted` sees only the keys and is asked just before each `add`, in input order. A row it
      // turns down is never added, so a wrong refusal shows up as a missing id in the comparison
      // below.
      if (top.wanted(row.keys)) {
        ASSERT_TRUE(top.add(row, meter));
      }
    }
    std::vector<int> offered;
    auto kept = top.finish(meter);
    ASSERT_TRUE(kept);
    // `finish` gives positions within `held()`, not input row numbers, so each one is looked up
    // there before the ids are compared.
    for (const std::size_t i : *kept) offered.push_back(top.held()[i].row);
    EXPECT_EQ(offered, ids(sorted(rows, dirs, page.skip, page.limit)))
        << page.skip.value_or(-1) << " " << page.limit.value_or(-1);
  }
}

ReturnExpr var(std::string name) { return ReturnExpr(ReturnExpr::Var{std::move(name)}); }
ReturnExpr prop(std::string v, std::string p) {
  return ReturnExpr(ReturnExpr::Prop{ast::PropAccess{std::move(v), std::move(p)}});
}
// Builds the expression `a + n` with an integer literal. Calls with equal arguments build trees of
// equal structure, which the ORDER BY tests use to match a key to a returned item.
ReturnExpr plus(ReturnExpr a, std::int64_t n) {
  return ReturnExpr(ReturnExpr::Arith{std::move(a), ast::ArithOp::Add,
                                      ReturnExpr(ReturnExpr::Lit{Literal(Literal::Int{n})})});
}

// Rows of every kind of value, with many ties, held compactly: they come
// back as the very values they were, and ordered_positions over the compact
// columns gives the positions it gives over the values, in every direction
// and under SKIP and LIMIT.
std::vector<std::vector<Value>> mixed_rows(std::size_t n) {
  std::mt19937_64 rng(7);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<std::uint64_t>(k)); };
  auto any = [&]() -> Value {
    switch (pick(13)) {
      case 0: return I(pick(5) - 2);
      case 1: return F(std::vector<double>{0.0, -0.0, 1.5, std::nan(""), -INFINITY, 2.0}[pick(6)]);
      case 2: return S(std::vector<std::string>{"", "a", "ab", "b", std::string(200, 'z')}[pick(5)]);
      case 3: return B(pick(2) == 1);
      case 4: return Nul();
      case 5: return Stored(PropertyValue());
      case 6: return LitI(pick(3));
      case 7: return LitS("a");
      case 8: return L({I(pick(2)), S("x")});
      case 9: return Value(node(static_cast<std::uint64_t>(pick(3))));
      case 10: return Dur(0, pick(2), 0);
      case 11: return Stored(DateTime{pick(3), 0, ZoneOffset{0}});
      default: return Stored(Date{pick(3)});
    }
  };
  std::vector<std::vector<Value>> rows;
  // The third column holds only integers from 0 to 3, while the other two mix kinds. The ordering
  // test needs such a column to sort by a first key of one kind.
  for (std::size_t r = 0; r < n; ++r) rows.push_back({any(), any(), I(pick(4))});
  return rows;
}

TEST(CompactRows, CellsComeBackAsTheyWere) {
  const auto rows = mixed_rows(2000);
  CompactRows held(3);
  // Each row is copied before it is added, which leaves `rows` untouched as the reference for the
  // comparison.
  for (auto row : rows) held.add(row);
  ASSERT_EQ(held.size(), rows.size());
  std::vector<Value> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // `out` is reused from row to row, so a cell that was not fully replaced would show the
    // previous row's value.
    held.row_into(r, 3, out, nullptr);
    // Comparing text lets a NaN cell match itself, which floating-point equality would not.
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(out[c].debug_text(), rows[r][c].debug_text()) << r << " " << c;
  }
}

TEST(CompactRows, OrderMatchesOrderingTheValues) {
  const auto rows = mixed_rows(3000);
  CompactRows held(3);
  for (auto row : rows) held.add(row);
  // Key number to column number: the second key is the integer column and the third is the other
  // mixed one. The reference callback goes through the same mapping, so both calls order by the
  // same cells.
  const std::vector<std::size_t> key_columns = {0, 2, 1};
  const auto key = [&](std::size_t i, std::size_t e) -> const Value* { return &rows[i][key_columns[e]]; };
  struct Case {
    std::vector<SortDir> dirs;
    std::optional<std::int64_t> skip, limit;
  };
  // Skip 2990 leaves the last ten of 3,000 rows, and 10 with 300 takes a page from inside the
  // order, where ties meet both edges.
  const std::vector<Case> cases = {
      {{SortDir::Asc, SortDir::Asc, SortDir::Asc}, {}, {}},
      {{SortDir::Desc, SortDir::Asc, SortDir::Desc}, {}, {}},
      {{SortDir::Desc, SortDir::Desc, SortDir::Asc}, 10, 300},
      {{SortDir::Asc, SortDir::Desc, SortDir::Asc}, 2990, {}},
      {{SortDir::Asc, SortDir::Asc, SortDir::Asc}, {}, 0},
  };
  for (const Case& c : cases) {
    UnlimitedMeter meter;
    auto want = ordered_positions(rows.size(), key, c.dirs, c.skip, c.limit, meter);
    auto got = ordered_positions(held, key_columns, c.dirs, c.skip, c.limit, meter);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(*got, *want);
  }
  // An integer first key, sorted from its own array: the same again.
  const std::vector<std::size_t> int_first = {2, 0};
  const auto int_key = [&](std::size_t i, std::size_t e) -> const Value* { return &rows[i][int_first[e]]; };
  const std::vector<SortDir> dirs = {SortDir::Desc, SortDir::Asc};
  UnlimitedMeter meter;
  auto want = ordered_positions(rows.size(), int_key, dirs, {}, {}, meter);
  auto got = ordered_positions(held, int_first, dirs, {}, {}, meter);
  ASSERT_TRUE(want && got);
  EXPECT_EQ(*got, *want);
}

TEST(OrderBy, KeySources) {
  auto nx1 = plus(prop("n", "x"), 1);
  auto ny2 = plus(prop("n", "y"), 2);
  std::vector<ast::ReturnItem> items = {{nx1, {}}, {ny2, {}}};
  std::vector<std::string> cols = {"col0", "col1"};
  // A structural match wins over the positional name "col0".
  EXPECT_EQ(order_key_column(ny2, cols, &items), 1u);
  // The result is the index of the column that already holds the key's value, or nullopt when no
  // column does and the key has to be evaluated.
  EXPECT_EQ(order_key_column(nx1, cols, &items), 0u);
  // Without items, an unnamed expression is never taken for "col0".
  EXPECT_EQ(order_key_column(ny2, cols, nullptr), std::nullopt);
  // With no items to match, a variable is looked up by its name and a property by its dotted text,
  // so n.age finds column 1 and n.name finds nothing.
  std::vector<std::string> named = {"a", "n.age"};
  EXPECT_EQ(order_key_column(var("a"), named, nullptr), 0u);
  EXPECT_EQ(order_key_column(prop("n", "age"), named, nullptr), 1u);
  EXPECT_EQ(order_key_column(prop("n", "name"), named, nullptr), std::nullopt);
}

// The bar closing each row keeps row boundaries in the text, so the same values split differently
// between rows do not compare equal.
std::string render(const std::vector<ResultRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (const auto& v : row) out += v.debug_text() + " ";
    out += "| ";
  }
  return out;
}

TEST(OrderBy, SortsResultRowsByColumnOrEvaluatedKey) {
  std::vector<std::string> cols = {"col0", "col1"};
  std::vector<ast::ReturnItem> items = {{plus(prop("n", "x"), 1), {}}, {plus(prop("n", "y"), 2), {}}};
  std::vector<ResultRow> rows = {{I(1), I(30)}, {I(2), I(10)}, {I(3), I(20)}};
  ast::OrderBy by;
  by.emplace_back(plus(prop("n", "y"), 2), SortDir::Asc);
  // Had the key been evaluated, this callback would return col0 and leave the rows in the order 1,
  // 2, 3. Sorting by col1 (30, 10, 20) gives 2, 3, 1, and the zero count confirms that the column
  // was read instead.
  int evaluated = 0;
  ProjectedEval eval = [&](const ReturnExpr&, const ProjectedRow& row) -> std::expected<Value, QueryError> {
    ++evaluated;
    return row.at("col0");
  };
  UnlimitedMeter meter;
  auto out = apply_order_by(rows, cols, by, &items, {}, {}, eval, meter);
  ASSERT_TRUE(out);
  EXPECT_EQ(render(*out), render({{I(2), I(10)}, {I(3), I(20)}, {I(1), I(30)}}));
  EXPECT_EQ(evaluated, 0);

  // RETURN *: nothing to match, so the key is evaluated over the projected row.
  ProjectedEval fail = [](const ReturnExpr&, const ProjectedRow& row) -> std::expected<Value, QueryError> {
    if (!row.contains("n")) return std::unexpected(QueryError::unbound_variable("n"));
    return Value();
  };
  // The projected row has only col0 and col1, so the callback finds no `n`, and its error must
  // come out of apply_order_by unchanged.
  auto err = apply_order_by(rows, cols, by, nullptr, {}, {}, fail, meter);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind(), QueryErrorKind::UnboundVariable);
}

TEST(Distinct, FirstOccurrenceInInputOrder) {
  // Rows 1 and 6 repeat row 0, since a literal null equals a stored one here, which leaves five of
  // seven. The float 1.0 stays apart from the integer 1, although ordering treats the two as a
  // tie.
  std::vector<ResultRow> rows = {{I(1), Nul()}, {I(1), LitNull()}, {I(2), Nul()}, {F(1.0), Nul()},
                                 {M({{"a", I(1)}}), Nul()}, {L({L({S("a"), I(1)})}), Nul()}, {I(1), Nul()}};
  const ExecutionOptions options{};
  ExecutionGuard guard(options, std::nullopt);
  auto out = dedup_rows(rows, guard);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 5u);
  // With row 1 dropped, output 1 is input row 2 and output 2 is input row 3, which shows that the
  // survivors keep their input order.
  EXPECT_EQ((*out)[1][0].debug_text(), I(2).debug_text());
  EXPECT_EQ((*out)[2][0].debug_text(), F(1.0).debug_text());
}

}  // namespace
}  // namespace lumora_query::exec
