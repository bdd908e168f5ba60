#pragma once

// Read and write transactions.
//
//   ReadTransaction   a snapshot of the latest commit; opens existing tables
//                     read-only and never sees later writers
//   WriteTransaction  the single writer (the tracker admits one at a time);
//                     opens or creates tables, tracks which are open, and
//                     ends with a commit or an abort. Released with neither,
//                     it aborts.
//
// Table handles are released before their transaction commits or aborts.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/savepoint.h"
#include "tarn/detail/tree_store/table_tree_base.h"
#include "tarn/error.h"
#include "tarn/ids.h"
#include "tarn/multimap_table.h"
#include "tarn/table.h"
#include "tarn/types.h"

namespace tarn {

struct CommitSettings;
struct DirectoryMemo;
class FoundTables;
class TableTree;
class TransactionGuard;
class TransactionTracker;
class TransactionalMemory;
class WriteTransactionCore;
class WriteTransaction;

// Changes to one table that the layer above keeps back across several of its
// own operations, to put many on each page at once. The transaction writes
// them before anything opens that table again and before it commits; an
// abort drops them.
class HeldWrites {
 public:
  HeldWrites() = default;
  HeldWrites(const HeldWrites&) = delete;
  HeldWrites& operator=(const HeldWrites&) = delete;
  virtual ~HeldWrites() = default;

  // Writes all that is held through `txn`, opening the table as any user
  // would. A failure to open keeps it held; once the table is open, nothing
  // is held afterwards (a failed change poisons the transaction).
  virtual std::expected<void, StorageError> write(WriteTransaction& txn) = 0;
};

// The single write transaction (Database::begin_write). Move-only; every
// table handle it makes must be released before it commits or aborts.
class WriteTransaction {
 public:
  // `memo` (optional) carries decoded directory definitions from one write
  // transaction to the next.
  WriteTransaction(std::shared_ptr<TransactionGuard> transaction_guard, std::shared_ptr<TransactionTracker> tracker,
                   std::shared_ptr<TransactionalMemory> mem, AllocationPolicy allocation_policy,
                   std::shared_ptr<Mutex<DirectoryMemo>> memo = nullptr);
  WriteTransaction(WriteTransaction&&) noexcept = default;
  WriteTransaction& operator=(WriteTransaction&&) noexcept = default;

  // Opens, or creates empty, the normal table `name` of K and V. Refused with
  // TableAlreadyOpen while a handle of it is alive, then with the kind and
  // type checks of its stored definition. `location` is the caller's.
  template <Key K, Value V>
  std::expected<Table<K, V>, TableError> open_table(std::string_view name,
                                                    std::source_location location = std::source_location::current()) {
    auto opened = open(name, TableKind::Normal, table_types_of<K, V>(), location);
    // Made in place: g++ 12 warns falsely on a std::unexpected temporary here.
    if (!opened) return std::expected<Table<K, V>, TableError>(std::unexpect, std::move(opened.error()));
    return Table<K, V>(std::string(name), std::move(*opened), core_);
  }

  // The same for a multimap table; its length is its number of values.
  template <Key K, MultimapValueType V>
  std::expected<MultimapTable<K, V>, TableError> open_multimap_table(
      std::string_view name, std::source_location location = std::source_location::current()) {
    auto opened = open(name, TableKind::Multimap, table_types_of<K, V>(), location);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return MultimapTable<K, V>(std::string(name), std::move(*opened), core_);
  }

  // Names of the normal (respectively multimap) tables, bytewise ascending,
  // tables created in this transaction included.
  std::expected<std::vector<std::string>, StorageError> list_tables();
  std::expected<std::vector<std::string>, StorageError> list_multimap_tables();

  TransactionId id() const;
  bool is_poisoned() const;

  // false: the commit only becomes the latest in-memory state; its pages
  // are persisted by the next durable commit (or lost in a crash before it).
  void set_durability(bool durable);
  // The engine's commit settings, for its own maintenance commits.
  CommitSettings& commit_settings();

  // Keeps `writes` for the table `name` (see HeldWrites) until they are
  // written or the transaction ends; replaces any kept for it before.
  void hold_writes(std::string_view name, std::unique_ptr<HeldWrites> writes);
  // The writes kept for `name`; null when none. Valid until the transaction ends.
  HeldWrites* held_writes(std::string_view name) const noexcept;
  // Writes what is kept for `name` now (nothing when none). The kept object
  // stays registered for more.
  std::expected<void, StorageError> write_held(std::string_view name);

