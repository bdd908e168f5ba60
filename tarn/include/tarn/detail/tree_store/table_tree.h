#pragma once

// The table directory of one commit: a B-tree from table name (&str, ordered
// bytewise, a name before every longer name it begins) to the table's
// definition record. Every commit has two, one under the data root (the
// caller's tables) and one under the system root (the engine's own tables).
//
//   TableTree     a read-only directory over a fixed root
//   TableTreeMut  the writable directory of a write transaction. It also
//                 holds the roots of the tables closed in the transaction
//                 ("staged"): a table's definition in the tree is rewritten
//                 once, when the staged roots are flushed at commit, however
//                 often the table was opened and closed.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/table_tree_base.h"
#include "tarn/error.h"
#include "tarn/types.h"

namespace tarn {

using DirectoryTree = Btree<std::string_view, InternalTableDefinition>;
using DirectoryTreeMut = BtreeMut<std::string_view, InternalTableDefinition>;

// A read-only directory over one root. Several may exist over the same root.
class TableTree {
 public:
  // Reads the root page once; its read error is returned.
  static std::expected<TableTree, StorageError> create(std::optional<BtreeHeader> root, ReadHint hint,
                                                       std::shared_ptr<TransactionGuard> transaction_guard,
                                                       std::shared_ptr<TransactionalMemory> mem);

  // The stored definition of `name`, none when no table has the name. Checks
  // the kind and the alignments, not the key and value types.
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table_untyped(std::string_view name,
                                                                                      TableKind kind) const;

  // get_table_untyped, then the key and value types.
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table(std::string_view name, TableKind kind,
                                                                              const TableTypes& types) const;
  template <Key K, Value V>
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table(std::string_view name,
                                                                              TableKind kind) const {
    return get_table(name, kind, table_types_of<K, V>());
  }

  // The names of all tables of `kind`, in directory order.
  std::expected<std::vector<std::string>, StorageError> list_tables(TableKind kind) const;
  // The number of tables of both kinds.
  std::expected<std::uint64_t, StorageError> count_tables() const;
  // Calls `visitor` on every page of the directory, then on every page of
  // each normal table, then of each multimap table, in directory order.
  // The directory's own pages are walked strictly, the tables' by `tables`.
  std::expected<void, StorageError> visit_all_pages(const PageVisitor& visitor,
                                                    WalkMode tables = WalkMode::Strict) const;
  // True when the directory and every table match their checksums; false at
  // the first mismatch. The directory's own pages are checked first.
  std::expected<bool, StorageError> verify_checksums() const;
  // True when the directory's own pages match their checksums (its tables unchecked).
  std::expected<bool, StorageError> verify_directory_checksums() const { return tree_.verify_checksum(); }

  const std::optional<BtreeHeader>& root() const noexcept { return tree_.get_root(); }
  const std::shared_ptr<TransactionGuard>& transaction_guard() const noexcept {
    return tree_.untyped().transaction_guard();
  }
  const std::shared_ptr<TransactionalMemory>& mem() const noexcept { return mem_; }
  ReadHint hint() const noexcept { return tree_.untyped().hint(); }

 private:
  TableTree(DirectoryTree tree, std::shared_ptr<TransactionalMemory> mem) noexcept
      : tree_(std::move(tree)), mem_(std::move(mem)) {}

