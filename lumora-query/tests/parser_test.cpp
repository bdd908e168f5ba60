// Statements the grammar accepts, with the tree shape they get, and statements
// it refuses, with the exact first message and its position.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parser/cypher_parse.h"
#include "support/grammar.h"

namespace lumora_query {
namespace {

using P = CypherParser;
using testing::all_of;
using testing::children_outline;
using testing::first_of;

using Check = std::function<void(P::ScriptContext*)>;

// One statement that must parse, with an optional look at its tree. The text also identifies the
// case in test output, so two cases with the same text could be told apart only by their index.
struct AcceptCase {
  std::string text;
  Check check;  // may be empty: accepting is the point
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of AcceptCase. Without it the parameter would be printed as raw bytes, and a failed case could
// not be recognised by its statement.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.text; }

// The fixture holds no state; it gives TEST_P and the instantiation below a shared suite name and
// parameter type. The leading :: reaches GoogleTest's namespace, while plain testing:: in this
// code names the helpers such as first_of.
class Accepted : public ::testing::TestWithParam<AcceptCase> {};

// Takes a statement through three rounds: the normal parse with its optional tree check, a parse
// limited to the first stage, and the helper's comparison with the second stage. A new case has to
// pass all three, so being accepted by parse_cypher is not enough.
TEST_P(Accepted, ParsesWithoutErrors) {
  const auto& c = GetParam();
  // Kept in a local until the end of the test, because script_of hands out a raw pointer and the
  // check follows many more from there.
  auto parsed = parse_cypher(c.text);
  // The streamed text is evaluated only when the assertion fails, so front() is not reached with
  // an empty error list. ASSERT stops the test here, since checking the shape of a recovered tree
  // would only add misleading failures.
  ASSERT_TRUE(parsed.errors().empty()) << c.text << "\n  first error: " << parsed.errors().front().text();
  ASSERT_NE(parser::script_of(parsed), nullptr);
  // An ASSERT inside a check returns from that lambda alone, so the two stage tests below still
  // run after a failed tree check. A nullptr check becomes an empty std::function, and calling
  // that would throw std::bad_function_call.
  if (c.check) c.check(parser::script_of(parsed));
  // The first stage has to succeed by itself. A statement can pass everything above and still fail
  // here, and the message then says why.
  EXPECT_TRUE(parser::parse_statement(c.text, parser::ParseStages::first_only).ok()) << "needs the second stage";
  // An empty string stands for "no difference"; with anything else EXPECT_EQ prints the returned
  // text. The helper is given the text and not the tree, so it does not depend on what the check
  // did.
  EXPECT_EQ(testing::differs_from_second_stage(c.text), "");
}

// Follows the path to a query without WITH. Absent children come back as null, so the statement
// must have a regular query, or the chain breaks before its end; a standalone CALL does not
// qualify. With a WITH the single part hangs below multiPartQ and is not found on this path.
P::SinglePartQContext* single_part(P::ScriptContext* s) {
  return s->query()->regularQuery()->singleQuery()->singlePartQ();
}

// The first projection item's atom.
P::AtomContext* first_atom(P::ScriptContext* s) { return first_of<P::AtomContext>(s); }

// GoogleTest numbers these cases by their place in the list, as in
// Statements/Accepted.ParsesWithoutErrors/0. Inserting a case in the middle renumbers those after
// it, which matters to test filters that use the numbers.
INSTANTIATE_TEST_SUITE_P(
    Statements, Accepted,
    ::testing::Values(
        AcceptCase{"MATCH (n) RETURN n",
                   [](P::ScriptContext* s) {
                     // single_part() goes through regularQuery() without testing it, so this
                     // ASSERT has to come first.
                     ASSERT_NE(s->query()->regularQuery(), nullptr);
                     EXPECT_EQ(s->query()->explainSt(), nullptr);
                     ASSERT_NE(single_part(s), nullptr);
                     // The outline lists direct children, rules by grammar name and tokens by
                     // text. The words MATCH and RETURN do not show up because they sit one level
                     // further down, whereas the script of RETURN 1; gives "query ; <EOF>" with
                     // its tokens visible.
                     EXPECT_EQ(children_outline(single_part(s)), "readingStatement returnSt");
                     EXPECT_EQ(s->SEMI(), nullptr);
                   }},
        AcceptCase{"RETURN 1;", [](P::ScriptContext* s) { EXPECT_EQ(children_outline(s), "query ; <EOF>"); }},
        AcceptCase{"match (n) return n",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(single_part(s)), "readingStatement returnSt"); }},
        AcceptCase{"CREATE (n)", [](P::ScriptContext* s) { EXPECT_EQ(children_outline(single_part(s)), "updatingStatement"); }},
        AcceptCase{"MATCH (n) SET n.x = 1 RETURN n",
                   [](P::ScriptContext* s) {
                     // Writing does not make a query multi-part: reading and updating clauses can
                     // share one part with the RETURN. The split comes from WITH, as the next
                     // cases show.
                     EXPECT_EQ(children_outline(single_part(s)), "readingStatement updatingStatement returnSt");
                   }},
        AcceptCase{"CREATE (a) WITH a MATCH (b) RETURN b",
                   [](P::ScriptContext* s) {
                     auto* multi = s->query()->regularQuery()->singleQuery()->multiPartQ();
                     ASSERT_NE(multi, nullptr);
                     // WITH ends a part. The clauses before it are direct children of multiPartQ,
                     // and what follows the last WITH goes into the closing singlePartQ, so MATCH
                     // (b) RETURN b does not appear clause by clause here.
                     EXPECT_EQ(children_outline(multi), "updatingStatement withSt singlePartQ");
                   }},
        AcceptCase{"WITH 1 AS x RETURN x",
                   [](P::ScriptContext* s) {
                     // The part before a WITH may be empty, so a reader must not expect a clause
                     // in front of the first withSt.
                     EXPECT_EQ(children_outline(s->query()->regularQuery()->singleQuery()->multiPartQ()),
                               "withSt singlePartQ");
                   }},
        AcceptCase{"MATCH (a) MATCH (b) WITH a, b RETURN a",
                   [](P::ScriptContext* s) {
                     EXPECT_EQ(children_outline(s->query()->regularQuery()->singleQuery()->multiPartQ()),
                               "readingStatement readingStatement withSt singlePartQ");
                   }},
        AcceptCase{"MATCH (a) CREATE (b) MATCH (c) WITH c CREATE (d) WITH d RETURN d",
                   [](P::ScriptContext* s) {
                     // Parts have no node of their own: their clauses are siblings, and a withSt
                     // closes the run before it. Here the first part is MATCH, CREATE, MATCH and
                     // the second is CREATE (d). Splitting them means walking the children in
                     // order, because accessors by type lose how the clauses interleave.
                     EXPECT_EQ(children_outline(s->query()->regularQuery()->singleQuery()->multiPartQ()),
                               "readingStatement updatingStatement readingStatement withSt updatingStatement withSt "
                               "singlePartQ");
                   }},
        AcceptCase{"RETURN 1 UNION RETURN 2 UNION ALL RETURN 3",
                   [](P::ScriptContext* s) {
                     // The first query belongs to regularQuery itself, so three queries joined by
                     // two UNIONs give two unionSt nodes, each carrying the query to its right.
                     // ALL is recorded per union, which keeps UNION and UNION ALL apart within one
                     // statement.
                     auto unions = s->query()->regularQuery()->unionSt();
                     ASSERT_EQ(unions.size(), 2u);
                     EXPECT_EQ(unions[0]->ALL(), nullptr);
                     EXPECT_NE(unions[1]->ALL(), nullptr);
                     EXPECT_NE(unions[1]->singleQuery(), nullptr);
                   }},
        AcceptCase{"CALL db.labels",
                   [](P::ScriptContext* s) {
                     // A call that makes up the whole statement takes the standaloneCall branch,
                     // where the parentheses may be left out. Inside a query they may not: MATCH
                     // (n) CALL db.labels YIELD label RETURN label is among the refused
                     // statements.
                     auto* call = s->query()->standaloneCall();
                     ASSERT_NE(call, nullptr);
                     EXPECT_EQ(call->parenExpressionChain(), nullptr);
                     // The dot separates symbols and is not part of one, so db.labels counts as
                     // two.
                     EXPECT_EQ(call->invocationName()->symbol().size(), 2u);
                   }},
        AcceptCase{"CALL db.labels() YIELD *",
                   [](P::ScriptContext* s) {
                     auto* call = s->query()->standaloneCall();
                     ASSERT_NE(call, nullptr);
                     // The star is accepted after YIELD in a standalone call. Within a query it is
                     // not: MATCH (n) CALL db.labels() YIELD * RETURN n is refused right at the
                     // star.
                     EXPECT_NE(call->MULT(), nullptr);
                     ASSERT_NE(call->parenExpressionChain(), nullptr);
                     // Empty parentheses still make a parenExpressionChain node, with a null
                     // expressionChain inside. CALL db.labels without parentheses has no such node
                     // at all, so code that reads the arguments has to test both levels.
                     EXPECT_EQ(call->parenExpressionChain()->expressionChain(), nullptr);
                   }},
        AcceptCase{"CALL db.labels() YIELD label",
                   [](P::ScriptContext* s) {
                     ASSERT_NE(s->query()->standaloneCall(), nullptr);
                     EXPECT_NE(s->query()->standaloneCall()->yieldItems(), nullptr);
                   }},
        AcceptCase{"CALL db.labels() YIELD label RETURN label",
                   [](P::ScriptContext* s) {
                     // The RETURN turns the same call into a reading clause of a regular query.
                     // Its beginning is identical to the case above, so the branch is decided by
                     // what follows the YIELD items.
                     EXPECT_EQ(s->query()->standaloneCall(), nullptr);
                     EXPECT_EQ(children_outline(single_part(s)), "readingStatement returnSt");
                     EXPECT_NE(single_part(s)->readingStatement(0)->queryCallSt(), nullptr);
                   }},
        AcceptCase{"CALL db.proc(1, 'a') YIELD x AS y, z WHERE y > 1 RETURN y",
                   [](P::ScriptContext* s) {
                     auto* items = first_of<P::QueryCallStContext>(s)->yieldItems();
                     ASSERT_EQ(items->yieldItem().size(), 2u);
                     // An alias shows up as a second symbol: x AS y has two, with the new name
                     // last, and z has one.
                     EXPECT_EQ(items->yieldItem(0)->symbol().size(), 2u);
                     EXPECT_EQ(items->yieldItem(1)->symbol().size(), 1u);
                     // The filter hangs under the YIELD list, next to the items, and has to be
                     // looked up there.
                     EXPECT_NE(items->where_(), nullptr);
                   }},
        AcceptCase{"CREATE INDEX ON :Person(name) UNIQUE",
                   [](P::ScriptContext* s) {
                     auto* index = s->query()->createIndexSt();
                     ASSERT_NE(index, nullptr);
                     // In this grammar UNIQUE comes at the end of the statement; CREATE UNIQUE
                     // INDEX is refused at the word UNIQUE.
                     EXPECT_NE(index->UNIQUE(), nullptr);
                     ASSERT_EQ(index->name().size(), 2u);
                     EXPECT_EQ(index->name(0)->getText(), "Person");
                   }},
        AcceptCase{"CREATE INDEX ON :Order(limit)",
                   [](P::ScriptContext* s) {
                     auto* index = s->query()->createIndexSt();
                     EXPECT_EQ(index->UNIQUE(), nullptr);
                     EXPECT_EQ(index->name(1)->getText(), "limit");
                     // Labels and properties are parsed as a name, which is wider than a symbol.
                     // The keyword limit arrives as a reservedWord child with symbol() null, so
                     // code that reads names through symbol() would miss it, while getText() on
                     // the name works for both kinds.
                     EXPECT_NE(index->name(1)->reservedWord(), nullptr);
                     EXPECT_EQ(index->name(1)->symbol(), nullptr);
                   }},
        AcceptCase{"EXPLAIN CREATE INDEX ON :Person(name)",
                   [](P::ScriptContext* s) { EXPECT_NE(s->query()->explainSt()->createIndexSt(), nullptr); }},
        AcceptCase{"EXPLAIN MATCH (n) RETURN n",
                   [](P::ScriptContext* s) { EXPECT_NE(s->query()->explainSt()->regularQuery(), nullptr); }},
        AcceptCase{"MATCH (n) SET n = {a: 1}",
                   [](P::ScriptContext* s) {
                     auto* item = first_of<P::SetItemContext>(s);
                     // With = the target is a propertyExpression even when it is a bare variable.
                     // SET n = {a: 1} and SET n.x = 1 therefore share one shape and differ in
                     // whether property names follow the variable.
                     ASSERT_NE(item->propertyExpression(), nullptr);
                     EXPECT_EQ(item->propertyExpression()->getText(), "n");
                     EXPECT_EQ(item->symbol(), nullptr);
                   }},
        AcceptCase{"MATCH (n) SET n += {a: 1}",
                   [](P::ScriptContext* s) {
                     auto* item = first_of<P::SetItemContext>(s);
                     // With += the target is a plain symbol instead, so the two assignments are
                     // read through different accessors. This is also why SET n.x += 1 is refused
                     // at the operator: a property is no valid target for it.
                     EXPECT_EQ(item->propertyExpression(), nullptr);
                     EXPECT_NE(item->symbol(), nullptr);
                     EXPECT_NE(item->ADD_ASSIGN(), nullptr);
                     EXPECT_NE(item->expression(), nullptr);
                   }},
        AcceptCase{"MATCH (n) SET n:A:B, n.x = 1",
                   [](P::ScriptContext* s) {
                     auto items = first_of<P::SetStContext>(s)->setItem();
                     ASSERT_EQ(items.size(), 2u);
                     ASSERT_NE(items[0]->nodeLabels(), nullptr);
                     // The comma separates items and the colon does not, so n:A:B is one item with
                     // two labels.
                     EXPECT_EQ(items[0]->nodeLabels()->name().size(), 2u);
                     EXPECT_EQ(items[1]->propertyExpression()->getText(), "n.x");
                   }},
        AcceptCase{"MATCH (n) REMOVE n:A, n.x",
                   [](P::ScriptContext* s) {
                     auto items = first_of<P::RemoveStContext>(s)->removeItem();
                     ASSERT_EQ(items.size(), 2u);
                     // Removing labels fills symbol and nodeLabels, removing a property fills
                     // propertyExpression. The two shapes exclude each other, so testing one
                     // pointer is enough to choose.
                     EXPECT_NE(items[0]->symbol(), nullptr);
                     EXPECT_NE(items[0]->nodeLabels(), nullptr);
                     EXPECT_NE(items[1]->propertyExpression(), nullptr);
                     EXPECT_EQ(items[1]->symbol(), nullptr);
                   }},
        AcceptCase{"MATCH (n) WITH n ORDER BY n.x DESC SKIP 1 LIMIT 2 WHERE n.y > 0 RETURN n",
                   [](P::ScriptContext* s) {
                     auto* with = first_of<P::WithStContext>(s);
                     // WHERE is a child of withSt itself, while ORDER BY, SKIP and LIMIT belong to
                     // its projectionBody. In the text it comes last, after LIMIT 2.
                     EXPECT_NE(with->where_(), nullptr);
                     auto* body = with->projectionBody();
                     ASSERT_NE(body->orderSt(), nullptr);
                     EXPECT_NE(body->orderSt()->orderItem(0)->DESC(), nullptr);
                     EXPECT_NE(body->skipSt(), nullptr);
                     EXPECT_NE(body->limitSt(), nullptr);
                   }},
        AcceptCase{"MERGE (n:P {id: 1}) ON MATCH SET n.a = 1 ON CREATE SET n.b = 1 ON MATCH SET n.c = 2",
                   [](P::ScriptContext* s) {
                     auto* merge = first_of<P::MergeStContext>(s);
                     ASSERT_NE(merge->patternPart(), nullptr);
                     auto actions = merge->mergeAction();
                     // Actions are kept in the order written, repeats included: the second ON
                     // MATCH is an entry of its own and is not joined to the first. The kind of an
                     // action is told by which of its two keyword tokens is present.
                     ASSERT_EQ(actions.size(), 3u);
                     EXPECT_NE(actions[0]->MATCH(), nullptr);
                     EXPECT_EQ(actions[1]->MATCH(), nullptr);
                     EXPECT_NE(actions[1]->CREATE(), nullptr);
                     EXPECT_NE(actions[2]->setSt(), nullptr);
                   }},
        AcceptCase{"RETURN *, 1",
                   [](P::ScriptContext* s) {
                     auto* items = first_of<P::ProjectionItemsContext>(s);
                     EXPECT_NE(items->MULT(), nullptr);
                     // The star is a token of projectionItems and not an item, so RETURN *, 1 has
                     // a single projectionItem. Code that only walks the items would lose the
                     // star.
                     EXPECT_EQ(items->projectionItem().size(), 1u);
                   }},
        AcceptCase{"RETURN DISTINCT x AS y ORDER BY y ASCENDING, x",
                   [](P::ScriptContext* s) {
                     auto* body = first_of<P::ProjectionBodyContext>(s);
                     EXPECT_NE(body->DISTINCT(), nullptr);
                     EXPECT_EQ(body->projectionItems()->projectionItem(0)->symbol()->getText(), "y");
                     EXPECT_NE(body->orderSt()->orderItem(0)->ASCENDING(), nullptr);
                     // An item without a direction has its expression as the sole child. ASC and
                     // ASCENDING are separate tokens, as are DESC and DESCENDING, so a reader of
                     // directions has to know both spellings of each.
                     EXPECT_EQ(body->orderSt()->orderItem(1)->children.size(), 1u);
                   }},
        AcceptCase{"OPTIONAL MATCH (n) WHERE n.x = 1 RETURN n",
                   [](P::ScriptContext* s) {
                     auto* match = first_of<P::MatchStContext>(s);
                     EXPECT_NE(match->OPTIONAL(), nullptr);
                     // The pattern and its filter are bundled in patternWhere, the rule that the
                     // body of EXISTS { ... } uses further down too.
                     EXPECT_NE(match->patternWhere()->where_(), nullptr);
                   }},
        AcceptCase{"UNWIND [1, 2] AS x RETURN x",
                   [](P::ScriptContext* s) { EXPECT_EQ(first_of<P::UnwindStContext>(s)->symbol()->getText(), "x"); }},
        AcceptCase{"MATCH (n) DETACH DELETE n, m",
                   [](P::ScriptContext* s) {
                     auto* del = first_of<P::DeleteStContext>(s);
                     EXPECT_NE(del->DETACH(), nullptr);
                     // DETACH is one flag for the whole statement, so it covers both n and m; the
                     // targets follow as one expressionChain.
                     EXPECT_EQ(del->expressionChain()->expression().size(), 2u);
                   }},
        // Expressions.
        AcceptCase{"RETURN NOT NOT x", [](P::ScriptContext* s) { EXPECT_EQ(first_of<P::NotExpressionContext>(s)->NOT().size(), 2u); }},
        AcceptCase{"RETURN a = (NOT b)", nullptr},
        AcceptCase{"RETURN NOT x IN list",
                   [](P::ScriptContext* s) {
                     auto* n = first_of<P::NotExpressionContext>(s);
                     EXPECT_EQ(n->NOT().size(), 1u);
                     // NOT binds looser than IN, so the text reads as NOT (x IN list): the IN sits
                     // inside the comparison below the single NOT.
                     EXPECT_NE(n->comparisonExpression()->stringListNullExpression(0)->inExpression(), nullptr);
                   }},
        AcceptCase{"RETURN a < b <= c",
                   [](P::ScriptContext* s) {
                     auto* c = first_of<P::ComparisonExpressionContext>(s);
                     // A chained comparison stays flat. There is one operand more than there are
                     // signs, here three and two, and sign i stands between operands i and i + 1.
                     // Nothing in the tree groups it as (a < b) <= c.
                     EXPECT_EQ(c->stringListNullExpression().size(), 3u);
                     ASSERT_EQ(c->comparisonSigns().size(), 2u);
                     EXPECT_NE(c->comparisonSigns(0)->LT(), nullptr);
                     EXPECT_NE(c->comparisonSigns(1)->LE(), nullptr);
                   }},
        AcceptCase{"RETURN a IS NULL = b",
                   [](P::ScriptContext* s) {
                     auto* c = first_of<P::ComparisonExpressionContext>(s);
                     // The null test belongs to one operand, so the tree reads (a IS NULL) = b.
                     // The next case puts it on the other side: a = (b IS NOT NULL).
                     EXPECT_NE(c->stringListNullExpression(0)->nullExpression(), nullptr);
                     EXPECT_EQ(c->stringListNullExpression(1)->nullExpression(), nullptr);
                   }},
        AcceptCase{"RETURN a = b IS NOT NULL",
                   [](P::ScriptContext* s) {
                     auto* c = first_of<P::ComparisonExpressionContext>(s);
                     // This NOT is a token inside nullExpression and has nothing to do with the
                     // NOT() list of notExpression. Its presence is what tells IS NOT NULL from IS
                     // NULL.
                     EXPECT_NE(c->stringListNullExpression(1)->nullExpression()->NOT(), nullptr);
                   }},
        AcceptCase{"RETURN a + b IS NULL",
                   [](P::ScriptContext* s) {
                     auto* e = first_of<P::StringListNullExpressionContext>(s);
                     // Arithmetic binds tighter than the null test, giving (a + b) IS NULL. The
                     // expected text has no spaces because getText() joins tokens without the
                     // hidden ones.
                     EXPECT_EQ(e->addSubExpression()->getText(), "a+b");
                     EXPECT_NE(e->nullExpression(), nullptr);
                   }},
        AcceptCase{"RETURN a STARTS WITH b + c",
                   [](P::ScriptContext* s) {
                     auto* e = first_of<P::StringExpressionContext>(s);
                     EXPECT_NE(e->stringExpPrefix()->STARTS(), nullptr);
                     // The right-hand operand takes in the whole sum, so the text reads as a
                     // STARTS WITH (b + c).
                     EXPECT_EQ(e->addSubExpression()->getText(), "b+c");
                   }},
        AcceptCase{"RETURN a ENDS WITH b, a CONTAINS b",
                   [](P::ScriptContext* s) {
                     auto prefixes = all_of<P::StringExpPrefixContext>(s);
                     ASSERT_EQ(prefixes.size(), 2u);
                     EXPECT_NE(prefixes[0]->ENDS(), nullptr);
                     // CONTAINS is recognised here by the absence of both other keywords, so a
                     // reader that tests for STARTS and ENDS can treat the remaining case as
                     // CONTAINS.
                     EXPECT_EQ(prefixes[1]->STARTS(), nullptr);
                     EXPECT_EQ(prefixes[1]->ENDS(), nullptr);
                   }},
        AcceptCase{"RETURN x IN l + m",
                   [](P::ScriptContext* s) {
                     EXPECT_EQ(first_of<P::InExpressionContext>(s)->addSubExpression()->getText(), "l+m");
                   }},
        AcceptCase{"RETURN -x ^ 2",
                   [](P::ScriptContext* s) {
                     auto* p = first_of<P::PowerExpressionContext>(s);
                     ASSERT_EQ(p->unaryAddSubExpression().size(), 2u);
                     // The sign belongs to the first operand of the power, so the tree reads (-x)
                     // ^ 2. For x = 3 that grouping gives 9, where -(x ^ 2) would give -9.
                     EXPECT_NE(p->unaryAddSubExpression(0)->SUB(), nullptr);
                   }},
        AcceptCase{"RETURN 1 - -1, x * -y, 2 ^ -1, +1", nullptr},
        AcceptCase{"RETURN a - b + c",
                   [](P::ScriptContext* s) {
                     // Operators of equal rank share one flat node in which operands and operator
                     // tokens alternate. They have to be taken from left to right: 5 - 2 + 1 gives
                     // 4 that way, but 2 if the right pair were grouped first.
                     EXPECT_EQ(children_outline(first_of<P::AddSubExpressionContext>(s)),
                               "multDivExpression - multDivExpression + multDivExpression");
                   }},
        AcceptCase{"RETURN a / b % c * d",
                   [](P::ScriptContext* s) {
                     // The same flat layout with three different operators. A list of the operands
                     // alone does not show which operator stands where; the order of the children
                     // does.
                     EXPECT_EQ(children_outline(first_of<P::MultDivExpressionContext>(s)),
                               "powerExpression / powerExpression % powerExpression * powerExpression");
                   }},
        AcceptCase{"RETURN a XOR b OR c AND d",
                   [](P::ScriptContext* s) {
                     auto* e = first_of<P::ExpressionContext>(s);
                     // OR is the loosest level, then XOR, then AND, giving (a XOR b) OR (c AND d).
                     // Levels whose operator is not used still appear with a single child, which
                     // is why the AND is reached through xorExpression(1).
                     ASSERT_EQ(e->xorExpression().size(), 2u);
                     EXPECT_EQ(e->xorExpression(0)->andExpression().size(), 2u);
                     EXPECT_EQ(e->xorExpression(1)->andExpression(0)->notExpression().size(), 2u);
                   }},
        AcceptCase{"RETURN a.b[0]",
                   [](P::ScriptContext* s) {
                     auto* a = first_of<P::AtomicExpressionContext>(s);
                     EXPECT_EQ(a->propertyOrLabelExpression()->getText(), "a.b");
                     // Property lookups are completed before the subscript, so this is (a.b)[0].
                     // The subscript is a sibling of the lookup, and without a RANGE token it is
                     // an index and not a slice.
                     ASSERT_EQ(a->listExpression().size(), 1u);
                     EXPECT_EQ(a->listExpression(0)->RANGE(), nullptr);
                   }},
        AcceptCase{"RETURN (a[0]).b",
                   [](P::ScriptContext* s) {
                     auto* p = first_of<P::PropertyExpressionContext>(s);
                     // A property after a subscript needs the parentheses, which turn a[0] into an
                     // atom of its own. Without them RETURN a[0].b is refused at the dot.
                     EXPECT_NE(p->atom()->parenthesizedExpression(), nullptr);
                     EXPECT_EQ(p->name().size(), 1u);
                   }},
        AcceptCase{"RETURN a[0][1]",
                   [](P::ScriptContext* s) { EXPECT_EQ(first_of<P::AtomicExpressionContext>(s)->listExpression().size(), 2u); }},
        AcceptCase{"RETURN n:A:B, n.x:Label, n:A[0]",
                   [](P::ScriptContext* s) {
                     auto* p = first_of<P::PropertyOrLabelExpressionContext>(s);
                     // first_of picks the first match, so this looks at n:A:B; the other two items
                     // just have to be accepted.
                     EXPECT_EQ(p->nodeLabels()->name().size(), 2u);
                   }},
        AcceptCase{"RETURN a[1..3]",
                   [](P::ScriptContext* s) {
                     // The slice cases compare whole outlines because a count would not do: a[..3]
                     // and a[1..] both hold one expression. Its place before or after the .. token
                     // tells a lower bound from an upper one.
                     EXPECT_EQ(children_outline(first_of<P::ListExpressionContext>(s)), "[ expression .. expression ]");
                   }},
        AcceptCase{"RETURN a[..3]",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(first_of<P::ListExpressionContext>(s)), "[ .. expression ]"); }},
        AcceptCase{"RETURN a[1..]",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(first_of<P::ListExpressionContext>(s)), "[ expression .. ]"); }},
        AcceptCase{"RETURN a[..]",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(first_of<P::ListExpressionContext>(s)), "[ .. ]"); }},
        AcceptCase{"RETURN a[1]",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(first_of<P::ListExpressionContext>(s)), "[ expression ]"); }},
        // Atoms, including the ambiguous shapes and the first alternative they resolve to.
        AcceptCase{"RETURN [x IN list]", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->listComprehension(), nullptr); }},
        AcceptCase{"RETURN [1 IN list]", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->literal(), nullptr); }},
        AcceptCase{"RETURN [x IN list, y]", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->literal(), nullptr); }},
        AcceptCase{"RETURN [x.y IN list]", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->literal(), nullptr); }},
        AcceptCase{"RETURN [x IN list WHERE x > 1 | x * 2]",
                   [](P::ScriptContext* s) {
                     auto* l = first_atom(s)->listComprehension();
                     ASSERT_NE(l, nullptr);
                     // The WHERE belongs to filterExpression, together with the variable and the
                     // list, while the part after | is an expression of the comprehension itself.
                     // Either can be absent, as in [x IN list].
                     EXPECT_NE(l->filterExpression()->where_(), nullptr);
                     EXPECT_NE(l->expression(), nullptr);
                   }},
        AcceptCase{"RETURN (a)--(b)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->relationshipsChainPattern(), nullptr); }},
        AcceptCase{"RETURN (a)<-[r]-(b)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->relationshipsChainPattern(), nullptr); }},
        AcceptCase{"RETURN (a:Person)--(b)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->relationshipsChainPattern(), nullptr); }},
        AcceptCase{"RETURN (a)--(b)--(c)",
                   [](P::ScriptContext* s) {
                     auto* chain = first_atom(s)->relationshipsChainPattern();
                     ASSERT_NE(chain, nullptr);
                     // The first node is kept apart and the rest comes in steps, so three nodes
                     // make two chain entries.
                     EXPECT_EQ(chain->patternElemChain().size(), 2u);
                     EXPECT_EQ(chain->nodePattern()->getText(), "(a)");
                   }},
        AcceptCase{"RETURN (a)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->parenthesizedExpression(), nullptr); }},
        AcceptCase{"RETURN (a:Person)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->parenthesizedExpression(), nullptr); }},
        AcceptCase{"RETURN (a.x + 1)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->parenthesizedExpression(), nullptr); }},
        AcceptCase{"RETURN count(*)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->countAll(), nullptr); }},
        AcceptCase{"RETURN count(DISTINCT a, b)",
                   [](P::ScriptContext* s) {
                     auto* f = first_atom(s)->functionInvocation();
                     ASSERT_NE(f, nullptr);
                     // With arguments, count is an ordinary function call; the countAll rule takes
                     // count(*). DISTINCT is recorded on the call and not on an argument, so it
                     // stands once for both a and b.
                     EXPECT_NE(f->DISTINCT(), nullptr);
                     EXPECT_EQ(f->expressionChain()->expression().size(), 2u);
                   }},
        AcceptCase{"RETURN f()", [](P::ScriptContext* s) { EXPECT_EQ(first_atom(s)->functionInvocation()->expressionChain(), nullptr); }},
        AcceptCase{"RETURN f(DISTINCT)", nullptr},
        AcceptCase{"RETURN a.b.c(x)",
                   [](P::ScriptContext* s) {
                     // The parenthesis makes the whole dotted text a function name: three symbols
                     // in one invocationName, with no property lookup on a.
                     EXPECT_EQ(first_atom(s)->functionInvocation()->invocationName()->symbol().size(), 3u);
                   }},
        AcceptCase{"RETURN extract(x)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->functionInvocation(), nullptr); }},
        AcceptCase{"RETURN any(x IN list)",
                   [](P::ScriptContext* s) {
                     // any becomes a filterWith when its argument has the form variable IN list;
                     // any(x) further down is parsed as a function call instead. The word all has
                     // no such second reading, so RETURN all(x) is refused for the missing IN.
                     auto* f = first_atom(s)->filterWith();
                     ASSERT_NE(f, nullptr);
                     EXPECT_NE(f->ANY(), nullptr);
                   }},
        AcceptCase{"RETURN none(x IN list WHERE x > 1)",
                   [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->filterWith()->filterExpression()->where_(), nullptr); }},
        AcceptCase{"RETURN all(x IN l)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->filterWith()->ALL(), nullptr); }},
        AcceptCase{"RETURN any(x)", [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->functionInvocation(), nullptr); }},
        AcceptCase{"RETURN count, any, none, single, filter, extract, end",
                   [](P::ScriptContext* s) {
                     auto atoms = all_of<P::AtomContext>(s);
                     ASSERT_EQ(atoms.size(), 7u);
                     // These keywords may also stand as variable names. The words all and exists
                     // may not: on their own they are refused, because the parser goes on to
                     // expect '(' or '{'.
                     for (auto* a : atoms) EXPECT_NE(a->symbol(), nullptr) << a->getText();
                   }},
        AcceptCase{"RETURN n.match, n.count, n.end",
                   [](P::ScriptContext* s) {
                     auto props = all_of<P::PropertyExpressionContext>(s);
                     ASSERT_EQ(props.size(), 3u);
                     // A wider set of words is allowed after a dot than for a variable: n.match
                     // parses while RETURN match is refused. The words call and yield are refused
                     // even after a dot.
                     EXPECT_EQ(props[0]->name(0)->getText(), "match");
                   }},
        AcceptCase{"RETURN $count, $1, $`a b`, $ x",
                   [](P::ScriptContext* s) {
                     auto params = all_of<P::ParameterContext>(s);
                     ASSERT_EQ(params.size(), 4u);
                     EXPECT_NE(params[0]->symbol(), nullptr);
                     // A parameter can be named by a number, in which case numLit is set in place
                     // of symbol. Code that reads parameter names has to handle both.
                     EXPECT_NE(params[1]->numLit(), nullptr);
                     EXPECT_NE(params[2]->symbol()->ESC_LITERAL(), nullptr);
                     // The space after $ is hidden from getText(), so $ x and $x come out the
                     // same.
                     EXPECT_EQ(params[3]->getText(), "$x");
                   }},
        AcceptCase{"RETURN {match: 1, count: 2}, {}, []",
                   [](P::ScriptContext* s) {
                     auto maps = all_of<P::MapLitContext>(s);
                     ASSERT_EQ(maps.size(), 2u);
                     EXPECT_EQ(maps[0]->mapPair().size(), 2u);
                     // An empty map still gives a mapLit node, just without pairs. The trailing []
                     // is a list and does not add to the count of two.
                     EXPECT_TRUE(maps[1]->mapPair().empty());
                   }},
        AcceptCase{"RETURN true, FALSE, null, 'a', \"b\", 1.5, 0x1F",
                   [](P::ScriptContext* s) {
                     auto literals = all_of<P::LiteralContext>(s);
                     ASSERT_EQ(literals.size(), 7u);
                     EXPECT_NE(literals[0]->boolLit()->TRUE(), nullptr);
                     // FALSE is recognised by the missing TRUE token, which means something only
                     // once boolLit() is known to be non-null.
                     EXPECT_EQ(literals[1]->boolLit()->TRUE(), nullptr);
                     EXPECT_NE(literals[2]->NULL_W(), nullptr);
                     // The quote character decides the rule: single quotes give charLit and double
                     // quotes stringLit. Code that reads strings has to handle both.
                     EXPECT_NE(literals[3]->charLit()->CHAR_LITERAL(), nullptr);
                     EXPECT_NE(literals[4]->stringLit()->STRING_LITERAL(), nullptr);
                     EXPECT_EQ(literals[5]->numLit()->DIGIT()->getText(), "1.5");
                     // The number keeps its written form in the tree; nothing has converted the
                     // hexadecimal 0x1F at this point.
                     EXPECT_EQ(literals[6]->numLit()->getText(), "0x1F");
                   }},
        AcceptCase{"RETURN CASE x WHEN 1 THEN 2 END",
                   [](P::ScriptContext* s) {
                     // The subject stands between CASE and the first WHEN. Counting expressions
                     // would not reveal it: this text has three, and so has CASE WHEN a THEN b
                     // ELSE c END. A reader has to look at the child right after CASE.
                     EXPECT_EQ(children_outline(first_of<P::CaseExpressionContext>(s)),
                               "CASE expression WHEN expression THEN expression END");
                   }},
        AcceptCase{"RETURN CASE WHEN a THEN end END",
                   [](P::ScriptContext* s) {
                     auto* c = first_of<P::CaseExpressionContext>(s);
                     EXPECT_EQ(children_outline(c), "CASE WHEN expression THEN expression END");
                     // Keywords match in either letter case, so both words are the same keyword.
                     // The parser has to take the first as a variable and the second as the
                     // closing word.
                     EXPECT_EQ(c->expression(1)->getText(), "end");
                   }},
        AcceptCase{"RETURN CASE WHEN a THEN b WHEN c THEN d ELSE e END", nullptr},
        AcceptCase{"RETURN [(a)-->(b) | b.name]",
                   [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->patternComprehension(), nullptr); }},
        AcceptCase{"RETURN [p = (a)-->(b) WHERE a.x > 1 | p]",
                   [](P::ScriptContext* s) {
                     auto* c = first_atom(s)->patternComprehension();
                     ASSERT_NE(c, nullptr);
                     // The path variable is wrapped in lhs here, unlike in a MATCH pattern, where
                     // symbol() is a direct child of patternPart.
                     EXPECT_EQ(c->lhs()->symbol()->getText(), "p");
                     EXPECT_NE(c->where_(), nullptr);
                     EXPECT_EQ(c->expression()->getText(), "p");
                   }},
        AcceptCase{"RETURN [(a)-->(b)]",
                   [](P::ScriptContext* s) {
                     // Without a | part the brackets are a list literal whose one element is a
                     // pattern, and not a pattern comprehension. The second check finds that
                     // pattern further down in the tree.
                     EXPECT_NE(first_atom(s)->literal(), nullptr);
                     EXPECT_NE(first_of<P::RelationshipsChainPatternContext>(s), nullptr);
                   }},
        AcceptCase{"RETURN EXISTS { (a)-->(b) WHERE b.x = 1 }",
                   [](P::ScriptContext* s) {
                     auto* e = first_atom(s)->subqueryExist();
                     ASSERT_NE(e, nullptr);
                     EXPECT_NE(e->patternWhere()->where_(), nullptr);
                     // The braces hold either a bare pattern with an optional WHERE or a full
                     // query, and the matching one of patternWhere and regularQuery is set. A
                     // reader has to test which before going on.
                     EXPECT_EQ(e->regularQuery(), nullptr);
                   }},
        AcceptCase{"RETURN EXISTS { p = (a)-->(b) }", nullptr},
        AcceptCase{"RETURN EXISTS { MATCH (a)-->(b) RETURN a UNION RETURN 1 }",
                   [](P::ScriptContext* s) { EXPECT_NE(first_atom(s)->subqueryExist()->regularQuery(), nullptr); }},
        AcceptCase{"RETURN EXISTS { RETURN 1 }, EXISTS { CREATE (n) }", nullptr},
        // Patterns.
        AcceptCase{"MATCH (a)-->(b), (a)<--(b), (a)--(b), (a)<-->(b) RETURN a",
                   [](P::ScriptContext* s) {
                     auto rels = all_of<P::RelationshipPatternContext>(s);
                     ASSERT_EQ(rels.size(), 4u);
                     // Notes for each relationship whether a left and a right arrowhead were
                     // written. The two are independent: (a)<-->(b) has both and (a)--(b) neither,
                     // so a reader has four combinations to handle and not just two directions.
                     std::vector<std::pair<bool, bool>> heads;
                     for (auto* r : rels) heads.emplace_back(r->LT() != nullptr, r->GT() != nullptr);
                     EXPECT_EQ(heads, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, false}, {true, true}}));
                     // Without square brackets there is no relationDetail node, so variable, types
                     // and range cannot be asked for before this pointer is tested.
                     EXPECT_EQ(rels[0]->relationDetail(), nullptr);
                   }},
        AcceptCase{"MATCH (a)-[r]->(b), (a)<-[r]-(b), (a)-[r]-(b), (a)<-[r]->(b) RETURN a",
                   [](P::ScriptContext* s) {
                     for (auto* r : all_of<P::RelationshipPatternContext>(s)) EXPECT_NE(r->relationDetail(), nullptr);
                   }},
        AcceptCase{"MATCH (a)- - >(b) RETURN a", nullptr},
        AcceptCase{"MATCH (a)-->(b)<--(c) RETURN a",
                   [](P::ScriptContext* s) {
                     auto* part = first_of<P::PatternPartContext>(s);
                     ASSERT_NE(part->patternElem(), nullptr);
                     EXPECT_EQ(part->patternElem()->patternElemChain().size(), 2u);
                     EXPECT_TRUE(part->patternElem()->qppElemChain().empty());
                     EXPECT_EQ(part->patternElem()->nodePattern()->getText(), "(a)");
                     // The parentheses of (a) belong to its nodePattern. On patternElem the token
                     // marks a whole pattern set in parentheses, as in the ((a)-->(b)) cases
                     // below.
                     EXPECT_EQ(part->patternElem()->LPAREN(), nullptr);
                   }},
        AcceptCase{"MATCH (a)-->(b), (c) RETURN a",
                   [](P::ScriptContext* s) { EXPECT_EQ(first_of<P::PatternContext>(s)->patternPart().size(), 2u); }},
        AcceptCase{"MATCH (), (:Label), (n), (n:A:B {x: 1}), (:match), (:`a b`), (end), (count) RETURN 1",
                   [](P::ScriptContext* s) {
                     auto nodes = all_of<P::NodePatternContext>(s);
                     ASSERT_EQ(nodes.size(), 8u);
                     // Variable, labels and properties are optional independently of each other,
                     // and the empty node () has none of them. Indices follow the order in the
                     // text, so 3 is (n:A:B {x: 1}) and 6 is (end).
                     EXPECT_EQ(nodes[0]->symbol(), nullptr);
                     EXPECT_EQ(nodes[0]->nodeLabels(), nullptr);
                     EXPECT_EQ(nodes[0]->properties(), nullptr);
                     EXPECT_NE(nodes[3]->properties()->mapLit(), nullptr);
                     EXPECT_EQ(nodes[3]->nodeLabels()->name().size(), 2u);
                     EXPECT_EQ(nodes[6]->symbol()->getText(), "end");
                   }},
        AcceptCase{"MATCH (a)-[r:KNOWS|LIKES*1..3 {since: 2020}]-(b) RETURN a",
                   [](P::ScriptContext* s) {
                     auto* d = first_of<P::RelationDetailContext>(s);
                     EXPECT_EQ(d->symbol()->getText(), "r");
                     EXPECT_EQ(d->relationshipTypes()->name().size(), 2u);
                     // The star is part of the range text. The order inside the brackets is fixed,
                     // with types before the range: [*1..3:KNOWS] is refused at the colon.
                     EXPECT_EQ(d->rangeLit()->getText(), "*1..3");
                     EXPECT_NE(d->properties()->mapLit(), nullptr);
                   }},
        AcceptCase{"MATCH (a)-[r:KNOWS|:LIKES]-(b), (a)-[*]-(b), (a)-[]-(b), (a)-[{w: 1}]-(b) RETURN a", nullptr},
        AcceptCase{"MATCH (a)-[*]-(b), (a)-[*2]-(b), (a)-[*2..]-(b), (a)-[*..5]-(b), (a)-[*..]-(b), (a)-[*0x10]-(b), "
                   "(a)-[*1_000]-(b), (a)-[*1.5]-(b) RETURN a", nullptr},
        AcceptCase{"MATCH (a)-[* 2 .. /* c */ 5]-(b) RETURN a",
                   [](P::ScriptContext* s) { EXPECT_EQ(first_of<P::RangeLitContext>(s)->getText(), "*2..5"); }},
        AcceptCase{"MATCH (n $props), (a)-[r $props]-(b) RETURN n",
                   [](P::ScriptContext* s) {
                     auto props = all_of<P::PropertiesContext>(s);
                     ASSERT_EQ(props.size(), 2u);
                     EXPECT_EQ(props[0]->mapLit(), nullptr);
                     // Properties are either a written map or one parameter standing for it, so
                     // mapLit() may be null although properties() is not.
                     EXPECT_NE(props[0]->parameter(), nullptr);
                   }},
        AcceptCase{"MATCH p = shortestPath((a)-[*]-(b)) RETURN p",
                   [](P::ScriptContext* s) {
                     auto* part = first_of<P::PatternPartContext>(s);
                     EXPECT_EQ(part->symbol()->getText(), "p");
                     EXPECT_NE(part->ASSIGN(), nullptr);
                     ASSERT_NE(part->shortestPathWrapper(), nullptr);
                     EXPECT_NE(part->shortestPathWrapper()->patternElem(), nullptr);
                     // The name p stays on patternPart, but the pattern itself moves under the
                     // wrapper. A reader has to choose between patternElem and shortestPathWrapper
                     // before it goes down.
                     EXPECT_EQ(part->patternElem(), nullptr);
                   }},
        AcceptCase{"MATCH SHORTESTPATH((a)--(b)), p = (a)-->(b) RETURN 1", nullptr},
        AcceptCase{"MATCH ((a)-->(b)), ((a)-->(b)){2}, ((a)-->(b)){1,3}, ((a)-->(b)){,3}, ((a)-->(b)){2,}, "
                   "((a)-->(b)){,}, ((a)-->(b))+, ((a)-->(b))*, (((a)-->(b))) RETURN 1",
                   [](P::ScriptContext* s) {
                     auto* elem = first_of<P::PatternElemContext>(s);
                     EXPECT_NE(elem->LPAREN(), nullptr);
                     // For a pattern in parentheses the outer patternElem holds them around a
                     // nested patternElem and has no node of its own. A reader has to go down
                     // until it meets a nodePattern, twice for (((a)-->(b))).
                     EXPECT_EQ(elem->nodePattern(), nullptr);
                     // Nine patterns are listed, and the first and last have no quantifier, which
                     // leaves seven. The form {,} counts as one although both bounds are missing,
                     // while {} is refused.
                     EXPECT_EQ(all_of<P::QppQuantifierContext>(s).size(), 7u);
                   }},
        AcceptCase{"MATCH (a) ((b)-->(c)){2} (d) RETURN 1",
                   [](P::ScriptContext* s) {
                     auto* elem = first_of<P::PatternElemContext>(s);
                     ASSERT_EQ(elem->qppElemChain().size(), 1u);
                     // One chain entry takes the group, its quantifier and the node after it. The
                     // quantifier is required in this place: without {2} the text is refused at
                     // the parenthesis that opens (d).
                     EXPECT_EQ(children_outline(elem->qppElemChain(0)), "( patternElem ) qppQuantifier nodePattern");
                   }},
        AcceptCase{"MATCH ((a)-->(b)){n} RETURN 1",
                   [](P::ScriptContext* s) { EXPECT_EQ(children_outline(first_of<P::QppQuantifierContext>(s)), "{ qppInt }"); }}));

// One statement that must be refused. The message is compared in full, so a grammar change that
// adds or removes a possible next token shows up here even if the same texts are still refused.
struct RefuseCase {
  std::string text;
  // Lines count from 1 and columns from 0: the empty text fails at 1:0, and a text of a comment
  // and a newline at 2:0, where the input ends.
  std::string first_error;  // "line L:C message"
};

// Serves the same purpose as the printer for AcceptCase. The empty statement prints as nothing, so
// that case is recognised by its index or its expected message.
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.text; }

