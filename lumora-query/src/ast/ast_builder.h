#pragma once

// AstBuilder: turns an error-free parse tree into the statement tree. Each
// build_ step reads one grammar rule and returns its tree value or the first
// QueryError in build order (which is not always the first in the text: a
// MATCH's WHERE is built before its pattern). A parse-tree shape the grammar
// rules out is a broken invariant and throws InternalError.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"
#include "parser/generated/CypherParser.h"

namespace lumora_query::ast {

template <class T>
using Built = std::expected<T, QueryError>;

// A RETURN before it is placed: its tail is Return or ReturnStar.
struct ParsedReturnClause {
  Tail tail;
  std::optional<OrderBy> order_by;
  std::optional<ReturnExpr> skip;
  std::optional<ReturnExpr> limit;
};

// A DELETE before it is placed.
struct ParsedDelete {
  std::vector<ReturnExpr> items;
  bool detach = false;
};

struct OrderSkipLimit {
  std::optional<OrderBy> order_by;
  std::optional<ReturnExpr> skip;
  std::optional<ReturnExpr> limit;
};

// Name texts: backquotes removed, nothing unescaped, letter case kept.
std::string symbol_text(CypherParser::SymbolContext* symbol);
std::string name_text(CypherParser::NameContext* name);
std::string invocation_name_text(CypherParser::InvocationNameContext* name);

// The hop range of a rangeLit's text ("*", "*2", "*..5", "*2..5" ...).
Built<HopRange> parse_rel_range(std::string_view text);

// Joins comma-separated parts whose joining node variables match into chains.
Built<std::vector<Pattern>> group_into_linear_patterns(std::vector<Pattern> parts);

// Most nodes, relationships, labels and inline properties that the patterns
// of one MATCH or MERGE clause, or one pattern inside an expression, may have
// together. Such patterns are planned into one operator or predicate per
// element, and relationship uniqueness compares every pair of relationships.
inline constexpr std::size_t kMaxPatternSize = 256;

// Refuses patterns matched together (a MATCH or MERGE clause, a pattern in an
// expression) with more than kMaxPatternSize elements, at the position of `at`.
Built<void> check_pattern_size(std::span<const Pattern> patterns, antlr4::ParserRuleContext* at);

// Most MATCH, UNWIND and WITH clauses one query may have (a UNION part, with
// those of the EXISTS subqueries inside it). These hand their rows on one at
// a time, as nested row streams every row passes through, so their number
// bounds the stack a statement needs; the clauses that first collect every
// row before them are not limited.
inline constexpr std::size_t kMaxStreamedClauses = 500;

class AstBuilder {
 public:
  using P = CypherParser;

  // The statement of a `query` context.
  Built<Statement> build_query(P::QueryContext* query);

  // Query structure.
  Built<Statement> build_explain(P::ExplainStContext* explain);
  Statement build_create_index_st(P::CreateIndexStContext* create_index);
  Built<Statement> build_regular_query(P::RegularQueryContext* regular);
  Built<Statement> build_single_query(P::SingleQueryContext* single);
  Built<Statement> build_single_part_q(P::SinglePartQContext* single_part);
  Built<Statement> build_multi_part_q(P::MultiPartQContext* multi_part);

  // Reading clauses and projections.
  Built<std::vector<QueryPart>> build_match(P::MatchStContext* match);
  Built<UnwindClause> build_unwind(P::UnwindStContext* unwind);
  Built<void> append_reading_statement(P::ReadingStatementContext* reading, std::vector<QueryClause>& clauses);
  Built<WithClause> build_with(P::WithStContext* with);
  Built<ParsedReturnClause> build_return(P::ReturnStContext* ret);
  Built<OrderSkipLimit> build_order_skip_limit(P::ProjectionBodyContext* body);

  // Patterns.
  Built<NodePattern> build_node_pattern(P::NodePatternContext* node);
  Built<RelPattern> build_relation_detail(P::RelationDetailContext* detail);
  Built<RelPattern> build_relationship_pattern(P::RelationshipPatternContext* rel);
  Built<Pattern> build_pattern_elem(P::PatternElemContext* elem);
  Built<Pattern> build_relationships_chain_pattern(P::RelationshipsChainPatternContext* chain);
  Built<PropertyList> build_properties(P::PropertiesContext* properties);

