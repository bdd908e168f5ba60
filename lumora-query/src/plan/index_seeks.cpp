#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "lumora_query/internal_error.h"
#include "lumora_query/value.h"
#include "plan/cost_model.h"
#include "plan/seek_keys.h"

namespace lumora_query::planner {
namespace {

using ast::CompareOp;
using ast::Expr;
using ir::LogicalPlan;

// Compare(var.p op literal) with a literal that is not a parameter.
const Expr::Compare* literal_compare(const Expr& conjunct, std::string_view var) {
  const auto* compare = conjunct.as<Expr::Compare>();
  if (!compare || compare->lhs.var != var || compare->rhs.is<ast::Literal::Param>()) return nullptr;
  return compare;
}

bool is_range_op(CompareOp op) {
  return op == CompareOp::Lt || op == CompareOp::Le || op == CompareOp::Gt || op == CompareOp::Ge;
}

// A seek chosen for the scan, and the conjunct it answers (none for a range seek).
struct Seek {
  LogicalPlan op;
  std::optional<std::size_t> answered;
};

class SeekRewriter {
 public:
  // `made`: the names the whole plan binds, which a key evaluated at its leaf cannot read.
  SeekRewriter(const ir::NodeByLabelScan& scan, const std::vector<Expr>& conjuncts, const NameSet& made,
               PlanStatistics& stats)
      : scan_(scan), conjuncts_(conjuncts), made_(made), stats_(stats) {}

  // The first rule that applies: literal equality, expression equality, range.
  Planned<std::optional<Seek>> choose() {
    for (auto rule : {&SeekRewriter::literal_equality, &SeekRewriter::expression_equality, &SeekRewriter::range}) {
      auto seek = (this->*rule)();
      if (!seek || *seek) return seek;
    }
    return std::nullopt;
  }

 private:
  Planned<bool> indexed(const std::string& prop) { return stats_.has_index(scan_.label, prop); }

  // Among indexed equalities with a literal, the one matching the fewest entries.
  Planned<std::optional<Seek>> literal_equality() {
    struct Candidate {
      std::size_t position;
      std::vector<ir::PropertyValue> keys;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < conjuncts_.size(); ++i) {
      const auto* compare = literal_compare(conjuncts_[i], scan_.var);
      if (!compare || compare->op != CompareOp::Eq) continue;
      auto keys = seek_keys_of(compare->rhs);
      if (!keys) continue;  // null or NaN: `=` finds nothing, the Filter says so
      auto has = indexed(compare->lhs.prop);
      if (!has) return std::unexpected(std::move(has.error()));
      if (*has) candidates.push_back({i, std::move(*keys)});
    }
    if (candidates.empty()) return std::nullopt;
    // The counts only choose among candidates: a lone one needs none.
    std::size_t best = 0;
    std::uint64_t best_count = 0;
    for (std::size_t c = 0; candidates.size() > 1 && c < candidates.size(); ++c) {
      const auto& prop = conjuncts_[candidates[c].position].as<Expr::Compare>()->lhs.prop;
      auto count = stats_.index_match_count(scan_.label, prop, candidates[c].keys);
      if (!count) return std::unexpected(std::move(count.error()));
      if (c == 0 || *count < best_count) {
        best = c;
        best_count = *count;
      }
    }
    auto& chosen = candidates[best];
    const auto& prop = conjuncts_[chosen.position].as<Expr::Compare>()->lhs.prop;
    ir::PropertyValue value = std::move(chosen.keys.front());
    chosen.keys.erase(chosen.keys.begin());
    return Seek{ir::IndexSeek{scan_.var, scan_.label, prop, std::move(value), std::move(chosen.keys)},
                chosen.position};
  }

  // The first indexed equality with a key read from the incoming row alone
  // (evaluated per row: it reads no name the plan binds), on either side.
  Planned<std::optional<Seek>> expression_equality() {
    for (std::size_t i = 0; i < conjuncts_.size(); ++i) {
      if (conjuncts_[i].is<Expr::Compare>()) continue;  // a literal: literal_equality's, or no seek
      auto equality = prop_equality(conjuncts_[i], scan_.var);
      if (!equality) continue;
      auto names = row_names(equality->key);
      if (!names || std::ranges::any_of(*names, [&](const std::string& name) { return made_.contains(name); })) {
        continue;
      }
      auto has = indexed(equality->prop);
      if (!has) return std::unexpected(std::move(has.error()));
      if (*has) return Seek{ir::IndexSeek{scan_.var, scan_.label, equality->prop, std::move(equality->key), {}}, i};
    }
    return std::nullopt;
  }