  std::expected<std::optional<SavepointId>, StorageError> next_persistent_savepoint_id();
  std::expected<std::vector<SavepointId>, StorageError> list_persistent_savepoints();
  std::expected<std::optional<Savepoint>, StorageError> get_persistent_savepoint(SavepointId id);

  // Makes the transaction's changes the latest commit, durably. A poisoned
  // transaction is aborted instead and gives TransactionPoisoned. The
  // transaction ends either way.
  std::expected<void, CommitError> commit() &&;
  // Throws the transaction's changes away; the latest commit stays as it
  // was. PreviousIo or DatabaseClosed when the page store has failed (then
  // no page is given back). The transaction ends either way.
  std::expected<void, StorageError> abort() &&;

 private:
  WriteTransactionCore& core() const;
  // The untyped work of open_table and open_multimap_table.
  std::expected<OpenedTable, TableError> open(std::string_view name, TableKind kind, const TableTypes& types,
                                              std::source_location location);

  // Writes the kept writes of held_[i], unless they are being written already.
  std::expected<void, StorageError> write_held_at(std::size_t i);
  // Writes every table's kept writes, in the order they were first kept.
  std::expected<void, StorageError> write_all_held();

  struct Held {
    std::string table;
    std::unique_ptr<HeldWrites> writes;
    bool writing = false;  // its own write opens the table: that open must not write it again
  };

  std::shared_ptr<WriteTransactionCore> core_;  // null once moved from, committed or aborted
  std::vector<Held> held_;                      // a few tables at most: searched in order
};

// A snapshot of the latest commit at its beginning (Database::begin_read).
// Its registration in the tracker lasts as long as it or any handle it made.
class ReadTransaction {
 public:
  // Opens the snapshot's data directory; the root page's read error is
  // returned. `found_tables` (optional) carries the tables found from one
  // read transaction to the next.
  static std::expected<ReadTransaction, StorageError> create(std::shared_ptr<TransactionalMemory> mem,
                                                             std::shared_ptr<TransactionGuard> transaction_guard,
                                                             std::shared_ptr<FoundTables> found_tables = nullptr);
  ReadTransaction(ReadTransaction&&) noexcept;
  ReadTransaction& operator=(ReadTransaction&&) noexcept;
  ~ReadTransaction();

  // The normal table `name` of K and V; TableDoesNotExist when the snapshot
  // has no such table (nothing is created).
  template <Key K, Value V>
  std::expected<ReadOnlyTable<K, V>, TableError> open_table(std::string_view name) const {
    auto found = find(name, TableKind::Normal, table_types_of<K, V>());
    if (!found) return std::unexpected(std::move(found.error()));
    auto table = ReadOnlyTable<K, V>::create(std::string(name), found->root, ReadHint::Committed,
                                             transaction_guard(), mem_);
    if (!table) return std::unexpected(TableError(std::move(table.error())));
    return std::move(*table);
  }

  template <Key K, MultimapValueType V>
  std::expected<ReadOnlyMultimapTable<K, V>, TableError> open_multimap_table(std::string_view name) const {
    auto found = find(name, TableKind::Multimap, table_types_of<K, V>());
    if (!found) return std::unexpected(std::move(found.error()));
    auto table = ReadOnlyMultimapTable<K, V>::create(std::string(name), found->root, found->length,
                                                     ReadHint::Committed, transaction_guard(), mem_);
    if (!table) return std::unexpected(TableError(std::move(table.error())));
    return std::move(*table);
  }

  TransactionId id() const;

 private:
  ReadTransaction(std::shared_ptr<TransactionalMemory> mem, std::unique_ptr<const TableTree> table_tree,
                  std::shared_ptr<FoundTables> found_tables) noexcept;

  // The root and length of the table `name` of `kind` and `types`;
  // TableDoesNotExist when there is none.
  std::expected<TableRoot, TableError> find(std::string_view name, TableKind kind, const TableTypes& types) const;
  const std::shared_ptr<TransactionGuard>& transaction_guard() const noexcept;

  std::shared_ptr<TransactionalMemory> mem_;
  // Behind a pointer so that this header needs no directory code.
  std::unique_ptr<const TableTree> table_tree_;  // holds the transaction's guard
  std::shared_ptr<FoundTables> found_tables_;    // may be null
};

}  // namespace tarn
