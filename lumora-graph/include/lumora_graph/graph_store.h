#pragma once

// GraphStore: the property graph over the engine's thirteen graph tables.
//
// Writes (`*_in_txn` taking a WriteTransaction&) build one WriteCtx each,
// stop at the first failure and undo nothing: the caller aborts the whole
// transaction on any failure. Reads take a Txn (read or write transaction),
// open their tables, and release them before they return. Names that are not
// in the catalog give empty results, never errors.
//
// Consistency kept by every write: a node is its `nodes` record, one
// `node_label_index` row per distinct label and one property-index entry per
// index on its labels whose property it has; a relationship is its `edges`
// record, one `adj_out` row, one `adj_in` row and one unit of its type's
// `rel_type_counts` row.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "lumora_graph/catalog.h"
#include "lumora_graph/entities.h"
#include "lumora_graph/graph_error.h"
#include "lumora_graph/ids.h"
#include "lumora_graph/index_keys.h"
#include "lumora_graph/property_value.h"
#include "lumora_graph/records.h"
#include "lumora_graph/write_ctx.h"
#include "lumora_storage/storage_engine.h"

namespace lumora_graph {

using lumora_storage::Txn;

// One adjacency row: the relationship, the node at its other end, its type.
struct AdjEntry {
  EdgeId edge = 0;
  NodeId neighbor = 0;
  std::uint32_t type_id = 0;
  friend bool operator==(const AdjEntry&, const AdjEntry&) = default;
};

// Direction of neighbours_in_txn: 0 outgoing (adj_out), anything else incoming (adj_in).
inline constexpr std::uint8_t OUTGOING = 0;
inline constexpr std::uint8_t INCOMING = 1;

// A single-property read: none when the entity does not exist; an empty
// inner optional when it exists without that property.
using PropRead = std::optional<std::optional<PropertyValue>>;

// One property change: the name set to the value, or removed for none.
using PropertyChange = std::pair<std::string, std::optional<PropertyValue>>;

// Finds node records by id: a lookup starts below the deepest page of the
// last one whose key range holds the id, so an ascending run of ids reads
// each leaf once and a far id (an expansion's) costs one descent below the
// root, without a cursor per id.
class NodeRecordWalk {
 public:
  using Nodes = lumora_storage::TableHandle<std::uint64_t, lumora_storage::Bytes>;
  // The record's bytes, valid until the next call; none when there is no such node.
  // REQUIRES: the same table on every call.
  GraphResult<std::optional<ByteSpan>> find(const Nodes& nodes, NodeId node);
  // The leaf where the last find found its record, held apart from the walk.
  // REQUIRES: the last find found a record.
  tarn::ReachedLeaf reached_leaf() const noexcept { return run_->reached_leaf(); }
  // A find answered from `leaf` alone, a leaf some walk of the same table
  // reached: the record, or none for no such node, when the leaf can tell;
  // none when only a find can.
  [[gnu::always_inline]] static std::optional<std::optional<ByteSpan>> find_in(const tarn::ReachedLeaf& leaf,
                                                                               NodeId node) {
    return tarn::LookupRun<std::uint64_t, lumora_storage::Bytes>::get_in_leaf(leaf, node);
  }

