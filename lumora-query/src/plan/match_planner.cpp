/*
 * Turns one MATCH pattern into a tree of logical operators, built from the inside out: an operator
 * for the start node, then an expansion per hop wrapped around the plan so far, with filters
 * stacked on top. The WHERE is split at its ANDs; some conjuncts are tested right above the start
 * operator and the rest above the last hop. MatchClauseScope carries relationship names and the
 * name counter between the patterns of one clause, so a relationship is not matched twice across
 * them. The free functions after the planner class take predicates apart and are shared with the
 * code that plans whole MATCH parts.
 */
#include "plan/match_planner.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "check/mentions.h"
#include "lumora_base/ascii.h"
#include "lumora_query/internal_error.h"

namespace lumora_query::planner {
namespace {

using ast::Expr;
using ast::ReturnExpr;
using ir::LogicalPlan;

ir::PlanBox box(LogicalPlan plan) { return ir::PlanBox(std::move(plan)); }

// The result owns `plan` as its input, so callers reassign their plan to it and the filter added
// last is the outermost.
LogicalPlan filter(LogicalPlan plan, Expr predicate) {
  return ir::Filter{std::move(predicate), box(std::move(plan))};
}

// The working state of one build_match_plan_scoped call.
class PatternPlanner {
 public:
  // The counter is copied, not taken, so a failed call leaves scope.anon_counter as it was.
  // `bound` is kept by reference and must outlive the planner.
  PatternPlanner(const NameSet& bound, MatchClauseScope& scope)
      : bound_(bound),
        counter_(scope.anon_counter),
        edge_vars_(std::move(scope.edge_vars)),
        edge_types_(std::move(scope.edge_types)),
        edge_set_vars_(std::move(scope.edge_set_vars)),
        rel_vars_(std::move(scope.rel_vars)) {
    // Taken out for the call; a failure leaves the scope's lists empty.
    scope.edge_vars.clear();
    scope.edge_types.clear();
    scope.edge_set_vars.clear();
    scope.rel_vars.clear();
  }

  // `cur` is the node the next hop expands from. For `(a)-->(b) WHERE a.x = 1 AND b.y = 2` the
  // test of a.x lands below the Expand, so fewer rows are expanded, and the test of b.y above it.
  Planned<LogicalPlan> plan(const ast::Pattern& pattern, const std::optional<Expr>& where_clause) {
    std::string cur = pattern.start.var ? *pattern.start.var : generate();
    LogicalPlan plan = start_operator(pattern.start, cur);

    std::vector<Expr> conjuncts;
    if (where_clause) push_conjuncts(*where_clause, conjuncts);
    plan = push_down_start_conjuncts(std::move(plan), cur, conjuncts);
    // Recorded before the hops, so that a pattern returning to its start, as `(a)-->(b)-->(a)`, is
    // seen as a repeat in plan_hop.
    pattern_vars_.insert(cur);

    for (const auto& [rel, node] : pattern.hops) {
      auto next = plan_hop(std::move(plan), cur, rel, node);
      if (!next) return std::unexpected(std::move(next.error()));
      plan = std::move(next->first);
      cur = std::move(next->second);
    }
    // What is left may read names from different hops, so it waits until all of them are bound;
    // rebuild_and gives none for an empty list, and then no filter is added.
    if (auto remaining = rebuild_and(std::move(conjuncts))) plan = filter(std::move(plan), std::move(*remaining));
    return plan;
  }

  // Moves the lists out of the planner, so it must be the last call on it, and only after plan()
  // succeeded.
  void put_back(MatchClauseScope& scope) {
    scope.edge_vars = std::move(edge_vars_);
    scope.edge_types = std::move(edge_types_);
    scope.edge_set_vars = std::move(edge_set_vars_);
    scope.rel_vars = std::move(rel_vars_);
    scope.anon_counter = counter_;
  }

 private:
  // The counter runs on through the clause's scope, so two patterns of one clause do not generate
  // the same name. The "__" prefix keeps is_bound from taking such a name for a bound one.
  std::string generate() { return fmt::format("__anon{}", counter_++); }