// A fixture of its own is needed because a parameterised suite has a single parameter type.
class Refused : public ::testing::TestWithParam<RefuseCase> {};

// Compares the first error alone. Recovery may lead to further ones, and their number and wording
// are left open here.
TEST_P(Refused, ReportsExactFirstError) {
  const auto& c = GetParam();
  auto parsed = parse_cypher(c.text);
  // This has to be an ASSERT: the next check calls front(), which is undefined on an empty list.
  ASSERT_FALSE(parsed.errors().empty()) << c.text;
  EXPECT_EQ(parsed.errors().front().text(), c.first_error) << "text: " << c.text;
  EXPECT_FALSE(parsed.ok());
  EXPECT_NE(parser::script_of(parsed), nullptr);  // the parser recovers and still returns a tree
  // Refused texts are compared as well, so the agreement between the stages is also tested where
  // parsing fails and recovers.
  EXPECT_EQ(testing::differs_from_second_stage(c.text), "");
}

// The tokens that can open a statement. ANTLR prints such a set in the order of its token numbers
// and not by alphabet, so 'UNWIND' after 'WITH' is no slip; reordering or adding keywords in the
// grammar changes these strings.
const std::string kStatementStart =
    "{'CALL', 'CREATE', 'DELETE', 'DETACH', 'EXPLAIN', 'MATCH', 'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', "
    "'UNWIND'}";
