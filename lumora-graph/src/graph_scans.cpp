// Traversal, scans, counts and catalog listings.

#include <algorithm>
#include <limits>
#include <tuple>

#include "lumora_base/utf8.h"
#include "lumora_graph/graph_store.h"
#include "table_access.h"

namespace lumora_graph {

namespace {

using lumora_storage::Bytes;
using lumora_storage::Text;

// The ceiling at which bump_rel_type_count holds a total instead of letting it wrap.
constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

// The first of `ids` (mostly ascending, as an index lists them) without a
// record; none when all have one. One cursor walks the records' keys in
// place from a seek to an id, a leaf's keys at a time; a record past the id
// wanted, or more than a few records not wanted in a row, ends the walk and
// the next id is sought near where it stopped, so that only a seek says an
// id is missing. The pages are read once: the walk keeps nothing of them.
GraphResult<std::optional<NodeId>> first_missing_node(const NodeRecordWalk::Nodes& nodes,
                                                      std::span<const NodeId> ids) {
  constexpr int kAhead = 4;  // records stepped over before seeking instead
  constexpr std::size_t kKeyWidth = *tarn::ValueTraits<std::uint64_t>::fixed_width();
  if (ids.empty()) return std::nullopt;
  auto cursor = detail::storage(nodes.seek_cursor_once());
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  const NodeId* next = ids.data();
  const NodeId* const end = next + ids.size();
  // Each round seeks once and then either passes at least one id or returns, so the loop ends.
  // With ids 3, 4, 12 and records 3 to 12, the walk matches 3 and 4, steps over 5 to 8, stops at 9
  // and seeks 12.
  while (next != end) {
    if (auto at = detail::tarn_storage(cursor->seek(*next)); !at) return std::unexpected(std::move(at.error()));
    bool sought = true;  // the first record the walk sees is the seek's
    bool missing = false;
    // Kept outside the visitor, as are the other two flags, because the visitor runs once per
    // stretch of keys and a row of unwanted records may cross from one stretch into the next.
    int skipped = 0;
    // Returns the keys taken: fewer than all stop the walk before that key.
    auto walked = detail::tarn_storage(cursor->visit_key_runs_in_place([&](const std::byte* keys, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = tarn::ValueTraits<std::uint64_t>::from_bytes(ByteSpan(keys + i * kKeyWidth, kKeyWidth));
        if (at == *next) [[likely]] {
          sought = false;
          skipped = 0;
          if (++next == end) return i;
          continue;
        }
        // The seek lands on the first record at or after the id, so if that record is another one,
        // the id has none.
        if (std::exchange(sought, false)) {
          missing = true;
          return i;
        }
        // Not proof of a missing id: in a list that steps back or repeats an id, the walk is
        // already past a record that exists. The next round's seek decides.
        if (at > *next || ++skipped > kAhead) return i;
      }
      return count;
    }));
    if (!walked) return std::unexpected(std::move(walked.error()));
    // `next` still points at the id last sought, since only a match moves it on.
    if (missing || sought) return *next;  // sought: no record at or after the id
  }
  return std::nullopt;
}

// Walks a catalog name table in byte order, calling `visit(name, id)`.
template <class Visit>
GraphResult<void> walk_names(const lumora_storage::TableHandle<Text, std::uint32_t>& names, Visit visit) {
  auto rows = detail::storage(names.iter());
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (true) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    // A view into the current row, so a visitor must copy a name it wants to keep, as the listings
    // below do.
    const ByteSpan name = (*row)->first.bytes();
    if (!lumora_base::is_valid_utf8(name)) return std::unexpected(GraphError::corrupt("catalog name is not UTF-8"));
    // An error from the visitor ends the walk and is passed on unchanged.
    if (auto done = visit(lumora_base::as_string_view(name), (*row)->second.value()); !done) return done;
  }
}

// The width of a node id as the label index stores it.
constexpr std::size_t kIdWidth = *tarn::ValueTraits<std::uint64_t>::fixed_width();

// Decodes `count` node ids lying back to back into `out`.
void decode_ids(const std::byte* stored, std::size_t count, NodeId* out) {
  // `out` must already have room for `count` ids; nothing is grown here.
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = tarn::ValueTraits<std::uint64_t>::from_bytes(ByteSpan(stored + i * kIdWidth, kIdWidth));
  }
}

