/*
 * Records the pages that commits free in tables keyed by transaction id and pagination, takes
 * those entries out again below a bound to free their pages, saves the allocator state, and reads
 * persistent savepoints. On the way in, a page list is cut into entries from its end; on the way
 * out, a list is checked against the region allocators before its pages go back to them. Writing a
 * table changes the very pages being recorded, so the order of steps matters: claim the directory
 * entry, drain the freed list until it stays empty, finalize checksums, then write the entry in
 * place.
 */
#include "database/system_tables.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/extract_if.h"

namespace tarn {

namespace {

using FreedTable = BtreeMut<TransactionIdWithPagination, PageList>;

constexpr std::string_view kFreedListPoisoned = "Poisoned internal lock: system freed pages";

// Pagination 0 is the lowest key of a transaction, so key_of(id, 0) serves both as the start of
// its entries and as an exclusive end for those of earlier ids.
TransactionIdWithPagination key_of(TransactionId id, std::uint64_t pagination) { return {id, pagination}; }

// Lists come from disk: a listed page must lie in the file and be in use,
// else freeing it would hand it (or a block holding it) out twice.
std::expected<void, StorageError> check_listed_pages_in_use(TransactionalMemory& mem,
                                                            const std::vector<PageNumber>& pages) {
  // A list naming a page twice is rare: a sorted copy shows whether there is
  // one, and only then does the walk below track the pages it has seen.
  std::vector<PageNumber> sorted(pages.begin(), pages.end());
  std::sort(sorted.begin(), sorted.end());
  // Sorting puts equal pages side by side: a list A, B, A becomes A, A, B and the neighbours
  // match. The original order is kept for the walk, and `seen` stays empty when nothing repeats.
  const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  std::unordered_set<PageNumber> seen;
  return mem.with_state([&](InMemoryState& state) -> std::expected<void, StorageError> {
    if (!state.allocators) fatal("allocators have not been loaded yet");
    const std::uint32_t regions = state.header.layout().num_regions();
    for (const PageNumber page : pages) {
      const auto refuse = [&](std::string_view why) {
        return std::unexpected(StorageError::corrupted(fmt::format("Freed-page list names page {}, {}", page, why)));
      };
      // The header's layout and the loaded allocators both bound the region; the second test is
      // what keeps the index into region_allocators within range.
      if (page.region >= regions || page.region >= state.allocators->region_allocators.size()) {
        return refuse("which is beyond the last region");
      }
      const BuddyAllocator& allocator = state.allocators->region_allocators[page.region];
      // A page of order k covers 2^k base pages. Index 3 at order 2 covers 12 to 15, so its end,
      // (3 + 1) << 2 = 16, must not exceed len(). The order is tested first so that the shift
      // stays bounded, and the sum is widened to 64 bits so that a large index cannot wrap.
      if (page.page_order > allocator.max_order() ||
          ((std::uint64_t{page.page_index} + 1) << page.page_order) > allocator.len()) {
        return refuse("which is beyond the end of its region");
      }
      if (repeats && !seen.insert(page).second) return refuse("twice");
      // A page can be free as part of a larger free block, so the block that holds it is looked up
      // at its own order and then at each higher one. Index 13 at order 0 is tested as 13, then 6
      // at order 1, then 3 at order 2, and so on up to max_order().
      for (std::uint8_t order = page.page_order; order <= allocator.max_order(); ++order) {
        if (allocator.is_free_at(page.page_index >> (order - page.page_order), order)) {
          return refuse("which is free");
        }
      }
    }
    return {};
  });
}

}  // namespace

// With 400 pages per entry, 1000 pages become three entries: pagination 0 holds pages 600 to 999,
// pagination 1 holds 200 to 599 and pagination 2 holds 0 to 199. Numbering starts at 0 on each
// call, so a second call for the same id and table would reuse the keys of the first.
std::expected<void, StorageError> write_page_list_entries(FreedTable& table, TransactionId id,
                                                          std::vector<PageNumber> pages) {
  for (std::uint64_t pagination = 0; !pages.empty(); ++pagination) {
    // The last entry is reserved at full length too, even if it holds fewer pages; the count kept
    // by the writer tells readers how many slots are in use.
    auto reserved = table.insert_reserve(key_of(id, pagination), page_list_length(DATA_PAGE_LIST_CAPACITY));
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    PageListWriter writer(reserved->value_mut());
    const std::size_t take = std::min(DATA_PAGE_LIST_CAPACITY, pages.size());
    for (std::size_t i = pages.size() - take; i < pages.size(); ++i) writer.push(pages[i]);
    pages.resize(pages.size() - take);
  }
  return {};
}

std::expected<void, StorageError> store_data_freed_pages_for(TableTreeMut& directory, TransactionId id,
                                                             std::vector<PageNumber> pages) {
  auto table = open_system_table<TransactionIdWithPagination, PageList>(directory, DATA_PAGES_UNREACHABLE);
  if (!table) return std::unexpected(std::move(table.error()));
  // The table handle goes out of scope after the entries are written, and its destructor then
  // stages the new root in the directory.
  return write_page_list_entries(table->tree(), id, std::move(pages));
}

// Looks at the last key in the range from (id, 0) up to but not including (id + 1, 0). With (7, 0)
// and (7, 1) present the answer for id 7 is 2; with no entry for id 7 it is 0. One commit can
// drain its freed list more than once, and starting again at 0 would overwrite the pages recorded
// earlier.
std::expected<std::uint64_t, StorageError> next_system_freed_pagination_id(FreedTable& table, TransactionId id) {
  auto range = table.range(KeyRange<TransactionIdWithPagination>::half_open(key_of(id, 0), key_of(id.next(), 0)));
  if (!range) return std::unexpected(std::move(range.error()));
  auto last = range->next_from(RangeSide::Back);
  if (!last) return std::unexpected(std::move(last.error()));
  if (!*last) return 0;
  return ValueTraits<TransactionIdWithPagination>::from_bytes((*last)->key()).pagination_id + 1;
}

std::expected<bool, StorageError> store_system_freed_pages(TableTreeMut& directory, TransactionalMemory& mem,
                                                           TransactionId id, FreedPageList& freed,
                                                           std::vector<PageNumber>* side_list) {
  // An empty list returns before the directory is touched, so the table is not created or
  // rewritten for nothing. The lock lasts only for this condition, which lets the callee lock the
  // same list again.
  if (freed.lock_or_throw(kFreedListPoisoned)->empty()) return false;
  return open_table_and_flush_table_root(directory, mem, SYSTEM_PAGES_UNREACHABLE, id, freed, side_list);
}

std::expected<std::vector<TransactionId>, StorageError> extract_freed_pages(TableTreeMut& directory,
                                                                            std::string_view name,
                                                                            TransactionId bound,
                                                                            PageAllocator& allocator,
                                                                            PageTracker& tracker, bool* freed_any) {
  std::vector<TransactionId> ids;
  auto existing = get_system_table_root<TransactionIdWithPagination, PageList>(directory, name);
  if (!existing) return std::unexpected(std::move(existing.error()));
  // A missing table and an empty one end here alike, with no ids and nothing staged.
  if (!*existing) return ids;
  // The handle carries the newest root from here on.
  directory.clear_pending_table_update(name);
  SystemTable<TransactionIdWithPagination, PageList> table(std::string(name), *existing, directory);

  // The scan works on this local copy of the root, and set_root() below hands the result back to
  // the table.
  std::optional<BtreeHeader> root = table.tree().get_root();
  // The bound is exclusive: with bound 9, an entry (8, 5) is taken and (9, 0) stays.
  const auto bound_key = ValueTraits<TransactionIdWithPagination>::as_bytes(key_of(bound, 0));
  std::optional<StorageError> failure;
  {
    // The enclosing block ends the scan before set_root() replaces the tree it was built on.
    BtreeExtractIf scan = extract_from_if(root, table.tree().untyped(), bound_key);
    while (!failure) {
      auto entry = scan.next();
      if (!entry) {
        failure = std::move(entry.error());
        break;
      }
      if (!*entry) break;
      const auto key = ValueTraits<TransactionIdWithPagination>::from_bytes((*entry)->first.bytes());
      // Entries arrive in key order, so comparing with the last id is enough to drop repeats: (5,
      // 0), (5, 1), (8, 0) give 5 and 8.
      if (ids.empty() || ids.back() != key.transaction_id) ids.push_back(key.transaction_id);
      auto pages = PageListView((*entry)->second.bytes()).pages();
      if (!pages) {
        failure = std::move(pages.error());
        break;
      }
      // The whole list is checked before the first of its pages is freed, so a bad page at the end
      // leaves the earlier ones in use. Entries handled before this one have already given up
      // their pages.
      if (auto in_use = check_listed_pages_in_use(*allocator.mem(), *pages); !in_use) {
        failure = std::move(in_use.error());
        break;
      }
      for (const PageNumber page : *pages) allocator.remove_uncommitted(page);
      // Before the next entry: the scan's own rewrites may take these pages.
      allocator.mem()->free_pages(*pages, tracker);
      // The flag is only ever set here, never cleared, so the caller must initialise it and may
      // pass the same one to several calls.
      if (freed_any && !pages->empty()) *freed_any = true;
    }
    // The removals reach the tree only here. Should this fail, the entries
    // whose pages were just freed may stay listed, and a later commit would
    // free them again while they are in use: the failure must fail the commit.
    auto closed = scan.close();
    // close() runs after a failure as well, but the first error is the one returned.
    if (!closed && !failure) failure = std::move(closed.error());
  }
  // The root is put back and staged on the failure path too, because the pending update was
  // cleared above and the scan may already have changed the tree.
  table.set_root(root);
  table.release();
  if (failure) return std::unexpected(std::move(*failure));
  return ids;
}

std::expected<bool, StorageError> open_table_and_flush_table_root(TableTreeMut& directory, TransactionalMemory& mem,
                                                                  std::string_view name, TransactionId id,
                                                                  FreedPageList& freed,
                                                                  std::vector<PageNumber>* side_list) {
  ensure(directory.pending_table_updates().empty(), "assertion failed: self.pending_table_updates.is_empty()");
  // Rewriting the entry first makes its path in the directory belong to this
  // transaction, so that the final in-place write allocates and frees nothing.
  const auto empty_definition =
      InternalTableDefinition::make<TransactionIdWithPagination, PageList>(TableKind::Normal, std::nullopt, 0);
  auto definition = directory.force_uncommitted(name, empty_definition);
  if (!definition) return std::unexpected(std::move(definition.error()));
  if (definition->kind() == TableKind::Multimap) unreachable();

  // The table shares the directory's freed list and page tracker, so pages freed by its own
  // inserts land in the list being drained below.
  const auto& handle = std::as_const(directory).tree().untyped();
  FreedTable table(definition->root(), handle.transaction_guard(), directory.page_allocator(), handle.freed_pages(),
                   handle.page_tracker());
  // Continues after entries that an earlier drain in the same commit left under this id.
  auto pagination = next_system_freed_pagination_id(table, id);
  if (!pagination) return std::unexpected(std::move(pagination.error()));

  bool written = false;
  // An insert can add to the list, so the end is not known beforehand and the list is tested again
  // on each pass. With 200 pages per entry, 450 pages take at least three passes: 200, 200, then
  // 50 plus whatever the inserts freed.
  for (std::uint64_t p = *pagination;; ++p) {
    if (freed.lock_or_throw(kFreedListPoisoned)->empty()) break;
    // Not locked while reserving: the reservation itself frees pages into the list.
    auto reserved = table.insert_reserve(key_of(id, p), page_list_length(SYSTEM_PAGE_LIST_CAPACITY));
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    PageListWriter writer(reserved->value_mut());
    auto list = freed.lock_or_throw(kFreedListPoisoned);
    // The size is read after the reservation, so pages it has just freed can go into this same
    // entry. The lock is held from here until the taken pages are cut off the list.
    const std::size_t take = std::min(SYSTEM_PAGE_LIST_CAPACITY, list->size());
    for (std::size_t i = list->size() - take; i < list->size(); ++i) {
      const PageNumber page = (*list)[i];
      // A page sent to the side list uses no slot, so an entry may end up with fewer pages than
      // were taken, or none. If all of them go that way, `written` stays false although entries
      // were inserted.
      if (side_list && mem.unpersisted(page)) {
        side_list->push_back(page);
      } else {
        writer.push(page);
        written = true;
      }
    }
    list->resize(list->size() - take);
  }

  // Must follow the last insert, since the definition stores the root returned here. The in-place
  // write after it frees nothing, so the list emptied above stays empty.
  auto root = table.finalize_dirty_checksums();
  if (!root) return std::unexpected(std::move(root.error()));
  const auto final_definition = InternalTableDefinition::make<TransactionIdWithPagination, PageList>(
      TableKind::Normal, *root, *root ? (*root)->length : 0);
  if (auto rewritten = directory.insert_inplace(name, final_definition); !rewritten) {
    return std::unexpected(std::move(rewritten.error()));
  }
  return written;
}

std::expected<void, StorageError> create_table_and_flush_table_root(TableTreeMut& directory,
                                                                    TransactionalMemory& mem, std::string_view name,
                                                                    TransactionId id, FreedPageList& freed) {
  ensure(directory.pending_table_updates().empty(), "assertion failed: self.pending_table_updates.is_empty()");
  {
    auto present = directory.tree().get(name);
    if (!present) return std::unexpected(std::move(present.error()));
    // Inserting an empty definition over an existing entry would lose the root of the table
    // already there.
    ensure(!*present, "assertion failed: self.tree.get(&name)?.is_none()");
  }
  const auto empty_definition =
      InternalTableDefinition::make<AllocatorStateKey, ByteSpan>(TableKind::Normal, std::nullopt, 0);
  // Done before the loop, so that directory pages replaced by this insert are drained, and those
  // allocated for it are part of the saved state.
  if (auto inserted = directory.tree().insert(name, empty_definition); !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }

  auto& handle = directory.tree().untyped();
  AllocatorStateTreeMut table(std::nullopt, handle.transaction_guard(), directory.page_allocator(),
                              handle.freed_pages(), handle.page_tracker());
  while (true) {
    // Saving into new entries would itself allocate and so change the state being saved. Space is
    // therefore reserved first, the freed list is drained next, and the forms are filled in last.
    auto regions = reserve_allocator_state(mem, table, id);
    if (!regions) return std::unexpected(std::move(regions.error()));
    // Freed system pages are recorded before the snapshot: recording them
    // allocates, and the saved state must include those allocations.
    if (auto stored = store_system_freed_pages(directory, mem, id, freed, nullptr); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    auto saved = try_save_allocator_state(mem, table, *regions);
    if (!saved) return std::unexpected(std::move(saved.error()));
    if (*saved) break;
    // A form outgrew its placeholder: empty the table and reserve again.
    while (true) {
      // Removes entries from the end until none is left. Pages freed by these removals join the
      // freed list and are recorded on the next pass.
      auto last = table.last();
      if (!last) return std::unexpected(std::move(last.error()));
      if (!*last) break;
      const AllocatorStateKey key = (*last)->first.value();
      // The key has been copied out, so the entry can be let go before remove() changes the tree
      // it was read from.
      last->reset();
      if (auto removed = table.remove(key); !removed) return std::unexpected(std::move(removed.error()));
    }
  }

  // Once the state is saved, only checksums and the in-place write of the entry remain, so the
  // allocators still match what was saved.
  auto root = table.finalize_dirty_checksums();
  if (!root) return std::unexpected(std::move(root.error()));
  const auto final_definition = InternalTableDefinition::make<AllocatorStateKey, ByteSpan>(
      TableKind::Normal, *root, *root ? (*root)->length : 0);
  return directory.tree().insert_inplace(name, final_definition);
}

// The table holds at most one row, under the unit key. A missing table and a missing row both give
// nullopt, while a read error is returned as an error.
std::expected<std::optional<SavepointId>, StorageError> next_persistent_savepoint_id(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem) {
  auto root = get_system_table_root<Unit, SavepointId>(directory, NEXT_SAVEPOINT_ID);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return std::nullopt;
  auto tree = Btree<Unit, SavepointId>::create(*root, ReadHint::Default, TransactionGuard::untracked(), mem);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto found = tree->get(Unit{});
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return (*found)->value();
}

std::expected<std::vector<SavepointId>, StorageError> list_persistent_savepoints(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem) {
  std::vector<SavepointId> ids;
  auto root = get_system_table_root<SavepointId, SerializedSavepoint>(directory, PERSISTENT_SAVEPOINTS);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return ids;
  // Walks the full key range from the front, so the ids come back in key order; a missing table
  // gives an empty list.
  auto range = BtreeCursorRange::create<SavepointId, SerializedSavepoint>(KeyRange<SavepointId>::all(), *root,
                                                                         mem, ReadHint::Default);
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return ids;
    ids.push_back(ValueTraits<SavepointId>::from_bytes((*entry)->key()));
  }
}

std::expected<std::optional<Savepoint>, StorageError> get_persistent_savepoint(
    TableTreeMut& directory, const std::shared_ptr<TransactionalMemory>& mem, SavepointId id,
    std::shared_ptr<SavepointRegistry> tracker) {
  auto root = get_system_table_root<SavepointId, SerializedSavepoint>(directory, PERSISTENT_SAVEPOINTS);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return std::nullopt;
  auto tree = Btree<SavepointId, SerializedSavepoint>::create(*root, ReadHint::Default, TransactionGuard::untracked(),
                                                              mem);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto found = tree->get(id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  // The registry is handed over only once the savepoint has been found. Decoding can still fail,
  // and that is reported as an error rather than as a missing savepoint.
  auto savepoint = (*found)->value().to_savepoint(std::move(tracker));
  if (!savepoint) return std::unexpected(std::move(savepoint.error()));
  return std::optional<Savepoint>(std::in_place, std::move(*savepoint));
}

}  // namespace tarn
