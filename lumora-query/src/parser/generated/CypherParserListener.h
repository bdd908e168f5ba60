
// Generated from CypherParser.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "CypherParser.h"


namespace lumora_query {

/**
 * This interface defines an abstract listener for a parse tree produced by CypherParser.
 */
class  CypherParserListener : public antlr4::tree::ParseTreeListener {
public:

  // A tree walk calls the enter method before a node's children and the exit method after them. If
  // a script node holds a queries node that holds one query node, the order is enterScript,
  // enterQueries, enterQuery, exitQuery, exitQueries, exitScript. The runtime's enterEveryRule
  // runs just before the specific enter method.
  virtual void enterScript(CypherParser::ScriptContext *ctx) = 0;
  // When a walk starts at this node, this is the last rule-specific call, which makes it the place
  // to finish work gathered on the way. The runtime's exitEveryRule still follows it.
  virtual void exitScript(CypherParser::ScriptContext *ctx) = 0;

  // Listener methods return nothing, so what one node learns must reach others through fields of
  // the implementing class or through a map keyed by node, such as the runtime's
  // ParseTreeProperty.
  virtual void enterQueries(CypherParser::QueriesContext *ctx) = 0;
  virtual void exitQueries(CypherParser::QueriesContext *ctx) = 0;

  // Unlike a visitor, a listener cannot skip a subtree: the walker goes on to the children
  // whatever this method does. To ignore a part of the tree, set a flag here and clear it in the
  // matching exit method. To stop altogether, throw.
  virtual void enterQuery(CypherParser::QueryContext *ctx) = 0;
  virtual void exitQuery(CypherParser::QueryContext *ctx) = 0;

  virtual void enterExplainSt(CypherParser::ExplainStContext *ctx) = 0;
  virtual void exitExplainSt(CypherParser::ExplainStContext *ctx) = 0;

  virtual void enterCreateIndexSt(CypherParser::CreateIndexStContext *ctx) = 0;
  virtual void exitCreateIndexSt(CypherParser::CreateIndexStContext *ctx) = 0;

  // Attached to the parser with addParseListener, an enter method runs before the rule's children
  // have been parsed, so the context is still nearly empty. When a finished tree is walked, the
  // children are already there. Code that has to work in both modes should read children in the
  // exit method.
  virtual void enterRegularQuery(CypherParser::RegularQueryContext *ctx) = 0;
  // Exit also comes for a rule that hit a syntax error, because the parser recovers and still
  // closes the context. Children may then be missing, and the context's exception field tells that
  // the rule failed.
  virtual void exitRegularQuery(CypherParser::RegularQueryContext *ctx) = 0;

  virtual void enterSingleQuery(CypherParser::SingleQueryContext *ctx) = 0;
  virtual void exitSingleQuery(CypherParser::SingleQueryContext *ctx) = 0;

  virtual void enterStandaloneCall(CypherParser::StandaloneCallContext *ctx) = 0;
  virtual void exitStandaloneCall(CypherParser::StandaloneCallContext *ctx) = 0;

  virtual void enterReturnSt(CypherParser::ReturnStContext *ctx) = 0;
  virtual void exitReturnSt(CypherParser::ReturnStContext *ctx) = 0;

  virtual void enterWithSt(CypherParser::WithStContext *ctx) = 0;
  virtual void exitWithSt(CypherParser::WithStContext *ctx) = 0;

  virtual void enterSkipSt(CypherParser::SkipStContext *ctx) = 0;
  virtual void exitSkipSt(CypherParser::SkipStContext *ctx) = 0;

  virtual void enterLimitSt(CypherParser::LimitStContext *ctx) = 0;
  virtual void exitLimitSt(CypherParser::LimitStContext *ctx) = 0;

  virtual void enterProjectionBody(CypherParser::ProjectionBodyContext *ctx) = 0;
  // By now the child nodes have had their own enter and exit calls, so what they stored is ready
  // to use. Accessors for optional parts return null when the input left them out.
  virtual void exitProjectionBody(CypherParser::ProjectionBodyContext *ctx) = 0;

  virtual void enterProjectionItems(CypherParser::ProjectionItemsContext *ctx) = 0;
  virtual void exitProjectionItems(CypherParser::ProjectionItemsContext *ctx) = 0;

  // Called once per item node. If a list node has three of these as children, three enter and exit
  // pairs fall between the list's own pair, in source order, so a counter reset in
  // enterProjectionItems reads 3 in exitProjectionItems.
  virtual void enterProjectionItem(CypherParser::ProjectionItemContext *ctx) = 0;
  virtual void exitProjectionItem(CypherParser::ProjectionItemContext *ctx) = 0;

