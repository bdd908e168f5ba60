/*
 * Walks expression trees to collect the patterns inside them, and plans one such pattern for
 * execution. A collected entry borrows its pointers from the tree but carries its own copy of the
 * names bound at that point. For a whole plan, operators are visited from leaf to root while one
 * name set grows, so each expression is searched with the names of its input rows. Planning
 * optionally names the pattern's elements, builds the plan, picks operator variants and last
 * decides on first-match execution; an error from either fallible step is passed to the caller.
 */
#include "plan/expression_patterns.h"

#include <utility>

#include "plan/physical.h"

namespace lumora_query::planner {
namespace {

using E = ast::ReturnExpr;

bool internal(const std::string& name) { return name.starts_with("__"); }

// Gives null when the node has no WHERE, which is how the rest of the code spells "no condition".
// The double dereference goes through the optional and then the pointer it holds, so the result
// points into the tree.
template <class Node>
const ast::Expr* where_of(const Node& node) {
  return node.where_clause ? &**node.where_clause : nullptr;
}

// Recursive visitor: walk() unwraps pointers, lists and variants, and the expr, pred or with_pred
// overload for the node type recurses or records. Both members are references, so a Finder must
// not outlive the set and vector it was given.
struct Finder {
  const NameSet& bound;
  std::vector<ExpressionPattern>& out;

  void add(std::string_view kind, const ast::Pattern& pattern, const ast::Expr* where) {
    // Copies `bound` into the entry. This is needed because within scoped() the set is a local
    // that is gone once the body returns.
    out.push_back(ExpressionPattern{kind, &pattern, where, nullptr, nullptr, bound});
  }

  // A body run with `local` bound on its rows.
  template <class Body>
  void scoped(const std::string& local, Body&& body) {
    // Works on a copy, so the local name is visible inside the body only and siblings walked later
    // don't see it. A name that is already bound stays in the set once.
    NameSet inner = bound;
    if (!internal(local)) inner.insert(local);
    Finder finder{inner, out};
    body(finder);
  }

  template <class T>
  void opt(const std::optional<T>& value) {
    if (value) walk(*value);
  }
  void walk(const E& e) {
    // Overload resolution picks the handler, so leaf node types need their empty overloads too:
    // without a match the visit doesn't compile.
    std::visit([&](const auto& node) { expr(node); }, e.node);
  }
  void walk(const E::E& e) { walk(*e); }
  void walk(const ast::Expr& e) {
    std::visit([&](const auto& node) { pred(node); }, e.node);
  }
  void walk(const ast::Expr::P& e) { walk(*e); }
  void walk(const ast::WithExpr& e) {
    std::visit([&](const auto& node) { with_pred(node); }, e.node);
  }
  void walk(const ast::WithExpr::W& e) { walk(*e); }
  void walk(const std::vector<E>& list) {
    for (const E& e : list) walk(e);
  }
  void walk(const ast::PropertyList& entries) {
    for (const auto& entry : entries) walk(entry.second);
  }

