
// Generated from CypherParser.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "CypherParser.h"


namespace lumora_query {

/**
 * This class defines an abstract visitor for a parse tree
 * produced by CypherParser.
 */
class  CypherParserVisitor : public antlr4::tree::AbstractParseTreeVisitor {
public:

  /**
   * Visit parse trees produced by CypherParser.
   */
    virtual antlrcpp::Any visitScript(CypherParser::ScriptContext *context) = 0;

    // A context's accept() casts the visitor to CypherParserVisitor and calls the matching method
    // here; a visitor that does not derive from this class gets visitChildren() instead.
    virtual antlrcpp::Any visitQueries(CypherParser::QueriesContext *context) = 0;

    // Descent is up to the override: unless it calls visitChildren(context) or visit() on a child,
    // the whole subtree below is skipped.
    virtual antlrcpp::Any visitQuery(CypherParser::QueryContext *context) = 0;

    // Every method is pure, so a concrete visitor must implement them all, and a rule added to the
    // grammar stops direct subclasses from being instantiated until they handle it.
    virtual antlrcpp::Any visitExplainSt(CypherParser::ExplainStContext *context) = 0;

    virtual antlrcpp::Any visitCreateIndexSt(CypherParser::CreateIndexStContext *context) = 0;

    // visitChildren() keeps just the latest child's result unless aggregateResult() is overridden:
    // children returning 1, 2 and 3 give 3.
    virtual antlrcpp::Any visitRegularQuery(CypherParser::RegularQueryContext *context) = 0;

    virtual antlrcpp::Any visitSingleQuery(CypherParser::SingleQueryContext *context) = 0;

    virtual antlrcpp::Any visitStandaloneCall(CypherParser::StandaloneCallContext *context) = 0;

    // A result must be read back as exactly the type that was stored: an int 5 asked for as
    // std::size_t throws std::bad_cast, and so does a derived pointer asked for as its base.
    virtual antlrcpp::Any visitReturnSt(CypherParser::ReturnStContext *context) = 0;

    virtual antlrcpp::Any visitWithSt(CypherParser::WithStContext *context) = 0;

    virtual antlrcpp::Any visitSkipSt(CypherParser::SkipStContext *context) = 0;

    virtual antlrcpp::Any visitLimitSt(CypherParser::LimitStContext *context) = 0;

    virtual antlrcpp::Any visitProjectionBody(CypherParser::ProjectionBodyContext *context) = 0;

    // Accessors for a repeated child return a vector in source order, empty when there is none.
    virtual antlrcpp::Any visitProjectionItems(CypherParser::ProjectionItemsContext *context) = 0;

    virtual antlrcpp::Any visitProjectionItem(CypherParser::ProjectionItemContext *context) = 0;

    virtual antlrcpp::Any visitOrderItem(CypherParser::OrderItemContext *context) = 0;

    virtual antlrcpp::Any visitOrderSt(CypherParser::OrderStContext *context) = 0;

    virtual antlrcpp::Any visitSinglePartQ(CypherParser::SinglePartQContext *context) = 0;

    virtual antlrcpp::Any visitMultiPartQ(CypherParser::MultiPartQContext *context) = 0;

    // The parser owns the contexts, so the pointer is valid only until the parser is reset or
    // destroyed; an override must not delete it, and results that outlive the parser must copy
    // what they need.
    virtual antlrcpp::Any visitMatchSt(CypherParser::MatchStContext *context) = 0;

    virtual antlrcpp::Any visitUnwindSt(CypherParser::UnwindStContext *context) = 0;

    // An accessor for a child that was not matched returns nullptr, and visit() calls accept()
    // through its argument, so test the pointer before visiting.
    virtual antlrcpp::Any visitReadingStatement(CypherParser::ReadingStatementContext *context) = 0;

    virtual antlrcpp::Any visitUpdatingStatement(CypherParser::UpdatingStatementContext *context) = 0;

    virtual antlrcpp::Any visitDeleteSt(CypherParser::DeleteStContext *context) = 0;

    virtual antlrcpp::Any visitRemoveSt(CypherParser::RemoveStContext *context) = 0;

    virtual antlrcpp::Any visitRemoveItem(CypherParser::RemoveItemContext *context) = 0;

    virtual antlrcpp::Any visitQueryCallSt(CypherParser::QueryCallStContext *context) = 0;

    virtual antlrcpp::Any visitParenExpressionChain(CypherParser::ParenExpressionChainContext *context) = 0;

    virtual antlrcpp::Any visitYieldItems(CypherParser::YieldItemsContext *context) = 0;