 private:
  std::optional<tarn::LookupRun<std::uint64_t, lumora_storage::Bytes>> run_;  // made at the first lookup
};

// Reads node properties with `nodes` held open for its whole life.
// REQUIRES: released before anything else opens `nodes` in its transaction,
// and before the transaction ends.
class NodePropReader {
 public:
  explicit NodePropReader(lumora_storage::TableHandle<std::uint64_t, lumora_storage::Bytes> nodes)
      : nodes_(std::move(nodes)) {}
  // As GraphStore::get_node_prop_in_txn, without reopening the table.
  // Reads of the same node in a row find its record and its directory once.
  GraphResult<PropRead> operator()(NodeId node, std::uint32_t prop_id);
  enum class Found : std::uint8_t { NoNode, NoProperty, Value };
  // The same read with the value decoded into `out` (left as it was unless
  // Value), for a caller that reads the same keys on every row.
  GraphResult<Found> read(NodeId node, std::uint32_t prop_id, PropertyValue& out);
  // The same read stopping at the value's encoded bytes, put in `raw` when
  // Value: a view valid until a read of another node. Equal bytes decode to
  // equal values, so a caller may key what it learnt from a decode on them.
  // Inline: a scan reads properties of every row through it.
  [[gnu::always_inline]] GraphResult<Found> read_raw(NodeId node, std::uint32_t prop_id, ByteSpan& raw) {
    if (!stands_on(node)) {
      auto stood = find_and_stand_on(node);
      if (!stood || *stood != Found::Value) return stood;
    }
    auto found = encode::prop_raw_into(current_->part, prop_id, raw);
    if (!found) return std::unexpected(std::move(found.error()));
    return *found ? Found::Value : Found::NoProperty;
  }
  // read_raw with `at` the place of the key in the last record's directory
  // (see encode::prop_raw_into), kept by a caller that reads one key per row.
  [[gnu::always_inline]] GraphResult<Found> read_raw(NodeId node, std::uint32_t prop_id, ByteSpan& raw,
                                                     std::uint16_t& at) {
    if (!stands_on(node)) {
      auto stood = find_and_stand_on(node);
      if (!stood || *stood != Found::Value) return stood;
    }
    auto found = encode::prop_raw_into(current_->part, prop_id, at, raw);
    if (!found) return std::unexpected(std::move(found.error()));
    return *found ? Found::Value : Found::NoProperty;
  }
  // read_raw of the node visit_nodes stands on, its record's property part
  // seen for this read alone rather than kept: for a scan that reads one
  // key of most nodes it visits and more of a few. Any other node is read
  // as by read_raw.
  [[gnu::always_inline]] GraphResult<Found> read_raw_standing(NodeId node, std::uint32_t prop_id, ByteSpan& raw,
                                                              std::uint16_t& at) {
    if (standing_ && standing_->node == node && !(current_ && current_->node == node)) {
      if (const auto sound = encode::sound_node_prop_part(standing_->record)) {
        auto found = encode::prop_raw_into(*sound, prop_id, at, raw);
        if (!found) return std::unexpected(std::move(found.error()));
        return *found ? Found::Value : Found::NoProperty;
      }
    }
    return read_raw(node, prop_id, raw, at);
  }
  // read_raw_standing's plain answer for the node visit_nodes stands on:
  // true, with `raw` set, only when its record is sound and holds the
  // property. False for anything else, with nothing kept: a caller learns
  // why by reading the node as usual. For a scan that refuses most nodes on
  // one key, with no result made per node.
  [[gnu::always_inline]] bool standing_raw(NodeId node, std::uint32_t prop_id, ByteSpan& raw,
                                           std::uint16_t& at) const {
    if (!standing_ || standing_->node != node || (current_ && current_->node == node)) return false;
    const auto sound = encode::sound_node_prop_part(standing_->record);
    return sound && encode::prop_raw_found(*sound, prop_id, at, raw);
  }
  // Whether the node has a record, found by the same walk (its properties
  // are not looked at); true at once for the node the last read found.
  GraphResult<bool> has_node(NodeId node);
  // Whether the node's record lists the label id; none when the node has no
  // record. Found by the same walk, so a property read of the node after it
  // finds the record at once (and the other way round).
  GraphResult<std::optional<bool>> has_label(NodeId node, std::uint32_t label_id);
  // The node's record as has_label finds and checks it; none when the node
  // has no record. Valid until the next read of another node.
  GraphResult<std::optional<ByteSpan>> record(NodeId node);
  // Calls visit(id, record) for each node record with an id below `below`,
  // in id order, until it returns false: one forward walk of the table, for
  // a caller that would otherwise find most of them one by one. The records
  // are handed over unchecked, valid during the call only.
  template <class Visit>
  GraphResult<void> visit_records(NodeId below, Visit&& visit);
  // The number of node records.
  GraphResult<std::uint64_t> record_count() const;

  // Calls visit(id, met) for each of `ids` in turn until it returns false
  // (then false). Ascending ids are met by one forward walk of the table,
  // and while visit(id, true) runs, reads of that node take its record from
  // the walk instead of finding it again. An id the walk does not meet (no
  // record, out of order, or the walk failed) is visited with met false and
  // read as by the calls above, so reads answer and fail as they would
  // without the walk.
  template <class Visit>
  bool visit_nodes(std::span<const NodeId> ids, Visit&& visit);
  // Tells the reader that a scan walking the table in id order stands on
  // `node`. While the scan's ids come a few records apart, a read of the
  // node it stands on steps a forward walk of the table to the record
  // instead of looking it up; reads of other nodes are looked up as before.
  void scanning(NodeId node) noexcept { scanned_ = node; }

