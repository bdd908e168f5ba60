#pragma once

// Small helpers shared by the builder's sources.

#include <cstddef>
#include <string>
#include <string_view>

#include "antlr4-runtime.h"
#include "ast/ast_builder.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::ast {

// A parse-tree shape the grammar rules out.
[[noreturn]] inline void broken(std::string message) { throw InternalError(std::move(message)); }

// `child`, which the grammar guarantees; otherwise a broken invariant.
template <class T>
T* need(T* child, std::string_view what) {
  if (child == nullptr) broken(std::string(what));
  return child;
}

// An optional expression as an optional owned child.
inline std::optional<Box<ReturnExpr>> boxed(std::optional<ReturnExpr> expr) {
  if (!expr) return std::nullopt;
  return Box<ReturnExpr>(std::move(*expr));
}

// Height of a tree value: the longest chain of nested nodes in it.
std::size_t tree_height(const ReturnExpr& expr);
std::size_t tree_height(const Expr& expr);
std::size_t tree_height(const Pattern& pattern);
std::size_t tree_height(const Statement& statement);

// Refuses a tree of `height` deeper than kMaxTreeDepth, at the position of `at`.
Built<void> check_height(std::size_t height, antlr4::ParserRuleContext* at);

}  // namespace lumora_query::ast

// Propagates the error of a Built<T> expression; otherwise binds its value.
#define AST_TRY(name, expr)                                              \
  auto name##_built = (expr);                                            \
  if (!name##_built) return std::unexpected(std::move(name##_built.error())); \
  auto name = std::move(*name##_built)

#define AST_TRY_VOID(expr)                                        \
  do {                                                            \
    auto built_ = (expr);                                         \
    if (!built_) return std::unexpected(std::move(built_.error())); \
  } while (0)
