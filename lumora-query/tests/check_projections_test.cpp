// Projection and aggregation rules: column names, star items, the aggregate
// searches and the WITH / RETURN checks.

#include <string>
#include <vector>

#include "check/projection.h"
#include "support/check_cases.h"

namespace lumora_query::check {
namespace {

using testing::CheckCase;
using testing::expect_checks;

// The items of the statement's final RETURN.
std::vector<ast::ReturnItem> return_items(std::string_view text) {
  // The text is parsed but not validated. That lets the tests below take items the checker would
  // refuse, such as the nested `count(count(n))` or a RETURN of the unbound variable k.
  auto statement = parse_antlr(text);
  if (!statement) {
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // vector. The failure is recorded here and an empty list handed back, which the size
    // assertions in the callers then catch.
    ADD_FAILURE() << statement.error().message();
    return {};
  }
  const auto* match = statement->as<ast::Statement::Match>();
  // The order matters: the pointer is tested before the optional tail, and the tail before its
  // kind, so nothing is dereferenced before it is known to exist.
  if (match == nullptr || !match->tail || !match->tail->is<ast::Tail::Return>()) {
    ADD_FAILURE() << "not a MATCH ... RETURN statement: " << text;
    return {};
  }
  // The items are returned by value because `statement`, which holds the tree, is destroyed when
  // this function ends.
  return match->tail->as<ast::Tail::Return>()->items;
}

// A bare variable, a property and `count(*)` keep their text, and other calls shrink to their name
// plus "(...)". A CASE is named by "case" and its position, and whatever else remains by "col" and
// its position.
TEST(CheckProjections, DefaultColumnNames) {
  const auto items = return_items(
      "MATCH (n) RETURN 1, n.name, count(*), CASE WHEN true THEN 1 END, [1], n, toUpper(n.name), COUNT(n), "
      "n.name.first, -1, n AS alias, db.Labels(), {a: 1}, n:Person");
  // Positions count all items from zero, not just the unnamed ones: CASE is item 3 and gives
  // "case3", and the list after it gives "col4". Deeper access such as `n.name.first` does not
  // count as a plain property and becomes "col8". Item 10 is "n" because the default name ignores
  // an alias.
  const std::vector<std::string> expected = {"col0",     "n.name",      "count(*)",   "case3",    "col4",
                                             "n",        "toUpper(...)", "COUNT(...)", "col8",     "col9",
                                             "n",        "db.Labels(...)", "col12",   "col13"};
  // This has to be an assertion that stops the test, since the loop indexes `expected` by the
  // number of parsed items and would run past its end on a mismatch.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(default_column_name(items[i].expr, i), expected[i]) << i;
  }
  // The output name prefers the alias and falls back to the default name, so item 10 is "alias"
  // here although the loop above expects "n" for it.
  EXPECT_EQ(item_output_name(10, items[10]), "alias");
  EXPECT_EQ(item_output_name(1, items[1]), "n.name");
}

// Star items must come out in a fixed order, whatever order the scope was filled in. Bytes compare
// as unsigned values: "B" is 0x42, "a" 0x61, "b" 0x62, and the two-byte name starts with 0xc3, so
// it goes last. A signed comparison would put it first.
TEST(CheckProjections, StarItemsAreSortedByteWise) {
  // The four kinds differ on purpose for the star: a path or a variable of kind any is listed just
  // like a node.
  const Scope scope = {{"b", Kind::node()}, {"B", Kind::scalar()}, {"a", Kind::path()}, {"\xc3\xa9", Kind::any()}};
  const auto items = with_star_items(scope);
  std::vector<std::string> names;
  for (const auto& item : items) {
    // The next lines dereference the result of as<Var>(), so an item of another form has to end
    // the test here.
    ASSERT_TRUE(item.expr.is<ast::ReturnExpr::Var>());
    EXPECT_FALSE(item.alias.has_value());
    names.push_back(item.expr.as<ast::ReturnExpr::Var>()->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  // An empty scope is fine for WITH, which then projects nothing, but RETURN needs at least one
  // column and refuses it. The rows `WITH * RETURN 1` and `RETURN *` in WithItems show the same
  // difference through whole statements.
  EXPECT_TRUE(with_star_items(Scope{}).empty());
  auto refused = return_star_items(Scope{});
  // Reading error() requires a failed result, so the test must stop here if the call succeeded.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().payload(), "RETURN * needs at least one variable in scope");
}

// Three walks over the same expression are compared: whether it holds an aggregate, whether it
// calls rand(), and which aggregate nodes are collected, from left to right.
TEST(CheckProjections, AggregateSearches) {
  // `aggregate` and `agg_names` have to agree: a row that is true names at least one node, and a
  // row that is false names none.
  struct Case {
    std::string_view expr;  // a RETURN item
    bool aggregate;
    bool rand;
    std::vector<std::string> agg_names;  // default names of the collected nodes, in order
  };
  // Collecting stops at the aggregate it finds, so `count(count(n))` gives one node, not two. In a
  // list comprehension the source and the projection are searched but the WHERE is not, which is
  // why `count(*)` is absent from the row with collect and sum. Pattern comprehensions are not
  // entered for `count(m)`. The rand() search does go into aggregate arguments, as `sum(RAND())`
  // shows, and it ignores case.
  const Case cases[] = {
      {"count(*)", true, false, {"count(*)"}},
      {"1 + Sum(n.x) * max(n.y)", true, false, {"Sum(...)", "max(...)"}},
      {"toUpper(collect(n.x)[0])", true, false, {"collect(...)"}},
      {"count(count(n))", true, false, {"count(...)"}},
      {"CASE WHEN min(n.x) > 1 THEN avg(n.x) ELSE count(*) END", true, false, {"min(...)", "avg(...)", "count(*)"}},
      {"[x IN collect(n) WHERE count(*) > 0 | sum(x.v)]", true, false, {"collect(...)", "sum(...)"}},
      {"[x IN [1] WHERE count(*) > 0]", false, false, {}},
      {"all(x IN [1] WHERE count(*) > 0)", false, false, {}},
      {"[(n)-->(m) | count(m)]", false, false, {}},
      {"n.x + rand()", false, true, {}},
      {"sum(RAND())", true, true, {"sum(...)"}},
      {"[x IN [1] WHERE rand() > 0]", false, false, {}},
      {"{a: count(*), b: percentileCont(n.x, 0.5)}", true, false, {"count(*)", "percentileCont(...)"}},
      {"[1, 2, 3][min(n.x)..max(n.x)]", true, false, {"min(...)", "max(...)"}},
  };
  for (const Case& c : cases) {
    // The trace adds the expression to each failure message. Without it a failing row could not be
    // told from the others, as they share the same assertions.
    SCOPED_TRACE(c.expr);
    const auto items = return_items(fmt::format("MATCH (n) RETURN {}", c.expr));
    // items[0] is read below, so an empty or longer list ends the test first.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(contains_aggregate(items[0].expr), c.aggregate);
    EXPECT_EQ(contains_rand_call(items[0].expr), c.rand);
    // These are plain pointers to expression nodes and own nothing, so `items` has to stay alive
    // until the names have been read.
    std::vector<const ast::ReturnExpr*> nodes;
    collect_agg_nodes(items[0].expr, nodes);
    std::vector<std::string> names;
    // Position 0 is passed for every node. That is harmless because calls and `count(*)` get
    // default names that do not contain a position.
    for (const auto* node : nodes) names.push_back(default_column_name(*node, 0));
    EXPECT_EQ(names, c.agg_names);
  }
}

// A leaf is a value used beside an aggregate, and an item covers it in one of two ways: the leaf
// is a bare variable with the item's output name, or it equals the item's expression.
TEST(CheckProjections, ItemMatchesLeaf) {
  const auto items = return_items("MATCH (n) RETURN n.x AS k, count(*), n, n.y");
  // Both `k` and `n.x` match item 0, the first through the alias and the second through the
  // expression behind it. Bare `x` and `y` match nothing, since the last part of a property is not
  // a column name: item 3 is called "n.y", not "y".
  const auto leaves = return_items("MATCH (n) RETURN k, n.x, count(*), n, x, n.y, y");
  // rows: leaf; columns: item
  const bool expected[7][4] = {
      {true, false, false, false},   // k: the alias of item 0
      {true, false, false, false},   // n.x: equal to item 0's expression
      {false, true, false, false},   // count(*)
      {false, false, true, false},   // n
      {false, false, false, false},  // x
      {false, false, false, true},   // n.y
      {false, false, false, false},  // y
  };
  // `expected` has exactly seven rows, so the number of leaves is settled before it is used as an
  // index.
  ASSERT_EQ(leaves.size(), 7u);
  for (std::size_t l = 0; l < leaves.size(); ++l) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(item_matches_leaf(leaves[l].expr, i, items[i]), expected[l][i]) << l << ", " << i;
    }
  }
  // A bare variable also matches a generated default name.
  const auto generated = return_items("MATCH (n) RETURN 1 + 1");
  // The position passed in decides the generated name. `1 + 1` is "col0" as item 0 and "col1" as
  // item 1, so the variable col0 matches the first time and not the second.
  EXPECT_TRUE(item_matches_leaf(ast::ReturnExpr{ast::ReturnExpr::Var{"col0"}}, 0, generated[0]));
  EXPECT_FALSE(item_matches_leaf(ast::ReturnExpr{ast::ReturnExpr::Var{"col0"}}, 1, generated[0]));
}

// Columns are compared by output name, whether that comes from an alias or from the expression.
// `n, n.x AS n` therefore clashes, although the two values differ.
TEST(CheckProjections, ReturnColumns) {
  // Names are compared with case, so `k` and `K` may stand side by side.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN 1, n.name, count(*), CASE WHEN true THEN 1 END, [1]", ""},
      {"MATCH (n) RETURN toUpper(n.name)", ""},
      {"MATCH (n) RETURN n.a, n.a", "RETURN projects duplicate column name 'n.a'"},
      {"MATCH (n) RETURN n AS x, n AS x", "RETURN projects duplicate column name 'x'"},
      {"MATCH (n) RETURN n, n.x AS n", "RETURN projects duplicate column name 'n'"},
      {"MATCH (n) RETURN n.x AS k, n.y AS K", ""},
  };
  expect_checks(cases);
}

