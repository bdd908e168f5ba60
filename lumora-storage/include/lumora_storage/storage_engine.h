#pragma once

// The thin layer between the graph store and the engine: the engine database
// (StorageEngine), the thirteen graph tables with their fixed types, and one
// way to open a table whatever kind of transaction a read runs in (Txn,
// TableHandle, MultimapTableHandle).
//
// Within one write transaction the engine lets a table be open only once at
// a time, so handles are short-lived: open, use, release.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "lumora_storage/engine.h"
#include "lumora_storage/storage_error.h"

namespace lumora_storage {

// The graph schema version this build reads and writes.
inline constexpr std::uint64_t SCHEMA_VERSION = 2;
inline constexpr std::string_view SCHEMA_VERSION_KEY = "schema_version";

// Key and value item types of the graph tables.
using Text = std::string_view;                                      // "&str"
using Bytes = lumora_base::ByteSpan;                                // "&[u8]"
using AdjKey = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;  // "(u64,u32,u64)"

// A normal graph table: its name and, through K and V, its key and value types.
template <tarn::Key K, tarn::Value V>
struct TableDef {
  std::string_view name;
};
// A multimap graph table.
template <tarn::Key K, tarn::MultimapValueType V>
struct MultimapTableDef {
  std::string_view name;
};

// The thirteen graph tables, in creation order.
inline constexpr TableDef<Text, std::uint64_t> META{"meta"};
inline constexpr TableDef<Text, std::uint32_t> LABEL_TO_ID{"label_to_id"};
inline constexpr TableDef<std::uint32_t, Text> ID_TO_LABEL{"id_to_label"};
inline constexpr TableDef<std::uint64_t, Bytes> NODES{"nodes"};
inline constexpr TableDef<std::uint64_t, Bytes> EDGES{"edges"};
inline constexpr TableDef<AdjKey, std::uint64_t> ADJ_OUT{"adj_out"};
inline constexpr TableDef<AdjKey, std::uint64_t> ADJ_IN{"adj_in"};
inline constexpr TableDef<std::uint32_t, std::uint64_t> REL_TYPE_COUNTS{"rel_type_counts"};
inline constexpr MultimapTableDef<std::uint32_t, std::uint64_t> NODE_LABEL_INDEX{"node_label_index"};
inline constexpr TableDef<Text, std::uint32_t> PROP_TO_ID{"prop_to_id"};
inline constexpr TableDef<std::uint32_t, Text> ID_TO_PROP{"id_to_prop"};
inline constexpr TableDef<Bytes, Bytes> INDEX_DEFS{"index_defs"};
inline constexpr MultimapTableDef<Bytes, std::uint64_t> PROPERTY_INDEX{"property_index"};

// A table opened through a Txn: writable in a write transaction (reads see
// its uncommitted writes), read-only in a read transaction. Releasing the
// handle closes the table. REQUIRES: released before its transaction ends.
template <tarn::Key K, tarn::Value V>
class TableHandle {
 public:
  using KeyItem = typename tarn::ValueTraits<K>::SelfType;
  using Writable = tarn::Table<K, V>;
  using ReadOnly = tarn::ReadOnlyTable<K, V>;

  explicit TableHandle(Writable table) : table_(std::in_place_index<0>, std::move(table)) {}
  explicit TableHandle(ReadOnly table) : table_(std::in_place_index<1>, std::move(table)) {}

  // The value stored under `key`, none when absent. The guard is a view:
  // copy what you keep, then release it.
  std::expected<std::optional<tarn::AccessGuard<V>>, StorageError> get(const KeyItem& key) const {
    auto found = std::visit([&](const auto& table) { return table.get(key); }, table_);
    if (!found) return std::unexpected(StorageError::Storage{std::move(found.error())});
    return std::move(*found);
  }

  // The number of entries, from the table's root record (no scan).
  std::expected<std::uint64_t, StorageError> len() const {
    return std::visit([](const auto& table) { return table.len(); }, table_);
  }

  // All entries in ascending key order; each step yields the engine's own
  // error. REQUIRES (writable kind): released before the table changes.
  std::expected<tarn::Range<K, V>, StorageError> iter() const { return range(tarn::KeyRange<K>::all()); }

