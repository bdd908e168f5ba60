// MERGE: per input row, find the pattern or create it, then run the row's
// ON MATCH or ON CREATE items before the next input row is matched, so a
// later row sees what an earlier one created or set.

#include <fmt/format.h>

#include "exec/rows/named_path.h"
#include "exec/write/write_clauses.h"
#include "plan/graph_statistics.h"
#include "plan/match_part.h"

namespace lumora_query::exec {

namespace {

QueryError null_merge_property() {
  return QueryError::semantic(
      "MERGE pattern property is null — a MERGE's own {...} properties can never be null (searching for null "
      "never matches anything, but storing null is the same as not storing the property at all)");
}

// Every inline property of the pattern must be non-null: start node, then
// per hop its relationship and its end node.
Result<void> refuse_null_properties(ExprEval& eval, TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                    ExecutionGuard& guard) {
  const auto check = [&](const ast::PropertyList& props) -> Result<void> {
    for (const auto& [name, expression] : props) {
      auto value = eval.eval_return_expr(txn, expression, row, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      if (value->is_null()) return std::unexpected(null_merge_property());
    }
    return {};
  };
  if (auto ok = check(pattern.start.props); !ok) return ok;
  for (const auto& [rel, node] : pattern.hops) {
    if (auto ok = check(rel.props); !ok) return ok;
    if (auto ok = check(node.props); !ok) return ok;
  }
  return {};
}

// The rows the pattern matches for `row`, planned from the names the row
// holds (internal names excluded).
Result<std::vector<Row>> match_pattern(ExecutorCore& core, TxnRef txn, const ast::Pattern& pattern, const Row& row,
                                       ExecutionGuard& guard) {
  planner::GraphStatistics stats{txn.txn()};
  auto plan = planner::plan_inner_pattern(pattern, std::nullopt, inner_bound_names(row), stats);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return core.eval_plan(txn, *plan, row, guard);
}

// Creates the pattern on a copy of `row`, binding its named elements.
Result<Row> create_pattern(StatementContext& statement, ExprEval& eval, TxnRef txn, const ast::Pattern& pattern,
                           Row row, ExecutionGuard& guard) {
  auto start = resolve_or_create_node(statement, eval, txn, pattern.start, row, guard);
  if (!start) return std::unexpected(std::move(start.error()));
  bind_node(row, pattern.start, *start);
  if (pattern.hops.empty()) return row;
  const auto& [rel, end_pattern] = pattern.hops.front();
  auto end = resolve_or_create_node(statement, eval, txn, end_pattern, row, guard);
  if (!end) return std::unexpected(std::move(end.error()));
  bind_node(row, end_pattern, *end);
  if (rel.rel_types.empty()) {
    lumora_base::fatal(
        "internal error: entered unreachable code: MERGE relationship has exactly one type -- checked by "
        "semantic::bind_merge");
  }
  // An undirected hop is created left to right.
  if (auto made = create_relationship(statement, eval, txn, rel, *start, *end, row, guard, true); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return row;
}

// Takes the row's marker off and runs the SET items it selects.
Result<void> apply_merge_items(StatementParts parts, TxnRef txn, const ast::MergeClause& clause, Row& row,
                               ExecutionGuard& guard) {
  const auto marker = row.find(std::string(kMergeCreated));
  PropertyValue scratch;
  const PropertyValue* stored = marker == row.end() ? nullptr : marker->second.stored_if(scratch);
  const bool* created = stored == nullptr ? nullptr : stored->get_if<bool>();
  if (created == nullptr) {
    lumora_base::fatal(fmt::format(
        "internal error: entered unreachable code: {} tagged internally as Binding::Value(Bool), got {}",
        kMergeCreated, marker == row.end() ? std::string("None") : "Some(" + debug_text(marker->second) + ")"));
  }
  const auto& items = *created ? clause.on_create : clause.on_match;
  row.erase(marker);
  for (const ast::SetItem& item : items) {
    if (auto ok = apply_set_item(parts, txn, row, item, guard); !ok) return ok;
  }
  return {};
}

}  // namespace

Result<std::vector<Row>> merge_rows(ExecutorCore& core, TxnRef txn, const ast::MergeClause& clause,
                                    const std::vector<Row>& rows, ExecutionGuard& guard) {
  if (txn.kind() != TxnKind::Write) write_clause_in_read_transaction();
  std::vector<Row> out;
  // A stopped statement lets go of what it made: it is freed once the statement has reported.
  auto fail = [&out, &guard](QueryError error) { return guard.fail_letting_go(out, std::move(error)); };
  for (const Row& input : rows) {
    if (auto ok = guard.step(); !ok) return fail(std::move(ok.error()));
    for (const auto& hop : clause.pattern.hops) {
      if (hop.first.hop_range) {
        return std::unexpected(QueryError::semantic(
            "MERGE doesn't support variable-length relationship patterns (e.g. [:TYPE*1..3])"));
      }
    }
    auto [pattern, generated] =
        clause.path_var ? planner::name_pattern_for_path(clause.pattern) : planner::NamedPattern{clause.pattern, {}};
    if (auto ok = refuse_null_properties(core.eval(), txn, pattern, input, guard); !ok) {
      return fail(std::move(ok.error()));
    }
    auto matched = match_pattern(core, txn, pattern, input, guard);
    if (!matched) return fail(std::move(matched.error()));
    const bool created = matched->empty();
    if (created) {
      auto made = create_pattern(core.statement(), core.eval(), txn, pattern, input, guard);
      if (!made) return fail(std::move(made.error()));
      matched->push_back(std::move(*made));
    }
    const std::size_t first = out.size();
    for (Row& row : *matched) {
      if (clause.path_var) bind_path(pattern, generated, *clause.path_var, row);
      out.push_back(tag_merge_created(std::move(row), created));
    }
    // The items run now, before the next input row is matched.
    for (std::size_t k = first; k < out.size(); ++k) {
      if (auto ok = apply_merge_items(core.parts(), txn, clause, out[k], guard); !ok) {
        return fail(std::move(ok.error()));
      }
    }
    if (auto ok = guard.check_intermediate_rows(out.size()); !ok) return fail(std::move(ok.error()));
  }
  return out;
}

}  // namespace lumora_query::exec
