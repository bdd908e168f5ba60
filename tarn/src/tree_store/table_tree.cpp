/*
 * Keeps the directory of tables, a B-tree from table name to encoded definition, in a read-only
 * form and in a form for a write transaction. The writable form holds new table roots in memory by
 * name; flushing finalizes each table's checksums and writes its root into the directory, and
 * closing then finalizes the directory and hands over its root with the allocated and freed pages.
 * Lookups by name go through a cache of stored definitions, which has to follow each directory
 * write and is dropped when one fails. Until the flush a stored definition may lag behind its
 * staged root, so table lookups lay the staged root and length over it.
 */
#include "tarn/detail/tree_store/table_tree.h"

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"
#include "tarn/detail/tree_store/multimap_btree.h"
#include "tree_store/move_pages.h"

namespace tarn {

namespace {

// The range cursor returns entries as raw bytes, so it is handed the directory's key and value
// types here.
const TreeTypes kDirectoryTypes = tree_types_of<std::string_view, InternalTableDefinition>();

// Calls `visit(name, kind, definition)` on every table of a directory,
// normal tables first, each kind in directory order; its first error ends
// the walk.
template <class Directory, class Visit>
std::expected<void, StorageError> for_each_table(const Directory& directory, Visit visit) {
  // Each kind costs a full scan of the directory and then one lookup per name. On a TableTreeMut
  // that lookup includes the staged root, so the visitor sees the table's current tree and not the
  // one last written.
  for (const TableKind kind : {TableKind::Normal, TableKind::Multimap}) {
    auto names = directory.list_tables(kind);
    if (!names) return std::unexpected(std::move(names.error()));
    for (const std::string& name : *names) {
      auto definition = directory.get_table_untyped(name, kind);
      // The listing has already matched the kind, so apart from storage errors only an alignment
      // other than 1 in the record can fail here.
      if (!definition) return std::unexpected(std::move(definition.error()).into_storage_error_or_corrupted(
          "Internal corruption"));
      // The listing and the lookup read the same root.
      if (!*definition) fatal(fmt::format("internal error: listed table '{}' is missing from its directory", name));
      if (auto visited = visit(name, kind, **definition); !visited) return visited;
    }
  }
  return {};
}

// Every entry of a directory, in name order; reads no page until used.
BtreeCursorRange whole_directory(const TableTree& directory) {
  const auto& root = directory.root();
  return BtreeCursorRange::from_bounds(EncodedBound::unbounded(), EncodedBound::unbounded(),
                                       root, directory.mem(), directory.hint(), kDirectoryTypes);
}

// Names are written only from strings, but the bytes come from disk.
std::expected<std::string, StorageError> decode_name(ByteSpan key) {
  if (!is_valid_utf8(key)) return std::unexpected(StorageError::corrupted("Table name is not valid UTF-8"));
  return std::string(as_string_view(key));
}

}  // namespace

// ---------------------------------------------------------------- TableTree

std::expected<TableTree, StorageError> TableTree::create(std::optional<BtreeHeader> root, ReadHint hint,
                                                         std::shared_ptr<TransactionGuard> transaction_guard,
                                                         std::shared_ptr<TransactionalMemory> mem) {
  // `mem` is copied into the directory tree, not moved, because the returned TableTree takes it as
  // well.
  auto tree = DirectoryTree::create(root, hint, std::move(transaction_guard), mem);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return TableTree(std::move(*tree), std::move(mem));
}

std::expected<std::optional<InternalTableDefinition>, TableError> TableTree::get_table_untyped(
    std::string_view name, TableKind kind) const {
  std::optional<InternalTableDefinition> definition;
  {
    // The inner scope drops the lookup result before the match check; the decoded definition does
    // not depend on it.
    auto found = tree_.get(name);
    if (!found) return std::unexpected(TableError(std::move(found.error())));
    if (!*found) return std::nullopt;
    auto decoded = InternalTableDefinition::from_bytes((*found)->bytes());
    if (!decoded) return std::unexpected(TableError(std::move(decoded.error())));
    definition = std::move(*decoded);
  }
  if (auto matched = definition->check_match_untyped(kind, name); !matched) {
    return std::unexpected(std::move(matched.error()));
  }
  return definition;
}

std::expected<std::optional<InternalTableDefinition>, TableError> TableTree::get_table(
    std::string_view name, TableKind kind, const TableTypes& types) const {
  auto definition = get_table_untyped(name, kind);
  // An error and an absent table both pass straight through, as neither has types to compare.
  if (!definition || !*definition) return definition;
  if (auto matched = (*definition)->check_match(kind, name, types); !matched) {
    return std::unexpected(std::move(matched.error()));
  }
  return definition;
}

std::expected<std::vector<std::string>, StorageError> TableTree::list_tables(TableKind kind) const {
  std::vector<std::string> names;
  // Every record is decoded to learn its kind, so a damaged definition fails the listing of both
  // kinds. A name is decoded only once the kind fits, so a name that is not UTF-8 fails only the
  // listing of its own kind.
  BtreeCursorRange range = whole_directory(*this);
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return names;
    auto definition = InternalTableDefinition::from_bytes((*entry)->value());
    if (!definition) return std::unexpected(std::move(definition.error()));
    if (definition->kind() != kind) continue;
    auto name = decode_name((*entry)->key());
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
}

// Counts both kinds together and never decodes a record, so a table with an unreadable definition
// still counts.
std::expected<std::uint64_t, StorageError> TableTree::count_tables() const {
  std::uint64_t count = 0;
  BtreeCursorRange range = whole_directory(*this);
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return count;
    ++count;
  }
}

