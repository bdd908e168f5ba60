/*
 * Decides what a WITH or RETURN may project, names the columns and builds the scope that comes
 * out. Aggregating items are checked against the whole item list, then each item is inferred in
 * the incoming scope and its name and kind go into a fresh output scope. WITH goes on to check its
 * own WHERE and ORDER BY, while the ORDER BY of a RETURN is left to the caller, which uses the
 * validators exported here. The aggregate and rand() searches and the grouping checks share one
 * child walk, so they agree on which parts of an expression count.
 */
#include "check/projection.h"

#include <algorithm>

#include <fmt/format.h>

#include "lumora_base/ascii.h"

#include "ast/aggregate_names.h"
#include "check/infer.h"
#include "check/mentions.h"
#include "check/semantic.h"

namespace lumora_query::check {
namespace {

using E = ast::ReturnExpr;

// count(*) is a node type of its own, while the other aggregates are ordinary calls told apart by
// name, so both forms are tested.
bool is_aggregate_node(const E& expr) {
  if (expr.is<E::CountStar>()) return true;
  const auto* call = expr.as<E::Call>();
  return call != nullptr && ast::is_aggregate_name(call->name);
}

// Lowering the name makes RAND() and Rand() match too; a missed spelling would get past the checks
// on aggregate arguments and sort keys.
bool is_rand_call(const E& expr) {
  const auto* call = expr.as<E::Call>();
  return call != nullptr && lumora_base::ascii_lower(call->name) == "rand";
}

// Calls `visit` on each child that the searches descend into, in their order,
// until it returns true; returns whether it did. Variables, properties,
// literals, label tests, patterns, pattern comprehensions and EXISTS have no
// searched children; a comprehension's filter is never searched.
template <class F>
bool any_searched_child(const E& expr, F&& visit) {
  // An absent optional child counts as "not found", so a missing slice bound, projection or ELSE
  // is skipped and the walk goes on.
  auto one = [&](const E& child) { return visit(child); };
  auto maybe = [&](const std::optional<E::E>& child) { return child && visit(**child); };
  auto all = [&](const std::vector<E>& children) { return std::ranges::any_of(children, one); };
  if (const auto* n = expr.as<E::Arith>()) return one(*n->lhs) || one(*n->rhs);
  if (const auto* n = expr.as<E::Index>()) return one(*n->base) || one(*n->index);
  if (const auto* n = expr.as<E::And>()) return one(*n->lhs) || one(*n->rhs);
  if (const auto* n = expr.as<E::Or>()) return one(*n->lhs) || one(*n->rhs);
  if (const auto* n = expr.as<E::Xor>()) return one(*n->lhs) || one(*n->rhs);
  if (const auto* n = expr.as<E::Compare>()) return one(*n->lhs) || one(*n->rhs);
  if (const auto* n = expr.as<E::In>()) return one(*n->element) || one(*n->list);
  if (const auto* n = expr.as<E::Neg>()) return one(*n->operand);
  if (const auto* n = expr.as<E::Not>()) return one(*n->operand);
  if (const auto* n = expr.as<E::IsNull>()) return one(*n->operand);
  if (const auto* n = expr.as<E::PropOf>()) return one(*n->target);
  if (const auto* n = expr.as<E::Quantifier>()) return one(*n->source);
  if (const auto* n = expr.as<E::ListComp>()) return one(*n->source) || maybe(n->project);
  if (const auto* n = expr.as<E::Slice>()) return one(*n->base) || maybe(n->from) || maybe(n->to);
  if (const auto* n = expr.as<E::ListLit>()) return all(n->items);
  if (const auto* n = expr.as<E::MapLit>()) {
    return std::ranges::any_of(n->entries, [&](const auto& entry) { return visit(entry.second); });
  }
  // CASE goes in source order: the test, each WHEN with its THEN, then ELSE. Collected aggregates
  // and the first reported failure follow this order.
  if (const auto* n = expr.as<E::Case>()) {
    if (maybe(n->test)) return true;
    for (const auto& [when, then] : n->whens) {
      if (one(when) || one(then)) return true;
    }
    return maybe(n->else_);
  }
  if (const auto* n = expr.as<E::Call>()) return all(n->args);
  // A node type not named above is treated as a leaf. A new expression type with children has to
  // join the chain, or aggregates inside it go unnoticed.
  return false;
}

// The first failure among the searched children, in search order.
template <class F>
Checked<void> first_child_failure(const E& expr, F&& check) {
  // Starts as success and stays so when there are no searched children. A failure makes the lambda
  // return true, which ends the walk before another child can overwrite `result`.
  Checked<void> result;
  any_searched_child(expr, [&](const E& child) {
    result = check(child);
    return !result.has_value();
  });
  return result;
}

// An item that is not itself aggregating supplies `leaf` as a grouping key.
bool is_grouping_key(const E& leaf, std::span<const ast::ReturnItem> items) {
  // With count(*) AS total among the items, the leaf `total` matches by name, but that item
  // aggregates, so it is no key and the loop goes on.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches_leaf(leaf, i, items[i]) && !contains_aggregate(items[i].expr)) return true;
  }
  return false;
}

// Aggregating items count here, unlike in is_grouping_key: ORDER BY count(*) matches an item
// count(*), and ORDER BY total matches count(*) AS total.
bool matches_some_item(const E& expr, std::span<const ast::ReturnItem> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches_leaf(expr, i, items[i])) return true;
  }
  return false;
}

