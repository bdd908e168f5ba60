
// Generated from CypherParser.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "CypherParserListener.h"


namespace lumora_query {

/**
 * This class provides an empty implementation of CypherParserListener,
 * which can be extended to create a listener which only needs to handle a subset
 * of the available methods.
 */
class  CypherParserBaseListener : public CypherParserListener {
public:

  // A tree walk reaches this method through the node itself: the walker calls enterEveryRule, then
  // the context's enterRule, which calls enterScript by virtual dispatch. The empty body means the
  // walk goes on to the children with no effect. Parameter names are commented out so that unused
  // parameters raise no warnings; an override gives the pointer a name to use it.
  virtual void enterScript(CypherParser::ScriptContext * /*ctx*/) override { }
  // Exit calls come after the node's children have been walked, so they suit work that needs
  // results from below. When a script node holds a queries node that holds one query node, the
  // order is enterScript, enterQueries, enterQuery, exitQuery, exitQueries, exitScript.
  virtual void exitScript(CypherParser::ScriptContext * /*ctx*/) override { }

  virtual void enterQueries(CypherParser::QueriesContext * /*ctx*/) override { }
  virtual void exitQueries(CypherParser::QueriesContext * /*ctx*/) override { }

  // A subclass must repeat the signature exactly and should mark it override. A version taking,
  // say, a const context pointer would be a separate function, and the walk would go on calling
  // this empty one without any error.
  virtual void enterQuery(CypherParser::QueryContext * /*ctx*/) override { }
  virtual void exitQuery(CypherParser::QueryContext * /*ctx*/) override { }

  virtual void enterExplainSt(CypherParser::ExplainStContext * /*ctx*/) override { }
  virtual void exitExplainSt(CypherParser::ExplainStContext * /*ctx*/) override { }

  // Logic belongs in a subclass, because this header is rewritten whenever the parser is generated
  // again from the grammar. If a rule is renamed there, the matching pair here changes name too,
  // and subclass methods marked override then fail to compile instead of silently going uncalled.
  virtual void enterCreateIndexSt(CypherParser::CreateIndexStContext * /*ctx*/) override { }
  virtual void exitCreateIndexSt(CypherParser::CreateIndexStContext * /*ctx*/) override { }

  // Context pointers are borrowed. The parse tree nodes belong to the parser that built them, so a
  // listener must not delete them, and a pointer saved in a subclass must not be used after that
  // parser is destroyed. Copy out text or values that have to live longer.
  virtual void enterRegularQuery(CypherParser::RegularQueryContext * /*ctx*/) override { }
  virtual void exitRegularQuery(CypherParser::RegularQueryContext * /*ctx*/) override { }

  virtual void enterSingleQuery(CypherParser::SingleQueryContext * /*ctx*/) override { }
  virtual void exitSingleQuery(CypherParser::SingleQueryContext * /*ctx*/) override { }

  // Standalone calls and the query calls handled by enterQueryCallSt have different context types.
  // Overriding one pair leaves the other empty, so a listener interested in both forms has to
  // override both.
  virtual void enterStandaloneCall(CypherParser::StandaloneCallContext * /*ctx*/) override { }
  virtual void exitStandaloneCall(CypherParser::StandaloneCallContext * /*ctx*/) override { }

  // Inside an override, child accessors on the context give a null pointer for a part that was not
  // matched. This happens with optional parts, and also in trees recovered from input with syntax
  // errors, so test a child before following it.
  virtual void enterReturnSt(CypherParser::ReturnStContext * /*ctx*/) override { }
  virtual void exitReturnSt(CypherParser::ReturnStContext * /*ctx*/) override { }

  virtual void enterWithSt(CypherParser::WithStContext * /*ctx*/) override { }
  virtual void exitWithSt(CypherParser::WithStContext * /*ctx*/) override { }

  // The callback for a nested rule does not say which clause it is under. If an expression sits
  // below both a skip and a limit node, the same enterExpression runs for each. A subclass can
  // tell them apart by setting a marker in enterSkipSt and clearing it in exitSkipSt, or by
  // looking at the parent of the context.
  virtual void enterSkipSt(CypherParser::SkipStContext * /*ctx*/) override { }
  virtual void exitSkipSt(CypherParser::SkipStContext * /*ctx*/) override { }