// The tokens that can open an operand, signs included. NOT is absent, which is why RETURN a = NOT
// b is refused while a = (NOT b) parses. Positions that also allow NOT, such as a list element
// after a comma, spell out their longer set in the case itself.
const std::string kAtomStart =
    "{'(', '{', '[', '-', '+', '$', 'FILTER', 'EXTRACT', 'COUNT', 'ANY', 'NONE', 'SINGLE', 'ALL', 'EXISTS', 'FALSE', "
    "'TRUE', 'NULL', 'CASE', 'END', ID, ESC_LITERAL, CHAR_LITERAL, STRING_LITERAL, DIGIT}";
// The words allowed as a property name or map key. 'CALL' and 'YIELD' are not among them, hence
// the refusals of n.call and n.yield. One case puts "{'}', " in front of substr(1), which drops
// the opening brace: right after { a map may also close, but after a comma it may not.
const std::string kNameStart =
    "{'FILTER', 'EXTRACT', 'COUNT', 'ANY', 'NONE', 'SINGLE', 'ALL', 'ASC', 'ASCENDING', 'BY', 'CREATE', 'DELETE', "
    "'DESC', 'DESCENDING', 'DETACH', 'EXISTS', 'EXPLAIN', 'LIMIT', 'MATCH', 'MERGE', 'ON', 'OPTIONAL', 'ORDER', "
    "'REMOVE', 'RETURN', 'SET', 'SKIP', 'WHERE', 'WITH', 'UNION', 'UNWIND', 'AND', 'AS', 'CONTAINS', 'DISTINCT', "
    "'ENDS', 'IN', 'INDEX', 'IS', 'NOT', 'OR', 'STARTS', 'XOR', 'shortestPath', 'FALSE', 'TRUE', 'NULL', 'CONSTRAINT', "
    "'DO', 'FOR', 'REQUIRE', 'UNIQUE', 'CASE', 'WHEN', 'THEN', 'ELSE', 'END', 'MANDATORY', 'SCALAR', 'OF', 'ADD', "
    "'DROP', ID, ESC_LITERAL}";