  // A node bound before is seeded from the row, so all its labels are still tested. A label scan
  // already ensures the first label: `(n:A:B)` scans A and filters on B alone.
  LogicalPlan start_operator(const ast::NodePattern& start, const std::string& cur) {
    if (is_bound(bound_, cur)) return wrap_labels_and_props(ir::Seed{cur}, cur, start, false);
    if (!start.labels.empty()) {
      return wrap_labels_and_props(ir::NodeByLabelScan{cur, start.labels.front()}, cur, start, true);
    }
    return wrap_labels_and_props(ir::AllNodesScan{cur}, cur, start, true);
  }

  // Splits `conjuncts` in two: the moved ones become one filter above the start operator, the kept
  // ones are left in the caller's list. A conjunct without a sole variable compares unequal to
  // `cur` and moves only if keys_start accepts it.
  LogicalPlan push_down_start_conjuncts(LogicalPlan plan, const std::string& cur, std::vector<Expr>& conjuncts) const {
    std::vector<Expr> moved;
    std::vector<Expr> kept;
    for (auto& conjunct : conjuncts) {
      (conjunct_sole_var(conjunct) == cur || keys_start(conjunct, cur) ? moved : kept).push_back(std::move(conjunct));
    }
    conjuncts = std::move(kept);
    if (auto predicate = rebuild_and(std::move(moved))) return filter(std::move(plan), std::move(*predicate));
    return plan;
  }

  // Whether the conjunct equates a property of the start node with a key read
  // from the incoming row alone: below the expansions an index may seek by it.
  bool keys_start(const Expr& conjunct, const std::string& cur) const {
    auto equality = prop_equality(conjunct, cur);
    if (!equality) return false;
    auto names = row_names(equality->key);
    return names && all_bound(bound_, *names);
  }

  // Plans one (relationship, node) hop from `src`; gives the plan and the node's name.
  Planned<std::pair<LogicalPlan, std::string>> plan_hop(LogicalPlan plan, const std::string& src,
                                                        const ast::RelPattern& rel, const ast::NodePattern& node) {
    // The node's name; a repeat of a bound or earlier node gets a fresh name and an equality test.
    std::string dst;
    // With the counter at 0, the second hop of `(a)-->(b)-->(a)` expands into __anon1 and a filter
    // then tests __anon1 = a; expanding into `a` itself would bind the name a second time.
    bool node_repeat = false;
    if (node.var && (is_bound(bound_, *node.var) || pattern_vars_.contains(*node.var))) {
      dst = generate();
      node_repeat = true;
    } else if (node.var) {
      dst = *node.var;
      pattern_vars_.insert(dst);
    } else {
      dst = generate();
    }

    const bool rel_bound = rel.var && is_bound(bound_, *rel.var);
    if (rel.var) {
      // This set spans the clause, so a name reused in a comma-separated neighbour is refused too.
      // A relationship bound before the clause is not entered; it is matched by equality instead.
      if (rel_vars_.contains(*rel.var)) {
        return std::unexpected(QueryError::semantic(
            fmt::format("'{}' is used for two different relationships in the same pattern — a relationship variable "
                        "can't be reused within one MATCH pattern",
                        *rel.var)));
      }
      if (!rel_bound) rel_vars_.insert(*rel.var);
    }

    std::optional<std::string> single;  // the single relationship's name, for Expand
    if (!rel.hop_range) {
      // A bound relationship is expanded under a fresh name, which single_rel_filters then tests
      // against the bound one.
      single = rel.var && !rel_bound ? *rel.var : generate();
      plan = ir::Expand{box(std::move(plan)), src, single, dst, rel.rel_types, rel.direction};
    } else if (rel_bound && !rel.capture_path_segment) {
      plan = ir::MatchRelList{box(std::move(plan)), src, dst, *rel.var, rel.rel_types, rel.direction,
                              rel.hop_range->first, rel.hop_range->second};
    } else {
      plan = var_expand(std::move(plan), src, dst, rel);
    }

    // Tests go on `dst`, not node.var, as the two differ for a repeated node. The equality with
    // the earlier node is added last and so is the outermost.
    plan = wrap_labels_and_props(std::move(plan), dst, node, false);
    if (single) plan = single_rel_filters(std::move(plan), *single, rel, rel_bound);
    if (node_repeat) plan = filter(std::move(plan), Expr::VarEq{dst, *node.var});
    return std::pair{std::move(plan), std::move(dst)};
  }

