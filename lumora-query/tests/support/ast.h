#pragma once

// Helpers for the statement-tree tests: a statement's tree or error as text,
// and the pieces of a tree that most cases look at.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lumora_query/ast.h"
#include "lumora_query/parse_antlr.h"

namespace lumora_query::testing {

// The statement's debug text, or its error's message.
inline std::string parse_text(std::string_view text) {
  auto parsed = parse_antlr(text);
  if (!parsed) return parsed.error().message();
  return ast::debug_text(*parsed);
}

// The first RETURN item of "RETURN <expr>" as debug text, or the error message.
inline std::string return_expr_text(std::string_view expr) {
  auto parsed = parse_antlr(std::string("RETURN ") + std::string(expr));
  if (!parsed) return parsed.error().message();
  const auto* match = parsed->as<ast::Statement::Match>();
  if (match == nullptr || !match->tail) return "not a RETURN: " + ast::debug_text(*parsed);
  const auto* ret = match->tail->as<ast::Tail::Return>();
  if (ret == nullptr || ret->items.empty()) return "not a RETURN: " + ast::debug_text(*parsed);
  return ast::debug_text(ret->items.front().expr);
}

// The WHERE of "MATCH <pattern> WHERE <expr> RETURN 1" as debug text, or the error message.
inline std::string where_text(std::string_view expr, std::string_view pattern = "(n)") {
  auto parsed = parse_antlr(fmt::format("MATCH {} WHERE {} RETURN 1", pattern, expr));
  if (!parsed) return parsed.error().message();
  const auto& clauses = parsed->as<ast::Statement::Match>()->clauses;
  const auto& part = clauses.back().as<ast::QueryClause::Match>()->part;
  return part.where_clause ? ast::debug_text(*part.where_clause) : "no WHERE";
}

}  // namespace lumora_query::testing
