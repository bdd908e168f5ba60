// Reading clauses (MATCH, UNWIND, in-query CALL) and projections (WITH,
// RETURN, ORDER BY, SKIP, LIMIT).

#include <fmt/format.h>

#include "ast/ast_builder.h"
#include "ast/builder_support.h"
#include "ast/expression_forms.h"

namespace lumora_query::ast {

// Turns one MATCH into one QueryPart for each linear pattern left after grouping. Comma-separated
// patterns that stay apart therefore give several parts, which share the optional flag and are
// tied together by `continues_clause`.
Built<std::vector<QueryPart>> AstBuilder::build_match(P::MatchStContext* match) {
  const bool optional = match->OPTIONAL() != nullptr;
  P::PatternWhereContext* pattern_where = need(match->patternWhere(), "matchSt always has a patternWhere");

  // The WHERE is built first, so its error wins over the pattern's.
  std::optional<Expr> where_clause;
  if (P::WhereContext* where = pattern_where->where_()) {
    AST_TRY(predicate, build_where_as_expr(where));
    where_clause = std::move(predicate);
  }

  P::PatternContext* pattern = need(pattern_where->pattern(), "patternWhere always has a pattern");
  std::vector<Pattern> parts;
  std::optional<std::string> path_var;
  bool shortest_path = false;
  // Position of the part counted from 1, needed only to insist that shortestPath() comes first.
  std::size_t number = 0;
  for (P::PatternPartContext* part : pattern->patternPart()) {
    ++number;
    P::PatternElemContext* elem = nullptr;
    if (P::ShortestPathWrapperContext* wrapper = part->shortestPathWrapper()) {
      // Refuses `(a), shortestPath(...)`. The reverse order gets past this point and is judged
      // after grouping, by the number of linear patterns and hops that remain.
      if (number != 1) {
        return std::unexpected(
            QueryError::syntax("shortestPath() must be the first (and only) comma-separated pattern"));
      }
      elem = need(wrapper->patternElem(), "shortestPathWrapper always has a patternElem");
      shortest_path = true;
    } else {
      elem = need(part->patternElem(), "patternPart always has a patternElem when shortestPathWrapper is absent");
    }
    AST_TRY(built, build_pattern_elem(elem));
    parts.push_back(std::move(built));
    if (part->ASSIGN() != nullptr) {
      // The clause has room for a single path name, so a second `p = ...` is refused whichever
      // parts the two stand on.
      if (path_var) {
        return std::unexpected(
            QueryError::syntax("at most one comma-separated pattern part can have a named-path variable"));
      }
      path_var = symbol_text(need(part->symbol(), "patternPart with ASSIGN always has a symbol"));
    }
  }

  // The size is checked over all parts together, and before grouping takes them over.
  AST_TRY_VOID(check_pattern_size(parts, pattern));
  AST_TRY(linear, group_into_linear_patterns(std::move(parts)));
  // With one linear pattern left, shortestPath() needs exactly one hop and that hop needs a range:
  // `(a)-[:T*..5]-(b)` passes, `(a)-[:T]-(b)` fails for lack of a range, and a chain of two hops
  // fails on the count. `front()` relies on grouping returning at least one pattern.
  if (linear.size() < 2 && shortest_path) {
    const auto& hops = linear.front().hops;
    if (hops.size() != 1 || !hops.front().first.hop_range) {
      return std::unexpected(QueryError::syntax(
          "shortestPath() requires exactly one variable-length relationship pattern (e.g. (a)-[:TYPE*..5]-(b))"));
    }
  }
  // A path has to lie within one linear pattern. Past this check, a path name or a shortestPath
  // flag implies that there is exactly one part, which the loop below depends on.
  if (linear.size() >= 2 && (shortest_path || path_var)) {
    return std::unexpected(QueryError::syntax("a named path/shortestPath() can't span a comma-separated cross join"));
  }

  std::vector<QueryPart> out;
  const std::size_t n = linear.size();
  // For three linear patterns, `continues_clause` is false, true, true, and the WHERE lands on the
  // third.
  for (std::size_t j = 0; j < n; ++j) {
    QueryPart part;
    part.optional = optional;
    // The path fields go on the first part only; by the check above it is the sole part whenever
    // they are set.
    if (j == 0) {
      part.path_var = path_var;
      part.shortest_path = shortest_path;
    }
    part.pattern = std::move(linear[j]);
    // The condition may name variables from several of the patterns, so it waits for the last
    // part, when they have all been matched. The test also holds just once, so the value is moved
    // out a single time.
    if (j == n - 1) part.where_clause = std::move(where_clause);
    part.continues_clause = j > 0;
    out.push_back(std::move(part));
  }
  return out;
}

// `UNWIND xs AS x` gives the source `xs` and the variable `x`. The two trailing fields of the
// clause are left empty at this stage.
Built<UnwindClause> AstBuilder::build_unwind(P::UnwindStContext* unwind) {
  AST_TRY(source, build_expression(need(unwind->expression(), "unwindSt always has an expression")));
  std::string var = symbol_text(need(unwind->symbol(), "unwindSt always has a symbol"));
  return UnwindClause{UnwindSource{std::move(source)}, std::move(var), std::nullopt, std::nullopt};
}

// Appends to the caller's list. In each branch everything that can fail is built before the first
// push, so an error leaves `clauses` as it was.
Built<void> AstBuilder::append_reading_statement(P::ReadingStatementContext* reading,
                                                 std::vector<QueryClause>& clauses) {
  if (P::MatchStContext* match = reading->matchSt()) {
    AST_TRY(parts, build_match(match));
    // One MATCH can add several clauses here, so the number of clauses may exceed the number of
    // reading statements.
    for (QueryPart& part : parts) clauses.push_back(QueryClause::Match{std::move(part)});
    return {};
  }
  if (P::UnwindStContext* unwind = reading->unwindSt()) {
    AST_TRY(clause, build_unwind(unwind));
    clauses.push_back(QueryClause::Unwind{std::move(clause)});
    return {};
  }
  if (P::QueryCallStContext* call = reading->queryCallSt()) {
    std::string name =
        invocation_name_text(need(call->invocationName(), "queryCallSt always has an invocationName"));
    // Inside a query the parentheses are required, so the argument list is always set, unlike in a
    // standalone call.
    AST_TRY(args, build_call_args(need(call->parenExpressionChain(), "queryCallSt always has a parenExpressionChain")));
    std::optional<CallYield> yield_items;
    if (P::YieldItemsContext* items = call->yieldItems()) {
      AST_TRY(built, build_yield_items(items));
      yield_items = std::move(built);
    }
    clauses.push_back(QueryClause::Call{CallClause{std::move(name), std::move(args), std::nullopt, std::move(yield_items)}});
    return {};
  }
  broken("readingStatement is matchSt | unwindSt | queryCallSt");
}

// Used by both WITH and RETURN. An item without AS keeps an empty alias; no name is derived for it
// here.
Built<std::vector<ReturnItem>> AstBuilder::build_projection_items(P::ProjectionItemsContext* items) {
  std::vector<ReturnItem> out;
  for (P::ProjectionItemContext* item : items->projectionItem()) {
    AST_TRY(expr, build_expression(need(item->expression(), "projectionItem always has an expression")));
    std::optional<std::string> alias;
    if (P::SymbolContext* symbol = item->symbol()) alias = symbol_text(symbol);
    out.push_back(ReturnItem{std::move(expr), std::move(alias)});
  }
  return out;
}

// Unlike RETURN, WITH may combine the star with further items: `WITH *, 1 AS x` sets `star` and
// also stores one item.
Built<WithClause> AstBuilder::build_with(P::WithStContext* with) {
  P::ProjectionBodyContext* body = need(with->projectionBody(), "withSt always has a projectionBody");
  P::ProjectionItemsContext* items = need(body->projectionItems(), "projectionBody always has projectionItems");
  WithClause out;
  out.distinct = body->DISTINCT() != nullptr;
  out.star = items->MULT() != nullptr;
  AST_TRY(built_items, build_projection_items(items));
  out.items = std::move(built_items);
  AST_TRY(order_skip_limit, build_order_skip_limit(body));
  out.order_by = std::move(order_skip_limit.order_by);
  out.skip = std::move(order_skip_limit.skip);
  out.limit = std::move(order_skip_limit.limit);
  if (P::WhereContext* where = with->where_()) {
    AST_TRY(predicate, build_expression(need(where->expression(), "where always has an expression")));
    // WITH has its own condition type, so this goes through `return_expr_to_with_expr` and not
    // through `build_where_as_expr`, which serves the pattern clauses.
    out.where_clause = return_expr_to_with_expr(std::move(predicate));
  }
  return out;
}

Built<ParsedReturnClause> AstBuilder::build_return(P::ReturnStContext* ret) {
  P::ProjectionBodyContext* body = need(ret->projectionBody(), "returnSt always has a projectionBody");
  P::ProjectionItemsContext* items = need(body->projectionItems(), "projectionBody always has projectionItems");
  const bool distinct = body->DISTINCT() != nullptr;
  // Starts empty because the tail has two shapes. Both branches either set it or return an error,
  // so it holds a value when it is dereferenced at the end.
  std::optional<Tail> tail;
  if (items->MULT() != nullptr) {
    // The star and explicit items exclude each other here, because the tail is either a ReturnStar
    // or a list, with no form that carries both.
    if (!items->projectionItem().empty()) {
      return std::unexpected(QueryError::syntax("RETURN * can't be combined with additional items"));
    }
    tail = Tail::ReturnStar{distinct};
  } else {
    AST_TRY(built_items, build_projection_items(items));
    tail = Tail::Return{std::move(built_items), distinct};
  }
  AST_TRY(order_skip_limit, build_order_skip_limit(body));
  return ParsedReturnClause{std::move(*tail), std::move(order_skip_limit.order_by), std::move(order_skip_limit.skip),
                            std::move(order_skip_limit.limit)};
}

// Shared by WITH and RETURN. Each part that isn't written leaves its field empty, so callers can
// tell a missing LIMIT from any given value.
Built<OrderSkipLimit> AstBuilder::build_order_skip_limit(P::ProjectionBodyContext* body) {
  OrderSkipLimit out;
  if (P::OrderStContext* order = body->orderSt()) {
    OrderBy items;
    for (P::OrderItemContext* item : order->orderItem()) {
      AST_TRY(expr, build_expression(need(item->expression(), "orderItem always has an expression")));
      // Only the descending keywords are looked for. Ascending order is the default, whether it is
      // spelled out or not.
      const bool desc = item->DESC() != nullptr || item->DESCENDING() != nullptr;
      items.emplace_back(std::move(expr), desc ? SortDir::Desc : SortDir::Asc);
    }
    out.order_by = std::move(items);
  }
  if (P::SkipStContext* skip = body->skipSt()) {
    AST_TRY(expr, build_expression(need(skip->expression(), "skipSt always has an expression")));
    // SKIP and LIMIT are kept as whole expressions; that they yield a usable number is not checked
    // at this point.
    out.skip = std::move(expr);
  }
  if (P::LimitStContext* limit = body->limitSt()) {
    AST_TRY(expr, build_expression(need(limit->expression(), "limitSt always has an expression")));
    out.limit = std::move(expr);
  }
  return out;
}

// Procedure calls.

Built<Statement> AstBuilder::build_standalone_call(P::StandaloneCallContext* call) {
  std::string name =
      invocation_name_text(need(call->invocationName(), "standaloneCall always has an invocationName"));
  // Stays empty for `CALL p` without parentheses, which keeps it distinct from `CALL p()`, where
  // an argument list is built.
  std::optional<std::vector<ReturnExpr>> args;
  if (P::ParenExpressionChainContext* paren = call->parenExpressionChain()) {
    AST_TRY(built, build_call_args(paren));
    args = std::move(built);
  }
  std::optional<CallYield> yield_items;
  // Three outcomes: `YIELD *` gives Star, listed columns give Items, and no YIELD leaves the
  // optional empty.
  if (call->MULT() != nullptr) {
    yield_items = CallYield::Star{};
  } else if (P::YieldItemsContext* items = call->yieldItems()) {
    AST_TRY(built, build_yield_items(items));
    yield_items = std::move(built);
  }
  return Statement::StandaloneCall{CallClause{std::move(name), std::move(args), std::nullopt, std::move(yield_items)}};
}

Built<std::vector<ReturnExpr>> AstBuilder::build_call_args(P::ParenExpressionChainContext* args) {
  // The chain is passed on without `need`, so the case of empty parentheses is left to
  // `build_expression_chain`, just as for function calls.
  return build_expression_chain(args->expressionChain());
}

// Stores each column as a pair of name and optional alias: `YIELD a AS b, c` gives (a, b) and (c,
// none). The WHERE after the list is kept with the columns, not as a clause of its own.
Built<CallYield::Items> AstBuilder::build_yield_items(P::YieldItemsContext* items) {
  CallYield::Items out;
  for (P::YieldItemContext* item : items->yieldItem()) {
    const auto symbols = item->symbol();
    if (symbols.size() == 1) {
      out.columns.emplace_back(symbol_text(symbols[0]), std::nullopt);
    } else if (symbols.size() == 2) {
      out.columns.emplace_back(symbol_text(symbols[0]), symbol_text(symbols[1]));
    } else {
      broken(fmt::format("internal error: entered unreachable code: yieldItem always has 1 or 2 symbols, got {}",
                         symbols.size()));
    }
  }
  if (P::WhereContext* where = items->where_()) {
    AST_TRY(predicate, build_where_as_expr(where));
    out.where_clause = std::move(predicate);
  }
  return out;
}

}  // namespace lumora_query::ast