 private:
  // The node the walk stands on, with its record and the record's property part.
  struct Current {
    NodeId node;
    encode::PropPart part;
    ByteSpan record;
  };
  // The node visit_nodes stands on, with its record seen in place.
  struct Standing {
    NodeId node;
    ByteSpan record;
  };
  // Whether `node` is the current one, made so here when visit_nodes stands
  // on it with a sound record: a scan's first read of every row. Inline,
  // with no result made: false leaves the node to find_and_stand_on.
  [[gnu::always_inline]] bool stands_on(NodeId node) {
    if (current_ && current_->node == node) return true;
    if (standing_ && standing_->node == node) {
      if (const auto sound = encode::sound_node_prop_part(standing_->record)) {
        current_ = Current{node, *sound, standing_->record};
        return true;
      }
    }
    return false;
  }
  // Makes `node` the current one, its record's property part seen: Value,
  // or NoNode when it has no record.
  GraphResult<Found> find_and_stand_on(NodeId node);
  // The record of the node a scan stands on (see scanning): by the forward
  // walk when the scan's last read node lies a few ids before it, else
  // looked up. Valid until the next call of this or of a walk's find.
  GraphResult<std::optional<ByteSpan>> find_scanned(NodeId node);
  // Moves the forward walk on to its next record; past the last one it
  // stands at kEnded.
  GraphResult<void> step_ahead();
  // The forward walk of the scan's reads: the first record at or after the
  // node of the last read it served.
  struct Ahead {
    static constexpr NodeId kEnded = std::numeric_limits<NodeId>::max();
    tarn::Range<std::uint64_t, lumora_storage::Bytes> range;
    NodeId at = kEnded;  // the record the walk stands on
    ByteSpan record;
    NodeId served = 0;  // the node of the last read it served
  };
  // visit(id, true) standing on `record`.
  template <class Visit>
  bool visit_met(NodeId id, ByteSpan record, Visit& visit) {
    standing_ = Standing{id, record};
    const bool go_on = visit(id, true);
    standing_.reset();
    if (current_ && current_->node == id) current_.reset();  // its part may lie in the walk's page
    return go_on;
  }
  // visit(id, false), for an id the walk did not meet.
  template <class Visit>
  bool visit_unmet(NodeId id, Visit& visit) {
    const bool go_on = visit(id, false);
    if (current_ && current_->node == id) current_.reset();
    return go_on;
  }
  // The walk that finds `node`. After the reader's first few lookups each
  // stretch of ids has one (five hundred walks, taken in turn along the ids),
  // so that a far id, as an expansion reads them, is found below the branch
  // of the last lookup in its stretch instead of from the root; lookups in
  // id order stay on one walk.
  NodeRecordWalk& walk_for(NodeId node);
  // A lookup of `node` by the reader's walks, tried first in the leaf held
  // for the node's stretch of ids (a few records): once the walks by
  // stretch are made, each stretch holds the leaf of its last lookup, so a
  // far id whose leaf was reached before is found with no descent.
  GraphResult<std::optional<ByteSpan>> find_far(NodeId node);
  // Puts `leaf` in `slot` (one of leaves_) and sweeps a few slots on.
  void hold_leaf(tarn::ReachedLeaf& slot, tarn::ReachedLeaf leaf);
  lumora_storage::TableHandle<std::uint64_t, lumora_storage::Bytes> nodes_;
  std::vector<NodeRecordWalk> walks_;  // room for all made at the first lookup: a walk never moves
  std::vector<tarn::ReachedLeaf> leaves_;  // by stretch of ids; made with the walks by stretch
  std::size_t swept_ = 0;                  // the slot of leaves_ the sweep looks at next
  std::uint32_t lookups_ = 0;          // counted up to the switch to walks by stretch
  std::optional<Current> current_;
  std::optional<Standing> standing_;
  std::optional<NodeId> scanned_;       // the node a scan stands on
  std::optional<NodeId> last_scanned_;  // the scan's node of the last find_scanned
  std::optional<Ahead> ahead_;          // made once the scan's reads come close together
};

template <class Visit>
bool NodePropReader::visit_nodes(std::span<const NodeId> ids, Visit&& visit) {
  // Records stepped over before seeking instead.
  constexpr int kAhead = 4;
  std::size_t next = 0;
  while (next < ids.size()) {
    // Out of order: visited without the walk.
    if (next > 0 && ids[next] <= ids[next - 1]) {
      if (!visit_unmet(ids[next++], visit)) return false;
      continue;
    }
    auto range = nodes_.range(tarn::KeyRange<std::uint64_t>::between(
        tarn::KeyBound<std::uint64_t>::included(ids[next]), tarn::KeyBound<std::uint64_t>::unbounded()));
    if (!range) break;
    bool stopped = false;
    bool reseek = false;
    int skipped = 0;
    // After the visit of an id (`visited`: its answer), whether this walk
    // goes on: not when the ids are done, the visit stopped, or the next id
    // is out of order and needs a seek.
    const auto go_on = [&](bool visited) {
      if (!visited) {
        stopped = true;
        return false;
      }
      if (next == ids.size()) return false;
      if (ids[next] <= ids[next - 1]) {
        reseek = true;
        return false;
      }
      return true;
    };
    auto walked = range->visit_in_place([&](ByteSpan key, ByteSpan record) {
      // A leaf's values lie back to back in key order: the records a few ahead
      // are asked for while this one is read (a prefetch past the page never faults).
      __builtin_prefetch(record.data() + 384);
      const std::uint64_t at = tarn::ValueTraits<std::uint64_t>::from_bytes(key);
      while (ids[next] < at) {
        // No record for this id (or ids out of order): visited without one.
        if (!go_on(visit_unmet(ids[next++], visit))) return false;
      }
      if (ids[next] > at) {
        if (++skipped > kAhead) {
          reseek = true;
          return false;
        }
        return true;
      }
      skipped = 0;
      return go_on(visit_met(ids[next++], record, visit));
    });
    if (stopped) return false;
    if (!walked) break;
    if (!reseek) {
      // The walk ran past the last record: the ids left have none.
      while (next < ids.size() && (next == 0 || ids[next] > ids[next - 1])) {
        if (!visit_unmet(ids[next++], visit)) return false;
      }
    }
  }
  // After a failed walk the rest are read as without it.
  for (; next < ids.size(); ++next) {
    if (!visit_unmet(ids[next], visit)) return false;
  }
  return true;
}

template <class Visit>
GraphResult<void> NodePropReader::visit_records(NodeId below, Visit&& visit) {
  // Unbounded, the bound tested here: a bounded range compares every key with it.
  auto range = nodes_.range(tarn::KeyRange<std::uint64_t>::all());
  if (!range) return std::unexpected(GraphError(std::move(range.error())));
  auto walked = range->visit_in_place([&visit, below](ByteSpan key, ByteSpan record) {
    const std::uint64_t node = tarn::ValueTraits<std::uint64_t>::from_bytes(key);
    return node < below && static_cast<bool>(visit(node, record));
  });
  if (!walked) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(walked.error())}));
  return {};
}

