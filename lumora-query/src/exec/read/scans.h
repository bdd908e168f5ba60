#pragma once

// The leaves of a MATCH plan: node scans, index seeks, range seeks and the
// relationship-type scan. Each reads its identifiers once (or chunk by chunk)
// and replays them for every input row, input row by input row.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "exec/run/executor_core.h"
#include "exec/read/row_stream.h"
#include "plan/logical_plan.h"

namespace lumora_query::exec {

// Chunk size of relationship scans.
inline constexpr std::size_t kScanChunk = 512;

// How many ids a budgeted leaf reads per lookup: enough for the caller's row
// budget, and one more than the intermediate-row maximum allows per input
// row, so that a bounded read never shortens a result silently. None: no bound.
std::optional<std::uint64_t> fetch_bound(const ExecutionOptions& options, std::size_t input_rows,
                                         std::optional<std::uint64_t> budget);

// Appends the ids of the nodes whose value in the index `index` (label id,
// property id) has one of `keys` exactly, at most `bound` of them: key by
// key, each key's ascending; or with `ascending`, all ascending and each
// once, as the label scan meets them (then the smallest `bound`).
Result<void> seek_index_keys(NodeReads& nodes, TxnRef txn, std::pair<std::uint32_t, std::uint32_t> index,
                             std::span<const PropertyValue> keys, std::optional<std::uint64_t> bound, bool ascending,
                             std::vector<NodeId>& out);

// REQUIRES (all): the parts, transaction, plan node, input rows and guard outlive the stream.
// With `lazy`, the ids are read a chunk at a time as the first input row's
// rows are pulled (each chunk's records found before its rows), so a
// consumer that stops early reads little more than it took.
RowStreamPtr stream_scan(StatementParts parts, TxnRef txn, std::string var, std::optional<std::string> label,
                         std::span<const Row> input, ExecutionGuard& guard, std::optional<std::uint64_t> budget,
                         bool lazy = false);
// The rows stream_scan makes for a label over the one empty input row,
// each handed to `fold` with its node as it is made (one row, rebound per node) with the
// same steps, counts and row maximum, and without a stream between. Each
// node's record is found once, by the reads `fold` makes or after it; a
// listed node without a record, which the scan reports before any row, is
// looked for over every id first whenever the walk fails.
// REQUIRES: a read transaction.
Result<void> fold_label_scan(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan, ExecutionGuard& guard,
                             std::optional<std::uint64_t> budget,
                             const std::function<Result<void>(NodeId, const Row&)>& fold);
// With `takeable` (input's rows, free to move from), a row is moved into
// the last of its matches instead of copied.
RowStreamPtr stream_index_seek(StatementParts parts, TxnRef txn, const ir::IndexSeek& seek, std::span<const Row> input,
                               ExecutionGuard& guard, std::optional<std::uint64_t> budget,
                               std::span<Row> takeable = {});
RowStreamPtr stream_index_range_seek(StatementParts parts, TxnRef txn, const ir::IndexRangeSeek& seek,
                                     std::span<const Row> input, ExecutionGuard& guard);
RowStreamPtr stream_edge_type_scan(StatementParts parts, TxnRef txn, const ir::EdgeTypeScan& scan,
                                   std::span<const Row> input, ExecutionGuard& guard);

}  // namespace lumora_query::exec
