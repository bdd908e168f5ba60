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
// What fold_label_scan does besides calling its fold: the label's ids, the
// steps and row count of each row, the record check of a node the walk did
// not meet, and a failure's report. Apart from the loop so that the loop,
// made for each fold, holds only what every row does.
class LabelScanFold {
 public:
  LabelScanFold(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan, ExecutionGuard& guard,
                std::optional<std::uint64_t> budget);
  LabelScanFold(const LabelScanFold&) = delete;
  LabelScanFold& operator=(const LabelScanFold&) = delete;

  // Walks the label's nodes, handing each to fold(id, row, reader).
  template <class Fold>
  Result<void> run(Fold& fold);

 private:
  // The row for node `id` handed to `fold`, with the row's step and count;
  // `met`: the node table walk stood on the id's record. False: stop, the
  // failure in failure_.
  // A row's step and its intermediate row's step are taken as one when
  // neither would poll and the count stays within its maximum, as for all
  // but a few rows; else each is checked as on its own, in the same order.
  // A fold may refuse a met node before its row is made: refused(id,
  // reader, steps) true when the row would add nothing, with the row's
  // `steps` and the fold's own taken, none of them polling.
  template <class Fold>
  [[gnu::always_inline]] bool one(NodeId id, bool met, Fold& fold, lumora_graph::NodePropReader& reader) {
    ++*counted_;
    if constexpr (requires { fold.refused(id, reader, weight_); }) {
      if (met && made_ < most_ && fold.refused(id, reader, weight_ + 1)) {
        ++made_;
        return true;
      }
    }
    if (made_ < most_ && guard_.step_unpolled(weight_ + 1)) [[likely]] {
      ++made_;
    } else if (!steps()) {
      return false;
    }
    node_->assign(Binding::Node{id});
    if (auto folded = fold(id, row_, reader); !folded) [[unlikely]] return fail(std::move(folded.error()));
    return met || present(id);
  }

  // The ids a chunk at a time, each chunk handed to visit(reader, ids) with
  // the reader its nodes are read through.
  lumora_graph::GraphResult<bool> visit_chunks(
      const std::function<bool(lumora_graph::NodePropReader&, std::span<const NodeId>)>& visit);
  // The row's checks that may poll or fail, and the record check of a node
  // the walk did not meet: out of line, so that the loop over the rows
  // keeps only what every row does.
  [[gnu::noinline]] bool steps();
  [[gnu::noinline]] bool present(NodeId id);
  [[gnu::cold]] bool fail(QueryError error);
  // The walk's answer: a failure reported as the scan reports it.
  Result<void> finish(lumora_graph::GraphResult<bool> visited);

  StatementParts parts_;
  TxnRef txn_;
  const ir::NodeByLabelScan& scan_;
  ExecutionGuard& guard_;
  std::size_t bound_;
  std::uint64_t* counted_;  // the statement's count of node ids read
  std::uint64_t counted_before_;
  std::uint64_t weight_;
  std::uint64_t most_;  // below it a row's count neither overflows nor passes its maximum
  std::uint64_t made_ = 0;
  Row row_;  // only lent to the fold: its binding stays where it was made
  Binding* node_;
  std::optional<QueryError> failure_;
};

template <class Fold>
Result<void> LabelScanFold::run(Fold& fold) {
  // A named visitor, not a lambda: its call is inlined into the walk.
  struct Visit {
    LabelScanFold& walk;
    Fold& fold;
    lumora_graph::NodePropReader& reader;
    [[gnu::always_inline]] bool operator()(NodeId id, bool met) const { return walk.one(id, met, fold, reader); }
  };
  auto visited = visit_chunks([&](lumora_graph::NodePropReader& reader, std::span<const NodeId> chunk) {
    return reader.visit_nodes(chunk, Visit{*this, fold, reader});
  });
  return finish(std::move(visited));
}

// The rows stream_scan makes for a label over the one empty input row,
// each handed to fold(node, row, reader) with its node as it is made (one
// row, rebound per node) with the same steps, counts and row maximum, and
// without a stream between. `reader` is the one the reads of the statement
// go through (PropReads::held_node_props), open for the call, walking the
// node table: a read of the node through it takes its record from the walk. Each node's record is found once, by the reads
// `fold` makes or after it; a listed node without a record, which the scan
// reports before any row, is looked for over every id first whenever the
// walk fails. `fold` returns Result<void>; it is called in the walk's loop,
// not through a function object, as it runs for every node. A fold may also
// refuse a node the walk meets before its row is made (see LabelScanFold::one).
// REQUIRES: a read transaction.
template <class Fold>
Result<void> fold_label_scan(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan, ExecutionGuard& guard,
                             std::optional<std::uint64_t> budget, Fold&& fold) {
  LabelScanFold walk(parts, txn, scan, guard, budget);
  return walk.run(fold);
}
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
