
// Generated from CypherParser.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "parser/cypher_parser_context.h"


namespace lumora_query {


// Turns a stream of Cypher tokens into a parse tree, with one nested context class and one parser
// method for each grammar rule. A caller builds the parser on a token stream and calls an entry
// rule such as script(). Rule methods call one another down through statements, patterns and
// expressions, and each returns the node it built. A context's accessors read children already in
// the tree, while the parser method of the same name consumes tokens. Listeners and visitors then
// walk the nodes. The private static tables drive prediction and are shared by every instance.
class  CypherParser : public antlr4::Parser {
public:
  // Token types must match the numbers the lexer puts on its tokens, because the parser compares
  // types and not text. They are also baked into the serialized ATN, so inserting or renumbering
  // an entry by hand makes the parser match the wrong words. Numbering starts at 1 because ANTLR
  // keeps 0 for an invalid token and uses -1 for end of input. NULL_W carries its suffix where a
  // plain NULL would collide with the standard macro.
  enum {
    ASSIGN = 1, ADD_ASSIGN = 2, LE = 3, GE = 4, GT = 5, LT = 6, NOT_EQUAL = 7, 
    RANGE = 8, SEMI = 9, DOT = 10, COMMA = 11, LPAREN = 12, RPAREN = 13, 
    LBRACE = 14, RBRACE = 15, LBRACK = 16, RBRACK = 17, SUB = 18, PLUS = 19, 
    DIV = 20, MOD = 21, CARET = 22, MULT = 23, ESC = 24, COLON = 25, STICK = 26, 
    DOLLAR = 27, CALL = 28, YIELD = 29, FILTER = 30, EXTRACT = 31, COUNT = 32, 
    ANY = 33, NONE = 34, SINGLE = 35, ALL = 36, ASC = 37, ASCENDING = 38, 
    BY = 39, CREATE = 40, DELETE = 41, DESC = 42, DESCENDING = 43, DETACH = 44, 
    EXISTS = 45, EXPLAIN = 46, LIMIT = 47, MATCH = 48, MERGE = 49, ON = 50, 
    OPTIONAL = 51, ORDER = 52, REMOVE = 53, RETURN = 54, SET = 55, SKIP_W = 56, 
    WHERE = 57, WITH = 58, UNION = 59, UNWIND = 60, AND = 61, AS = 62, CONTAINS = 63, 
    DISTINCT = 64, ENDS = 65, IN = 66, INDEX = 67, IS = 68, NOT = 69, OR = 70, 
    STARTS = 71, XOR = 72, SHORTEST_PATH = 73, FALSE = 74, TRUE = 75, NULL_W = 76, 
    CONSTRAINT = 77, DO = 78, FOR = 79, REQUIRE = 80, UNIQUE = 81, CASE = 82, 
    WHEN = 83, THEN = 84, ELSE = 85, END = 86, MANDATORY = 87, SCALAR = 88, 
    OF = 89, ADD = 90, DROP = 91, ID = 92, ESC_LITERAL = 93, CHAR_LITERAL = 94, 
    STRING_LITERAL = 95, DIGIT = 96, FLOAT = 97, WS = 98, COMMENT = 99, 
    LINE_COMMENT = 100, Letter = 101
  };

  // Rule indexes are what getRuleIndex() reports for a node and are positions in getRuleNames().
  // For example, a node whose index is 39 is an ExpressionContext, and entry 39 of the names is
  // that rule's name. The numbers follow the order of the rules in the grammar, so adding a rule
  // in the middle shifts the later ones. Compare against these constants, not against literal
  // numbers.
  enum {
    RuleScript = 0, RuleQueries = 1, RuleQuery = 2, RuleExplainSt = 3, RuleCreateIndexSt = 4, 
    RuleRegularQuery = 5, RuleSingleQuery = 6, RuleStandaloneCall = 7, RuleReturnSt = 8, 
    RuleWithSt = 9, RuleSkipSt = 10, RuleLimitSt = 11, RuleProjectionBody = 12, 
    RuleProjectionItems = 13, RuleProjectionItem = 14, RuleOrderItem = 15, 
    RuleOrderSt = 16, RuleSinglePartQ = 17, RuleMultiPartQ = 18, RuleMatchSt = 19, 
    RuleUnwindSt = 20, RuleReadingStatement = 21, RuleUpdatingStatement = 22, 
    RuleDeleteSt = 23, RuleRemoveSt = 24, RuleRemoveItem = 25, RuleQueryCallSt = 26, 
    RuleParenExpressionChain = 27, RuleYieldItems = 28, RuleYieldItem = 29, 
    RuleMergeSt = 30, RuleMergeAction = 31, RuleSetSt = 32, RuleSetItem = 33, 
    RuleNodeLabels = 34, RuleCreateSt = 35, RulePatternWhere = 36, RuleWhere = 37, 
    RulePattern = 38, RuleExpression = 39, RuleXorExpression = 40, RuleAndExpression = 41, 
    RuleNotExpression = 42, RuleComparisonExpression = 43, RuleStringListNullExpression = 44, 
    RuleInExpression = 45, RuleComparisonSigns = 46, RuleAddSubExpression = 47, 
    RuleMultDivExpression = 48, RulePowerExpression = 49, RuleUnaryAddSubExpression = 50, 
    RuleAtomicExpression = 51, RuleListExpression = 52, RuleStringExpression = 53, 
    RuleStringExpPrefix = 54, RuleNullExpression = 55, RulePropertyOrLabelExpression = 56, 
    RulePropertyExpression = 57, RulePatternPart = 58, RuleShortestPathWrapper = 59, 
    RulePatternElem = 60, RulePatternElemChain = 61, RuleQppElemChain = 62, 
    RuleQppQuantifier = 63, RuleQppInt = 64, RuleProperties = 65, RuleNodePattern = 66, 
    RuleAtom = 67, RuleLhs = 68, RuleRelationshipPattern = 69, RuleRelationDetail = 70, 
    RuleRelationshipTypes = 71, RuleUnionSt = 72, RuleSubqueryExist = 73, 
    RuleInvocationName = 74, RuleFunctionInvocation = 75, RuleParenthesizedExpression = 76, 
    RuleFilterWith = 77, RulePatternComprehension = 78, RuleRelationshipsChainPattern = 79, 
    RuleListComprehension = 80, RuleFilterExpression = 81, RuleCountAll = 82, 
    RuleExpressionChain = 83, RuleCaseExpression = 84, RuleParameter = 85, 
    RuleLiteral = 86, RuleRangeLit = 87, RuleBoolLit = 88, RuleNumLit = 89, 
    RuleStringLit = 90, RuleCharLit = 91, RuleListLit = 92, RuleMapLit = 93, 
    RuleMapPair = 94, RuleName = 95, RuleSymbol = 96, RuleReservedWord = 97
  };

  // The stream is borrowed, not owned, and it must outlive both the parser and the tree, since
  // terminal nodes point at tokens the stream holds. The constructor hands the shared ATN, DFA and
  // context cache to the prediction engine, so those tables have to be filled before the first
  // parser is built.
  CypherParser(antlr4::TokenStream *input);
  // Destroying the parser also frees the contexts it created, because the runtime tracks tree
  // nodes in the parser. Copy whatever is needed out of the tree first; a context pointer kept
  // past this point dangles.
  ~CypherParser();

  virtual std::string getGrammarFileName() const override;
  // Returns the one static automaton used by all instances, so the reference stays usable after
  // this parser is gone.
  virtual const antlr4::atn::ATN& getATN() const override { return _atn; };
  virtual const std::vector<std::string>& getTokenNames() const override { return _tokenNames; }; // deprecated: use vocabulary instead.
  // Names are ordered by rule index, so error messages and tree dumps can look up a context's rule
  // name with getRuleIndex().
  virtual const std::vector<std::string>& getRuleNames() const override;
  // Gives display names for token types, preferring the literal spelling when a token has one and
  // falling back to the symbolic name. Error messages about expected tokens are built from it.
  virtual antlr4::dfa::Vocabulary& getVocabulary() const override;