    virtual antlrcpp::Any visitYieldItem(CypherParser::YieldItemContext *context) = 0;

    virtual antlrcpp::Any visitMergeSt(CypherParser::MergeStContext *context) = 0;

    virtual antlrcpp::Any visitMergeAction(CypherParser::MergeActionContext *context) = 0;

    virtual antlrcpp::Any visitSetSt(CypherParser::SetStContext *context) = 0;

    virtual antlrcpp::Any visitSetItem(CypherParser::SetItemContext *context) = 0;

    virtual antlrcpp::Any visitNodeLabels(CypherParser::NodeLabelsContext *context) = 0;

    virtual antlrcpp::Any visitCreateSt(CypherParser::CreateStContext *context) = 0;

    virtual antlrcpp::Any visitPatternWhere(CypherParser::PatternWhereContext *context) = 0;

    // StatementErrorStrategy keeps the runtime's default recovery, so a parse with syntax errors
    // can still yield a tree in which even mandatory children are missing.
    virtual antlrcpp::Any visitWhere(CypherParser::WhereContext *context) = 0;

    virtual antlrcpp::Any visitPattern(CypherParser::PatternContext *context) = 0;

    // Walking is recursive. At the 128 levels that check_nesting_depth allows, about fifteen rules
    // each, some 1,920 contexts can be nested, and each may cost three frames: accept(), the visit
    // method and visitChildren(). Large locals in an override multiply accordingly.
    virtual antlrcpp::Any visitExpression(CypherParser::ExpressionContext *context) = 0;

    // When a context has a single child, visitChildren() hands that child's result through
    // unchanged, so an operand without an operator needs no special handling.
    virtual antlrcpp::Any visitXorExpression(CypherParser::XorExpressionContext *context) = 0;

    virtual antlrcpp::Any visitAndExpression(CypherParser::AndExpressionContext *context) = 0;

    virtual antlrcpp::Any visitNotExpression(CypherParser::NotExpressionContext *context) = 0;

    virtual antlrcpp::Any visitComparisonExpression(CypherParser::ComparisonExpressionContext *context) = 0;

    virtual antlrcpp::Any visitStringListNullExpression(CypherParser::StringListNullExpressionContext *context) = 0;

    virtual antlrcpp::Any visitInExpression(CypherParser::InExpressionContext *context) = 0;

    virtual antlrcpp::Any visitComparisonSigns(CypherParser::ComparisonSignsContext *context) = 0;

    // Accessors group children by kind; only the children vector keeps operands and operators
    // interleaved. The order matters: 8 - 3 + 2 is 7 from left to right, but 3 if the addition is
    // done first.
    virtual antlrcpp::Any visitAddSubExpression(CypherParser::AddSubExpressionContext *context) = 0;

    virtual antlrcpp::Any visitMultDivExpression(CypherParser::MultDivExpressionContext *context) = 0;

    virtual antlrcpp::Any visitPowerExpression(CypherParser::PowerExpressionContext *context) = 0;

    virtual antlrcpp::Any visitUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext *context) = 0;

    virtual antlrcpp::Any visitAtomicExpression(CypherParser::AtomicExpressionContext *context) = 0;

    virtual antlrcpp::Any visitListExpression(CypherParser::ListExpressionContext *context) = 0;

    virtual antlrcpp::Any visitStringExpression(CypherParser::StringExpressionContext *context) = 0;

    virtual antlrcpp::Any visitStringExpPrefix(CypherParser::StringExpPrefixContext *context) = 0;

    virtual antlrcpp::Any visitNullExpression(CypherParser::NullExpressionContext *context) = 0;