  DirectoryTree tree_;
  std::shared_ptr<TransactionalMemory> mem_;
};

// What the data directory hands to the commit when it is closed.
struct ClosedTableDirectory {
  std::optional<BtreeHeader> root;              // the directory's final root record
  std::unordered_set<PageNumber> allocated;     // pages the tracker recorded (none when disabled)
  std::vector<PageNumber> freed;                // pages freed anywhere in the namespace
};

// Decoded definitions of a directory by table name; none for a name known
// to be free.
using KnownDefinitions = std::map<std::string, std::optional<InternalTableDefinition>, std::less<>>;

// The definitions one write transaction decoded, handed to the next. A root
// record with final checksums names its directory's content, so they hold
// for any directory over the same root record, and for no other.
struct DirectoryMemo {
  std::optional<BtreeHeader> data_root;
  KnownDefinitions data;
  std::optional<BtreeHeader> system_root;
  KnownDefinitions system;
};

// The writable directory of one write transaction, used under its
// namespace's mutex. Its freed-page list and page tracker are shared with the
// tables opened in the same namespace, so that the list collects every page
// the namespace gives up.
class TableTreeMut {
 public:
  // A root update staged by a closed table handle.
  struct StagedUpdate {
    std::optional<BtreeHeader> root;
    std::uint64_t length = 0;
    bool root_uncommitted = false;  // the root page was written by this transaction when staged
  };

  TableTreeMut(std::optional<BtreeHeader> root, std::shared_ptr<TransactionGuard> transaction_guard,
               PageAllocator allocator, std::shared_ptr<FreedPageList> freed_pages,
               std::shared_ptr<PageTracker> allocated_pages);
  TableTreeMut(const TableTreeMut&) = delete;
  TableTreeMut& operator=(const TableTreeMut&) = delete;

  // As on TableTree, over the directory as changed so far; a staged root and
  // length replace the stored ones in the result (the checks always run on
  // the stored definition).
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table_untyped(std::string_view name,
                                                                                      TableKind kind) const;
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table(std::string_view name, TableKind kind,
                                                                              const TableTypes& types) const;
  template <Key K, Value V>
  std::expected<std::optional<InternalTableDefinition>, TableError> get_table(std::string_view name,
                                                                              TableKind kind) const {
    return get_table(name, kind, table_types_of<K, V>());
  }

  // As get_table, only the root and length.
  std::expected<std::optional<TableRoot>, TableError> get_table_root(std::string_view name, TableKind kind,
                                                                     const TableTypes& types) const;
  template <Key K, Value V>
  std::expected<std::optional<TableRoot>, TableError> get_table_root(std::string_view name, TableKind kind) const {
    return get_table_root(name, kind, table_types_of<K, V>());
  }

  // The table's current root and length (the staged ones when the table was
  // closed in this transaction). A free name gets a new, empty table of
  // `types` at once, so later lookups and listings see it.
  std::expected<TableRoot, TableError> get_or_create_table(std::string_view name, TableKind kind,
                                                           const TableTypes& types);
  template <Key K, Value V>
  std::expected<TableRoot, TableError> get_or_create_table(std::string_view name, TableKind kind) {
    return get_or_create_table(name, kind, table_types_of<K, V>());
  }

  std::expected<std::vector<std::string>, StorageError> list_tables(TableKind kind) const;

  // Records the root and length of a closed table; the last staging of a name wins.
  void stage_update_table_root(std::string_view name, std::optional<BtreeHeader> root, std::uint64_t length);
  void clear_pending_table_update(std::string_view name);
  // Abort: drops every staged update and closes the page tracker.
  void clear_root_updates_and_close();

  // Writes every staged update into the directory, in name order, with the
  // final checksums of the table's pages written by this transaction. A
  // table whose staged root is its stored, committed root is not rewritten.
  // Whatever the outcome, nothing stays staged.
  std::expected<void, StorageError> flush_table_root_updates();
  // Commit: flushes, finalizes the directory's own checksums, closes the
  // page tracker and takes the freed-page list.
  std::expected<ClosedTableDirectory, StorageError> flush_and_close();

  // Deletes the table with every page of its current tree (value subtrees
  // included): pages of this transaction are freed at once, the others go
  // to the freed-page list. False when no table has the name.
  std::expected<bool, TableError> delete_table(std::string_view name, TableKind kind);

