#include "database/repair.h"

#include <span>
#include <utility>

#include <fmt/format.h>

#include "database/system_tables.h"
#include "database/system_types.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/table.h"

namespace tarn {

namespace {

std::expected<TableTree, StorageError> open_directory(const std::shared_ptr<TransactionalMemory>& mem,
                                                      std::optional<BtreeHeader> root) {
  return TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem);
}

// Built out of line: g++ 12 warns spuriously about the payload of other
// alternatives when an empty alternative is moved through the variant inline.
[[gnu::noinline]] std::unexpected<DatabaseError> repair_aborted() {
  return std::unexpected<DatabaseError>(std::in_place, DatabaseError::RepairAborted{});
}

// Calls the callback at `progress`; true when it asked to stop.
bool aborted_at(const RepairCallback& callback, double progress) {
  RepairSession session{progress, false};
  if (callback) callback(session);
  return session.aborted;
}

// Marks every page of the directory and of its tables allocated; returns
// the directory's root with its length set to the number of tables. With
// `damaged_tables` (the file has damage inside data tables), a page marked
// already is no error: a damaged branch may name pages of any tree.
// `table_walk` is how the directory's tables are walked; the directory
// itself is sound.
std::expected<std::optional<BtreeHeader>, StorageError> mark_directory(const std::shared_ptr<TransactionalMemory>& mem,
                                                                       std::optional<BtreeHeader> root,
                                                                       bool damaged_tables, WalkMode table_walk) {
  auto directory = open_directory(mem, root);
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto marked = directory->visit_all_pages(
      [&mem, damaged_tables](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
        auto done = mem->mark_page_allocated(path.back());
        if (!done && damaged_tables && done.error().is<StorageError::Corrupted>()) return {};
        return done;
      },
      table_walk);
  if (!marked) return std::unexpected(std::move(marked.error()));
  auto tables = directory->count_tables();
  if (!tables) return std::unexpected(std::move(tables.error()));
  if (!root) return std::nullopt;
  BtreeHeader counted = *root;
  counted.length = *tables;
  return counted;
}

}  // namespace

std::expected<bool, StorageError> verify_checksums(const std::shared_ptr<TransactionalMemory>& mem,
                                                   std::optional<BtreeHeader> data_root,
                                                   std::optional<BtreeHeader> system_root) {
  for (const auto& root : {data_root, system_root}) {
    auto directory = open_directory(mem, root);
    if (!directory) return std::unexpected(std::move(directory.error()));
    auto verified = directory->verify_checksums();
    if (!verified || !*verified) return verified;
  }
  return true;
}

std::expected<bool, StorageError> primary_verifies(const std::shared_ptr<TransactionalMemory>& mem) {
  auto verified = verify_checksums(mem, mem->get_data_root(), mem->get_system_root());
  if (!verified && verified.error().is<StorageError::Corrupted>()) return false;
  return verified;
}

std::expected<bool, StorageError> primary_structure_verifies(const std::shared_ptr<TransactionalMemory>& mem) {
  auto verified = [&]() -> std::expected<bool, StorageError> {
    auto data = open_directory(mem, mem->get_data_root());
    if (!data) return std::unexpected(std::move(data.error()));
    auto directory = data->verify_directory_checksums();
    if (!directory || !*directory) return directory;
    auto system = open_directory(mem, mem->get_system_root());
    if (!system) return std::unexpected(std::move(system.error()));
    return system->verify_checksums();
  }();
  if (!verified && verified.error().is<StorageError::Corrupted>()) return false;
  return verified;
}

namespace {

// Out of line: g++ 12 warns spuriously (maybe-uninitialized) when a
// StorageError is moved through std::unexpected inline here.
[[gnu::noinline]] std::unexpected<StorageError> failed(StorageError error) {
  return std::unexpected<StorageError>(std::in_place, std::move(error));
}

// Verification reads only the pages that verified pages name. One of them
// past its region's end, which the read refused, shows the header's region
// size wrong (a field no checksum covers), not the page: a repair would hand
// that space out again as pages of another region.
std::expected<void, StorageError> layout_holds(TransactionalMemory& mem) {
  if (auto refused = mem.read_past_region_end()) return failed(std::move(*refused));
  return {};
}

// only_system_tables_damaged, with damage found on the way as its error.
std::expected<bool, StorageError> judge_system_only_damage(const std::shared_ptr<TransactionalMemory>& mem) {
  // The caller's side whole: the data directory and every table in it.
  auto data = verify_checksums(mem, mem->get_data_root(), std::nullopt);
  if (!data || !*data) return data;
  // A system directory that cannot be read is dropped whole: the caller's
  // tables verify, and losing them to the engine's own bookkeeping would
  // lose the file. A savepoint it may have held goes with it.
  auto system = open_directory(mem, mem->get_system_root());
  if (!system) {
    if (system.error().is<StorageError::Corrupted>()) return true;
    return failed(std::move(system.error()));
  }
  auto directory = system->verify_directory_checksums();
  if (!directory) {
    if (directory.error().is<StorageError::Corrupted>()) return true;
    return directory;
  }
  if (!*directory) return true;
  // Freed pages are kept only for readers of older commits and for
  // savepoints; after a reopen only a savepoint could need them.
  auto savepoints = system->get_table_untyped(PERSISTENT_SAVEPOINTS, TableKind::Normal);
  if (!savepoints) {
    return failed(std::move(savepoints.error()).into_storage_error_or_corrupted("Unexpected TableError"));
  }
  return !*savepoints || !(*savepoints)->root() || (*savepoints)->length() == 0;
}

}  // namespace

