#pragma once

// Opening a database whose allocators are not in memory: load the state
// saved by the last clean close, or repair. A repair verifies the commit
// slot in use (dropping its system tables when only they are damaged, else
// falling back to the other slot unless the last commit was two-phase),
// rebuilds the allocators by walking every live tree and every freed-page
// list, and commits the result two-phase.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "database/allocator_state.h"
#include "tarn/builder.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/error.h"

namespace tarn {

// Names of the freed-page system tables.
inline constexpr std::string_view DATA_FREED_TABLE = "data_pages_unreachable";
inline constexpr std::string_view SYSTEM_FREED_TABLE = "system_pages_unreachable";
inline constexpr std::string_view DATA_ALLOCATED_TABLE = "data_pages_allocated";

// True when both directories over the given roots, and every table in
// them, match their checksums.
std::expected<bool, StorageError> verify_checksums(const std::shared_ptr<TransactionalMemory>& mem,
                                                   std::optional<BtreeHeader> data_root,
                                                   std::optional<BtreeHeader> system_root);

// verify_checksums over the commit slot in use; damage (Corrupted) is false.
std::expected<bool, StorageError> primary_verifies(const std::shared_ptr<TransactionalMemory>& mem);
// The same for the data directory's own pages and the whole system
// directory, leaving the data tables unchecked.
std::expected<bool, StorageError> primary_structure_verifies(const std::shared_ptr<TransactionalMemory>& mem);

// The saved allocator-state table when it can be trusted: the last commit
// was two-phase, the table exists and names the last commit.
std::expected<std::optional<AllocatorStateTree>, StorageError> get_allocator_state_table(
    const std::shared_ptr<TransactionalMemory>& mem);

// Marks every page listed in the freed-page table `name` of the system
// directory at `system_root` as allocated: older snapshots may still need them.
// With `damaged_tables`, a page already marked (by a walk through a damaged
// table) is no error.
std::expected<void, StorageError> visit_freed_tree(const std::shared_ptr<TransactionalMemory>& mem,
                                                   std::optional<BtreeHeader> system_root, std::string_view name,
                                                   bool damaged_tables = false);

struct CommitRoots {
  std::optional<BtreeHeader> data_root;
  std::optional<BtreeHeader> system_root;
};

// Rebuilds the allocators from the commit slot in use. Returns the roots to
// commit (the directories' lengths set to their table counts).
// With `damaged_tables`, data tables are walked through their damage, as far
// as they can be read (their readers report the damage later). With
// `drop_system_tables`, the system directory is left out: its pages become
// free and the system root to commit is none (commits create the tables anew).
std::expected<CommitRoots, DatabaseError> rebuild_allocator_state(const std::shared_ptr<TransactionalMemory>& mem,
                                                                  const RepairCallback& callback,
                                                                  bool damaged_tables = false,
                                                                  bool drop_system_tables = false);

// True when the commit slot in use is damaged only in system tables that can
// be dropped: the data directory and its tables verify, and either the
// system directory's own pages are damaged or they verify and no persistent
// savepoint is stored. Damage found on the caller's side is false.
std::expected<bool, StorageError> only_system_tables_damaged(const std::shared_ptr<TransactionalMemory>& mem);

// Loads the saved allocator state or, when there is none to trust, repairs
// the database and commits the repair. REQUIRES: allocators not loaded.
std::expected<void, DatabaseError> load_or_repair(const std::shared_ptr<TransactionalMemory>& mem,
                                                  const RepairCallback& callback);

}  // namespace tarn