// A WITH item needs a name that later clauses can use, which only a bare variable has by itself.
// The star is expanded before duplicates are looked for, so `WITH *, n` holds n twice.
TEST(CheckProjections, WithItems) {
  // The WHERE after a plain WITH still sees the incoming variables, so `n.y > 1` is accepted
  // although only x is projected. Once an item aggregates, only what is projected or grouped
  // remains: with `n, count(*)` the filter may use n.x, but with `count(*)` alone n is undefined.
  const CheckCase cases[] = {
      {"MATCH (n) WITH n.name RETURN 1",
       "WITH requires an alias (AS ...) for every item except a bare variable reference"},
      {"MATCH (n) WITH n, n RETURN n", "WITH projects duplicate variable 'n'"},
      {"MATCH (n) WITH n, n.x AS n RETURN n", "WITH projects duplicate variable 'n'"},
      {"MATCH (n) WITH *, n RETURN n", "WITH projects duplicate variable 'n'"},
      {"MATCH (n), (m) WITH *, n.x AS x RETURN n, m, x", ""},
      {"WITH * RETURN 1", ""},
      {"RETURN *", "RETURN * needs at least one variable in scope"},
      {"WITH 1 AS x RETURN *", ""},
      {"MATCH (n) WITH n.x AS x WHERE n.y > 1 RETURN x", ""},
      {"MATCH (n) WITH n, count(*) AS c WHERE n.x > 1 RETURN n", ""},
      {"MATCH (n) WITH count(*) AS c WHERE n.x > 1 RETURN c", "property access references undefined variable 'n'"},
      {"MATCH (n) WITH count(*) AS c WHERE c > 1 RETURN c", ""},
  };
  expect_checks(cases);
}

