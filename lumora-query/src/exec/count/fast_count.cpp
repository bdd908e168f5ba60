#include "exec/count/fast_count.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "exec/count/count_shape.h"
#include "exec/project/group_key.h"
#include "exec/project/grouping.h"
#include "exec/rows/node_map.h"
#include "exec/rows/node_set.h"
#include "exec/rows/node_tally.h"
#include "exec/rows/seen_nodes.h"
#include "lumora_base/checked_math.h"
#include "lumora_base/utf8.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;

using counting::check_plan_rows;
using counting::filter_starts;
using counting::Group;
using counting::keyed_groups;
using counting::KeyEnd;
using counting::one_count_row;
using counting::Roles;
using counting::roles_of;
using counting::Shape;
using counting::shape_of;
using counting::Stage;
using counting::start_nodes;
using counting::stored_paths;

// The emptied groups' map (or distinct-ends set) of the last statement run
// on this thread: a neighbourhood's hundreds of ends would otherwise pay the
// table's growth on every call. A count run while another holds it gets one
// of its own.
template <class Container>
class Spare {
 public:
  static Container take() {
    std::optional<Container>& spare = slot();
    if (!spare) return {};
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
  Counter(ExecutorCore& core, TxnRef txn, const Shape& shape, const Roles& roles, ExecutionGuard& guard)
      : core_(core), txn_(txn), shape_(shape), roles_(roles), guard_(guard) {
    if (roles_.keys_only) {
      ends_ = Spare<SeenNodes>::take();
    } else {
      group_index_ = Spare<NodeMap<std::size_t>>::take();
    }
  }
  ~Counter() {
    if (roles_.keys_only) {
      Spare<SeenNodes>::give_back(ends_);
    } else {
      Spare<NodeMap<std::size_t>>::give_back(group_index_);
    }
  }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  Result<void> prepare() {
    for (const Stage& stage : shape_.stages) {
      auto& sets = label_sets_.emplace_back();
      for (const auto& label : stage.labels) {
        auto everywhere = ExecutorCore::label_on_every_node(txn_, label);
        if (!everywhere) return std::unexpected(std::move(everywhere.error()));
        if (*everywhere) continue;
        auto ids = GraphStore::all_node_ids_limited_in_txn(txn_.txn(), label, std::numeric_limits<std::size_t>::max());
        if (!ids) return std::unexpected(graph_failure(std::move(ids.error())));
        sets.emplace_back(std::move(*ids));
      }
    }
    for (const auto& [item, prop] : roles_.collects) {
      auto id = core_.prop_id_for(txn_, prop);
      if (!id) return std::unexpected(std::move(id.error()));
      collect_ids_.push_back(*id);
    }
    return {};
  }

  // Opens the adjacency tables and resolves the stages' types for the
  // counting loop; after the root filters, which may read adjacency themselves.
  Result<void> open_adjacency() {
    for (const Stage& stage : shape_.stages) {
      auto& type = stage_types_.emplace_back();
      if (stage.type) {
        auto id = core_.label_id_for(txn_, *stage.type);
        if (!id) return std::unexpected(std::move(id.error()));
        if (!*id) continue;  // an unknown type has no rows
        type = StageType{**id};
      } else {
        type = StageType{std::nullopt};
      }
      auto& reader = readers_[stage.direction == lumora_graph::OUTGOING ? 0 : 1];
      if (reader) continue;
      auto opened = GraphStore::adjacency_reader(txn_.txn(), stage.direction);
      if (!opened) return std::unexpected(graph_failure(std::move(opened.error())));
      reader.emplace(std::move(*opened));
    }
    return {};
  }

  Result<void> count_from(NodeId start) {
    if (auto ok = guard_.step(); !ok) return ok;
    std::uint64_t start_paths = 0;  // keyed on the start node, without collects: added once at the end
    const std::vector<lumora_graph::AdjEntry>* rows = &first_rows_;
    if (counts_degrees()) {
      if (auto read = adjacency(0, start, first_rows_); !read) return read;
      // The start's rows are its rows as a middle node: its degree costs no second read.
      if (same_hops() && !known_degree(start)) remember_degree(start, first_rows_);
    } else if (same_hops()) {
      // The start's rows are its rows as a middle node: read once for both.
      auto found = middle_of(start);
      if (!found) return std::unexpected(std::move(found.error()));
      rows = &rows_of(**found);
    } else if (auto read = adjacency(0, start, first_rows_); !read) {
      return read;
    }
    expanded_[0] += rows->size();
    for (const auto& entry : *rows) {
      if (auto ok = guard_.relationship_expansion(); !ok) return ok;
      if (!in_label_sets(0, entry.neighbor)) continue;
      if (shape_.stages.size() == 1) {
        if (roles_.paths_only) {
          start_paths += 1;
        } else {
          group(roles_.key == KeyEnd::Source ? start : entry.neighbor).count += 1;
        }
        continue;
      }
      if (counts_degrees()) {
        if (auto ok = add_middle_paths(start, entry, start_paths); !ok) return ok;
      } else if (!roles_.collects.empty()) {
        if (auto ok = count_through(start, entry.edge, entry.neighbor); !ok) return ok;
      } else if (auto ok = visit_middle(start, entry, start_paths); !ok) {
        return ok;
      }
    }
    if (roles_.paths_only) {
      paths_ += start_paths;
    } else if (start_paths > 0) {
      group(start).count += start_paths;
    }
    return {};
  }

  // How many start nodes the count runs from.
  // DistinctEndCount: a lone start's ends go straight into the set.
  void note_starts(std::size_t starts) noexcept {
    lone_start_ = starts == 1 && roles_.strategy == ir::CountStrategy::DistinctEnds;
  }

  // Only the number of two-hop paths is asked for: each middle node's
  // second-hop degree is kept, not its entries. With `starts` start nodes
  // against the graph's nodes, the degrees go in an array by node id when
  // the walk will touch a good part of the graph.
  void size_degrees(std::uint64_t starts, std::uint64_t nodes) {
    if (!counts_degrees() || starts * 4 < nodes) return;
    dense_limit_ = nodes * 2 + 1024;  // ids are never reused: deletions leave some gaps
  }

  // Whether the walk tallies ends by node id (tally_ends()): two hops keyed
  // on the end node with nothing collected, from `starts` start nodes that
  // are a good part of the graph's `nodes`. With hops running opposite ways
  // the uniqueness test can drop a path on every visit; those walk as ever.
  bool tallies_ends(std::uint64_t starts, std::uint64_t nodes) const {
    if (shape_.stages.size() != 2 || !roles_.collects.empty() || roles_.key != KeyEnd::Destination ||
        roles_.keys_only || roles_.paths_only || starts * 4 < nodes) {
      return false;
    }
    return !shape_.unique || shape_.stages.front().direction == shape_.stages.back().direction;
  }

  // Whether each stage reads few enough relationships for the tally's
  // compact arrays (kMostTallied); the walk path by path counts any number.
  Result<bool> tally_fits() const {
    for (std::size_t stage = 0; stage < shape_.stages.size(); ++stage) {
      if (!stage_types_[stage]) continue;
      auto relationships = relationships_of(stage);
      if (!relationships) return std::unexpected(std::move(relationships.error()));
      if (*relationships >= kMostTallied) return false;
    }
    return true;
  }

  // The groups of a two-hop walk keyed on the end node, without a working
  // table per middle node: first every start's first hop, counting each
  // middle node's visits; then each middle node's second hop read once, its
  // ends' counts raised by its visits. The groups, their counts and their
  // order are those count_from() and finish() give: a group is made on the
  // first visit of a middle node that reaches its end.
  // REQUIRES: tallies_ends(); `nodes` the graph's node count.
  Result<void> tally_ends(std::span<const NodeId> starts, std::uint64_t nodes) {
    Walk walk(nodes * 2 + 1024, nodes);  // ids are never reused: deletions leave some gaps
    if (auto ok = visit_middles(starts, walk); !ok) return ok;
    if (!walk.held.whole && walk.middles.size() * 4 >= nodes) {
      if (auto ok = hold_middle_rows(walk); !ok) return ok;
    }
    return tally_middles(walk);
  }

  // Adds the paths of every middle node's visits, each middle node's
  // adjacency counted once and multiplied by its visits; then takes off the
  // paths the uniqueness test removed.
  void finish() {
    if (roles_.key != KeyEnd::Destination) return;
    // An end without a group has no path left after the skips.
    const auto add = [this](NodeId end, std::uint64_t paths, bool more) {
      const std::size_t* at = group_index_.find(end);
      if (at == nullptr) return;
      Group& group = groups_[*at].second;
      group.count = more ? group.count + paths : group.count - paths;
    };
    for (const Middle& middle : middles_) {
      if (middle.visits == 0) continue;
      for (const auto& entry : middle.kept) add(entry.neighbor, middle.visits, true);
    }
    for (const NodeId end : unique_skips_) add(end, 1, false);
  }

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
    if (auto read = reader(stage)(node, stage_types_[stage]->id, out); !read) {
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

  Result<Middle*> middle_of(NodeId node) {
    if (const std::size_t* at = middle_index_.find(node)) return &middles_[*at];
    if (auto read = adjacency(1, node, second_rows_); !read) return std::unexpected(std::move(read.error()));
    middle_index_.emplace(node, middles_.size());
    Middle& middle = middles_.emplace_back();
    middle.all = second_rows_.size();
    if (label_sets_[1].empty()) {
      middle.kept.assign(second_rows_.begin(), second_rows_.end());
    } else {
      middle.kept.reserve(second_rows_.size());  // one allocation per middle node, not one per doubling
      for (const auto& entry : second_rows_) {
        if (in_label_sets(1, entry.neighbor)) middle.kept.push_back(entry);
      }
    }
    if (same_hops() && middle.kept.size() != second_rows_.size()) middle.rows = second_rows_;
    return &middle;
  }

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
                                           const Middle& middle) const {
    if (!shape_.unique) return std::nullopt;
    // Seen from the middle node the first relationship points back, so the
    // second hop's list holds it only when it runs the other way or is a self-loop.
    if (shape_.stages.front().direction == shape_.stages.back().direction && start != middle_node) return std::nullopt;
    const auto key = std::pair{first.type_id, first.edge};
    const auto it = std::ranges::lower_bound(middle.kept, key, {}, [](const lumora_graph::AdjEntry& entry) {
      return std::pair{entry.type_id, entry.edge};
    });
    if (it == middle.kept.end() || it->edge != first.edge) return std::nullopt;
    return static_cast<std::size_t>(it - middle.kept.begin());
  }

  // One visit of a middle node without collects: the same expansions,
  // checkpoint and new groups (in the same order) as walking its adjacency,
  // with the counting left to finish() or to the start node's total.
  Result<void> visit_middle(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& start_paths) {
    if (roles_.keys_only && roles_.key == KeyEnd::Destination && lone_start_ &&
        middle_index_.find(first.neighbor) == nullptr) {
      return visit_middle_once(start, first);
    }
    if (auto ok = guard_.step(); !ok) return ok;
    auto found = middle_of(first.neighbor);
    if (!found) return std::unexpected(std::move(found.error()));
    Middle& middle = **found;
    if (auto ok = guard_.count_relationship_expansions(middle.all); !ok) return ok;
    expanded_[1] += middle.all;
    const auto skip = skipped_entry(start, first, first.neighbor, middle);
    if (roles_.key == KeyEnd::Source) {
      start_paths += middle.kept.size() - (skip ? 1 : 0);
      return {};
    }
    middle.visits += 1;
    if (skip) unique_skips_.push_back(middle.kept[*skip].neighbor);
    switch (middle.seen) {
      case Middle::Seen::None:
        if (roles_.keys_only) {
          // The hottest loop of a count(DISTINCT) of two-hop ends: the set, inline.
          for (std::size_t i = 0; i < middle.kept.size(); ++i) {
            if (i != skip) ends_.insert(middle.kept[i].neighbor);
          }
        } else {
          for (std::size_t i = 0; i < middle.kept.size(); ++i) {
            if (i != skip) group(middle.kept[i].neighbor);
          }
        }
        middle.seen = skip ? Middle::Seen::AllBut : Middle::Seen::All;
        if (skip) middle.unseen = *skip;
        break;
      case Middle::Seen::AllBut:
        if (skip != middle.unseen) {
          group(middle.kept[middle.unseen].neighbor);
          middle.seen = Middle::Seen::All;
        }
        break;
      case Middle::Seen::All: break;
    }
    return {};
  }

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
  // The tally's arrays by node id hold 32-bit visit counts and row offsets,
  // and an end's group flag in the top bit of its paths: each stage's
  // relationships stay below this (tally_fits()).
  static constexpr std::uint64_t kMostTallied = std::uint64_t{1} << 31;

  // The ends of many nodes' adjacency rows read in one pass over the table,
  // by node id. Ends are held in 32 bits, half the memory the tally streams
  // through; rows with a larger id make them unusable (usable()). Rows come
  // in ascending node order, so a node's rows end where the next id's begin:
  // one 32-bit offset per id below `dense_ids`.
  struct HeldRows {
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
    NodeMap<std::pair<std::uint32_t, std::uint32_t>> far;  // [begin, end) of the ids from dense_ids
    bool whole = false;  // the rows of every node the second hop can reach
    bool any = false;    // the rows of the middle nodes at least
  };
  // What the first hops leave for the second.
  struct Walk {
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
    NodeTally<std::uint16_t> visits;
    NodeMap<std::uint64_t> more_visits;
    std::vector<NodeId> middles;          // in first-visit order
    std::vector<Completion> completions;  // in visit order
    HeldRows held;
  };

  // The first hop of every start: each middle node's visits, its first
  // visits in order, and the paths the uniqueness test removes. Ascending
  // start nodes, most of the graph's, are read in one pass over the table;
  // when both hops read the same rows, that pass keeps them for the second.
  Result<void> visit_middles(std::span<const NodeId> starts, Walk& walk) {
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

  // One start's first-hop rows.
  Result<void> visit_from(NodeId start, std::span<const lumora_graph::AdjEntry> rows, Walk& walk) {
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

  // The stored number of relationships the stage reads.
  Result<std::uint64_t> relationships_of(std::size_t stage) const {
    const auto& type = shape_.stages[stage].type;
    auto relationships =
        type ? GraphStore::rel_type_count_in_txn(txn_.txn(), *type) : GraphStore::edge_count_in_txn(txn_.txn());
    if (!relationships) return std::unexpected(graph_failure(std::move(relationships.error())));
    return *relationships;
  }

  // Room for every relationship the stage reads: one allocation, not one per doubling.
  Result<void> reserve_held(std::size_t stage, HeldRows& held) {
    auto relationships = relationships_of(stage);
    if (!relationships) return std::unexpected(std::move(relationships.error()));
    held.ends.reserve(static_cast<std::size_t>(*relationships));
    return {};
  }

  // The second-hop rows of the middle nodes, many of the graph's, in one pass over the table.
  Result<void> hold_middle_rows(Walk& walk) {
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

  // The second hop of every middle node, read once: the ends' counts and
  // their groups in the order the path-by-path walk makes them.
  Result<void> tally_middles(Walk& walk) {
    // An end's paths, and in the top bit whether its group is made: the loop
    // below touches both for every relationship, in no order of the ends. In
    // 16 bits the array of a few hundred thousand ends stays in cache; a count
    // past 15 bits is moved to `spilled`, and the slot counts on from zero.
    using Slot = std::uint16_t;
    constexpr Slot kGrouped = Slot{1} << 15;
    constexpr Slot kPaths = kGrouped - 1;
    NodeTally<Slot> tally(walk.dense_ids, walk.nodes + Walk::kIdSlack);
    NodeMap<std::uint64_t> spilled;
    const auto add_paths = [&](Slot& slot, NodeId end, std::uint64_t paths) {
      std::uint64_t sum = (slot & kPaths) + paths;
      if (sum > kPaths) [[unlikely]] {
        *spilled.emplace(end, 0).first += sum;
        sum = 0;
      }
      slot = (slot & kGrouped) | static_cast<Slot>(sum);
    };
    std::vector<NodeId> order;
    order.reserve(static_cast<std::size_t>(walk.nodes));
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
      // Middle nodes come in first-visit order, all over the arrays by id:
      // their slots, rows and ends are asked for some middle nodes ahead.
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
    return {};
  }

  // visit_middle for the number of distinct ends from a lone start, which
  // no other start will share a middle node with: the rows go straight into
  // the set, unkept (a second relationship to the node reads them again).
  Result<void> visit_middle_once(NodeId start, const lumora_graph::AdjEntry& first) {
    if (auto ok = guard_.step(); !ok) return ok;
    const Stage& second = shape_.stages[1];
    std::uint64_t all = 0;
    if (stage_types_[1]) {
      // As skipped_entry: the middle's rows hold the first relationship only
      // when the hops run opposite ways or it is a self-loop.
      const bool skips_first =
          shape_.unique && (shape_.stages.front().direction != second.direction || start == first.neighbor);
      auto read = reader(1).visit(first.neighbor, stage_types_[1]->id, [&](const lumora_graph::AdjEntry& entry) {
        ++all;
        if (skips_first && entry.edge == first.edge && entry.type_id == first.type_id) return true;
        if (in_label_sets(1, entry.neighbor)) ends_.insert(entry.neighbor);
        return true;
      });
      if (!read) return std::unexpected(graph_failure(std::move(read.error())));
    }
    if (auto ok = guard_.count_relationship_expansions(all); !ok) return ok;
    expanded_[1] += all;
    return {};
  }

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

  const Degree& remember_degree(NodeId node, const std::vector<lumora_graph::AdjEntry>& rows) {
    Degree degree{rows.size(), 0};
    for (const auto& entry : rows) degree.kept += in_label_sets(1, entry.neighbor) ? 1 : 0;
    if (node >= dense_limit_) return *sparse_degrees_.emplace(node, degree).first;
    if (node >= dense_.size()) {
      const std::uint64_t grown = std::max<std::uint64_t>(node + 1, dense_.size() * 2);
      dense_.resize(static_cast<std::size_t>(std::min(dense_limit_, grown)));
    }
    return dense_[node] = degree;
  }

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
  Result<void> add_middle_paths(NodeId start, const lumora_graph::AdjEntry& first, std::uint64_t& paths) {
    if (auto ok = guard_.step(); !ok) return ok;
    const Degree* degree = known_degree(first.neighbor);
    if (degree == nullptr) {
      if (auto read = adjacency(1, first.neighbor, second_rows_); !read) return read;
      degree = &remember_degree(first.neighbor, second_rows_);
    }
    if (auto ok = guard_.count_relationship_expansions(degree->all); !ok) return ok;
    expanded_[1] += degree->all;
    paths += degree->kept - (walks_back(start, first) ? 1 : 0);
    return {};
  }

  // The collected property of the middle node, read once per statement.
  Result<std::optional<Value>> middle_value(NodeId middle, std::size_t collect) {
    const auto& id = collect_ids_[collect];
    if (!id) return std::nullopt;
    const auto key = std::pair{middle, *id};
    if (const auto it = middle_cache_.find(key); it != middle_cache_.end()) return it->second;
    auto read = GraphStore::get_node_prop_in_txn(txn_.txn(), middle, *id);
    if (!read) return std::unexpected(graph_failure(std::move(read.error())));
    std::optional<Value> value;
    if (*read && **read) {
      Value lifted = property_value_to_value(std::move(***read));
      if (!lifted.is_null()) value = std::move(lifted);  // collect() skips nulls
    }
    middle_cache_.emplace(key, value);
    return value;
  }

  Result<void> count_through(NodeId start, EdgeId first_edge, NodeId middle) {
    std::vector<std::optional<Value>> values;
    for (std::size_t c = 0; c < roles_.collects.size(); ++c) {
      auto value = middle_value(middle, c);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    if (auto ok = guard_.step(); !ok) return ok;
    if (auto read = adjacency(1, middle, second_rows_); !read) return read;
    expanded_[1] += second_rows_.size();
    for (const auto& entry : second_rows_) {
      if (auto ok = guard_.relationship_expansion(); !ok) return ok;
      if (shape_.unique && entry.edge == first_edge) continue;
      if (!in_label_sets(1, entry.neighbor)) continue;
      Group& g = group(roles_.key == KeyEnd::Source ? start : entry.neighbor);
      g.count += 1;
      for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c]) g.collected[c].push_back(*values[c]);
      }
    }
    return {};
  }

  struct PairHash {
    std::size_t operator()(const std::pair<NodeId, std::uint32_t>& p) const noexcept {
      return std::hash<NodeId>{}(p.first) * 31 + p.second;
    }
  };

  ExecutorCore& core_;
  TxnRef txn_;
  const Shape& shape_;
  const Roles& roles_;
  ExecutionGuard& guard_;
  std::vector<std::vector<NodeIdSet>> label_sets_;  // per stage, per label not on every node
  std::vector<std::optional<std::uint32_t>> collect_ids_;
  std::unordered_map<std::pair<NodeId, std::uint32_t>, std::optional<Value>, PairHash> middle_cache_;
  std::vector<std::pair<NodeId, Group>> groups_;  // in first-seen order of their keys
  NodeMap<std::size_t> group_index_;              // into groups_
  SeenNodes ends_;                                // the groups' keys instead, when only their number is asked for
  Group unkept_;                                  // every group's counts when only keys are asked for
  NodeMap<std::size_t> middle_index_;             // into middles_
  std::deque<Middle> middles_;  // stable: a start's rows are read while middles are added
  std::vector<NodeId> unique_skips_;  // the end of each path the uniqueness test removed
  NodeMap<Deferred> deferred_;        // by middle node, for tally_ends()
  std::vector<std::optional<StageType>> stage_types_;  // per stage
  std::array<std::optional<lumora_graph::AdjacencyReader>, 2> readers_;  // outgoing, incoming
  std::vector<lumora_graph::AdjEntry> first_rows_;
  std::vector<lumora_graph::AdjEntry> second_rows_;
  std::array<std::uint64_t, 2> expanded_{};
  std::uint64_t paths_ = 0;
  std::vector<Degree> dense_;      // by node id, below dense_limit_
  std::uint64_t dense_limit_ = 0;
  NodeMap<Degree> sparse_degrees_;
  bool lone_start_ = false;
};

void report_if_asked(std::size_t stages, std::size_t groups) {
  const char* flag = std::getenv("LUMORA_FAST_DEBUG");
  if (flag == nullptr || !lumora_base::is_valid_utf8(std::string_view(flag))) return;
  std::fputs(fmt::format("[fast-path FIRED] stages={} groups={}\n", stages, groups).c_str(), stderr);
}

}  // namespace

Result<std::vector<Row>> run_expand_count(ExecutorCore& core, TxnRef txn, const ir::ExpandCount& count,
                                          ExecutionGuard& guard) {
  const Shape shape = shape_of(count);
  const Roles roles = roles_of(count);
  auto skip = core.resolve_skip_limit(txn, count.skip ? &*count.skip : nullptr, "SKIP", guard);
  if (!skip) return std::unexpected(std::move(skip.error()));
  auto limit = core.resolve_skip_limit(txn, count.limit ? &*count.limit : nullptr, "LIMIT", guard);
  if (!limit) return std::unexpected(std::move(limit.error()));

  // StoredPathCount; the walk when the totals do not answer after all.
  if (roles.paths_only && count.strategy == ir::CountStrategy::StoredPaths) {
    auto stored = stored_paths(txn, shape);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored) {
      if (auto ok = guard.count_relationship_expansions((*stored)->paths); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      if (auto ok = check_plan_rows(guard, {(*stored)->nodes, (*stored)->paths}); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      report_if_asked(shape.stages.size(), 1);
      return one_count_row(roles, (*stored)->paths);
    }
  }
  Counter counter(core, txn, shape, roles, guard);
  if (auto ok = counter.prepare(); !ok) return std::unexpected(std::move(ok.error()));
  auto starts = start_nodes(core, txn, shape, guard);
  if (!starts) return std::unexpected(std::move(starts.error()));
  const std::uint64_t scanned = starts->size();
  auto kept = filter_starts(core, txn, shape, std::move(*starts), guard);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (auto ok = counter.open_adjacency(); !ok) return std::unexpected(std::move(ok.error()));
  counter.note_starts(kept->size());
  auto nodes = GraphStore::node_count_in_txn(txn.txn());
  if (!nodes) return std::unexpected(graph_failure(std::move(nodes.error())));
  // EndTally walks as ExpandCount when fewer start nodes than it pays for passed the filters.
  bool tally = count.strategy == ir::CountStrategy::EndTally && counter.tallies_ends(kept->size(), *nodes);
  if (tally) {
    auto fits = counter.tally_fits();
    if (!fits) return std::unexpected(std::move(fits.error()));
    tally = *fits;
  }
  if (tally) {
    if (auto ok = counter.tally_ends(*kept, *nodes); !ok) return std::unexpected(std::move(ok.error()));
  } else {
    if (roles.paths_only) counter.size_degrees(kept->size(), *nodes);
    for (const NodeId start : *kept) {
      if (auto ok = counter.count_from(start); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (!roles.keys_only) counter.finish();
  }
  if (auto ok = check_plan_rows(guard, {scanned, counter.expanded()[0], counter.expanded()[1]}); !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  if (count.counts_keys || count.counts_paths) {
    report_if_asked(shape.stages.size(), 1);
    return one_count_row(roles, count.counts_keys ? counter.group_count() : counter.paths());
  }
  auto groups = keyed_groups(core, txn, count, counter.take_groups(), *skip, *limit);
  if (!groups) return std::unexpected(std::move(groups.error()));

  std::vector<Row> out;
  const Row blank;  // the rows are copies of it, so that they share one name list
  for (auto& [key, group] : *groups) {
    lumora_base::ensure(group.collected.size() >= roles.collects.size(), "one list per collect column");
    Row row = blank;
    for (std::size_t i = 0; i < roles.names.size(); ++i) {
      if (i == roles.key_item) {
        row.insert_or_assign(roles.names[i], std::move(key));
      } else if (roles.count_item && i == *roles.count_item) {
        row.insert_or_assign(roles.names[i],
                             Binding{Binding::Stored{PropertyValue(static_cast<std::int64_t>(group.count))}});
      } else {
        const auto c = static_cast<std::size_t>(
            std::ranges::find(roles.collects, i, &std::pair<std::size_t, std::string>::first) -
            roles.collects.begin());
        row.insert_or_assign(roles.names[i], Binding{Binding::List{std::move(group.collected[c])}});
      }
    }
    out.push_back(std::move(row));
  }
  report_if_asked(shape.stages.size(), out.size());
  return out;
}

}  // namespace lumora_query::exec