std::expected<void, StorageError> TableTree::visit_all_pages(const PageVisitor& visitor, WalkMode tables) const {
  // The directory's own pages come first, then those of each table. The walk mode `tables` applies
  // to the table trees only.
  if (auto walked = tree_.visit_all_pages(visitor); !walked) return walked;
  return for_each_table(*this, [&](const std::string&, TableKind, const InternalTableDefinition& definition) {
    return definition.visit_all_pages(mem_, hint(), visitor, tables);
  });
}

std::expected<bool, StorageError> TableTree::verify_checksums() const {
  // The directory is verified before anything is read from it, because the table roots checked
  // below come out of its records. False means that a checksum did not match; an error means that
  // the check could not be completed.
  auto directory = tree_.verify_checksum();
  if (!directory || !*directory) return directory;
  BtreeCursorRange range = whole_directory(*this);
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) return true;
    auto definition = InternalTableDefinition::from_bytes((*entry)->value());
    if (!definition) return std::unexpected(std::move(definition.error()));
    // Stays true for a normal table without a root, which has no pages to check. A multimap is
    // passed on even without a root.
    std::expected<bool, StorageError> verified = true;
    if (definition->kind() == TableKind::Multimap) {
      verified = verify_tree_and_subtree_checksums(definition->root(), definition->fixed_key_size(),
                                                   definition->fixed_value_size(), mem_, hint());
    } else if (definition->root()) {
      verified = RawBtree{definition->root(), definition->fixed_key_size(), definition->fixed_value_size(), mem_,
                          hint()}
                     .verify_checksum();
    }
    if (!verified || !*verified) return verified;
  }
}

// ---------------------------------------------------------------- TableTreeMut

TableTreeMut::TableTreeMut(std::optional<BtreeHeader> root, std::shared_ptr<TransactionGuard> transaction_guard,
                           PageAllocator allocator, std::shared_ptr<FreedPageList> freed_pages,
                           std::shared_ptr<PageTracker> allocated_pages)
    : tree_(root, transaction_guard, allocator, freed_pages, allocated_pages),
      allocator_(std::move(allocator)),
      transaction_guard_(std::move(transaction_guard)),
      freed_pages_(std::move(freed_pages)),
      allocated_pages_(std::move(allocated_pages)) {}

