#include "exec/count/counter.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace lumora_query::exec::counting {

using lumora_graph::GraphStore;

// EndTally: the two-hop groups keyed on the end node, tallied by node id.

// What the first hops leave for the second.
struct Counter::Walk {
  // `nodes`: the graph's node count; the arrays by id start a little past
  // it, as the ids of a graph without deletions lie.
  Walk(NodeId dense_ids, NodeId nodes)
      : dense_ids(dense_ids), nodes(nodes), visits(dense_ids, nodes + kIdSlack), held(dense_ids, nodes + kIdSlack) {
    middles.reserve(static_cast<std::size_t>(nodes));
  }
  static constexpr NodeId kIdSlack = 1024;
  NodeId dense_ids;
  NodeId nodes;
  // Counts a visit of `node`: true on its first.
  [[gnu::always_inline]] bool visit(NodeId node) {
    std::uint16_t& seen = visits[node];
    if (seen == std::numeric_limits<std::uint16_t>::max()) [[unlikely]] {
      *more_visits.emplace(node, 0).first += 1;
      return false;
    }
    return seen++ == 0;
  }
  // The visits of `node`.
  std::uint64_t times(NodeId node) {
    const std::uint64_t* more = more_visits.size() != 0 ? more_visits.find(node) : nullptr;
    return visits[node] + (more != nullptr ? *more : 0);
  }
  // Visits by middle node in 16 bits, so that the array the first hop
  // touches all over stays in cache; a hub's visits past them go to more_visits.
  NodeIdMap<std::uint16_t> visits;
  NodeIdMap<std::uint64_t> more_visits;
  std::vector<NodeId> middles;          // in first-visit order
  std::vector<Completion> completions;  // in visit order
  // Ends in 32 bits: half the memory the tally streams through.
  HeldRows<HeldEnd> held;
  bool holds_all = false;      // held: the rows of every node the second hop can reach
  bool holds_middles = false;  // held: the rows of the middle nodes at least
};


bool Counter::tallies_ends(std::uint64_t starts, std::uint64_t nodes) const {
  if (shape_.stages.size() != 2 || !roles_.collects.empty() || roles_.key != KeyEnd::Destination ||
      roles_.keys_only || roles_.paths_only || starts * 4 < nodes) {
    return false;
  }
  return !shape_.unique || shape_.stages.front().direction == shape_.stages.back().direction;
}

Result<void> Counter::tally_ends(std::span<const NodeId> starts, std::uint64_t nodes) {
  Walk walk(nodes * 2 + 1024, nodes);  // ids are never reused: deletions leave some gaps
  if (auto ok = visit_middles(starts, walk); !ok) return ok;
  if (!walk.holds_all && walk.middles.size() * 4 >= nodes) {
    if (auto ok = hold_middle_rows(walk); !ok) return ok;
  }
  return tally_middles(walk);
}

Result<void> Counter::visit_middles(std::span<const NodeId> starts, Walk& walk) {
  const bool ascending = std::ranges::adjacent_find(starts, std::greater_equal<>{}) == starts.end();
  if (!ascending || !stage_types_[0]) {
    for (const NodeId start : starts) {
      if (auto ok = guard_.step(); !ok) return ok;
      if (auto read = adjacency(0, start, first_rows_); !read) return read;
      if (auto ok = visit_from(start, first_rows_, walk); !ok) return ok;
    }
    return {};
  }
  const bool keep = same_hops();
  if (keep) {
    if (auto ok = reserve_held(0, walk.held); !ok) return ok;
  }
  std::size_t next = 0;  // into starts
  Result<void> failed;
  // Steps for the starts before `node`, which have no rows.
  const auto pass_starts_before = [&](NodeId node) {
    for (; next < starts.size() && starts[next] < node; ++next) {
      if (failed = guard_.step(); !failed) return false;
    }
    return true;
  };
  const auto visit = [&](NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    if (keep) walk.held.add(node, rows);  // failing, it holds nothing; the pass goes on for the first hop
    if (!pass_starts_before(node)) return false;
    if (next == starts.size() || starts[next] != node) return keep || next < starts.size();
    ++next;
    if (failed = guard_.step(); !failed) return false;
    failed = visit_from(node, rows, walk);
    return failed.has_value();
  };
  if (auto read = reader(0).visit_nodes(stage_types_[0]->id, visit); !read) {
    return std::unexpected(graph_failure(std::move(read.error())));
  }
  if (!failed) return failed;
  walk.holds_all = keep && !walk.held.failed();
  walk.holds_middles = walk.holds_all;
  pass_starts_before(std::numeric_limits<NodeId>::max());
  return failed;
}