  virtual void enterOrderItem(CypherParser::OrderItemContext *ctx) = 0;
  virtual void exitOrderItem(CypherParser::OrderItemContext *ctx) = 0;

  virtual void enterOrderSt(CypherParser::OrderStContext *ctx) = 0;
  virtual void exitOrderSt(CypherParser::OrderStContext *ctx) = 0;

  virtual void enterSinglePartQ(CypherParser::SinglePartQContext *ctx) = 0;
  virtual void exitSinglePartQ(CypherParser::SinglePartQContext *ctx) = 0;

  virtual void enterMultiPartQ(CypherParser::MultiPartQContext *ctx) = 0;
  virtual void exitMultiPartQ(CypherParser::MultiPartQContext *ctx) = 0;

  virtual void enterMatchSt(CypherParser::MatchStContext *ctx) = 0;
  virtual void exitMatchSt(CypherParser::MatchStContext *ctx) = 0;

  virtual void enterUnwindSt(CypherParser::UnwindStContext *ctx) = 0;
  virtual void exitUnwindSt(CypherParser::UnwindStContext *ctx) = 0;

  virtual void enterReadingStatement(CypherParser::ReadingStatementContext *ctx) = 0;
  virtual void exitReadingStatement(CypherParser::ReadingStatementContext *ctx) = 0;

  virtual void enterUpdatingStatement(CypherParser::UpdatingStatementContext *ctx) = 0;
  virtual void exitUpdatingStatement(CypherParser::UpdatingStatementContext *ctx) = 0;

  // The parser owns the context, as it does the whole tree. An implementation must not delete it,
  // and a pointer kept for later becomes invalid once the parser is destroyed or reset.
  virtual void enterDeleteSt(CypherParser::DeleteStContext *ctx) = 0;
  virtual void exitDeleteSt(CypherParser::DeleteStContext *ctx) = 0;

  virtual void enterRemoveSt(CypherParser::RemoveStContext *ctx) = 0;
  virtual void exitRemoveSt(CypherParser::RemoveStContext *ctx) = 0;

  virtual void enterRemoveItem(CypherParser::RemoveItemContext *ctx) = 0;
  virtual void exitRemoveItem(CypherParser::RemoveItemContext *ctx) = 0;

  virtual void enterQueryCallSt(CypherParser::QueryCallStContext *ctx) = 0;
  virtual void exitQueryCallSt(CypherParser::QueryCallStContext *ctx) = 0;

  virtual void enterParenExpressionChain(CypherParser::ParenExpressionChainContext *ctx) = 0;
  virtual void exitParenExpressionChain(CypherParser::ParenExpressionChainContext *ctx) = 0;

  virtual void enterYieldItems(CypherParser::YieldItemsContext *ctx) = 0;
  virtual void exitYieldItems(CypherParser::YieldItemsContext *ctx) = 0;

  virtual void enterYieldItem(CypherParser::YieldItemContext *ctx) = 0;
  virtual void exitYieldItem(CypherParser::YieldItemContext *ctx) = 0;

  virtual void enterMergeSt(CypherParser::MergeStContext *ctx) = 0;
  virtual void exitMergeSt(CypherParser::MergeStContext *ctx) = 0;

  virtual void enterMergeAction(CypherParser::MergeActionContext *ctx) = 0;
  virtual void exitMergeAction(CypherParser::MergeActionContext *ctx) = 0;

  virtual void enterSetSt(CypherParser::SetStContext *ctx) = 0;
  virtual void exitSetSt(CypherParser::SetStContext *ctx) = 0;

  virtual void enterSetItem(CypherParser::SetItemContext *ctx) = 0;
  virtual void exitSetItem(CypherParser::SetItemContext *ctx) = 0;

  virtual void enterNodeLabels(CypherParser::NodeLabelsContext *ctx) = 0;
  virtual void exitNodeLabels(CypherParser::NodeLabelsContext *ctx) = 0;

  virtual void enterCreateSt(CypherParser::CreateStContext *ctx) = 0;
  virtual void exitCreateSt(CypherParser::CreateStContext *ctx) = 0;

  virtual void enterPatternWhere(CypherParser::PatternWhereContext *ctx) = 0;
  virtual void exitPatternWhere(CypherParser::PatternWhereContext *ctx) = 0;

  virtual void enterWhere(CypherParser::WhereContext *ctx) = 0;
  virtual void exitWhere(CypherParser::WhereContext *ctx) = 0;