std::unexpected<QueryError> not_a_grouping_key(const E& expr) {
  return semantic(fmt::format(
      "{} is used alongside an aggregate function but isn't itself one of this RETURN/WITH's own items -- once "
      "any item aggregates, every other value used with it must be listed as its own explicit grouping key",
      ast::debug_text(expr)));
}

// Arguments are evaluated per row, so they are not held to the grouping keys: sum(n.age) needs no
// item n.age. The nested search is deep, so sum(1 + count(*)) is refused as well as sum(count(*)).
Checked<void> validate_aggregate_call(const E::Call& call) {
  const bool percentile = ast::is_percentile_name(call.name);
  if (percentile && call.args.size() != 2) {
    return semantic(
        fmt::format("{}() takes exactly two arguments (the value, then the percentile)", call.name));
  }
  if (!percentile && call.args.size() != 1) {
    return semantic(fmt::format(
        "{}() takes exactly one argument (use count(*) for a row count with no argument)", call.name));
  }
  for (const E& arg : call.args) {
    if (contains_aggregate(arg)) {
      return semantic(fmt::format("aggregate function '{}' can't take another aggregate as an argument", call.name));
    }
    if (contains_rand_call(arg)) {
      return semantic(fmt::format(
          "aggregate function '{}' can't take a non-deterministic expression (e.g. rand()) as an argument",
          call.name));
    }
  }
  return {};
}

// A variable that every row of one group shares: an item that is exactly
// that variable and does not aggregate.
bool is_grouped_variable(const std::string& name, std::span<const ast::ReturnItem> items) {
  return std::ranges::any_of(items, [&](const ast::ReturnItem& item) {
    // The expression is compared, not the output name: an item n AS m groups by n, so `n` passes
    // and `m` does not.
    const auto* var = item.expr.as<E::Var>();
    return var != nullptr && var->name == name;
  });
}

// An ORDER BY key without aggregate that matches no item becomes an extra
// grouping key; refuse one whose value can differ between rows of a group
// (so would split it): rand(), or a label test, pattern, EXISTS or
// comprehension that uses a variable of `scope` that is not grouped.
Checked<void> reject_group_splitting(const E& expr, std::span<const ast::ReturnItem> items, const Scope& scope) {
  if (is_rand_call(expr)) return not_a_grouping_key(expr);
  // These nodes are judged as a whole because the child walk does not show all the variables they
  // use: it stays out of patterns and EXISTS, and skips a comprehension's filter.
  const bool opaque = expr.is<E::HasLabel>() || expr.is<E::PatternPredicate>() ||
                      expr.is<E::PatternComprehension>() || expr.is<E::ExistsPattern>() ||
                      expr.is<E::ExistsSubquery>() || expr.is<E::ListComp>() || expr.is<E::Quantifier>();
  if (opaque) {
    Mentions mentions;
    collect_mentions(expr, mentions);
    if (mentions.rand_call != nullptr) return not_a_grouping_key(*mentions.rand_call);
    for (const std::string& name : mentions.names) {
      // With the items n.city and count(*), ORDER BY n:Person uses n, which is in scope but is no
      // item, so rows of one city could get different keys and the entry is refused. With n itself
      // as an item it passes.
      if (scope.contains(name) && !is_grouped_variable(name, items)) return not_a_grouping_key(expr);
    }
    return {};
  }
  // Plain variables and properties end here as leaves and pass, because
  // validate_order_by_composed_expr has already held them to the grouping keys; that check has to
  // run first.
  return first_child_failure(expr, [&](const E& child) { return reject_group_splitting(child, items, scope); });
}

}  // namespace

std::string default_column_name(const ast::ReturnExpr& expr, std::size_t index) {
  if (const auto* var = expr.as<E::Var>()) return var->name;
  if (const auto* prop = expr.as<E::Prop>()) return fmt::format("{}.{}", prop->access.var, prop->access.prop);
  // Arguments are left out, so toUpper(a) and toUpper(b) get the same name and cannot stand in one
  // RETURN unless one has an alias.
  if (const auto* call = expr.as<E::Call>()) return fmt::format("{}(...)", call->name);
  if (expr.is<E::CountStar>()) return "count(*)";
  if (expr.is<E::Case>()) return fmt::format("case{}", index);
  return fmt::format("col{}", index);
}

