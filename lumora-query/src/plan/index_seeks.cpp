#include <algorithm>
#include <tuple>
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

// `value op prop` read as `prop op' value`.
CompareOp flip(CompareOp op) {
  switch (op) {
    case CompareOp::Lt: return CompareOp::Gt;
    case CompareOp::Le: return CompareOp::Ge;
    case CompareOp::Gt: return CompareOp::Lt;
    case CompareOp::Ge: return CompareOp::Le;
    default: return op;
  }
}

// One side of a range on var.prop, from a conjunct `var.prop op value` (or
// `value op var.prop`) whose value the planner knows.
struct RangeSide {
  const std::string* prop;
  bool upper;
  ir::SeekBound bound;
};

std::optional<RangeSide> range_side(const Expr& conjunct, std::string_view var) {
  const auto side = [](const std::string& prop, CompareOp op, PropertyValue value) -> std::optional<RangeSide> {
    if (!is_range_op(op) || !range_orderable(value)) return std::nullopt;
    const bool upper = op == CompareOp::Lt || op == CompareOp::Le;
    const bool inclusive = op == CompareOp::Le || op == CompareOp::Ge;
    return RangeSide{&prop, upper, ir::SeekBound{std::move(value), inclusive}};
  };
  if (const auto* compare = literal_compare(conjunct, var)) {
    return side(compare->lhs.prop, compare->op, literal_to_value(compare->rhs));
  }
  const auto* compare = conjunct.as<Expr::GeneralCompare>();
  if (compare == nullptr) return std::nullopt;
  for (const auto& [prop_side, value_side, op] : {std::tuple{&compare->lhs, &compare->rhs, compare->op},
                                                  std::tuple{&compare->rhs, &compare->lhs, flip(compare->op)}}) {
    const auto* prop = prop_side->as<ast::ReturnExpr::Prop>();
    if (prop == nullptr || prop->access.var != var) continue;
    if (auto value = known_value(*value_side)) return side(prop->access.prop, op, std::move(*value));
  }
  return std::nullopt;
}

// `var.prop IN list` with a list the planner knows: the property and the
// list. (A value that is no list fails the statement as it runs.)
struct InList {
  const std::string* prop;
  lumora_graph::PropertyList values;
};

std::optional<InList> in_list_of(const Expr& conjunct, std::string_view var) {
  const auto* bare = conjunct.as<Expr::GeneralBare>();
  const auto* in = bare ? bare->expr.as<ast::ReturnExpr::In>() : nullptr;
  const auto* prop = in ? in->element->as<ast::ReturnExpr::Prop>() : nullptr;
  if (prop == nullptr || prop->access.var != var) return std::nullopt;
  auto list = known_value(*in->list);
  if (!list || !list->is<lumora_graph::PropertyList>()) return std::nullopt;
  return InList{&prop->access.prop, std::move(*list->get_if<lumora_graph::PropertyList>())};
}

// A seek pays when it reads at most this share of the label's nodes: past
// it, the seek's index reads and the sort of its ids come near the scan,
// which reads the label's ids in order.
constexpr std::uint64_t kSeekShareDenominator = 2;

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

  // The first rule that applies: literal equality, IN list, expression equality, range.
  Planned<std::optional<Seek>> choose() {
    for (auto rule : {&SeekRewriter::literal_equality, &SeekRewriter::in_list, &SeekRewriter::expression_equality,
                      &SeekRewriter::range}) {
      auto seek = (this->*rule)();
      if (!seek || *seek) return seek;
    }
    return std::nullopt;
  }

 private:
  Planned<bool> indexed(const std::string& prop) { return stats_.has_index(scan_.label, prop); }

  // Whether a seek reading `count(cap)` entries (the count cut at `cap`) is
  // cheaper than the label scan.
  template <class Count>
  Planned<bool> pays(Count count) {
    auto label = stats_.label_count(scan_.label);
    if (!label) return std::unexpected(std::move(label.error()));
    const std::uint64_t most = *label / kSeekShareDenominator;
    Planned<std::uint64_t> read = count(most + 1);
    if (!read) return std::unexpected(std::move(read.error()));
    return *read <= most;
  }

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
      if (!keys) continue;  // null or NaN (`=` finds nothing), or too many keys: the Filter answers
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

  // The first indexed IN list of known values whose keys the index holds for
  // few enough nodes: one seek reads every key.
  Planned<std::optional<Seek>> in_list() {
    for (std::size_t i = 0; i < conjuncts_.size(); ++i) {
      auto in = in_list_of(conjuncts_[i], scan_.var);
      if (!in) continue;
      auto listed = in_list_keys(in->values);
      // Nothing can match, or too many keys to seek: the filter answers.
      if (!listed || listed->empty()) continue;
      auto& keys = *listed;
      auto has = indexed(*in->prop);
      if (!has) return std::unexpected(std::move(has.error()));
      if (!*has) continue;
      auto pays_off = pays([&](std::uint64_t) { return stats_.index_match_count(scan_.label, *in->prop, keys); });
      if (!pays_off) return std::unexpected(std::move(pays_off.error()));
      if (!*pays_off) continue;
      ir::PropertyValue first = std::move(keys.front());
      keys.erase(keys.begin());
      ir::IndexSeek seek{scan_.var, scan_.label, *in->prop, std::move(first), std::move(keys)};
      seek.in_list = true;
      return Seek{std::move(seek), i};
    }
    return std::nullopt;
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

  // Bounds from the range conjuncts on the first indexed property, one of
  // each side that can hold together, when the range holds few enough
  // nodes; all of the conjuncts stay in the Filter.
  Planned<std::optional<Seek>> range() {
    const std::string* prop = nullptr;
    ir::IndexRangeSeek seek{scan_.var, scan_.label, "", std::nullopt, std::nullopt};
    for (const auto& conjunct : conjuncts_) {
      auto side = range_side(conjunct, scan_.var);
      if (!side) continue;
      if (prop == nullptr) {
        auto has = indexed(*side->prop);
        if (!has) return std::unexpected(std::move(has.error()));
        if (!*has) continue;
        prop = side->prop;
      }
      if (*side->prop != *prop) continue;
      auto& bound = side->upper ? seek.upper : seek.lower;
      const auto& other = side->upper ? seek.lower : seek.upper;
      if (bound || (other && !same_order(other->value, side->bound.value))) continue;
      bound = std::move(side->bound);
    }
    if (prop == nullptr) return std::nullopt;
    seek.prop = *prop;
    auto pays_off = pays([&](std::uint64_t cap) {
      return stats_.index_range_count(scan_.label, seek.prop, seek.lower, seek.upper, cap);
    });
    if (!pays_off) return std::unexpected(std::move(pays_off.error()));
    if (!*pays_off) return std::nullopt;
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
