
// Generated from CypherParser.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "CypherParserVisitor.h"


namespace lumora_query {

/**
 * This class provides an empty implementation of CypherParserVisitor, which can be
 * extended to create a visitor which only needs to handle a subset of the available methods.
 */
class  CypherParserBaseVisitor : public CypherParserVisitor {
public:

  // Visits the children in order and returns the last child's result, moving
  // each result (a copied antlrcpp::Any drops values whose copy may throw).
  virtual antlrcpp::Any visitChildren(antlr4::tree::ParseTree *node) override {
    // An empty Any in the runtime's base class, and the value handed back unchanged when the loop
    // body never reaches a child, as for a rule that matched no input. The node itself must not be
    // null, because its children are read without a check.
    antlrcpp::Any result = defaultResult();
    // Children are stored in the order they were parsed, rule contexts and tokens mixed together.
    // A visit method must not add or remove entries in this node's list while the loop runs, since
    // that would invalidate the iterators behind it.
    for (antlr4::tree::ParseTree *child : node->children) {
      // The check runs before a child is visited and sees the result so far, so a subclass can end
      // the walk early once it has what it wants. The runtime's default lets all children through.
      // With three children and a refusal before the third, the second child's result is returned
      // and the third subtree is not walked.
      if (!shouldVisitNextChild(node, result)) {
        break;
      }
      // Double dispatch: a rule context calls back its own visit method, and a token calls
      // visitTerminal. The new value replaces the old one without going through aggregateResult,
      // so overriding aggregateResult in a subclass does not change what is returned here. Tokens
      // count too: the runtime's visitTerminal returns an empty result, which wipes out an earlier
      // sibling's value when the token comes last.
      result = child->accept(this);
    }
    // Returning the plain local by name lets it be elided or moved. Declaring it const, or
    // returning it through a const reference, would force a copy and could lose the value.
    return result;
  }

  // The per-rule defaults in this class forward in this way. Since visitChildren is virtual,
  // overriding it in a subclass changes the behaviour of all of them at once. A subclass method
  // that overrides one rule takes over its subtree as well: unless it calls visitChildren or
  // visits the children itself, nothing below that node is walked.
  virtual antlrcpp::Any visitScript(CypherParser::ScriptContext *ctx) override {
    return visitChildren(ctx);
  }