// The first n ids of a label's nodes as the index lists them, a stretch at
// a time (reserved in `out` first when given): `take(stored, count)` gets
// `count` ids lying back to back (decode_ids decodes them) and returns a
// tarn::RunTaken. False when the catalog lacks the label.
template <class Take>
GraphResult<bool> visit_label_ids(Txn txn, std::string_view label, std::size_t n, Take take,
                                  std::vector<NodeId>* out) {
  auto label_id = labels::lookup_label_id(txn, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  // A label the catalog lacks is an answer, not an error; callers turn it into an empty or absent
  // listing.
  if (!*label_id) return false;
  auto label_index = detail::open_multimap_table(txn, lumora_storage::NODE_LABEL_INDEX);
  if (!label_index) return std::unexpected(std::move(label_index.error()));
  auto values = detail::storage(label_index->get(**label_id));
  if (!values) return std::unexpected(std::move(values.error()));
  // Takes the lesser of the two because `n` may far exceed what the label has, and the label may
  // have far more than the caller asked for.
  if (out != nullptr) out->reserve(std::min<std::uint64_t>(n, values->len()));
  auto listed = detail::tarn_storage(values->visit_runs_in_place(n, take));
  if (!listed) return std::unexpected(std::move(listed.error()));
  return true;
}

}  // namespace

GraphResult<std::vector<AdjEntry>> GraphStore::neighbors_in_txn(Txn txn, NodeId node, std::uint8_t direction,
                                                                const std::optional<std::string>& type) {
  std::optional<std::uint32_t> type_id;
  if (type) {
    auto found = labels::lookup_label_id(txn, *type);
    if (!found) return std::unexpected(std::move(found.error()));
    // Must return here: going on with `type_id` empty would look to the reader just like a call
    // with no type given. Relationship types are looked up in the same catalog as node labels.
    if (!*found) return std::vector<AdjEntry>{};
    type_id = **found;
  }
  auto reader = adjacency_reader(txn, direction);
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::vector<AdjEntry> out;
  if (auto read = (*reader)(node, type_id, out); !read) return std::unexpected(std::move(read.error()));
  return out;
}

GraphResult<AdjacencyReader> GraphStore::adjacency_reader(Txn txn, std::uint8_t direction) {
  // Any value other than OUTGOING reads the incoming table; no value reads both.
  auto adjacency = detail::open_table(txn, direction == OUTGOING ? lumora_storage::ADJ_OUT : lumora_storage::ADJ_IN);
  // The reader is made in place: g++ 12 warns falsely on a moved table's destruction here.
  if (!adjacency) return GraphResult<AdjacencyReader>(std::unexpect, std::move(adjacency.error()));
  return GraphResult<AdjacencyReader>(std::in_place, std::move(*adjacency));
}

GraphResult<void> AdjacencyReader::operator()(NodeId node, std::optional<std::uint32_t> type_id,
                                              std::vector<AdjEntry>& out) const {
  // Clearing keeps the vector's capacity, so a caller that passes the same `out` for many nodes
  // saves allocations. Use append to gather the rows of several nodes in one vector.
  out.clear();
  return append(node, type_id, out);
}

GraphResult<void> AdjacencyReader::append(NodeId node, std::optional<std::uint32_t> type_id,
                                          std::vector<AdjEntry>& out) const {
  return visit(node, type_id, [&](const AdjEntry& entry) {
    out.push_back(entry);
    return true;
  });
}

// Replaces the contents of `out` as operator() does, but reads through the caller's Walk, which is
// passed by reference and so can carry its state from one node to the next.
GraphResult<void> AdjacencyReader::read_walking(NodeId node, std::optional<std::uint32_t> type_id,
                                                std::vector<AdjEntry>& out, Walk& walk) const {
  out.clear();
  return walk_rows(node, type_id, walk, [&out](const AdjEntry& row) {
    out.push_back(row);
    return true;
  });
}

