#pragma once

// The engine's system tables, written only by commits and read at open:
//
//   data_pages_unreachable    (id, p) -> PageList   data pages freed by commit id
//   system_pages_unreachable  (id, p) -> PageList   system pages freed by commit id
//   data_pages_allocated      (id, p) -> PageList   data pages allocated by commit id
//   persistent_savepoints     SavepointId -> SerializedSavepoint
//   next_savepoint_id         () -> SavepointId
//   allocator_state           see allocator_state.h
//
// Page lists are reserved at their final length (400 pages per data entry,
// 200 per system entry) and filled in place; pages are taken off the end of
// a list so that no list is shifted while it is drained. Every function here
// runs under the transaction's `system_tables` lock and on its system
// directory.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/allocator_state.h"
#include "database/system_types.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/savepoint.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {

class TransactionTracker;

inline constexpr std::string_view DATA_PAGES_UNREACHABLE = "data_pages_unreachable";
inline constexpr std::string_view SYSTEM_PAGES_UNREACHABLE = "system_pages_unreachable";
inline constexpr std::string_view DATA_PAGES_ALLOCATED = "data_pages_allocated";
inline constexpr std::string_view PERSISTENT_SAVEPOINTS = "persistent_savepoints";
inline constexpr std::string_view NEXT_SAVEPOINT_ID = "next_savepoint_id";

// A writable system table. Releasing it stages its root and length in the
// system directory, as closing a user table does.
// REQUIRES: released before the directory is flushed or changed otherwise.
template <Key K, Value V>
class SystemTable {
 public:
  SystemTable(std::string name, std::optional<BtreeHeader> root, TableTreeMut& directory)
      : name_(std::move(name)), directory_(&directory), tree_(make_tree(root, directory)) {}
  SystemTable(const SystemTable&) = delete;
  SystemTable& operator=(const SystemTable&) = delete;
  ~SystemTable() { release(); }

  BtreeMut<K, V>& tree() noexcept { return *tree_; }
  // Replaces the tree's root after a rewrite done outside the handle.
  void set_root(std::optional<BtreeHeader> root) { tree_.emplace(make_tree(root, *directory_)); }
  // Stages the root; idempotent.
  void release() {
    if (!directory_) return;
    const auto& root = tree_->get_root();
    directory_->stage_update_table_root(name_, root, root ? root->length : 0);
    directory_ = nullptr;
  }

 private:
  static BtreeMut<K, V> make_tree(std::optional<BtreeHeader> root, TableTreeMut& directory) {
    const auto& handle = std::as_const(directory).tree().untyped();
    return BtreeMut<K, V>(root, handle.transaction_guard(), directory.page_allocator(), handle.freed_pages(),
                          handle.page_tracker());
  }

  std::string name_;
  TableTreeMut* directory_;
  std::optional<BtreeMut<K, V>> tree_;
};

// Finds or creates the table. Damage of the directory is
// Corrupted("Internal error. System table is corrupted: ...").
template <Key K, Value V>
std::expected<SystemTable<K, V>, StorageError> open_system_table(TableTreeMut& directory, std::string_view name);

// The table's root; none when it does not exist or is empty.
template <Key K, Value V>
std::expected<std::optional<BtreeHeader>, StorageError> get_system_table_root(TableTreeMut& directory,
                                                                              std::string_view name);

// Records `pages` under (id, 0), (id, 1) ... in `table`, 400 per entry,
// the last 400 pages of the list in the first entry. Nothing for an empty list.
std::expected<void, StorageError> write_page_list_entries(BtreeMut<TransactionIdWithPagination, PageList>& table,
                                                          TransactionId id, std::vector<PageNumber> pages);

// Records data pages freed by commit `id` in data_pages_unreachable (created
// even for an empty list).
std::expected<void, StorageError> store_data_freed_pages_for(TableTreeMut& directory, TransactionId id,
                                                             std::vector<PageNumber> pages);

// The first pagination id of `id` not used in a system_pages_unreachable tree.
std::expected<std::uint64_t, StorageError> next_system_freed_pagination_id(
    BtreeMut<TransactionIdWithPagination, PageList>& table, TransactionId id);

// Drains `freed` (the system directory's own freed list) into
// system_pages_unreachable under `id`; with a `side_list`, pages of commits
// not yet durable go there instead. True when a page was written.
std::expected<bool, StorageError> store_system_freed_pages(TableTreeMut& directory, TransactionalMemory& mem,
                                                           TransactionId id, FreedPageList& freed,
                                                           std::vector<PageNumber>* side_list);

// Removes every entry of table `name` below (bound, 0) and frees the pages
// it lists at once. Returns the distinct transaction ids removed, ascending.
// An entry naming a page outside the file, or one not in use, is Corrupted
// and none of its pages is freed.
// A failure anywhere, the final application of the removals included, is
// returned: the entries may then be half removed, and the commit must fail.
std::expected<std::vector<TransactionId>, StorageError> extract_freed_pages(TableTreeMut& directory,
                                                                            std::string_view name,
                                                                            TransactionId bound,
                                                                            PageAllocator& allocator,
                                                                            PageTracker& tracker,
                                                                            bool* freed_any = nullptr);

// Writes the freed system pages into table `name` and its directory entry in
// place, so that the final write of the entry neither allocates nor frees.
// Returns whether a page was written. REQUIRES: nothing staged.
std::expected<bool, StorageError> open_table_and_flush_table_root(TableTreeMut& directory, TransactionalMemory& mem,
                                                                  std::string_view name, TransactionId id,
                                                                  FreedPageList& freed,
                                                                  std::vector<PageNumber>* side_list);

// Creates the allocator-state table `name`, saves the allocators into it
// (draining the freed system pages first, so that the saved state is the
// committed one) and writes its directory entry in place.
// REQUIRES: nothing staged and no table `name`.
std::expected<void, StorageError> create_table_and_flush_table_root(TableTreeMut& directory,
                                                                    TransactionalMemory& mem, std::string_view name,
                                                                    TransactionId id, FreedPageList& freed);

// ---- Persistent savepoints (read at open; nothing in this system writes them)

std::expected<std::optional<SavepointId>, StorageError> next_persistent_savepoint_id(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem);
std::expected<std::vector<SavepointId>, StorageError> list_persistent_savepoints(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem);
std::expected<std::optional<Savepoint>, StorageError> get_persistent_savepoint(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem, SavepointId id,
    std::shared_ptr<SavepointRegistry> tracker);

// ---- template definitions

template <Key K, Value V>
std::expected<SystemTable<K, V>, StorageError> open_system_table(TableTreeMut& directory, std::string_view name) {
  auto root = directory.template get_or_create_table<K, V>(name, TableKind::Normal);
  if (!root) {
    return std::unexpected(
        std::move(root.error()).into_storage_error_or_corrupted("Internal error. System table is corrupted"));
  }
  // The handle carries the newest root from here on.
  directory.clear_pending_table_update(name);
  return std::expected<SystemTable<K, V>, StorageError>(std::in_place, std::string(name), root->root, directory);
}

template <Key K, Value V>
std::expected<std::optional<BtreeHeader>, StorageError> get_system_table_root(TableTreeMut& directory,
                                                                              std::string_view name) {
  auto found = directory.template get_table_root<K, V>(name, TableKind::Normal);
  if (!found) {
    return std::unexpected(
        std::move(found.error()).into_storage_error_or_corrupted("Internal error. System table is corrupted"));
  }
  if (!*found) return std::nullopt;
  return (*found)->root;
}

}  // namespace tarn