// Reads one direction's adjacency rows with its table held open for its
// whole life. REQUIRES: as NodePropReader, for the direction's table.
class AdjacencyReader {
 public:
  explicit AdjacencyReader(lumora_storage::TableHandle<lumora_storage::AdjKey, std::uint64_t>&& table)
      : table_(std::move(table)) {}
  // As GraphStore::neighbors_in_txn with the type given by id (none: every
  // type), replacing the contents of `out`.
  GraphResult<void> operator()(NodeId node, std::optional<std::uint32_t> type_id, std::vector<AdjEntry>& out) const;
  // The same rows added at the end of `out`.
  GraphResult<void> append(NodeId node, std::optional<std::uint32_t> type_id, std::vector<AdjEntry>& out) const;
  // Every node's rows of the type (none: every type), in one pass over the
  // table: `visit(node, rows)` once per node that has any, in id order, until
  // it returns false. Cheaper than one read per node when most nodes are read.
  // The rows are valid during the call only. In a read transaction the pages
  // it reads from the file are not cached: the caller keeps what it needs.
  using NodeRowsVisit = std::function<bool(NodeId, std::span<const AdjEntry>)>;
  GraphResult<void> visit_nodes(std::optional<std::uint32_t> type_id, const NodeRowsVisit& visit) const;
  // The same rows handed to `visit(const AdjEntry&)` in order, until it returns false.
  template <class Visit>
  GraphResult<void> visit(NodeId node, std::optional<std::uint32_t> type_id, Visit&& visit) const;
  // Where a walking read stopped. Each sequence of walking reads keeps its
  // own: two expansions over one table, each in its own order, would
  // otherwise move each other's place and seek from further up on every read.
  class Walk {
   public:
    Walk() noexcept = default;

   private:
    friend class AdjacencyReader;
    // Made at the first read; none again after a failed one.
    std::optional<tarn::SeekCursor<lumora_storage::AdjKey, std::uint64_t>> cursor_;
    // The cursor stands at the first row at or after this key; none: not known.
    std::optional<lumora_storage::AdjKey> at_;
  };
  // As operator(), for nodes asked for mostly in ascending order (a label
  // scan's) or near each other: the read seeks from where `walk` stopped, so
  // a node whose rows lie in the same leaf costs a search of that leaf, and
  // a far one a descent from the deepest branch above both. The next node's
  // rows, past a few rows of other types, are stepped to without a seek.
  // `walk` belongs to this reader's table.
  GraphResult<void> read_walking(NodeId node, std::optional<std::uint32_t> type_id, std::vector<AdjEntry>& out,
                                 Walk& walk) const;
  // The same with the reader's own walk.
  GraphResult<void> read_walking(NodeId node, std::optional<std::uint32_t> type_id, std::vector<AdjEntry>& out) {
    return read_walking(node, type_id, out, walk_);
  }
  // As read_walking, each row handed to `visit(const AdjEntry&)` as its leaf
  // is read, until it returns false: a caller that stops at an early row
  // (an existence test) reads no leaf past it. The walk then stands at that row.
  template <class Visit>
  GraphResult<void> visit_walking(NodeId node, std::optional<std::uint32_t> type_id, Walk& walk, Visit&& visit) const;

 private:
  using Run = tarn::FixedEntryRun<lumora_storage::AdjKey, std::uint64_t>;
  // The walking read of `node`'s rows: each is handed to `take(const
  // AdjEntry&)` in order as its leaf is read, until it returns false; that
  // row, like the first row past the node's, is left for the next read.
  // Always inline: left to itself the compiler calls it from each read.
  template <class Take>
  [[gnu::always_inline]] GraphResult<void> walk_rows(NodeId node, std::optional<std::uint32_t> type_id, Walk& walk,
                                                     Take&& take) const;

  lumora_storage::TableHandle<lumora_storage::AdjKey, std::uint64_t> table_;
  Walk walk_;
};

template <class Visit>
GraphResult<void> AdjacencyReader::visit(NodeId node, std::optional<std::uint32_t> type_id, Visit&& visit) const {
  using lumora_storage::AdjKey;
  const std::uint32_t low = type_id.value_or(0);
  const std::uint32_t high = type_id.value_or(std::numeric_limits<std::uint32_t>::max());
  // Open above: the rows end at the first key of another node or a later
  // type, seen here from the decoded key, cheaper than the engine's bound
  // test of every row (at the price of one row read past the end).
  using Bound = tarn::KeyBound<AdjKey>;
  auto rows = table_.range(tarn::KeyRange<AdjKey>::between(Bound::included(AdjKey{node, low, 0}), Bound::unbounded()));
  if (!rows) return std::unexpected(GraphError(std::move(rows.error())));
  // The engine's entries are read in place, a leaf at a time: converting
  // each row's result into ours, then stepping row by row, was most of a
  // neighbourhood's cost.
  auto read = rows->visit_in_place([&](tarn::ByteSpan key, tarn::ByteSpan value) {
    const auto [from, type_id_of_row, edge] = tarn::ValueTraits<AdjKey>::from_bytes(key);
    if (from != node || type_id_of_row > high) return false;
    return static_cast<bool>(visit(AdjEntry{edge, tarn::ValueTraits<std::uint64_t>::from_bytes(value), type_id_of_row}));
  });
  if (!read) return std::unexpected(GraphError(GraphError::TarnStorage{std::move(read.error())}));
  return {};
}

template <class Visit>
GraphResult<void> AdjacencyReader::visit_walking(NodeId node, std::optional<std::uint32_t> type_id, Walk& walk,
                                                 Visit&& visit) const {
  return walk_rows(node, type_id, walk, [&](const AdjEntry& row) { return static_cast<bool>(visit(row)); });
}

