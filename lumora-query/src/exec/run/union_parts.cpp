/*
 * Feeds each part's Match statement to the caller's run_part and folds the results into one
 * QueryResult. Before each run the guard is told how to count that part's rows, and afterwards it
 * is put back to its defaults. Column names must agree before rows are appended, and without ALL
 * duplicates are removed once, after the last part. The first failure ends the loop and discards
 * the rows gathered so far.
 */
#include "exec/run/union_parts.h"

#include <fmt/format.h>

#include "exec/project/ordering.h"
#include "lumora_base/debug_format.h"

namespace lumora_query::exec {

Result<QueryResult> materialize_union(ExprEval& eval, TxnRef txn, const ast::Statement::Union& statement,
                                      ExecutionGuard& guard, const RunUnionPart& run_part) {
  lumora_base::ensure(!statement.parts.empty(), "union_stmt grammar guarantees at least 2 parts");
  std::optional<QueryResult> combined;
  for (const ast::Statement& part : statement.parts) {
    const auto* match = part.as<ast::Statement::Match>();
    if (match == nullptr) {
      lumora_base::fatal(
          "internal error: entered unreachable code: union_stmt parts are always Statement::Match -- see "
          "parser::parse_union_stmt");
    }
    auto counts = eval.resolve_skip_limit(txn, *match, guard);
    if (!counts) return std::unexpected(std::move(counts.error()));
    // UNION ALL keeps every row, so a part's rows count on top of the earlier parts' and a plain
    // RETURN part fails at the first row over the maximum; UNION counts only after de-duplication.
    if (statement.all) {
      // If earlier parts gave 3 rows, this part's first row counts as the fourth.
      guard.result_rows_before(combined ? combined->rows.size() : 0);
    } else {
      guard.defer_result_rows(true);
    }
    auto result = run_part(*match, counts->skip, counts->limit);
    // Both settings are reset before the result is tested, so a failed part does not leave them on
    // the guard.
    guard.result_rows_before(0);
    guard.defer_result_rows(false);
    if (!result) return std::unexpected(std::move(result.error()));
    if (!combined) {
      combined = std::move(*result);
    } else {
      // Compared even when a part has no rows; the first part's columns are the reference.
      if (result->columns != combined->columns) {
        std::string first;
        std::string other;
        lumora_base::debug_put(first, combined->columns);
        lumora_base::debug_put(other, result->columns);
        return std::unexpected(QueryError::semantic(
            fmt::format("UNION requires every part to return the same columns -- got {} and {}", first, other)));
      }
      for (auto& row : result->rows) combined->rows.push_back(std::move(row));
    }
    if (auto ok = guard.checkpoint(); !ok) return std::unexpected(std::move(ok.error()));
    // Counts the rows held now, duplicates included, since de-duplication comes later.
    if (auto ok = guard.check_intermediate_rows(combined->rows.size()); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  if (!statement.all) {
    auto distinct = dedup_rows(std::move(combined->rows), guard);
    if (!distinct) return std::unexpected(std::move(distinct.error()));
    combined->rows = std::move(*distinct);
  }
  // The result-row maximum holds for the combined rows, after de-duplication.
  if (auto ok = guard.check_result_rows(combined->rows.size()); !ok) return std::unexpected(std::move(ok.error()));
  return std::move(*combined);
}

}  // namespace lumora_query::exec
