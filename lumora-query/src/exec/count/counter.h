#pragma once

// The walk that counts paths from adjacency lists, with what each strategy
// adds to it: the path-by-path walk (count_walk.cpp), DegreeCount
// (degree_count.cpp), EndTally (end_tally.cpp) and DistinctEndCount
// (distinct_end_count.cpp). One class, so that the strategies' inner loops
// call each other's helpers inline. Private to exec/count/.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exec/count/count_shape.h"
#include "exec/rows/held_rows.h"
#include "exec/rows/node_id_map.h"

namespace lumora_query::exec::counting {

// The emptied groups' map (or distinct-ends set) of the last statement run
// on this thread: a neighbourhood's hundreds of ends would otherwise pay the
// table's growth on every call. A count run while another holds it gets one
// of its own.
template <class Container>
class Spare {
 public:
  // The spare one, or `fresh` when there is none.
  static Container take(Container fresh = {}) {
    std::optional<Container>& spare = slot();
    if (!spare) return fresh;
    Container taken = std::move(*spare);
    spare.reset();
    return taken;
  }

  static void give_back(Container& container) noexcept {
    constexpr std::size_t kMostKeptSlots = std::size_t{1} << 15;  // 512 KiB: a whole-graph count's map is let go
    if (container.capacity() > kMostKeptSlots) return;
    container.clear();
    slot() = std::move(container);
  }

 private:
  static std::optional<Container>& slot() {
    thread_local std::optional<Container> spare;
    return spare;
  }
};

class Counter {
 public:
  Counter(NodeReads& nodes, TxnRef txn, const Shape& shape, const Roles& roles, ExecutionGuard& guard)
      : nodes_(nodes), txn_(txn), shape_(shape), roles_(roles), guard_(guard) {
    if (roles_.keys_only) {
      ends_ = Spare<NodeIdSet>::take(NodeIdSet(kDenseNodeIds));
    } else {
      group_index_ = Spare<NodeIdMap<std::size_t>>::take();
    }
  }
  ~Counter() {
    if (roles_.keys_only) {
      Spare<NodeIdSet>::give_back(ends_);
    } else {
      Spare<NodeIdMap<std::size_t>>::give_back(group_index_);
    }
  }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  Result<void> prepare();
  // Opens the adjacency tables and resolves the stages' types for the
  // counting loop; after the root filters, which may read adjacency themselves.
  Result<void> open_adjacency();
  Result<void> count_from(NodeId start);
  // How many start nodes the count runs from.
  // DistinctEndCount: a lone start's ends go straight into the set.
  void note_starts(std::size_t starts) noexcept;
  // Only the number of two-hop paths is asked for: each middle node's
  // second-hop degree is kept, not its entries. With `starts` start nodes
  // against the graph's nodes, the degrees go in an array by node id when
  // the walk will touch a good part of the graph.
  void size_degrees(std::uint64_t starts, std::uint64_t nodes);
  // Whether the walk tallies ends by node id (tally_ends()): two hops keyed
  // on the end node with nothing collected, from `starts` start nodes that
  // are a good part of the graph's `nodes`. With hops running opposite ways
  // the uniqueness test can drop a path on every visit; those walk as ever.
  bool tallies_ends(std::uint64_t starts, std::uint64_t nodes) const;
  // The groups of a two-hop walk keyed on the end node, without a working
  // table per middle node: first every start's first hop, counting each
  // middle node's visits; then each middle node's second hop read once, its
  // ends' counts raised by its visits. The groups, their counts and their
  // order are those count_from() and finish() give: a group is made on the
  // first visit of a middle node that reaches its end.
  // REQUIRES: tallies_ends(); `nodes` the graph's node count.
  Result<void> tally_ends(std::span<const NodeId> starts, std::uint64_t nodes);
  // Adds the paths of every middle node's visits, each middle node's
  // adjacency counted once and multiplied by its visits; then takes off the
  // paths the uniqueness test removed.
  void finish();

  // The rows each expansion of the ordinary plan would have made.
  const std::array<std::uint64_t, 2>& expanded() const noexcept { return expanded_; }

  std::size_t group_count() const noexcept { return roles_.keys_only ? ends_.size() : group_index_.size(); }

  // The paths counted when only their number is asked for.
  std::uint64_t paths() const noexcept { return paths_; }

  // The groups in first-seen order of their keys.
  std::vector<std::pair<NodeId, Group>> take_groups() { return std::move(groups_); }

 private:
  bool in_label_sets(std::size_t stage, NodeId node) const {
    return std::ranges::all_of(label_sets_[stage], [node](const auto& set) { return set.contains(node); });
  }