std::string item_output_name(std::size_t index, const ast::ReturnItem& item) {
  return item.alias ? *item.alias : default_column_name(item.expr, index);
}

std::vector<ast::ReturnItem> star_items(std::vector<std::string> names) {
  // Sorting fixes the column order whatever order the names came in. Repeated names stay, so a
  // caller that may have them drops them first.
  std::ranges::sort(names);
  std::vector<ast::ReturnItem> items;
  items.reserve(names.size());
  for (std::string& name : names) items.push_back(ast::ReturnItem{E::Var{std::move(name)}, std::nullopt});
  return items;
}

std::vector<ast::ReturnItem> with_star_items(const Scope& scope) {
  std::vector<std::string> names;
  names.reserve(scope.size());
  for (const auto& entry : scope) names.push_back(entry.first);
  return star_items(std::move(names));
}

std::vector<ast::ReturnItem> with_items(const ast::WithClause& with, std::vector<std::string> visible) {
  if (!with.star) return with.items;
  std::ranges::sort(visible);
  // unique() drops only equal neighbours, so it relies on the sort above: {b, a, b} becomes {a, b,
  // b}, then {a, b}.
  visible.erase(std::ranges::unique(visible).begin(), visible.end());
  std::vector<ast::ReturnItem> items = star_items(std::move(visible));
  items.insert(items.end(), with.items.begin(), with.items.end());
  return items;
}

Checked<std::vector<ast::ReturnItem>> return_star_items(const Scope& scope) {
  if (scope.empty()) return semantic("RETURN * needs at least one variable in scope");
  return with_star_items(scope);
}

bool contains_aggregate(const ast::ReturnExpr& expr) {
  return is_aggregate_node(expr) || any_searched_child(expr, [](const E& child) { return contains_aggregate(child); });
}

bool contains_rand_call(const ast::ReturnExpr& expr) {
  return is_rand_call(expr) || any_searched_child(expr, [](const E& child) { return contains_rand_call(child); });
}

void collect_agg_nodes(const ast::ReturnExpr& expr, std::vector<const ast::ReturnExpr*>& out) {
  // An aggregate is taken whole; one inside its arguments is for validate_aggregate_call to
  // refuse.
  if (is_aggregate_node(expr)) {
    out.push_back(&expr);
    return;
  }
  any_searched_child(expr, [&](const E& child) {
    collect_agg_nodes(child, out);
    return false;
  });
}

bool item_matches_leaf(const ast::ReturnExpr& leaf, std::size_t index, const ast::ReturnItem& item) {
  if (item.expr == leaf) return true;
  const auto* var = leaf.as<E::Var>();
  return var != nullptr && item_output_name(index, item) == var->name;
}

Checked<void> validate_composed_expr(const ast::ReturnExpr& expr, std::span<const ast::ReturnItem> items) {
  // For RETURN n.city, n.city + count(*), the sum is no leaf, so its operands are checked: n.city
  // equals the first item and count(*) passes. Without the first item n.city finds no key and the
  // sum is refused.
  if (expr.is<E::Var>() || expr.is<E::Prop>()) {
    if (is_grouping_key(expr, items)) return {};
    return not_a_grouping_key(expr);
  }
  if (const auto* call = expr.as<E::Call>(); call != nullptr && ast::is_aggregate_name(call->name)) {
    return validate_aggregate_call(*call);
  }
  if (expr.is<E::CountStar>() || expr.is<E::Lit>() || expr.is<E::HasLabel>() || expr.is<E::PatternPredicate>() ||
      expr.is<E::PatternComprehension>() || expr.is<E::ExistsPattern>() || expr.is<E::ExistsSubquery>()) {
    return {};
  }
  if (const auto* comp = expr.as<E::ListComp>()) {
    if (comp->project && contains_aggregate(**comp->project)) {
      return semantic("an aggregate function can't be used inside a list comprehension's projection");
    }
    // The projection may use the comprehension's own variable, which is no item, so only the
    // source list is held to the grouping keys.
    return validate_composed_expr(*comp->source, items);
  }
  return first_child_failure(expr, [&](const E& child) { return validate_composed_expr(child, items); });
}

Checked<void> validate_order_by_composed_expr(const ast::ReturnExpr& expr, std::span<const ast::ReturnItem> items) {
  LUMORA_CHECK_TRY(validate_composed_expr(expr, items));
  std::vector<const E*> aggregates;
  collect_agg_nodes(expr, aggregates);
  // With the items n.city and count(*), ORDER BY count(*) + 1 passes, since its one aggregate
  // equals an item, while ORDER BY sum(n.age) fails.
  for (const E* aggregate : aggregates) {
    if (!matches_some_item(*aggregate, items)) {
      return semantic("ORDER BY aggregate does not match any RETURN/WITH item");
    }
  }
  return {};
}