  // Updating clauses.
  Built<std::vector<Pattern>> build_create(P::CreateStContext* create);
  Built<MergeClause> build_merge(P::MergeStContext* merge);
  Built<std::vector<SetItem>> build_set(P::SetStContext* set);
  Built<SetItem> build_set_item(P::SetItemContext* item);
  Built<std::vector<RemoveItem>> build_remove(P::RemoveStContext* remove);
  Built<RemoveItem> build_remove_item(P::RemoveItemContext* item);
  Built<ParsedDelete> build_delete(P::DeleteStContext* del);
  Built<QueryClause> build_updating_statement_as_clause(P::UpdatingStatementContext* updating);

  // Procedure calls.
  Built<Statement> build_standalone_call(P::StandaloneCallContext* call);
  Built<std::vector<ReturnExpr>> build_call_args(P::ParenExpressionChainContext* args);
  Built<CallYield::Items> build_yield_items(P::YieldItemsContext* items);

  // Operator levels.
  Built<ReturnExpr> build_expression(P::ExpressionContext* expr);
  Built<ReturnExpr> build_xor_expression(P::XorExpressionContext* expr);
  Built<ReturnExpr> build_and_expression(P::AndExpressionContext* expr);
  Built<ReturnExpr> build_not_expression(P::NotExpressionContext* expr);
  Built<ReturnExpr> build_comparison_expression(P::ComparisonExpressionContext* expr);
  Built<ReturnExpr> build_string_list_null_expression(P::StringListNullExpressionContext* expr);
  Built<ReturnExpr> build_add_sub_expression(P::AddSubExpressionContext* expr);
  Built<ReturnExpr> build_mult_div_expression(P::MultDivExpressionContext* expr);
  Built<ReturnExpr> build_power_expression(P::PowerExpressionContext* expr);
  Built<ReturnExpr> build_unary_add_sub_expression(P::UnaryAddSubExpressionContext* expr);

  // Atoms.
  Built<ReturnExpr> build_atomic_expression(P::AtomicExpressionContext* expr);
  Built<ReturnExpr> build_property_or_label_expression(P::PropertyOrLabelExpressionContext* expr);
  Built<ReturnExpr> build_property_expression(P::PropertyExpressionContext* expr);
  Built<ReturnExpr> build_atom(P::AtomContext* atom);
  Built<ReturnExpr> build_function_invocation(P::FunctionInvocationContext* call);
  Built<ReturnExpr> build_case_expression(P::CaseExpressionContext* expr);
  Built<ReturnExpr> build_list_comprehension(P::ListComprehensionContext* expr);
  Built<ReturnExpr> build_filter_with(P::FilterWithContext* expr);
  Built<ReturnExpr> build_pattern_comprehension(P::PatternComprehensionContext* expr);
  Built<ReturnExpr> build_subquery_exist(P::SubqueryExistContext* expr);

  // Literals.
  Built<ReturnExpr> build_literal(P::LiteralContext* literal);
  Built<Literal> build_num_lit(P::NumLitContext* num);
  Built<Literal> build_string_lit(P::StringLitContext* str);
  Built<Literal> build_char_lit(P::CharLitContext* chr);
  Literal build_bool_lit(P::BoolLitContext* boolean);
  Built<ReturnExpr> build_list_lit(P::ListLitContext* list);
  Built<ReturnExpr> build_map_lit(P::MapLitContext* map);
  ReturnExpr build_parameter(P::ParameterContext* parameter);

 private:
  // Adds the MATCH, UNWIND and WITH clauses of `single` to those of the
  // query being built and refuses the query once they pass kMaxStreamedClauses.
  Built<void> count_clauses(P::SingleQueryContext* single);

  std::size_t clauses_ = 0;  // see count_clauses

  struct FilterParts {
    std::string var;
    ReturnExpr source;
    std::optional<ReturnExpr> predicate;
  };
  Built<FilterParts> build_filter_expression(P::FilterExpressionContext* filter);
  Built<std::vector<ReturnExpr>> build_expression_chain(P::ExpressionChainContext* chain);
  Built<std::vector<ReturnItem>> build_projection_items(P::ProjectionItemsContext* items);
  Built<Expr> build_where_as_expr(P::WhereContext* where);
};

}  // namespace lumora_query::ast