  // Valid until the next new group.
  Group& group(NodeId key) {
    if (roles_.keys_only) {
      ends_.insert(key);
      return unkept_;
    }
    const auto [at, fresh] = group_index_.emplace(key, groups_.size());
    if (!fresh) return groups_[*at].second;
    Group& added = groups_.emplace_back(key, Group{}).second;
    added.collected.resize(roles_.collects.size());
    return added;
  }

  // A stage's type: none is every type; an unknown type name has no entry.
  struct StageType {
    std::optional<std::uint32_t> id;
  };

  // The reader of the stage's direction. REQUIRES: the stage's type is known.
  const lumora_graph::AdjacencyReader& reader(std::size_t stage) const {
    const auto& opened = readers_[shape_.stages[stage].direction == lumora_graph::OUTGOING ? 0 : 1];
    lumora_base::ensure(opened.has_value(), "adjacency opened for every known type");
    return *opened;
  }

  // The stage's adjacency rows of `node` into `out`.
  Result<void> adjacency(std::size_t stage, NodeId node, std::vector<lumora_graph::AdjEntry>& out) {
    out.clear();
    if (!stage_types_[stage]) return {};
    lumora_base::ensure(stage < walks_.size(), "a count has one or two stages");
    // Each stage walks its own way through the table: starts come in id
    // order, and a middle node's read seeks from the branch above both.
    if (auto read = reader(stage).read_walking(node, stage_types_[stage]->id, out, walks_[stage]); !read) {
      return std::unexpected(graph_failure(std::move(read.error())));
    }
    return {};
  }

  // A middle node's second-hop adjacency, read on its first visit.
  struct Middle {
    std::uint64_t all = 0;                     // adjacency entries: expansions per visit
    std::vector<lumora_graph::AdjEntry> kept;  // the entries whose end passes the labels
    std::vector<lumora_graph::AdjEntry> rows;  // every entry, when same_hops() and labels drop some
    std::uint64_t visits = 0;
    // Which kept ends have their groups: none yet, all but one (the entry
    // the uniqueness test skipped on the first visit), or all.
    enum class Seen : std::uint8_t { None, AllBut, All } seen = Seen::None;
    std::size_t unseen = 0;
  };

  Result<Middle*> middle_of(NodeId node);

  // Both hops read the same rows: a node's first-hop rows are its rows as a middle node.
  bool same_hops() const {
    return shape_.stages.size() == 2 && roles_.collects.empty() &&
           shape_.stages.front().direction == shape_.stages.back().direction &&
           shape_.stages.front().type == shape_.stages.back().type;
  }

  const std::vector<lumora_graph::AdjEntry>& rows_of(const Middle& middle) const {
    return middle.kept.size() == middle.all ? middle.kept : middle.rows;
  }

  // The kept entry that is the first relationship itself, which the
  // uniqueness test skips. Adjacency comes in (type id, relationship id) order.
  std::optional<std::size_t> skipped_entry(NodeId start, const lumora_graph::AdjEntry& first, NodeId middle_node,
                                           const Middle& middle) const;
  // One visit of a middle node without collects: the same expansions,
  // checkpoint and new groups (in the same order) as walking its adjacency,
  // with the counting left to finish() or to the start node's total.
  Result<void> visit_middle(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& start_paths);

  // The visit that made the group a middle node's first visit left out: the
  // uniqueness test skipped the self-loop it came by, and a later visit by
  // another relationship reaches its end (the node itself). It comes after
  // the first `middles` middle nodes' first visits and before the rest.
  struct Completion {
    NodeId node;
    std::size_t middles;
  };
  // How many nodes ahead the walks over arrays by node id ask for slots.
  static constexpr std::size_t kLookAhead = 8;

  // A middle node first visited by a self-loop the uniqueness test skips on its second hop.
  struct Deferred {
    EdgeId edge;
    bool done = false;
  };
  // EndTally's, in end_tally.cpp.
  struct Walk;
  struct Tally;
  // The first hop of every start: each middle node's visits, its first
  // visits in order, and the paths the uniqueness test removes. Ascending
  // start nodes, most of the graph's, are read in one pass over the table;
  // when both hops read the same rows, that pass keeps them for the second.
  Result<void> visit_middles(std::span<const NodeId> starts, Walk& walk);
  // One start's first-hop rows.
  Result<void> visit_from(NodeId start, std::span<const lumora_graph::AdjEntry> rows, Walk& walk);
  // The stored number of relationships the stage reads.
  Result<std::uint64_t> relationships_of(std::size_t stage) const;
  // Room for every relationship the stage reads: one allocation, not one per doubling.
  Result<void> reserve_held(std::size_t stage, HeldRows<HeldEnd>& held);
  // The second-hop rows of the middle nodes, many of the graph's, in one pass over the table.
  Result<void> hold_middle_rows(Walk& walk);
  // The second hop of every middle node, read once: the ends' counts and
  // their groups in the order the path-by-path walk makes them.
  Result<void> tally_middles(Walk& walk);
  static void prefetch_ahead(const Walk& walk, const NodeIdMap<std::uint16_t>& tally, std::size_t at);
  // Takes off the paths the uniqueness test removed and makes the groups.
  void settle(Tally& tally);
  // visit_middle for the number of distinct ends from a lone start, which
  // no other start will share a middle node with: the rows go straight into
  // the set, unkept (a second relationship to the node reads them again).
  Result<void> visit_middle_once(NodeId start, const lumora_graph::AdjEntry& first);