  // The entries whose keys lie within `range`, ascending.
  std::expected<tarn::Range<K, V>, StorageError> range(const tarn::KeyRange<K>& range) const {
    if (const auto* table = std::get_if<0>(&table_)) {
      auto entries = table->range(range);
      if (!entries) return std::unexpected(StorageError::Storage{std::move(entries.error())});
      return std::move(*entries);
    }
    auto entries = std::get<1>(table_).range(range);
    if (!entries) return std::unexpected(StorageError::Storage{std::move(entries.error())});
    return std::move(*entries);
  }

  // All entries, as iter(), for a pass that reads each page once and keeps
  // what it needs: in a read transaction the pages it reads from the file
  // stay out of the read cache.
  std::expected<tarn::Range<K, V>, StorageError> iter_once() const {
    if (std::holds_alternative<Writable>(table_)) return iter();
    auto entries = std::get<1>(table_).range_read_once(tarn::KeyRange<K>::all());
    if (!entries) return std::unexpected(StorageError::Storage{std::move(entries.error())});
    return std::move(*entries);
  }

  // get() for many keys, values seen in place; near keys cost least.
  // REQUIRES: the table unchanged while the run is held.
  std::expected<tarn::LookupRun<K, V>, StorageError> lookup_run() const {
    if (const auto* table = std::get_if<0>(&table_)) {
      auto run = table->lookup_run();
      if (!run) return std::unexpected(StorageError::Storage{std::move(run.error())});
      return std::move(*run);
    }
    return std::get<1>(table_).lookup_run();
  }

  // Seeks and forward walks, each near the last costing least.
  // REQUIRES: the table unchanged while the cursor is held.
  std::expected<tarn::SeekCursor<K, V>, StorageError> seek_cursor() const {
    if (const auto* table = std::get_if<0>(&table_)) {
      auto cursor = table->seek_cursor();
      if (!cursor) return std::unexpected(StorageError::Storage{std::move(cursor.error())});
      return std::move(*cursor);
    }
    return std::get<1>(table_).seek_cursor();
  }

  // seek_cursor() for one pass that keeps nothing of the pages it reads: in
  // a read transaction the pages it reads from the file stay out of the read cache.
  std::expected<tarn::SeekCursor<K, V>, StorageError> seek_cursor_once() const {
    if (std::holds_alternative<Writable>(table_)) return seek_cursor();
    return std::get<1>(table_).seek_cursor_read_once();
  }

 private:
  std::variant<Writable, ReadOnly> table_;
};

// A multimap table opened through a Txn; the same rules as TableHandle.
template <tarn::Key K, tarn::MultimapValueType V>
class MultimapTableHandle {
 public:
  using KeyItem = typename tarn::ValueTraits<K>::SelfType;
  using Writable = tarn::MultimapTable<K, V>;
  using ReadOnly = tarn::ReadOnlyMultimapTable<K, V>;

  explicit MultimapTableHandle(Writable table) : table_(std::in_place_index<0>, std::move(table)) {}
  explicit MultimapTableHandle(ReadOnly table) : table_(std::in_place_index<1>, std::move(table)) {}

  // The key's values ascending, with their count known without iterating;
  // empty for an absent key.
  std::expected<tarn::MultimapValue<V>, StorageError> get(const KeyItem& key) const {
    auto values = std::visit([&](const auto& table) { return table.get(key); }, table_);
    if (!values) return std::unexpected(StorageError::Storage{std::move(values.error())});
    return std::move(*values);
  }

  // The keys within `range`, ascending, each with its values.
  std::expected<tarn::MultimapRange<K, V>, StorageError> range(const tarn::KeyRange<K>& range) const {
    auto keys = std::visit([&](const auto& table) { return table.range(range); }, table_);
    if (!keys) return std::unexpected(StorageError::Storage{std::move(keys.error())});
    return std::move(*keys);
  }