// As soon as one item aggregates, the others become grouping keys, and each value used outside an
// aggregate must match one of them. In `n.name, count(m) + m.age` the leaf m.age matches no item
// and is refused, while in `n.x, count(*) + n.x` it equals item 0.
TEST(CheckProjections, AggregatingItems) {
  // The grouping messages begin with the debug form of the expression, so renaming a field such as
  // `var` or `prop` in the tree changes the expected text. An alias only helps if its item is a
  // grouping key: `c` names an aggregating item, so `count(*) + c` is refused.
  const CheckCase cases[] = {
      {"MATCH (n), (m) RETURN n.name, count(m) + m.age",
       "Prop(PropAccess { var: \"m\", prop: \"age\" }) is used alongside an aggregate function but isn't itself one "
       "of this RETURN/WITH's own items -- once any item aggregates, every other value used with it must be listed "
       "as its own explicit grouping key"},
      {"MATCH (n), (m) RETURN n, count(m) + size(m.name)",
       "Prop(PropAccess { var: \"m\", prop: \"name\" }) is used alongside an aggregate function but isn't itself one "
       "of this RETURN/WITH's own items -- once any item aggregates, every other value used with it must be listed "
       "as its own explicit grouping key"},
      {"MATCH (n), (m) WITH n AS k, count(*) + size(m) AS c RETURN k",
       "Var(\"m\") is used alongside an aggregate function but isn't itself one of this RETURN/WITH's own items -- "
       "once any item aggregates, every other value used with it must be listed as its own explicit grouping key"},
      // The grouping key may be named by its alias, but the item is inferred in the
      // incoming scope, where the alias does not exist yet.
      {"MATCH (n) RETURN n.x AS k, count(*) + k AS c", "expression references undefined variable 'k'"},
      {"MATCH (n) RETURN n.x, count(*) + n.x AS c", ""},
      {"MATCH (n) RETURN n, count(*) + size(labels(n)) AS c, n:Person AS p", ""},
      {"MATCH (n) RETURN count(*) AS c, count(*) + c AS d",
       "Var(\"c\") is used alongside an aggregate function but isn't itself one of this RETURN/WITH's own items -- "
       "once any item aggregates, every other value used with it must be listed as its own explicit grouping key"},
      {"MATCH (n) RETURN count(count(n))", "aggregate function 'count' can't take another aggregate as an argument"},
      {"MATCH (n) RETURN sum(rand())",
       "aggregate function 'sum' can't take a non-deterministic expression (e.g. rand()) as an argument"},
      {"MATCH (n) RETURN percentileCont(n.x)",
       "percentileCont() takes exactly two arguments (the value, then the percentile)"},
      {"MATCH (n) RETURN percentileDisc(n.x, count(*))",
       "aggregate function 'percentileDisc' can't take another aggregate as an argument"},
      {"MATCH (n) RETURN COUNT()",
       "COUNT() takes exactly one argument (use count(*) for a row count with no argument)"},
      {"MATCH (n) RETURN count(n, n)",
       "count() takes exactly one argument (use count(*) for a row count with no argument)"},
      {"MATCH (n) RETURN [x IN [1] | count(n)]",
       "an aggregate function can't be used inside a list comprehension's projection"},
      {"MATCH (n) RETURN [x IN collect(n) | x.name] AS names", ""},
      // Aggregating items are all checked before any item is inferred.
      {"MATCH (n) RETURN x, count(count(n))", "aggregate function 'count' can't take another aggregate as an argument"},
      {"MATCH (n) RETURN count(x)", "expression references undefined variable 'x'"},
      {"MATCH (n) WITH n.k AS k, collect(n) AS ns, count(count(*)) AS c RETURN k",
       "aggregate function 'count' can't take another aggregate as an argument"},
  };
  expect_checks(cases);
}

