// Statement, clause and pattern checks.

#include "support/check_cases.h"

#include "lumora_base/internal_error.h"

namespace lumora_query::check {
namespace {

using testing::CheckCase;
using testing::expect_checks;

// A statement wrapped in another form is still checked: the second branch of a UNION and the query
// behind EXPLAIN both report their undefined variables.
TEST(CheckStatements, StatementForms) {
  // YIELD binds the name after AS, or the output's own name without one. `label, label` therefore
  // binds one name twice, while `label AS l, label` binds two. The WHERE that follows sees these
  // names, and the arguments of the call are checked as well, with aggregates refused outright.
  const CheckCase cases[] = {
      {"RETURN 1 UNION RETURN x", "expression references undefined variable 'x'"},
      {"MATCH (n) RETURN n UNION MATCH (m) RETURN m AS n", ""},
      {"EXPLAIN MATCH (n) RETURN m", "expression references undefined variable 'm'"},
      {"EXPLAIN CREATE INDEX ON :Person(name)", ""},
      {"CREATE INDEX ON :Person(name)", ""},
      {"BEGIN", ""},
      {"CALL db.labels() YIELD label, label",
       "'label' is already bound -- CALL's YIELD can't reuse an already-bound name, whether from an outer scope or "
       "another output in the same YIELD"},
      {"CALL db.labels() YIELD label AS l, label", ""},
      {"CALL db.labels() YIELD label WHERE label STARTS WITH 'P'", ""},
      {"CALL db.labels() YIELD label WHERE x.y = 1", "property access references undefined variable 'x'"},
      {"CALL db.labels(count(*))", "an aggregate function can't be used as a CALL argument"},
      {"CALL db.labels(x)", "expression references undefined variable 'x'"},
  };
  expect_checks(cases);
}

// A pattern may reuse a bound variable only in the role its kind allows. `[r*1..2]` binds r to a
// list of relationships, so a later `[r]` is refused, though the same single relationship may
// appear twice. A shortestPath does not bind its end points: both must exist beforehand, so having
// only a in scope is not enough.
TEST(CheckStatements, MatchAndShortestPath) {
  // WITH decides what a later pattern finds. After `WITH n AS m` the name n is free and `(n)`
  // binds a new node, whereas after `WITH n.x AS x` the name x is taken by a scalar and `(x)` is
  // refused.
  const CheckCase cases[] = {
      {"MATCH (a) MATCH p = shortestPath((a)-[*]-(b)) RETURN p",
       "shortestPath endpoint references undefined variable 'b'"},
      {"MATCH (a), (b) MATCH p = shortestPath((a)-[*]-(b)) RETURN p", ""},
      {"MATCH ()-[r]->(), (b) MATCH p = shortestPath((r)-[*]-(b)) RETURN p",
       "node pattern requires a node, but found a relationship"},
      {"MATCH (n {name: x}) RETURN n", ""},
      {"UNWIND [1, 2] AS n MATCH (n) RETURN n", "node pattern requires a node, but found a scalar"},
      {"MATCH (n) MATCH ()-[n]->() RETURN n", "relationship pattern requires a relationship, but found a node"},
      {"MATCH ()-[r*1..2]->() MATCH ()-[r]->() RETURN r",
       "relationship pattern requires a relationship, but found a list"},
      {"MATCH (a)-[r]->(b), (b)-[r]->(c) RETURN r", ""},
      {"MATCH p = (a)-->(b) MATCH (p) RETURN p", "node pattern requires a node, but found a path"},
      {"MATCH (n) WITH n AS m MATCH (m)-->(n) RETURN n", ""},
      {"MATCH (n) WITH n.x AS x MATCH (x) RETURN x", "node pattern requires a node, but found a scalar"},
  };
  expect_checks(cases);
}

// The forms of WHERE differ in whether they may introduce names. A bare pattern such as
// `(n)-->(m)` only tests nodes that exist, so an unbound m is an error. The pattern in EXISTS { }
// may bind m itself, but that m ends with the braces and is undefined in the RETURN. An aggregate
// is refused anywhere in the predicate, even below an OR.
TEST(CheckStatements, WherePredicates) {
  // A predicate is refused only when its kind rules out a boolean: `WHERE n` fails, while `WHERE
  // n.flag` passes. Equality does not compare the kinds of its sides, so a node may be tested
  // against a number. The full exists { } form must be a single MATCH ... RETURN that only reads;
  // a UNION or a lone CREATE fails on its form, and an updating clause after a MATCH is named in
  // the message, with CALL counted among them.
  const CheckCase cases[] = {
      {"MATCH (n) WHERE count(n) > 1 RETURN n", "an aggregate function can't be used inside a WHERE clause"},
      {"MATCH (n) WHERE n.x IS NULL OR sum(n.x) IS NULL RETURN n",
       "an aggregate function can't be used inside a WHERE clause"},
      {"MATCH (n) WHERE n RETURN n", "WHERE predicate requires a boolean, but found a node"},
      {"MATCH (n) WHERE n.flag RETURN n", ""},
      {"MATCH (n) WHERE m.x = 1 RETURN n", "property access references undefined variable 'm'"},
      {"MATCH p = (a)-->(b) WHERE p.x = 1 RETURN p",
       "'p' is a path \u2014 property access requires a node, relationship, or map"},
      {"MATCH (n), (m) WHERE n.x = m.y AND n.z IS NULL RETURN n", ""},
      {"MATCH ()-[r]->() WHERE r:Person RETURN r", "label predicate requires a node, but found a relationship"},
      {"MATCH (n) UNWIND [1] AS x WITH n, x WHERE n = x RETURN n", ""},
      {"MATCH (n) UNWIND [1] AS x MATCH (n) WHERE n = x RETURN n", ""},
      {"WITH 1 AS x, [1] AS y, {k: 1} AS z MATCH (n) WHERE x = y AND y = z RETURN n", ""},
      {"MATCH (n) WHERE n = m RETURN n", "identity predicate references undefined variable 'm'"},
      {"MATCH (n) WHERE (n)-->(m) RETURN n", "pattern predicate node references undefined variable 'm'"},
      {"MATCH (n)-[r]->(m) WHERE (n)-[r]->(m) RETURN n", ""},
      {"MATCH (n)-[r*]->(m) WHERE (n)-[r]->(m) RETURN n",
       "pattern predicate relationship requires a relationship, but found a list"},
      {"MATCH (n) WHERE EXISTS { (n)-->(m) WHERE m.x > 1 } RETURN n", ""},
      {"MATCH (n) WHERE EXISTS { (n)-->(m) WHERE k.x > 1 } RETURN n",
       "property access references undefined variable 'k'"},
      {"MATCH (n) WHERE EXISTS { (n)-->(m) } RETURN m", "expression references undefined variable 'm'"},
      {"MATCH (n) WHERE exists { MATCH (n)-->(m) RETURN m } RETURN n", ""},
      {"MATCH (n) WHERE exists { MATCH (n)-->(m) CREATE (m)-[:R]->(x) RETURN m } RETURN n",
       "exists {} can't contain an updating clause (CREATE) -- only reading clauses (MATCH/UNWIND/WITH) are allowed "
       "inside it"},
      {"MATCH (n) WHERE exists { MATCH (n)-->(m) CALL db.labels() YIELD label RETURN m } RETURN n",
       "exists {} can't contain an updating clause (CALL) -- only reading clauses (MATCH/UNWIND/WITH) are allowed "
       "inside it"},
      {"MATCH (n) WHERE exists { MATCH (n) SET n.x = 1 } RETURN n",
       "exists {} can't contain an updating clause (SET) -- only reading clauses (MATCH/UNWIND/WITH) are allowed "
       "inside it"},
      {"MATCH (n) WHERE exists { MATCH (n) MERGE (m:X) RETURN m } RETURN n",
       "exists {} can't contain an updating clause (MERGE) -- only reading clauses (MATCH/UNWIND/WITH) are allowed "
       "inside it"},
      {"MATCH (n) WHERE exists { MATCH (n)-->(m) RETURN q } RETURN n",
       "expression references undefined variable 'q'"},
      {"MATCH (n) WHERE exists { MATCH (a) RETURN a UNION MATCH (b) RETURN b } RETURN n",
       "exists {} subquery must be a MATCH ... RETURN ... statement"},
      {"MATCH (n) WHERE exists { CREATE (x) } RETURN n", "exists {} subquery must be a MATCH ... RETURN ... statement"},
      {"MATCH (n) WITH n WHERE n RETURN n", "WHERE predicate requires a boolean, but found a node"},
      {"MATCH (n) WITH n WHERE (n)-->() RETURN n", ""},
      {"MATCH (n) WITH n WHERE (m)-->() RETURN n", "pattern predicate node references undefined variable 'm'"},
      {"MATCH (n) WITH n WHERE n.x < m RETURN n", "expression references undefined variable 'm'"},
  };
  expect_checks(cases);
}

// UNWIND hands the element kind of its list to the new variable, and WITH replaces the scope by
// what it projects.
TEST(CheckStatements, UnwindAndWith) {
  // In the third row `[[1]]` unwinds to x, itself a list, which unwinds to y, a scalar, so `y + 1`
  // is fine. In the row with `n.x AS x`, n is gone after the WITH and the RETURN finds it
  // undefined.
  const CheckCase cases[] = {
      {"MATCH (n) UNWIND n AS x RETURN x", "UNWIND source is a node, not a list"},
      {"MATCH (n) UNWIND {a: 1} AS x RETURN x", "UNWIND source is a map, not a list"},
      {"UNWIND [[1]] AS x UNWIND x AS y RETURN y + 1", ""},
      // UNWIND replaces an earlier binding of its variable without a kind test.
      {"MATCH (n) UNWIND [1] AS n RETURN n + 1", ""},
      {"MATCH (n) WITH n.x AS x RETURN n", "expression references undefined variable 'n'"},
      {"WITH 1 AS a, 2 AS b RETURN a + b", ""},
  };
  expect_checks(cases);
}

// Targets of SET and REMOVE must be bound variables. Properties may be set on nodes and
// relationships, labels only on nodes. The assigned values are checked too, which is how the
// unbound m inside `{b: m}` is found.
TEST(CheckStatements, UpdatingClauses) {
  // DELETE refuses a target in two ways. Literals, arithmetic and list expressions fail by their
  // form, with one shared message. Calls such as `nodes(p)` and `properties(n)` fail by the kind
  // they return, and the message then names that kind. `DELETE null` passes, although null is
  // written as a literal.
  const CheckCase cases[] = {
      {"MATCH (n) SET x.a = 1", "SET property target references undefined variable 'x'"},
      {"MATCH ()-[r]->() SET r:L", "SET label target requires a node, but found a relationship"},
      {"MATCH (n) WITH n.x AS x SET x.a = 1", "SET property target 'x' is a scalar, not a node or relationship"},
      {"MATCH (n) SET n = {a: 1}, n += {b: m}", "expression references undefined variable 'm'"},
      {"MATCH (n) WITH [n] AS l SET l += {}",
       "SET map-assignment target 'l' is a list, not a node or relationship"},
      {"MATCH (n) SET n.a = 1 RETURN n", ""},
      {"MATCH (n) REMOVE n.a, n:L RETURN n", ""},
      {"MATCH ()-[r]->() REMOVE r:L", "REMOVE label target requires a node, but found a relationship"},
      {"MATCH (n) REMOVE m.a", "REMOVE property target references undefined variable 'm'"},
      {"MATCH (n) DELETE n.name", ""},
      {"MATCH (n) DELETE 1",
       "DELETE target must evaluate to a node, relationship, or path -- a literal/arithmetic/boolean/map/list "
       "expression never can"},
      {"MATCH (n) DELETE n + 1",
       "DELETE target must evaluate to a node, relationship, or path -- a literal/arithmetic/boolean/map/list "
       "expression never can"},
      {"MATCH (n) DELETE [n]",
       "DELETE target must evaluate to a node, relationship, or path -- a literal/arithmetic/boolean/map/list "
       "expression never can"},
      {"MATCH (n) DELETE null", ""},
      {"MATCH p = (a)-->(b) DELETE nodes(p)", "DELETE target is a list, not a node, relationship, or path"},
      {"MATCH (n) DELETE properties(n)", "DELETE target is a map, not a node, relationship, or path"},
      {"MATCH p = (a)-->(b) DETACH DELETE p", ""},
      {"MATCH (n) DETACH DELETE n WITH 1 AS x RETURN x", ""},
  };
  expect_checks(cases);
}

// A node that is already bound may only serve as a bare end of a relationship. `(a)-[:R]->(b)`
// connects it, but alone it would create nothing, and adding labels or properties to it is
// refused. CREATE and MERGE follow the same rule with their own wording.
TEST(CheckStatements, CreateAndMerge) {
  // Names are bound as the pattern list is read, so in `CREATE (a), (a)` the second a counts as
  // already bound. Both clauses need exactly one relationship type, since the relationship to
  // create must have one: `-->` gives none and `[:A|B]` gives two. ON CREATE and ON MATCH see what
  // the MERGE itself binds, hence a is known there and b is not.
  const CheckCase cases[] = {
      {"MATCH (a) CREATE (a)",
       "'a' is already bound \u2014 CREATE (a) with no relationship and no new labels/properties doesn't create or "
       "connect anything"},
      {"MATCH (a) CREATE (a)-[:R]->(b)", ""},
      {"MATCH (a) CREATE (a:Person)",
       "'a' is already bound \u2014 CREATE can't add labels/properties to an existing node"},
      {"MATCH (a) CREATE (b)-[:R]->(a {x: 1})",
       "'a' is already bound \u2014 CREATE can't add labels/properties to an existing node"},
      {"CREATE (a)-->(b)",
       "CREATE requires exactly one explicit relationship type (e.g. -[:KNOWS]->) -- unlike MATCH, an untyped or "
       "multi-typed relationship pattern can't be created"},
      {"CREATE (a), (a)",
       "'a' is already bound \u2014 CREATE (a) with no relationship and no new labels/properties doesn't create or "
       "connect anything"},
      {"CREATE (a {x: b.y})", "property access references undefined variable 'b'"},
      {"CREATE (a)-[r:R]->(b), (b)-[r:R]->(a)", ""},
      {"CREATE (a)-[r:R]->(b), (r)-[:R]->(c)", "CREATE node requires a node, but found a relationship"},
      {"MATCH (n) CREATE (m:X {v: n.v}) RETURN m", ""},
      {"MATCH (n) MERGE (n)",
       "'n' is already bound \u2014 MERGE (n) with no relationship and no labels/properties doesn't search for or "
       "create anything"},
      {"MATCH (n) MERGE (n:Person)",
       "'n' is already bound \u2014 MERGE can't add labels/properties to an existing node"},
      {"MATCH (a), (b) MERGE (a)-[:KNOWS]->(b)", ""},
      {"MATCH (a), (b) MERGE (a)-[:KNOWS]->(b {x: 1})",
       "'b' is already bound \u2014 MERGE can't add labels/properties to an existing node"},
      {"MATCH ()-[r]->() MERGE (a)-[r:KNOWS]->(b)",
       "'r' is already bound \u2014 MERGE can't reuse an existing relationship variable as its own pattern token"},
      {"MERGE (a)-[:A|B]->(b)",
       "MERGE requires exactly one explicit relationship type (e.g. -[:KNOWS]->) -- an untyped or multi-typed "
       "relationship pattern can't be created if the MERGE doesn't find a match"},
      {"MERGE (a)-->(b)",
       "MERGE requires exactly one explicit relationship type (e.g. -[:KNOWS]->) -- an untyped or multi-typed "
       "relationship pattern can't be created if the MERGE doesn't find a match"},
      {"MERGE (a:X) ON CREATE SET a.c = 1 ON MATCH SET b.m = 1",
       "SET property target references undefined variable 'b'"},
      {"MERGE p = (a:X)-[:R]->(b) RETURN length(p)", ""},
  };
  expect_checks(cases);
}

// The sort keys after a plain RETURN may use both the incoming variables and the new column names,
// so `ORDER BY n.age, k` is valid when only `n.name AS k` is returned.
TEST(CheckStatements, OrderByAfterReturn) {
  // An aggregate in the key needs a RETURN that aggregates as well, because otherwise there are no
  // groups to compute it over. Sorting by the alias `c` of an aggregating item is fine: it names a
  // finished column.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN n ORDER BY count(n)",
       "ORDER BY cannot use an aggregate function unless RETURN itself is aggregating"},
      {"MATCH (n) RETURN n.name AS k, count(n) AS c ORDER BY c", ""},
      {"MATCH (n) RETURN n.name AS k ORDER BY n.age, k", ""},
      {"MATCH (n) RETURN n.name AS k ORDER BY m.age", "property access references undefined variable 'm'"},
      {"MATCH (n) RETURN DISTINCT n.name AS k ORDER BY n.age", ""},
      {"MATCH (n) RETURN * ORDER BY n.age", ""},
      {"MATCH (n) SET n.x = 1 RETURN n.x AS x ORDER BY x", ""},
      {"MATCH (n) SET n.x = 1 RETURN count(*) AS c ORDER BY count(n)",
       "ORDER BY cannot use an aggregate function unless RETURN itself is aggregating"},
  };
  expect_checks(cases);
}