  // Bounds from the range conjuncts on the first indexed property; all of them stay in the Filter.
  Planned<std::optional<Seek>> range() {
    const std::string* prop = nullptr;
    for (const auto& conjunct : conjuncts_) {
      const auto* compare = literal_compare(conjunct, scan_.var);
      if (!compare || !is_range_op(compare->op)) continue;
      auto has = indexed(compare->lhs.prop);
      if (!has) return std::unexpected(std::move(has.error()));
      if (*has) {
        prop = &compare->lhs.prop;
        break;
      }
    }
    if (!prop) return std::nullopt;
    ir::IndexRangeSeek seek{scan_.var, scan_.label, *prop, std::nullopt, std::nullopt};
    for (const auto& conjunct : conjuncts_) {
      const auto* compare = literal_compare(conjunct, scan_.var);
      if (!compare || !is_range_op(compare->op) || compare->lhs.prop != *prop) continue;
      const bool upper = compare->op == CompareOp::Lt || compare->op == CompareOp::Le;
      auto& bound = upper ? seek.upper : seek.lower;
      if (bound) continue;
      const bool inclusive = compare->op == CompareOp::Le || compare->op == CompareOp::Ge;
      bound = ir::SeekBound{literal_to_value(compare->rhs), inclusive};
    }
    return Seek{std::move(seek), std::nullopt};
  }

  const ir::NodeByLabelScan& scan_;
  const std::vector<Expr>& conjuncts_;
  const NameSet& made_;
  PlanStatistics& stats_;
};

// The names the operators of `plan` bind (a Seed's was bound before it).
void plan_binds(const LogicalPlan& plan, NameSet& out) {
  std::visit(
      [&](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, ir::AllNodesScan> || std::is_same_v<T, ir::NodeByLabelScan> ||
                      std::is_same_v<T, ir::IndexSeek> || std::is_same_v<T, ir::IndexRangeSeek>) {
          out.insert(op.var);
        } else if constexpr (std::is_same_v<T, ir::EdgeTypeScan>) {
          out.insert({op.src, op.rel, op.dst});
        } else if constexpr (std::is_same_v<T, ir::Expand>) {
          if (op.rel) out.insert(*op.rel);
          out.insert(op.dst);
          plan_binds(*op.input, out);
        } else if constexpr (std::is_same_v<T, ir::VarExpand>) {
          out.insert({op.dst, op.edge_set_var});
          if (op.path_segment_var) out.insert(*op.path_segment_var);
          if (op.rel_list_var) out.insert(*op.rel_list_var);
          plan_binds(*op.input, out);
        } else if constexpr (std::is_same_v<T, ir::MatchRelList>) {
          out.insert(op.dst);
          plan_binds(*op.input, out);
        } else if constexpr (std::is_same_v<T, ir::Filter>) {
          plan_binds(*op.input, out);
        }
      },
      plan.node);
}

Planned<LogicalPlan> rewrite_seeks(LogicalPlan plan, const NameSet& made, PlanStatistics& stats);

LogicalPlan over(std::vector<Expr> conjuncts, LogicalPlan base) {
  if (auto predicate = rebuild_and(std::move(conjuncts))) {
    return ir::Filter{std::move(*predicate), ir::PlanBox(std::move(base))};
  }
  return base;
}

Planned<LogicalPlan> rewrite_filter_run(LogicalPlan plan, const NameSet& made, PlanStatistics& stats) {
  std::vector<Expr> conjuncts;
  LogicalPlan* cursor = &plan;
  while (auto* f = cursor->as<ir::Filter>()) {
    push_conjuncts(f->predicate, conjuncts);
    cursor = &*f->input;
  }
  auto base = rewrite_seeks(std::move(*cursor), made, stats);
  if (!base) return base;
  const auto* scan = base->as<ir::NodeByLabelScan>();
  if (!scan) return over(std::move(conjuncts), std::move(*base));

  auto seek = SeekRewriter(*scan, conjuncts, made, stats).choose();
  if (!seek) return std::unexpected(std::move(seek.error()));
  if (!*seek) return over(std::move(conjuncts), std::move(*base));
  if (auto answered = (*seek)->answered) {
    if (*answered >= conjuncts.size()) throw InternalError("internal error: index seek answers no conjunct");
    conjuncts.erase(conjuncts.begin() + static_cast<std::ptrdiff_t>(*answered));
  }
  return over(std::move(conjuncts), std::move((*seek)->op));
}

Planned<LogicalPlan> rewrite_seeks(LogicalPlan plan, const NameSet& made, PlanStatistics& stats) {
  if (plan.is<ir::Filter>()) return rewrite_filter_run(std::move(plan), made, stats);
  ir::PlanBox* input = nullptr;
  if (auto* op = plan.as<ir::Expand>()) input = &op->input;
  if (auto* op = plan.as<ir::VarExpand>()) input = &op->input;
  if (auto* op = plan.as<ir::MatchRelList>()) input = &op->input;
  if (!input) return plan;
  auto rewritten = rewrite_seeks(std::move(**input), made, stats);
  if (!rewritten) return rewritten;
  **input = std::move(*rewritten);
  return plan;
}

}  // namespace

Planned<LogicalPlan> apply_index_seeks(LogicalPlan plan, PlanStatistics& stats) {
  NameSet made;
  plan_binds(plan, made);
  return rewrite_seeks(std::move(plan), made, stats);
}

}  // namespace lumora_query::planner
