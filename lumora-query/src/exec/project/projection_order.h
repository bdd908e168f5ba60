#pragma once

// ORDER BY, SKIP, LIMIT and DISTINCT of WITH and RETURN projections whose
// keys need more than the output columns: earlier variables of the working
// rows. Each routine computes every row's keys once and orders the rows by
// them through ordering.h (under LIMIT a TopK holds only the rows it may keep).
// An ORDER BY key that repeats an item (same expression) takes that item's
// value; only the variables a key names are converted, so an entity deleted
// earlier in the statement fails only when a key reads it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exec/run/executor_core.h"
#include "exec/project/compact_rows.h"
#include "exec/project/ordering.h"
#include "exec/rows/hash_key.h"

namespace lumora_query::exec {

// Each item's output name.
std::vector<std::string> output_names(std::span<const ast::ReturnItem> items);

// Every binding's value, in order: a result row.
Result<ResultRow> binding_values(NodeReads& nodes, TxnRef txn, std::span<const Binding> bindings);

// The DISTINCT key of a projected row: its bindings under `names`. One step.
Result<std::vector<HashKey>> distinct_key(const Row& row, std::span<const std::string> names, WorkMeter& meter);

// Each aggregating item checked against all of them.
Result<void> validate_aggregating_items(std::span<const ast::ReturnItem> items);

// A result ordered whole and held compactly: `rows` holds the items, then
// the keys that are no item; `order` the positions of the rows handed out,
// in order.
struct OrderedRows {
  std::vector<std::string> columns;
  CompactRows rows{0};
  std::vector<std::size_t> order;
};

// The result of a RETURN (or RETURN *) with ORDER BY, without DISTINCT or
// aggregates, from working rows pulled one at a time. Each row's keys are
// evaluated on it (a key that repeats an item, or names one, is that item's
// value); under LIMIT only the rows that may still be let through are held,
// and the items are made only for the rows SKIP and LIMIT let through. Ties
// keep the order the rows came in. With `held` given, a result ordered
// whole (no LIMIT, or a large one) is left there, held compactly, and the
// result returned has its columns and no rows.
Result<QueryResult> ordered_return(ExprEval& eval, ReadCaches& reads, TxnRef txn, RowStream& rows,
                                   std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                   std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                   ExecutionGuard& guard, TopKStats* stats = nullptr,
                                   std::optional<OrderedRows>* held = nullptr);

// ordered_return over the rows of a label scan, each offered as it is made
// (see fold_label_scan) with no row stream between: the same rows, in the
// same order, with the same failures.
// REQUIRES: a read transaction; a LIMIT that lets few rows through
// (planner::ordered_limit_held).
Result<QueryResult> ordered_label_scan_return(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan,
                                              std::optional<std::uint64_t> budget,
                                              std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                              std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit,
                                              ExecutionGuard& guard, TopKStats* stats = nullptr);

// Orders the projected rows of a WITH without aggregates. `paired`, when
// given, holds for each projected row the incoming row that produced it; its
// variables are visible to the keys where no projected name hides them.
// Keys are evaluated on the bindings; under LIMIT only the rows that may
// still be let through are held.
Result<std::vector<Row>> apply_order_by_bindings(ExprEval& eval, ReadCaches& reads, TxnRef txn,
                                                 std::vector<Row> rows, const std::vector<Row>* paired,
                                                 std::span<const ast::ReturnItem> items, const ast::OrderBy& order_by,
                                                 std::optional<std::uint64_t> skip,
                                                 std::optional<std::uint64_t> limit, ExecutionGuard& guard);

// ORDER BY, SKIP and LIMIT of result rows by their own columns (DISTINCT
// RETURN, RETURN *, a writing tail); `items` are the RETURN's own when it has
// them. Keys that are not columns are evaluated over the columns.
Result<QueryResult> apply_order_by_columns(StatementContext& statement, NodeReads& nodes, TxnRef txn,
                                           QueryResult result, const ast::OrderBy& order_by,
                                           const std::vector<ast::ReturnItem>* items,
                                           std::optional<std::uint64_t> skip, std::optional<std::uint64_t> limit);

// The result rows of an aggregating RETURN (no ORDER BY): validation,
// grouping, conversion.
Result<std::vector<ResultRow>> aggregate_return_rows(StatementParts parts, TxnRef txn,
                                                     std::span<const ast::ReturnItem> items,
                                                     std::span<const Row> rows, bool by_stored_bytes,
                                                     ExecutionGuard& guard);

// aggregate_return_rows over a label scan's rows, each folded as it is
// made (see fold_label_scan).
// REQUIRES: a read transaction.
Result<std::vector<ResultRow>> aggregate_label_scan_rows(StatementParts parts, TxnRef txn,
                                                         std::span<const ast::ReturnItem> items,
                                                         const ir::NodeByLabelScan& scan,
                                                         std::optional<std::uint64_t> budget, bool by_stored_bytes,
                                                         ExecutionGuard& guard);

// DISTINCT over the projected rows of a WITH: the first row of each
// combination of the items' bindings, in input order. A stopped statement
// lets go of the rows and the keys seen through `guard`.
Result<std::vector<Row>> dedup_binding_rows(std::span<const ast::ReturnItem> items, std::vector<Row> rows,
                                            ExecutionGuard& guard);

}  // namespace lumora_query::exec