template <class Take>
inline GraphResult<void> AdjacencyReader::walk_rows(NodeId node, std::optional<std::uint32_t> type_id, Walk& walk,
                                             Take&& take) const {
  using lumora_storage::AdjKey;
  using Keys = tarn::ValueTraits<AdjKey>;
  // Rows stepped over before seeking instead: a seek costs several steps.
  constexpr std::size_t kAhead = 8;
  if (!walk.cursor_) {
    auto cursor = table_.seek_cursor();
    if (!cursor) return std::unexpected(GraphError(std::move(cursor.error())));
    walk.cursor_.emplace(std::move(*cursor));
    walk.at_.reset();
  }
  const AdjKey sought{node, type_id.value_or(0), 0};
  const std::uint32_t high = type_id.value_or(std::numeric_limits<std::uint32_t>::max());
  // A row lies before the sought key when its node or type does: no edge id is below 0.
  const auto before_sought = [node, low = std::get<1>(sought)](const AdjKey& key) {
    return std::get<0>(key) < node || (std::get<0>(key) == node && std::get<1>(key) < low);
  };
  // Rows before the sought one lie ahead of the cursor when it stands at or
  // before that key: stepped over when they are of this node or the one
  // before (other types' rows), sought otherwise.
  bool stepping = walk.at_ && *walk.at_ <= sought && std::get<0>(*walk.at_) + 1 >= node;
  // A failed read leaves no cursor: the next read makes one and seeks.
  const auto failed = [&walk](tarn::StorageError error) -> GraphResult<void> {
    walk.cursor_.reset();
    return std::unexpected(GraphError(GraphError::TarnStorage{std::move(error)}));
  };
  if (!stepping) {
    if (auto at = walk.cursor_->seek(sought); !at) return failed(std::move(at.error()));
  }
  while (true) {
    bool too_far = false;
    std::size_t skipped = 0;
    walk.at_.reset();  // the table's end, unless a row stops the visit
    // A leaf's rows at a time: the node's rows are the ones before the first
    // row of another node or a later type (or the one `take` refused), which
    // is left for the next read.
    auto read = walk.cursor_->visit_runs_in_place([&](const Run& run) -> std::size_t {
      // Read through a copy that no store of `take` may change, so that its
      // places stay in registers instead of being loaded again for each row.
      const Run rows = run;
      std::size_t i = 0;
      if (stepping) {
        while (i < rows.size() && before_sought(Keys::from_bytes(rows.key(i)))) {
          if (++skipped > kAhead) {
            too_far = true;
            return i;
          }
          ++i;
        }
        if (i == rows.size()) return i;
        stepping = false;
      }
      // One decode per row: the key that ends the read is the walk's place.
      for (; i < rows.size(); ++i) {
        const auto [from, type, edge] = Keys::from_bytes(rows.key(i));
        if (from != node || type > high ||
            !take(AdjEntry{edge, tarn::ValueTraits<std::uint64_t>::from_bytes(rows.value(i)), type})) {
          walk.at_.emplace(from, type, edge);
          return i;
        }
      }
      return rows.size();
    });
    if (!read) return failed(std::move(read.error()));
    if (!too_far) return {};
    stepping = false;
    if (auto at = walk.cursor_->seek(sought); !at) return failed(std::move(at.error()));
  }
}

// Exact index lookups with `property_index` held open for its whole life,
// so that many keys of one statement cost one open. REQUIRES: as
// NodePropReader, for `property_index`.
class IndexLookupReader {
 public:
  explicit IndexLookupReader(lumora_storage::MultimapTableHandle<lumora_storage::Bytes, std::uint64_t> entries)
      : entries_(std::move(entries)) {}
  // As GraphStore::lookup_by_index_ids_in_txn, appending to `out`.
  GraphResult<void> operator()(std::uint32_t label_id, std::uint32_t prop_id, const PropertyValue& value,
                               std::optional<std::size_t> limit, std::vector<NodeId>& out);
  // Whether the index holds any key of `value`'s type, read now; callers
  // that see many transactions of one commit keep the answer for it.
  GraphResult<bool> holds_type_of(std::uint32_t label_id, std::uint32_t prop_id, const PropertyValue& value);

 private:
  // The keys of one index whose values share a type (one tag byte after the
  // index's prefix). `=` on a number seeks both numeric types, while an index
  // mostly holds one: a region seen empty is not sought again while the
  // table is held (nothing can write it meanwhile).
  struct Region {
    std::uint32_t label_id;
    std::uint32_t prop_id;
    std::byte tag;
    std::uint32_t lookups = 0;
    bool empty = false;
  };
  // False when the region of values of type `tag` is known to hold no key.
  GraphResult<bool> may_hold(std::uint32_t label_id, std::uint32_t prop_id, std::byte tag);
  // Whether the region holds a key, read from the table.
  GraphResult<bool> region_has_keys(std::uint32_t label_id, std::uint32_t prop_id, std::byte tag);

  lumora_storage::MultimapTableHandle<lumora_storage::Bytes, std::uint64_t> entries_;
  // The lookups' run over entries_, from the first lookup on: keys come
  // ascending from a chunk of rows, and near keys share their pages.
  std::optional<tarn::MultimapLookupRun<lumora_storage::Bytes, std::uint64_t>> run_;
  std::vector<Region> regions_;
  ByteVec key_;  // the last lookup's key, its room kept for the next
};

// Reads whole nodes with `nodes` held open, and `id_to_prop` and
// `id_to_label` held open from their first use, remembering the names it
// resolved. REQUIRES: as NodePropReader, for the three tables.
class NodeReader {
 public:
  // Opens `nodes`.
  static GraphResult<NodeReader> open(Txn txn);
  // As GraphStore::get_node_in_txn.
  GraphResult<std::optional<Node>> operator()(NodeId node);