  virtual void enterLimitSt(CypherParser::LimitStContext * /*ctx*/) override { }
  virtual void exitLimitSt(CypherParser::LimitStContext * /*ctx*/) override { }

  virtual void enterProjectionBody(CypherParser::ProjectionBodyContext * /*ctx*/) override { }
  virtual void exitProjectionBody(CypherParser::ProjectionBodyContext * /*ctx*/) override { }

  virtual void enterProjectionItems(CypherParser::ProjectionItemsContext * /*ctx*/) override { }
  virtual void exitProjectionItems(CypherParser::ProjectionItemsContext * /*ctx*/) override { }

  virtual void enterProjectionItem(CypherParser::ProjectionItemContext * /*ctx*/) override { }
  virtual void exitProjectionItem(CypherParser::ProjectionItemContext * /*ctx*/) override { }

  // Siblings are walked from left to right, so items arrive in the order they were written. With
  // three order items, the first is entered and exited before the second is entered, and an
  // override that appends to a list on each call keeps the sort keys in sequence.
  virtual void enterOrderItem(CypherParser::OrderItemContext * /*ctx*/) override { }
  virtual void exitOrderItem(CypherParser::OrderItemContext * /*ctx*/) override { }

  virtual void enterOrderSt(CypherParser::OrderStContext * /*ctx*/) override { }
  virtual void exitOrderSt(CypherParser::OrderStContext * /*ctx*/) override { }

  virtual void enterSinglePartQ(CypherParser::SinglePartQContext * /*ctx*/) override { }
  virtual void exitSinglePartQ(CypherParser::SinglePartQContext * /*ctx*/) override { }

  virtual void enterMultiPartQ(CypherParser::MultiPartQContext * /*ctx*/) override { }
  virtual void exitMultiPartQ(CypherParser::MultiPartQContext * /*ctx*/) override { }

  virtual void enterMatchSt(CypherParser::MatchStContext * /*ctx*/) override { }
  virtual void exitMatchSt(CypherParser::MatchStContext * /*ctx*/) override { }

  virtual void enterUnwindSt(CypherParser::UnwindStContext * /*ctx*/) override { }
  virtual void exitUnwindSt(CypherParser::UnwindStContext * /*ctx*/) override { }

  // Handling a general rule does not replace the calls for more specific rules below it. If a
  // match node is a child of a reading statement node, enterReadingStatement runs first and
  // enterMatchSt follows, so doing the same work in both would count the statement twice.
  virtual void enterReadingStatement(CypherParser::ReadingStatementContext * /*ctx*/) override { }
  virtual void exitReadingStatement(CypherParser::ReadingStatementContext * /*ctx*/) override { }

  virtual void enterUpdatingStatement(CypherParser::UpdatingStatementContext * /*ctx*/) override { }
  virtual void exitUpdatingStatement(CypherParser::UpdatingStatementContext * /*ctx*/) override { }

  virtual void enterDeleteSt(CypherParser::DeleteStContext * /*ctx*/) override { }
  virtual void exitDeleteSt(CypherParser::DeleteStContext * /*ctx*/) override { }

  virtual void enterRemoveSt(CypherParser::RemoveStContext * /*ctx*/) override { }
  virtual void exitRemoveSt(CypherParser::RemoveStContext * /*ctx*/) override { }

  virtual void enterRemoveItem(CypherParser::RemoveItemContext * /*ctx*/) override { }
  virtual void exitRemoveItem(CypherParser::RemoveItemContext * /*ctx*/) override { }

  virtual void enterQueryCallSt(CypherParser::QueryCallStContext * /*ctx*/) override { }
  virtual void exitQueryCallSt(CypherParser::QueryCallStContext * /*ctx*/) override { }

  virtual void enterParenExpressionChain(CypherParser::ParenExpressionChainContext * /*ctx*/) override { }
  virtual void exitParenExpressionChain(CypherParser::ParenExpressionChainContext * /*ctx*/) override { }

  virtual void enterYieldItems(CypherParser::YieldItemsContext * /*ctx*/) override { }
  virtual void exitYieldItems(CypherParser::YieldItemsContext * /*ctx*/) override { }