GraphResult<std::vector<NodeId>> GraphStore::all_node_ids_limited_in_txn(Txn txn,
                                                                         const std::optional<std::string>& label,
                                                                         std::size_t n) {
  std::vector<NodeId> out;
  // These ids come from the node records themselves, so they need no check against them, unlike
  // the ids from the label index below.
  if (!label) return node_ids_after_in_txn(txn, std::nullopt, n);
  auto listed = label_node_ids_listed_in_txn(txn, *label, n);
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!*listed) return out;
  // The index is a separate table from the records. An id it lists without a record fails the
  // whole call as corruption rather than reaching the caller.
  if (auto checked = check_listed_nodes_in_txn(txn, **listed); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::move(**listed);
}

// Pages through the node ids by key: pass the last id returned as `after` to get the next page.
// With nodes 5, 7, 8 and 12, after 7 and n 2 gives 8 and 12, and after 12 gives an empty page. The
// node `after` need not exist any more, as it only bounds the range.
GraphResult<std::vector<NodeId>> GraphStore::node_ids_after_in_txn(Txn txn, std::optional<NodeId> after,
                                                                   std::size_t n) {
  std::vector<NodeId> out;
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Comes after the open, so a table that cannot be opened is reported even when no ids are asked
  // for.
  if (n == 0) return out;
  const auto range = after ? tarn::KeyRange<std::uint64_t>::between(tarn::KeyBound<std::uint64_t>::excluded(*after),
                                                                    tarn::KeyBound<std::uint64_t>::unbounded())
                           : tarn::KeyRange<std::uint64_t>::all();
  auto rows = detail::storage(nodes->range(range));
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (out.size() < n) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    out.push_back((*row)->first.value());
  }
  return out;
}

// Returns nullopt for a label the catalog lacks and an empty vector for a known label without
// nodes. The ids are as the index lists them; check_listed_nodes_in_txn does the check against the
// records.
GraphResult<std::optional<std::vector<NodeId>>> GraphStore::label_node_ids_listed_in_txn(Txn txn,
                                                                                         std::string_view label,
                                                                                         std::size_t n) {
  std::vector<NodeId> out;
  auto known = visit_label_ids(
      txn, label, n,
      [&out](const std::byte* stored, std::size_t count) {
        const std::size_t at = out.size();
        // Grown first so the ids are decoded straight into place; visit_label_ids has already
        // reserved the room.
        out.resize(at + count);
        decode_ids(stored, count, out.data() + at);
        return tarn::RunTaken{count};
      },
      &out);
  if (!known) return std::unexpected(std::move(known.error()));
  if (!*known) return std::nullopt;
  return out;
}

// Hands the listing to `visit` in runs of `chunk` ids, with a last run that may be shorter. A
// chunk of 0 counts as 1, and the buffer is never larger than `n`. The same buffer is refilled for
// each run, so `visit` must copy ids it keeps. The result tells whether the label is known, and
// stays true when `visit` stops early.
GraphResult<bool> GraphStore::visit_label_node_ids_in_txn(Txn txn, std::string_view label, std::size_t n,
                                                          std::size_t chunk,
                                                          const std::function<bool(std::span<const NodeId>)>& visit) {
  // The run is filled in place, not pushed to: the listing's every id passes here.
  std::vector<NodeId> run(std::min(std::max<std::size_t>(chunk, 1), n));
  std::size_t filled = 0;
  bool stopped = false;
  // The index's stretches and the caller's runs need not line up. With chunk 4 and stretches of 3
  // and 7 ids, the first stretch only fills 3 places; the second completes that run, fills another
  // and leaves 2 ids for the call after the listing.
  auto known = visit_label_ids(
      txn, label, n,
      [&](const std::byte* stored, std::size_t count) {
        std::size_t taken = 0;
        while (taken < count) {
          const std::size_t step = std::min(count - taken, run.size() - filled);
          decode_ids(stored + taken * kIdWidth, step, run.data() + filled);
          taken += step;
          filled += step;
          // A run still short of full means the stretch is used up; its ids wait in the buffer for
          // the next stretch.
          if (filled < run.size()) break;
          filled = 0;
          // A visit that stops ends the listing at its last id.
          if (!visit(run)) {
            stopped = true;
            return tarn::RunTaken{taken, false};
          }
        }
        return tarn::RunTaken{taken};
      },
      nullptr);
  if (!known) return known;
  // Delivers the ids left in a part-filled run. The answer of `visit` is ignored because nothing
  // is left to stop. After a failed listing this is not reached, so buffered ids are dropped.
  if (!stopped && filled != 0) visit(std::span<const NodeId>(run.data(), filled));
  return known;
}