  virtual void enterPattern(CypherParser::PatternContext *ctx) = 0;
  virtual void exitPattern(CypherParser::PatternContext *ctx) = 0;

  // Expressions can nest, and then the inner pair of calls falls entirely inside the outer one:
  // enter outer, enter inner, exit inner, exit outer. State for an open expression therefore
  // belongs on a stack, since a single field would be overwritten by the inner node before the
  // outer one is done.
  virtual void enterExpression(CypherParser::ExpressionContext *ctx) = 0;
  // In a completed walk this balances enterExpression, so whatever was pushed there should be
  // popped here exactly once, also on early returns. A missed pop shifts the state seen by the
  // enclosing nodes.
  virtual void exitExpression(CypherParser::ExpressionContext *ctx) = 0;

  virtual void enterXorExpression(CypherParser::XorExpressionContext *ctx) = 0;
  virtual void exitXorExpression(CypherParser::XorExpressionContext *ctx) = 0;

  virtual void enterAndExpression(CypherParser::AndExpressionContext *ctx) = 0;
  virtual void exitAndExpression(CypherParser::AndExpressionContext *ctx) = 0;

  virtual void enterNotExpression(CypherParser::NotExpressionContext *ctx) = 0;
  virtual void exitNotExpression(CypherParser::NotExpressionContext *ctx) = 0;

  virtual void enterComparisonExpression(CypherParser::ComparisonExpressionContext *ctx) = 0;
  virtual void exitComparisonExpression(CypherParser::ComparisonExpressionContext *ctx) = 0;

  virtual void enterStringListNullExpression(CypherParser::StringListNullExpressionContext *ctx) = 0;
  virtual void exitStringListNullExpression(CypherParser::StringListNullExpressionContext *ctx) = 0;

  virtual void enterInExpression(CypherParser::InExpressionContext *ctx) = 0;
  virtual void exitInExpression(CypherParser::InExpressionContext *ctx) = 0;

  // Tokens have no enter or exit methods of their own and arrive through visitTerminal, between
  // this call and its exit. To learn which sign was matched, read the context's text or handle the
  // token there.
  virtual void enterComparisonSigns(CypherParser::ComparisonSignsContext *ctx) = 0;
  virtual void exitComparisonSigns(CypherParser::ComparisonSignsContext *ctx) = 0;

  virtual void enterAddSubExpression(CypherParser::AddSubExpressionContext *ctx) = 0;
  // Operands have been exited from left to right by this point, so with a value stack the right
  // one is on top. For 5 - 3, the first pop gives 3 and the second 5. A node with a single operand
  // has nothing to combine and should leave the stack alone, so check the number of operands
  // first.
  virtual void exitAddSubExpression(CypherParser::AddSubExpressionContext *ctx) = 0;

  virtual void enterMultDivExpression(CypherParser::MultDivExpressionContext *ctx) = 0;
  virtual void exitMultDivExpression(CypherParser::MultDivExpressionContext *ctx) = 0;

  virtual void enterPowerExpression(CypherParser::PowerExpressionContext *ctx) = 0;
  virtual void exitPowerExpression(CypherParser::PowerExpressionContext *ctx) = 0;

