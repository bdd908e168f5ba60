// The builders, one table per part of the grammar: statement text in, the
// tree (its shape, a compact pattern form or its debug text) or the exact
// error out.

#include <gtest/gtest.h>

#include "support/ast.h"

namespace lumora_query {
namespace {

using testing::match_parts;
using testing::parse_text;
using testing::return_expr_text;
using testing::shape_of;

// One table row. What `expected` holds depends on the helper the test calls: a statement shape, a
// compact pattern form, a full debug text, or the error message after "syntax error: ". The views
// point at string literals, so they stay valid for the whole run.
struct Case {
  std::string_view text;
  std::string_view expected;
};

// In the shape form the brackets hold the clauses in order and the tail follows them. "+with"
// marks a WITH folded into the clause before it and "+return" a RETURN that belongs to an updating
// tail. The last updating clause becomes the tail, but MERGE stays inside the brackets, which is
// why MERGE (n) RETURN * is accepted and CREATE (n) RETURN * is not.
TEST(BuildQueryStructure, StatementShapes) {
  // A WITH folds into a preceding MATCH, MERGE, UNWIND or CALL; after CREATE, SET or another WITH
  // it stands as a clause of its own, as in "[Match+with Set With]". Rows on build order plant two
  // errors with different messages and expect the one met first: 1_0 is an invalid literal, while
  // 9223372036854775808 is 2^63, one past the largest signed 64-bit integer.
  const Case cases[] = {
      {"CREATE (a)", "Create(1)"},
      {"CREATE (a) RETURN a", "[] Create+return"},
      {"CREATE (a) CREATE (b)", "[Create] Create"},
      {"MATCH (a) WITH a CREATE (b)", "[Match+with] Create"},
      {"MERGE (n)", "[Merge]"},
      {"MERGE (n) RETURN *", "[Merge] ReturnStar"},
      {"CREATE (n) RETURN *", "syntax error: RETURN * isn't supported as a mutating clause's own trailing RETURN"},
      {"MATCH (n) SET n.x = 1 RETURN n ORDER BY n.x LIMIT 3", "[Match] Set+return order_by limit"},
      {"MATCH (n) DETACH DELETE n", "[Match] DetachDelete"},
      {"MATCH (n) DELETE n", "[Match] Delete"},
      {"MATCH (n) REMOVE n.x RETURN n SKIP 1", "[Match] Remove+return skip"},
      {"MATCH (n) WITH n SET n.x = 1 WITH n RETURN n", "[Match+with Set With] Return"},
      {"MATCH (n) MERGE (m) WITH m RETURN m", "[Match Merge+with] Return"},
      {"UNWIND [1] AS x WITH x RETURN x", "[Unwind+with] Return"},
      {"CALL db.labels() YIELD label WITH label RETURN label", "[Call+with] Return"},
      {"WITH 1 AS x RETURN x", "[With] Return"},
      {"WITH 1 AS x WITH x AS y RETURN y", "[With With] Return"},
      {"MATCH (a) WITH a WITH a AS b RETURN b", "[Match+with With] Return"},
      {"MATCH (a), (b) WITH a RETURN a", "[Match Match+with] Return"},
      {"MATCH (a) CREATE (b) WITH b MATCH (c) WITH c CREATE (d)", "[Match Create With Match+with] Create"},
      {"MATCH (a) WITH a MERGE (b)", "[Match+with Merge]"},
      {"MATCH (n) SET n.x = 1 SET n.y = 2", "[Match Set] Set"},
      {"RETURN 1 UNION ALL RETURN 2", "UnionAll([] Return, [] Return)"},
      {"RETURN 1 UNION RETURN 2 UNION RETURN 3", "Union([] Return, [] Return, [] Return)"},
      {"CREATE (a) UNION CREATE (b)", "Union(Create(1), Create(1))"},
      {"RETURN 1 UNION RETURN 2 UNION ALL RETURN 3", "syntax error: can't mix UNION and UNION ALL in the same statement"},
      // The kind check comes before the part behind it is built.
      {"RETURN 1 UNION RETURN 2 UNION ALL RETURN 1_0", "syntax error: can't mix UNION and UNION ALL in the same statement"},
      {"RETURN 1 UNION RETURN 1_0 UNION ALL RETURN 3", "syntax error: invalid integer literal"},
      {"EXPLAIN MATCH (n) RETURN n", "Explain([Match] Return)"},
      {"EXPLAIN CREATE INDEX ON :Person(name) UNIQUE", R"(Explain(CreateIndex { label: "Person", prop: "name", unique: true }))"},
      {"CREATE INDEX ON :`My Label`(match)", R"(CreateIndex { label: "My Label", prop: "match", unique: false })"},
      // Order of building: the RETURN before the mutating tail clause.
      {"MATCH (n) SET n.x = 1_0 RETURN 9223372036854775808", "syntax error: integer literal out of range"},
      {"MATCH (n) SET n.a.b = 1 RETURN *",
       "syntax error: RETURN * isn't supported as a mutating clause's own trailing RETURN"},
      {"MERGE (n) ON MATCH SET n.x = 1 ON MATCH SET n.y = 2 RETURN *",
       "syntax error: MERGE can have at most one ON MATCH SET clause"},
  };
  // EXPECT_EQ lets the loop run on after a mismatch, so one run reports every row that differs,
  // each with its statement text.
  for (const Case& c : cases) EXPECT_EQ(shape_of(c.text), c.expected) << c.text;
}

// The shape form leaves out what the clauses contain, so this case compares the whole tree where a
// reading part with WITH meets an updating tail. A join that dropped the projection or the created
// pattern would still give the shape "[Match+with] Create".
TEST(BuildQueryStructure, MultiPartJoinKeepsClausesAndTail) {
  // The WITH sits in the `with` field of the Match part, not in a clause of its own, and the
  // CREATE is the tail. The None after the tail's pattern list is its absent RETURN. A lone CREATE
  // prints as a plain Create with no such field and no Match around it.
  EXPECT_EQ(parse_text("MATCH (a) WITH a CREATE (b)"),
            R"(Match { clauses: [Match(QueryPart { optional: false, path_var: None, shortest_path: false, pattern: Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [] }, where_clause: None, with: Some(WithClause { items: [ReturnItem { expr: Var("a"), alias: None }], star: false, distinct: false, where_clause: None, order_by: None, skip: None, limit: None }), continues_clause: false })], tail: Some(Create([Pattern { start: NodePattern { var: Some("b"), labels: [], props: [], has_explicit_props: false }, hops: [] }], None)), order_by: None, skip: None, limit: None })");
}

// One MATCH becomes one or more parts, separated here by " | ". Comma-separated patterns that
// share an end node are chained into one part; the others become further parts marked "cont",
// which ties them to the same MATCH. The WHERE goes on the last part even when it names a variable
// of the first: in (a), (b)-[r]->(c) the test on a.x sits with the second part. OPTIONAL is
// repeated on each part.
TEST(BuildReadingClauses, MatchParts) {
  // Chaining runs before the shortestPath checks. A following (b)-->(c) shares node b, so the
  // chain grows to two hops and the hop rule is reported; a following (c) shares nothing, so the
  // cross join is reported. A named path may take in a chained pattern: p = (a)-->(b), (b)-->(c)
  // covers both hops. It can't reach over a separate part, and two names in one MATCH are refused.
  const Case cases[] = {
      {"MATCH (a)-[r]->(b) WHERE a.x = 1 RETURN 1", "(a)-[r]->(b) where"},
      {"OPTIONAL MATCH (a), (b) RETURN 1", "optional (a) | optional (b) cont"},
      {"MATCH (a)-[:T]->(b), (b)-[:U]->(c) RETURN 1", "(a)-[:T]->(b)-[:U]->(c)"},
      {"MATCH (a)-->(b), (c)-->(d) WHERE a.x = 1 RETURN 1", "(a)-->(b) | (c)-->(d) where cont"},
      {"MATCH (a), (b)-[r]->(c) WHERE a.x = 1 RETURN 1", "(a) | (b)-[r]->(c) where cont"},
      {"MATCH p = shortestPath((a)-[:T*..5]-(b)) RETURN p", "p= shortest (a)-[:T*1..5]-(b)"},
      {"MATCH p = (a)-->(b), (b)-->(c) RETURN p", "p= (a)-->(b)-->(c)"},
      {"MATCH shortestPath((a)-[:T]-(b)) RETURN 1",
       "syntax error: shortestPath() requires exactly one variable-length relationship pattern (e.g. (a)-[:TYPE*..5]-(b))"},
      {"MATCH shortestPath((a)-[*]-(b)-[*]-(c)) RETURN 1",
       "syntax error: shortestPath() requires exactly one variable-length relationship pattern (e.g. (a)-[:TYPE*..5]-(b))"},
      {"MATCH shortestPath((a)) RETURN 1",
       "syntax error: shortestPath() requires exactly one variable-length relationship pattern (e.g. (a)-[:TYPE*..5]-(b))"},
      {"MATCH shortestPath((a)-[*]-(b)), (b)-->(c) RETURN 1",
       "syntax error: shortestPath() requires exactly one variable-length relationship pattern (e.g. (a)-[:TYPE*..5]-(b))"},
      {"MATCH (x), shortestPath((a)-[*]-(b)) RETURN 1",
       "syntax error: shortestPath() must be the first (and only) comma-separated pattern"},
      {"MATCH shortestPath((a)-[*]-(b)), (c) RETURN 1",
       "syntax error: a named path/shortestPath() can't span a comma-separated cross join"},
      {"MATCH p = (a), q = (b) RETURN 1",
       "syntax error: at most one comma-separated pattern part can have a named-path variable"},
      {"MATCH p = (a)-->(b), (c) RETURN 1", "syntax error: a named path/shortestPath() can't span a comma-separated cross join"},
      // The WHERE is built before the pattern, so its error wins.
      {"MATCH (n {x: 1_0}) WHERE n.y = 9223372036854775808 RETURN 1", "syntax error: integer literal out of range"},
      {"MATCH (n $p) WHERE a < b RETURN 1",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
  };
  // match_parts gives the error text in place of the parts when a statement fails, so accepted and
  // refused statements can share one table.
  for (const Case& c : cases) EXPECT_EQ(match_parts(c.text), c.expected) << c.text;
}

// These rows compare full debug text because the shape form would hide the details at stake:
// aliases, sort directions, the star flag and the difference between an absent list and an empty
// one.
TEST(BuildReadingClauses, ProjectionsUnwindAndCall) {
  // ORDER BY, SKIP and LIMIT after a RETURN are fields of the statement, while those after a WITH
  // belong to its WithClause and leave the statement's own fields None. A sort key with no
  // direction is Asc. SKIP -1 and LIMIT 'x' build without error, since the builder keeps them as
  // expressions and checks neither range nor type. WITH * may carry more items, with `star` set
  // beside them; RETURN * may not.
  const Case cases[] = {
      {"RETURN *", R"(Match { clauses: [], tail: Some(ReturnStar { distinct: false }), order_by: None, skip: None, limit: None })"},
      {"RETURN DISTINCT *", R"(Match { clauses: [], tail: Some(ReturnStar { distinct: true }), order_by: None, skip: None, limit: None })"},
      {"MATCH (n) RETURN *, n.x", "syntax error: RETURN * can't be combined with additional items"},
      {"RETURN 1 AS a ORDER BY a, b DESC, c ASCENDING SKIP -1 LIMIT 'x'",
       R"(Match { clauses: [], tail: Some(Return { items: [ReturnItem { expr: Lit(Int(1)), alias: Some("a") }], distinct: false }), order_by: Some([(Var("a"), Asc), (Var("b"), Desc), (Var("c"), Asc)]), skip: Some(Lit(Int(-1))), limit: Some(Lit(String("x"))) })"},
      {"WITH *, n.x AS y RETURN y",
       R"(Match { clauses: [With(WithClause { items: [ReturnItem { expr: Prop(PropAccess { var: "n", prop: "x" }), alias: Some("y") }], star: true, distinct: false, where_clause: None, order_by: None, skip: None, limit: None })], tail: Some(Return { items: [ReturnItem { expr: Var("y"), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
      {"WITH DISTINCT n.x ORDER BY n.x DESCENDING SKIP 1 LIMIT 2 WHERE n.x > 1 RETURN 1",
       R"(Match { clauses: [With(WithClause { items: [ReturnItem { expr: Prop(PropAccess { var: "n", prop: "x" }), alias: None }], star: false, distinct: true, where_clause: Some(Compare(Prop(PropAccess { var: "n", prop: "x" }), Gt, Lit(Int(1)))), order_by: Some([(Prop(PropAccess { var: "n", prop: "x" }), Desc)]), skip: Some(Lit(Int(1))), limit: Some(Lit(Int(2))) })], tail: Some(Return { items: [ReturnItem { expr: Lit(Int(1)), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
      {"UNWIND [1, 2] AS x RETURN x",
       R"(Match { clauses: [Unwind(UnwindClause { source: UnwindSource(ListLit([Lit(Int(1)), Lit(Int(2))])), var: "x", where_clause: None, with: None })], tail: Some(Return { items: [ReturnItem { expr: Var("x"), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
      {"CALL db.labels() RETURN 1",
       R"(Match { clauses: [Call(CallClause { name: "db.labels", args: Some([]), with: None, yield_items: None })], tail: Some(Return { items: [ReturnItem { expr: Lit(Int(1)), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
      {"CALL my.proc() YIELD x RETURN x",
       R"(Match { clauses: [Call(CallClause { name: "my.proc", args: Some([]), with: None, yield_items: Some(Items([("x", None)], None)) })], tail: Some(Return { items: [ReturnItem { expr: Var("x"), alias: None }], distinct: false }), order_by: None, skip: None, limit: None })"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text;
}

// The compact form shows property keys but not their values. Repeated labels and keys are kept as
// written, so (n:A:A) stays as it is and {k: 2, k: 3} lists k twice. An empty map {} is told apart
// from no map at all. Backticks are removed from names, `A|:C` means the same as `A|C`, and an
// arrow at both ends reads as no direction.
TEST(BuildPatterns, NodesRelationshipsAndRanges) {
  // A single number sets both bounds, so *3 is 3..3; a missing lower bound is 1 and a missing
  // upper one stays open. Bounds must fit 32 unsigned bits: 4294967295 passes and 4294967296
  // fails. They are plain decimal digits, so 1_0 and 0x2 fail too. *5..2 is kept as written,
  // although no length satisfies it. With both a bad bound and a bad property value, the
  // property's error wins, so the property map is built before the range.
  const Case cases[] = {
      {"MATCH () RETURN 1", "()"},
      {"MATCH (:A:B {}) RETURN 1", "(:A:B {})"},
      {"MATCH (n:A:A) RETURN 1", "(n:A:A)"},
      {"MATCH (`a b`:`L 1` {`k k`: 1, k: 2, k: 3}) RETURN 1", "(a b:L 1 {k k,k,k})"},
      {"MATCH (n $p) RETURN 1", "syntax error: a parameter can't be used as a pattern's whole properties map"},
      {"MATCH (a)-[r $p]->(b) RETURN 1", "syntax error: a parameter can't be used as a pattern's whole properties map"},
      {"MATCH (a)-->(b)<--(c)--(d)<-[r]->(e) RETURN 1", "(a)-->(b)<--(c)--(d)-[r]-(e)"},
      {"MATCH (a)-[:A|B|:C {w: 1}]->(b) RETURN 1", "(a)-[:A|B|C {w}]->(b)"},
      {"MATCH (a)-[*]->(b) RETURN 1", "(a)-[*1..]->(b)"},
      {"MATCH (a)-[* 3]->(b) RETURN 1", "(a)-[*3..3]->(b)"},
      {"MATCH (a)-[*2..]->(b) RETURN 1", "(a)-[*2..]->(b)"},
      {"MATCH (a)-[*..5]->(b) RETURN 1", "(a)-[*1..5]->(b)"},
      {"MATCH (a)-[*..]->(b) RETURN 1", "(a)-[*1..]->(b)"},
      {"MATCH (a)-[*2 .. 5]->(b) RETURN 1", "(a)-[*2..5]->(b)"},
      {"MATCH (a)-[*5..2]->(b) RETURN 1", "(a)-[*5..2]->(b)"},
      {"MATCH (a)-[*0]->(b) RETURN 1", "(a)-[*0..0]->(b)"},
      {"MATCH (a)-[*4294967295]->(b) RETURN 1", "(a)-[*4294967295..4294967295]->(b)"},
      {"MATCH (a)-[*4294967296]->(b) RETURN 1", "syntax error: invalid variable-length hop count"},
      {"MATCH (a)-[*1_0]->(b) RETURN 1", "syntax error: invalid variable-length hop count"},
      {"MATCH (a)-[*0x2..3]->(b) RETURN 1", "syntax error: invalid variable-length min hop count"},
      {"MATCH (a)-[*2..9999999999]->(b) RETURN 1", "syntax error: invalid variable-length max hop count"},
      {"MATCH (a)-[r *0x2 {x: 1_0}]->(b) RETURN 1", "syntax error: invalid integer literal"},
      {"MATCH ((a)-->(b)) RETURN 1", "syntax error: quantified path patterns aren't supported yet"},
      {"MATCH (a) ((b)-->(c)){1,3} (d) RETURN 1", "syntax error: quantified path patterns aren't supported yet"},
      // Grouping joins a part only onto the chain written just before it.
      {"MATCH (a)-->(b), (b:L {x: 1})-->(c) RETURN 1", "(a)-->(b:L {x})-->(c)"},
      {"MATCH (a), (a) RETURN 1", "(a)"},
      {"MATCH (a)-->(b), (c), (c)-->(d) RETURN 1", "(a)-->(b) | (c)-->(d) cont"},
      {"MATCH (a)-->(b), (c)-->(b) RETURN 1", "(a)-->(b) | (c)-->(b) cont"},
      {"MATCH (a)-->(b), (a)-->(c) RETURN 1", "(a)-->(b) | (a)-->(c) cont"},
      {"MATCH (a)-->(), ()-->(c) RETURN 1", "(a)-->() | ()-->(c) cont"},
  };
  // The last rows of the table fix when two patterns are joined: the new one must begin with the
  // named node that ends the chain just before it. (a)-->(b), (c)-->(b) shares b at the wrong end
  // and (a)-->(b), (a)-->(c) shares the start, so both stay apart. Unnamed nodes never match, even
  // when both are (). On a join, labels and properties written on the second mention go to the
  // shared node, giving (b:L {x}).
  for (const Case& c : cases) EXPECT_EQ(match_parts(c.text), c.expected) << c.text;
}

// CREATE and MERGE refuse different things. CREATE takes several patterns but no path name; MERGE
// takes a path name but at most one hop. Neither accepts shortestPath. When a CREATE has both a
// path name and shortestPath, the path name is the one reported.
TEST(BuildUpdatingClauses, CreateMergeSetRemoveDelete) {
  // Several rows fix which of two errors is reported, and so the order of the steps in the
  // builder. The items of a second ON MATCH SET are built before the repeat is noticed, so 1_0
  // there gives the literal error. For SET the target is checked first, so n.a.b = 1_0 complains
  // of the target and the value is never reached. SET accepts a bare variable as its target, for
  // whole-map assignment, but REMOVE does not.
  const Case cases[] = {
      {"CREATE (a)-[:T]->(b), (c)",
       R"(Create([Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [(RelPattern { var: None, rel_types: ["T"], props: [], direction: Right, hop_range: None, capture_path_segment: false, rel_list_var: None }, NodePattern { var: Some("b"), labels: [], props: [], has_explicit_props: false })] }, Pattern { start: NodePattern { var: Some("c"), labels: [], props: [], has_explicit_props: false }, hops: [] }]))"},
      {"CREATE p = (a)-[:T]->(b)", "syntax error: named-path capture (`p = ...`) isn't supported on CREATE"},
      {"CREATE p = shortestPath((a)-[*]->(b))", "syntax error: named-path capture (`p = ...`) isn't supported on CREATE"},
      {"CREATE shortestPath((a)-[*]->(b))", "syntax error: shortestPath() isn't valid in CREATE"},
      {"CREATE (a), (b {x: 1_0})", "syntax error: invalid integer literal"},
      {"MERGE (a)-[:T]->(b)-[:U]->(c)",
       "syntax error: MERGE with more than one relationship hop isn't supported yet \u2014 split it into a MATCH for "
       "the already-known part and a MERGE for one new hop"},
      {"MERGE p = shortestPath((a)-[*]->(b))", "syntax error: shortestPath() isn't valid in MERGE"},
      {"MERGE (n) ON MATCH SET n.x = 1 ON MATCH SET n.y = 2", "syntax error: MERGE can have at most one ON MATCH SET clause"},
      {"MERGE (n) ON CREATE SET n.x = 1 ON CREATE SET n.y = 2",
       "syntax error: MERGE can have at most one ON CREATE SET clause"},
      // A repeated action's items are built before the repeat is detected.
      {"MERGE (n) ON MATCH SET n.x = 1 ON MATCH SET n.y = 1_0", "syntax error: invalid integer literal"},
      {"MATCH (n) SET n.a.b = 1", "syntax error: expected a property access (x.prop) or variable on the left of SET's `=`"},
      {"MATCH (n) SET $p = 1", "syntax error: expected a property access (x.prop) or variable on the left of SET's `=`"},
      // The target is checked before the value is built.
      {"MATCH (n) SET n.a.b = 1_0", "syntax error: expected a property access (x.prop) or variable on the left of SET's `=`"},
      {"MATCH (n) REMOVE n", "syntax error: expected a property access (x.prop)"},
      {"MATCH (n) REMOVE n.a.b", "syntax error: expected a property access (x.prop)"},
  };
  // parse_text prints a lone CREATE as a bare Create([...]) with no clause list around it, which
  // is why the first row has no Match wrapper.
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text;
}

// Checks that a clause with several items keeps them in the order of the text. Order matters for
// SET, where a later item can overwrite what an earlier one wrote.
TEST(BuildUpdatingClauses, ItemsInWrittenOrder) {
  // MERGE is the exception: its actions go into two lists by kind, so an ON MATCH written before
  // an ON CREATE still prints after it. In SET, `=` on a variable gives `merge: false` and `+=`
  // gives `merge: true`, and a variable in parentheses counts as a bare one, so (n).q is a plain
  // property target. DELETE takes any expression at this stage, including the literal 1.
  const Case cases[] = {
      {"MERGE p = (a)-[r:T]->(b) ON MATCH SET a.x = 1 ON CREATE SET a.y = 2",
       R"(Match { clauses: [Merge(MergeClause { pattern: Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [(RelPattern { var: Some("r"), rel_types: ["T"], props: [], direction: Right, hop_range: None, capture_path_segment: false, rel_list_var: None }, NodePattern { var: Some("b"), labels: [], props: [], has_explicit_props: false })] }, path_var: Some("p"), on_create: [Prop(PropAccess { var: "a", prop: "y" }, Lit(Int(2)))], on_match: [Prop(PropAccess { var: "a", prop: "x" }, Lit(Int(1)))], with: None })], tail: None, order_by: None, skip: None, limit: None })"},
      {"MATCH (n) SET n.p = 1, n:A:B, n = {a: 1}, n += {b: 2}, (n).q = 3",
       R"(Set([Prop(PropAccess { var: "n", prop: "p" }, Lit(Int(1))), Labels("n", ["A", "B"]), MapAssign { var: "n", value: MapLit([("a", Lit(Int(1)))]), merge: false }, MapAssign { var: "n", value: MapLit([("b", Lit(Int(2)))]), merge: true }, Prop(PropAccess { var: "n", prop: "q" }, Lit(Int(3)))], None))"},
      {"MATCH (n) REMOVE n.p, n:A", R"(Remove([Prop(PropAccess { var: "n", prop: "p" }), Labels("n", ["A"])], None))"},
      {"MATCH (n), (r) DETACH DELETE n, r", R"(DetachDelete([Var("n"), Var("r")], None))"},
      {"MATCH (n) DELETE n.p, 1", R"(Delete([Prop(PropAccess { var: "n", prop: "p" }), Lit(Int(1))], None))"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_antlr(c.text);
    // An assertion rather than an expectation, because the lines below use the parsed value. It
    // leaves the whole test at the first statement that doesn't parse, so later rows are not run.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    // Each row has to parse to a Statement::Match. A lone CREATE or a standalone CALL is a
    // different kind of statement and belongs in one of the tables that use parse_text.
    const auto& match = *parsed->as<ast::Statement::Match>();
    // Printing just the tail keeps the expected texts short, without the MATCH in front. A MERGE
    // is held as a clause and leaves no tail, so its row falls back to the text of the whole
    // statement.
    const std::string text = match.tail ? ast::debug_text(*match.tail) : ast::debug_text(*parsed);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// A CALL that is the whole statement becomes a StandaloneCall. Followed by a RETURN, it is a Call
// clause inside a Match instead, as the projection table above shows. Both hold the same
// CallClause.
TEST(BuildProcedureCalls, StandaloneAndInQuery) {
  // Missing parentheses and empty ones are kept apart: db.labels gives `args: None` and
  // db.labels() gives `args: Some([])`. YIELD * is Star; named outputs are pairs of name and
  // optional alias, with the WHERE stored beside them in the same Items. That WHERE sees the
  // alias, so it tests k and not out. A procedure name quoted piece by piece is joined with dots
  // into "my.proc".
  const Case cases[] = {
      {"CALL db.labels", R"(StandaloneCall(CallClause { name: "db.labels", args: None, with: None, yield_items: None }))"},
      {"CALL db.labels()", R"(StandaloneCall(CallClause { name: "db.labels", args: Some([]), with: None, yield_items: None }))"},
      {"CALL db.labels() YIELD *",
       R"(StandaloneCall(CallClause { name: "db.labels", args: Some([]), with: None, yield_items: Some(Star) }))"},
      {"CALL my.proc() YIELD out AS k, x WHERE k STARTS WITH 'a'",
       R"(StandaloneCall(CallClause { name: "my.proc", args: Some([]), with: None, yield_items: Some(Items([("out", Some("k")), ("x", None)], Some(GeneralCompare(Var("k"), StartsWith, Lit(String("a")))))) }))"},
      {"CALL `my`.`proc`(1, $p)",
       R"(StandaloneCall(CallClause { name: "my.proc", args: Some([Lit(Int(1)), Lit(Param("p"))]), with: None, yield_items: None }))"},
      // Arguments are built before the YIELD part.
      {"CALL my.proc(9223372036854775808) YIELD x WHERE a < b", "syntax error: integer literal out of range"},
      {"CALL my.proc() YIELD x WHERE a < b",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
  };
  // The last two rows work as a pair: the final one shows that a < b in YIELD's WHERE is an error
  // by itself, so the literal error in the row before it proves that the arguments come first.
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.expected) << c.text;
}

// The nesting of the debug text shows how tightly each operator binds. From loosest to tightest
// the logical ones are OR, XOR, AND and NOT, and comparisons bind tighter still, so NOT a = b
// negates the comparison. Parentheses change the nesting but leave no node of their own.
TEST(BuildExpressions, OperatorsAndComparisons) {
  // A chain of comparisons becomes an And of neighbouring pairs, with the middle operand in the
  // tree twice: 1 < x <= 3 is (1 < x) And (x <= 3). Longer chains nest to the left. IS NULL and IN
  // bind tighter than `=`, so a = b IS NULL compares a with the result of the null test. Repeated
  // NOTs are kept, not cancelled out.
  const Case cases[] = {
      {"a OR b XOR c AND d", R"(Or(Var("a"), Xor(Var("b"), And(Var("c"), Var("d")))))"},
      {"a OR b OR c", R"(Or(Or(Var("a"), Var("b")), Var("c")))"},
      {"NOT a AND b", R"(And(Not(Var("a")), Var("b")))"},
      {"NOT a = b", R"(Not(Compare(Var("a"), Eq, Var("b"))))"},
      {"(a OR b) AND c", R"(And(Or(Var("a"), Var("b")), Var("c")))"},
      {"NOT NOT NOT x", R"(Not(Not(Not(Var("x")))))"},
      {"x = 1", R"(Compare(Var("x"), Eq, Lit(Int(1))))"},
      {"1 < x <= 3", R"(And(Compare(Lit(Int(1)), Lt, Var("x")), Compare(Var("x"), Le, Lit(Int(3)))))"},
      {"a = b = c", R"(And(Compare(Var("a"), Eq, Var("b")), Compare(Var("b"), Eq, Var("c"))))"},
      {"a <> b > c >= d",
       R"(And(And(Compare(Var("a"), Ne, Var("b")), Compare(Var("b"), Gt, Var("c"))), Compare(Var("c"), Ge, Var("d"))))"},
      {"a = b IS NULL", R"(Compare(Var("a"), Eq, IsNull(Var("b"))))"},
      {"x IN [1, 2] = true", R"(Compare(In(Var("x"), ListLit([Lit(Int(1)), Lit(Int(2))])), Eq, Lit(Bool(true))))"},
      {"s STARTS WITH 'ab'", R"(Compare(Var("s"), StartsWith, Lit(String("ab"))))"},
      {"s ENDS WITH 'b'", R"(Compare(Var("s"), EndsWith, Lit(String("b"))))"},
      {"s CONTAINS 'a'", R"(Compare(Var("s"), Contains, Lit(String("a"))))"},
      {"x IS NOT NULL", R"(Not(IsNull(Var("x"))))"},
      {"NOT x IS NULL", R"(Not(IsNull(Var("x"))))"},
      {"-5", "Lit(Int(-5))"},
      {"- /* c */ 5", "Lit(Int(-5))"},
      {"-2.5", "Lit(Float(-2.5))"},
      {"-x", R"(Neg(Var("x")))"},
      {"-(5)", "Neg(Lit(Int(5)))"},
      {"-n.age", R"(Neg(Prop(PropAccess { var: "n", prop: "age" })))"},
      {"-[1, 2][0]", "Neg(Index(ListLit([Lit(Int(1)), Lit(Int(2))]), Lit(Int(0))))"},
      {"-'a'", R"(Neg(Lit(String("a"))))"},
      {"+5", "Lit(Int(5))"},
      {"+'a'", R"(Lit(String("a")))"},
      {"-2 ^ 2", "Arith(Lit(Int(-2)), Pow, Lit(Int(2)))"},
      {"2 ^ -1", "Arith(Lit(Int(2)), Pow, Lit(Int(-1)))"},
      {"x - -5", R"(Arith(Var("x"), Sub, Lit(Int(-5))))"},
      {"a - b + c", R"(Arith(Arith(Var("a"), Sub, Var("b")), Add, Var("c")))"},
      {"10 / 2 * 5 % 3", "Arith(Arith(Arith(Lit(Int(10)), Div, Lit(Int(2))), Mul, Lit(Int(5))), Mod, Lit(Int(3)))"},
      {"2 ^ 3 ^ 2", "Arith(Arith(Lit(Int(2)), Pow, Lit(Int(3))), Pow, Lit(Int(2)))"},
      {"1 + 2 * 3", "Arith(Lit(Int(1)), Add, Arith(Lit(Int(2)), Mul, Lit(Int(3))))"},
      {"-1_000", "syntax error: invalid integer literal"},
      {"-1e400", "syntax error: float literal '-1e400' is too large to represent"},
  };
  // A minus directly before a number literal becomes part of the literal, even across a comment,
  // while -(5) and -x keep a Neg node. The sign is therefore taken before the power: -2 ^ 2 is
  // (-2) ^ 2, which is 4 and not -4. Powers group to the left as well, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64
  // and not 2 ^ 9 = 512. A unary plus disappears, even before a string.
  for (const Case& c : cases) EXPECT_EQ(return_expr_text(c.text), c.expected) << c.text;
}

// Covers the operands themselves and what can be attached to them: properties, labels, indexes and
// slices, then calls, CASE, comprehensions, quantifiers and EXISTS. Function names keep the case
// they were written in, so COUNT stays COUNT, whereas quantifier words map to one kind in either
// case. count(*) has a node of its own and is not a Call.
TEST(BuildExpressions, Atoms) {
  // A property of a plain variable is a Prop; a property of anything else wraps its base in
  // PropOf, so a.b.c is PropOf(Prop(a.b), "c"). Parentheses around a variable don't matter: (a).b
  // and (n):L build as if bare. A label check on any other expression is refused. An omitted slice
  // bound is None, so a[..] has two. The DISTINCT rule for calls is applied after the arguments
  // are built, hence the literal error for toUpper(DISTINCT 1_0).
  const Case cases[] = {
      {"a.b.c", R"(PropOf(Prop(PropAccess { var: "a", prop: "b" }), "c"))"},
      {"(a).b", R"(Prop(PropAccess { var: "a", prop: "b" }))"},
      {"$p.x", R"(PropOf(Lit(Param("p")), "x"))"},
      {"f(x).y", R"(PropOf(Call { name: "f", args: [Var("x")], distinct: false }, "y"))"},
      {"a.b[0]", R"(Index(Prop(PropAccess { var: "a", prop: "b" }), Lit(Int(0))))"},
      {"n.match", R"(Prop(PropAccess { var: "n", prop: "match" }))"},
      {"n:A:B", R"(HasLabel("n", ["A", "B"]))"},
      {"(n):L", R"(HasLabel("n", ["L"]))"},
      {"n.x:A", "syntax error: a label check (`x:Label`) only applies to a bare variable"},
      {"[1]:A", "syntax error: a label check (`x:Label`) only applies to a bare variable"},
      {"a[1..]", R"(Slice(Var("a"), Some(Lit(Int(1))), None))"},
      {"a[..2]", R"(Slice(Var("a"), None, Some(Lit(Int(2)))))"},
      {"a[..]", R"(Slice(Var("a"), None, None))"},
      {"a[1..2]", R"(Slice(Var("a"), Some(Lit(Int(1))), Some(Lit(Int(2)))))"},
      {"a[0][1]", R"(Index(Index(Var("a"), Lit(Int(0))), Lit(Int(1))))"},
      {"a[1][2..]", R"(Slice(Index(Var("a"), Lit(Int(1))), Some(Lit(Int(2))), None))"},
      {"count(*)", "CountStar"},
      {"count(DISTINCT x)", R"(Call { name: "count", args: [Var("x")], distinct: true })"},
      {"COUNT(x)", R"(Call { name: "COUNT", args: [Var("x")], distinct: false })"},
      {"date.truncate('day', d)", R"(Call { name: "date.truncate", args: [Lit(String("day")), Var("d")], distinct: false })"},
      {"toUpper(DISTINCT x)",
       "syntax error: 'toUpper(DISTINCT ...)' isn't valid \u2014 DISTINCT is only meaningful inside an aggregate function"},
      {"toUpper(DISTINCT 1_0)", "syntax error: invalid integer literal"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END",
       R"(Case { test: Some(Var("x")), whens: [(Lit(Int(1)), Lit(String("a")))], else_: Some(Lit(String("b"))) })"},
      {"CASE WHEN a THEN 1 WHEN b THEN 2 END",
       R"(Case { test: None, whens: [(Var("a"), Lit(Int(1))), (Var("b"), Lit(Int(2)))], else_: None })"},
      {"[x IN l]", R"(ListComp { var: "x", source: Var("l"), where_clause: None, project: None })"},
      {"[x IN l WHERE x < y | x]",
       R"(ListComp { var: "x", source: Var("l"), where_clause: Some(Compare(Var("x"), Lt, Var("y"))), project: Some(Var("x")) })"},
      {"ANY(x IN l)", R"(Quantifier { kind: Any, var: "x", source: Var("l"), where_clause: None })"},
      {"all(x IN l WHERE x > 0)",
       R"(Quantifier { kind: All, var: "x", source: Var("l"), where_clause: Some(Compare(Var("x"), Gt, Lit(Int(0)))) })"},
      {"none(x IN l)", R"(Quantifier { kind: None, var: "x", source: Var("l"), where_clause: None })"},
      {"single(x IN l)", R"(Quantifier { kind: Single, var: "x", source: Var("l"), where_clause: None })"},
      {"[p = (a)-->(b) WHERE b.x = 1 | b]",
       R"(PatternComprehension { path_var: Some("p"), pattern: Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [(RelPattern { var: None, rel_types: [], props: [], direction: Right, hop_range: None, capture_path_segment: false, rel_list_var: None }, NodePattern { var: Some("b"), labels: [], props: [], has_explicit_props: false })] }, where_clause: Some(Compare(PropAccess { var: "b", prop: "x" }, Eq, Int(1))), projection: Var("b") })"},
      {"[(a)-->(b) WHERE a < b | b]",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
      {"EXISTS { MATCH (a) RETURN a }",
       R"(ExistsSubquery(Match { clauses: [Match(QueryPart { optional: false, path_var: None, shortest_path: false, pattern: Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [] }, where_clause: None, with: None, continues_clause: false })], tail: Some(Return { items: [ReturnItem { expr: Var("a"), alias: None }], distinct: false }), order_by: None, skip: None, limit: None }))"},
      {"EXISTS { (a) WHERE a.x = 1 }",
       R"(ExistsPattern { pattern: Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [] }, where_clause: Some(Compare(PropAccess { var: "a", prop: "x" }, Eq, Int(1))) })"},
      {"EXISTS { (a)-->(b), (c) }", "syntax error: exists {} with more than one comma-separated pattern isn't supported yet"},
      {"EXISTS { p = (a)-->(b) }", "syntax error: exists {} doesn't support a named path or shortestPath()"},
      {"EXISTS { shortestPath((a)-[*]-(b)) }", "syntax error: exists {} doesn't support a named path or shortestPath()"},
      {"EXISTS { (a) WHERE a < b }",
       "syntax error: a Lt b: only = and <> are meaningful for comparing two nodes/relationships by identity (no "
       "ordering exists between them)"},
      {"EXISTS { MATCH ((a)-->(b)) RETURN 1 }", "syntax error: quantified path patterns aren't supported yet"},
      {"(a)-[:T]->(b)",
       R"(PatternPredicate(Pattern { start: NodePattern { var: Some("a"), labels: [], props: [], has_explicit_props: false }, hops: [(RelPattern { var: None, rel_types: ["T"], props: [], direction: Right, hop_range: None, capture_path_segment: false, rel_list_var: None }, NodePattern { var: Some("b"), labels: [], props: [], has_explicit_props: false })] }))"},
  };
  // In the quantifier rows `kind: None` is the quantifier none(), while `where_clause: None` means
  // there is no WHERE. The WHERE of a list comprehension is an ordinary expression and allows x <
  // y. The WHERE of a pattern comprehension or of EXISTS with a bare pattern follows the pattern
  // rules, where ordering two bare variables is an error. EXISTS with a full statement inside
  // gives an ExistsSubquery, and errors from that statement come out unchanged.
  for (const Case& c : cases) EXPECT_EQ(return_expr_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace lumora_query
