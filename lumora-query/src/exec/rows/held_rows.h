#pragma once

// Adjacency rows held in memory: the rows of one direction and type of
// every node (or of some nodes), read in one pass over the table, which
// yields them in ascending node order. All rows sit in one array in node
// order, so a node's rows end where the next id's begin: one 32-bit offset
// per id below the dense bound; the few nodes above it keep [begin, end) in
// a NodeIdMap. A row is held in the entry type's form: HeldEnd (the far end
// alone, half the memory a whole-graph tally streams through) or HeldHop
// (relationship and far end), each id in 32 bits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "exec/rows/node_id_map.h"
#include "lumora_base/internal_error.h"
#include "lumora_graph/graph_store.h"

namespace lumora_query::exec {

// A held row's far end alone.
struct HeldEnd {
  std::uint32_t end;

  // The bits of the row's ids this form cannot hold (zero: none).
  static constexpr std::uint64_t lost_bits(const lumora_graph::AdjEntry& row) noexcept { return row.neighbor >> 32; }
  static constexpr HeldEnd of(const lumora_graph::AdjEntry& row) noexcept {
    return {static_cast<std::uint32_t>(row.neighbor)};
  }
  constexpr lumora_graph::NodeId neighbor() const noexcept { return end; }
};

// A held row: its relationship id in the high half, its far end in the low.
struct HeldHop {
  std::uint64_t packed;

  static constexpr std::uint64_t lost_bits(const lumora_graph::AdjEntry& row) noexcept {
    return (row.edge | row.neighbor) >> 32;
  }
  static constexpr HeldHop of(const lumora_graph::AdjEntry& row) noexcept { return {row.edge << 32 | row.neighbor}; }
  constexpr lumora_graph::EdgeId edge() const noexcept { return packed >> 32; }
  constexpr lumora_graph::NodeId neighbor() const noexcept { return packed & kLowHalf; }

 private:
  static constexpr std::uint64_t kLowHalf = 0xFFFFFFFFU;
};

template <class Entry>
class HeldRows {
 public:
  // Offsets are 32 bits: never more rows than this.
  static constexpr std::size_t kMostRows = std::numeric_limits<std::uint32_t>::max();

  // Nodes below `dense_ids` find their rows through the offsets by id,
  // with room for `expected_ids` of them made at once; at most `most_rows`
  // rows are held (at most kMostRows).
  explicit HeldRows(lumora_graph::NodeId dense_ids, lumora_graph::NodeId expected_ids = 0,
                    std::size_t most_rows = kMostRows)
      : dense_ids_(dense_ids), most_rows_(std::min(most_rows, kMostRows)) {
    begins_.reserve(static_cast<std::size_t>(std::min(dense_ids, expected_ids)) + 1);
  }

  // Room for `rows` rows: one allocation, not one per doubling.
  void reserve(std::size_t rows) { rows_.reserve(std::min(rows, most_rows_)); }

  // Holds `node`'s rows. False when they cannot be held: an id does not fit
  // the entry, or the rows would pass the most. Every row is then let go,
  // and no later node's is held (failed()).
  // REQUIRES: `node` above every node added before.
  bool add(lumora_graph::NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    if (failed_ || rows_.size() + rows.size() > most_rows_) return fail();
    const auto begin = static_cast<std::uint32_t>(rows_.size());
    std::uint64_t lost = 0;
    for (const auto& row : rows) {
      lost |= Entry::lost_bits(row);
      rows_.push_back(Entry::of(row));
    }
    if (lost != 0) [[unlikely]] return fail();
    const auto end = static_cast<std::uint32_t>(rows_.size());
    if (node >= dense_ids_) {
      far_.emplace(node, std::pair{begin, end});
      return true;
    }
    lumora_base::ensure(node + 1 >= begins_.size(), "held rows in ascending node order");
    // The ids skipped since the last node have no rows: theirs begin and end here.
    begins_.resize(static_cast<std::size_t>(node) + 1, begin);
    begins_.push_back(end);
    return true;
  }

  // Whether an add() failed: nothing is held.
  bool failed() const noexcept { return failed_; }

  // `node`'s rows; none for a node added without rows or not added. Valid
  // until the next add().
  std::span<const Entry> of(lumora_graph::NodeId node) const {
    if (node + 1 < begins_.size()) [[likely]] {
      const std::uint32_t begin = begins_[static_cast<std::size_t>(node)];
      return {rows_.data() + begin, begins_[static_cast<std::size_t>(node) + 1] - begin};
    }
    return far_of(node);
  }

  // Asks the processor to fetch where `node`'s rows begin; only a hint.
  void prefetch_begin(lumora_graph::NodeId node) const noexcept {
    if (node < begins_.size()) __builtin_prefetch(begins_.data() + node);
  }
  // Asks the processor to fetch `node`'s first rows, when its id is below
  // the dense bound; only a hint.
  void prefetch_rows(lumora_graph::NodeId node) const noexcept {
    if (node + 1 < begins_.size()) __builtin_prefetch(rows_.data() + begins_[static_cast<std::size_t>(node)]);
  }

 private:
  std::span<const Entry> far_of(lumora_graph::NodeId node) const {
    if (node < dense_ids_) return {};
    const auto* found = far_.find(node);
    if (found == nullptr) return {};
    return std::span(rows_).subspan(found->first, found->second - found->first);
  }

  bool fail() {
    failed_ = true;
    std::vector<Entry>().swap(rows_);
    std::vector<std::uint32_t>().swap(begins_);
    far_ = {};
    return false;
  }

  std::vector<Entry> rows_;             // every node's, in node order
  std::vector<std::uint32_t> begins_;   // by node id below dense_ids_: where its rows begin in rows_
  NodeIdMap<std::pair<std::uint32_t, std::uint32_t>> far_;  // [begin, end) of the ids from dense_ids_
  lumora_graph::NodeId dense_ids_;
  std::size_t most_rows_;
  bool failed_ = false;
};

}  // namespace lumora_query::exec