  // Results of siblings are not collected. If three child queries return A, B and C in that order,
  // the caller gets C, so a subclass that needs all of them has to gather them in a field or loop
  // over the children itself.
  virtual antlrcpp::Any visitQueries(CypherParser::QueriesContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitQuery(CypherParser::QueryContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitExplainSt(CypherParser::ExplainStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitCreateIndexSt(CypherParser::CreateIndexStContext *ctx) override {
    return visitChildren(ctx);
  }

  // Nothing on this path catches exceptions. One thrown while visiting a child leaves the loop at
  // once, skips the remaining siblings and travels up through the enclosing visit methods to
  // whoever started the walk.
  virtual antlrcpp::Any visitRegularQuery(CypherParser::RegularQueryContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSingleQuery(CypherParser::SingleQueryContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitStandaloneCall(CypherParser::StandaloneCallContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitReturnSt(CypherParser::ReturnStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitWithSt(CypherParser::WithStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSkipSt(CypherParser::SkipStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitLimitSt(CypherParser::LimitStContext *ctx) override {
    return visitChildren(ctx);
  }

  // Parts that the input left out have no child node, so the default passes over them without
  // notice. An override that asks the context for an optional part must test for null first.
  virtual antlrcpp::Any visitProjectionBody(CypherParser::ProjectionBodyContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitProjectionItems(CypherParser::ProjectionItemsContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitProjectionItem(CypherParser::ProjectionItemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitOrderItem(CypherParser::OrderItemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitOrderSt(CypherParser::OrderStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSinglePartQ(CypherParser::SinglePartQContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMultiPartQ(CypherParser::MultiPartQContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMatchSt(CypherParser::MatchStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitUnwindSt(CypherParser::UnwindStContext *ctx) override {
    return visitChildren(ctx);
  }

  // A node with a single child is transparent here: the child's result comes back unchanged. An
  // override is needed just where the wrapper itself carries meaning.
  virtual antlrcpp::Any visitReadingStatement(CypherParser::ReadingStatementContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitUpdatingStatement(CypherParser::UpdatingStatementContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitDeleteSt(CypherParser::DeleteStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRemoveSt(CypherParser::RemoveStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRemoveItem(CypherParser::RemoveItemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitQueryCallSt(CypherParser::QueryCallStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitParenExpressionChain(CypherParser::ParenExpressionChainContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitYieldItems(CypherParser::YieldItemsContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitYieldItem(CypherParser::YieldItemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMergeSt(CypherParser::MergeStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMergeAction(CypherParser::MergeActionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSetSt(CypherParser::SetStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSetItem(CypherParser::SetItemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitNodeLabels(CypherParser::NodeLabelsContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitCreateSt(CypherParser::CreateStContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPatternWhere(CypherParser::PatternWhereContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitWhere(CypherParser::WhereContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPattern(CypherParser::PatternContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitExpression(CypherParser::ExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitXorExpression(CypherParser::XorExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitAndExpression(CypherParser::AndExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  // The operator has no effect on the default result. With a NOT token followed by an operand that
  // returned true, the token's empty result is overwritten and true comes back, not false.
  virtual antlrcpp::Any visitNotExpression(CypherParser::NotExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitComparisonExpression(CypherParser::ComparisonExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitStringListNullExpression(CypherParser::StringListNullExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitInExpression(CypherParser::InExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  // When a node holds nothing but tokens, its result is empty with the runtime's visitTerminal.
  // Which sign was matched has to be read from the context, for example through getText().
  virtual antlrcpp::Any visitComparisonSigns(CypherParser::ComparisonSignsContext *ctx) override {
    return visitChildren(ctx);
  }

  // No arithmetic happens by default. For children 1, a plus sign and 2, the loop holds the result
  // of 1, then the token's empty result, then the result of 2, and returns that last one. An
  // override has to visit the operands separately and read the signs between them.
  virtual antlrcpp::Any visitAddSubExpression(CypherParser::AddSubExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMultDivExpression(CypherParser::MultDivExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPowerExpression(CypherParser::PowerExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitUnaryAddSubExpression(CypherParser::UnaryAddSubExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitAtomicExpression(CypherParser::AtomicExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitListExpression(CypherParser::ListExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitStringExpression(CypherParser::StringExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitStringExpPrefix(CypherParser::StringExpPrefixContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitNullExpression(CypherParser::NullExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPropertyOrLabelExpression(CypherParser::PropertyOrLabelExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPropertyExpression(CypherParser::PropertyExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPatternPart(CypherParser::PatternPartContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitShortestPathWrapper(CypherParser::ShortestPathWrapperContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPatternElem(CypherParser::PatternElemContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPatternElemChain(CypherParser::PatternElemChainContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitQppElemChain(CypherParser::QppElemChainContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitQppQuantifier(CypherParser::QppQuantifierContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitQppInt(CypherParser::QppIntContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitProperties(CypherParser::PropertiesContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitNodePattern(CypherParser::NodePatternContext *ctx) override {
    return visitChildren(ctx);
  }

  // The walk is recursive and spends about three stack frames per rule level: accept, the visit
  // method and visitChildren. A tree 100 rule levels deep therefore needs around 300 frames, so
  // deeply nested input uses native stack in proportion.
  virtual antlrcpp::Any visitAtom(CypherParser::AtomContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitLhs(CypherParser::LhsContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRelationshipPattern(CypherParser::RelationshipPatternContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRelationDetail(CypherParser::RelationDetailContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRelationshipTypes(CypherParser::RelationshipTypesContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitUnionSt(CypherParser::UnionStContext *ctx) override {
    return visitChildren(ctx);
  }

  // One visitor instance serves nested subtrees as well as outer ones. A subclass that keeps
  // per-query state in fields should save it before descending here and restore it afterwards, or
  // the inner part will overwrite the outer part's values.
  virtual antlrcpp::Any visitSubqueryExist(CypherParser::SubqueryExistContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitInvocationName(CypherParser::InvocationNameContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitFunctionInvocation(CypherParser::FunctionInvocationContext *ctx) override {
    return visitChildren(ctx);
  }

  // If the closing parenthesis is the last child, its empty result replaces that of the inner
  // expression. A subclass that returns values must visit the inner expression directly and return
  // that result.
  virtual antlrcpp::Any visitParenthesizedExpression(CypherParser::ParenthesizedExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitFilterWith(CypherParser::FilterWithContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitPatternComprehension(CypherParser::PatternComprehensionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRelationshipsChainPattern(CypherParser::RelationshipsChainPatternContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitListComprehension(CypherParser::ListComprehensionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitFilterExpression(CypherParser::FilterExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitCountAll(CypherParser::CountAllContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitExpressionChain(CypherParser::ExpressionChainContext *ctx) override {
    return visitChildren(ctx);
  }

  // The default walks all branches in source order and evaluates no condition, so side effects in
  // a subclass happen for branches that would not be chosen at run time.
  virtual antlrcpp::Any visitCaseExpression(CypherParser::CaseExpressionContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitParameter(CypherParser::ParameterContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitLiteral(CypherParser::LiteralContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitRangeLit(CypherParser::RangeLitContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitBoolLit(CypherParser::BoolLitContext *ctx) override {
    return visitChildren(ctx);
  }

  // Text is not converted to a number: with a lone token 42 as child, the default gives an empty
  // Any. A value returned by an override must be read back with exactly the type that was stored,
  // because as<T>() throws std::bad_cast for an int read as a double.
  virtual antlrcpp::Any visitNumLit(CypherParser::NumLitContext *ctx) override {
    return visitChildren(ctx);
  }

  // Copying a std::string may throw, so an override that returns one depends on the result being
  // moved all the way up. Storing the Any and then copying it elsewhere would leave the copy
  // empty.
  virtual antlrcpp::Any visitStringLit(CypherParser::StringLitContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitCharLit(CypherParser::CharLitContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitListLit(CypherParser::ListLitContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitMapLit(CypherParser::MapLitContext *ctx) override {
    return visitChildren(ctx);
  }

  // With a key first and a value last, the key's result is overwritten by the value's. An override
  // that builds maps has to take the key from the context itself.
  virtual antlrcpp::Any visitMapPair(CypherParser::MapPairContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitName(CypherParser::NameContext *ctx) override {
    return visitChildren(ctx);
  }

  virtual antlrcpp::Any visitSymbol(CypherParser::SymbolContext *ctx) override {
    return visitChildren(ctx);
  }

  // Running the generator again rewrites this file, and its standard template emits just the
  // per-rule methods, so visitChildren has to be put back by hand afterwards.
  virtual antlrcpp::Any visitReservedWord(CypherParser::ReservedWordContext *ctx) override {
    return visitChildren(ctx);
  }


};

}  // namespace lumora_query