  // Uniqueness is handed to the operator here instead of being added as filters: it gets copies of
  // the relationship and set names collected so far.
  LogicalPlan var_expand(LogicalPlan plan, const std::string& src, const std::string& dst,
                         const ast::RelPattern& rel) {
    ir::VarExpand op{box(std::move(plan)),
                     src,
                     dst,
                     rel.rel_types,
                     rel.direction,
                     rel.hop_range->first,
                     rel.hop_range->second,
                     rel.props,
                     edge_vars_,
                     edge_set_vars_,
                     generate(),
                     std::nullopt,
                     std::nullopt};
    // With capture, rel.var names the trail and rel_list_var the user's list, as
    // name_pattern_for_path arranges; without it, rel.var is the user's list.
    if (rel.capture_path_segment) {
      if (!rel.var) throw InternalError("internal error: a path segment relationship has no variable");
      op.path_segment_var = *rel.var;
      op.rel_list_var = rel.rel_list_var;
    } else {
      op.rel_list_var = rel.var;
    }
    // Added after the operator took its copy, so the hop is not tested against its own set; later
    // hops are tested against it.
    edge_set_vars_.push_back(op.edge_set_var);
    return op;
  }

  // Inline properties, uniqueness against the clause's earlier relationships,
  // and the equality test of a relationship bound before.
  LogicalPlan single_rel_filters(LogicalPlan plan, const std::string& e, const ast::RelPattern& rel, bool repeat) {
    for (const auto& [key, value] : rel.props) plan = filter(std::move(plan), pattern_prop_predicate(e, key, value));
    for (std::size_t i = 0; i < edge_vars_.size(); ++i) {
      // A relationship has one type: two hops of disjoint types never take the same one.
      if (disjoint_types(edge_types_[i], rel.rel_types)) continue;
      plan = filter(std::move(plan), Expr::Not{Expr(Expr::VarEq{e, edge_vars_[i]})});
    }
    for (const auto& s : edge_set_vars_) plan = filter(std::move(plan), Expr::EdgeNotInSet{e, s});
    if (repeat) plan = filter(std::move(plan), Expr::VarEq{e, *rel.var});
    // Added after the tests above, or the relationship would be compared with itself. Both lists
    // must grow together, since edge_types_[i] is read for edge_vars_[i].
    edge_vars_.push_back(e);
    edge_types_.push_back(rel.rel_types);
    return plan;
  }

  // An empty list allows every type, so it is disjoint from nothing. Types A, B against B share B
  // and keep the uniqueness filter; A against B drops it.
  static bool disjoint_types(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty() || b.empty()) return false;
    return std::ranges::none_of(a, [&b](const std::string& type) { return std::ranges::find(b, type) != b.end(); });
  }

  const NameSet& bound_;
  std::uint64_t counter_;
  std::vector<std::string> edge_vars_;
  std::vector<std::vector<std::string>> edge_types_;  // edge_vars_' types, side by side
  std::vector<std::string> edge_set_vars_;
  NameSet rel_vars_;
  // Node names of this pattern alone, never put back into the scope; names from earlier patterns
  // are recognised through `bound_`.
  NameSet pattern_vars_;
};

}  // namespace

// Generated names do not count as bound even when the set holds them: name_pattern_for_path
// restarts at __path_elem1 for each path, so the same name can come up again for another element.
bool is_bound(const NameSet& bound, std::string_view name) {
  return !name.starts_with("__") && bound.contains(name);
}

Planned<LogicalPlan> build_match_plan(const ast::Pattern& pattern, const std::optional<Expr>& where_clause,
                                      const NameSet& bound) {
  MatchClauseScope scope;
  return build_match_plan_scoped(pattern, where_clause, bound, scope);
}

