#pragma once

// The caches of a statement's graph reads. In a read transaction the tables
// the reads need are opened once and held (ReadCaches binds them to that one
// transaction and releases them together); nodes loaded whole and property
// key ids are kept for the statement in either kind of transaction.
// Three parts, each passed only where it is used: NodeReads (whole nodes,
// labels, catalog ids, index seeks), PropReads (one property of a bound
// entity, the hot path of projections and groupings) and AdjacencyReads
// (neighbours through the held adjacency tables).
// Single-threaded: one statement on the caller's thread.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exec/read/record_labels.h"
#include "exec/rows/binding.h"
#include "exec/rows/held_rows.h"
#include "exec/rows/node_id_map.h"
#include "exec/run/statement_context.h"
#include "exec/run/txn_ref.h"
#include "lumora_graph/graph_store.h"
#include "lumora_query/ast.h"

namespace lumora_query::exec {

class ReadCaches;

// Whole nodes (through the node cache), label tests, catalog ids and index seeks.
class NodeReads {
 public:
  NodeReads(ReadCaches& caches, StatementContext& statement) noexcept : caches_(caches), statement_(statement) {}
  NodeReads(const NodeReads&) = delete;
  NodeReads& operator=(const NodeReads&) = delete;

  // The node through the cache; null when the store has no such node.
  Result<std::shared_ptr<const lumora_graph::Node>> get_node_cached(TxnRef txn, NodeId id);
  // The node read whole, for a value that holds it; none when the store has
  // no such node. A read transaction decodes the record each time (its
  // record is the truth, and a decode costs about what a copy from a cache
  // would); a write transaction reads through the cache.
  Result<std::optional<lumora_graph::Node>> read_node(TxnRef txn, NodeId id);
  // A node or relationship binding loaded as a value; any other binding copied.
  Result<Value> binding_to_value(TxnRef txn, const Binding& binding);
  // startNode() / endNode(); `name` is lower-case.
  Result<Value> start_or_end_node(TxnRef txn, std::string_view name, const Value* argument);

  // Whether the node's record carries `label`; none when the store has no such node.
  Result<std::optional<bool>> record_has_label(TxnRef txn, NodeId id, std::string_view label);
  // Whether the node carries `label`, from the label's nodes once they are
  // read; none when the store has no such node.
  Result<std::optional<bool>> node_has_label(TxnRef txn, NodeId id, std::string_view label);
  // Counts one test of `label` in a read transaction: null while testing
  // each node's record is still cheaper than reading the label's index,
  // then the label's nodes.
  Result<std::shared_ptr<const NodeIdSet>> label_members(TxnRef txn, std::string_view label);
  // A read transaction's scan of `label` read all its nodes (`ascending`,
  // found in the node table): when a filter of the statement tests labels
  // on the label's members, they come from these at the first test instead
  // of a second read of the index.
  void label_listed(TxnRef txn, std::string_view label, std::span<const NodeId> ascending);
  // A filter that tests labels on their members is made: label_listed keeps the ids.
  void members_wanted(TxnRef txn) noexcept;
  // Whether every node carries `label`: its count is the node count, both
  // read in the statement's own transaction or kept by planning for a read
  // one (a filter made for each outer row would open the count tables for each).
  Result<bool> label_on_every_node(TxnRef txn, std::string_view label);
  // Whether the endpoints of a scanned relationship carry the pattern's labels.
  Result<bool> scan_endpoints_pass(TxnRef txn, NodeId src, NodeId dst, const std::optional<std::string>& src_label,
                                   const std::optional<std::string>& dst_label);