std::expected<bool, StorageError> only_system_tables_damaged(const std::shared_ptr<TransactionalMemory>& mem) {
  auto judged = judge_system_only_damage(mem);
  if (!judged && judged.error().is<StorageError::Corrupted>()) return false;
  return judged;
}

namespace {

// For a slot that does not verify: true when it is kept by dropping its
// system tables, that is, when its directories and system tables do not
// all verify (`structure_verifies`) but the caller's side does.
std::expected<bool, StorageError> kept_by_dropping_system_tables(const std::shared_ptr<TransactionalMemory>& mem,
                                                                bool structure_verifies) {
  if (structure_verifies) return false;
  return only_system_tables_damaged(mem);
}

}  // namespace

std::expected<std::optional<AllocatorStateTree>, StorageError> get_allocator_state_table(
    const std::shared_ptr<TransactionalMemory>& mem) {
  if (!mem->used_two_phase_commit()) return std::nullopt;
  auto directory = open_directory(mem, mem->get_system_root());
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto definition =
      directory->get_table<AllocatorStateKey, ByteSpan>(ALLOCATOR_STATE_TABLE, TableKind::Normal);
  if (!definition) return std::unexpected(std::move(definition.error()).into_storage_error_or_corrupted("Unexpected TableError"));
  if (!*definition) return std::nullopt;
  if ((*definition)->kind() != TableKind::Normal) unreachable();
  auto tree = AllocatorStateTree::create((*definition)->root(), ReadHint::Default, TransactionGuard::untracked(), mem);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto valid = is_valid_allocator_state(*mem, *tree);
  if (!valid) return std::unexpected(std::move(valid.error()));
  if (!*valid) return std::nullopt;
  return std::move(*tree);
}

std::expected<void, StorageError> visit_freed_tree(const std::shared_ptr<TransactionalMemory>& mem,
                                                   std::optional<BtreeHeader> system_root, std::string_view name,
                                                   bool damaged_tables) {
  auto directory = open_directory(mem, system_root);
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto definition = directory->get_table<TransactionIdWithPagination, PageList>(name, TableKind::Normal);
  if (!definition) {
    if (definition.error().is<TableError::TableDoesNotExist>()) return {};
    if (const auto* storage = definition.error().get_if<StorageError>()) return std::unexpected(*storage);
    return std::unexpected(StorageError::corrupted(fmt::format("Unable to open {}", name)));
  }
  if (!*definition) return {};
  if ((*definition)->kind() != TableKind::Normal) unreachable();
  const auto& root = (*definition)->root();
  if (!root) return {};

  auto range = BtreeCursorRange::create<TransactionIdWithPagination, PageList>(
      KeyRange<TransactionIdWithPagination>::all(), root, mem, ReadHint::Default);
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return {};
    auto pages = PageListView((*entry)->value()).pages();
    if (!pages) return std::unexpected(std::move(pages.error()));
    for (const PageNumber page : *pages) {
      auto marked = mem->mark_page_allocated(page);
      // A walk through a damaged table may have marked pages of others.
      if (!marked && !(damaged_tables && marked.error().is<StorageError::Corrupted>())) return marked;
    }
  }
}

std::expected<CommitRoots, DatabaseError> rebuild_allocator_state(const std::shared_ptr<TransactionalMemory>& mem,
                                                                  const RepairCallback& callback,
                                                                  bool damaged_tables, bool drop_system_tables) {
  if (auto reset = mem->reset_allocator_state(); !reset) return std::unexpected(DatabaseError(reset.error()));
  CommitRoots roots;
  // Data tables are walked through their damage: every page still reachable
  // stays allocated, so nothing a reader of them can reach is reused.
  auto data_root = mark_directory(mem, mem->get_data_root(), damaged_tables,
                                  damaged_tables ? WalkMode::ThroughDamage : WalkMode::Strict);
  if (!data_root) return std::unexpected(DatabaseError(data_root.error()));
  roots.data_root = *data_root;

  if (aborted_at(callback, 0.9)) return repair_aborted();

  // Dropped system tables leave their pages unmarked: free for reuse.
  const auto system_root = drop_system_tables ? std::nullopt : mem->get_system_root();
  auto counted_system_root = mark_directory(mem, system_root, damaged_tables, WalkMode::Strict);
  if (!counted_system_root) return std::unexpected(DatabaseError(counted_system_root.error()));
  roots.system_root = *counted_system_root;

  for (const std::string_view name : {DATA_FREED_TABLE, SYSTEM_FREED_TABLE}) {
    if (auto visited = visit_freed_tree(mem, system_root, name, damaged_tables); !visited) {
      return std::unexpected(DatabaseError(visited.error()));
    }
  }
  for (const PageNumber page : mem->unpersisted_data_freed_pages()) {
    auto marked = mem->mark_page_allocated(page);
    if (!marked && !(damaged_tables && marked.error().is<StorageError::Corrupted>())) {
      return std::unexpected(DatabaseError(marked.error()));
    }
  }
  return roots;
}