  // The contexts are declared ahead because the grammar is cyclic and their accessors return
  // pointers to one another. For example, ExpressionContext leads down to AtomContext, which leads
  // back to ExpressionContext through a parenthesized expression, so no order of definitions would
  // avoid forward references.
  class ScriptContext;
  class QueriesContext;
  class QueryContext;
  class ExplainStContext;
  class CreateIndexStContext;
  class RegularQueryContext;
  class SingleQueryContext;
  class StandaloneCallContext;
  class ReturnStContext;
  class WithStContext;
  class SkipStContext;
  class LimitStContext;
  class ProjectionBodyContext;
  class ProjectionItemsContext;
  class ProjectionItemContext;
  class OrderItemContext;
  class OrderStContext;
  class SinglePartQContext;
  class MultiPartQContext;
  class MatchStContext;
  class UnwindStContext;
  class ReadingStatementContext;
  class UpdatingStatementContext;
  class DeleteStContext;
  class RemoveStContext;
  class RemoveItemContext;
  class QueryCallStContext;
  class ParenExpressionChainContext;
  class YieldItemsContext;
  class YieldItemContext;
  class MergeStContext;
  class MergeActionContext;
  class SetStContext;
  class SetItemContext;
  class NodeLabelsContext;
  class CreateStContext;
  class PatternWhereContext;
  class WhereContext;
  class PatternContext;
  class ExpressionContext;
  class XorExpressionContext;
  class AndExpressionContext;
  class NotExpressionContext;
  class ComparisonExpressionContext;
  class StringListNullExpressionContext;
  class InExpressionContext;
  class ComparisonSignsContext;
  class AddSubExpressionContext;
  class MultDivExpressionContext;
  class PowerExpressionContext;
  class UnaryAddSubExpressionContext;
  class AtomicExpressionContext;
  class ListExpressionContext;
  class StringExpressionContext;
  class StringExpPrefixContext;
  class NullExpressionContext;
  class PropertyOrLabelExpressionContext;
  class PropertyExpressionContext;
  class PatternPartContext;
  class ShortestPathWrapperContext;
  class PatternElemContext;
  class PatternElemChainContext;
  class QppElemChainContext;
  class QppQuantifierContext;
  class QppIntContext;
  class PropertiesContext;
  class NodePatternContext;
  class AtomContext;
  class LhsContext;
  class RelationshipPatternContext;
  class RelationDetailContext;
  class RelationshipTypesContext;
  class UnionStContext;
  class SubqueryExistContext;
  class InvocationNameContext;
  class FunctionInvocationContext;
  class ParenthesizedExpressionContext;
  class FilterWithContext;
  class PatternComprehensionContext;
  class RelationshipsChainPatternContext;
  class ListComprehensionContext;
  class FilterExpressionContext;
  class CountAllContext;
  class ExpressionChainContext;
  class CaseExpressionContext;
  class ParameterContext;
  class LiteralContext;
  class RangeLitContext;
  class BoolLitContext;
  class NumLitContext;
  class StringLitContext;
  class CharLitContext;
  class ListLitContext;
  class MapLitContext;
  class MapPairContext;
  class NameContext;
  class SymbolContext;
  class ReservedWordContext; 

  // Root node for input holding a single query. SEMI() is null when the query has no closing
  // semicolon. The EOF child matters: a rule that ends in EOF must account for the whole input,
  // whereas one without it may stop quietly at the first token it cannot use.
  class  ScriptContext : public CypherParserContext {
  public:
    // The parent and invoking state link the node into the chain of active rules. The runtime uses
    // that chain as the call stack during prediction and error recovery, so contexts are meant to
    // be created by the rule methods and not by hand.
    ScriptContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // Singular accessors search the children and return null when there is no match. The default
    // error strategy recovers from a syntax error and still returns a tree, so even a child the
    // grammar requires can be null. Check the syntax error count, or install a throwing listener,
    // before dereferencing without a test.
    QueryContext *query();
    antlr4::tree::TerminalNode *EOF();
    antlr4::tree::TerminalNode *SEMI();

    // Called by a tree walker before the children are visited. Generated code casts the listener
    // to this grammar's listener type and does nothing if the cast fails, so an unrelated listener
    // is tolerated. The same pattern holds for the other contexts.
    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    // Called after the children are visited, so a listener can rely on results it gathered from
    // them here, but not in enterRule().
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    // Double dispatch: the node picks the visit method that belongs to its own rule. A visitor
    // that is not of this grammar's visitor type falls back to visitChildren(), so the subtree is
    // still walked. The result travels in an Any, and the caller must cast it to the exact type
    // the visit method stored.
    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  // Consumes tokens from the current stream position and returns the finished node, which the
  // parser owns. Calling it a second time does not reread the query, as the stream is already at
  // its end; rewind or reset first. A reset also releases the earlier tree.
  ScriptContext* script();

