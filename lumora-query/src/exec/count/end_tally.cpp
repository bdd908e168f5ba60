#include "exec/count/counter.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace lumora_query::exec::counting {

using lumora_graph::GraphStore;

// EndTally: the two-hop groups keyed on the end node, tallied by node id.

// The ends of many nodes' adjacency rows read in one pass over the table,
// by node id. Ends are held in 32 bits, half the memory the tally streams
// through; rows with a larger id make them unusable (usable()). Rows come
// in ascending node order, so a node's rows end where the next id's begin:
// one 32-bit offset per id below `dense_ids`.
struct Counter::HeldRows {
  HeldRows(NodeId dense_ids, NodeId expected) : dense_ids(dense_ids) {
    firsts.reserve(static_cast<std::size_t>(std::min(dense_ids, expected)) + 1);
  }
  // REQUIRES: `node` above every node added before.
  void add(NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    lumora_base::ensure(ends.size() + rows.size() < kMostTallied * 2, "held rows within the counted relationships");
    const auto begin = static_cast<std::uint32_t>(ends.size());
    for (const auto& entry : rows) {
      high_bits |= entry.neighbor >> 32;
      ends.push_back(static_cast<std::uint32_t>(entry.neighbor));
    }
    const auto end = static_cast<std::uint32_t>(ends.size());
    if (node >= dense_ids) {
      far.emplace(node, std::pair{begin, end});
      return;
    }
    // The ids skipped since the last node have no rows.
    lumora_base::ensure(node + 1 >= firsts.size(), "held rows in ascending node order");
    firsts.resize(static_cast<std::size_t>(node) + 1, begin);
    firsts.push_back(end);
  }
  std::span<const std::uint32_t> of(NodeId node) {
    const auto [begin, end] = span_of(node);
    return std::span(ends).subspan(begin, end - begin);
  }
  // [begin, end) into ends of a node below dense_ids; none above.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dense_span(NodeId node) const {
    if (node >= dense_ids) return std::nullopt;
    if (node + 1 >= firsts.size()) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    return std::pair{firsts[node], firsts[node + 1]};
  }
  void prefetch(NodeId node) const {
    if (node < firsts.size()) __builtin_prefetch(firsts.data() + node);
  }
  // Whether every end held fits its 32 bits; those that did not are let go.
  bool usable() {
    if (high_bits == 0) return true;
    std::vector<std::uint32_t>().swap(ends);
    return false;
  }
  std::pair<std::uint32_t, std::uint32_t> span_of(NodeId node) {
    if (auto dense = dense_span(node)) return *dense;
    const auto* found = far.find(node);
    return found != nullptr ? *found : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  }
  std::vector<std::uint32_t> ends;
  NodeId high_bits = 0;  // the ends' bits above the 32 held
  NodeId dense_ids;
  std::vector<std::uint32_t> firsts;  // by node id: where its rows begin in ends
  NodeIdMap<std::pair<std::uint32_t, std::uint32_t>> far;  // [begin, end) of the ids from dense_ids
  bool whole = false;  // the rows of every node the second hop can reach
  bool any = false;    // the rows of the middle nodes at least
};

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
  HeldRows held;
};


bool Counter::tallies_ends(std::uint64_t starts, std::uint64_t nodes) const {
  if (shape_.stages.size() != 2 || !roles_.collects.empty() || roles_.key != KeyEnd::Destination ||
      roles_.keys_only || roles_.paths_only || starts * 4 < nodes) {
    return false;
  }
  return !shape_.unique || shape_.stages.front().direction == shape_.stages.back().direction;
}

Result<bool> Counter::tally_fits() const {
  for (std::size_t stage = 0; stage < shape_.stages.size(); ++stage) {
    if (!stage_types_[stage]) continue;
    auto relationships = relationships_of(stage);
    if (!relationships) return std::unexpected(std::move(relationships.error()));
    if (*relationships >= kMostTallied) return false;
  }
  return true;
}

Result<void> Counter::tally_ends(std::span<const NodeId> starts, std::uint64_t nodes) {
  Walk walk(nodes * 2 + 1024, nodes);  // ids are never reused: deletions leave some gaps
  if (auto ok = visit_middles(starts, walk); !ok) return ok;
  if (!walk.held.whole && walk.middles.size() * 4 >= nodes) {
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
    if (keep) walk.held.add(node, rows);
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
  walk.held.whole = keep && walk.held.usable();
  walk.held.any = walk.held.whole;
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

Result<void> Counter::reserve_held(std::size_t stage, HeldRows& held) {
  auto relationships = relationships_of(stage);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  held.ends.reserve(static_cast<std::size_t>(*relationships));
  return {};
}

Result<void> Counter::hold_middle_rows(Walk& walk) {
  // Rows held by the first hop with ends past 32 bits: these would be too.
  if (!stage_types_[1] || walk.held.high_bits != 0) return {};
  if (auto ok = reserve_held(1, walk.held); !ok) return ok;
  const auto visit = [&](NodeId node, std::span<const lumora_graph::AdjEntry> rows) {
    if (walk.visits[node] != 0) walk.held.add(node, rows);
    return true;
  };
  if (auto read = reader(1).visit_nodes(stage_types_[1]->id, visit); !read) {
    return std::unexpected(graph_failure(std::move(read.error())));
  }
  walk.held.any = walk.held.usable();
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
    walk.held.prefetch(later);
  }
  if (walk.held.any && at + kLookAhead < middles.size()) {
    if (const auto span = walk.held.dense_span(middles[at + kLookAhead])) {
      if (span->first < walk.held.ends.size()) __builtin_prefetch(walk.held.ends.data() + span->first);
    }
    if (const auto span = walk.held.dense_span(middles[at + kLookAhead / 2])) {
      for (std::size_t i = span->first; i < span->second; ++i) tally.prefetch(walk.held.ends[i]);
    }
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
    if (walk.held.any && waiting == nullptr) {
      const std::span<const std::uint32_t> ends = walk.held.of(middle);
      if (auto ok = count_expansions(ends.size()); !ok) return ok;
      for (const NodeId end : ends) {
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