  // Rewrites the definition stored under `name` (stores `absent` when there
  // is none), so that every page on its path belongs to the running
  // transaction; returns the definition now stored.
  std::expected<InternalTableDefinition, StorageError> force_uncommitted(std::string_view name,
                                                                         const InternalTableDefinition& absent);
  // Overwrites a stored definition in place, allocating and freeing nothing.
  // REQUIRES: as DirectoryTreeMut::insert_inplace (force_uncommitted first).
  std::expected<void, StorageError> insert_inplace(std::string_view name, const InternalTableDefinition& definition);

  // Moves every page of every table that reaches past `bound` (and the
  // pages above it) to new pages of the running transaction, staging the
  // tables' new roots. The directory's own pages are rewritten when the
  // staged roots are flushed.
  std::expected<void, StorageError> move_table_pages_below(PageNumber bound);

  // Finalizes the checksums of the directory's own pages (its entries stay as they are).
  std::expected<std::optional<BtreeHeader>, StorageError> finalize_dirty_checksums();

  // Starts from definitions decoded by an earlier transaction when they were
  // taken over this directory's root record. REQUIRES: nothing looked up yet.
  void adopt_definitions(const std::optional<BtreeHeader>& root, KnownDefinitions definitions);
  // The decoded definitions and the root record they belong to; nothing
  // unless the checksums were finalized after the last write.
  std::pair<std::optional<BtreeHeader>, KnownDefinitions> take_definitions();

  const PageAllocator& page_allocator() const noexcept { return allocator_; }
  // Direct writes to the directory bypass the decoded definitions kept for
  // lookups, so handing the tree out for writing drops them all.
  DirectoryTreeMut& tree() noexcept {
    stored_.clear();
    finalized_ = false;
    return tree_;
  }
  const DirectoryTreeMut& tree() const noexcept { return tree_; }
  const std::map<std::string, StagedUpdate, std::less<>>& pending_table_updates() const noexcept {
    return pending_table_updates_;
  }

 private:
  // A read-only view of the directory as changed so far (page hint Default).
  std::expected<TableTree, StorageError> current_view() const;
  // The definition stored under `name` (null when no table has it), without
  // any staged update; valid until the directory is next written. Decoded
  // once per name: this class records each of its own writes of an entry in
  // `stored_`, and drops everything when a write fails or the tree is handed
  // out for writing.
  std::expected<const InternalTableDefinition*, StorageError> stored_definition(std::string_view name) const;
  // stored_definition, checked as get_table checks it.
  std::expected<const InternalTableDefinition*, TableError> checked_definition(std::string_view name, TableKind kind,
                                                                               const TableTypes& types) const;
  const StagedUpdate* staged_update(std::string_view name) const;
  // A stored definition with the table's staged root and length, if any.
  InternalTableDefinition with_staged(std::string_view name, InternalTableDefinition definition) const;
  // Writes `definition` under `name`, keeping `stored_` in step.
  std::expected<void, StorageError> write_definition(std::string_view name, const InternalTableDefinition& definition);
  std::expected<TableRoot, TableError> create_table(std::string_view name, const InternalTableDefinition& definition);
  // The root record of a staged table with final checksums.
  std::expected<std::optional<BtreeHeader>, StorageError> finalized_root(const InternalTableDefinition& stored,
                                                                         const std::optional<BtreeHeader>& staged);

  DirectoryTreeMut tree_;
  PageAllocator allocator_;
  std::shared_ptr<TransactionGuard> transaction_guard_;
  std::shared_ptr<FreedPageList> freed_pages_;
  std::shared_ptr<PageTracker> allocated_pages_;
  // Keyed by name, bytewise (std::string compares as unsigned bytes).
  std::map<std::string, StagedUpdate, std::less<>> pending_table_updates_;
  // Decoded stored definitions by name; none for a name known to be free.
  mutable KnownDefinitions stored_;
  // The root record's checksums are final: nothing was written since the
  // last finalization.
  bool finalized_ = false;
};

}  // namespace tarn