std::expected<void, DatabaseError> load_or_repair(const std::shared_ptr<TransactionalMemory>& mem,
                                                  const RepairCallback& callback) {
  const auto storage_error = [](StorageError error) { return std::unexpected(DatabaseError(std::move(error))); };

  auto saved = get_allocator_state_table(mem);
  if (!saved && !saved.error().is<StorageError::Corrupted>()) return storage_error(std::move(saved.error()));
  // Every commit of this open keeps the directories and system tables it
  // does not rewrite; they are verified once here, so that no commit makes
  // durable a state whose repair after a crash would find them damaged.
  // Damage there is left to the repair to judge.
  if (saved && *saved) {
    auto structure = primary_structure_verifies(mem);
    if (!structure) return storage_error(std::move(structure.error()));
    if (!*structure) saved = std::nullopt;
  }
  if (saved && *saved) {
    auto loaded = load_allocator_state(*mem, **saved);
    if (!loaded) return storage_error(std::move(loaded.error()));
    if (*loaded) return {};
    // A saved state that fails its structural checks is rebuilt like a missing one.
  }

  if (aborted_at(callback, 0.0)) return repair_aborted();
  auto verified = primary_verifies(mem);
  if (!verified) return storage_error(std::move(verified.error()));
  // Damage inside data tables only: the slot is kept and reads of those
  // tables report it, rather than losing the whole file to one bad page.
  bool damaged_tables = false;
  // Damage inside the engine's own tables only: they are rebuilt.
  bool drop_system_tables = false;
  if (!*verified) {
    if (auto holds = layout_holds(*mem); !holds) return storage_error(std::move(holds.error()));
    auto structure = primary_structure_verifies(mem);
    if (!structure) return storage_error(std::move(structure.error()));
    // The system tables hold nothing the caller wrote: the allocator state
    // and the freed-page lists are rebuilt from the pages the caller's
    // tables reach, so damage there costs nothing. A slot whose caller's
    // tables verify is whole where it matters, whichever commit kind wrote it.
    auto rebuildable = kept_by_dropping_system_tables(mem, *structure);
    if (!rebuildable) return storage_error(std::move(rebuildable.error()));
    if (*rebuildable) {
      drop_system_tables = true;
    } else if (mem->used_two_phase_commit()) {
      // A two-phase commit synced its pages before its slot: a damaged
      // primary is damage of the file, not an interrupted commit.
      if (!*structure) return storage_error(StorageError::corrupted("Primary is corrupted despite 2-phase commit"));
      damaged_tables = true;
    } else {
      if (aborted_at(callback, 0.3)) return repair_aborted();
      // A torn commit leaves the previous slot whole: fall back to it.
      mem->repair_primary_corrupted();
      mem->cache().invalidate_cache_all();
      auto secondary = primary_verifies(mem);
      if (!secondary) return storage_error(std::move(secondary.error()));
      if (!*secondary) {
        auto secondary_structure = primary_structure_verifies(mem);
        if (!secondary_structure) return storage_error(std::move(secondary_structure.error()));
        auto secondary_rebuildable = kept_by_dropping_system_tables(mem, *secondary_structure);
        if (!secondary_rebuildable) return storage_error(std::move(secondary_rebuildable.error()));
        if (*secondary_rebuildable) {
          // The previous commit's tables are whole: kept like a whole slot.
          drop_system_tables = true;
        } else {
          // Neither slot's tables are whole: take the newest whose
          // directories and system tables are.
          if (*structure) {
            mem->repair_primary_corrupted();
            mem->cache().invalidate_cache_all();
          } else if (!*secondary_structure) {
            return storage_error(StorageError::corrupted("Failed to repair database. All roots are corrupted"));
          }
          damaged_tables = true;
        }
      }
    }
  }
  if (auto holds = layout_holds(*mem); !holds) return storage_error(std::move(holds.error()));
  if (aborted_at(callback, 0.6)) return repair_aborted();

  auto roots = rebuild_allocator_state(mem, callback, damaged_tables, drop_system_tables);
  if (!roots) return std::unexpected(std::move(roots.error()));
  if (auto cleared = mem->clear_recovery_required(); !cleared) return storage_error(std::move(cleared.error()));
  mem->cache().invalidate_cache_all();
  auto last = mem->get_last_committed_transaction_id();
  if (!last) return storage_error(std::move(last.error()));
  const auto repair_id = last->checked_add(1);
  if (!repair_id) return storage_error(transaction_id_at_limit(*last));
  auto committed = mem->commit(roots->data_root, roots->system_root, *repair_id, /*two_phase=*/true,
                               ShrinkPolicy::Never);
  if (!committed) return storage_error(std::move(committed.error()));
  return {};
}

}  // namespace tarn