Result<void> Counter::visit_from(NodeId start, std::span<const lumora_graph::AdjEntry> rows, Walk& walk) {
  expanded_[0] += rows.size();
  // Most nodes have fewer rows than the look-ahead: their first slots are
  // all asked for at once, before the loop waits on any of them.
  for (std::size_t i = 0; i < std::min(rows.size(), kLookAhead); ++i) walk.visits.prefetch(rows[i].neighbor);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + kLookAhead < rows.size()) walk.visits.prefetch(rows[i + kLookAhead].neighbor);
    const auto& entry = rows[i];
    if (auto ok = guard_.relationship_expansion(); !ok) return ok;
    if (!in_label_sets(0, entry.neighbor)) continue;
    const bool first = walk.visit(entry.neighbor);
    if (first) walk.middles.push_back(entry.neighbor);
    const bool skip = walks_back(start, entry);
    if (skip) unique_skips_.push_back(start);
    if (deferred_.size() != 0) {
      Deferred* waiting = deferred_.find(entry.neighbor);
      if (waiting != nullptr && !waiting->done && !(skip && entry.edge == waiting->edge)) {
        waiting->done = true;
        walk.completions.push_back(Completion{entry.neighbor, walk.middles.size()});
      }
    }
    if (first && skip) deferred_.emplace(entry.neighbor, Deferred{entry.edge});
  }
  return {};
}

Result<std::uint64_t> Counter::relationships_of(std::size_t stage) const {
  const auto& type = shape_.stages[stage].type;
  auto relationships =
      type ? GraphStore::rel_type_count_in_txn(txn_.txn(), *type) : GraphStore::edge_count_in_txn(txn_.txn());
  if (!relationships) return std::unexpected(graph_failure(std::move(relationships.error())));
  return *relationships;
}

Result<void> Counter::reserve_held(std::size_t stage, HeldRows<HeldEnd>& held) {
  auto relationships = relationships_of(stage);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  lumora_base::ensure(*relationships < ir::kMostTallied, "EndTally planned for hops it can hold");
  held.reserve(static_cast<std::size_t>(*relationships));
  return {};
}

Result<void> Counter::hold_middle_rows(Walk& walk) {
  // The first hop's rows could not be held (ends past 32 bits): these would not be either.
  if (!stage_types_[1] || walk.held.failed()) return {};
  if (auto ok = reserve_held(1, walk.held); !ok) return ok;
  const auto visit = [&](NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    return walk.visits[node] == 0 || walk.held.add(node, rows);
  };
  if (auto read = reader(1).visit_nodes(stage_types_[1]->id, visit); !read) {
    return std::unexpected(graph_failure(std::move(read.error())));
  }
  walk.holds_middles = !walk.held.failed();
  return {};
}

// An end's paths, and in the top bit whether its group is made: the loop
// over the middle nodes touches both for every relationship, in no order of
// the ends. In 16 bits the array of a few hundred thousand ends stays in
// cache; a count past 15 bits is moved to `spilled`, and the slot counts on
// from zero.
struct Counter::Tally {
  using Slot = std::uint16_t;
  static constexpr Slot kGrouped = Slot{1} << 15;
  static constexpr Slot kPaths = kGrouped - 1;

  explicit Tally(const Walk& walk) : slots(walk.dense_ids, walk.nodes + Walk::kIdSlack) {
    order.reserve(static_cast<std::size_t>(walk.nodes));
  }

  NodeIdMap<Slot> slots;
  NodeIdMap<std::uint64_t> spilled;
  std::vector<NodeId> order;  // the ends in the order their groups are made
};

// Middle nodes come in first-visit order, all over the arrays by id: their
// slots, rows and ends are asked for some middle nodes ahead of `at`.
[[gnu::always_inline]] inline void Counter::prefetch_ahead(const Walk& walk, const NodeIdMap<std::uint16_t>& tally,
                                                           std::size_t at) {
  const auto& middles = walk.middles;
  if (at + kLookAhead * 2 < middles.size()) {
    const NodeId later = middles[at + kLookAhead * 2];
    walk.visits.prefetch(later);
    walk.held.prefetch_begin(later);
  }
  if (walk.holds_middles && at + kLookAhead < middles.size()) {
    walk.held.prefetch_rows(middles[at + kLookAhead]);
    for (const HeldEnd end : walk.held.of(middles[at + kLookAhead / 2])) tally.prefetch(end.neighbor());
  }
}