// The wording shows how ANTLR recovered. Extraneous means that dropping the token lets parsing go
// on, as for the 2 in RETURN 1 2; missing means that inserting one does; mismatched means that
// neither helped. No viable alternative comes from choosing a rule, so its text runs from the
// start of that choice to the offending token: MATCH (n RETURN n is reported at column 9 but
// quoted from MATCH.
INSTANTIATE_TEST_SUITE_P(
    Statements, Refused,
    ::testing::Values(
        // Statement level.
        RefuseCase{"", "line 1:0 mismatched input '<EOF>' expecting " + kStatementStart},
        RefuseCase{"  /* c */\n", "line 2:0 mismatched input '<EOF>' expecting " + kStatementStart},
        RefuseCase{";", "line 1:0 mismatched input ';' expecting " + kStatementStart},
        RefuseCase{"BEGIN x", "line 1:0 mismatched input 'BEGIN' expecting " + kStatementStart},
        RefuseCase{"MATCH (n) RETURN n;;", "line 1:19 extraneous input ';' expecting <EOF>"},
        RefuseCase{"RETURN 1 2", "line 1:9 extraneous input '2' expecting {<EOF>, ';'}"},
        RefuseCase{"RETURN 1; RETURN 2", "line 1:10 mismatched input 'RETURN' expecting <EOF>"},
        RefuseCase{"MATCH (n) RETURN count(*", "line 1:24 missing ')' at '<EOF>'"},
        RefuseCase{"CALL", "line 1:4 no viable alternative at input 'CALL'"},
        RefuseCase{"CALL ", "line 1:5 no viable alternative at input 'CALL '"},
        RefuseCase{"MATCH (n)", "line 1:9 no viable alternative at input 'MATCH (n)'"},
        RefuseCase{"MATCH (n RETURN n", "line 1:9 no viable alternative at input 'MATCH (n RETURN'"},
        RefuseCase{"MATCH (n) RETURN n SET n.x = 1", "line 1:19 mismatched input 'SET' expecting {<EOF>, ';'}"},
        RefuseCase{"MATCH (n) RETURN n WHERE n.x = 1", "line 1:19 mismatched input 'WHERE' expecting {<EOF>, ';'}"},
        RefuseCase{"MATCH (n) RETURN n LIMIT 1 SKIP 1", "line 1:27 mismatched input 'SKIP' expecting {<EOF>, ';'}"},
        RefuseCase{"CREATE (a) MATCH (b) RETURN b",
                   "line 1:21 extraneous input 'RETURN' expecting {'CALL', 'CREATE', 'DELETE', 'DETACH', 'MATCH', "
                   "'MERGE', 'OPTIONAL', 'REMOVE', 'SET', 'WITH', 'UNWIND'}"},
        RefuseCase{"MATCH (n) WITH n",
                   "line 1:16 extraneous input '<EOF>' expecting {'CALL', 'CREATE', 'DELETE', 'DETACH', 'MATCH', "
                   "'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', 'UNWIND'}"},
        RefuseCase{"CREATE INDEX ON Person(name)", "line 1:16 missing ':' at 'Person'"},
        RefuseCase{"CREATE INDEX ON :Person(name, age)", "line 1:28 mismatched input ',' expecting ')'"},
        RefuseCase{"CREATE UNIQUE INDEX ON :Person(name)", "line 1:7 no viable alternative at input 'CREATE UNIQUE'"},
        RefuseCase{"EXPLAIN CALL db.labels()", "line 1:24 no viable alternative at input 'CALL db.labels()'"},
        RefuseCase{"EXPLAIN EXPLAIN RETURN 1",
                   "line 1:8 extraneous input 'EXPLAIN' expecting {'CALL', 'CREATE', 'DELETE', 'DETACH', 'MATCH', "
                   "'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', 'UNWIND'}"},
        RefuseCase{"MATCH (n) CALL db.labels YIELD label RETURN label",
                   "line 1:25 no viable alternative at input 'MATCH (n) CALL db.labels YIELD'"},
        RefuseCase{"MATCH (n) CALL db.labels() YIELD * RETURN n",
                   "line 1:33 no viable alternative at input 'MATCH (n) CALL db.labels() YIELD *'"},
        RefuseCase{"CALL db.labels YIELD label RETURN label", "line 1:27 mismatched input 'RETURN' expecting {<EOF>, ';'}"},
        RefuseCase{"MATCH (n) SET n.x += 1", "line 1:18 no viable alternative at input 'MATCH (n) SET n.x +='"},
        RefuseCase{"MATCH (n) WITH n RETURN n UNION",
                   "line 1:31 mismatched input '<EOF>' expecting {'CALL', 'ALL', 'CREATE', 'DELETE', 'DETACH', 'MATCH', "
                   "'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', 'SET', 'WITH', 'UNWIND'}"},
        // Expressions.
        RefuseCase{"RETURN a = NOT b", "line 1:11 extraneous input 'NOT' expecting " + kAtomStart},
        RefuseCase{"RETURN a IS NULL IS NULL", "line 1:17 mismatched input 'IS' expecting {<EOF>, ';'}"},
        RefuseCase{"RETURN x IN l1 IN l2", "line 1:15 mismatched input 'IN' expecting {<EOF>, ';'}"},
        RefuseCase{"RETURN a STARTS WITH b IS NULL", "line 1:23 mismatched input 'IS' expecting {<EOF>, ';'}"},
        RefuseCase{"RETURN a ENDS b", "line 1:14 missing 'WITH' at 'b'"},
        RefuseCase{"RETURN --1",
                   "line 1:8 extraneous input '-' expecting {'(', '{', '[', '$', 'FILTER', 'EXTRACT', 'COUNT', 'ANY', "
                   "'NONE', 'SINGLE', 'ALL', 'EXISTS', 'FALSE', 'TRUE', 'NULL', 'CASE', 'END', ID, ESC_LITERAL, "
                   "CHAR_LITERAL, STRING_LITERAL, DIGIT}"},
        RefuseCase{"RETURN a[0].b", "line 1:11 mismatched input '.' expecting {<EOF>, ';'}"},
        // The synchronisation before the operand's optional sign reports a trailing operator.
        RefuseCase{"RETURN 1 +", "line 1:10 mismatched input '<EOF>' expecting " + kAtomStart},
        RefuseCase{"RETURN count(DISTINCT *)",
                   "line 1:22 extraneous input '*' expecting {'(', ')', '{', '[', '-', '+', '$', 'FILTER', 'EXTRACT', "
                   "'COUNT', 'ANY', 'NONE', 'SINGLE', 'ALL', 'EXISTS', 'NOT', 'FALSE', 'TRUE', 'NULL', 'CASE', 'END', "
                   "ID, ESC_LITERAL, CHAR_LITERAL, STRING_LITERAL, DIGIT}"},
        RefuseCase{"RETURN exists(n.x)", "line 1:13 missing '{' at '('"},
        RefuseCase{"RETURN all(x)", "line 1:12 mismatched input ')' expecting 'IN'"},
        RefuseCase{"RETURN filter(x IN l WHERE x > 1)", "line 1:21 mismatched input 'WHERE' expecting ')'"},
        RefuseCase{"RETURN match",
                   "line 1:7 mismatched input 'match' expecting {'(', '{', '[', '-', '+', '*', '$', 'FILTER', "
                   "'EXTRACT', 'COUNT', 'ANY', 'NONE', 'SINGLE', 'ALL', 'EXISTS', 'DISTINCT', 'NOT', 'FALSE', 'TRUE', "
                   "'NULL', 'CASE', 'END', ID, ESC_LITERAL, CHAR_LITERAL, STRING_LITERAL, DIGIT}"},
        RefuseCase{"RETURN all", "line 1:10 mismatched input '<EOF>' expecting '('"},
        RefuseCase{"RETURN exists", "line 1:13 mismatched input '<EOF>' expecting '{'"},
        RefuseCase{"RETURN n.call", "line 1:9 mismatched input 'call' expecting " + kNameStart},
        RefuseCase{"RETURN n.yield", "line 1:9 mismatched input 'yield' expecting " + kNameStart},
        RefuseCase{"RETURN $match",
                   "line 1:8 mismatched input 'match' expecting {'FILTER', 'EXTRACT', 'COUNT', 'ANY', 'NONE', "
                   "'SINGLE', 'END', ID, ESC_LITERAL, DIGIT}"},
        RefuseCase{"RETURN {'a': 1}", "line 1:8 mismatched input ''a'' expecting {'}', " + kNameStart.substr(1)},
        RefuseCase{"RETURN {a: 1,}", "line 1:13 mismatched input '}' expecting " + kNameStart},
        RefuseCase{"RETURN [1,]", "line 1:10 mismatched input ']' expecting {'(', '{', '[', '-', '+', '$', 'FILTER', "
                                  "'EXTRACT', 'COUNT', 'ANY', 'NONE', 'SINGLE', 'ALL', 'EXISTS', 'NOT', 'FALSE', "
                                  "'TRUE', 'NULL', 'CASE', 'END', ID, ESC_LITERAL, CHAR_LITERAL, STRING_LITERAL, DIGIT}"},
        RefuseCase{"RETURN CASE x END", "line 1:14 mismatched input 'END' expecting 'WHEN'"},
        // Patterns.
        RefuseCase{"MATCH (a)->(b) RETURN a", "line 1:10 no viable alternative at input 'MATCH (a)->'"},
        RefuseCase{"MATCH (a)<-(b) RETURN a", "line 1:11 no viable alternative at input 'MATCH (a)<-('"},
        RefuseCase{"MATCH (a)-(b) RETURN a", "line 1:10 no viable alternative at input 'MATCH (a)-('"},
        RefuseCase{"MATCH (a)-[r]>(b) RETURN a", "line 1:13 no viable alternative at input 'MATCH (a)-[r]>'"},
        RefuseCase{"MATCH (a) ((b)-->(c)) (d) RETURN 1",
                   "line 1:22 no viable alternative at input 'MATCH (a) ((b)-->(c)) ('"},
        RefuseCase{"MATCH (a)(b) RETURN 1", "line 1:10 no viable alternative at input 'MATCH (a)(b'"},
        RefuseCase{"MATCH (n {x: 1}:A) RETURN n", "line 1:15 no viable alternative at input 'MATCH (n {x: 1}:'"},
        RefuseCase{"MATCH (n:A|B) RETURN n", "line 1:10 no viable alternative at input 'MATCH (n:A|'"},
        RefuseCase{"MATCH (match) RETURN 1", "line 1:7 no viable alternative at input 'MATCH (match'"},
        RefuseCase{"MATCH (1) RETURN 1", "line 1:7 no viable alternative at input 'MATCH (1'"},
        RefuseCase{"MATCH (a)-[*1..3:KNOWS]-(b) RETURN a", "line 1:16 no viable alternative at input 'MATCH (a)-[*1..3:'"},
        RefuseCase{"MATCH (a)-[:A:B]-(b) RETURN a", "line 1:13 no viable alternative at input 'MATCH (a)-[:A:'"},
        RefuseCase{"MATCH (a)-[*1..2..3]-(b) RETURN a", "line 1:16 no viable alternative at input 'MATCH (a)-[*1..2..'"},
        RefuseCase{"MATCH shortestPath (a)-->(b) RETURN 1",
                   "line 1:20 no viable alternative at input 'MATCH shortestPath (a'"},
        RefuseCase{"MATCH p = q = (a) RETURN 1", "line 1:10 no viable alternative at input 'MATCH p = q'"},
        RefuseCase{"MATCH allShortestPaths((a)-->(b)) RETURN 1",
                   "line 1:22 no viable alternative at input 'MATCH allShortestPaths('"},
        RefuseCase{"MATCH ((a)-->(b)){} RETURN 1", "line 1:18 no viable alternative at input 'MATCH ((a)-->(b)){}'"},
        RefuseCase{"MATCH ((a)-->(b)){1,2,3} RETURN 1",
                   "line 1:21 no viable alternative at input 'MATCH ((a)-->(b)){1,2,'"},
        RefuseCase{"MATCH ((a)-->(b)){-1} RETURN 1", "line 1:18 no viable alternative at input 'MATCH ((a)-->(b)){-'"},
        RefuseCase{"RETURN [(a) | a]", "line 1:12 no viable alternative at input '[(a) |'"},
        RefuseCase{"RETURN EXISTS {}",
                   "line 1:15 mismatched input '}' expecting {'(', 'CALL', 'FILTER', 'EXTRACT', 'COUNT', 'ANY', "
                   "'NONE', 'SINGLE', 'CREATE', 'DELETE', 'DETACH', 'MATCH', 'MERGE', 'OPTIONAL', 'REMOVE', 'RETURN', "
                   "'SET', 'WITH', 'UNWIND', 'shortestPath', 'END', ID, ESC_LITERAL}"},
        RefuseCase{"RETURN EXISTS { x }", "line 1:18 mismatched input '}' expecting '='"},
        // Token display: escaped in mismatch, extraneous and missing messages, raw in no viable alternative.
        RefuseCase{"RETURN 1 `a\nb`", "line 1:9 extraneous input '`a\\nb`' expecting {<EOF>, ';'}"},
        RefuseCase{"RETURN (1 `a\tb`", "line 1:10 mismatched input '`a\\tb`' expecting ')'"},
        RefuseCase{"CREATE INDEX ON `a\tb`(x)", "line 1:16 missing ':' at '`a\\tb`'"},
        RefuseCase{"MATCH (n)\n`a\tb` RETURN n", "line 2:0 no viable alternative at input 'MATCH (n)\n`a\tb`'"},
        RefuseCase{"MATCH (n) /* a\tb */ (m) RETURN n",
                   "line 1:21 no viable alternative at input 'MATCH (n) /* a\tb */ (m'"},
        // A lexer error that is met before any parser error comes first.
        RefuseCase{"RETURN 1 # 2", "line 1:9 token recognition error at: '#'"},
        RefuseCase{"RETURN 'a\tb", "line 1:7 token recognition error at: ''a\tb'"}));

}  // namespace
}  // namespace lumora_query