// Patterns of one clause must be given the same scope in turn, and a new clause a fresh one, or
// relationships of separate clauses would be forced to differ.
Planned<LogicalPlan> build_match_plan_scoped(const ast::Pattern& pattern, const std::optional<Expr>& where_clause,
                                             const NameSet& bound, MatchClauseScope& scope) {
  PatternPlanner planner(bound, scope);
  auto plan = planner.plan(pattern, where_clause);
  if (plan) planner.put_back(scope);
  return plan;
}

NameSet pattern_all_vars(const ast::Pattern& pattern) {
  NameSet vars;
  if (pattern.start.var) vars.insert(*pattern.start.var);
  for (const auto& [rel, node] : pattern.hops) {
    if (rel.var) vars.insert(*rel.var);
    if (rel.rel_list_var) vars.insert(*rel.rel_list_var);
    if (node.var) vars.insert(*node.var);
  }
  return vars;
}

// Tests plain membership, not is_bound, so a generated name found in `bound` is left out as well.
NameSet pattern_new_vars(const ast::Pattern& pattern, const NameSet& bound) {
  NameSet vars = pattern_all_vars(pattern);
  std::erase_if(vars, [&](const std::string& name) { return bound.contains(name); });
  return vars;
}

// Splits at AND only, from left to right: `a AND (b OR c) AND d` gives a, (b OR c) and d. The
// pieces are copies; `expr` stays whole.
void push_conjuncts(const Expr& expr, std::vector<Expr>& out) {
  if (const auto* both = expr.as<Expr::And>()) {
    push_conjuncts(*both->lhs, out);
    push_conjuncts(*both->rhs, out);
    return;
  }
  out.push_back(expr);
}

// Starts from the last conjunct and wraps the others around it in turn, so a, b, c becomes b AND
// (a AND c). The loop stops before the last element, which has already been moved from.
std::optional<Expr> rebuild_and(std::vector<Expr> conjuncts) {
  if (conjuncts.empty()) return std::nullopt;
  Expr result = std::move(conjuncts.back());
  for (std::size_t i = 0; i + 1 < conjuncts.size(); ++i) {
    result = Expr::And{std::move(conjuncts[i]), std::move(result)};
  }
  return result;
}

std::optional<std::string> conjunct_sole_var(const Expr& conjunct) {
  if (const auto* c = conjunct.as<Expr::Compare>()) return c->lhs.var;
  if (const auto* c = conjunct.as<Expr::IsNull>()) return c->prop.var;
  if (const auto* c = conjunct.as<Expr::HasLabel>()) return c->var;
  if (const auto* c = conjunct.as<Expr::PropCompare>()) {
    // `a.x = a.y` belongs to a, while `a.x = b.y` needs both nodes and gives none.
    if (c->lhs.var == c->rhs.var) return c->lhs.var;
    return std::nullopt;
  }
  if (const auto* c = conjunct.as<Expr::GeneralCompare>()) {
    const auto* prop = c->lhs.as<ReturnExpr::Prop>();
    if (prop && !return_expr_references_var(c->rhs, prop->access.var)) return prop->access.var;
    return std::nullopt;
  }
  if (const auto* c = conjunct.as<Expr::GeneralIsNull>()) {
    if (const auto* prop = c->operand.as<ReturnExpr::Prop>()) return prop->access.var;
  }
  // None is the cautious answer: unless keys_start accepts it, the conjunct then stays above the
  // last hop.
  return std::nullopt;
}

// Errs towards true: a form not handled here counts as a reference, and so does `rand` in any
// letter case, whatever the name asked for.
bool return_expr_references_var(const ReturnExpr& expr, std::string_view name) {
  if (const auto* v = expr.as<ReturnExpr::Var>()) return v->name == name;
  if (const auto* p = expr.as<ReturnExpr::Prop>()) return p->access.var == name;
  if (const auto* p = expr.as<ReturnExpr::PropOf>()) return return_expr_references_var(*p->target, name);
  if (expr.is<ReturnExpr::Lit>() || expr.is<ReturnExpr::CountStar>()) return false;
  if (const auto* call = expr.as<ReturnExpr::Call>()) {
    if (lumora_base::ascii_lower(call->name) == "rand") return true;
    return std::ranges::any_of(call->args, [&](const ReturnExpr& arg) { return return_expr_references_var(arg, name); });
  }
  return true;
}