GraphResult<void> GraphStore::check_listed_nodes_in_txn(Txn txn, std::span<const NodeId> ids) {
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Three outcomes: the check itself failed, an id without a record was found, or all ids have
  // one.
  if (auto missing = first_missing_node(*nodes, ids); !missing) {
    return std::unexpected(std::move(missing.error()));
  } else if (*missing) {
    return std::unexpected(listed_node_missing(**missing));
  }
  return {};
}

GraphError GraphStore::listed_node_missing(NodeId id) {
  return GraphError::corrupt(fmt::format("node label index references missing node {}", id));
}

// Returns up to `n` edges with their raw record bytes and remembers the last id. With edges 1, 4
// and 6 and n 2, the calls give 1 and 4, then 6, then nothing. For a nonzero `n`, a chunk shorter
// than `n` means the table's end was reached.
GraphResult<std::vector<std::pair<EdgeId, ByteVec>>> EdgeScanCursor::next_chunk(Txn txn, std::size_t n) {
  std::vector<std::pair<EdgeId, ByteVec>> out;
  if (n == 0) return out;
  auto edges = detail::open_table(txn, lumora_storage::EDGES);
  if (!edges) return std::unexpected(std::move(edges.error()));
  // Capped so that a very large `n` does not allocate for rows that may not exist; the vector
  // grows past 1024 when needed.
  out.reserve(std::min<std::size_t>(n, 1024));
  // Resume by a key seek just past the last id returned.
  const auto range = last_ ? tarn::KeyRange<std::uint64_t>::between(tarn::KeyBound<std::uint64_t>::excluded(*last_),
                                                                    tarn::KeyBound<std::uint64_t>::unbounded())
                           : tarn::KeyRange<std::uint64_t>::all();
  auto rows = detail::storage(edges->range(range));
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (out.size() < n) {
    auto row = detail::tarn_storage(rows->next());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    const EdgeId edge = (*row)->first.value();
    const ByteSpan bytes = (*row)->second.bytes();
    // The bytes are copied because the chunk outlives the row and the table handle they are read
    // from.
    out.emplace_back(edge, ByteVec(bytes.begin(), bytes.end()));
    last_ = edge;
  }
  return out;
}

// ---- Counts ----

GraphResult<std::uint64_t> GraphStore::node_count_in_txn(Txn txn) {
  auto nodes = detail::open_table(txn, lumora_storage::NODES);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  return detail::storage(nodes->len());
}

GraphResult<std::uint64_t> GraphStore::edge_count_in_txn(Txn txn) {
  auto edges = detail::open_table(txn, lumora_storage::EDGES);
  if (!edges) return std::unexpected(std::move(edges.error()));
  return detail::storage(edges->len());
}

GraphResult<std::uint64_t> GraphStore::label_count_in_txn(Txn txn, std::string_view label) {
  auto label_id = labels::lookup_label_id(txn, label);
  if (!label_id) return std::unexpected(std::move(label_id.error()));
  if (!*label_id) return 0;
  auto label_index = detail::open_multimap_table(txn, lumora_storage::NODE_LABEL_INDEX);
  if (!label_index) return std::unexpected(std::move(label_index.error()));
  auto values = detail::storage(label_index->get(**label_id));
  if (!values) return std::unexpected(std::move(values.error()));
  // Counts index entries without reading the node records.
  return values->len();
}

GraphResult<std::uint64_t> GraphStore::rel_type_count_in_txn(Txn txn, std::string_view type) {
  auto type_id = labels::lookup_label_id(txn, type);
  if (!type_id) return std::unexpected(std::move(type_id.error()));
  if (!*type_id) return 0;
  auto counts = detail::open_table(txn, lumora_storage::REL_TYPE_COUNTS);
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto found = detail::storage(counts->get(**type_id));
  if (!found) return std::unexpected(std::move(found.error()));
  // A type without a row in the counts table has a count of 0, the same answer as for an unknown
  // name.
  return *found ? (*found)->value() : 0;
}