  virtual void enterYieldItem(CypherParser::YieldItemContext * /*ctx*/) override { }
  virtual void exitYieldItem(CypherParser::YieldItemContext * /*ctx*/) override { }

  virtual void enterMergeSt(CypherParser::MergeStContext * /*ctx*/) override { }
  virtual void exitMergeSt(CypherParser::MergeStContext * /*ctx*/) override { }

  virtual void enterMergeAction(CypherParser::MergeActionContext * /*ctx*/) override { }
  virtual void exitMergeAction(CypherParser::MergeActionContext * /*ctx*/) override { }

  virtual void enterSetSt(CypherParser::SetStContext * /*ctx*/) override { }
  virtual void exitSetSt(CypherParser::SetStContext * /*ctx*/) override { }

  virtual void enterSetItem(CypherParser::SetItemContext * /*ctx*/) override { }
  virtual void exitSetItem(CypherParser::SetItemContext * /*ctx*/) override { }

  virtual void enterNodeLabels(CypherParser::NodeLabelsContext * /*ctx*/) override { }
  virtual void exitNodeLabels(CypherParser::NodeLabelsContext * /*ctx*/) override { }

  virtual void enterCreateSt(CypherParser::CreateStContext * /*ctx*/) override { }
  virtual void exitCreateSt(CypherParser::CreateStContext * /*ctx*/) override { }

  virtual void enterPatternWhere(CypherParser::PatternWhereContext * /*ctx*/) override { }
  virtual void exitPatternWhere(CypherParser::PatternWhereContext * /*ctx*/) override { }

  virtual void enterWhere(CypherParser::WhereContext * /*ctx*/) override { }
  virtual void exitWhere(CypherParser::WhereContext * /*ctx*/) override { }

  virtual void enterPattern(CypherParser::PatternContext * /*ctx*/) override { }
  virtual void exitPattern(CypherParser::PatternContext * /*ctx*/) override { }

  // Expressions can nest, in which case this runs again before the outer exitExpression. State
  // kept per expression therefore needs a stack or a counter rather than one field: for one
  // expression inside another, a depth counter goes 0, 1, 2, 1, 0, and only the return to 0 marks
  // the end of the outermost one.
  virtual void enterExpression(CypherParser::ExpressionContext * /*ctx*/) override { }
  virtual void exitExpression(CypherParser::ExpressionContext * /*ctx*/) override { }

  // Being called shows that the rule matched, not that its operator was written. Where a grammar
  // layers operators by precedence, a lone value can pass through such a rule with a single child.
  // Check the children or operator tokens of the context before treating the node as an operation.
  virtual void enterXorExpression(CypherParser::XorExpressionContext * /*ctx*/) override { }
  virtual void exitXorExpression(CypherParser::XorExpressionContext * /*ctx*/) override { }

  virtual void enterAndExpression(CypherParser::AndExpressionContext * /*ctx*/) override { }
  virtual void exitAndExpression(CypherParser::AndExpressionContext * /*ctx*/) override { }

  virtual void enterNotExpression(CypherParser::NotExpressionContext * /*ctx*/) override { }
  virtual void exitNotExpression(CypherParser::NotExpressionContext * /*ctx*/) override { }

  virtual void enterComparisonExpression(CypherParser::ComparisonExpressionContext * /*ctx*/) override { }
  virtual void exitComparisonExpression(CypherParser::ComparisonExpressionContext * /*ctx*/) override { }

  virtual void enterStringListNullExpression(CypherParser::StringListNullExpressionContext * /*ctx*/) override { }
  virtual void exitStringListNullExpression(CypherParser::StringListNullExpressionContext * /*ctx*/) override { }

  virtual void enterInExpression(CypherParser::InExpressionContext * /*ctx*/) override { }
  virtual void exitInExpression(CypherParser::InExpressionContext * /*ctx*/) override { }

  virtual void enterComparisonSigns(CypherParser::ComparisonSignsContext * /*ctx*/) override { }
  virtual void exitComparisonSigns(CypherParser::ComparisonSignsContext * /*ctx*/) override { }