// An aggregate in ORDER BY must repeat one the projection already computes. `count(n) + 1` is
// accepted because its aggregate matches item 1 and the rest is a constant, whereas `sum(n.x)`
// matches nothing.
TEST(CheckProjections, OrderByOfProjections) {
  // WITH DISTINCT hides the incoming variables from ORDER BY, so `n.age` finds n undefined.
  // `n.name` still works there because it repeats a projected item, and without DISTINCT both
  // would be in reach.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN n.k AS k, count(n) AS c ORDER BY c DESC, k", ""},
      {"MATCH (n) RETURN n.k AS k, count(n) AS c ORDER BY sum(n.x)",
       "ORDER BY aggregate does not match any RETURN/WITH item"},
      {"MATCH (n) RETURN n.k AS k, count(n) AS c ORDER BY count(n)", ""},
      {"MATCH (n) RETURN n.k AS k, count(n) AS c ORDER BY count(n) + 1, n.k", ""},
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY n.age",
       "Prop(PropAccess { var: \"n\", prop: \"age\" }) is used alongside an aggregate function but isn't itself one "
       "of this RETURN/WITH's own items -- once any item aggregates, every other value used with it must be listed "
       "as its own explicit grouping key"},
      {"MATCH (n) WITH DISTINCT n.name AS name ORDER BY n.age RETURN name",
       "property access references undefined variable 'n'"},
      {"MATCH (n) WITH n.name AS name ORDER BY n.age RETURN name", ""},
      {"MATCH (n) WITH DISTINCT n.name AS name ORDER BY n.name RETURN name", ""},
      {"MATCH (n) WITH n ORDER BY count(n) RETURN n",
       "ORDER BY cannot use an aggregate function unless WITH itself is aggregating"},
      {"MATCH (n) WITH n.k AS k, count(*) AS c ORDER BY c DESC, count(*) RETURN k", ""},
      {"MATCH (n) WITH n.k AS k, count(*) AS c ORDER BY max(n.x) RETURN k",
       "ORDER BY aggregate does not match any RETURN/WITH item"},
  };
  expect_checks(cases);
}