  // get() for many keys; near keys cost least. REQUIRES: the table unchanged while the run is held.
  std::expected<tarn::MultimapLookupRun<K, V>, StorageError> lookup_run() const {
    auto run = std::visit(
        [](const auto& table) -> std::expected<tarn::MultimapLookupRun<K, V>, tarn::StorageError> {
          return table.lookup_run();
        },
        table_);
    if (!run) return std::unexpected(StorageError::Storage{std::move(run.error())});
    return std::move(*run);
  }

  // The number of (key, value) pairs.
  std::uint64_t len() const {
    return std::visit([](const auto& table) { return table.len(); }, table_);
  }

 private:
  std::variant<Writable, ReadOnly> table_;
};

// A borrowed transaction of either kind; reads take one so that they serve
// read-only statements and statements inside a write transaction alike.
// REQUIRES: the transaction outlives the Txn and every handle opened through it.
class Txn {
 public:
  Txn(tarn::WriteTransaction& write) noexcept : txn_(&write) {}
  Txn(const tarn::ReadTransaction& read) noexcept : txn_(&read) {}

  // Opens `def`: a write Txn creates a missing table empty; a read Txn fails
  // with the engine's "Table '{}' does not exist" (StorageError::Table).
  template <tarn::Key K, tarn::Value V>
  std::expected<TableHandle<K, V>, StorageError> open_table(TableDef<K, V> def) const {
    // Results are made in place: g++ 12 warns falsely on the temporaries' destruction here.
    using Opened = std::expected<TableHandle<K, V>, StorageError>;
    if (auto* const* write = std::get_if<0>(&txn_)) {
      auto table = (*write)->template open_table<K, V>(def.name);
      if (!table) return Opened(std::unexpect, StorageError::Table{std::move(table.error())});
      return Opened(std::in_place, std::move(*table));
    }
    auto table = std::get<1>(txn_)->template open_table<K, V>(def.name);
    if (!table) return Opened(std::unexpect, StorageError::Table{std::move(table.error())});
    return Opened(std::in_place, std::move(*table));
  }

  template <tarn::Key K, tarn::MultimapValueType V>
  std::expected<MultimapTableHandle<K, V>, StorageError> open_multimap_table(MultimapTableDef<K, V> def) const {
    if (auto* const* write = std::get_if<0>(&txn_)) {
      auto table = (*write)->template open_multimap_table<K, V>(def.name);
      if (!table) return std::unexpected(StorageError::Table{std::move(table.error())});
      return MultimapTableHandle<K, V>(std::move(*table));
    }
    auto table = std::get<1>(txn_)->template open_multimap_table<K, V>(def.name);
    if (!table) return std::unexpected(StorageError::Table{std::move(table.error())});
    return MultimapTableHandle<K, V>(std::move(*table));
  }

 private:
  std::variant<tarn::WriteTransaction*, const tarn::ReadTransaction*> txn_;
};

// True when `error` is the engine's "table does not exist" inside StorageError::Table.
bool is_missing_table(const StorageError& error) noexcept;

// The engine database, prepared for graph use: schema version 2 and all
// thirteen tables present. Owned by the GraphStore; releasing it closes the
// database (and releases a file's lock).
class StorageEngine {
 public:
  // Checks the schema version and creates the missing graph tables, in one
  // write transaction. A fresh database (no tables of either kind) gets
  // version 2; tables without a version, or another version, are refused
  // with UnsupportedFormat and nothing is left written. `db` is released on
  // failure.
  static std::expected<StorageEngine, StorageError> from_db(tarn::Database db);
  // A new, empty in-memory database, prepared as above.
  static std::expected<StorageEngine, StorageError> open_memory();

  StorageEngine(StorageEngine&&) noexcept = default;
  StorageEngine& operator=(StorageEngine&&) = delete;
  StorageEngine(const StorageEngine&) = delete;
  StorageEngine& operator=(const StorageEngine&) = delete;

  // A snapshot of the last commit; never waits for a writer.
  std::expected<tarn::ReadTransaction, StorageError> begin_read() const;
  // The single write transaction; waits while another one is alive.
  std::expected<tarn::WriteTransaction, StorageError> begin_write() const;

 private:
  explicit StorageEngine(tarn::Database db) noexcept : db_(std::move(db)) {}

  tarn::Database db_;
};

}  // namespace lumora_storage
