#pragma once

// A mutable walk over the children of an expression that the aggregate
// searches descend into, in their order (check::collect_agg_nodes).

#include <expected>
#include <variant>

#include "lumora_query/ast.h"
#include "lumora_query/query_error.h"

namespace lumora_query::exec {

// Calls `f` on each child in check::collect_agg_nodes order (comprehensions
// and the forms without searched children excepted); the first failure stops.
template <class F>
std::expected<void, QueryError> each_searched_child(ast::ReturnExpr& e, F&& f) {
  using E = ast::ReturnExpr;
  std::expected<void, QueryError> result;
  auto one = [&](E& child) {
    if (result) result = f(child);
  };
  auto maybe = [&](std::optional<E::E>& child) {
    if (child) one(**child);
  };
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, E::Arith> || std::is_same_v<T, E::And> || std::is_same_v<T, E::Or> ||
                      std::is_same_v<T, E::Xor> || std::is_same_v<T, E::Compare>) {
          one(*n.lhs);
          one(*n.rhs);
        } else if constexpr (std::is_same_v<T, E::Index>) {
          one(*n.base);
          one(*n.index);
        } else if constexpr (std::is_same_v<T, E::In>) {
          one(*n.element);
          one(*n.list);
        } else if constexpr (std::is_same_v<T, E::Neg> || std::is_same_v<T, E::Not> ||
                             std::is_same_v<T, E::IsNull>) {
          one(*n.operand);
        } else if constexpr (std::is_same_v<T, E::PropOf>) {
          one(*n.target);
        } else if constexpr (std::is_same_v<T, E::Slice>) {
          one(*n.base);
          maybe(n.from);
          maybe(n.to);
        } else if constexpr (std::is_same_v<T, E::ListLit>) {
          for (E& item : n.items) one(item);
        } else if constexpr (std::is_same_v<T, E::MapLit>) {
          for (auto& entry : n.entries) one(entry.second);
        } else if constexpr (std::is_same_v<T, E::Case>) {
          maybe(n.test);
          for (auto& [when, then] : n.whens) {
            one(when);
            one(then);
          }
          maybe(n.else_);
        } else if constexpr (std::is_same_v<T, E::Call>) {
          for (E& arg : n.args) one(arg);
        }
      },
      e.node);
  return result;
}

}  // namespace lumora_query::exec