  // The key's catalog id; a miss is remembered only in a read-only statement.
  Result<std::optional<std::uint32_t>> prop_id_for(TxnRef txn, std::string_view key);
  // The catalog id of a label or relationship type name; none when the catalog lacks it.
  Result<std::optional<std::uint32_t>> label_id_for(TxnRef txn, std::string_view name);
  // The (label id, property id) of an index's names; none when the catalog lacks either.
  Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> index_ids_for(TxnRef txn, std::string_view label,
                                                                              std::string_view prop);
  // Fills `ids` with the key ids a relationship-type scan predicate reads.
  Result<void> collect_scan_prop_ids(TxnRef txn, const ast::Expr& predicate,
                                     std::unordered_map<std::string, std::optional<std::uint32_t>>& ids);
  // Appends the ids of the nodes whose indexed value equals `key` exactly,
  // at most `limit` of them, through `reader` (opened on first use). In a
  // read transaction, a key type the index lacks at its commit is not sought.
  Result<void> seek_index_key(TxnRef txn, std::pair<std::uint32_t, std::uint32_t> ids, const PropertyValue& key,
                              std::optional<std::size_t> limit, std::optional<lumora_graph::IndexLookupReader>& reader,
                              std::vector<NodeId>& out);

 private:
  friend class ReadCaches;
  Result<Value> load_edge(TxnRef txn, EdgeId id);
  void release() noexcept {
    node_reader_.reset();
    label_members_.clear();
    last_label_ = nullptr;
    members_wanted_ = false;
    record_labels_ = {};
  }

  ReadCaches& caches_;
  StatementContext& statement_;
  // The node's record decoded through node_reader_. REQUIRES: a read transaction.
  lumora_graph::GraphResult<std::optional<lumora_graph::Node>> decode_node(TxnRef txn, NodeId id);

  // Whole-node reads of the bound read transaction.
  std::optional<lumora_graph::NodeReader> node_reader_;
  // The nodes of one label, for label tests in the bound read transaction:
  // after enough tests of the label, its index is read once, so that each
  // further test is a bit lookup instead of a node read.
  struct LabelMembers {
    std::uint64_t tests = 0;
    std::optional<std::uint64_t> threshold;  // tests before the index is read
    std::shared_ptr<const NodeIdSet> ids;  // once read
    std::vector<NodeId> listed;  // every member, as a scan read them; the set is made on the first test
    bool has_listed = false;
    std::optional<std::optional<std::uint32_t>> label_id;  // once looked up; none inside: not in the catalog
  };
  // The label's entry, made on first use.
  LabelMembers& label_entry(std::string_view label);
  // record_has_label in a read transaction: the record's label ids, nothing else decoded.
  Result<std::optional<bool>> record_label_ids_have(TxnRef txn, NodeId id, std::string_view label);
  std::map<std::string, LabelMembers, std::less<>> label_members_;
  // The entry label_entry gave last: a filter tests one label on every row.
  std::pair<const std::string, LabelMembers>* last_label_ = nullptr;
  bool members_wanted_ = false;  // kept otherwise, a scan's ids would be copied for nothing
  // The label ids of the records label tests have seen in the bound read transaction.
  RecordLabels record_labels_;
  // The record of `id` as record_label_ids_have reads it, noted in record_labels_.
  Result<std::optional<lumora_graph::ByteSpan>> find_record(lumora_graph::NodePropReader& reader, NodeId id);
  // Fills record_labels_ from one walk of the table. Only a stop of the
  // statement met during the walk fails; any other failure ends the walk,
  // and the records are found one by one as before.
  Result<void> walk_records(lumora_graph::NodePropReader& reader);
};

// A key's catalog id kept by one access for the statement: looked up on
// first use, then kept while it cannot change (found, or a read-only miss).
struct KeyIdSlot {
  bool known = false;
  std::optional<std::uint32_t> id;
  std::uint16_t at = 0;  // the key's place in the directory of the last record read
};

// A relationship type's id as AdjacencyReads::neighbors resolved it for a
// caller that reads many nodes of one type in one transaction (none: the
// catalog lacks the type), so that its reads after the first hash no name.
struct TypeIdSlot {
  bool known = false;
  std::optional<std::uint32_t> id;
};

// How a raw property read ended: stopped at the value's encoded bytes (see
// NodePropReader::read_raw), or Unavailable, with nothing read but the key
// id, where the value is to be read another way.
enum class RawProp : std::uint8_t { Unavailable, Missing, Found };

// One property of a bound node or relationship, read by key id; in a read
// transaction through the held-open `nodes` table.
class PropReads {
 public:
  PropReads(ReadCaches& caches, NodeReads& nodes, StatementContext& statement) noexcept
      : caches_(caches), nodes_(nodes), statement_(statement) {}
  PropReads(const PropReads&) = delete;
  PropReads& operator=(const PropReads&) = delete;