  // These callbacks return void, so a value computed for a subtree has to be kept by the subclass,
  // on a stack or in a map keyed by node. For 2 + 3 * 4, with the product below the sum,
  // exitMultDivExpression would store 12 first, and exitAddSubExpression would then combine 2 and
  // 12 into 14.
  virtual void enterAddSubExpression(CypherParser::AddSubExpressionContext * /*ctx*/) override { }
  virtual void exitAddSubExpression(CypherParser::AddSubExpressionContext * /*ctx*/) override { }

  virtual void enterMultDivExpression(CypherParser::MultDivExpressionContext * /*ctx*/) override { }
  virtual void exitMultDivExpression(CypherParser::MultDivExpressionContext * /*ctx*/) override { }

  virtual void enterPowerExpression(CypherParser::PowerExpressionContext * /*ctx*/) override { }
  virtual void exitPowerExpression(CypherParser::PowerExpressionContext * /*ctx*/) override { }

  virtual void enterUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext * /*ctx*/) override { }
  virtual void exitUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext * /*ctx*/) override { }

  virtual void enterAtomicExpression(CypherParser::AtomicExpressionContext * /*ctx*/) override { }
  virtual void exitAtomicExpression(CypherParser::AtomicExpressionContext * /*ctx*/) override { }

  virtual void enterListExpression(CypherParser::ListExpressionContext * /*ctx*/) override { }
  virtual void exitListExpression(CypherParser::ListExpressionContext * /*ctx*/) override { }

  virtual void enterStringExpression(CypherParser::StringExpressionContext * /*ctx*/) override { }
  virtual void exitStringExpression(CypherParser::StringExpressionContext * /*ctx*/) override { }

  virtual void enterStringExpPrefix(CypherParser::StringExpPrefixContext * /*ctx*/) override { }
  virtual void exitStringExpPrefix(CypherParser::StringExpPrefixContext * /*ctx*/) override { }

  virtual void enterNullExpression(CypherParser::NullExpressionContext * /*ctx*/) override { }
  virtual void exitNullExpression(CypherParser::NullExpressionContext * /*ctx*/) override { }

  virtual void enterPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext * /*ctx*/) override { }
  virtual void exitPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext * /*ctx*/) override { }

  virtual void enterPropertyExpression(CypherParser::PropertyExpressionContext * /*ctx*/) override { }
  virtual void exitPropertyExpression(CypherParser::PropertyExpressionContext * /*ctx*/) override { }

  virtual void enterPatternPart(CypherParser::PatternPartContext * /*ctx*/) override { }
  virtual void exitPatternPart(CypherParser::PatternPartContext * /*ctx*/) override { }

  virtual void enterShortestPathWrapper(CypherParser::ShortestPathWrapperContext * /*ctx*/) override { }
  virtual void exitShortestPathWrapper(CypherParser::ShortestPathWrapperContext * /*ctx*/) override { }

  virtual void enterPatternElem(CypherParser::PatternElemContext * /*ctx*/) override { }
  virtual void exitPatternElem(CypherParser::PatternElemContext * /*ctx*/) override { }

  virtual void enterPatternElemChain(CypherParser::PatternElemChainContext * /*ctx*/) override { }
  virtual void exitPatternElemChain(CypherParser::PatternElemChainContext * /*ctx*/) override { }

  virtual void enterQppElemChain(CypherParser::QppElemChainContext * /*ctx*/) override { }
  virtual void exitQppElemChain(CypherParser::QppElemChainContext * /*ctx*/) override { }

  virtual void enterQppQuantifier(CypherParser::QppQuantifierContext * /*ctx*/) override { }
  virtual void exitQppQuantifier(CypherParser::QppQuantifierContext * /*ctx*/) override { }

  virtual void enterQppInt(CypherParser::QppIntContext * /*ctx*/) override { }
  virtual void exitQppInt(CypherParser::QppIntContext * /*ctx*/) override { }

  virtual void enterProperties(CypherParser::PropertiesContext * /*ctx*/) override { }
  virtual void exitProperties(CypherParser::PropertiesContext * /*ctx*/) override { }

  // Timing depends on how the listener is attached. When a finished tree is walked, the children
  // are already present on entry. When the listener is added to the parser with addParseListener,
  // the enter call comes before the rule's content has been parsed, so reading children has to
  // wait for the exit call.
  virtual void enterNodePattern(CypherParser::NodePatternContext * /*ctx*/) override { }
  virtual void exitNodePattern(CypherParser::NodePatternContext * /*ctx*/) override { }

  virtual void enterAtom(CypherParser::AtomContext * /*ctx*/) override { }
  virtual void exitAtom(CypherParser::AtomContext * /*ctx*/) override { }

  virtual void enterLhs(CypherParser::LhsContext * /*ctx*/) override { }
  virtual void exitLhs(CypherParser::LhsContext * /*ctx*/) override { }

  virtual void enterRelationshipPattern(CypherParser::RelationshipPatternContext * /*ctx*/) override { }
  virtual void exitRelationshipPattern(CypherParser::RelationshipPatternContext * /*ctx*/) override { }

  virtual void enterRelationDetail(CypherParser::RelationDetailContext * /*ctx*/) override { }
  virtual void exitRelationDetail(CypherParser::RelationDetailContext * /*ctx*/) override { }

  virtual void enterRelationshipTypes(CypherParser::RelationshipTypesContext * /*ctx*/) override { }
  virtual void exitRelationshipTypes(CypherParser::RelationshipTypesContext * /*ctx*/) override { }

  virtual void enterUnionSt(CypherParser::UnionStContext * /*ctx*/) override { }
  virtual void exitUnionSt(CypherParser::UnionStContext * /*ctx*/) override { }

  // No callback can tell the walker to skip a subtree. A listener that wants to ignore what lies
  // inside a subquery can raise a depth counter here, lower it in exitSubqueryExist, and return
  // early from its other overrides while the counter is above zero.
  virtual void enterSubqueryExist(CypherParser::SubqueryExistContext * /*ctx*/) override { }
  virtual void exitSubqueryExist(CypherParser::SubqueryExistContext * /*ctx*/) override { }

  virtual void enterInvocationName(CypherParser::InvocationNameContext * /*ctx*/) override { }
  virtual void exitInvocationName(CypherParser::InvocationNameContext * /*ctx*/) override { }

  virtual void enterFunctionInvocation(CypherParser::FunctionInvocationContext * /*ctx*/) override { }
  virtual void exitFunctionInvocation(CypherParser::FunctionInvocationContext * /*ctx*/) override { }

  virtual void enterParenthesizedExpression(CypherParser::ParenthesizedExpressionContext * /*ctx*/) override { }
  virtual void exitParenthesizedExpression(CypherParser::ParenthesizedExpressionContext * /*ctx*/) override { }

  virtual void enterFilterWith(CypherParser::FilterWithContext * /*ctx*/) override { }
  virtual void exitFilterWith(CypherParser::FilterWithContext * /*ctx*/) override { }

  virtual void enterPatternComprehension(CypherParser::PatternComprehensionContext * /*ctx*/) override { }
  virtual void exitPatternComprehension(CypherParser::PatternComprehensionContext * /*ctx*/) override { }

  virtual void enterRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext * /*ctx*/) override { }
  virtual void exitRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext * /*ctx*/) override { }

  virtual void enterListComprehension(CypherParser::ListComprehensionContext * /*ctx*/) override { }
  virtual void exitListComprehension(CypherParser::ListComprehensionContext * /*ctx*/) override { }

  virtual void enterFilterExpression(CypherParser::FilterExpressionContext * /*ctx*/) override { }
  virtual void exitFilterExpression(CypherParser::FilterExpressionContext * /*ctx*/) override { }

  // This rule has its own context type, separate from FunctionInvocationContext. A listener that
  // gathers aggregates only through enterFunctionInvocation would not be handed a CountAllContext
  // there and needs this override as well.
  virtual void enterCountAll(CypherParser::CountAllContext * /*ctx*/) override { }
  virtual void exitCountAll(CypherParser::CountAllContext * /*ctx*/) override { }

  virtual void enterExpressionChain(CypherParser::ExpressionChainContext * /*ctx*/) override { }
  virtual void exitExpressionChain(CypherParser::ExpressionChainContext * /*ctx*/) override { }

  // An exception thrown from an override leaves the walk at once, and the exit calls for the nodes
  // still open are not made. Stacks or counters raised in enter methods then stay raised, so reset
  // them before using the same listener object for another walk.
  virtual void enterCaseExpression(CypherParser::CaseExpressionContext * /*ctx*/) override { }
  virtual void exitCaseExpression(CypherParser::CaseExpressionContext * /*ctx*/) override { }

  virtual void enterParameter(CypherParser::ParameterContext * /*ctx*/) override { }
  virtual void exitParameter(CypherParser::ParameterContext * /*ctx*/) override { }

  virtual void enterLiteral(CypherParser::LiteralContext * /*ctx*/) override { }
  virtual void exitLiteral(CypherParser::LiteralContext * /*ctx*/) override { }

  virtual void enterRangeLit(CypherParser::RangeLitContext * /*ctx*/) override { }
  virtual void exitRangeLit(CypherParser::RangeLitContext * /*ctx*/) override { }

  virtual void enterBoolLit(CypherParser::BoolLitContext * /*ctx*/) override { }
  virtual void exitBoolLit(CypherParser::BoolLitContext * /*ctx*/) override { }

  // The context carries the matched text, not a converted number. An override has to parse the
  // text itself and decide what to do on overflow: 3000000000, for example, does not fit a signed
  // 32-bit integer, whose largest value is 2147483647.
  virtual void enterNumLit(CypherParser::NumLitContext * /*ctx*/) override { }
  virtual void exitNumLit(CypherParser::NumLitContext * /*ctx*/) override { }

  virtual void enterStringLit(CypherParser::StringLitContext * /*ctx*/) override { }
  virtual void exitStringLit(CypherParser::StringLitContext * /*ctx*/) override { }

  virtual void enterCharLit(CypherParser::CharLitContext * /*ctx*/) override { }
  virtual void exitCharLit(CypherParser::CharLitContext * /*ctx*/) override { }

  virtual void enterListLit(CypherParser::ListLitContext * /*ctx*/) override { }
  virtual void exitListLit(CypherParser::ListLitContext * /*ctx*/) override { }

  virtual void enterMapLit(CypherParser::MapLitContext * /*ctx*/) override { }
  virtual void exitMapLit(CypherParser::MapLitContext * /*ctx*/) override { }

  virtual void enterMapPair(CypherParser::MapPairContext * /*ctx*/) override { }
  virtual void exitMapPair(CypherParser::MapPairContext * /*ctx*/) override { }

  virtual void enterName(CypherParser::NameContext * /*ctx*/) override { }
  virtual void exitName(CypherParser::NameContext * /*ctx*/) override { }

  virtual void enterSymbol(CypherParser::SymbolContext * /*ctx*/) override { }
  virtual void exitSymbol(CypherParser::SymbolContext * /*ctx*/) override { }

  virtual void enterReservedWord(CypherParser::ReservedWordContext * /*ctx*/) override { }
  virtual void exitReservedWord(CypherParser::ReservedWordContext * /*ctx*/) override { }


  // Runs for each rule node just before its specific enter method, which makes it the place for
  // work common to all rules, such as tracing or depth counting. It gets the base context type, so
  // rule-specific accessors need a cast.
  virtual void enterEveryRule(antlr4::ParserRuleContext * /*ctx*/) override { }
  // Mirrors the entry order: the specific exit method runs first and this one last. Anything set
  // up in enterEveryRule is therefore still in place while the specific enter and exit methods
  // run.
  virtual void exitEveryRule(antlr4::ParserRuleContext * /*ctx*/) override { }
  // Tokens are leaves, so they get this single call instead of an enter and exit pair. It falls
  // between the enter and exit calls of the rule that holds the token, in source order with that
  // rule's other children.
  virtual void visitTerminal(antlr4::tree::TerminalNode * /*node*/) override { }
  // Nodes made during syntax error recovery come here and not to visitTerminal, although ErrorNode
  // derives from TerminalNode. With this empty body a walk passes over them silently; syntax
  // errors are reported separately, through the error listeners attached to the parser.
  virtual void visitErrorNode(antlr4::tree::ErrorNode * /*node*/) override { }

};

}  // namespace lumora_query