// Faults mended over the letter of the rules: duplicate names from generated
// defaults, ORDER BY keys that would split groups, reserved row names.
TEST(CheckProjections, DuplicateColumnsAreRefusedWhateverMadeTheName) {
  // Generated names drop the arguments, so `count(n)` and `count(n.x)` both become "count(...)"
  // and clash. An alias can also meet a generated name: in `1 AS col1, 2` the second item is at
  // position 1 and is called "col1" as well. Giving one of the two calls an alias resolves it.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN count(n), count(n.x)", "RETURN projects duplicate column name 'count(...)'"},
      {"MATCH (n) RETURN count(*), count(*)", "RETURN projects duplicate column name 'count(*)'"},
      {"MATCH (n) RETURN 1 AS col1, 2", "RETURN projects duplicate column name 'col1'"},
      {"MATCH (n) RETURN CASE WHEN true THEN 1 END AS case1, CASE WHEN true THEN 2 END",
       "RETURN projects duplicate column name 'case1'"},
      {"MATCH (n) RETURN toUpper(n.a) AS x, toUpper(n.b)", ""},
      {"MATCH (n) SET n.x = 1 RETURN count(n), count(n.x)", "RETURN projects duplicate column name 'count(...)'"},
  };
  expect_checks(cases);
}

// After grouping, one output row stands for many input rows. A sort key that reads an ungrouped
// value could differ within a group and has no single value to sort by, so it must be refused.
// rand() falls under the same rule unless the projection lists it as an item.
TEST(CheckProjections, AggregatingOrderByMayNotSplitGroups) {
  // The ending is shared by all the messages of this test, so the rows only differ in the debug
  // form placed before it.
  constexpr std::string_view kTail =
      " is used alongside an aggregate function but isn't itself one of this RETURN/WITH's own items -- once any "
      "item aggregates, every other value used with it must be listed as its own explicit grouping key";
  const std::string has_label = std::string("HasLabel(\"n\", [\"Person\"])") + std::string(kTail);
  const std::string rand_call =
      std::string("Call { name: \"rand\", args: [], distinct: false }") + std::string(kTail);
  // fmt reads single braces as placeholders, so those of the debug form are doubled, and only the
  // last pair is replaced, by kTail. The strings above are joined with plus and need no doubling.
  const std::string quantifier = fmt::format(
      "Quantifier {{ kind: Any, var: \"x\", source: ListLit([Lit(Int(1))]), where_clause: Some(Compare(Var(\"x\"), "
      "Lt, Prop(PropAccess {{ var: \"n\", prop: \"age\" }}))) }}{}",
      kTail);
  // The walk tells a key's own variables from outer ones. `any(x IN [1] WHERE x < n.age)` reads n,
  // which is not grouped, and is refused, while `[x IN [1, 2] | x * 2]` reads only x. Grouping by
  // `n AS m` still covers a later use of n, since the expression behind the alias counts.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY n:Person", has_label},
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY rand()", rand_call},
      {"MATCH (n) WITH n.city AS c, count(*) AS k ORDER BY rand() RETURN c", rand_call},
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY 1 + rand()", rand_call},
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY any(x IN [1] WHERE x < n.age)", quantifier},
      // Grouped variables may be used freely.
      {"MATCH (n) RETURN n, count(*) AS k ORDER BY n:Person", ""},
      {"MATCH (n) RETURN n AS m, count(*) AS k ORDER BY n:Person, size([(n)-->(x) | x])", ""},
      {"MATCH (n) WITH n, count(*) AS k ORDER BY exists { MATCH (n)-->(x) RETURN x } RETURN n", ""},
      {"MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY [x IN [1, 2] | x * 2]", ""},
      // An ORDER BY entry that aggregates is computed per group, and one that
      // repeats an item is that item.
      {"MATCH (n) RETURN n.city AS c, count(*) + 1 AS k ORDER BY count(*) + 1", ""},
      {"MATCH (n) RETURN n:Person AS p, count(*) AS k ORDER BY n:Person", ""},
      {"MATCH (n) RETURN rand() AS r, count(*) AS k ORDER BY rand()", ""},
      // Not aggregating: no groups to split.
      {"MATCH (n) RETURN n.city AS c ORDER BY n:Person, rand()", ""},
  };
  expect_checks(cases);
  // Patterns and subqueries show their whole debug form; its start and end suffice.
  auto statement = parse_antlr("MATCH (n) RETURN n.city AS c, count(*) AS k ORDER BY size([(n)-->(m) | m])");
  // The statement is dereferenced on the next line, so a parse failure has to end the test here.
  ASSERT_TRUE(statement.has_value());
  auto checked = validate_statement(*statement);
  ASSERT_FALSE(checked.has_value());
  // Only `n.city` is grouped here, so the n inside the pattern is an ungrouped value and the whole
  // comprehension is named as the culprit.
  EXPECT_TRUE(checked.error().payload().starts_with("PatternComprehension {")) << checked.error().payload();
  EXPECT_TRUE(checked.error().payload().ends_with(kTail)) << checked.error().payload();
  // Here n is grouped but o is not, and the inner pattern uses both. In the table above the same
  // kind of subquery binds a fresh x instead and is accepted.
  auto subquery = parse_antlr(
      "MATCH (n), (o) WITH n, count(*) AS k ORDER BY exists { MATCH (n)-->(o) RETURN o } RETURN n");
  ASSERT_TRUE(subquery.has_value());
  auto refused = validate_statement(*subquery);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().payload().starts_with("ExistsSubquery(")) << refused.error().payload();
}

