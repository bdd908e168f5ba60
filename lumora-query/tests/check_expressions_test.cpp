// Kinds, scopes and expression inference, seen through whole statements.

#include "support/check_cases.h"

namespace lumora_query::check {
namespace {

using testing::CheckCase;
using testing::expect_checks;

// Paths are a kind of their own. Property access, indexing and size() refuse them, while length(),
// nodes() and relationships() accept them. A property such as `n.list` may be indexed or unwound,
// yet slicing it is refused as a scalar, so slices are stricter than single indexes. In `RETURN
// x[y]` neither name is bound and the message names y, so the index is checked before its base.
TEST(CheckExpressions, VariablesPropertiesAndPaths) {
  const CheckCase cases[] = {
      {"RETURN x", "expression references undefined variable 'x'"},
      {"RETURN x.name", "property access references undefined variable 'x'"},
      {"MATCH p = (a)-->(b) RETURN p.name",
       "'p' is a path \u2014 property access requires a node, relationship, or map"},
      {"MATCH p = (a)-->(b) RETURN p[0]", "index base is a path, not a list or map"},
      {"MATCH p = (a)-->(b) RETURN size(p)", "size() doesn't accept a path -- use length() instead"},
      {"MATCH p = (a)-->(b) RETURN length(p), nodes(p), relationships(p)", ""},
      {"RETURN length([1, 2])", "length() argument requires a path, but found a list"},
      {"RETURN length('abc')", ""},
      {"MATCH (n) RETURN nodes(n)", "nodes() argument requires a path, but found a node"},
      {"MATCH (n) RETURN n.name.first, n['name'], {a: n}.a", ""},
      {"MATCH (n) RETURN n.list[0..2]", "slice base is a scalar, not a list"},
      {"MATCH (n) RETURN n.list[0]", ""},
      {"MATCH (n) UNWIND n.list AS x RETURN x", ""},
      {"MATCH (n) RETURN n[0..1]", "slice base is a node, not a list"},
      {"RETURN x[y]", "expression references undefined variable 'y'"},
  };
  expect_checks(cases);
}

// Arithmetic and boolean operators, indexes and slice bounds refuse a node on whichever side it
// stands, as `n + 1` and `1 * n` show. Equality, IN and IS NULL take nodes. A plus sign also joins
// lists and strings, so `[1, 2] + 3` and `'a' + 1` must not fall under the arithmetic rule.
TEST(CheckExpressions, OperatorOperands) {
  // Only operand kinds are at stake here, not values. `x:Person` on an unwound 1 is refused
  // because x is a scalar, while `r:KNOWS` passes since a relationship may be tested too.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN n + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) RETURN 1 * n", "arithmetic operand cannot use a node"},
      {"MATCH (n) RETURN -n", "unary minus operand cannot use a node"},
      {"MATCH (n) RETURN n.x AND n", "boolean operand cannot use a node"},
      {"MATCH (n) RETURN NOT n", "boolean operand cannot use a node"},
      {"MATCH (n) RETURN n XOR true", "boolean operand cannot use a node"},
      {"MATCH (n) RETURN [1][n]", "list index cannot use a node"},
      {"MATCH (n) RETURN [1][n..]", "slice bound cannot use a node"},
      {"MATCH (n), (m) RETURN n = m, n IN [m], n IS NULL", ""},
      {"MATCH (n), (m) RETURN [1, 2] + 3, [n] + [m], 'a' + 1", ""},
      {"UNWIND [1] AS x RETURN x:Person", "(n:Label) target 'x' is a scalar, not a node or relationship"},
      {"RETURN y:Person", "(n:Label) target references undefined variable 'y'"},
      {"MATCH ()-[r]->() RETURN r:KNOWS", ""},
  };
  expect_checks(cases);
}

// Result kinds only show where a later use depends on them: a WITH alias
// carries the kind on to an arithmetic operand, which refuses nodes.
TEST(CheckExpressions, ResultKindsReachLaterClauses) {
  // Kinds that agree survive a merge, and kinds that differ leave nothing to refuse. `coalesce(n,
  // m)` is still a node, but `coalesce(n, 1)` is not held to be one. A CASE without ELSE keeps the
  // kind of its branches. Lists carry an element kind by the same rule: `[n] + [m]` unwinds to
  // nodes, `[1] + [n]` does not. Functions such as head(), tail() and reverse() pass on the kind
  // of their argument.
  const CheckCase cases[] = {
      {"MATCH (n), (m) WITH coalesce(n, m) AS c RETURN c + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH coalesce(n, 1) AS c RETURN c + 1", ""},
      {"MATCH (n) WITH CASE WHEN true THEN 1 ELSE n END AS c RETURN c + 1", ""},
      {"MATCH (n) WITH CASE WHEN true THEN n END AS c RETURN c + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n), (m) WITH [n] + [m] AS l UNWIND l AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH [n] + n AS l UNWIND l AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH [1] + [n] AS l UNWIND l AS x RETURN x + 1", ""},
      {"MATCH (n) WITH [1, n] AS l UNWIND l AS x RETURN x + 1", ""},
      {"WITH [] AS l UNWIND l AS x RETURN x + 1", ""},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH head(collect(n)) AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH tail(collect(n))[0] AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH reverse(n) AS x RETURN x + 1", "arithmetic operand cannot use a node"},
      {"MATCH p = (a)-->(b) WITH nodes(p) AS ns RETURN ns[0] + 1", "arithmetic operand cannot use a node"},
      {"MATCH p = (a)-->(b) RETURN relationships(p)[0..1][0] + 1", "arithmetic operand cannot use a relationship"},
      {"MATCH ()-[r]->() RETURN startNode(r) + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH properties(n) AS m RETURN m + 1", "arithmetic operand cannot use a map"},
      {"MATCH (n) RETURN {a: n} + 1", "arithmetic operand cannot use a map"},
      {"MATCH (n) WITH n, n.x AS x RETURN x + 1, id(n) + 1, size(labels(n)) + 1", ""},
      {"MATCH (n) WITH [x IN [n] | x] AS l RETURN l[0] + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH [x IN [n] WHERE true] AS l RETURN l[0] + 1", "arithmetic operand cannot use a node"},
      {"MATCH (n) WITH [(n)-->(m) | m] AS l RETURN l[0] + 1", "arithmetic operand cannot use a node"},
  };
  expect_checks(cases);
}

// An unknown name is reported in lower case (`My.Func` becomes 'my.func'), whereas a wrong count
// keeps the spelling of the query (`ToUpper()`). For an unknown function the arguments come first:
// `FOO(x)` complains about x, not about foo.
TEST(CheckExpressions, FunctionCalls) {
  // The wording of a count depends on the limits: "exactly" for a fixed number, "at least" when
  // there is no upper limit, and "2 to 3" for a range. Argument kinds come last. `[r*]` binds a
  // list, so endNode(r) is refused, while `type(r.x)` and `type(null)` pass because neither is
  // known to be something else.
  const CheckCase cases[] = {
      {"RETURN foo(1)", "unknown function 'foo'"},
      {"RETURN My.Func(1)", "unknown function 'my.func'"},
      {"RETURN FOO(x)", "expression references undefined variable 'x'"},
      {"RETURN ToUpper()", "ToUpper() expects exactly 1 argument, got 0"},
      {"RETURN toUpper('a', 'b')", "toUpper() expects exactly 1 argument, got 2"},
      {"RETURN rand(1)", "rand() expects exactly 0 arguments, got 1"},
      {"RETURN coalesce()", "coalesce() expects at least 1 argument, got 0"},
      {"RETURN date(1, 2)", "date() expects 0 to 1 arguments, got 2"},
      {"RETURN range(1)", "range() expects 2 to 3 arguments, got 1"},
      {"RETURN datetime.truncate('day')", "datetime.truncate() expects 2 to 3 arguments, got 1"},
      {"RETURN replace('a', 'b')", "replace() expects exactly 3 arguments, got 2"},
      // The count is checked before the arguments are looked at.
      {"RETURN toUpper(x, y)", "toUpper() expects exactly 1 argument, got 2"},
      {"MATCH (n) RETURN type(n)", "type() argument requires a relationship, but found a node"},
      {"MATCH (n) RETURN startNode(n)", "startNode()/endNode() argument requires a relationship, but found a node"},
      {"MATCH ()-[r*]->() RETURN endNode(r)",
       "startNode()/endNode() argument requires a relationship, but found a list"},
      {"MATCH (n) RETURN id(n), labels(n), keys(n), DATE(), datetime.statement(), Duration.Between(1, 2)", ""},
      {"MATCH ()-[r]->() RETURN type(r) AS a, type(r.x) AS b, type(null) AS c", ""},
  };
  expect_checks(cases);
}

// Variables bound by a comprehension or by its pattern live inside the brackets only. Were they to
// leak into the outer scope, the later items `x` and `m` in these rows would be accepted.
TEST(CheckExpressions, ComprehensionsAndPatterns) {
  // Sources must be lists and filters must not be nodes, each with its own wording. The last two
  // rows are refused for their position: a pattern predicate or an exists {} as a RETURN item is
  // an error even though n is bound.
  const CheckCase cases[] = {
      {"MATCH (n) RETURN [x IN n | x]", "list comprehension source is a node, not a list"},
      {"MATCH (n) RETURN [x IN [1] WHERE n | x]", "list filter cannot use a node"},
      {"MATCH (n) RETURN any(x IN n WHERE true)", "quantifier source is a node, not a list"},
      {"MATCH (n) RETURN all(x IN [n] WHERE x)", "quantifier predicate cannot use a node"},
      // The comprehension variable shadows n inside only; outside n stays a node.
      {"MATCH (n) RETURN [n IN [1, 2] | n + 1] AS l, type(n)",
       "type() argument requires a relationship, but found a node"},
      {"RETURN [x IN [1] | x] AS l, x", "expression references undefined variable 'x'"},
      {"MATCH (n) RETURN [(n)-[r]->(m) WHERE m.x > 1 | m.name]", ""},
      {"MATCH (n) RETURN [p = (n)-->(m) | length(p)]", ""},
      {"MATCH (n) RETURN [(n)-->(m) WHERE m | 1]", "WHERE predicate requires a boolean, but found a node"},
      {"MATCH ()-[r]->() RETURN [(r)-->() | 1]", "node pattern requires a node, but found a relationship"},
      {"MATCH (n) RETURN [(n)-->(m) | m] AS l, m", "expression references undefined variable 'm'"},
      {"MATCH (n) RETURN (n)-->()", "a pattern predicate (`(n)-->()` etc) can only be used inside WHERE"},
      {"RETURN exists { MATCH (n) RETURN n }", "an exists {} subquery can only be used inside WHERE"},
  };
  expect_checks(cases);
}

}  // namespace
}  // namespace lumora_query::check