  // var.key on a row: reads the one property by key id, without decoding
  // the record unless the node is cached already. None reads as null.
  Result<std::optional<PropertyValue>> lookup_prop(TxnRef txn, const ast::PropAccess& access, const Row& row);
  // As lookup_prop, on the binding the row holds for `access.var`.
  Result<std::optional<PropertyValue>> binding_prop(TxnRef txn, const ast::PropAccess& access,
                                                    const Binding& binding);
  // As binding_prop with the value put in `out` (true) or none (false); a
  // node read in a read transaction takes the key id from `key` and decodes
  // into `out` with no value in between.
  Result<bool> binding_prop_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding, KeyIdSlot& key,
                                 PropertyValue& out);
  // binding_prop's value put in `out` (true) or none (false).
  Result<bool> binding_prop_whole_into(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                       PropertyValue& out);
  // The read of binding_prop_into stopped at the value's encoded bytes.
  // Inline for a read-only node read with its key id known and the reader
  // open: a grouping reads through it on every row.
  [[gnu::always_inline]] inline Result<RawProp> binding_prop_raw(TxnRef txn, const ast::PropAccess& access,
                                                                 const Binding& binding, KeyIdSlot& key,
                                                                 lumora_graph::ByteSpan& raw);
  // binding_prop_raw for any binding and state.
  Result<RawProp> binding_prop_raw_any(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                       KeyIdSlot& key, lumora_graph::ByteSpan& raw);
  // Whether binding_prop_raw of any node with a known key id in `txn` takes
  // read_node_raw: a scan checks once per row instead of once per read.
  inline bool node_raw_reads_ready(TxnRef txn) const noexcept;
  // The raw read of a node's property through the open reader.
  [[gnu::always_inline]] Result<RawProp> read_node_raw(NodeId node, std::uint32_t key_id,
                                                       lumora_graph::ByteSpan& raw) {
    return raw_read_result(node_props_->read_raw(node, key_id, raw));
  }
  // The same, with `at` the key's place in the last record's directory
  // (kept by a caller that reads one key per row).
  [[gnu::always_inline]] Result<RawProp> read_node_raw(NodeId node, std::uint32_t key_id,
                                                       lumora_graph::ByteSpan& raw, std::uint16_t& at) {
    return raw_read_result(node_props_->read_raw(node, key_id, raw, at));
  }
  // A reader's answer as binding_prop_raw gives it.
  [[gnu::always_inline]] static Result<RawProp> raw_read_result(
      lumora_graph::GraphResult<lumora_graph::NodePropReader::Found> found) {
    if (!found) [[unlikely]] return std::unexpected(graph_failure(std::move(found.error())));
    switch (*found) {
      case lumora_graph::NodePropReader::Found::NoNode: return std::unexpected(deleted_entity_error());
      case lumora_graph::NodePropReader::Found::NoProperty: return RawProp::Missing;
      case lumora_graph::NodePropReader::Found::Value: break;
    }
    return RawProp::Found;
  }
  // binding_prop_into's answer from a raw read made already (`found`, with
  // its bytes in `raw`): decoded into `out` here, or read another way when
  // the raw read was unavailable.
  [[gnu::always_inline]] Result<bool> prop_into_from_raw(Result<RawProp> found, lumora_graph::ByteSpan raw,
                                                         TxnRef txn, const ast::PropAccess& access,
                                                         const Binding& binding, PropertyValue& out) {
    if (!found) return std::unexpected(std::move(found.error()));
    switch (*found) {
      case RawProp::Unavailable: return binding_prop_whole_into(txn, access, binding, out);
      case RawProp::Missing: return false;
      case RawProp::Found: break;
    }
    if (auto decoded = lumora_graph::encode::decode_value_into(raw, out); !decoded) {
      return std::unexpected(graph_failure(std::move(decoded.error())));
    }
    return true;
  }
  // Whether the node has a record, through the reader binding_prop_raw
  // uses, so that a node it has just read is not looked up again.
  // REQUIRES: a read transaction.
  Result<bool> node_has_record(TxnRef txn, NodeId node);
  // That reader, opened if need be, for a scan that walks it over its ids
  // (NodePropReader::visit_nodes). REQUIRES: a read transaction.
  Result<lumora_graph::NodePropReader*> held_node_props(TxnRef txn);
  // A scan handing out node ids in ascending order stands on `node`: reads
  // of it step the reader's forward walk (NodePropReader::scanning). Nothing
  // while no reader is open for `txn`.
  inline void scanning(TxnRef txn, NodeId node) noexcept;

