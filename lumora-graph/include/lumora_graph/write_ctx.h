#pragma once

// WriteCtx: the tables one write operation works on. Each graph table has a
// slot, opened on first use and then kept, so an operation opens every table
// at most once (the engine refuses a second open of a table in one write
// transaction while the first handle lives). Releasing the context closes
// the open tables in slot order; the transaction stays open.
//
// Id counters and per-type relationship counts are kept here and written
// when the context is flushed or released, not per created element: a
// statement creating many elements writes each counter row once. The
// records and adjacency rows of created relationships are kept back too and
// inserted in key order (see add_adjacency, store_edge). With
// keep_back_node_writes, the records of created nodes and their label-index
// and property-index entries are kept back the same way.
//
// REQUIRES: no Txn-opened handle of the same transaction is alive while a
// WriteCtx is (reads and a WriteCtx never overlap).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumora_base/bytes.h"
#include "lumora_graph/graph_error.h"
#include "lumora_storage/storage_engine.h"

namespace lumora_graph {

class WriteCtx {
 public:
  template <class K, class V>
  using TablePtr = GraphResult<tarn::Table<K, V>*>;
  template <class K, class V>
  using MultimapPtr = GraphResult<tarn::MultimapTable<K, V>*>;
  using Text = lumora_storage::Text;
  using Bytes = lumora_storage::Bytes;
  using AdjKey = lumora_storage::AdjKey;

  // Catalog entries read or written through contexts, by name and by id.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  struct Catalog {
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> ids;
    std::unordered_map<std::uint32_t, std::string> names;
    // The name labels::intern_label last gave an id, checked before any
    // hashing: the nodes of a load mostly carry one label.
    std::optional<std::pair<std::string, std::uint32_t>> last;
  };
  // What contexts have read or written of the two catalogs, kept beyond one
  // context so that a run of small writes (one SET item each) does not read
  // the catalog anew for every key of the record it rewrites. Entries only
  // grow and a name keeps its id, so what a context of the same transaction
  // saw stays true until the transaction ends; an aborted transaction takes
  // its new entries with it. REQUIRES: one memo serves contexts of one
  // write transaction only, one context at a time.
  struct CatalogMemo {
    Catalog labels;
    Catalog props;
    // The names of the last property map whose names were interned, with
    // their ids in the same order: the records one statement writes mostly
    // share their keys.
    std::vector<std::pair<std::string, std::uint32_t>> last_prop_ids;
  };

  explicit WriteCtx(tarn::WriteTransaction& txn) noexcept : txn_(txn), memo_(&own_memo_) {}
  // A context sharing `memo` (see CatalogMemo); its own when null.
  WriteCtx(tarn::WriteTransaction& txn, CatalogMemo* memo) noexcept
      : txn_(txn), memo_(memo != nullptr ? memo : &own_memo_) {}
  WriteCtx(const WriteCtx&) = delete;
  WriteCtx& operator=(const WriteCtx&) = delete;
  ~WriteCtx();

  // Each returns its table, opening (or creating) it on first use; the
  // pointer stays valid until the context is released. Failure to open:
  // GraphError::Table, and the slot stays empty.
  TablePtr<Text, std::uint64_t> meta();
  TablePtr<Text, std::uint32_t> label_to_id();
  TablePtr<std::uint32_t, Text> id_to_label();
  // The nodes table, with the records kept back inserted.
  TablePtr<std::uint64_t, Bytes> nodes();
  // The edges table, with the records kept back by store_edge inserted.
  TablePtr<std::uint64_t, Bytes> edges();
  // The adjacency tables, with the rows kept back by add_adjacency inserted.
  TablePtr<AdjKey, std::uint64_t> adj_out();
  TablePtr<AdjKey, std::uint64_t> adj_in();
  TablePtr<std::uint32_t, std::uint64_t> rel_type_counts();
  // The two index tables, with the entries kept back inserted.
  MultimapPtr<std::uint32_t, std::uint64_t> node_label_index();
  TablePtr<Text, std::uint32_t> prop_to_id();
  TablePtr<std::uint32_t, Text> id_to_prop();
  TablePtr<Bytes, Bytes> index_defs();
  MultimapPtr<Bytes, std::uint64_t> property_index();

  tarn::WriteTransaction& transaction() noexcept { return txn_; }
  // How many tables this context has opened (each slot counts once at most).
  std::uint32_t opened_tables() const noexcept { return opened_; }