  // Paths are counted from middle nodes' degrees when only their number is asked for over two hops.
  // DegreeCount.
  bool counts_degrees() const {
    return roles_.strategy == ir::CountStrategy::Degrees && roles_.paths_only && shape_.stages.size() == 2;
  }

  // A node's second-hop entries: all of them (expansions) and those whose end
  // passes the labels (paths).
  struct Degree {
    std::uint64_t all = kUnknown;
    std::uint64_t kept = 0;
    static constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
  };

  const Degree* known_degree(NodeId node) {
    if (node < dense_.size() && dense_[node].all != Degree::kUnknown) return &dense_[node];
    return node < dense_limit_ ? nullptr : sparse_degrees_.find(node);
  }

  const Degree& remember_degree(NodeId node, const std::vector<lumora_graph::AdjEntry>& rows);

  // Whether the second hop, from the middle node, would walk the first
  // relationship back, a path the uniqueness test drops: seen from the middle
  // node it points back, so the second hop's entries hold it only when that
  // hop runs the other way or it is a self-loop; there its end is the start.
  bool walks_back(NodeId start, const lumora_graph::AdjEntry& first) const {
    if (!shape_.unique || !stage_types_[1]) return false;
    if (stage_types_[1]->id && *stage_types_[1]->id != first.type_id) return false;
    const bool same_way = shape_.stages.front().direction == shape_.stages.back().direction;
    if (same_way && start != first.neighbor) return false;
    return in_label_sets(1, start);
  }

  // One visit of a middle node when only the paths' number is asked for.
  Result<void> add_middle_paths(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& paths);
  // The collected property of the middle node, read once per statement.
  Result<std::optional<Value>> middle_value(NodeId middle, std::size_t collect);
  Result<void> count_through(NodeId start, EdgeId first_edge, NodeId middle);

  struct PairHash {
    std::size_t operator()(const std::pair<NodeId, std::uint32_t>& p) const noexcept {
      return std::hash<NodeId>{}(p.first) * 31 + p.second;
    }
  };

  NodeReads& nodes_;  // the catalog ids of the stages' types and properties
  TxnRef txn_;
  const Shape& shape_;
  const Roles& roles_;
  ExecutionGuard& guard_;
  std::vector<std::vector<NodeIdSet>> label_sets_;  // per stage, per label not on every node
  std::vector<std::optional<std::uint32_t>> collect_ids_;
  std::unordered_map<std::pair<NodeId, std::uint32_t>, std::optional<Value>, PairHash> middle_cache_;
  std::vector<std::pair<NodeId, Group>> groups_;  // in first-seen order of their keys
  NodeIdMap<std::size_t> group_index_;            // into groups_
  NodeIdSet ends_;                                // the groups' keys instead, when only their number is asked for
  Group unkept_;                                  // every group's counts when only keys are asked for
  NodeIdMap<std::size_t> middle_index_;           // into middles_
  std::deque<Middle> middles_;  // stable: a start's rows are read while middles are added
  std::vector<NodeId> unique_skips_;  // the end of each path the uniqueness test removed
  NodeIdMap<Deferred> deferred_;      // by middle node, for tally_ends()
  std::vector<std::optional<StageType>> stage_types_;  // per stage
  std::array<std::optional<lumora_graph::AdjacencyReader>, 2> readers_;  // outgoing, incoming
  std::array<lumora_graph::AdjacencyReader::Walk, 2> walks_;             // per stage
  std::vector<lumora_graph::AdjEntry> first_rows_;
  std::vector<lumora_graph::AdjEntry> second_rows_;
  std::array<std::uint64_t, 2> expanded_{};
  std::uint64_t paths_ = 0;
  std::vector<Degree> dense_;      // by node id, below dense_limit_
  std::uint64_t dense_limit_ = 0;
  NodeIdMap<Degree> sparse_degrees_;
  bool lone_start_ = false;
};

}  // namespace lumora_query::exec::counting