 private:
  friend class ReadCaches;
  // One property read by key id, through the held-open `nodes` table in a
  // read transaction (a write transaction allows one handle per table).
  lumora_graph::GraphResult<lumora_graph::PropRead> read_node_prop(TxnRef txn, NodeId node, std::uint32_t prop_id);
  // Whether node_props_ is open for the read transaction; when not, open_node_props opens it.
  inline bool node_props_open(TxnRef txn) const noexcept;
  inline Result<RawProp> raw_prop_read(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                       KeyIdSlot& key, lumora_graph::ByteSpan& raw);
  lumora_graph::GraphResult<void> open_node_props(TxnRef txn);
  void release() noexcept { node_props_.reset(); }

  ReadCaches& caches_;
  NodeReads& nodes_;
  StatementContext& statement_;
  // `nodes` of the bound read transaction, open until released.
  std::optional<lumora_graph::NodePropReader> node_props_;
};

// Neighbours of nodes; in a read transaction, one direction with at most one
// type reads through held-open adjacency tables.
class AdjacencyReads {
 public:
  AdjacencyReads(ReadCaches& caches, NodeReads& nodes) noexcept : caches_(caches), nodes_(nodes) {}
  AdjacencyReads(const AdjacencyReads&) = delete;
  AdjacencyReads& operator=(const AdjacencyReads&) = delete;

  // As neighbors_for_direction, through the held tables where they serve,
  // into `out` (its room kept for the next node). `expansion` (the plan's
  // operator) names the caller's place in the table, for nodes that come
  // mostly in id order: each expansion reads on from its own last read
  // whatever others read in between, also when it runs again for the next
  // row of an outer clause.
  // `type` holds the id of the one type once resolved; the caller keeps it
  // for `types` and `txn`.
  // Inline when the caller's walk, reader and type are at hand, as they are
  // for every node of an expansion after its first.
  Result<void> neighbors(TxnRef txn, NodeId node, ast::RelDirection direction, const std::vector<std::string>& types,
                         std::vector<lumora_graph::AdjEntry>& out, const void* expansion, TypeIdSlot& type) {
    KeptWalk* kept = last_walk_;
    if (kept != nullptr && kept->expansion == expansion && txn.read() != nullptr && txn.read() == bound_read_ &&
        direction != ast::RelDirection::Either && kept->way == side_of(direction) && types.size() <= 1 &&
        (types.empty() || type.known) && adjacency_[kept->way]) [[likely]] {
      if (!types.empty() && !type.id) {
        out.clear();
        return {};  // an unknown type has no rows
      }
      return read_walking(*adjacency_[kept->way], node, types.empty() ? std::nullopt : type.id, out, kept->walk);
    }
    return read_neighbors(txn, node, direction, types, out, expansion, type);
  }
  // Where neighbors() reads a node's rows through the held tables: the
  // direction's reader, the expansion's walk in it and the one type (none:
  // every type), for a caller that visits them as each leaf is read
  // (AdjacencyReader::visit_walking). None for a type the catalog lacks.
  // REQUIRES: a read transaction, one direction (not Either), at most one type.
  // The reader and walk stay until the caches are bound to another transaction.
  struct NeighborWalk {
    lumora_graph::AdjacencyReader* reader;
    lumora_graph::AdjacencyReader::Walk* walk;
    std::optional<std::uint32_t> type_id;
  };
  Result<std::optional<NeighborWalk>> neighbor_walk(TxnRef txn, ast::RelDirection direction,
                                                    const std::vector<std::string>& types, const void* expansion,
                                                    TypeIdSlot& type);
  // neighbors() through a walk neighbor_walk() gave, for a caller that keeps
  // it while whole_adjacency_generation() stays the same (a release of the
  // tables changes it): the same rows, with none of neighbors()' tests.
  static Result<void> neighbors_walked(const NeighborWalk& walk, NodeId node,
                                       std::vector<lumora_graph::AdjEntry>& out) {
    return read_walking(*walk.reader, node, walk.type_id, out, *walk.walk);
  }
  // Every node's rows as neighbors() reads them, in one forward pass over the
  // direction's table: visit(node, rows) in id order for each node with rows,
  // until it returns false. False, with nothing visited, where neighbors()
  // does not read through held tables.
  Result<bool> visit_all_neighbors(TxnRef txn, ast::RelDirection direction, const std::vector<std::string>& types,
                                   const lumora_graph::AdjacencyReader::NodeRowsVisit& visit);
  // A pass's rows (every node's of one direction and type), kept for the
  // rest of the read statement so that another expansion of the same
  // direction and types reads none of them again.
  void keep_whole_adjacency(TxnRef txn, ast::RelDirection direction, const std::vector<std::string>& types,
                            std::shared_ptr<const HeldRows<HeldHop>> rows);
  // The rows kept for the direction and types; null when none are.
  std::shared_ptr<const HeldRows<HeldHop>> kept_whole_adjacency(TxnRef txn, ast::RelDirection direction,
                                                                const std::vector<std::string>& types) const;
  // Changes whenever rows are kept or released: an expansion asks again only then.
  std::uint64_t whole_adjacency_generation() const noexcept { return whole_generation_; }