// Opens a read-only tree on the directory's present root. It sees definitions this transaction has
// already written, but not staged roots, which live only in memory until the flush.
std::expected<TableTree, StorageError> TableTreeMut::current_view() const {
  return TableTree::create(tree_.get_root(), ReadHint::Default, transaction_guard_, allocator_.mem());
}

// Answers from the cache, filling it on a miss. An absent table is cached too, as an empty
// optional, so asking again reads no page; a failed read caches nothing. The pointer refers into
// the cache, where a later write replaces the definition or clears the whole map, so callers that
// go on to write take a copy first.
std::expected<const InternalTableDefinition*, StorageError> TableTreeMut::stored_definition(
    std::string_view name) const {
  auto known = stored_.find(name);
  if (known == stored_.end()) {
    std::optional<InternalTableDefinition> definition;
    {
      auto found = tree_.get(name);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found) {
        auto decoded = InternalTableDefinition::from_bytes((*found)->bytes());
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        definition = std::move(*decoded);
      }
    }
    known = stored_.emplace(std::string(name), std::move(definition)).first;
  }
  return known->second ? &*known->second : nullptr;
}

const TableTreeMut::StagedUpdate* TableTreeMut::staged_update(std::string_view name) const {
  const auto staged = pending_table_updates_.find(name);
  return staged == pending_table_updates_.end() ? nullptr : &staged->second;
}

std::expected<void, StorageError> TableTreeMut::write_definition(std::string_view name,
                                                                 const InternalTableDefinition& definition) {
  // Reset before the insert, so that a failed write also counts as unfinalized and
  // take_definitions hands nothing on.
  finalized_ = false;
  auto previous = tree_.insert(name, definition);
  if (!previous) {
    // A failed write may have changed the tree half-way.
    stored_.clear();
    return std::unexpected(std::move(previous.error()));
  }
  if (*previous) (*previous)->release();
  stored_.insert_or_assign(std::string(name), definition);
  return {};
}

// Writes the stored definition back unchanged, or `absent` if the name is new, and returns what it
// wrote. A staged root is not merged in: the result is the directory's view and may be older than
// what get_table returns.
std::expected<InternalTableDefinition, StorageError> TableTreeMut::force_uncommitted(
    std::string_view name, const InternalTableDefinition& absent) {
  auto found = stored_definition(name);
  if (!found) return std::unexpected(std::move(found.error()));
  // A copy is needed because write_definition updates or clears the cache that `*found` points
  // into while still using its argument.
  InternalTableDefinition stored = *found ? **found : absent;
  if (auto written = write_definition(name, stored); !written) return std::unexpected(std::move(written.error()));
  return stored;
}

std::expected<void, StorageError> TableTreeMut::insert_inplace(std::string_view name,
                                                               const InternalTableDefinition& definition) {
  // Keeps the same rules as write_definition: the tree counts as unfinalized from here on, a
  // failure drops the whole cache, and a success records the new definition.
  finalized_ = false;
  if (auto written = tree_.insert_inplace(name, definition); !written) {
    stored_.clear();
    return written;
  }
  stored_.insert_or_assign(std::string(name), definition);
  return {};
}

std::expected<std::optional<InternalTableDefinition>, TableError> TableTreeMut::get_table_untyped(
    std::string_view name, TableKind kind) const {
  auto stored = stored_definition(name);
  if (!stored) return std::unexpected(TableError(std::move(stored.error())));
  if (!*stored) return std::nullopt;
  // Checking the stored definition is enough, since staging replaces only the root and the length,
  // never the kind, alignments or types.
  if (auto matched = (*stored)->check_match_untyped(kind, name); !matched) {
    return std::unexpected(std::move(matched.error()));
  }
  return with_staged(name, **stored);
}