 private:
  NodeReader(Txn txn, lumora_storage::TableHandle<std::uint64_t, lumora_storage::Bytes> nodes)
      : txn_(txn), nodes_(std::move(nodes)) {}
  GraphResult<std::string> prop_name(std::uint32_t id);
  GraphResult<std::string> label_name(std::uint32_t id);

  Txn txn_;
  lumora_storage::TableHandle<std::uint64_t, lumora_storage::Bytes> nodes_;
  std::optional<lumora_storage::TableHandle<std::uint32_t, lumora_storage::Text>> id_to_prop_;
  std::optional<lumora_storage::TableHandle<std::uint32_t, lumora_storage::Text>> id_to_label_;
  NodeRecordWalk walk_;
  std::unordered_map<std::uint32_t, std::string> prop_names_;
  std::unordered_map<std::uint32_t, std::string> label_names_;
};

// Relationships in id order, a chunk at a time; resumes after the last id
// returned by a key seek. Owned by one scan.
class EdgeScanCursor {
 public:
  // Up to n (id, record bytes) pairs after the last one returned; fewer
  // than n means the scan is complete. n = 0 returns nothing and changes nothing.
  GraphResult<std::vector<std::pair<EdgeId, ByteVec>>> next_chunk(Txn txn, std::size_t n);

  std::optional<EdgeId> last() const noexcept { return last_; }

 private:
  std::optional<EdgeId> last_;
};

// One end of an index range seek.
struct RangeBound {
  PropertyValue value;
  bool inclusive = true;
};

// The nodes of one label whose indexed property lies between two bounds,
// pulled a chunk at a time. Int and Float values are seeked in two key
// regions (Int first); where a bound's numeric type differs from the
// region, the region bound is widened, so results may lie slightly outside
// the range: callers apply the exact comparison.
class IndexRangeCursor {
 public:
  struct KeyBound {
    enum class Kind : std::uint8_t { Included, Excluded, Unbounded };
    Kind kind = Kind::Unbounded;
    ByteVec key;
  };
  struct Region {
    KeyBound start;
    KeyBound end;
  };

  // None when the label or property name is not in the catalog, or when a
  // bound is a map (maps have no index form). Reads only the catalog.
  static GraphResult<std::optional<IndexRangeCursor>> create(Txn txn, std::string_view label,
                                                             std::string_view property,
                                                             const std::optional<RangeBound>& lower,
                                                             const std::optional<RangeBound>& upper);

  // Up to n node ids, in region order, then key (value) order, then
  // ascending id; fewer than n means the seek is exhausted. n = 0 returns
  // nothing and changes nothing.
  GraphResult<std::vector<NodeId>> next_chunk(Txn txn, std::size_t n);

  // The number of node ids the seek yields in all, counted up to `cap`:
  // min(count, cap). Reads one length per distinct key, so a planner may
  // weigh a range without walking its ids; the cursor's position is untouched.
  GraphResult<std::uint64_t> count_up_to(Txn txn, std::uint64_t cap) const;

  const std::vector<Region>& regions() const noexcept { return regions_; }

 private:
  explicit IndexRangeCursor(std::vector<Region> regions) : regions_(std::move(regions)) {}

  std::vector<Region> regions_;
  std::optional<ByteVec> last_key_;
  NodeId last_node_ = 0;
  std::size_t region_ = 0;
};

// An (index label, property, unique) listing entry.
struct IndexListing {
  std::string label;
  std::string property;
  bool unique = false;
  friend bool operator==(const IndexListing&, const IndexListing&) = default;
};

class GraphStore {
 public:
  // ---- Lifecycle (the store owns the engine; releasing it closes the database) ----

  // Opens or creates the file (exclusive lock), prepares it for graph use
  // and fills the per-type relationship counts when they are missing or do
  // not add up to the number of relationships.
  static GraphResult<GraphStore> open_file(const std::filesystem::path& path);
  // A new, empty in-memory store.
  static GraphResult<GraphStore> open_memory();

  GraphStore(GraphStore&&) noexcept = default;
  GraphStore& operator=(GraphStore&&) = delete;

  // A snapshot of the last commit (Storage on failure).
  GraphResult<tarn::ReadTransaction> begin_read() const;
  // The single write transaction; waits while another one is alive.
  GraphResult<tarn::WriteTransaction> begin_write() const;
  // Ends the transaction either way; Commit on failure.
  static GraphResult<void> commit(tarn::WriteTransaction txn);
  // Ends the transaction either way; TarnStorage on failure.
  static GraphResult<void> abort(tarn::WriteTransaction txn);
  // Recomputes `rel_type_counts` from `edges` when it is empty while
  // relationships exist, or when its total differs from theirs; one write
  // transaction, aborted when there is nothing to do.
  GraphResult<void> backfill_rel_type_counts() const;

  // ---- Catalog lookups (never create) ----

  static GraphResult<std::optional<std::uint32_t>> label_id_for(Txn txn, std::string_view name) {
    return labels::lookup_label_id(txn, name);
  }
  static GraphResult<std::optional<std::uint32_t>> lookup_prop_id_in_txn(Txn txn, std::string_view name) {
    return props::lookup_prop_id(txn, name);
  }

  // ---- Creation and deletion ----