 private:
  friend class ReadCaches;
  // The node's rows of the one type (none: every type) into `out`, read on
  // through `walk`. Inline, its failure made out of line: an expansion reads
  // every node through here.
  [[gnu::always_inline]] static Result<void> read_walking(lumora_graph::AdjacencyReader& reader, NodeId node,
                                                          std::optional<std::uint32_t> type_id,
                                                          std::vector<lumora_graph::AdjEntry>& out,
                                                          lumora_graph::AdjacencyReader::Walk& walk) {
    if (auto read = reader.read_walking(node, type_id, out, walk); !read) [[unlikely]] {
      return failed_read(std::move(read.error()));
    }
    return {};
  }
  [[gnu::noinline]] static Result<void> failed_read(lumora_graph::GraphError error);
  // neighbors() past its inline case.
  Result<void> read_neighbors(TxnRef txn, NodeId node, ast::RelDirection direction,
                              const std::vector<std::string>& types, std::vector<lumora_graph::AdjEntry>& out,
                              const void* expansion, TypeIdSlot& type);
  // A held direction's reader and its one type (none: every type).
  struct HeldAdjacency {
    lumora_graph::AdjacencyReader* reader;
    std::optional<std::uint32_t> type_id;
  };
  // The held reader for a read in a read transaction; none for a type the catalog lacks.
  Result<std::optional<HeldAdjacency>> held_adjacency(TxnRef txn, ast::RelDirection direction,
                                                      const std::vector<std::string>& types);
  // The id of the type `name` (none: the catalog lacks it), kept for the bound transaction.
  Result<std::optional<std::uint32_t>> type_id_of(TxnRef txn, const std::string& name);
  // `type` filled with type_id_of(name) unless it is already known.
  Result<void> resolve_type(TxnRef txn, const std::string& name, TypeIdSlot& type) {
    if (type.known) return {};
    auto known = type_id_of(txn, name);
    if (!known) return std::unexpected(std::move(known.error()));
    type.id = *known;
    type.known = true;
    return {};
  }
  // Which held reader and kept walks a direction reads: 0 outgoing, 1 incoming.
  static std::uint8_t side_of(ast::RelDirection direction) noexcept {
    return direction == ast::RelDirection::Left ? 1 : 0;
  }
  // The direction's held reader, opened if need be. REQUIRES: bound to a read transaction.
  // Inline while open: every expanded node asks.
  Result<lumora_graph::AdjacencyReader*> held_reader(TxnRef txn, ast::RelDirection direction) {
    auto& reader = adjacency_[side_of(direction)];
    if (reader) [[likely]] return &*reader;
    return open_reader(txn, direction);
  }
  // held_reader past its open case.
  Result<lumora_graph::AdjacencyReader*> open_reader(TxnRef txn, ast::RelDirection direction);
  void release() noexcept {
    for (auto& reader : adjacency_) reader.reset();
    walks_.clear();
    last_walk_ = nullptr;
    bound_read_ = nullptr;
    type_ids_.clear();
    whole_adjacency_.clear();
    ++whole_generation_;
  }