// Returns a null pointer, not an error, for an absent table. The definition is the stored one
// without any staged root; callers add that themselves.
std::expected<const InternalTableDefinition*, TableError> TableTreeMut::checked_definition(
    std::string_view name, TableKind kind, const TableTypes& types) const {
  auto stored = stored_definition(name);
  if (!stored) return std::unexpected(TableError(std::move(stored.error())));
  if (*stored) {
    if (auto matched = (*stored)->check_match(kind, name, types); !matched) {
      return std::unexpected(std::move(matched.error()));
    }
  }
  return *stored;
}

// Works on its own copy, so the cached definition keeps the root that the directory really holds.
// flush_table_root_updates relies on this when it compares the staged root with the stored one.
InternalTableDefinition TableTreeMut::with_staged(std::string_view name, InternalTableDefinition definition) const {
  if (const StagedUpdate* staged = staged_update(name)) definition.set_header(staged->root, staged->length);
  return definition;
}

std::expected<std::optional<InternalTableDefinition>, TableError> TableTreeMut::get_table(
    std::string_view name, TableKind kind, const TableTypes& types) const {
  auto stored = checked_definition(name, kind, types);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::nullopt;
  return with_staged(name, **stored);
}

std::expected<std::optional<TableRoot>, TableError> TableTreeMut::get_table_root(std::string_view name,
                                                                                 TableKind kind,
                                                                                 const TableTypes& types) const {
  auto stored = checked_definition(name, kind, types);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::nullopt;
  // The staged root wins. If the directory records length 5 and an update with length 7 is staged,
  // the answer is 7. Only the root and length are built, which saves copying a definition with its
  // type names.
  if (const StagedUpdate* staged = staged_update(name)) return TableRoot{staged->root, staged->length};
  return TableRoot{(*stored)->root(), (*stored)->length()};
}

std::expected<TableRoot, TableError> TableTreeMut::get_or_create_table(std::string_view name, TableKind kind,
                                                                       const TableTypes& types) {
  auto found = get_table_root(name, kind, types);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) return **found;
  // A new table is written to the directory at once, with no root and length 0, so it exists even
  // if nothing is ever staged for it. An existing table of another kind or type has already
  // returned an error above.
  return create_table(name, InternalTableDefinition::make(kind, std::nullopt, 0, types));
}

std::expected<std::optional<BtreeHeader>, StorageError> TableTreeMut::finalize_dirty_checksums() {
  auto root = tree_.finalize_dirty_checksums();
  // Set only on success; each later write to the directory clears it again.
  finalized_ = root.has_value();
  return root;
}

// Starts the cache with definitions read under an earlier tree. They hold only for the directory
// they came from, so they are dropped when `root` differs from this tree's root, and lookups then
// read the tree as usual. Call it before the first lookup, as the cache must still be empty.
void TableTreeMut::adopt_definitions(const std::optional<BtreeHeader>& root, KnownDefinitions definitions) {
  ensure(stored_.empty(), "internal error: definitions adopted after a lookup");
  if (root == tree_.get_root()) stored_ = std::move(definitions);
}

std::pair<std::optional<BtreeHeader>, KnownDefinitions> TableTreeMut::take_definitions() {
  // Without a successful finalize, or after a write that followed one, the root is not final and
  // the definitions cannot be tied to it, so the result is empty. Otherwise the cache moves out,
  // and later lookups read the tree again.
  if (!finalized_) return {};
  return {tree_.get_root(), std::exchange(stored_, {})};
}

// Writes without looking for an existing entry, which it would replace, so callers check first.
// The returned root is always empty, so `definition` must itself have no root and length 0.
std::expected<TableRoot, TableError> TableTreeMut::create_table(std::string_view name,
                                                                const InternalTableDefinition& definition) {
  if (auto written = write_definition(name, definition); !written) {
    return std::unexpected(TableError(std::move(written.error())));
  }
  return TableRoot{std::nullopt, 0};
}

