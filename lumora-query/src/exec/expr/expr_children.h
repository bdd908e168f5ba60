#pragma once

// Walks over the children of an expression, in check::collect_agg_nodes order.

#include <expected>
#include <type_traits>
#include <variant>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query::exec {

enum class Comprehensions : bool { Skip, Enter };

// Calls `each` on each child of `e` (ReturnExpr or const ReturnExpr) that is
// evaluated where `e` is; a pattern's are evaluated elsewhere and never
// visited. A comprehension's source, filter and projection are visited only
// with Comprehensions::Enter.
template <class Expr, class Each>
void each_child(Expr& e, Comprehensions comprehensions, Each&& each) {
  using E = ast::ReturnExpr;
  static_assert(std::is_same_v<std::remove_const_t<Expr>, E>);
  const auto maybe = [&each](auto& child) {
    if (child) each(**child);
  };
  const bool enter = comprehensions == Comprehensions::Enter;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, E::Arith> || std::is_same_v<T, E::And> || std::is_same_v<T, E::Or> ||
                      std::is_same_v<T, E::Xor> || std::is_same_v<T, E::Compare>) {
          each(*n.lhs);
          each(*n.rhs);
        } else if constexpr (std::is_same_v<T, E::Index>) {
          each(*n.base);
          each(*n.index);
        } else if constexpr (std::is_same_v<T, E::In>) {
          each(*n.element);
          each(*n.list);
        } else if constexpr (std::is_same_v<T, E::Neg> || std::is_same_v<T, E::Not> ||
                             std::is_same_v<T, E::IsNull>) {
          each(*n.operand);
        } else if constexpr (std::is_same_v<T, E::PropOf>) {
          each(*n.target);
        } else if constexpr (std::is_same_v<T, E::Slice>) {
          each(*n.base);
          maybe(n.from);
          maybe(n.to);
        } else if constexpr (std::is_same_v<T, E::ListLit>) {
          for (auto& item : n.items) each(item);
        } else if constexpr (std::is_same_v<T, E::MapLit>) {
          for (auto& entry : n.entries) each(entry.second);
        } else if constexpr (std::is_same_v<T, E::Case>) {
          maybe(n.test);
          for (auto& [when, then] : n.whens) {
            each(when);
            each(then);
          }
          maybe(n.else_);
        } else if constexpr (std::is_same_v<T, E::Call>) {
          for (auto& arg : n.args) each(arg);
        } else if constexpr (std::is_same_v<T, E::ListComp>) {
          if (!enter) return;
          each(*n.source);
          maybe(n.where_clause);
          maybe(n.project);
        } else if constexpr (std::is_same_v<T, E::Quantifier>) {
          if (!enter) return;
          each(*n.source);
          maybe(n.where_clause);
        }
      },
      e.node);
}

// Calls `f` on each child the aggregate searches descend into
// (comprehensions excepted); the first failure stops.
template <class F>
std::expected<void, QueryError> each_searched_child(ast::ReturnExpr& e, F&& f) {
  std::expected<void, QueryError> result;
  each_child(e, Comprehensions::Skip, [&](ast::ReturnExpr& child) {
    if (result) result = f(child);
  });
  return result;
}

}  // namespace lumora_query::exec
