#include "exec/expr/held_constants.h"

#include <type_traits>

#include "exec/expr/expr_children.h"
#include "values/function_table.h"

namespace lumora_query::exec {
namespace {

using E = ast::ReturnExpr;

// A temporal constructor given a map may read the clock for the fields it
// leaves out (`date({timezone: 'UTC'})`).
bool map_argument(const E& arg) {
  if (arg.is<E::MapLit>()) return true;
  const auto* param = arg.as<E::ParamValue>();
  return param != nullptr && param->value->is<lumora_graph::PropertyMap>();
}

// Whether a call of constant arguments returns the same value every time.
// The executor's own calls (aggregates, startNode, endNode, type) and the
// clock readings are never held.
bool deterministic_call(const E::Call& call) {
  if (call.distinct) return false;
  const FunctionSignature* function = find_function(call.name);
  if (function == nullptr) return false;
  switch (function->builtin) {
    case Builtin::None:
    case Builtin::Type:
    case Builtin::Rand:
    case Builtin::ClockDate:
    case Builtin::ClockTime:
    case Builtin::ClockLocalTime:
    case Builtin::ClockLocalDateTime:
    case Builtin::ClockDateTime:
      return false;
    case Builtin::Date:
    case Builtin::Time:
    case Builtin::LocalTime:
    case Builtin::LocalDateTime:
    case Builtin::DateTime:
      return call.args.size() == 1 && !map_argument(call.args.front());
    default:
      return true;
  }
}

// Whether the node itself, its children aside, may be part of a constant.
// A comprehension binds a name its parts read, so it never is (its parts
// that read nothing still are).
bool constant_kind(const E& expr) {
  return std::visit(
      [](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, E::Call>) {
          return deterministic_call(n);
        } else {
          return std::is_same_v<T, E::Lit> || std::is_same_v<T, E::ParamValue> || std::is_same_v<T, E::PropOf> ||
                 std::is_same_v<T, E::Case> || std::is_same_v<T, E::Arith> || std::is_same_v<T, E::Neg> ||
                 std::is_same_v<T, E::ListLit> || std::is_same_v<T, E::Index> || std::is_same_v<T, E::Slice> ||
                 std::is_same_v<T, E::MapLit> || std::is_same_v<T, E::And> || std::is_same_v<T, E::Or> ||
                 std::is_same_v<T, E::Xor> || std::is_same_v<T, E::Not> || std::is_same_v<T, E::Compare> ||
                 std::is_same_v<T, E::IsNull> || std::is_same_v<T, E::In>;
        }
      },
      expr.node);
}

}  // namespace

HeldConstants::HeldConstants(const ast::ReturnExpr& root) { collect(root); }

HeldConstants::HeldConstants(const ast::Expr& predicate) { collect(predicate); }

// Whether `expr` is constant. Its largest constant subtrees are slots: a
// constant node replaces the slots of its children by its own.
bool HeldConstants::collect(const ast::ReturnExpr& expr) {
  if (const auto* comprehension = expr.as<E::PatternComprehension>()) sites_.push_back(Site{&*comprehension->pattern});
  const std::size_t mark = slots_.size();
  bool constant = constant_kind(expr);
  each_child(expr, Comprehensions::Enter, [&](const E& child) {
    if (!collect(child)) constant = false;
  });
  if (!constant) return false;
  slots_.resize(mark);
  if (!expr.is<E::Lit>()) slots_.push_back(Slot{&expr, std::nullopt, 0});
  return true;
}

void HeldConstants::collect(const ast::Expr& predicate) {
  using X = ast::Expr;
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, X::And> || std::is_same_v<T, X::Or>) {
          collect(*e.lhs);
          collect(*e.rhs);
        } else if constexpr (std::is_same_v<T, X::Not>) {
          collect(*e.operand);
        } else if constexpr (std::is_same_v<T, X::GeneralCompare>) {
          collect(e.lhs);
          collect(e.rhs);
        } else if constexpr (std::is_same_v<T, X::GeneralIsNull>) {
          collect(e.operand);
        } else if constexpr (std::is_same_v<T, X::GeneralBare>) {
          collect(e.expr);
        } else if constexpr (std::is_same_v<T, X::Pattern>) {
          sites_.push_back(Site{&e.pattern});
        } else if constexpr (std::is_same_v<T, X::Exists>) {
          sites_.push_back(Site{&*e.pattern});
        }
      },
      predicate.node);
}

}  // namespace lumora_query::exec