  ReadCaches& caches_;
  NodeReads& nodes_;
  // adj_out and adj_in of the bound read transaction, and the type ids
  // resolved for them (none: an unknown name).
  std::array<std::optional<lumora_graph::AdjacencyReader>, 2> adjacency_;
  // The expansions' places in them: a few, each kept at its address.
  struct KeptWalk {
    const void* expansion;
    std::uint8_t way;
    lumora_graph::AdjacencyReader::Walk walk;
  };
  // The kept walk for `expansion` in the `way` table; inline when it is the
  // one asked for last, as it is for every node of an expansion.
  KeptWalk& kept_walk(const void* expansion, std::uint8_t way) {
    if (last_walk_ != nullptr && last_walk_->expansion == expansion && last_walk_->way == way) [[likely]] {
      return *last_walk_;
    }
    return find_walk(expansion, way);
  }
  KeptWalk& find_walk(const void* expansion, std::uint8_t way);
  static constexpr std::size_t kMostWalks = 16;
  std::deque<KeptWalk> walks_;
  KeptWalk* last_walk_ = nullptr;  // the one asked for last
  // The transaction the caches were bound to by the last read through the
  // held tables; null once they are released.
  const tarn::ReadTransaction* bound_read_ = nullptr;
  std::unordered_map<std::string, std::optional<std::uint32_t>> type_ids_;
  // Passes' rows of the bound read transaction, by direction and type (empty: every type).
  struct KeptWhole {
    ast::RelDirection direction;
    std::string type;
    bool typed;
    std::shared_ptr<const HeldRows<HeldHop>> rows;
  };
  std::vector<KeptWhole> whole_adjacency_;
  std::uint64_t whole_generation_ = 0;
};

// The statement's read caches. Whatever a part holds open belongs to the one
// read transaction the caches are bound to: a read in another transaction
// rebinds them, which releases everything held for the former one.
class ReadCaches {
 public:
  explicit ReadCaches(StatementContext& statement) noexcept
      : nodes_(*this, statement), props_(*this, nodes_, statement), adjacency_(*this, nodes_) {}
  ReadCaches(const ReadCaches&) = delete;
  ReadCaches& operator=(const ReadCaches&) = delete;

  NodeReads& nodes() noexcept { return nodes_; }
  PropReads& props() noexcept { return props_; }
  AdjacencyReads& adjacency() noexcept { return adjacency_; }

  // Releases the held tables and empties the node and key caches (keeping
  // their storage), for a new statement.
  void begin_statement() noexcept {
    release();
    node_cache_.clear();  // clear() keeps the buckets for the next statement
    prop_ids_.clear();
  }
  // Whether the held tables are those of `txn` (a read transaction).
  bool bound_to(TxnRef txn) const noexcept { return bound_ != nullptr && bound_ == txn.read(); }
  // Before a part opens a table for the read transaction `txn`: releases
  // whatever is held for another one.
  void bind(TxnRef txn) noexcept {
    if (bound_ == txn.read()) return;
    release();
    bound_ = txn.read();
  }
  // Closes every table held open for the statement's reads; every read
  // statement calls it (ReadTablesScope) before its transaction ends.
  void release() noexcept {
    if (before_release_) before_release_();
    nodes_.release();
    props_.release();
    adjacency_.release();
    bound_ = nullptr;
  }
  // What release() calls first, for the streams kept open over the tables.
  void before_release(std::function<void()> drop) noexcept { before_release_ = std::move(drop); }
  // Forgets a node loaded whole, after the statement changed it.
  void uncache_node(NodeId id) { node_cache_.erase(id); }