Checked<void> validate_aggregating_order_by(const ast::OrderBy& order_by, std::span<const ast::ReturnItem> items,
                                            const Scope& scope) {
  for (const auto& entry : order_by) {
    const E& expr = entry.first;
    if (matches_some_item(expr, items)) continue;
    LUMORA_CHECK_TRY(validate_order_by_composed_expr(expr, items));
    // This is what catches a bare rand(): the call has no arguments, so the composed check above
    // finds nothing in it to refuse.
    if (!contains_aggregate(expr)) LUMORA_CHECK_TRY(reject_group_splitting(expr, items, scope));
  }
  return {};
}

Checked<void> validate_plain_order_by(const ast::OrderBy& order_by, const Scope& scope,
                                      std::span<const ast::ReturnItem> distinct_items, std::string_view clause) {
  for (const auto& entry : order_by) {
    const E& expr = entry.first;
    // For WITH DISTINCT n.name AS name ORDER BY n.name, `scope` holds `name` but not n, so
    // inferring the entry would fail. It repeats an item that was already inferred, so it passes
    // before that.
    if (!distinct_items.empty() && matches_some_item(expr, distinct_items)) continue;
    if (contains_aggregate(expr)) {
      return semantic(
          fmt::format("ORDER BY cannot use an aggregate function unless {} itself is aggregating", clause));
    }
    LUMORA_CHECK_TRY(infer_expr(expr, scope));
  }
  return {};
}

Checked<Scope> project_with(const ast::WithClause& clause, const Scope& scope) {
  std::vector<ast::ReturnItem> items;
  if (clause.star) items = with_star_items(scope);
  // The clause's own items are added to the starred ones and replace none, so WITH *, n with n in
  // scope yields n twice and fails the duplicate check below.
  items.insert(items.end(), clause.items.begin(), clause.items.end());

  const bool aggregating =
      std::ranges::any_of(items, [](const ast::ReturnItem& item) { return contains_aggregate(item.expr); });
  if (aggregating) {
    for (const ast::ReturnItem& item : items) {
      if (contains_aggregate(item.expr)) LUMORA_CHECK_TRY(validate_composed_expr(item.expr, items));
    }
  }

  Scope output;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ast::ReturnItem& item = items[i];
    if (!item.alias && !item.expr.is<E::Var>()) {
      return semantic("WITH requires an alias (AS ...) for every item except a bare variable reference");
    }
    // Inferred in the incoming scope, not in `output`, so an item cannot use an alias that another
    // item of the same WITH introduces.
    auto kind = infer_expr(item.expr, scope);
    if (!kind) return std::unexpected(std::move(kind.error()));
    std::string name = item_output_name(i, item);
    LUMORA_CHECK_TRY(require_user_name(name));
    if (output.contains(name)) return semantic(fmt::format("WITH projects duplicate variable '{}'", name));
    output.emplace(std::move(name), *kind);
  }

  if (clause.where_clause) {
    // An aggregating WITH filters its groups, so only its output is visible.
    LUMORA_CHECK_TRY(validate_with_expr(*clause.where_clause, aggregating ? output : overlay_scope(scope, output)));
  }

  if (clause.order_by) {
    if (aggregating) {
      LUMORA_CHECK_TRY(validate_aggregating_order_by(*clause.order_by, items, scope));
    } else if (clause.distinct) {
      LUMORA_CHECK_TRY(validate_plain_order_by(*clause.order_by, output, items, "WITH"));
    } else {
      LUMORA_CHECK_TRY(validate_plain_order_by(*clause.order_by, overlay_scope(scope, output), {}, "WITH"));
    }
  }
  return output;
}

Checked<Scope> project_return(std::span<const ast::ReturnItem> items, const Scope& scope) {
  for (const ast::ReturnItem& item : items) {
    if (contains_aggregate(item.expr)) LUMORA_CHECK_TRY(validate_composed_expr(item.expr, items));
  }
  Scope output;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string name = item_output_name(i, items[i]);
    auto kind = infer_expr(items[i].expr, scope);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Only a written alias has to be a valid user name; a derived one such as "count(*)" is
    // exempt. project_with tests every name, since there each is an alias or a variable.
    if (items[i].alias) LUMORA_CHECK_TRY(require_user_name(name));
    // Refused whatever made the name: two result columns of one name would
    // collapse into one dictionary key and one Arrow field name.
    if (output.contains(name)) return semantic(fmt::format("RETURN projects duplicate column name '{}'", name));
    output.emplace(std::move(name), *kind);
  }
  return output;
}

}  // namespace lumora_query::check
