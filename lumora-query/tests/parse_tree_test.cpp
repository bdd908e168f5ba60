// The parse tree as the statement-tree builder reads it: typed accessors,
// texts, error nodes and the default visit.

#include <gtest/gtest.h>

#include <string>

#include "parser/generated/CypherParserBaseVisitor.h"
#include "parser/cypher_parse.h"
#include "support/grammar.h"

namespace lumora_query {
namespace {

using P = CypherParser;
using testing::first_of;

TEST(ParseTree, AccessorsOfAbsentChildrenReturnNothing) {
  auto parsed = parse_cypher("MATCH (a)-->(b) RETURN a");
  ASSERT_TRUE(parsed.ok());
  auto* script = parser::script_of(parsed);
  EXPECT_EQ(first_of<P::ProjectionBodyContext>(script)->DISTINCT(), nullptr);
  EXPECT_TRUE(script->query()->regularQuery()->unionSt().empty());
  EXPECT_EQ(script->query()->regularQuery()->unionSt(0), nullptr);
  auto* items = first_of<P::ProjectionItemsContext>(script);
  EXPECT_NE(items->projectionItem(0), nullptr);
  EXPECT_EQ(items->projectionItem(1), nullptr);
  EXPECT_EQ(items->COMMA(0), nullptr);
  EXPECT_TRUE(first_of<P::NotExpressionContext>(script)->NOT().empty());
}

TEST(ParseTree, AccessorsFindDirectChildrenOnly) {
  auto parsed = parse_cypher("MATCH shortestPath((a)-[*]-(b)) RETURN a");
  ASSERT_TRUE(parsed.ok());
  auto* part = first_of<P::PatternPartContext>(parser::script_of(parsed));
  EXPECT_EQ(part->patternElem(), nullptr);  // it is a child of the wrapper
  ASSERT_NE(part->shortestPathWrapper(), nullptr);
  EXPECT_NE(part->shortestPathWrapper()->patternElem(), nullptr);
  EXPECT_EQ(part->symbol(), nullptr);
  EXPECT_EQ(part->ASSIGN(), nullptr);
}

TEST(ParseTree, RuleIndicesFollowTheGrammarOrder) {
  auto parsed = parse_cypher("MATCH (n) WHERE n.x = 1 RETURN n");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parser::script_of(parsed)->getRuleIndex(), 0u);
  EXPECT_EQ(first_of<P::WhereContext>(parser::script_of(parsed))->getRuleIndex(), 37u);
  EXPECT_EQ(first_of<P::NodePatternContext>(parser::script_of(parsed))->getRuleIndex(), 66u);
  EXPECT_EQ(first_of<P::SymbolContext>(parser::script_of(parsed))->getRuleIndex(), 96u);
  EXPECT_EQ(P::RuleReservedWord, 97u);
}

TEST(ParseTree, TextsAreAsWrittenWithoutHiddenTokens) {
  auto parsed = parse_cypher("MATCH (`my var`:Match) /* c */ RETURN `my var` . Name,  a [ 1 .. 2 ]");
  ASSERT_TRUE(parsed.ok());
  auto* script = parser::script_of(parsed);
  auto* node = first_of<P::NodePatternContext>(script);
  EXPECT_EQ(node->symbol()->getText(), "`my var`");
  EXPECT_NE(node->symbol()->ESC_LITERAL(), nullptr);
  EXPECT_EQ(node->nodeLabels()->name(0)->getText(), "Match");
  EXPECT_EQ(first_of<P::PropertyExpressionContext>(script)->getText(), "`my var`.Name");
  EXPECT_EQ(first_of<P::ListExpressionContext>(script)->getText(), "[1..2]");
  EXPECT_EQ(script->EOF()->getText(), "<EOF>");
  EXPECT_EQ(script->query()->getStart()->getTokenIndex(), 0u);
}

TEST(ParseTree, RecoveredTreesKeepErrorNodesOutOfAccessors) {
  // The missing ')' is made up by recovery: it stands in the tree as an error
  // node, and the RPAREN accessor does not return it.
  auto parsed = parse_cypher("MATCH (n) RETURN count(*");
  ASSERT_EQ(parsed.errors().size(), 1u);
  auto* count = first_of<P::CountAllContext>(parser::script_of(parsed));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->RPAREN(), nullptr);
  ASSERT_EQ(count->children.size(), 4u);
  auto* made_up = dynamic_cast<antlr4::tree::ErrorNode*>(count->children.back());
  ASSERT_NE(made_up, nullptr);
  EXPECT_EQ(made_up->getText(), "<missing ')'>");

  // A dropped token is an error node too.
  auto extra = parse_cypher("RETURN 1;;");
  ASSERT_EQ(extra.errors().size(), 1u);
  EXPECT_EQ(parser::script_of(extra)->SEMI()->getText(), ";");
  EXPECT_EQ(testing::children_outline(parser::script_of(extra)), "query ; ; <EOF>");
  EXPECT_NE(dynamic_cast<antlr4::tree::ErrorNode*>(parser::script_of(extra)->children[2]), nullptr);
}

// Visits node patterns into their text and WHERE into "where"; every other
// rule keeps the default, which returns the last child's result.
class Probe : public CypherParserBaseVisitor {
 public:
  antlrcpp::Any visitNodePattern(P::NodePatternContext* ctx) override { return ctx->getText(); }
  antlrcpp::Any visitWhere(P::WhereContext*) override { return std::string("where"); }
};

std::string visit_result(antlr4::tree::ParseTree* tree) {
  Probe probe;
  antlrcpp::Any result = probe.visit(tree);
  return result.isNull() ? "<none>" : result.as<std::string>();
}

TEST(ParseTree, DefaultVisitReturnsTheLastChildsResult) {
  auto plain = parse_cypher("MATCH (a) RETURN a");
  ASSERT_TRUE(plain.ok());
  auto* match = first_of<P::PatternWhereContext>(parser::script_of(plain));
  EXPECT_EQ(visit_result(match), "(a)");

  auto filtered = parse_cypher("MATCH (a) WHERE a.x RETURN a");
  ASSERT_TRUE(filtered.ok());
  EXPECT_EQ(visit_result(first_of<P::PatternWhereContext>(parser::script_of(filtered))), "where");

  // The last child is a terminal: the result is empty, whatever came before.
  auto wrapped = parse_cypher("MATCH p = shortestPath((a)-->(b)) RETURN p");
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(visit_result(first_of<P::ShortestPathWrapperContext>(parser::script_of(wrapped))), "<none>");
  auto call = parse_cypher("CALL f((a)-->(b))");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(visit_result(first_of<P::ParenExpressionChainContext>(parser::script_of(call))), "<none>");
}

}  // namespace
}  // namespace lumora_query