  // Root node for input holding several queries. The semicolons are kept as separate children, so
  // the number of queries should be taken from query() and not from the number of separators.
  class  QueriesContext : public CypherParserContext {
  public:
    QueriesContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // The plural form builds a new vector by scanning the children on each call. In a loop, fetch
    // it once and iterate over it. It is empty, not null, when nothing matches.
    std::vector<QueryContext *> query();
    // The index counts matching children, not positions among all children. In "q1 ; q2", query(1)
    // is q2 although it is the third child. An index past the end gives null.
    QueryContext* query(size_t i);
    antlr4::tree::TerminalNode *EOF();
    std::vector<antlr4::tree::TerminalNode *> SEMI();
    antlr4::tree::TerminalNode* SEMI(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QueriesContext* queries();

  // A choice node: after a clean parse one of the four accessors is non-null and tells what kind
  // of request this is. Code that dispatches on it should test all four, because an input with
  // errors may leave every one of them null.
  class  QueryContext : public CypherParserContext {
  public:
    QueryContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ExplainStContext *explainSt();
    RegularQueryContext *regularQuery();
    StandaloneCallContext *standaloneCall();
    CreateIndexStContext *createIndexSt();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QueryContext* query();

  // Wraps the statement to be explained. It covers index creation and regular queries but has no
  // standaloneCall() child, which sets it apart from QueryContext. The choice is made by testing
  // which of the two statement accessors is non-null.
  class  ExplainStContext : public CypherParserContext {
  public:
    ExplainStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *EXPLAIN();
    CreateIndexStContext *createIndexSt();
    RegularQueryContext *regularQuery();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ExplainStContext* explainSt();

  // Index definition such as CREATE INDEX ON :Person(email). The label and the property are both
  // plain names, so they are told apart by position alone.
  class  CreateIndexStContext : public CypherParserContext {
  public:
    CreateIndexStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CREATE();
    antlr4::tree::TerminalNode *INDEX();
    antlr4::tree::TerminalNode *ON();
    antlr4::tree::TerminalNode *COLON();
    // In CREATE INDEX ON :Person(email), name(0) is Person and name(1) is email. Swapping the two
    // indexes would still compile and run, but would index the wrong thing.
    std::vector<NameContext *> name();
    NameContext* name(size_t i);
    antlr4::tree::TerminalNode *LPAREN();
    antlr4::tree::TerminalNode *RPAREN();
    // Null when the word is absent, which is how a plain index is told from a unique one.
    antlr4::tree::TerminalNode *UNIQUE();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  CreateIndexStContext* createIndexSt();

  // One query followed by zero or more UNION branches. The first branch is singleQuery() and the
  // others sit inside unionSt(), so "A UNION B UNION C" has one direct singleQuery and two unionSt
  // children. A loop over unionSt() alone would lose A.
  class  RegularQueryContext : public CypherParserContext {
  public:
    RegularQueryContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SingleQueryContext *singleQuery();
    std::vector<UnionStContext *> unionSt();
    UnionStContext* unionSt(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RegularQueryContext* regularQuery();

  // Picks between the two query shapes: multiPartQ() when WITH splits the query into stages, and
  // singlePartQ() when it does not. One of the two is null.
  class  SingleQueryContext : public CypherParserContext {
  public:
    SingleQueryContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SinglePartQContext *singlePartQ();
    MultiPartQContext *multiPartQ();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SingleQueryContext* singleQuery();

  // A procedure call that forms the whole statement. Unlike QueryCallStContext, it can carry a
  // MULT child, so YIELD * is accepted here and not for a call inside a larger query.
  class  StandaloneCallContext : public CypherParserContext {
  public:
    StandaloneCallContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CALL();
    InvocationNameContext *invocationName();
    // Null when the call is written without parentheses. That differs from an empty pair, where
    // this node exists and its own expressionChain() is null.
    ParenExpressionChainContext *parenExpressionChain();
    antlr4::tree::TerminalNode *YIELD();
    // Non-null for YIELD *; with named results yieldItems() is set instead. If YIELD() is null as
    // well, the caller asked for no particular columns.
    antlr4::tree::TerminalNode *MULT();
    YieldItemsContext *yieldItems();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  StandaloneCallContext* standaloneCall();

  // The final projection of a query. Everything after the keyword, including ordering and paging,
  // is in the projection body that WITH also uses, so a change to that rule affects both.
  class  ReturnStContext : public CypherParserContext {
  public:
    ReturnStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *RETURN();
    ProjectionBodyContext *projectionBody();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ReturnStContext* returnSt();

  // Projects rows to the next stage of a query, like RETURN but with an optional filter. The
  // filter belongs to this node and not to the projection body, which fits Cypher's rule that it
  // sees the projected names.
  class  WithStContext : public CypherParserContext {
  public:
    WithStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *WITH();
    ProjectionBodyContext *projectionBody();
    // The accessor and the parser method have a trailing underscore, while the type and the index
    // are WhereContext and RuleWhere. Null when there is no filter.
    WhereContext *where_();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  WithStContext* withSt();

  // Holds the number of rows to skip as a full expression, so a parameter or arithmetic parses
  // here. Whether the value is a non-negative integer is not checked by the grammar and has to be
  // tested when the value is known.
  class  SkipStContext : public CypherParserContext {
  public:
    SkipStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SKIP_W();
    ExpressionContext *expression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SkipStContext* skipSt();

  // Same shape as the skip clause: LIMIT 5 + 5 and LIMIT 'x' both parse, because the operand is a
  // general expression. Type and range checks belong to a later stage.
  class  LimitStContext : public CypherParserContext {
  public:
    LimitStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LIMIT();
    ExpressionContext *expression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  LimitStContext* limitSt();

  // Shared tail of RETURN and WITH. In RETURN DISTINCT n.name ORDER BY n.name SKIP 5 LIMIT 10
  // every accessor is non-null; in RETURN n just projectionItems() is. Cypher applies the parts in
  // the order distinct, sort, skip, limit, so with 12 distinct rows the example yields rows 6 to
  // 12.
  class  ProjectionBodyContext : public CypherParserContext {
  public:
    ProjectionBodyContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ProjectionItemsContext *projectionItems();
    antlr4::tree::TerminalNode *DISTINCT();
    OrderStContext *orderSt();
    SkipStContext *skipSt();
    LimitStContext *limitSt();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ProjectionBodyContext* projectionBody();

  // The list of projected columns. MULT() stands for a leading star, which can be followed by
  // further items, as in RETURN *, n.x AS y. Test MULT() on its own and still read
  // projectionItem(), since the star does not rule the items out.
  class  ProjectionItemsContext : public CypherParserContext {
  public:
    ProjectionItemsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *MULT();
    std::vector<ProjectionItemContext *> projectionItem();
    ProjectionItemContext* projectionItem(size_t i);
    // With a star the commas and the items no longer differ by one: RETURN *, a has one comma and
    // one item, whereas RETURN a, b has one comma and two items. Do not derive the number of
    // columns from the commas.
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ProjectionItemsContext* projectionItems();

  // One column. Without AS, symbol() is null and the consumer has to make up the column name,
  // usually from the text of the expression. The alias is a symbol and not a name, so words listed
  // just in ReservedWordContext cannot serve as one unquoted.
  class  ProjectionItemContext : public CypherParserContext {
  public:
    ProjectionItemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ExpressionContext *expression();
    antlr4::tree::TerminalNode *AS();
    SymbolContext *symbol();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ProjectionItemContext* projectionItem();

  // One sort key. The long and short spellings are separate tokens, so descending order means that
  // DESC() or DESCENDING() is non-null. When all four direction accessors are null the order is
  // ascending, Cypher's default.
  class  OrderItemContext : public CypherParserContext {
  public:
    OrderItemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ExpressionContext *expression();
    antlr4::tree::TerminalNode *ASC();
    antlr4::tree::TerminalNode *ASCENDING();
    antlr4::tree::TerminalNode *DESC();
    antlr4::tree::TerminalNode *DESCENDING();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  OrderItemContext* orderItem();

  // Sort keys in order of priority: orderItem(0) decides first and later ones break ties, so
  // consumers must keep the sequence.
  class  OrderStContext : public CypherParserContext {
  public:
    OrderStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ORDER();
    antlr4::tree::TerminalNode *BY();
    std::vector<OrderItemContext *> orderItem();
    OrderItemContext* orderItem(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  OrderStContext* orderSt();

  // One stage of a query: reading clauses, updating clauses and possibly a RETURN. returnSt() is
  // null for a query that just writes, such as CREATE (n), so it has to be tested before use.
  class  SinglePartQContext : public CypherParserContext {
  public:
    SinglePartQContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ReturnStContext *returnSt();
    // Reading and updating clauses come back in two separate lists. Each list keeps its own order,
    // but the order between the two kinds is visible only through the node's children.
    std::vector<ReadingStatementContext *> readingStatement();
    ReadingStatementContext* readingStatement(size_t i);
    std::vector<UpdatingStatementContext *> updatingStatement();
    UpdatingStatementContext* updatingStatement(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SinglePartQContext* singlePartQ();

  // Stages joined by WITH, ending in singlePartQ(). The lists are flat across stages: in MATCH (a)
  // WITH a MATCH (b) WITH a, b RETURN a there are two reading statements, two withSt children and
  // a last part holding the RETURN. To learn which MATCH belongs to which stage, walk the children
  // in order and close a stage at each WithStContext.
  class  MultiPartQContext : public CypherParserContext {
  public:
    MultiPartQContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SinglePartQContext *singlePartQ();
    std::vector<ReadingStatementContext *> readingStatement();
    ReadingStatementContext* readingStatement(size_t i);
    std::vector<WithStContext *> withSt();
    WithStContext* withSt(size_t i);
    std::vector<UpdatingStatementContext *> updatingStatement();
    UpdatingStatementContext* updatingStatement(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MultiPartQContext* multiPartQ();

  // MATCH with its pattern and filter. OPTIONAL() is the sole mark of the optional form, in which
  // Cypher keeps the incoming row and fills the pattern's new variables with null when nothing
  // matches. Ignoring it would silently drop rows.
  class  MatchStContext : public CypherParserContext {
  public:
    MatchStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *MATCH();
    // Pattern and filter are kept in one child because, for the optional form, the filter is part
    // of the matching and not a step applied to the rows afterwards.
    PatternWhereContext *patternWhere();
    antlr4::tree::TerminalNode *OPTIONAL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MatchStContext* matchSt();

  // Expands a list into rows, binding every element to symbol(). UNWIND [1, 2] AS x gives two
  // rows, x = 1 and x = 2. The operand is a general expression, so whether it is really a list is
  // known only at evaluation.
  class  UnwindStContext : public CypherParserContext {
  public:
    UnwindStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *UNWIND();
    ExpressionContext *expression();
    antlr4::tree::TerminalNode *AS();
    SymbolContext *symbol();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  UnwindStContext* unwindSt();

  // Choice node for clauses that bring in rows without writing: a match, an unwind or a procedure
  // call. After a clean parse one accessor is non-null. A new kind of reading clause needs an
  // alternative here to become usable in both query shapes.
  class  ReadingStatementContext : public CypherParserContext {
  public:
    ReadingStatementContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    MatchStContext *matchSt();
    UnwindStContext *unwindSt();
    QueryCallStContext *queryCallSt();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ReadingStatementContext* readingStatement();

  // Choice node for writing clauses. Consumers that need to know whether a query writes can look
  // for this type, though a called procedure may write too and appears as a reading statement.
  class  UpdatingStatementContext : public CypherParserContext {
  public:
    UpdatingStatementContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    CreateStContext *createSt();
    MergeStContext *mergeSt();
    DeleteStContext *deleteSt();
    SetStContext *setSt();
    RemoveStContext *removeSt();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  UpdatingStatementContext* updatingStatement();

  // Delete clause. Its targets are general expressions, so DELETE 1 is accepted by the parser and
  // has to be rejected later.
  class  DeleteStContext : public CypherParserContext {
  public:
    DeleteStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *DELETE();
    ExpressionChainContext *expressionChain();
    // Non-null for DETACH DELETE, which in Cypher also removes the relationships of a deleted
    // node; without it, deleting a node that still has relationships is an error.
    antlr4::tree::TerminalNode *DETACH();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  DeleteStContext* deleteSt();

  // A comma-separated list of things to remove. Items are kept in source order and duplicates are
  // not filtered out.
  class  RemoveStContext : public CypherParserContext {
  public:
    RemoveStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *REMOVE();
    std::vector<RemoveItemContext *> removeItem();
    RemoveItemContext* removeItem(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RemoveStContext* removeSt();

  // Two forms: symbol() with nodeLabels() for REMOVE n:Old, and propertyExpression() for REMOVE
  // n.age. Because a property expression may have no dot at all, check that its DOT() list is not
  // empty before treating it as a property.
  class  RemoveItemContext : public CypherParserContext {
  public:
    RemoveItemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SymbolContext *symbol();
    NodeLabelsContext *nodeLabels();
    PropertyExpressionContext *propertyExpression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RemoveItemContext* removeItem();

  // A procedure call inside a larger query. It has no MULT child, so the results to bring into
  // scope have to be listed by name in yieldItems().
  class  QueryCallStContext : public CypherParserContext {
  public:
    QueryCallStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CALL();
    InvocationNameContext *invocationName();
    ParenExpressionChainContext *parenExpressionChain();
    antlr4::tree::TerminalNode *YIELD();
    YieldItemsContext *yieldItems();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QueryCallStContext* queryCallSt();

  // Parenthesized argument list of a procedure call. For an empty pair expressionChain() is null,
  // since a chain node holds at least one expression; treat null as zero arguments.
  class  ParenExpressionChainContext : public CypherParserContext {
  public:
    ParenExpressionChainContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LPAREN();
    antlr4::tree::TerminalNode *RPAREN();
    ExpressionChainContext *expressionChain();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ParenExpressionChainContext* parenExpressionChain();

  // The results taken from a procedure, with an optional filter over them. The filter hangs on
  // this node and not on the call, so a consumer that reads yieldItem() alone would ignore WHERE.
  class  YieldItemsContext : public CypherParserContext {
  public:
    YieldItemsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<YieldItemContext *> yieldItem();
    YieldItemContext* yieldItem(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);
    WhereContext *where_();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  YieldItemsContext* yieldItems();

  // One result column, possibly renamed. Both names are symbols, so their meaning depends on
  // position.
  class  YieldItemContext : public CypherParserContext {
  public:
    YieldItemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // In YIELD label AS l, symbol(0) is the procedure's column label and symbol(1) is the variable
    // l. Without AS there is just symbol(0), which serves as both. The last element of the list is
    // therefore the name bound in the query.
    std::vector<SymbolContext *> symbol();
    SymbolContext* symbol(size_t i);
    antlr4::tree::TerminalNode *AS();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  YieldItemContext* yieldItem();

  // Merge clause with a single pattern part, not a comma-separated list as in CREATE. The actions
  // that follow can be repeated and mixed, and mergeAction() keeps them in written order.
  class  MergeStContext : public CypherParserContext {
  public:
    MergeStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *MERGE();
    PatternPartContext *patternPart();
    std::vector<MergeActionContext *> mergeAction();
    MergeActionContext* mergeAction(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MergeStContext* mergeSt();

  // ON CREATE SET or ON MATCH SET. The assignments are the same SetStContext in both cases, so
  // CREATE() or MATCH() being non-null is what decides when they apply. Confusing the two would
  // update existing data in place of new data.
  class  MergeActionContext : public CypherParserContext {
  public:
    MergeActionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ON();
    SetStContext *setSt();
    antlr4::tree::TerminalNode *CREATE();
    antlr4::tree::TerminalNode *MATCH();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MergeActionContext* mergeAction();

  // A list of assignments, used as a clause of its own and inside a merge action. The items stay
  // in source order, which matters when two of them write the same property.
  class  SetStContext : public CypherParserContext {
  public:
    SetStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SET();
    std::vector<SetItemContext *> setItem();
    SetItemContext* setItem(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SetStContext* setSt();

  // One assignment, in one of several forms: n.age = 5, n = {age: 5}, n += {age: 5} or n:Person.
  // The accessors that are non-null tell the form, and no single one is enough.
  class  SetItemContext : public CypherParserContext {
  public:
    SetItemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // A property expression can consist of an atom with no dots, so a plain n = {...} also fits
    // its shape. Look at its DOT() list as well as at symbol() before deciding between writing one
    // property and replacing the whole map.
    PropertyExpressionContext *propertyExpression();
    antlr4::tree::TerminalNode *ASSIGN();
    ExpressionContext *expression();
    SymbolContext *symbol();
    // Marks the merging form. With n holding {a: 1, b: 2}, n += {b: 3} leaves {a: 1, b: 3}, while
    // n = {b: 3} leaves {b: 3}. Treating the two alike would lose properties.
    antlr4::tree::TerminalNode *ADD_ASSIGN();
    NodeLabelsContext *nodeLabels();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SetItemContext* setItem();

  // One or more labels, each with its own colon, so :Person:Admin has two COLON and two name
  // children. It is used in node patterns, in label tests and in SET and REMOVE items; what the
  // labels mean depends on the parent node.
  class  NodeLabelsContext : public CypherParserContext {
  public:
    NodeLabelsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<antlr4::tree::TerminalNode *> COLON();
    antlr4::tree::TerminalNode* COLON(size_t i);
    std::vector<NameContext *> name();
    NameContext* name(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NodeLabelsContext* nodeLabels();

  // Creates every part of a pattern. The pattern rule is the one MATCH uses, so forms that make
  // sense only for matching, such as a variable-length relationship, also parse here and must be
  // refused later.
  class  CreateStContext : public CypherParserContext {
  public:
    CreateStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CREATE();
    PatternContext *pattern();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  CreateStContext* createSt();

  // A pattern with an optional filter, shared by MATCH and by the short form of an EXISTS
  // subquery. where_() is null when no filter is written.
  class  PatternWhereContext : public CypherParserContext {
  public:
    PatternWhereContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    PatternContext *pattern();
    WhereContext *where_();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternWhereContext* patternWhere();

  // The filter is any expression, so WHERE 5 parses; whether it yields a boolean is a matter for
  // later checks. The node is shared by WITH, YIELD, patterns and comprehensions.
  class  WhereContext : public CypherParserContext {
  public:
    WhereContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *WHERE();
    ExpressionContext *expression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  WhereContext* where_();

  // Comma-separated pattern parts. Parts can share variables, as in (a)-->(b), (b)-->(c), where b
  // joins them. The parser does not relate the two uses; linking equal names is left to the
  // consumer.
  class  PatternContext : public CypherParserContext {
  public:
    PatternContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<PatternPartContext *> patternPart();
    PatternPartContext* patternPart(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternContext* pattern();

  // Top of the operator precedence ladder. Operators that bind more loosely sit higher: OR, XOR,
  // AND, NOT, comparison, suffix tests, addition, multiplication, power, sign, indexing, property
  // access. For a OR b AND c this node has two children, a and the group b AND c. A level whose
  // operator is absent still appears with one child, so even the literal 5 passes through the
  // whole ladder.
  class  ExpressionContext : public CypherParserContext {
  public:
    ExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<XorExpressionContext *> xorExpression();
    XorExpressionContext* xorExpression(size_t i);
    // Empty when the expression has no OR at this level; then xorExpression(0) is the entire
    // expression and can be returned without building an operator.
    std::vector<antlr4::tree::TerminalNode *> OR();
    antlr4::tree::TerminalNode* OR(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ExpressionContext* expression();

  // Binds tighter than OR and looser than AND. Operands are kept as a flat list, so a XOR b XOR c
  // is one node with three children.
  class  XorExpressionContext : public CypherParserContext {
  public:
    XorExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<AndExpressionContext *> andExpression();
    AndExpressionContext* andExpression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> XOR();
    antlr4::tree::TerminalNode* XOR(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  XorExpressionContext* xorExpression();

  // Operands of AND in source order. Combining them from left to right or in one step gives the
  // same logical result, so the flat list loses nothing.
  class  AndExpressionContext : public CypherParserContext {
  public:
    AndExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<NotExpressionContext *> notExpression();
    NotExpressionContext* notExpression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> AND();
    antlr4::tree::TerminalNode* AND(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  AndExpressionContext* andExpression();

  // NOT tokens are collected on one node over a single operand. Their parity decides: NOT NOT x
  // has two, which cancel, and NOT x has one, which negates. Testing only whether the list is
  // empty would turn a double negation into a single one.
  class  NotExpressionContext : public CypherParserContext {
  public:
    NotExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ComparisonExpressionContext *comparisonExpression();
    std::vector<antlr4::tree::TerminalNode *> NOT();
    antlr4::tree::TerminalNode* NOT(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NotExpressionContext* notExpression();

  // Comparison chain in which sign i stands between operands i and i + 1. For 1 < x <= 10 there
  // are three operands and two signs, and Cypher reads it as 1 < x AND x <= 10. Folding from the
  // left would compare a boolean with 10. With no signs the node just passes its one operand
  // through.
  class  ComparisonExpressionContext : public CypherParserContext {
  public:
    ComparisonExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<StringListNullExpressionContext *> stringListNullExpression();
    StringListNullExpressionContext* stringListNullExpression(size_t i);
    std::vector<ComparisonSignsContext *> comparisonSigns();
    ComparisonSignsContext* comparisonSigns(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ComparisonExpressionContext* comparisonExpression();

  // An operand with an optional suffix: a string test, an IN test or a null test. The left side is
  // addSubExpression() here, while the suffix node holds the operator and the right side. If the
  // three suffix accessors are null, this level adds nothing.
  class  StringListNullExpressionContext : public CypherParserContext {
  public:
    StringListNullExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    AddSubExpressionContext *addSubExpression();
    StringExpressionContext *stringExpression();
    InExpressionContext *inExpression();
    NullExpressionContext *nullExpression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  StringListNullExpressionContext* stringListNullExpression();

  // The right side of IN. Its operand sits at the additive level, so x IN a + b tests membership
  // in the joined list, while x IN a = true compares the result of the test with true. The value
  // being looked up is in the parent node.
  class  InExpressionContext : public CypherParserContext {
  public:
    InExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *IN();
    AddSubExpressionContext *addSubExpression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  InExpressionContext* inExpression();

  // A single comparison operator, so one of the six accessors is non-null. ASSIGN() means equality
  // here, since the same token serves for assignment in SET and for naming a path.
  class  ComparisonSignsContext : public CypherParserContext {
  public:
    ComparisonSignsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ASSIGN();
    antlr4::tree::TerminalNode *LE();
    antlr4::tree::TerminalNode *GE();
    antlr4::tree::TerminalNode *GT();
    antlr4::tree::TerminalNode *LT();
    antlr4::tree::TerminalNode *NOT_EQUAL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ComparisonSignsContext* comparisonSigns();

  // Flat chain of additions and subtractions. The operator lists are split by kind, which hides
  // how they were interleaved.
  class  AddSubExpressionContext : public CypherParserContext {
  public:
    AddSubExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<MultDivExpressionContext *> multDivExpression();
    MultDivExpressionContext* multDivExpression(size_t i);
    // For 7 - 2 + 1, SUB() and PLUS() each have one entry, and neither says which came first. Walk
    // the children instead: operands are at 0, 2 and 4, operators at 1 and 3. Evaluating from the
    // left gives 5 and then 6; applying the plus first would give 4.
    std::vector<antlr4::tree::TerminalNode *> SUB();
    antlr4::tree::TerminalNode* SUB(size_t i);
    std::vector<antlr4::tree::TerminalNode *> PLUS();
    antlr4::tree::TerminalNode* PLUS(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  AddSubExpressionContext* addSubExpression();

  // Same layout as the additive level, one step tighter, so 1 + 2 * 3 puts 2 * 3 in one node below
  // the addition. With three operator lists, the order again has to come from the children: 8 / 4
  // * 2 is 4 from the left, but 1 if the product is taken first.
  class  MultDivExpressionContext : public CypherParserContext {
  public:
    MultDivExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<PowerExpressionContext *> powerExpression();
    PowerExpressionContext* powerExpression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> DIV();
    antlr4::tree::TerminalNode* DIV(size_t i);
    std::vector<antlr4::tree::TerminalNode *> MOD();
    antlr4::tree::TerminalNode* MOD(size_t i);
    std::vector<antlr4::tree::TerminalNode *> MULT();
    antlr4::tree::TerminalNode* MULT(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MultDivExpressionContext* multDivExpression();

  // Operands of the power operator as a flat list. The grouping is not recorded: 2 ^ 3 ^ 2 is one
  // node with three operands, which is 64 when folded from the left and 512 from the right, so the
  // consumer decides.
  class  PowerExpressionContext : public CypherParserContext {
  public:
    PowerExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<UnaryAddSubExpressionContext *> unaryAddSubExpression();
    UnaryAddSubExpressionContext* unaryAddSubExpression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> CARET();
    antlr4::tree::TerminalNode* CARET(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PowerExpressionContext* powerExpression();

  // An optional sign before an operand. The accessors are singular, so one sign fits at this
  // level. It lies below the power level, so -2 ^ 2 has -2 as its first operand and gives 4, not
  // -4. Negative numbers are built here, as numeric literals carry no sign.
  class  UnaryAddSubExpressionContext : public CypherParserContext {
  public:
    UnaryAddSubExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    AtomicExpressionContext *atomicExpression();
    antlr4::tree::TerminalNode *SUB();
    antlr4::tree::TerminalNode *PLUS();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  UnaryAddSubExpressionContext* unaryAddSubExpression();

  // An operand followed by any number of bracket suffixes. The suffixes apply from left to right:
  // in m[0][1] the first picks a row and the second an element of that row.
  class  AtomicExpressionContext : public CypherParserContext {
  public:
    AtomicExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // Property access lies below indexing, so n.tags[0] is the property n.tags with one suffix. A
    // dot after a bracket does not fit this shape; (n.list[0]).name gets there through a
    // parenthesized expression.
    PropertyOrLabelExpressionContext *propertyOrLabelExpression();
    std::vector<ListExpressionContext *> listExpression();
    ListExpressionContext* listExpression(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  AtomicExpressionContext* atomicExpression();

  // One bracket suffix, either an index such as [2] or a slice such as [1..3]. RANGE() tells them
  // apart, since both can have a single expression.
  class  ListExpressionContext : public CypherParserContext {
  public:
    ListExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACK();
    antlr4::tree::TerminalNode *RBRACK();
    antlr4::tree::TerminalNode *RANGE();
    // In a slice with one bound, expression(0) is that bound whichever side it is on. For [2..] it
    // is the start and for [..2] the end, so compare its position among the children with that of
    // RANGE(). With two bounds, expression(0) is the start and expression(1) the end.
    std::vector<ExpressionContext *> expression();
    ExpressionContext* expression(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ListExpressionContext* listExpression();

  // Right side of a string test. The operand is at the additive level, so s STARTS WITH 'a' + 'b'
  // tests for the joined text. The string being tested is in the parent node.
  class  StringExpressionContext : public CypherParserContext {
  public:
    StringExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    StringExpPrefixContext *stringExpPrefix();
    AddSubExpressionContext *addSubExpression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  StringExpressionContext* stringExpression();

  // Names the kind of string test. WITH() is set for both STARTS WITH and ENDS WITH, so decide by
  // STARTS(), ENDS() or CONTAINS().
  class  StringExpPrefixContext : public CypherParserContext {
  public:
    StringExpPrefixContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *STARTS();
    antlr4::tree::TerminalNode *WITH();
    antlr4::tree::TerminalNode *ENDS();
    antlr4::tree::TerminalNode *CONTAINS();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  StringExpPrefixContext* stringExpPrefix();

  // Suffix for IS NULL and IS NOT NULL, told apart by NOT(). It holds no operand; the tested value
  // is in the parent. It is a separate form because in Cypher x = null yields null and not true.
  class  NullExpressionContext : public CypherParserContext {
  public:
    NullExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *IS();
    antlr4::tree::TerminalNode *NULL_W();
    antlr4::tree::TerminalNode *NOT();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NullExpressionContext* nullExpression();

  // With nodeLabels() set this is a label test such as n:Person, which gives a boolean. With
  // nodeLabels() null it is just the value of propertyExpression(). Missing the difference would
  // return the node itself where a truth value is wanted.
  class  PropertyOrLabelExpressionContext : public CypherParserContext {
  public:
    PropertyOrLabelExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    PropertyExpressionContext *propertyExpression();
    NodeLabelsContext *nodeLabels();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PropertyOrLabelExpressionContext* propertyOrLabelExpression();

  // An atom followed by zero or more property lookups. For a.b.c the atom is a, and name(0) is b
  // and name(1) is c, applied in that order. With no dots the node stands for the atom alone, so
  // constants and function calls also arrive in this type.
  class  PropertyExpressionContext : public CypherParserContext {
  public:
    PropertyExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    AtomContext *atom();
    std::vector<antlr4::tree::TerminalNode *> DOT();
    antlr4::tree::TerminalNode* DOT(size_t i);
    std::vector<NameContext *> name();
    NameContext* name(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PropertyExpressionContext* propertyExpression();

  // One path of a pattern, optionally bound to a path variable as in p = (a)-->(b). symbol() and
  // ASSIGN() appear together. The path itself is either patternElem() or shortestPathWrapper(), so
  // both need a test.
  class  PatternPartContext : public CypherParserContext {
  public:
    PatternPartContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ShortestPathWrapperContext *shortestPathWrapper();
    PatternElemContext *patternElem();
    SymbolContext *symbol();
    antlr4::tree::TerminalNode *ASSIGN();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternPartContext* patternPart();

  // Shortest-path form around an ordinary pattern element. The grammar accepts any element inside
  // the parentheses; limits such as a single relationship between two nodes have to be enforced by
  // the consumer.
  class  ShortestPathWrapperContext : public CypherParserContext {
  public:
    ShortestPathWrapperContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SHORTEST_PATH();
    antlr4::tree::TerminalNode *LPAREN();
    PatternElemContext *patternElem();
    antlr4::tree::TerminalNode *RPAREN();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ShortestPathWrapperContext* shortestPathWrapper();

  // A path, in one of two forms: a first node followed by chain links, or another element in
  // parentheses. In the second form nodePattern() is null and the content is in patternElem(), so
  // the consumer should recurse.
  class  PatternElemContext : public CypherParserContext {
  public:
    PatternElemContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NodePatternContext *nodePattern();
    // Ordinary links and quantified links come in separate lists. When a path mixes them, their
    // order along the path can be read only from the children, and joining the lists one after the
    // other could connect the wrong nodes.
    std::vector<PatternElemChainContext *> patternElemChain();
    PatternElemChainContext* patternElemChain(size_t i);
    std::vector<QppElemChainContext *> qppElemChain();
    QppElemChainContext* qppElemChain(size_t i);
    antlr4::tree::TerminalNode *LPAREN();
    PatternElemContext *patternElem();
    antlr4::tree::TerminalNode *RPAREN();
    // Belongs to the parenthesized form. Null means the parentheses only group, so the inner path
    // is matched once.
    QppQuantifierContext *qppQuantifier();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternElemContext* patternElem();

  // One hop: a relationship and the node it leads to. The node it starts from is not stored here;
  // it is the end of the previous hop or the first node of the path. In (a)-[r]->(b)-[s]->(c) the
  // second hop holds s and c, and starts at b.
  class  PatternElemChainContext : public CypherParserContext {
  public:
    PatternElemChainContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    RelationshipPatternContext *relationshipPattern();
    NodePatternContext *nodePattern();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternElemChainContext* patternElemChain();

  // A repeated group with the node that follows it, as in ((x)-->(y)){1,3} (b). patternElem() is
  // what repeats, and nodePattern() is the node outside the group that the last repetition must
  // reach.
  class  QppElemChainContext : public CypherParserContext {
  public:
    QppElemChainContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LPAREN();
    PatternElemContext *patternElem();
    antlr4::tree::TerminalNode *RPAREN();
    QppQuantifierContext *qppQuantifier();
    NodePatternContext *nodePattern();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QppElemChainContext* qppElemChain();

  // How often a group repeats: +, * or bounds in braces. PLUS() means at least once and MULT()
  // zero or more times; otherwise the bounds are in qppInt().
  class  QppQuantifierContext : public CypherParserContext {
  public:
    QppQuantifierContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACE();
    // With {1,3} the lower bound is qppInt(0) and the upper one qppInt(1). If just one bound is
    // written, it is at index 0 on either side of the comma, so use its position relative to
    // COMMA() to tell which it is. With COMMA() null the count is exact.
    std::vector<QppIntContext *> qppInt();
    QppIntContext* qppInt(size_t i);
    antlr4::tree::TerminalNode *COMMA();
    antlr4::tree::TerminalNode *RBRACE();
    antlr4::tree::TerminalNode *PLUS();
    antlr4::tree::TerminalNode *MULT();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QppQuantifierContext* qppQuantifier();

  // A bound can arrive as an ID token as well as a DIGIT, so a word may get this far. The consumer
  // has to check that the text is a number before converting it.
  class  QppIntContext : public CypherParserContext {
  public:
    QppIntContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ID();
    antlr4::tree::TerminalNode *DIGIT();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  QppIntContext* qppInt();

  // Properties of a node or relationship, written as a map literal or passed whole as a parameter.
  // In the parameter form the keys are unknown until the query runs, so checks on property names
  // cannot be made from the tree alone.
  class  PropertiesContext : public CypherParserContext {
  public:
    PropertiesContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    MapLitContext *mapLit();
    ParameterContext *parameter();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PropertiesContext* properties();

  // A node in parentheses. Variable, labels and properties are independent and can each be
  // missing; for () all three accessors are null, which means an unnamed node with no restriction.
  class  NodePatternContext : public CypherParserContext {
  public:
    NodePatternContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LPAREN();
    antlr4::tree::TerminalNode *RPAREN();
    SymbolContext *symbol();
    NodeLabelsContext *nodeLabels();
    PropertiesContext *properties();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NodePatternContext* nodePattern();

  // The smallest unit of an expression; after a clean parse one of the twelve accessors is
  // non-null. Several alternatives start alike: a left bracket can open a list literal, a list
  // comprehension or a pattern comprehension, and a left parenthesis can open a group or a path.
  // The parser needs lookahead for these, and where two alternatives fit the same text ANTLR takes
  // the one listed first in the grammar, so their order matters.
  class  AtomContext : public CypherParserContext {
  public:
    AtomContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ListComprehensionContext *listComprehension();
    LiteralContext *literal();
    ParameterContext *parameter();
    CaseExpressionContext *caseExpression();
    // Counting rows has its own node, because a star is not an expression and could not be an
    // argument. count(n) goes through functionInvocation() instead, so a consumer has to handle
    // both.
    CountAllContext *countAll();
    PatternComprehensionContext *patternComprehension();
    FilterWithContext *filterWith();
    RelationshipsChainPatternContext *relationshipsChainPattern();
    ParenthesizedExpressionContext *parenthesizedExpression();
    FunctionInvocationContext *functionInvocation();
    SymbolContext *symbol();
    SubqueryExistContext *subqueryExist();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  AtomContext* atom();

  // The "p =" in front of a pattern inside a comprehension. It is its own rule here, while
  // PatternPartContext holds the symbol and the sign directly.
  class  LhsContext : public CypherParserContext {
  public:
    LhsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SymbolContext *symbol();
    antlr4::tree::TerminalNode *ASSIGN();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  LhsContext* lhs();

  // A relationship with its direction. LT() set and GT() null means it points left, the reverse
  // means right, and with both null the direction is open. How both arrows together are treated is
  // up to the consumer, as the accessors can report them both.
  class  RelationshipPatternContext : public CypherParserContext {
  public:
    RelationshipPatternContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LT();
    // The two dashes around the optional detail. They do not depend on the direction, so they
    // carry no meaning for consumers.
    std::vector<antlr4::tree::TerminalNode *> SUB();
    antlr4::tree::TerminalNode* SUB(size_t i);
    // Null for the short forms --, --> and <--, which match a relationship of any type without
    // naming it.
    RelationDetailContext *relationDetail();
    antlr4::tree::TerminalNode *GT();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RelationshipPatternContext* relationshipPattern();

  // The bracketed part of a relationship. The four pieces are independent: in [r:KNOWS*1..3
  // {since: 2000}] all are set, and in [] none. When rangeLit() is set the relationship stands for
  // a path of several hops, so r is bound to a list and not to a single relationship.
  class  RelationDetailContext : public CypherParserContext {
  public:
    RelationDetailContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACK();
    antlr4::tree::TerminalNode *RBRACK();
    SymbolContext *symbol();
    RelationshipTypesContext *relationshipTypes();
    RangeLitContext *rangeLit();
    PropertiesContext *properties();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RelationDetailContext* relationDetail();

  // Alternative types, any of which may match. Both :A|B and :A|:B parse, giving one or two colons
  // for the same two types, so count the types with name().
  class  RelationshipTypesContext : public CypherParserContext {
  public:
    RelationshipTypesContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<antlr4::tree::TerminalNode *> COLON();
    antlr4::tree::TerminalNode* COLON(size_t i);
    std::vector<NameContext *> name();
    NameContext* name(size_t i);
    std::vector<antlr4::tree::TerminalNode *> STICK();
    antlr4::tree::TerminalNode* STICK(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RelationshipTypesContext* relationshipTypes();

  // One further branch of a union. ALL() null means plain UNION, where Cypher removes duplicate
  // rows; with it, duplicates stay. Every branch has its own flag, so a query mixing the two kinds
  // parses and has to be checked by the consumer.
  class  UnionStContext : public CypherParserContext {
  public:
    UnionStContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *UNION();
    SingleQueryContext *singleQuery();
    antlr4::tree::TerminalNode *ALL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  UnionStContext* unionSt();

  // EXISTS with a body in braces, which is either a full query or just a pattern with a filter.
  // The body can hold further subqueries, since regularQuery() leads back to expressions, so
  // consumers need a fresh variable scope at each level.
  class  SubqueryExistContext : public CypherParserContext {
  public:
    SubqueryExistContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *EXISTS();
    antlr4::tree::TerminalNode *LBRACE();
    antlr4::tree::TerminalNode *RBRACE();
    RegularQueryContext *regularQuery();
    PatternWhereContext *patternWhere();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SubqueryExistContext* subqueryExist();

  // A dotted name such as db.labels, split into symbols. The last symbol is the function or
  // procedure and those before it form the namespace. Joining with dots restores the full name;
  // the dots themselves need not be read.
  class  InvocationNameContext : public CypherParserContext {
  public:
    InvocationNameContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<SymbolContext *> symbol();
    SymbolContext* symbol(size_t i);
    std::vector<antlr4::tree::TerminalNode *> DOT();
    antlr4::tree::TerminalNode* DOT(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  InvocationNameContext* invocationName();

  // Function call. expressionChain() is null when there are no arguments. DISTINCT() applies to
  // the whole call and matters for aggregates: over the values 1, 1, 2 count(DISTINCT x) is 2 and
  // count(x) is 3. The parser knows no function names, so an unknown name or a wrong number of
  // arguments is found later.
  class  FunctionInvocationContext : public CypherParserContext {
  public:
    FunctionInvocationContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    InvocationNameContext *invocationName();
    antlr4::tree::TerminalNode *LPAREN();
    antlr4::tree::TerminalNode *RPAREN();
    antlr4::tree::TerminalNode *DISTINCT();
    ExpressionChainContext *expressionChain();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  FunctionInvocationContext* functionInvocation();

  // Restarts the precedence ladder from the top, which is how (1 + 2) * 3 can have an addition
  // below a multiplication. The grouping is already in the shape of the tree, so a consumer can
  // return the inner expression as it is.
  class  ParenthesizedExpressionContext : public CypherParserContext {
  public:
    ParenthesizedExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LPAREN();
    ExpressionContext *expression();
    antlr4::tree::TerminalNode *RPAREN();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ParenthesizedExpressionContext* parenthesizedExpression();

  // List predicate. The four keywords choose how the results are combined: ANY needs at least one
  // match, ALL needs every element, NONE needs zero and SINGLE exactly one. For x IN [1, 2, 3]
  // WHERE x > 2 one element matches, so ANY and SINGLE are true, and ALL and NONE are false.
  class  FilterWithContext : public CypherParserContext {
  public:
    FilterWithContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LPAREN();
    FilterExpressionContext *filterExpression();
    antlr4::tree::TerminalNode *RPAREN();
    antlr4::tree::TerminalNode *ANY();
    antlr4::tree::TerminalNode *NONE();
    antlr4::tree::TerminalNode *SINGLE();
    antlr4::tree::TerminalNode *ALL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  FilterWithContext* filterWith();

  // Builds a list with one value for each match of a path, as in [p = (a)-->(b) WHERE b.age > 30 |
  // b.name]. The filter is a direct child here, whereas in a list comprehension it is inside the
  // filter expression.
  class  PatternComprehensionContext : public CypherParserContext {
  public:
    PatternComprehensionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACK();
    RelationshipsChainPatternContext *relationshipsChainPattern();
    antlr4::tree::TerminalNode *STICK();
    ExpressionContext *expression();
    antlr4::tree::TerminalNode *RBRACK();
    LhsContext *lhs();
    WhereContext *where_();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  PatternComprehensionContext* patternComprehension();

  // A path used as an expression, for instance as a condition in WHERE. It is narrower than
  // PatternElemContext: there are no quantified groups and no outer parentheses.
  class  RelationshipsChainPatternContext : public CypherParserContext {
  public:
    RelationshipsChainPatternContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NodePatternContext *nodePattern();
    std::vector<PatternElemChainContext *> patternElemChain();
    PatternElemChainContext* patternElemChain(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RelationshipsChainPatternContext* relationshipsChainPattern();

  // Builds a list from a list. For [x IN [1, 2, 3] WHERE x > 1 | x * 10] the filter expression
  // keeps 2 and 3, and the part after the bar turns them into [20, 30].
  class  ListComprehensionContext : public CypherParserContext {
  public:
    ListComprehensionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACK();
    FilterExpressionContext *filterExpression();
    antlr4::tree::TerminalNode *RBRACK();
    antlr4::tree::TerminalNode *STICK();
    // The mapping after the bar, not the source list, which is filterExpression()->expression().
    // Null when there is no bar; the kept elements are then returned unchanged.
    ExpressionContext *expression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ListComprehensionContext* listComprehension();

  // The shared "x IN list WHERE condition" part of list predicates and list comprehensions. The
  // variable is visible in the condition and in the mapping of the enclosing comprehension, but
  // the list itself is evaluated outside its scope. IN here introduces the variable and is not the
  // membership test.
  class  FilterExpressionContext : public CypherParserContext {
  public:
    FilterExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SymbolContext *symbol();
    antlr4::tree::TerminalNode *IN();
    ExpressionContext *expression();
    WhereContext *where_();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  FilterExpressionContext* filterExpression();

  // The fixed form count(*). It has no operand because it counts rows, including those with null
  // values, which count(x) leaves out.
  class  CountAllContext : public CypherParserContext {
  public:
    CountAllContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *COUNT();
    antlr4::tree::TerminalNode *LPAREN();
    antlr4::tree::TerminalNode *MULT();
    antlr4::tree::TerminalNode *RPAREN();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  CountAllContext* countAll();

  // One or more expressions separated by commas, used for arguments, list elements and delete
  // targets. There is no empty chain; the parent has a null accessor in that case.
  class  ExpressionChainContext : public CypherParserContext {
  public:
    ExpressionChainContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ExpressionContext *> expression();
    ExpressionContext* expression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ExpressionChainContext* expressionChain();

  // Both forms of CASE: with a subject that is compared with each WHEN value, and without one,
  // where every WHEN holds its own condition. The first matching branch wins, so the order has to
  // be kept.
  class  CaseExpressionContext : public CypherParserContext {
  public:
    CaseExpressionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CASE();
    antlr4::tree::TerminalNode *END();
    // Subject, conditions, results and default share one list. A subject exists when the count
    // minus twice the number of WHEN tokens, minus one if ELSE() is set, leaves 1. CASE x WHEN 1
    // THEN 'a' ELSE 'b' END has 4 expressions: 4 - 2 - 1 = 1, so expression(0) is x and the
    // branches start at index 1. Without a subject they start at index 0.
    std::vector<ExpressionContext *> expression();
    ExpressionContext* expression(size_t i);
    std::vector<antlr4::tree::TerminalNode *> WHEN();
    antlr4::tree::TerminalNode* WHEN(size_t i);
    std::vector<antlr4::tree::TerminalNode *> THEN();
    antlr4::tree::TerminalNode* THEN(size_t i);
    // Null when there is no default. The result is then null if no branch matches, and the last
    // expression belongs to the last THEN.
    antlr4::tree::TerminalNode *ELSE();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  CaseExpressionContext* caseExpression();

  // A query parameter, named as in $name or numbered as in $0. Only the key is in the tree; the
  // value is supplied at run time, so two queries that differ just in parameter values give the
  // same tree.
  class  ParameterContext : public CypherParserContext {
  public:
    ParameterContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *DOLLAR();
    SymbolContext *symbol();
    NumLitContext *numLit();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ParameterContext* parameter();

  // Choice node for constants. NULL_W() is a token directly on this node, while the other kinds
  // have a rule of their own. Lists and maps count as literals although their elements are general
  // expressions, so a literal is not necessarily constant: [n.x, 1] depends on n.
  class  LiteralContext : public CypherParserContext {
  public:
    LiteralContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    BoolLitContext *boolLit();
    NumLitContext *numLit();
    antlr4::tree::TerminalNode *NULL_W();
    StringLitContext *stringLit();
    CharLitContext *charLit();
    ListLitContext *listLit();
    MapLitContext *mapLit();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  LiteralContext* literal();

  // Hop count of a variable-length relationship: *, *2, *1..3 and the half-open forms. With no
  // numbers and no RANGE() the star stands alone and gives no bounds.
  class  RangeLitContext : public CypherParserContext {
  public:
    RangeLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *MULT();
    // With one number and RANGE() null, as in *2, the count is exact. With one number and a range,
    // it is the lower bound in *2.. and the upper bound in *..2, yet numLit(0) in both, so compare
    // its position with that of RANGE().
    std::vector<NumLitContext *> numLit();
    NumLitContext* numLit(size_t i);
    antlr4::tree::TerminalNode *RANGE();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  RangeLitContext* rangeLit();

  // Test TRUE() or FALSE() instead of comparing the text, so that the result does not depend on
  // how the word was written.
  class  BoolLitContext : public CypherParserContext {
  public:
    BoolLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *FALSE();
    antlr4::tree::TerminalNode *TRUE();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  BoolLitContext* boolLit();

  // The number is kept as token text and not converted. Overflow therefore does not show up during
  // parsing; whoever converts the text must handle values that do not fit.
  class  NumLitContext : public CypherParserContext {
  public:
    NumLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *DIGIT();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NumLitContext* numLit();

  // Holds the string as the lexer matched it. No unescaping happens in the tree, so consumers have
  // to process the raw text before using it as a value.
  class  StringLitContext : public CypherParserContext {
  public:
    StringLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *STRING_LITERAL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  StringLitContext* stringLit();

  // A literal kind with its own token, separate from string literals. LiteralContext offers both,
  // so code that reads text constants has to look at stringLit() and charLit().
  class  CharLitContext : public CypherParserContext {
  public:
    CharLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *CHAR_LITERAL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  CharLitContext* charLit();

  // List in brackets. For [] expressionChain() is null, which means an empty list and not an
  // error.
  class  ListLitContext : public CypherParserContext {
  public:
    ListLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACK();
    antlr4::tree::TerminalNode *RBRACK();
    ExpressionChainContext *expressionChain();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ListLitContext* listLit();

  // Map in braces. mapPair() is empty for {}. Two pairs with the same key both stay in the tree,
  // so the consumer decides whether the later one wins or the query is refused.
  class  MapLitContext : public CypherParserContext {
  public:
    MapLitContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *LBRACE();
    antlr4::tree::TerminalNode *RBRACE();
    std::vector<MapPairContext *> mapPair();
    MapPairContext* mapPair(size_t i);
    std::vector<antlr4::tree::TerminalNode *> COMMA();
    antlr4::tree::TerminalNode* COMMA(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MapLitContext* mapLit();

  // One key with its value. The key is a name and not an expression, so a word such as ORDER can
  // be a key unquoted, but a key cannot be computed or passed as a parameter.
  class  MapPairContext : public CypherParserContext {
  public:
    MapPairContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    antlr4::tree::TerminalNode *COLON();
    ExpressionContext *expression();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  MapPairContext* mapPair();

  // Used where the position alone shows that a name is meant: labels, relationship types, property
  // names, map keys. It therefore accepts reserved words as well as symbols. n.LIMIT is a property
  // lookup, while LIMIT as a variable is refused because variables go through symbol().
  class  NameContext : public CypherParserContext {
  public:
    NameContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SymbolContext *symbol();
    ReservedWordContext *reservedWord();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  NameContext* name();

  // Identifier for variables, aliases and parts of function names. Besides ID and the escaped form
  // it admits a few keywords, which lets COUNT be read as a function name and ANY as a variable.
  // Take the text from the node with getText(), since which of the tokens is present varies.
  class  SymbolContext : public CypherParserContext {
  public:
    SymbolContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *FILTER();
    antlr4::tree::TerminalNode *EXTRACT();
    antlr4::tree::TerminalNode *COUNT();
    antlr4::tree::TerminalNode *ANY();
    antlr4::tree::TerminalNode *NONE();
    antlr4::tree::TerminalNode *SINGLE();
    antlr4::tree::TerminalNode *END();
    antlr4::tree::TerminalNode *ID();
    antlr4::tree::TerminalNode *ESC_LITERAL();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  SymbolContext* symbol();

  // Keywords allowed as names but not as variables. A new lexer keyword has to be added here or to
  // the symbol rule, or existing queries that use the word as a label or property stop parsing.
  // CALL and YIELD are in neither list, so as names they need the escaped form.
  class  ReservedWordContext : public CypherParserContext {
  public:
    ReservedWordContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ALL();
    antlr4::tree::TerminalNode *ASC();
    antlr4::tree::TerminalNode *ASCENDING();
    antlr4::tree::TerminalNode *BY();
    antlr4::tree::TerminalNode *CREATE();
    antlr4::tree::TerminalNode *DELETE();
    antlr4::tree::TerminalNode *DESC();
    antlr4::tree::TerminalNode *DESCENDING();
    antlr4::tree::TerminalNode *DETACH();
    antlr4::tree::TerminalNode *EXISTS();
    antlr4::tree::TerminalNode *EXPLAIN();
    antlr4::tree::TerminalNode *LIMIT();
    antlr4::tree::TerminalNode *MATCH();
    antlr4::tree::TerminalNode *MERGE();
    antlr4::tree::TerminalNode *ON();
    antlr4::tree::TerminalNode *OPTIONAL();
    antlr4::tree::TerminalNode *ORDER();
    antlr4::tree::TerminalNode *REMOVE();
    antlr4::tree::TerminalNode *RETURN();
    antlr4::tree::TerminalNode *SET();
    antlr4::tree::TerminalNode *SKIP_W();
    antlr4::tree::TerminalNode *WHERE();
    antlr4::tree::TerminalNode *WITH();
    antlr4::tree::TerminalNode *UNION();
    antlr4::tree::TerminalNode *UNWIND();
    antlr4::tree::TerminalNode *AND();
    antlr4::tree::TerminalNode *AS();
    antlr4::tree::TerminalNode *CONTAINS();
    antlr4::tree::TerminalNode *DISTINCT();
    antlr4::tree::TerminalNode *ENDS();
    antlr4::tree::TerminalNode *IN();
    antlr4::tree::TerminalNode *INDEX();
    antlr4::tree::TerminalNode *IS();
    antlr4::tree::TerminalNode *NOT();
    antlr4::tree::TerminalNode *OR();
    antlr4::tree::TerminalNode *STARTS();
    antlr4::tree::TerminalNode *XOR();
    antlr4::tree::TerminalNode *SHORTEST_PATH();
    antlr4::tree::TerminalNode *FALSE();
    antlr4::tree::TerminalNode *TRUE();
    antlr4::tree::TerminalNode *NULL_W();
    // CONSTRAINT, DO, FOR, REQUIRE, MANDATORY, SCALAR, OF, ADD and DROP occur in no other rule of
    // this parser. They are tokens of their own, so without these entries they could not be used
    // as labels or property names either.
    antlr4::tree::TerminalNode *CONSTRAINT();
    antlr4::tree::TerminalNode *DO();
    antlr4::tree::TerminalNode *FOR();
    antlr4::tree::TerminalNode *REQUIRE();
    antlr4::tree::TerminalNode *UNIQUE();
    antlr4::tree::TerminalNode *CASE();
    antlr4::tree::TerminalNode *WHEN();
    antlr4::tree::TerminalNode *THEN();
    antlr4::tree::TerminalNode *ELSE();
    antlr4::tree::TerminalNode *MANDATORY();
    antlr4::tree::TerminalNode *SCALAR();
    antlr4::tree::TerminalNode *OF();
    antlr4::tree::TerminalNode *ADD();
    antlr4::tree::TerminalNode *DROP();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;

    virtual antlrcpp::Any accept(antlr4::tree::ParseTreeVisitor *visitor) override;
   
  };

  ReservedWordContext* reservedWord();


private:
  // Prediction cache with one DFA for each decision point of the grammar. It fills up as queries
  // are parsed and is shared by all instances, so later parsers profit from what earlier ones
  // worked out, and its memory use grows with the variety of the input.
  static std::vector<antlr4::dfa::DFA> _decisionToDFA;
  // Holds prediction contexts so that equal ones are stored once. It is shared for the same reason
  // as the DFA list, and the two refer to the same contexts, so they belong together.
  static antlr4::atn::PredictionContextCache _sharedContextCache;
  static std::vector<std::string> _ruleNames;
  // Derived from the vocabulary for the deprecated getTokenNames(): the literal spelling if there
  // is one, otherwise the symbolic name. It is filled after the vocabulary is ready.
  static std::vector<std::string> _tokenNames;

  // Both name lists are indexed by token type, with an empty entry where a token has no name of
  // that kind. A list that is out of step with the token enum would put wrong words into error
  // messages.
  static std::vector<std::string> _literalNames;
  static std::vector<std::string> _symbolicNames;
  // Built from the literal and symbolic name lists, so it depends on them being initialized first.
  // Static members are initialized in the order of their definitions, not of these declarations.
  static antlr4::dfa::Vocabulary _vocabulary;
  // The grammar as a state machine, read back from the serialized form. The prediction engine and
  // the DFAs refer to its states, so it must stay in place as long as a parser exists.
  static antlr4::atn::ATN _atn;
  // Compact form of the grammar, written by the ANTLR tool. The runtime checks its version when
  // reading it, so tool and runtime have to match. It encodes token types and rule indexes, which
  // is why grammar changes call for regenerating and not for editing this class.
  static std::vector<uint16_t> _serializedATN;


  // Its constructor does the one-time setup: it decodes the serialized ATN and creates a DFA for
  // each decision. This has to happen before a parser is constructed, since the parser's
  // prediction engine takes references to those tables.
  struct Initializer {
    Initializer();
  };
};

}  // namespace lumora_query