// None means the value can differ between evaluations, so it cannot serve as a key; an empty set
// means no names are read, which all_bound accepts.
std::optional<NameSet> row_names(const ReturnExpr& expr) {
  check::Mentions mentions;
  check::collect_mentions(expr, mentions);
  if (mentions.rand_call != nullptr) return std::nullopt;
  return std::move(mentions.names);
}

std::optional<NameSet> row_names(const Expr& expr) {
  check::Mentions mentions;
  check::collect_mentions(expr, mentions);
  if (mentions.rand_call != nullptr) return std::nullopt;
  return std::move(mentions.names);
}

// Reads the conjunct as "property of `var` equals key", whichever side the property is on, with a
// key that does not read `var` itself.
std::optional<PropEquality> prop_equality(const Expr& conjunct, std::string_view var) {
  if (const auto* c = conjunct.as<Expr::Compare>()) {
    if (c->op != ast::CompareOp::Eq || c->lhs.var != var) return std::nullopt;
    return PropEquality{c->lhs.prop, ReturnExpr::Lit{c->rhs}};
  }
  if (const auto* c = conjunct.as<Expr::PropCompare>()) {
    // Refuses both "neither side is var" and "both sides are": `a.x = b.y` asked for b gives
    // property y with key a.x, but `a.x = a.y` has no key outside the node.
    if (c->op != ast::CompareOp::Eq || (c->lhs.var == var) == (c->rhs.var == var)) return std::nullopt;
    if (c->lhs.var == var) return PropEquality{c->lhs.prop, ReturnExpr::Prop{c->rhs}};
    return PropEquality{c->rhs.prop, ReturnExpr::Prop{c->lhs}};
  }
  const auto* c = conjunct.as<Expr::GeneralCompare>();
  if (c == nullptr || c->op != ast::CompareOp::Eq) return std::nullopt;
  // Tries both orientations; if the first has no usable key, the second may still have one.
  for (const auto& [side, other] : {std::pair{&c->lhs, &c->rhs}, std::pair{&c->rhs, &c->lhs}}) {
    const auto* prop = side->as<ReturnExpr::Prop>();
    if (prop == nullptr || prop->access.var != var) continue;
    auto names = row_names(*other);
    if (names && !names->contains(var)) return PropEquality{prop->access.prop, *other};
  }
  return std::nullopt;
}

// True for an empty set, so a key that reads no names passes; a generated name makes it false.
bool all_bound(const NameSet& bound, const NameSet& names) {
  return std::ranges::all_of(names, [&](const std::string& name) { return is_bound(bound, name); });
}

// Pass skip_first_label only when the plan below already ensures labels[0], since that label is
// then not tested at all.
LogicalPlan wrap_labels_and_props(LogicalPlan plan, std::string_view var, const ast::NodePattern& node,
                                  bool skip_first_label) {
  for (std::size_t i = skip_first_label ? 1 : 0; i < node.labels.size(); ++i) {
    plan = filter(std::move(plan), Expr::HasLabel{std::string(var), node.labels[i]});
  }
  for (const auto& [key, value] : node.props) plan = filter(std::move(plan), pattern_prop_predicate(var, key, value));
  return plan;
}

// A literal becomes the plain Compare form, so `{age: 30}` on n reads as n.age = 30; other values
// need GeneralCompare. prop_equality recognises both.
Expr pattern_prop_predicate(std::string_view var, std::string_view key, const ReturnExpr& value) {
  ast::PropAccess access{std::string(var), std::string(key)};
  if (const auto* lit = value.as<ReturnExpr::Lit>()) return Expr::Compare{std::move(access), ast::CompareOp::Eq, lit->value};
  return Expr::GeneralCompare{ReturnExpr::Prop{std::move(access)}, ast::CompareOp::Eq, value};
}

}  // namespace lumora_query::planner