 private:
  friend class NodeReads;
  friend class PropReads;

  // Property key ids by name, probed on every property read. A statement
  // reads a handful of keys: the first few are compared in a flat list,
  // cheaper than hashing the name; any further ones go to a hash map.
  class PropIds {
   public:
    const std::optional<std::uint32_t>* find(std::string_view key) const noexcept {
      for (const auto& [name, id] : few_) {
        if (name == key) return &id;
      }
      if (more_.empty()) return nullptr;
      const auto it = more_.find(key);
      return it == more_.end() ? nullptr : &it->second;
    }
    void add(std::string_view key, std::optional<std::uint32_t> id) {
      if (few_.size() < kFew) {
        few_.emplace_back(std::string(key), id);
      } else {
        more_.emplace(std::string(key), id);
      }
    }
    void clear() noexcept {
      few_.clear();
      more_.clear();
    }

   private:
    static constexpr std::size_t kFew = 8;
    struct NameHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> few_;
    std::unordered_map<std::string, std::optional<std::uint32_t>, NameHash, std::equal_to<>> more_;
  };

  // Nodes loaded whole, for a write transaction, where a node changed by the
  // statement is dropped (uncache_node) and read again. Read transactions
  // leave it empty: their raw property reads never look here.
  std::unordered_map<NodeId, std::shared_ptr<const lumora_graph::Node>> node_cache_;
  const tarn::ReadTransaction* bound_ = nullptr;  // the held tables' transaction; null: none held
  std::function<void()> before_release_;
  PropIds prop_ids_;
  NodeReads nodes_;
  PropReads props_;
  AdjacencyReads adjacency_;
};

// Releases the held-open read tables when the scope ends.
class ReadTablesScope {
 public:
  explicit ReadTablesScope(ReadCaches& caches) noexcept : caches_(caches) {}
  ReadTablesScope(const ReadTablesScope&) = delete;
  ReadTablesScope& operator=(const ReadTablesScope&) = delete;
  ~ReadTablesScope() { caches_.release(); }

 private:
  ReadCaches& caches_;
};

inline bool PropReads::node_props_open(TxnRef txn) const noexcept {
  return node_props_ && caches_.bound_to(txn);
}

inline void PropReads::scanning(TxnRef txn, NodeId node) noexcept {
  if (node_props_open(txn)) node_props_->scanning(node);
}

inline bool PropReads::node_raw_reads_ready(TxnRef txn) const noexcept {
  return txn.read() != nullptr && node_props_open(txn);
}

inline Result<RawProp> PropReads::binding_prop_raw(TxnRef txn, const ast::PropAccess& access, const Binding& binding,
                                                   KeyIdSlot& key, lumora_graph::ByteSpan& raw) {
  const auto* node = binding.get_if<Binding::Node>();
  if (node == nullptr || txn.read() == nullptr || !key.known || !key.id || !node_props_open(txn)) [[unlikely]] {
    return binding_prop_raw_any(txn, access, binding, key, raw);
  }
  return raw_read_result(node_props_->read_raw(node->id, *key.id, raw, key.at));
}

// The adjacency rows of `node` in `direction`, one pass per type name (or one
// unfiltered pass), outgoing before incoming; each relationship once.
Result<std::vector<lumora_graph::AdjEntry>> neighbors_for_direction(TxnRef txn, NodeId node,
                                                                    ast::RelDirection direction,
                                                                    const std::vector<std::string>& types);
// The catalog ids of the known type names; none for an empty list (no filter).
Result<std::optional<std::vector<std::uint32_t>>> resolve_type_ids(TxnRef txn,
                                                                   const std::vector<std::string>& types);
// The node a shortestPath() endpoint variable is bound to.
Result<NodeId> require_bound_node(const Row& row, std::string_view var);
// A relationship-type scan predicate on a stored relationship record.
Result<bool> eval_scan_predicate(lumora_base::ByteSpan record, const ast::Expr& predicate,
                                 const std::unordered_map<std::string, std::optional<std::uint32_t>>& ids);

}  // namespace lumora_query::exec