// The prefix is refused wherever a name is bound: in patterns and paths, after AS, in YIELD, in
// comprehensions and quantifiers, and in CREATE and MERGE. A new construct that binds a variable
// needs a row here too.
TEST(CheckProjections, ReservedVariableNames) {
  // Only variable names are held to the rule, and only for two leading underscores. The last row
  // shows this with the property `n.__x` and the names `_x` and `_`.
  const CheckCase cases[] = {
      {"MATCH (__n) RETURN 1", "variable names starting with '__' are reserved: '__n'"},
      {"MATCH ()-[__r]->() RETURN 1", "variable names starting with '__' are reserved: '__r'"},
      {"MATCH (a)-->(__anon0) RETURN a", "variable names starting with '__' are reserved: '__anon0'"},
      {"MATCH __p = (a)-->(b) RETURN a", "variable names starting with '__' are reserved: '__p'"},
      {"UNWIND [1] AS __x RETURN 1", "variable names starting with '__' are reserved: '__x'"},
      {"WITH 1 AS __x RETURN 1", "variable names starting with '__' are reserved: '__x'"},
      {"RETURN 1 AS __x", "variable names starting with '__' are reserved: '__x'"},
      {"CALL db.labels() YIELD label AS __l", "variable names starting with '__' are reserved: '__l'"},
      {"RETURN [__x IN [1] | __x]", "variable names starting with '__' are reserved: '__x'"},
      {"RETURN any(__x IN [1] WHERE true)", "variable names starting with '__' are reserved: '__x'"},
      {"MATCH (n) RETURN [(n)-->(__m) | 1]", "variable names starting with '__' are reserved: '__m'"},
      {"MATCH (n) RETURN [__p = (n)-->() | 1]", "variable names starting with '__' are reserved: '__p'"},
      {"MATCH (n) WHERE EXISTS { (n)-->(__m) } RETURN n", "variable names starting with '__' are reserved: '__m'"},
      {"CREATE (__a:X)", "variable names starting with '__' are reserved: '__a'"},
      {"CREATE (a)-[__r:R]->(b)", "variable names starting with '__' are reserved: '__r'"},
      {"MERGE (__a:X)", "variable names starting with '__' are reserved: '__a'"},
      {"MATCH (n) RETURN n.__x, n.x AS _x, 1 AS `_`", ""},
  };
  expect_checks(cases);
}