  // A new node; duplicate label names are stored once. Runs the unique
  // checks of the indexes on its labels.
  static GraphResult<NodeId> create_node_in_txn(tarn::WriteTransaction& txn, const std::vector<std::string>& labels,
                                                PropertyMap props);
  // A new relationship; NodeNotFound (source tested first) writes nothing.
  static GraphResult<EdgeId> create_edge_in_txn(tarn::WriteTransaction& txn, std::string_view type, NodeId src,
                                                NodeId dst, PropertyMap props);
  // The same two in the caller's context, so that many creations share its
  // open tables and what it has read of the catalog and the index definitions.
  // The map is only read: a caller creating many nodes can refill one.
  static GraphResult<NodeId> create_node_ctx(WriteCtx& ctx, const std::vector<std::string>& labels,
                                             const PropertyMap& props);
  // `Known`: the caller knows both endpoints exist in this transaction (it
  // read or created them and has deleted no node since), so they are not read.
  enum class Endpoints : std::uint8_t { Check, Known };
  static GraphResult<EdgeId> create_edge_ctx(WriteCtx& ctx, std::string_view type, NodeId src, NodeId dst,
                                             PropertyMap props, Endpoints endpoints = Endpoints::Check);
  // True when the relationship existed and is deleted.
  static GraphResult<bool> delete_edge_in_txn(tarn::WriteTransaction& txn, EdgeId edge);
  // (id, type name) per relationship that existed and is deleted, in input order; repeats count once.
  static GraphResult<std::vector<std::pair<EdgeId, std::string>>> delete_edges_in_txn(
      tarn::WriteTransaction& txn, const std::vector<EdgeId>& edges);
  // None when the node does not exist; else the number of relationships
  // deleted with it. Without `detach`, a node with relationships fails with
  // NodeHasEdges and nothing is written.
  static GraphResult<std::optional<std::uint64_t>> delete_node_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                                       bool detach);
  // Removes one relationship in the caller's context; its type id, or none when absent.
  static GraphResult<std::optional<std::uint32_t>> delete_edge_ctx(WriteCtx& ctx, EdgeId edge);

  // ---- Property and label updates: false when the entity does not exist ----
  // Each may share a catalog memo with the other writes of its transaction
  // (see WriteCtx::CatalogMemo), so that rewriting a record of many
  // properties does not read the catalog for each of them.

  static GraphResult<bool> set_node_prop_in_txn(tarn::WriteTransaction& txn, NodeId node, std::string_view name,
                                                PropertyValue value, WriteCtx::CatalogMemo* memo = nullptr);
  static GraphResult<bool> set_edge_prop_in_txn(tarn::WriteTransaction& txn, EdgeId edge, std::string_view name,
                                                PropertyValue value, WriteCtx::CatalogMemo* memo = nullptr);
  static GraphResult<bool> remove_node_prop_in_txn(tarn::WriteTransaction& txn, NodeId node, std::string_view name,
                                                   WriteCtx::CatalogMemo* memo = nullptr);
  static GraphResult<bool> remove_edge_prop_in_txn(tarn::WriteTransaction& txn, EdgeId edge, std::string_view name,
                                                   WriteCtx::CatalogMemo* memo = nullptr);
  // The changes in order, as that many set and remove calls would make them,
  // with the record written once: linear in the number of properties.
  static GraphResult<bool> change_node_props_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                    std::vector<PropertyChange> changes,
                                                    WriteCtx::CatalogMemo* memo = nullptr);
  static GraphResult<bool> change_edge_props_in_txn(tarn::WriteTransaction& txn, EdgeId edge,
                                                    std::vector<PropertyChange> changes,
                                                    WriteCtx::CatalogMemo* memo = nullptr);
  // A label the node already has changes nothing.
  static GraphResult<bool> add_node_label_in_txn(tarn::WriteTransaction& txn, NodeId node, std::string_view label,
                                                 WriteCtx::CatalogMemo* memo = nullptr);
  // Removes every occurrence of the label from the node.
  static GraphResult<bool> remove_node_label_in_txn(tarn::WriteTransaction& txn, NodeId node,
                                                    std::string_view label, WriteCtx::CatalogMemo* memo = nullptr);

  // ---- Reads ----

  static GraphResult<std::optional<Node>> get_node_in_txn(Txn txn, NodeId node);
  static GraphResult<std::optional<Edge>> get_edge_in_txn(Txn txn, EdgeId edge);
  // One property by id: a directory bisection and one value decode.
  static GraphResult<PropRead> get_node_prop_in_txn(Txn txn, NodeId node, std::uint32_t prop_id);
  static GraphResult<PropRead> get_edge_prop_in_txn(Txn txn, EdgeId edge, std::uint32_t prop_id);
  // A reader holding `nodes` open (see NodePropReader).
  static GraphResult<NodePropReader> node_prop_reader(Txn txn);
  // Presence only; a damaged record still exists.
  static GraphResult<bool> node_exists_in_txn(Txn txn, NodeId node);
  static GraphResult<bool> edge_exists_in_txn(Txn txn, EdgeId edge);
  // The header of relationship record bytes (as returned by an edge scan).
  static GraphResult<EdgeHeader> edge_record_header(ByteSpan record);
  // One property of relationship record bytes; none when absent.
  static GraphResult<std::optional<PropertyValue>> edge_record_prop(ByteSpan record, std::uint32_t prop_id);

  // ---- Traversal and scans ----

  // The node's relationships in one direction, by (type id, relationship id);
  // optionally of one type. Reads only adjacency rows.
  static GraphResult<std::vector<AdjEntry>> neighbors_in_txn(Txn txn, NodeId node, std::uint8_t direction,
                                                             const std::optional<std::string>& type);
  // A reader of neighbors_in_txn's rows holding its table open (see AdjacencyReader).
  static GraphResult<AdjacencyReader> adjacency_reader(Txn txn, std::uint8_t direction);
  // The first n node ids ascending, of all nodes or of one label.
  static GraphResult<std::vector<NodeId>> all_node_ids_limited_in_txn(Txn txn,
                                                                      const std::optional<std::string>& label,
                                                                      std::size_t n);
  // The first n ids of all nodes after `after` (from the first without it),
  // ascending: a scan read a chunk at a time resumes by a key seek.
  static GraphResult<std::vector<NodeId>> node_ids_after_in_txn(Txn txn, std::optional<NodeId> after, std::size_t n);
  // The first n ids of the label's nodes as its index lists them, without
  // looking for their records (check_listed_nodes_in_txn does); none when
  // the catalog lacks the label.
  static GraphResult<std::optional<std::vector<NodeId>>> label_node_ids_listed_in_txn(Txn txn, std::string_view label,
                                                                                      std::size_t n);
  // The same ids handed to `visit` as the index lists them, a run of at
  // most `chunk` at a time, until it returns false; false when the catalog
  // lacks the label. No more than a run is kept.
  static GraphResult<bool> visit_label_node_ids_in_txn(Txn txn, std::string_view label, std::size_t n,
                                                       std::size_t chunk,
                                                       const std::function<bool(std::span<const NodeId>)>& visit);
  // The corrupt-file error of all_node_ids_limited_in_txn for the first of
  // `ids` (ascending) without a record. In a read transaction the record
  // pages it reads from the file are not kept in the read cache.
  static GraphResult<void> check_listed_nodes_in_txn(Txn txn, std::span<const NodeId> ids);
  // That error for a listed node without a record.
  static GraphError listed_node_missing(NodeId id);

  // ---- Counts and catalog listings (stored totals, no scans) ----

  static GraphResult<std::uint64_t> node_count_in_txn(Txn txn);
  static GraphResult<std::uint64_t> edge_count_in_txn(Txn txn);
  static GraphResult<std::uint64_t> label_count_in_txn(Txn txn, std::string_view label);
  static GraphResult<std::uint64_t> rel_type_count_in_txn(Txn txn, std::string_view type);
  // Adds `delta` to the type's total, saturating at 0 and at the u64 maximum.
  static GraphResult<void> bump_rel_type_count(WriteCtx& ctx, std::uint32_t type_id, std::int64_t delta);
  // Names carried by at least one node, with their node counts, in byte order.
  static GraphResult<std::vector<std::pair<std::string, std::uint64_t>>> list_node_labels_in_txn(Txn txn);
  // Types of at least one relationship, with their counts, in byte order.
  static GraphResult<std::vector<std::pair<std::string, std::uint64_t>>> list_rel_types_in_txn(Txn txn);
  // Every property key ever interned, in byte order.
  static GraphResult<std::vector<std::string>> list_property_keys_in_txn(Txn txn);

  // ---- Property indexes ----

  // Creates and fills an index; CorruptData when it exists already,
  // UniqueConstraintViolation (nothing written to the index tables) when
  // `unique` and two nodes share a value, Encode when a node holds a map.
  static GraphResult<void> create_index_in_txn(tarn::WriteTransaction& txn, std::string_view label,
                                               std::string_view property, bool unique);
  static GraphResult<std::optional<IndexDef>> index_def_in_txn(Txn txn, std::string_view label,
                                                               std::string_view property);
  // Every definition, in (label id, property id) order.
  static GraphResult<std::vector<IndexListing>> list_indexes_in_txn(Txn txn);
  // Node ids whose property equals `value` exactly (variant-exact), ascending.
  static GraphResult<std::vector<NodeId>> lookup_by_index_in_txn(Txn txn, std::string_view label,
                                                                 std::string_view property,
                                                                 const PropertyValue& value);
  static GraphResult<std::vector<NodeId>> lookup_by_index_limited_in_txn(Txn txn, std::string_view label,
                                                                         std::string_view property,
                                                                         const PropertyValue& value,
                                                                         std::size_t limit);
  // The (label id, property id) pair the two lookups above resolve the names
  // to; none when either name is not in the catalog. Ids never change, so a
  // caller may keep the pair for its transaction and look up by ids:
  static GraphResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> index_ids_in_txn(
      Txn txn, std::string_view label, std::string_view property);
  // As lookup_by_index_limited_in_txn (no limit when none), without the name lookups.
  static GraphResult<std::vector<NodeId>> lookup_by_index_ids_in_txn(Txn txn, std::uint32_t label_id,
                                                                     std::uint32_t prop_id, const PropertyValue& value,
                                                                     std::optional<std::size_t> limit);
  // A reader of lookup_by_index_ids_in_txn's ids holding `property_index` open (see IndexLookupReader).
  static GraphResult<IndexLookupReader> index_lookup_reader(Txn txn);
  // The number of matching nodes, read without iterating them.
  static GraphResult<std::uint64_t> index_match_count_in_txn(Txn txn, std::string_view label,
                                                             std::string_view property, const PropertyValue& value);
  static GraphResult<std::optional<IndexRangeCursor>> index_range_cursor_in_txn(
      Txn txn, std::string_view label, std::string_view property, const std::optional<RangeBound>& lower,
      const std::optional<RangeBound>& upper) {
    return IndexRangeCursor::create(txn, label, property, lower, upper);
  }

 private:
  explicit GraphStore(lumora_storage::StorageEngine engine) noexcept : engine_(std::move(engine)) {}

  lumora_storage::StorageEngine engine_;
};

}  // namespace lumora_graph