    virtual antlrcpp::Any visitPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext *context) = 0;

    virtual antlrcpp::Any visitPropertyExpression(CypherParser::PropertyExpressionContext *context) = 0;

    virtual antlrcpp::Any visitPatternPart(CypherParser::PatternPartContext *context) = 0;

    virtual antlrcpp::Any visitShortestPathWrapper(CypherParser::ShortestPathWrapperContext *context) = 0;

    virtual antlrcpp::Any visitPatternElem(CypherParser::PatternElemContext *context) = 0;

    virtual antlrcpp::Any visitPatternElemChain(CypherParser::PatternElemChainContext *context) = 0;

    virtual antlrcpp::Any visitQppElemChain(CypherParser::QppElemChainContext *context) = 0;

    virtual antlrcpp::Any visitQppQuantifier(CypherParser::QppQuantifierContext *context) = 0;

    virtual antlrcpp::Any visitQppInt(CypherParser::QppIntContext *context) = 0;

    virtual antlrcpp::Any visitProperties(CypherParser::PropertiesContext *context) = 0;

    virtual antlrcpp::Any visitNodePattern(CypherParser::NodePatternContext *context) = 0;

    virtual antlrcpp::Any visitAtom(CypherParser::AtomContext *context) = 0;

    virtual antlrcpp::Any visitLhs(CypherParser::LhsContext *context) = 0;

    virtual antlrcpp::Any visitRelationshipPattern(CypherParser::RelationshipPatternContext *context) = 0;

    virtual antlrcpp::Any visitRelationDetail(CypherParser::RelationDetailContext *context) = 0;

    virtual antlrcpp::Any visitRelationshipTypes(CypherParser::RelationshipTypesContext *context) = 0;

    virtual antlrcpp::Any visitUnionSt(CypherParser::UnionStContext *context) = 0;

    // visitChildren() asks shouldVisitNextChild() before each child; returning false there ends
    // the loop early with the result gathered so far.
    virtual antlrcpp::Any visitSubqueryExist(CypherParser::SubqueryExistContext *context) = 0;

    // getText() on a context joins its tokens without the hidden ones between them; to quote the
    // source as written, ask the token stream for the range instead, as StatementErrorStrategy
    // does.
    virtual antlrcpp::Any visitInvocationName(CypherParser::InvocationNameContext *context) = 0;

    virtual antlrcpp::Any visitFunctionInvocation(CypherParser::FunctionInvocationContext *context) = 0;

    // Tokens are children too, and visitTerminal() returns an empty default result. If the closing
    // parenthesis is the last child, plain visitChildren() therefore loses the inner value; visit
    // the inner expression directly.
    virtual antlrcpp::Any visitParenthesizedExpression(CypherParser::ParenthesizedExpressionContext *context) = 0;

    virtual antlrcpp::Any visitFilterWith(CypherParser::FilterWithContext *context) = 0;

    virtual antlrcpp::Any visitPatternComprehension(CypherParser::PatternComprehensionContext *context) = 0;

    virtual antlrcpp::Any visitRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext *context) = 0;

    virtual antlrcpp::Any visitListComprehension(CypherParser::ListComprehensionContext *context) = 0;

    virtual antlrcpp::Any visitFilterExpression(CypherParser::FilterExpressionContext *context) = 0;

    virtual antlrcpp::Any visitCountAll(CypherParser::CountAllContext *context) = 0;

    virtual antlrcpp::Any visitExpressionChain(CypherParser::ExpressionChainContext *context) = 0;

    // check_nesting_depth counts a CASE as a level just like a bracket, so a CASE inside one pair
    // of parentheses uses two of the 128 levels.
    virtual antlrcpp::Any visitCaseExpression(CypherParser::CaseExpressionContext *context) = 0;

    virtual antlrcpp::Any visitParameter(CypherParser::ParameterContext *context) = 0;

    virtual antlrcpp::Any visitLiteral(CypherParser::LiteralContext *context) = 0;

    virtual antlrcpp::Any visitRangeLit(CypherParser::RangeLitContext *context) = 0;

    virtual antlrcpp::Any visitBoolLit(CypherParser::BoolLitContext *context) = 0;

    // The tree holds digits as text, so conversion and range checks belong to the visitor:
    // 9223372036854775808 is already one too large for a signed 64-bit integer.
    virtual antlrcpp::Any visitNumLit(CypherParser::NumLitContext *context) = 0;

    // Token text is what the lexer matched; quotes and escapes that are part of the token are
    // still in it.
    virtual antlrcpp::Any visitStringLit(CypherParser::StringLitContext *context) = 0;

    virtual antlrcpp::Any visitCharLit(CypherParser::CharLitContext *context) = 0;

    virtual antlrcpp::Any visitListLit(CypherParser::ListLitContext *context) = 0;

    virtual antlrcpp::Any visitMapLit(CypherParser::MapLitContext *context) = 0;

    // Pairs are separate nodes, so a repeated key is not merged by the tree.
    virtual antlrcpp::Any visitMapPair(CypherParser::MapPairContext *context) = 0;

    // A name may be spelled like a keyword: after a dot, CASE is a name yet keeps the token type
    // CASE, so do not rely on the type being ID.
    virtual antlrcpp::Any visitName(CypherParser::NameContext *context) = 0;

    virtual antlrcpp::Any visitSymbol(CypherParser::SymbolContext *context) = 0;

    virtual antlrcpp::Any visitReservedWord(CypherParser::ReservedWordContext *context) = 0;


};

}  // namespace lumora_query