// This predicate is made by the planner and not written in a query, so the tree is built by hand
// instead of parsed. Meeting it during the check is a programming error and must throw, not come
// back as an ordinary refusal of the query.
TEST(CheckStatements, PlannerOnlyPredicateIsAnInternalError) {
  ast::Statement::Match match;
  ast::QueryPart part;
  // The pattern is a single node named a, which keeps the earlier checks quiet. r and s are bound
  // nowhere, so the expected exception also shows that the predicate is not treated as a use of
  // undefined variables.
  part.pattern.start.var = "a";
  part.where_clause = ast::Expr{ast::Expr::EdgeNotInSet{"r", "s"}};
  // `part` and then `match` are moved into the tree and must not be used afterwards, so the fields
  // have to be filled in before these lines.
  match.clauses.push_back(ast::QueryClause{ast::QueryClause::Match{std::move(part)}});
  const ast::Statement statement{std::move(match)};
  // EXPECT_THROW would only test the type of the exception. The try block is written out so that
  // its text can be compared as well.
  try {
    (void)validate_statement(statement);
    // This line is reached only if validate_statement returns normally, whether it accepted the
    // statement or refused it.
    FAIL() << "expected an internal error";
  } catch (const lumora_base::InternalError& e) {
    // what() returns a C string, so STREQ is needed to compare the characters and not the
    // pointers. The two literals below join into one string.
    EXPECT_STREQ(e.what(),
                 "internal error"
                 ": entered unreachable code: Expr::EdgeNotInSet is only ever synthesized by the planner");
  }
}

}  // namespace
}  // namespace lumora_query::check