std::expected<std::vector<std::string>, StorageError> TableTreeMut::list_tables(TableKind kind) const {
  // Staged updates can be left out, since staging changes the root of a table and adds no name to
  // the directory.
  auto view = current_view();
  if (!view) return std::unexpected(std::move(view.error()));
  return view->list_tables(kind);
}

void TableTreeMut::stage_update_table_root(std::string_view name, std::optional<BtreeHeader> root,
                                           std::uint64_t length) {
  // Noted now for the flush, which needs to know whether the root page belongs to this
  // transaction. A later update for the same name replaces both the root and this mark. The name
  // is not checked here; the flush stops the program if the directory lacks it.
  const bool uncommitted = root && allocator_.uncommitted(root->root);
  pending_table_updates_.insert_or_assign(std::string(name), StagedUpdate{root, length, uncommitted});
}

void TableTreeMut::clear_pending_table_update(std::string_view name) {
  if (const auto staged = pending_table_updates_.find(name); staged != pending_table_updates_.end()) {
    pending_table_updates_.erase(staged);
  }
}

// Gives up the staged roots and closes the page tracker without writing anything to the directory.
// What the tracker returns is dropped. flush_and_close closes the tracker as well, so a tree is
// ended by one of the two, not both.
void TableTreeMut::clear_root_updates_and_close() {
  pending_table_updates_.clear();
  stored_.clear();
  if (auto closed = allocated_pages_->close(); !closed) {
    fatal(fmt::format("internal error: closing the page tracker failed: {}", closed.error().message()));
  }
}

std::expected<std::optional<BtreeHeader>, StorageError> TableTreeMut::finalized_root(
    const InternalTableDefinition& stored, const std::optional<BtreeHeader>& staged) {
  // A multimap holds subtrees with checksums of their own, so it takes a separate routine, which
  // receives the staged root even when that is absent or already committed.
  if (stored.kind() == TableKind::Multimap) {
    return finalize_tree_and_subtree_checksums(staged, stored.fixed_key_size(), stored.fixed_value_size(),
                                               allocator_, allocated_pages_.get());
  }
  // A committed root carries its final checksums already.
  if (!staged || !allocator_.uncommitted(staged->root)) return staged;
  UntypedBtreeMut tree{staged,       stored.fixed_key_size(),  stored.fixed_value_size(), allocator_,
                       freed_pages_, allocated_pages_.get(),   TreePlacement::UpperLevels};
  return tree.finalize_dirty_checksums();
}

std::expected<void, StorageError> TableTreeMut::flush_table_root_updates() {
  // Takes the whole map before the loop. After an error the remaining updates are gone, so a
  // second call would not pick up where the first stopped.
  const auto staged_updates = std::exchange(pending_table_updates_, {});
  for (const auto& [name, update] : staged_updates) {
    auto found = stored_definition(name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) fatal(fmt::format("internal error: staged table '{}' is missing from its directory", name));
    // A committed root equal to the stored one means that the table was staged without a change,
    // and the directory write is saved. An uncommitted root is always processed, because equal
    // headers do not show that its checksums are final.
    if (!update.root_uncommitted && update.root == (*found)->root()) continue;
    // Copied because write_definition below replaces the cache entry.
    InternalTableDefinition stored = **found;
    auto root = finalized_root(stored, update.root);
    if (!root) return std::unexpected(std::move(root.error()));
    // The staged root is replaced by the one returned from finalizing, so the directory records
    // final checksums.
    stored.set_header(*root, update.length);
    if (auto written = write_definition(name, stored); !written) return written;
  }
  return {};
}