  Catalog& label_catalog() noexcept { return memo_->labels; }
  Catalog& prop_catalog() noexcept { return memo_->props; }
  std::vector<std::pair<std::string, std::uint32_t>>& last_prop_ids() noexcept { return memo_->last_prop_ids; }
  // The last id issued per `meta` counter key, as read or issued through
  // this context; `unwritten` until the context writes it back.
  struct Counter {
    std::uint64_t last = 0;
    bool unwritten = false;
  };
  std::unordered_map<std::string, Counter, NameHash, std::equal_to<>>& counters() noexcept { return counters_; }
  // The counter entry last issued from (entries are never erased), checked
  // before any hashing: a load issues from one counter row after row.
  std::pair<const std::string, Counter>*& last_counter() noexcept { return last_counter_; }
  // The relationship count per type id, as read or changed through this
  // context; `unwritten` as above.
  std::unordered_map<std::uint32_t, Counter>& rel_type_totals() noexcept { return rel_type_totals_; }

  // The two adjacency rows of a new relationship, inserted later in key
  // order: random inserts sorted first touch each leaf in one run.
  GraphResult<void> add_adjacency(AdjKey out_key, std::uint64_t dst, AdjKey in_key, std::uint64_t src);

  // Where a new relationship's record is appended before store_edge: the
  // buffer its kept records lie in end to end (not an allocation each), cut
  // back to the last record kept.
  lumora_base::ByteVec& edge_record_room();
  // Keeps the record appended to edge_record_room(), inserted later with the
  // others in id order: new ids ascend, so they go in as runs into the last
  // leaf. REQUIRES: nothing of this context ran between the two calls but
  // the encoding.
  GraphResult<void> store_edge(std::uint64_t edge);

  // From now on the records of created nodes (store_node) and their index
  // entries (add_label_entries, add_index_entry) are kept back and inserted
  // at the flush: records in id order, entries grouped by label and sorted by
  // key. A unique violation then surfaces at the flush, so REQUIRES: a
  // failure of the operation is first passed through kept_violation, and the
  // transaction is aborted after any failure.
  void keep_back_node_writes() noexcept { keep_back_node_writes_ = true; }
  bool keeps_back_node_writes() const noexcept { return keep_back_node_writes_; }

  // As edge_record_room and store_edge, for a new node's record, which is
  // stored now or kept back.
  lumora_base::ByteVec& node_record_room();
  GraphResult<void> store_node(std::uint64_t node);

  // The label-index entries of a new node: inserted now, or kept back.
  GraphResult<void> add_label_entries(std::span<const std::uint32_t> label_ids, std::uint64_t node);

  // A property-index entry kept back. Its key is bytes [key_begin, key_end)
  // of the kept keys, which lie end to end in one buffer (no allocation per
  // key). An entry of a unique index carries the key of its numeric twin, if
  // any (1.0 for 1: `=` finds them equal).
  struct IndexEntry {
    std::size_t key_begin = 0;
    std::size_t key_end = 0;
    std::uint64_t node = 0;
    std::uint32_t label_id = 0;
    std::uint32_t prop_id = 0;
    bool unique = false;
    std::optional<lumora_base::ByteVec> twin_key;

    lumora_base::ByteSpan key(lumora_base::ByteSpan keys) const noexcept {
      return keys.subspan(key_begin, key_end - key_begin);
    }
  };
  // Keeps `entry` with a copy of `key` (its key_begin and key_end are set here).
  // REQUIRES: keeps_back_node_writes().
  GraphResult<void> add_index_entry(IndexEntry entry, lumora_base::ByteSpan key);
  // Room to build a kept entry's key in before add_index_entry copies it.
  lumora_base::ByteVec& index_key_scratch() { return index_key_scratch_; }

  // Inserts the property-index entries kept back; the unique violation among
  // them, if any. A failed operation reports that violation rather than its
  // own failure: the entry came first.
  std::optional<GraphError> kept_violation();

  // Writes the relationship records and adjacency rows kept back and the
  // counters and totals changed since the last flush. A failed write poisons
  // the transaction (the engine does so for any failed change).
  // Releasing the context flushes too; call this to see the failure.
  GraphResult<void> flush();

  // The `index_defs` rows as read: the (label id, property id) of the key
  // (none for a key too short to hold them) and the stored definition bytes.
  struct IndexDefRow {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ids;
    std::vector<std::byte> def;
  };
  // None until read; whoever writes `index_defs` through this context calls forget_index_defs.
  std::optional<std::vector<IndexDefRow>>& index_def_rows() noexcept { return index_def_rows_; }
  // What the index code resolved from those rows (the definitions that
  // concern the label set last asked for), dropped with them.
  std::shared_ptr<void>& index_def_memo() noexcept { return index_def_memo_; }
  // Drops the rows read and what was resolved from them.
  void forget_index_defs() noexcept;