// Adjusts a type's total in the write context, not in the table. The first change to a type loads
// its stored count, and later ones work on the held total. rel_type_count_in_txn reads the table,
// so it sees a change only once the total is written there.
GraphResult<void> GraphStore::bump_rel_type_count(WriteCtx& ctx, std::uint32_t type_id, std::int64_t delta) {
  auto& totals = ctx.rel_type_totals();
  auto known = totals.find(type_id);
  if (known == totals.end()) {
    auto counts = ctx.rel_type_counts();
    if (!counts) return std::unexpected(std::move(counts.error()));
    auto found = detail::tarn_storage((*counts)->get(type_id));
    if (!found) return std::unexpected(std::move(found.error()));
    known = totals.emplace(type_id, WriteCtx::Counter{*found ? (*found)->value() : 0, false}).first;
  }
  std::uint64_t& count = known->second.last;
  if (delta < 0) {
    // Adding 1 before negating keeps the lowest int64 value in range, as its plain negation would
    // overflow. A delta of -3 becomes 2, then 3.
    const std::uint64_t down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    // Stops at 0 where unsigned subtraction would wrap: a count of 2 taken down by 3 gives 0.
    count = down > count ? 0 : count - down;
  } else {
    const std::uint64_t up = static_cast<std::uint64_t>(delta);
    // Compares with the room left, since the sum itself could wrap. At MAX_ID - 1, adding 5 finds
    // room for 1 and gives MAX_ID.
    count = up > MAX_ID - count ? MAX_ID : count + up;
  }
  // Marks the held total as differing from the table; a delta of 0 sets it too.
  known->second.unwritten = true;
  return {};
}

GraphResult<std::vector<std::pair<std::string, std::uint64_t>>> GraphStore::list_node_labels_in_txn(Txn txn) {
  auto names = detail::open_table(txn, lumora_storage::LABEL_TO_ID);
  if (!names) return std::unexpected(std::move(names.error()));
  auto label_index = detail::open_multimap_table(txn, lumora_storage::NODE_LABEL_INDEX);
  if (!label_index) return std::unexpected(std::move(label_index.error()));
  std::vector<std::pair<std::string, std::uint64_t>> out;
  auto walked = walk_names(*names, [&](std::string_view name, std::uint32_t id) -> GraphResult<void> {
    auto values = detail::storage(label_index->get(id));
    if (!values) return std::unexpected(std::move(values.error()));
    // The catalog holds relationship types as well as labels, so names without entries in the node
    // index are left out. That also drops labels no node carries now.
    if (values->len() > 0) out.emplace_back(std::string(name), values->len());
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

GraphResult<std::vector<std::pair<std::string, std::uint64_t>>> GraphStore::list_rel_types_in_txn(Txn txn) {
  auto names = detail::open_table(txn, lumora_storage::LABEL_TO_ID);
  if (!names) return std::unexpected(std::move(names.error()));
  auto counts = detail::open_table(txn, lumora_storage::REL_TYPE_COUNTS);
  if (!counts) return std::unexpected(std::move(counts.error()));
  std::vector<std::pair<std::string, std::uint64_t>> out;
  auto walked = walk_names(*names, [&](std::string_view name, std::uint32_t id) -> GraphResult<void> {
    auto found = detail::storage(counts->get(id));
    if (!found) return std::unexpected(std::move(found.error()));
    // Filters the shared catalog by count: plain node labels and types whose count is back at 0
    // are left out. A name used both ways appears in both listings.
    if (*found && (*found)->value() > 0) out.emplace_back(std::string(name), (*found)->value());
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

GraphResult<std::vector<std::string>> GraphStore::list_property_keys_in_txn(Txn txn) {
  auto names = detail::open_table(txn, lumora_storage::PROP_TO_ID);
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<std::string> out;
  // Lists the whole property catalog in byte order; unlike the two listings above, it does not ask
  // whether a key is still in use.
  auto walked = walk_names(*names, [&](std::string_view name, std::uint32_t) -> GraphResult<void> {
    out.emplace_back(name);
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

}  // namespace lumora_graph