// Moves pages of the table trees only, not those of the directory itself. New roots are staged,
// not written, so the directory stays unchanged during the walk, and a flush has to follow for
// them to take effect.
std::expected<void, StorageError> TableTreeMut::move_table_pages_below(PageNumber bound) {
  std::vector<PageNumber> freed;
  auto moved = for_each_table(*this, [&](const std::string& name, TableKind kind,
                                         const InternalTableDefinition& definition) -> std::expected<void, StorageError> {
    auto root = move_tree_pages_below(definition.root(), definition.fixed_key_size(), definition.fixed_value_size(),
                                      kind == TableKind::Multimap, bound, allocator_, *allocated_pages_, freed);
    if (!root) return std::unexpected(std::move(root.error()));
    // An empty result means that there is no new root to record. Moving pages adds and removes no
    // entries, so the length carries over.
    if (*root) stage_update_table_root(name, *root, definition.length());
    return {};
  });
  // Handed over after a failure too: the transaction aborts and forgets them.
  merge_freed_pages(*freed_pages_, freed);
  return moved;
}

std::expected<ClosedTableDirectory, StorageError> TableTreeMut::flush_and_close() {
  std::optional<StorageError> failure;
  std::optional<BtreeHeader> root;
  // The order matters: flushing writes table roots into the directory, so the directory's own
  // checksums can be finalized only afterwards. A failure is kept aside instead of returned, so
  // that the tracker below still gets closed.
  if (auto flushed = flush_table_root_updates(); !flushed) {
    failure = std::move(flushed.error());
  } else if (auto finalized = finalize_dirty_checksums(); !finalized) {
    failure = std::move(finalized.error());
  } else {
    root = *finalized;
  }
  // The tracker is closed whatever happened above, exactly once.
  auto allocated = allocated_pages_->close();
  // If closing fails too, its error is the one reported and the earlier failure is dropped.
  if (!allocated) return std::unexpected(std::move(allocated.error()));
  if (failure) return std::unexpected(std::move(*failure));

  auto freed = freed_pages_->lock();
  if (!freed) return std::unexpected(StorageError(freed.error()));
  // The exchange leaves the shared list empty, so the freed pages are handed over once.
  return ClosedTableDirectory{root, std::move(*allocated), std::exchange(**freed, {})};
}

std::expected<bool, TableError> TableTreeMut::delete_table(std::string_view name, TableKind kind) {
  // The lookup includes a staged root, so the pages freed below are those of the table's current
  // tree, not of an older one that the directory may still record. An absent table gives false;
  // the wrong kind gives an error.
  auto definition = get_table_untyped(name, kind);
  if (!definition) return std::unexpected(std::move(definition.error()));
  if (!*definition) return false;

  // A page reached twice (a damaged file whose branches share a child) is
  // freed once: freeing it twice would hand it out twice.
  std::vector<PageNumber> pages;
  std::unordered_set<PageNumber> seen;
  // Pages are only collected during the walk and freed after it, so no page is released while the
  // walk may still read it. A walk that fails frees nothing.
  auto visited = (*definition)->visit_all_pages(allocator_.mem(), ReadHint::Default,
                                                [&pages, &seen](std::span<const PageNumber> path)
                                                    -> std::expected<void, StorageError> {
                                                  if (seen.insert(path.back()).second) pages.push_back(path.back());
                                                  return {};
                                                });
  if (!visited) return std::unexpected(TableError(std::move(visited.error())));
  {
    // The directory tree shares this list, so the lock is given up at the end of the block, before
    // tree_.remove runs. Pages that cannot be freed at once are queued on it.
    auto freed = freed_pages_->lock_or_throw();
    for (const PageNumber page : pages) {
      // Pages of this transaction no reader can see: they go at once.
      if (!allocator_.free_if_uncommitted(page, *allocated_pages_)) freed->push_back(page);
    }
  }
  // A staged update left behind would make the next flush look for the deleted table and stop the
  // program.
  clear_pending_table_update(name);

  finalized_ = false;
  auto removed = tree_.remove(name);
  if (!removed) {
    stored_.clear();
    return std::unexpected(TableError(std::move(removed.error())));
  }
  // Records the name as absent, so the next lookup needs no read and get_or_create_table can
  // create the table afresh.
  stored_.insert_or_assign(std::string(name), std::nullopt);
  const bool deleted = removed->has_value();
  if (deleted) (*removed)->release();
  return deleted;
}

}  // namespace tarn