// Takes off the paths the uniqueness test removed and makes the groups, in
// the order they were made.
void Counter::settle(Tally& held_tally) {
  using Slot = Tally::Slot;
  constexpr Slot kPaths = Tally::kPaths;
  NodeIdMap<Slot>& tally = held_tally.slots;
  NodeIdMap<std::uint64_t>& spilled = held_tally.spilled;
  const std::vector<NodeId>& order = held_tally.order;
  const auto paths_of = [&](NodeId end) -> std::uint64_t {
    const std::uint64_t* more = spilled.size() != 0 ? spilled.find(end) : nullptr;
    return (tally[end] & kPaths) + (more != nullptr ? *more : 0);
  };
  for (const NodeId end : unique_skips_) {
    // The skipped path was counted: in the slot, or moved out with the rest.
    Slot& slot = tally[end];
    if ((slot & kPaths) != 0) {
      slot -= 1;
      continue;
    }
    std::uint64_t* more = spilled.find(end);
    lumora_base::ensure(more != nullptr && *more > 0, "a skipped path was counted");
    *more -= 1;
  }
  groups_.reserve(order.size());
  for (const NodeId end : order) groups_.emplace_back(end, Group{paths_of(end), {}});
}

Result<void> Counter::tally_middles(Walk& walk) {
  using Slot = Tally::Slot;
  constexpr Slot kGrouped = Tally::kGrouped;
  constexpr Slot kPaths = Tally::kPaths;
  Tally held_tally(walk);
  NodeIdMap<Slot>& tally = held_tally.slots;
  NodeIdMap<std::uint64_t>& spilled = held_tally.spilled;
  const auto add_paths = [&](Slot& slot, NodeId end, std::uint64_t paths) {
    std::uint64_t sum = (slot & kPaths) + paths;
    if (sum > kPaths) [[unlikely]] {
      *spilled.emplace(end, 0).first += sum;
      sum = 0;
    }
    slot = (slot & kGrouped) | static_cast<Slot>(sum);
  };
  std::vector<NodeId>& order = held_tally.order;
  const auto make_group = [&](Slot& end, NodeId node) {
    if ((end & kGrouped) == 0) {
      end |= kGrouped;
      order.push_back(node);
    }
  };
  const auto& completions = walk.completions;
  const auto& middles = walk.middles;
  std::size_t next = 0;  // into completions
  for (std::size_t at = 0; at < middles.size(); ++at) {
    const NodeId middle = middles[at];
    prefetch_ahead(walk, tally, at);
    for (; next < completions.size() && completions[next].middles <= at; ++next) {
      make_group(tally[completions[next].node], completions[next].node);
    }
    const std::uint64_t times = walk.times(middle);
    if (auto ok = guard_.step(times); !ok) return ok;
    const auto count_expansions = [&](std::uint64_t all) {
      const std::uint64_t expansions =
          all > std::numeric_limits<std::uint64_t>::max() / times ? std::numeric_limits<std::uint64_t>::max()
                                                                  : all * times;
      expanded_[1] += expansions;
      return guard_.count_relationship_expansions(expansions);
    };
    const Deferred* waiting = deferred_.size() != 0 ? deferred_.find(middle) : nullptr;
    if (walk.holds_middles && waiting == nullptr) {
      const std::span<const HeldEnd> ends = walk.held.of(middle);
      if (auto ok = count_expansions(ends.size()); !ok) return ok;
      for (const HeldEnd held : ends) {
        const NodeId end = held.neighbor();
        if (!in_label_sets(1, end)) continue;
        Slot& slot = tally[end];
        add_paths(slot, end, times);
        make_group(slot, end);
      }
      continue;
    }
    // Held rows have no relationship ids: the skipped self-loop is found in the read ones.
    if (auto read = adjacency(1, middle, second_rows_); !read) return read;
    if (auto ok = count_expansions(second_rows_.size()); !ok) return ok;
    for (const auto& entry : second_rows_) {
      if (!in_label_sets(1, entry.neighbor)) continue;
      Slot& slot = tally[entry.neighbor];
      add_paths(slot, entry.neighbor, times);
      if (waiting == nullptr || entry.edge != waiting->edge) make_group(slot, entry.neighbor);
    }
  }
  for (; next < completions.size(); ++next) make_group(tally[completions[next].node], completions[next].node);
  settle(held_tally);
  return {};
}

}  // namespace lumora_query::exec::counting