  virtual void enterUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext *ctx) = 0;
  virtual void exitUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext *ctx) = 0;

  virtual void enterAtomicExpression(CypherParser::AtomicExpressionContext *ctx) = 0;
  virtual void exitAtomicExpression(CypherParser::AtomicExpressionContext *ctx) = 0;

  virtual void enterListExpression(CypherParser::ListExpressionContext *ctx) = 0;
  virtual void exitListExpression(CypherParser::ListExpressionContext *ctx) = 0;

  virtual void enterStringExpression(CypherParser::StringExpressionContext *ctx) = 0;
  virtual void exitStringExpression(CypherParser::StringExpressionContext *ctx) = 0;

  virtual void enterStringExpPrefix(CypherParser::StringExpPrefixContext *ctx) = 0;
  virtual void exitStringExpPrefix(CypherParser::StringExpPrefixContext *ctx) = 0;

  virtual void enterNullExpression(CypherParser::NullExpressionContext *ctx) = 0;
  virtual void exitNullExpression(CypherParser::NullExpressionContext *ctx) = 0;

  // Dispatch follows the context type, so this method and enterPropertyExpression do not stand in
  // for each other. Marking implementations with override makes the compiler report a wrong
  // parameter type, which would otherwise declare an unrelated overload and leave the class
  // abstract.
  virtual void enterPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext *ctx) = 0;
  virtual void exitPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext *ctx) = 0;

  virtual void enterPropertyExpression(CypherParser::PropertyExpressionContext *ctx) = 0;
  virtual void exitPropertyExpression(CypherParser::PropertyExpressionContext *ctx) = 0;

  virtual void enterPatternPart(CypherParser::PatternPartContext *ctx) = 0;
  virtual void exitPatternPart(CypherParser::PatternPartContext *ctx) = 0;

  virtual void enterShortestPathWrapper(CypherParser::ShortestPathWrapperContext *ctx) = 0;
  virtual void exitShortestPathWrapper(CypherParser::ShortestPathWrapperContext *ctx) = 0;

  virtual void enterPatternElem(CypherParser::PatternElemContext *ctx) = 0;
  virtual void exitPatternElem(CypherParser::PatternElemContext *ctx) = 0;

  virtual void enterPatternElemChain(CypherParser::PatternElemChainContext *ctx) = 0;
  virtual void exitPatternElemChain(CypherParser::PatternElemChainContext *ctx) = 0;

  // In a tree walk, the context's parent is already set and its enter method has already run. That
  // lets an implementation look upward through parent to tell where this node occurs.
  virtual void enterQppElemChain(CypherParser::QppElemChainContext *ctx) = 0;
  virtual void exitQppElemChain(CypherParser::QppElemChainContext *ctx) = 0;

  virtual void enterQppQuantifier(CypherParser::QppQuantifierContext *ctx) = 0;
  virtual void exitQppQuantifier(CypherParser::QppQuantifierContext *ctx) = 0;

  virtual void enterQppInt(CypherParser::QppIntContext *ctx) = 0;
  virtual void exitQppInt(CypherParser::QppIntContext *ctx) = 0;

  virtual void enterProperties(CypherParser::PropertiesContext *ctx) = 0;
  virtual void exitProperties(CypherParser::PropertiesContext *ctx) = 0;

  virtual void enterNodePattern(CypherParser::NodePatternContext *ctx) = 0;
  virtual void exitNodePattern(CypherParser::NodePatternContext *ctx) = 0;

  virtual void enterAtom(CypherParser::AtomContext *ctx) = 0;
  virtual void exitAtom(CypherParser::AtomContext *ctx) = 0;

  virtual void enterLhs(CypherParser::LhsContext *ctx) = 0;
  virtual void exitLhs(CypherParser::LhsContext *ctx) = 0;

  virtual void enterRelationshipPattern(CypherParser::RelationshipPatternContext *ctx) = 0;
  virtual void exitRelationshipPattern(CypherParser::RelationshipPatternContext *ctx) = 0;

  virtual void enterRelationDetail(CypherParser::RelationDetailContext *ctx) = 0;
  virtual void exitRelationDetail(CypherParser::RelationDetailContext *ctx) = 0;

  virtual void enterRelationshipTypes(CypherParser::RelationshipTypesContext *ctx) = 0;
  virtual void exitRelationshipTypes(CypherParser::RelationshipTypesContext *ctx) = 0;

  virtual void enterUnionSt(CypherParser::UnionStContext *ctx) = 0;
  virtual void exitUnionSt(CypherParser::UnionStContext *ctx) = 0;

  // The same listener receives the events of nested parts, mixed into those of the surrounding
  // query. Per-query fields should be saved here and put back in exitSubqueryExist, otherwise
  // names or counts from the inside leak into the outside.
  virtual void enterSubqueryExist(CypherParser::SubqueryExistContext *ctx) = 0;
  virtual void exitSubqueryExist(CypherParser::SubqueryExistContext *ctx) = 0;

  virtual void enterInvocationName(CypherParser::InvocationNameContext *ctx) = 0;
  virtual void exitInvocationName(CypherParser::InvocationNameContext *ctx) = 0;

  virtual void enterFunctionInvocation(CypherParser::FunctionInvocationContext *ctx) = 0;
  virtual void exitFunctionInvocation(CypherParser::FunctionInvocationContext *ctx) = 0;

  virtual void enterParenthesizedExpression(CypherParser::ParenthesizedExpressionContext *ctx) = 0;
  // Brackets cannot hide a value here as they can in a visitor that returns its last child's
  // result: whatever the inner expression stored is still in place when this runs, and the tokens
  // were reported separately.
  virtual void exitParenthesizedExpression(CypherParser::ParenthesizedExpressionContext *ctx) = 0;

  virtual void enterFilterWith(CypherParser::FilterWithContext *ctx) = 0;
  virtual void exitFilterWith(CypherParser::FilterWithContext *ctx) = 0;

  virtual void enterPatternComprehension(CypherParser::PatternComprehensionContext *ctx) = 0;
  virtual void exitPatternComprehension(CypherParser::PatternComprehensionContext *ctx) = 0;

  virtual void enterRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext *ctx) = 0;
  virtual void exitRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext *ctx) = 0;

  virtual void enterListComprehension(CypherParser::ListComprehensionContext *ctx) = 0;
  virtual void exitListComprehension(CypherParser::ListComprehensionContext *ctx) = 0;

  virtual void enterFilterExpression(CypherParser::FilterExpressionContext *ctx) = 0;
  virtual void exitFilterExpression(CypherParser::FilterExpressionContext *ctx) = 0;

  virtual void enterCountAll(CypherParser::CountAllContext *ctx) = 0;
  virtual void exitCountAll(CypherParser::CountAllContext *ctx) = 0;

  virtual void enterExpressionChain(CypherParser::ExpressionChainContext *ctx) = 0;
  virtual void exitExpressionChain(CypherParser::ExpressionChainContext *ctx) = 0;

  // The walker reports all branches, in source order, without judging any condition. An
  // implementation that computes values must keep the branch results apart and choose among them
  // in exitCaseExpression.
  virtual void enterCaseExpression(CypherParser::CaseExpressionContext *ctx) = 0;
  virtual void exitCaseExpression(CypherParser::CaseExpressionContext *ctx) = 0;

  virtual void enterParameter(CypherParser::ParameterContext *ctx) = 0;
  virtual void exitParameter(CypherParser::ParameterContext *ctx) = 0;

  virtual void enterLiteral(CypherParser::LiteralContext *ctx) = 0;
  virtual void exitLiteral(CypherParser::LiteralContext *ctx) = 0;

  virtual void enterRangeLit(CypherParser::RangeLitContext *ctx) = 0;
  virtual void exitRangeLit(CypherParser::RangeLitContext *ctx) = 0;

  virtual void enterBoolLit(CypherParser::BoolLitContext *ctx) = 0;
  virtual void exitBoolLit(CypherParser::BoolLitContext *ctx) = 0;

  // The literal arrives as text, and turning it into a number, with the range check that needs, is
  // up to the implementation. For messages, the context's start token gives the position: its line
  // counts from 1, its column from 0.
  virtual void enterNumLit(CypherParser::NumLitContext *ctx) = 0;
  virtual void exitNumLit(CypherParser::NumLitContext *ctx) = 0;

  virtual void enterStringLit(CypherParser::StringLitContext *ctx) = 0;
  virtual void exitStringLit(CypherParser::StringLitContext *ctx) = 0;

  virtual void enterCharLit(CypherParser::CharLitContext *ctx) = 0;
  virtual void exitCharLit(CypherParser::CharLitContext *ctx) = 0;

  virtual void enterListLit(CypherParser::ListLitContext *ctx) = 0;
  // A stack height noted in enterListLit tells how many element values belong to this list. If it
  // was 4 then and is 7 now, the top three are the elements, last one on top. For an empty list
  // the height is still 4 and nothing may be popped.
  virtual void exitListLit(CypherParser::ListLitContext *ctx) = 0;

  virtual void enterMapLit(CypherParser::MapLitContext *ctx) = 0;
  virtual void exitMapLit(CypherParser::MapLitContext *ctx) = 0;

  virtual void enterMapPair(CypherParser::MapPairContext *ctx) = 0;
  // Pairs nested in a map literal are closed before exitMapLit runs, in source order. How a
  // repeated key is treated is therefore settled by whatever this method does with the second
  // pair.
  virtual void exitMapPair(CypherParser::MapPairContext *ctx) = 0;

  virtual void enterName(CypherParser::NameContext *ctx) = 0;
  virtual void exitName(CypherParser::NameContext *ctx) = 0;

  virtual void enterSymbol(CypherParser::SymbolContext *ctx) = 0;
  virtual void exitSymbol(CypherParser::SymbolContext *ctx) = 0;

  // The methods here are pure virtual, so a class deriving directly from this interface must
  // define them all, plus the runtime's visitTerminal, visitErrorNode, enterEveryRule and
  // exitEveryRule, before it can be instantiated. A rule added to the grammar adds another pair on
  // regeneration, and such classes stay abstract until they define it.
  virtual void enterReservedWord(CypherParser::ReservedWordContext *ctx) = 0;
  virtual void exitReservedWord(CypherParser::ReservedWordContext *ctx) = 0;


};

}  // namespace lumora_query