// The builder admits expressions about a thousand levels deep; every walk of
// the checker must get through one.
TEST(CheckProjections, DeepestExpressionsAreChecked) {
  // The chain of 990 additions nests nearly as deep as the builder allows. A longer one risks
  // being refused while the tree is built, and then the checker would not be reached at all.
  std::string chain;
  for (int i = 0; i < 990; ++i) chain += "1 + ";
  // The chain stands both in an item and in the sort key, so the aggregate search and the grouping
  // check each have to cross it. The constants need no key. The one offender is `n.z` at the very
  // end, so the expected message appears only if the walk covers the whole chain.
  const std::string grouped =
      "MATCH (n) RETURN n.k AS k, " + chain + "count(*) AS c ORDER BY " + chain + "size([x IN [1] | n.z])";
  // Nothing is wrong in this statement. It leads the chain through WHERE, WITH and RETURN, so
  // predicates and kind inference meet the same depth without an early refusal to cut them short.
  const std::string plain =
      "MATCH (n) WHERE " + chain + "n.x > 0 WITH n, " + chain + "n.y AS y RETURN " + chain + "y AS z";
  const CheckCase cases[] = {
      {grouped,
       "ListComp { var: \"x\", source: ListLit([Lit(Int(1))]), where_clause: None, project: Some(Prop(PropAccess { "
       "var: \"n\", prop: \"z\" })) } is used alongside an aggregate function but isn't itself one of this "
       "RETURN/WITH's own items -- once any item aggregates, every other value used with it must be listed as its "
       "own explicit grouping key"},
      {plain, ""},
  };
  expect_checks(cases);
}

}  // namespace
}  // namespace lumora_query::check