 private:
  template <class K, class V>
  TablePtr<K, V> open(std::optional<tarn::Table<K, V>>& slot, lumora_storage::TableDef<K, V> def);
  // Records kept back for one table: ids, each with the end of its bytes in
  // `bytes`, where the records lie end to end.
  struct KeptRecords {
    std::vector<std::pair<std::uint64_t, std::size_t>> ends;
    lumora_base::ByteVec bytes;

    std::size_t kept_end() const noexcept { return ends.empty() ? 0 : ends.back().second; }
  };
  GraphResult<void> insert_adjacency();
  // Moves `rows` into the transaction's kept rows of `def`'s table, first
  // writing those kept when `rows` would take them past their bound. None
  // when the transaction keeps no rows.
  std::optional<GraphResult<void>> hand_to_held(std::vector<std::pair<AdjKey, std::uint64_t>>& rows,
                                                lumora_storage::TableDef<AdjKey, std::uint64_t> def);
  GraphResult<void> insert_records(KeptRecords& kept, std::optional<tarn::Table<std::uint64_t, Bytes>>& slot,
                                   lumora_storage::TableDef<std::uint64_t, Bytes> def);
  GraphResult<void> insert_edge_records();
  GraphResult<void> insert_node_records();
  GraphResult<void> insert_label_entries();
  GraphResult<void> insert_index_entries();
  template <class K, class V>
  MultimapPtr<K, V> open(std::optional<tarn::MultimapTable<K, V>>& slot, lumora_storage::MultimapTableDef<K, V> def);

  // Slots in table order.
  std::optional<tarn::Table<Text, std::uint64_t>> meta_;
  std::optional<tarn::Table<Text, std::uint32_t>> label_to_id_;
  std::optional<tarn::Table<std::uint32_t, Text>> id_to_label_;
  std::optional<tarn::Table<std::uint64_t, Bytes>> nodes_;
  std::optional<tarn::Table<std::uint64_t, Bytes>> edges_;
  std::optional<tarn::Table<AdjKey, std::uint64_t>> adj_out_;
  std::optional<tarn::Table<AdjKey, std::uint64_t>> adj_in_;
  std::optional<tarn::Table<std::uint32_t, std::uint64_t>> rel_type_counts_;
  std::optional<tarn::MultimapTable<std::uint32_t, std::uint64_t>> node_label_index_;
  std::optional<tarn::Table<Text, std::uint32_t>> prop_to_id_;
  std::optional<tarn::Table<std::uint32_t, Text>> id_to_prop_;
  std::optional<tarn::Table<Bytes, Bytes>> index_defs_;
  std::optional<tarn::MultimapTable<Bytes, std::uint64_t>> property_index_;
  tarn::WriteTransaction& txn_;
  std::uint32_t opened_ = 0;
  CatalogMemo own_memo_;
  CatalogMemo* memo_;
  std::unordered_map<std::string, Counter, NameHash, std::equal_to<>> counters_;
  std::pair<const std::string, Counter>* last_counter_ = nullptr;
  std::unordered_map<std::uint32_t, Counter> rel_type_totals_;
  KeptRecords edge_records_;
  std::vector<std::pair<AdjKey, std::uint64_t>> adjacency_out_;
  std::vector<std::pair<AdjKey, std::uint64_t>> adjacency_in_;
  std::optional<std::vector<IndexDefRow>> index_def_rows_;
  std::shared_ptr<void> index_def_memo_;
  bool keep_back_node_writes_ = false;
  // Without keep_back_node_writes, only the bytes of the record being stored.
  KeptRecords node_records_;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> label_entries_;
  std::vector<IndexEntry> index_entries_;
  lumora_base::ByteVec index_key_bytes_;
  lumora_base::ByteVec index_key_scratch_;
};

// Makes `txn` keep the adjacency rows its contexts create across them, up
// to `bound` rows a table, instead of each context inserting its own at its
// flush: written sorted in one merge when a table's rows reach the bound,
// before anything opens that table, and at the commit; dropped by an abort.
// A long transaction of small creations then puts many rows on each leaf it
// touches. REQUIRES: every failure of an operation in `txn` ends it with an
// abort (rows kept from earlier operations are not undone one by one).
void hold_adjacency_rows(tarn::WriteTransaction& txn, std::size_t bound = std::size_t{1} << 20);

// Process-wide count of graph tables opened, through a WriteCtx or a Txn
// read; tests use it to check how many opens an operation costs.
std::uint64_t table_opens_for_testing() noexcept;

}  // namespace lumora_graph