  void expr(const E::Var&) {}
  void expr(const E::Prop&) {}
  void expr(const E::PropOf& n) { walk(n.target); }
  void expr(const E::Lit&) {}
  void expr(const E::ParamValue&) {}
  void expr(const E::Call& n) { walk(n.args); }
  void expr(const E::CountStar&) {}
  void expr(const E::Case& n) {
    opt(n.test);
    // The comma operator runs left to right, which keeps patterns in written order: each WHEN
    // before its THEN, and the ELSE last.
    for (const auto& [when, then] : n.whens) walk(when), walk(then);
    opt(n.else_);
  }
  void expr(const E::Arith& n) { walk(n.lhs), walk(n.rhs); }
  void expr(const E::Neg& n) { walk(n.operand); }
  void expr(const E::ListLit& n) { walk(n.items); }
  void expr(const E::Index& n) { walk(n.base), walk(n.index); }
  void expr(const E::Slice& n) { walk(n.base), opt(n.from), opt(n.to); }
  void expr(const E::ListComp& n) {
    // The source is walked outside the scope because the variable doesn't exist there yet. With
    // `a` bound and variable `x`, a pattern in the source gets {a}, one in the WHERE or projection
    // {a, x}.
    walk(n.source);
    scoped(n.var, [&](Finder& f) { f.opt(n.where_clause), f.opt(n.project); });
  }
  void expr(const E::Quantifier& n) {
    walk(n.source);
    scoped(n.var, [&](Finder& f) { f.opt(n.where_clause); });
  }
  void expr(const E::MapLit& n) { walk(n.entries); }
  void expr(const E::And& n) { walk(n.lhs), walk(n.rhs); }
  void expr(const E::Or& n) { walk(n.lhs), walk(n.rhs); }
  void expr(const E::Xor& n) { walk(n.lhs), walk(n.rhs); }
  void expr(const E::Not& n) { walk(n.operand); }
  void expr(const E::Compare& n) { walk(n.lhs), walk(n.rhs); }
  void expr(const E::IsNull& n) { walk(n.operand); }
  void expr(const E::In& n) { walk(n.element), walk(n.list); }
  void expr(const E::HasLabel&) {}
  void expr(const E::PatternPredicate& n) { add("PatternPredicate", n.pattern, nullptr); }
  // Only records the WHERE and projection and doesn't walk them. The out.back() lines rely on
  // add() having just appended this entry, so nothing may be pushed in between.
  void expr(const E::PatternComprehension& n) {
    add("PatternComprehension", *n.pattern, where_of(n));
    out.back().path_var = n.path_var ? &*n.path_var : nullptr;
    out.back().projection = &*n.projection;
  }
  void expr(const E::ExistsPattern& n) { add("ExistsPattern", *n.pattern, where_of(n)); }
  void expr(const E::ExistsSubquery&) {}

  void pred(const ast::Expr::And& n) { walk(n.lhs), walk(n.rhs); }
  void pred(const ast::Expr::Or& n) { walk(n.lhs), walk(n.rhs); }
  void pred(const ast::Expr::Not& n) { walk(n.operand); }
  void pred(const ast::Expr::Compare&) {}
  void pred(const ast::Expr::PropCompare&) {}
  void pred(const ast::Expr::IsNull&) {}
  void pred(const ast::Expr::HasLabel&) {}
  void pred(const ast::Expr::VarEq&) {}
  void pred(const ast::Expr::GeneralCompare& n) { walk(n.lhs), walk(n.rhs); }
  void pred(const ast::Expr::GeneralIsNull& n) { walk(n.operand); }
  void pred(const ast::Expr::GeneralBare& n) { walk(n.expr); }
  void pred(const ast::Expr::Pattern& n) { add("PatternPredicate", n.pattern, nullptr); }
  void pred(const ast::Expr::Exists& n) { add("ExistsPattern", *n.pattern, where_of(n)); }
  void pred(const ast::Expr::ExistsSubquery&) {}
  void pred(const ast::Expr::EdgeNotInSet&) {}

  void with_pred(const ast::WithExpr::And& n) { walk(n.lhs), walk(n.rhs); }
  void with_pred(const ast::WithExpr::Or& n) { walk(n.lhs), walk(n.rhs); }
  void with_pred(const ast::WithExpr::Not& n) { walk(n.operand); }
  void with_pred(const ast::WithExpr::Compare& n) { walk(n.lhs), walk(n.rhs); }
  void with_pred(const ast::WithExpr::IsNull& n) { walk(n.operand); }
  void with_pred(const ast::WithExpr::Bare& n) { walk(n.expr); }
};

void bind(NameSet& names, const std::string& name) {
  if (!internal(name)) names.insert(name);
}

void bind(NameSet& names, const std::optional<std::string>& name) {
  if (name) bind(names, *name);
}

// The names one operator adds to its input rows.
void bind_operator(const ir::LogicalPlan& op, NameSet& names) {
  // Operators not named here add no names, so a new operator that binds a variable needs a branch,
  // or patterns above it are listed without that name.
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ir::AllNodesScan> || std::is_same_v<T, ir::NodeByLabelScan> ||
                      std::is_same_v<T, ir::IndexSeek> || std::is_same_v<T, ir::IndexRangeSeek>) {
          bind(names, node.var);
        } else if constexpr (std::is_same_v<T, ir::EdgeTypeScan>) {
          bind(names, node.src), bind(names, node.rel), bind(names, node.dst);
        } else if constexpr (std::is_same_v<T, ir::Expand>) {
          bind(names, node.rel), bind(names, node.dst);
        } else if constexpr (std::is_same_v<T, ir::VarExpand>) {
          bind(names, node.dst), bind(names, node.edge_set_var), bind(names, node.path_segment_var);
          bind(names, node.rel_list_var);
        } else if constexpr (std::is_same_v<T, ir::MatchRelList>) {
          bind(names, node.dst);
        }
      },
      op.node);
}

