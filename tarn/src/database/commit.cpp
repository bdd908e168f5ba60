#include "database/commit.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "database/system_tables.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/extract_if.h"

namespace tarn {

namespace {

using FreedTable = BtreeMut<TransactionIdWithPagination, PageList>;

constexpr std::string_view kFreedListPoisoned = "Poisoned internal lock: freed pages";

// What the common opening hands to either path.
struct Opened {
  std::optional<BtreeHeader> data_root;
  std::vector<PageNumber> allocated;  // this transaction's allocated data pages (tracked only with savepoints)
  bool freed_data = false;            // the transaction freed data pages
  PageAllocator allocator;
  std::optional<PageNumber> move_bound;  // pages reaching past it move down (CommitSettings::move_pages_down)
};

std::unexpected<CommitFailure> before_commit(StorageError error) {
  return std::unexpected(CommitFailure{std::move(error), false});
}
std::unexpected<CommitFailure> after_commit(StorageError error) {
  return std::unexpected(CommitFailure{std::move(error), true});
}

// The system directory's page tracker: pages freed through it need no tracking.
PageTracker& system_tracker(SystemNamespace& system) {
  return *std::as_const(system.table_tree).tree().untyped().page_tracker();
}

TransactionId reader_bound(TransactionTracker& tracker, TransactionId own) {
  const auto oldest = tracker.oldest_live_read_transaction();
  return oldest ? oldest->next() : own;
}

// Removes every entry below (bound, 0) from a page-list table without freeing
// the pages it lists. A failure of the scan, or of applying its removals, is
// returned.
std::expected<void, StorageError> drop_entries_below(SystemTable<TransactionIdWithPagination, PageList>& table,
                                                     TransactionId bound) {
  std::optional<BtreeHeader> root = table.tree().get_root();
  const auto bound_key = ValueTraits<TransactionIdWithPagination>::as_bytes({bound, 0});
  std::optional<StorageError> failure;
  {
    BtreeExtractIf scan = extract_from_if(root, table.tree().untyped(), bound_key);
    while (true) {
      auto entry = scan.next();
      if (!entry) {
        failure = std::move(entry.error());
        break;
      }
      if (!*entry) break;
    }
    if (auto closed = scan.close(); !closed && !failure) failure = std::move(closed.error());
  }
  table.set_root(root);
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

// ---- common opening

std::expected<Opened, CommitFailure> open_commit(CommitParts& parts, const CommitSettings& settings) {
  if (settings.rollback_point) parts.mem->drop_unpersisted_data_freed_after(*settings.rollback_point);

  ClosedTableDirectory data;
  PageAllocator allocator = [&] {
    auto tables = parts.tables.lock_or_throw();
    return tables->table_tree.page_allocator();
  }();
  // A small durable commit gathers the pages it writes in runs. Not when it
  // saves the allocator state: moves after the snapshot would not be in it.
  if (settings.durable && !settings.save_allocator_state) allocator.begin_placement();
  std::optional<PageNumber> move_bound;
  if (settings.durable && settings.move_pages_down) move_bound = parts.mem->packing_bound();
  {
    auto tables = parts.tables.lock_or_throw();
    if (move_bound) {
      if (auto moved = tables->table_tree.move_table_pages_below(*move_bound); !moved) {
        return before_commit(std::move(moved.error()));
      }
    }
    auto closed = tables->table_tree.flush_and_close();
    if (!closed) return before_commit(std::move(closed.error()));
    data = std::move(*closed);
  }

  Opened opened{data.root, std::vector<PageNumber>(data.allocated.begin(), data.allocated.end()),
                !data.freed.empty(), std::move(allocator), move_bound};
  if (settings.durable) {
    // Pages the follow-up of the previous durable commit wrote become this
    // transaction's: this commit makes them durable.
    opened.allocator.adopt_unpersisted(parts.mem->take_post_commit_allocations());
    auto system = parts.system_tables.lock_or_throw();
    if (auto stored = store_data_freed_pages_for(system->table_tree, parts.id, std::move(data.freed)); !stored) {
      return before_commit(std::move(stored.error()));
    }
  } else {
    parts.mem->record_unpersisted_data_freed(parts.id, std::move(data.freed));
  }
  return opened;
}

// ---- durable path

std::expected<void, StorageError> store_unpersisted_data_freed(CommitParts& parts) {
  auto system = parts.system_tables.lock_or_throw();
  for (auto& [id, pages] : parts.mem->take_unpersisted_data_freed()) {
    if (auto stored = store_data_freed_pages_for(system->table_tree, id, std::move(pages)); !stored) return stored;
  }
  return {};
}

// Frees the pages listed under commits that no live reader can see any more.
std::expected<void, StorageError> process_freed_pages(CommitParts& parts, PageAllocator& allocator) {
  const TransactionId bound = reader_bound(*parts.tracker, parts.id);
  std::vector<TransactionId> processed;
  {
    auto system = parts.system_tables.lock_or_throw();
    for (const std::string_view name : {DATA_PAGES_UNREACHABLE, SYSTEM_PAGES_UNREACHABLE}) {
      auto ids = extract_freed_pages(system->table_tree, name, bound, allocator, system_tracker(*system));
      if (!ids) return std::unexpected(std::move(ids.error()));
      processed.insert(processed.end(), ids->begin(), ids->end());
    }
  }
  parts.tracker->mark_non_durable_freed_pages_processed(std::move(processed));
  return {};
}

// The oldest savepoint surviving this commit, or the largest id.
TransactionId savepoint_bound(CommitParts& parts) {
  std::set<SavepointId> deleted;
  {
    auto savepoints = parts.savepoints.lock_or_throw();
    for (const auto& [savepoint, transaction] : savepoints->deleted_savepoints) deleted.insert(savepoint);
  }
  const auto oldest = parts.tracker->oldest_savepoint_excluding(deleted);
  return oldest ? oldest->second : TransactionId(std::numeric_limits<std::uint64_t>::max());
}

// Records the data pages allocated by earlier non-durable commits and by
// this one, then drops every record no savepoint needs.
std::expected<TransactionId, StorageError> flush_data_allocated_pages(CommitParts& parts,
                                                                      std::vector<PageNumber> allocated) {
  auto unpersisted = parts.mem->take_unpersisted_allocations();
  auto system = parts.system_tables.lock_or_throw();
  if (unpersisted.empty() && allocated.empty()) {
    auto found = system->table_tree.get_table_root<TransactionIdWithPagination, PageList>(DATA_PAGES_ALLOCATED,
                                                                                          TableKind::Normal);
    if (!found) {
      return std::unexpected(
          std::move(found.error()).into_storage_error_or_corrupted("Internal error. System table is corrupted"));
    }
    // An existing empty table has nothing to record and nothing to drop.
    if (*found && !(*found)->root) return savepoint_bound(parts);
  }
  auto table = open_system_table<TransactionIdWithPagination, PageList>(system->table_tree, DATA_PAGES_ALLOCATED);
  if (!table) return std::unexpected(std::move(table.error()));
  for (auto& [id, pages] : unpersisted) {
    auto written = write_page_list_entries(table->tree(), id, std::vector<PageNumber>(pages.begin(), pages.end()));
    if (!written) return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_page_list_entries(table->tree(), parts.id, std::move(allocated)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  const TransactionId bound = savepoint_bound(parts);
  if (auto dropped = drop_entries_below(*table, bound); !dropped) return std::unexpected(std::move(dropped.error()));
  return bound;
}

// The system root to commit: staged system tables written, the saved
// allocator state dropped (and rebuilt when asked), checksums finalized.
std::expected<std::optional<BtreeHeader>, StorageError> finish_system_tree(CommitParts& parts,
                                                                           const CommitSettings& settings,
                                                                           SystemNamespace& system) {
  if (auto flushed = system.table_tree.flush_table_root_updates(); !flushed) return std::unexpected(flushed.error());
  // Every durable commit drops the saved state: only the commit that writes
  // it may leave one behind, so a stale state is never loaded.
  if (auto deleted = system.table_tree.delete_table(ALLOCATOR_STATE_TABLE, TableKind::Normal); !deleted) {
    return std::unexpected(std::move(deleted.error()).into_storage_error_or_corrupted("Unexpected TableError"));
  }
  if (settings.save_allocator_state) {
    if (auto saved = create_table_and_flush_table_root(system.table_tree, *parts.mem, ALLOCATOR_STATE_TABLE,
                                                       parts.id, *system.system_freed_pages);
        !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  return system.table_tree.finalize_dirty_checksums();
}

// After durable commit O: frees the data pages no reader or savepoint needs
// any more and commits that change of the system tree non-durably as O + 1.
std::expected<void, StorageError> process_data_freed_pages_after_commit(CommitParts& parts,
                                                                        std::optional<BtreeHeader> data_root,
                                                                        PageAllocator& allocator,
                                                                        TransactionId savepoint_bound) {
  const TransactionId own = parts.id;
  const auto oldest = parts.tracker->oldest_live_read_transaction();
  const TransactionId readers = oldest ? oldest->next() : own.next();
  const TransactionId bound = savepoint_bound.value() == std::numeric_limits<std::uint64_t>::max()
                                  ? readers
                                  : std::min(savepoint_bound.next(), readers);

  std::vector<TransactionId> processed;
  bool written = false;
  std::optional<BtreeHeader> system_root;
  {
    auto system = parts.system_tables.lock_or_throw();
    bool freed_any = false;
    auto ids = extract_freed_pages(system->table_tree, DATA_PAGES_UNREACHABLE, bound, allocator,
                                   system_tracker(*system), &freed_any);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (!freed_any) return {};
    processed = std::move(*ids);
    if (auto flushed = system->table_tree.flush_table_root_updates(); !flushed) return flushed;
    auto stored = store_system_freed_pages(system->table_tree, *parts.mem, own.next(), *system->system_freed_pages,
                                           nullptr);
    if (!stored) return std::unexpected(std::move(stored.error()));
    written = *stored;
    auto root = system->table_tree.finalize_dirty_checksums();
    if (!root) return std::unexpected(std::move(root.error()));
    system_root = *root;
  }
  auto pages = allocator.take_allocated_since_commit();
  parts.mem->record_post_commit_allocations(pages);
  if (auto committed = parts.mem->non_durable_commit(data_root, system_root, own.next(), std::move(pages));
      !committed) {
    return committed;
  }
  parts.tracker->reserve_transaction_id(own.next(), own);
  parts.tracker->register_non_durable_commit(own.next(), own, written);
  parts.tracker->mark_non_durable_freed_pages_processed(std::move(processed));
  return {};
}

std::expected<void, CommitFailure> durable_commit(CommitParts& parts, const CommitSettings& settings,
                                                  Opened& opened) {
  if (auto stored = store_unpersisted_data_freed(parts); !stored) return before_commit(std::move(stored.error()));
  if (auto processed = process_freed_pages(parts, opened.allocator); !processed) {
    return before_commit(std::move(processed.error()));
  }
  auto bound = flush_data_allocated_pages(parts, std::move(opened.allocated));
  if (!bound) return before_commit(std::move(bound.error()));

  {
    auto system = parts.system_tables.lock_or_throw();
    if (opened.move_bound) {
      if (auto moved = system->table_tree.move_table_pages_below(*opened.move_bound); !moved) {
        return before_commit(std::move(moved.error()));
      }
    }
    auto system_root = finish_system_tree(parts, settings, *system);
    if (!system_root) return before_commit(std::move(system_root.error()));
    // Before the shrink step, which must see the run pages not handed out as free.
    opened.allocator.end_placement();
    // The page manager writes and syncs the pages, then the slot: a crash
    // before the slot's sync leaves the previous commit in force.
    if (auto committed = parts.mem->commit(opened.data_root, *system_root, parts.id, settings.two_phase_commit,
                                           settings.shrink_policy);
        !committed) {
      return before_commit(std::move(committed.error()));
    }

    // Durable from here on: a failure below no longer undoes the commit.
    opened.allocator.clear_allocated_since_commit();
    parts.tracker->clear_pending_non_durable_commits();
    // System pages freed by this commit belong to the previous system tree
    // only; no reader walks system trees, so they are free at once.
    auto freed = system->system_freed_pages->lock_or_throw(kFreedListPoisoned);
    const std::vector<PageNumber> pages = std::exchange(*freed, {});
    for (const PageNumber page : pages) opened.allocator.remove_uncommitted(page);
    parts.mem->free_pages(pages, system_tracker(*system));
  }

  apply_savepoint_state_on_commit(parts.savepoints, *parts.tracker);
  if (!settings.skip_post_commit_frees) {
    if (auto processed = process_data_freed_pages_after_commit(parts, opened.data_root, opened.allocator, *bound);
        !processed) {
      return after_commit(std::move(processed.error()));
    }
  }
  return {};
}

// ---- non-durable path

// Frees unpersisted system pages listed under non-durable commits that no
// reader needs any more; returns the ids whose lists are now empty.
std::expected<std::vector<TransactionId>, StorageError> process_unpersisted_system_freed(CommitParts& parts,
                                                                                        TransactionId first,
                                                                                        TransactionId end) {
  std::vector<TransactionId> finished;
  auto system = parts.system_tables.lock_or_throw();
  auto table =
      open_system_table<TransactionIdWithPagination, PageList>(system->table_tree, SYSTEM_PAGES_UNREACHABLE);
  if (!table) return std::unexpected(std::move(table.error()));
  std::vector<TransactionId> candidates;
  {
    auto range = table->tree().range(KeyRange<TransactionIdWithPagination>::half_open({first, 0}, {end, 0}));
    if (!range) return std::unexpected(std::move(range.error()));
    while (true) {
      auto entry = range->next_from(RangeSide::Front);
      if (!entry) return std::unexpected(std::move(entry.error()));
      if (!*entry) break;
      const TransactionId id = ValueTraits<TransactionIdWithPagination>::from_bytes((*entry)->key()).transaction_id;
      if ((candidates.empty() || candidates.back() != id) && parts.tracker->is_unprocessed_non_durable_commit(id)) {
        candidates.push_back(id);
      }
    }
  }
  PageTracker& tracker = system_tracker(*system);
  for (const TransactionId id : candidates) {
    for (std::uint64_t p = 0;; ++p) {
      const TransactionIdWithPagination key{id, p};
      std::vector<PageNumber> kept;
      bool freed_any = false;
      {
        auto found = table->tree().get(key);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) {
          finished.push_back(id);
          break;
        }
        auto pages = PageListView((*found)->bytes()).pages();
        if (!pages) return std::unexpected(std::move(pages.error()));
        for (const PageNumber page : *pages) {
          if (parts.mem->free_if_unpersisted(page, tracker)) {
            freed_any = true;
          } else {
            kept.push_back(page);
          }
        }
      }
      if (!freed_any) continue;
      if (kept.empty()) {
        if (auto removed = table->tree().remove(key); !removed) return std::unexpected(std::move(removed.error()));
        continue;
      }
      auto reserved = table->tree().insert_reserve(key, page_list_length(kept.size()));
      if (!reserved) return std::unexpected(std::move(reserved.error()));
      PageListWriter writer(reserved->value_mut());
      for (const PageNumber page : kept) writer.push(page);
    }
  }
  return finished;
}

std::expected<void, CommitFailure> non_durable_commit(CommitParts& parts, const CommitSettings& /*settings*/,
                                                      Opened& opened) {
  const auto oldest = parts.tracker->oldest_live_read_nondurable_transaction();
  const TransactionId end = oldest ? oldest->next() : parts.id;
  const TransactionId first = parts.tracker->oldest_unprocessed_non_durable_commit().value_or(end);

  std::vector<TransactionId> processed = parts.mem->process_unpersisted_data_freed(first, end);
  auto finished = process_unpersisted_system_freed(parts, first, end);
  if (!finished) return before_commit(std::move(finished.error()));
  processed.insert(processed.end(), finished->begin(), finished->end());
  parts.tracker->mark_non_durable_freed_pages_processed(std::move(processed));

  // System pages that were themselves never persisted need no record: they
  // go to `unpersisted` and are freed right after the commit.
  std::vector<PageNumber> unpersisted;
  bool wrote_system_pages = false;
  std::optional<BtreeHeader> system_root;
  {
    auto system = parts.system_tables.lock_or_throw();
    if (auto flushed = system->table_tree.flush_table_root_updates(); !flushed) return before_commit(flushed.error());
    {
      auto freed = system->system_freed_pages->lock_or_throw(kFreedListPoisoned);
      std::vector<PageNumber> kept;
      for (const PageNumber page : *freed) (parts.mem->unpersisted(page) ? unpersisted : kept).push_back(page);
      *freed = std::move(kept);
    }
    auto stored = store_system_freed_pages(system->table_tree, *parts.mem, parts.id, *system->system_freed_pages,
                                           &unpersisted);
    if (!stored) return before_commit(std::move(stored.error()));
    wrote_system_pages = *stored;
    if (auto flushed = system->table_tree.flush_table_root_updates(); !flushed) return before_commit(flushed.error());
    auto root = system->table_tree.finalize_dirty_checksums();
    if (!root) return before_commit(std::move(root.error()));
    system_root = *root;
  }

  if (auto committed = parts.mem->non_durable_commit(opened.data_root, system_root, parts.id,
                                                     opened.allocator.take_allocated_since_commit());
      !committed) {
    return before_commit(std::move(committed.error()));
  }

  // The commit is the latest state from here on.
  parts.mem->record_unpersisted_allocations(parts.id, std::move(opened.allocated));
  auto ancestor = parts.mem->get_last_durable_transaction_id();
  if (!ancestor) return after_commit(std::move(ancestor.error()));
  parts.tracker->register_non_durable_commit(parts.id, *ancestor, opened.freed_data || wrote_system_pages);
  {
    auto system = parts.system_tables.lock_or_throw();
    for (const PageNumber page : unpersisted) {
      ensure(parts.mem->free_if_unpersisted(page, system_tracker(*system)), "assertion failed: removed");
    }
  }
  apply_savepoint_state_on_commit(parts.savepoints, *parts.tracker);
  return {};
}

void check_freed_lists_empty(CommitParts& parts) {
  {
    auto system = parts.system_tables.lock_or_throw();
    ensure(system->system_freed_pages->lock_or_throw(kFreedListPoisoned)->empty(),
           "assertion failed: self.system_freed_pages().lock().unwrap().is_empty()");
  }
  auto tables = parts.tables.lock_or_throw();
  ensure(tables->freed_pages->lock_or_throw(kFreedListPoisoned)->empty(),
         "assertion failed: self.tables.lock().unwrap().freed_pages.lock().unwrap().is_empty()");
}

}  // namespace

void apply_savepoint_state_on_commit(Mutex<SavepointTransactionState>& savepoints, TransactionTracker& tracker) {
  auto state = savepoints.lock_or_throw();
  for (const auto& [savepoint, transaction] : std::exchange(state->deleted_savepoints, {})) {
    tracker.deallocate_savepoint(savepoint, transaction);
  }
  tracker.invalidate_savepoints(std::exchange(state->invalidated_savepoints, {}));
  // Created savepoints stay registered.
  state->created_savepoints.clear();
}

std::expected<void, CommitFailure> commit_transaction(CommitParts& parts, CommitSettings settings) {
  if (settings.save_allocator_state) settings.two_phase_commit = true;
  auto opened = open_commit(parts, settings);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto result = settings.durable ? durable_commit(parts, settings, *opened) : non_durable_commit(parts, settings, *opened);
  if (!result) return result;
  check_freed_lists_empty(parts);
  return {};
}

}  // namespace tarn