// The plan's operators, leaf first.
std::vector<const ir::LogicalPlan*> leaf_first(const ir::LogicalPlan& plan) {
  // Follows input() from the root until null, then reverses. A Filter over an Expand over a scan
  // comes back as scan, Expand, Filter. The pointers are valid only as long as `plan` is.
  std::vector<const ir::LogicalPlan*> ops;
  for (const ir::LogicalPlan* op = &plan; op != nullptr; op = op->input()) ops.push_back(op);
  return {ops.rbegin(), ops.rend()};
}

}  // namespace

Planned<ExpressionPatternPlan> plan_expression_pattern(const ast::Pattern& pattern, const ast::Expr* where,
                                                       bool names_path, const NameSet& bound, const RunMode& mode,
                                                       PlanStatistics& stats, bool exists) {
  std::optional<NamedPattern> named;
  // Planning must use the renamed pattern, and the same one is returned in `named`, so the names
  // in the plan agree with those used to build the path.
  if (names_path) named = name_pattern_for_path(pattern);
  std::optional<ast::Expr> condition;
  if (where != nullptr) condition = *where;
  auto plan = plan_inner_pattern(named ? named->pattern : pattern, condition, bound, stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto chosen = choose_operator_variants(*plan, mode, stats); !chosen) {
    return std::unexpected(std::move(chosen.error()));
  }
  // A path rules out first-match even when `exists` is set. The plan is inspected after variants
  // are chosen and before the return moves it away.
  const bool first_match = exists && !names_path && first_match_expand(*plan, mode);
  return ExpressionPatternPlan{std::move(*plan), std::move(named), first_match};
}

void find_expression_patterns(const ast::ReturnExpr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out) {
  Finder{bound, out}.walk(expr);
}

void find_expression_patterns(const ast::Expr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out) {
  Finder{bound, out}.walk(expr);
}

void find_expression_patterns(const ast::WithExpr& expr, const NameSet& bound, std::vector<ExpressionPattern>& out) {
  Finder{bound, out}.walk(expr);
}

// Takes the set by value and returns it extended. Internal names already in `bound` are kept; only
// those the operators add are skipped.
NameSet plan_bound_names(const ir::LogicalPlan& plan, NameSet bound) {
  for (const ir::LogicalPlan* op : leaf_first(plan)) bind_operator(*op, bound);
  return bound;
}

// For a scan of `a`, an Expand binding `r` and `b`, and a Filter on top, the Filter's patterns get
// {a, r, b} plus `bound`.
void find_plan_patterns(const ir::LogicalPlan& plan, const NameSet& bound, std::vector<ExpressionPattern>& out) {
  NameSet names = bound;
  for (const ir::LogicalPlan* op : leaf_first(plan)) {
    // Each operator's expressions run on its input rows, before it binds anything.
    if (const auto* filter = op->as<ir::Filter>()) {
      find_expression_patterns(filter->predicate, names, out);
    } else if (const auto* seek = op->as<ir::IndexSeek>()) {
      // The seek value is a variant; only a general expression is searched, other alternatives are
      // passed over.
      if (const auto* value = std::get_if<ast::ReturnExpr>(&seek->value)) find_expression_patterns(*value, names, out);
    } else if (const auto* walk = op->as<ir::VarExpand>()) {
      for (const auto& entry : walk->rel_props) find_expression_patterns(entry.second, names, out);
    }
    // Must stay after the searches above: binding first would, for example, show a VarExpand's own
    // target to its relationship property tests.
    bind_operator(*op, names);
  }
}

NameSet without_internal(NameSet names) {
  std::erase_if(names, [](const std::string& name) { return internal(name); });
  return names;
}

}  // namespace lumora_query::planner
