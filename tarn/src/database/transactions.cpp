/*
 * Carries a transaction from its first table open to its commit or abort. A write handle forwards
 * to one shared core, whose two mutex-guarded namespaces hold the data and system table trees
 * along with the pages they free or allocate. Opening a table records its name and hands out its
 * root; closing it stages the new root, and commit stores what was staged, so tables must be
 * closed before the commit. Writes held back per table are written before that table opens and
 * again before commit. A storage failure while opening poisons the core, which turns a later
 * commit into an abort. Readers look tables up in the directory root they began with, through an
 * optional shared cache.
 */
#include "tarn/transactions.h"

#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "database/allocator_state.h"
#include "database/commit.h"
#include "database/system_tables.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/database/write_transaction_core.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/found_tables.h"
#include "tarn/detail/tree_store/table_tree.h"

namespace tarn {

// ---------------------------------------------------------------- namespaces

TableNamespace::TableNamespace(std::optional<BtreeHeader> data_root,
                               std::shared_ptr<TransactionGuard> transaction_guard, PageAllocator allocator)
    : freed_pages(std::make_shared<FreedPageList>()),
      allocated_pages(std::make_shared<PageTracker>(PageTracker::Policy::Tracking)),
      table_tree(data_root, std::move(transaction_guard), std::move(allocator), freed_pages, allocated_pages) {}

// Frees the name for another open but stages nothing, so the caller decides whether the handle's
// root is kept. A name that is not open means the bookkeeping is broken, and that is fatal.
void TableNamespace::close_table_without_update(std::string_view name) {
  const auto open = open_tables.find(name);
  if (open == open_tables.end()) fatal(fmt::format("internal error: table '{}' was closed but is not open", name));
  open_tables.erase(open);
}

// The steps run so that a refused open leaves the open set as it was: the duplicate check comes
// before the tree is touched, and the name is recorded only once the root is in hand.
std::expected<TableRoot, TableError> TableNamespace::inner_open(std::string_view name, TableKind kind,
                                                                const TableTypes& types,
                                                                std::source_location location) {
  // One handle per table at a time: two would each stage a root at close, and the later one would
  // replace the other's changes. The error carries the place of the first open.
  if (const auto open = open_tables.find(name); open != open_tables.end()) {
    return std::unexpected(TableError::TableAlreadyOpen{std::string(name), open->second});
  }
  auto root = table_tree.get_or_create_table(name, kind, types);
  if (!root) return root;
  // The new handle carries the staged root from here on.
  table_tree.clear_pending_table_update(name);
  open_tables.emplace(std::string(name), location);
  return root;
}

// System pages get a freed list of their own, apart from the data tables' list, and their
// allocations go to a tracker with the Disabled policy. The guard is shared with the tree and also
// kept as a member.
SystemNamespace::SystemNamespace(std::optional<BtreeHeader> system_root,
                                 std::shared_ptr<TransactionGuard> transaction_guard, PageAllocator allocator)
    : system_freed_pages(std::make_shared<FreedPageList>()),
      table_tree(system_root, transaction_guard, std::move(allocator), system_freed_pages,
                 std::make_shared<PageTracker>(PageTracker::Policy::Disabled)),
      transaction_guard(std::move(transaction_guard)) {}

// ---------------------------------------------------------------- WriteTransactionCore

WriteTransactionCore::WriteTransactionCore(std::shared_ptr<TransactionGuard> transaction_guard,
                                           std::shared_ptr<TransactionTracker> tracker,
                                           std::shared_ptr<TransactionalMemory> mem,
                                           AllocationPolicy allocation_policy,
                                           std::shared_ptr<Mutex<DirectoryMemo>> memo)
    : tracker_(std::move(tracker)),
      mem_(std::move(mem)),
      transaction_guard_(std::move(transaction_guard)),
      memo_(std::move(memo)),
      transaction_id_(transaction_guard_->id()) {
  const PageAllocator allocator(mem_, allocation_policy);
  tables_ = std::make_unique<Mutex<TableNamespace>>(mem_->get_data_root(), transaction_guard_, allocator);
  system_tables_ = std::make_unique<Mutex<SystemNamespace>>(mem_->get_system_root(), transaction_guard_, allocator);
  savepoints_ = std::make_unique<Mutex<SavepointTransactionState>>();
  if (memo_) {
    // The memo is moved out and left empty, not copied. Only a successful commit fills it again,
    // so after an abort or a failed commit the next writer starts with no remembered definitions.
    DirectoryMemo known = std::exchange(*memo_->lock_or_throw(), {});
    // Each set of definitions is passed with the root it was taken under, since definitions
    // describe only the directory they came from.
    tables_->lock_or_throw()->table_tree.adopt_definitions(known.data_root, std::move(known.data));
    system_tables_->lock_or_throw()->table_tree.adopt_definitions(known.system_root, std::move(known.system));
  }
}

// Ends a transaction that was dropped without commit() or abort(). Both set finished_ before their
// work, so an ended transaction is not rolled back a second time here.
WriteTransactionCore::~WriteTransactionCore() {
  if (!finished_) {
    const bool failed = mem_->cache().io_failed();
    try {
      // Three cases: a healthy store gets a full abort; a failed store only drops the staged
      // roots; an exception unwinding through a healthy store skips both, and the staged work goes
      // when the trees are destroyed below.
      if (!failed && !thread_is_unwinding()) {
        (void)abort_inner();
      } else if (failed) {
        // A failed store frees nothing; only the staged work is dropped.
        tables_->lock_or_throw()->table_tree.clear_root_updates_and_close();
      }
    } catch (...) {
      // A release cannot report; the pages stay allocated until the next open.
    }
  }
  // Members are released in an explicit order. The system namespace shares the guard, so the guard
  // outlives its own reset here and lasts at least until system_tables_ is gone.
  tracker_.reset();
  mem_.reset();
  transaction_guard_.reset();
  tables_.reset();
  system_tables_.reset();
  savepoints_.reset();
}

// The tables lock is held for the whole open, so the duplicate check, the directory change and the
// recording of the name are one step to other threads.
std::expected<OpenedTable, TableError> WriteTransactionCore::open(std::string_view name, TableKind kind,
                                                                  const TableTypes& types,
                                                                  std::source_location location) {
  auto tables = tables_->lock_or_throw();
  auto root = tables->inner_open(name, kind, types, location);
  if (!root) {
    // Creating the table may have changed the directory half-way.
    if (const auto* storage = root.error().template get_if<StorageError>()) set_poisoned(storage->message());
    // Errors other than StorageError, such as a table that is already open, reach the caller
    // without poisoning, so the transaction can still commit.
    return std::unexpected(std::move(root.error()));
  }
  set_dirty(*tables);
  // The handle shares the namespace's page lists, so pages it frees or allocates are seen by this
  // transaction's commit without being copied back.
  return OpenedTable{*root, transaction_guard_, tables->table_tree.page_allocator(), tables->freed_pages,
                     tables->allocated_pages};
}

// Page allocations are tracked only for the sake of savepoints. If none exists when a table is
// opened, tracking is switched off, and nothing here switches it on again.
void WriteTransactionCore::set_dirty(TableNamespace& tables) {
  if (!tracker_->any_savepoint_exists()) tables.allocated_pages->disable();
}

void WriteTransactionCore::close_table(std::string_view name, const std::optional<BtreeHeader>& root,
                                       std::uint64_t length) {
  // A handle may outlive the commit or abort. Its close then changes nothing, as the staged roots
  // have already been stored or dropped.
  if (finished_) return;
  auto tables = tables_->lock_or_throw();
  // A poisoned transaction never commits: the handle's work is dropped with it.
  tables->close_table_without_update(name);
  // The name is released before this test, so a poisoned transaction still has no stale open
  // entry, while its root is left unstaged.
  if (!is_poisoned()) tables->table_tree.stage_update_table_root(name, root, length);
}

std::expected<std::vector<std::string>, StorageError> WriteTransactionCore::list_tables(TableKind kind) {
  return tables_->lock_or_throw()->table_tree.list_tables(kind);
}

PageAllocator WriteTransactionCore::page_allocator() {
  return tables_->lock_or_throw()->table_tree.page_allocator();
}

// Roots are staged only when a table closes, so going on with one open would leave its changes out
// of the commit. The message names just the first entry of the open set.
void WriteTransactionCore::ensure_no_open_tables(std::string_view operation) {
  auto tables = tables_->lock_or_throw();
  if (tables->open_tables.empty()) return;
  const auto& [name, location] = *tables->open_tables.begin();
  fatal(fmt::format("internal error: {} while table '{}' opened at {} is still open", operation, name,
                    format_source_location(location)));
}

std::expected<void, StorageError> WriteTransactionCore::abort() {
  // Set before the work, so that a table closed later returns at once and the destructor does not
  // abort again, even if abort_inner() fails.
  finished_ = true;
  return abort_inner();
}

// Drops the staged roots and this transaction's savepoints first, which needs no sound store, and
// gives the pages back last, only if the store has not failed.
std::expected<void, StorageError> WriteTransactionCore::abort_inner() {
  tables_->lock_or_throw()->table_tree.clear_root_updates_and_close();
  {
    auto savepoints = savepoints_->lock_or_throw();
    // The list is emptied before the loop runs, so a second pass through here cannot deallocate
    // the same savepoint twice.
    for (const auto& [savepoint, transaction] : std::exchange(savepoints->created_savepoints, {})) {
      tracker_->deallocate_savepoint(savepoint, transaction);
    }
    savepoints->deleted_savepoints.clear();
    savepoints->invalidated_savepoints.clear();
  }
  // After a failure the store's state is unknown: nothing is given back.
  if (auto sound = mem_->cache().check_failed(); !sound) return sound;
  // page_allocator() takes the tables lock itself, which is why the lock at the top of this method
  // is held for a single statement.
  page_allocator().rollback_all();
  return {};
}

// Keeps the first cause: after calls with "a" and then "b", the second finds the flag set and
// leaves "a" in place. Later failures are often just results of the first.
void WriteTransactionCore::set_poisoned(std::string_view cause) noexcept {
  try {
    auto kept = poison_cause_.lock_ignoring_poison();
    if (!poisoned_.load(std::memory_order_acquire)) *kept = std::string(cause);
    // Stored after the text and with release order, so a thread that sees the flag through an
    // acquire load also sees the cause.
    poisoned_.store(true, std::memory_order_release);
  } catch (...) {
    // Out of memory: the transaction is still poisoned, its cause unnamed.
    poisoned_.store(true, std::memory_order_release);
  }
}

// Open tables are ruled out before anything changes. A poisoned transaction is then aborted, and
// only a clean one enters the commit protocol.
std::expected<void, CommitError> WriteTransactionCore::commit() {
  ensure_no_open_tables("commit");
  finished_ = true;
  if (is_poisoned()) {
    // If the abort itself fails, its storage error is returned in place of the poison cause.
    if (auto aborted = abort_inner(); !aborted) return std::unexpected(CommitError(std::move(aborted.error())));
    return std::unexpected(CommitError::TransactionPoisoned{*poison_cause_.lock_ignoring_poison()});
  }
  // Armed for the whole protocol: any failure, or an internal error that
  // stops it, leaves allocators that may not match the file; they are
  // discarded and writers refused until a reopen repairs.
  AllocatorStateLatch latch(mem_);
  CommitParts parts{transaction_id_, mem_, tracker_, *tables_, *system_tables_, *savepoints_};
  auto committed = commit_transaction(parts, commit_settings_);
  if (committed) {
    // Disarmed before the memo is refilled, so an exception while filling it cannot discard
    // allocators that match the commit.
    latch.disarm();
    if (memo_) {
      DirectoryMemo known;
      // The definitions are gathered in a local memo and moved into the shared one in a single
      // step, so a failure between the two trees leaves the shared memo empty, not half filled.
      std::tie(known.data_root, known.data) = tables_->lock_or_throw()->table_tree.take_definitions();
      std::tie(known.system_root, known.system) = system_tables_->lock_or_throw()->table_tree.take_definitions();
      *memo_->lock_or_throw() = std::move(known);
    }
    return {};
  }
  // A failure after the commit point leaves the new state in force: the
  // caller must not think its changes lost (and retry them on top of it).
  if (committed.error().committed) return {};
  return std::unexpected(CommitError(std::move(committed.error().error)));
}

std::expected<std::optional<SavepointId>, StorageError> WriteTransactionCore::next_persistent_savepoint_id() {
  auto system = system_tables_->lock_or_throw();
  // The qualification is needed: unqualified, the name would find this member function and not the
  // free function. The system lock is held until the call returns.
  return tarn::next_persistent_savepoint_id(system->table_tree, mem_);
}

std::expected<std::vector<SavepointId>, StorageError> WriteTransactionCore::list_persistent_savepoints() {
  auto system = system_tables_->lock_or_throw();
  return tarn::list_persistent_savepoints(system->table_tree, mem_);
}

std::expected<std::optional<Savepoint>, StorageError> WriteTransactionCore::get_persistent_savepoint(SavepointId id) {
  auto system = system_tables_->lock_or_throw();
  return tarn::get_persistent_savepoint(system->table_tree, mem_, id, tracker_);
}

// ---------------------------------------------------------------- WriteTransaction

WriteTransaction::WriteTransaction(std::shared_ptr<TransactionGuard> transaction_guard,
                                   std::shared_ptr<TransactionTracker> tracker,
                                   std::shared_ptr<TransactionalMemory> mem, AllocationPolicy allocation_policy,
                                   std::shared_ptr<Mutex<DirectoryMemo>> memo)
    : core_(std::make_shared<WriteTransactionCore>(std::move(transaction_guard), std::move(tracker), std::move(mem),
                                                   allocation_policy, std::move(memo))) {}

// commit() and abort() reset core_, so later use of the handle stops here instead of following a
// null pointer.
WriteTransactionCore& WriteTransaction::core() const {
  ensure(core_ != nullptr, "internal error: use of a write transaction that has ended");
  return *core_;
}

std::expected<OpenedTable, TableError> WriteTransaction::open(std::string_view name, TableKind kind,
                                                              const TableTypes& types,
                                                              std::source_location location) {
  // Every open of a table passes here, so the table never shows without its kept writes.
  if (auto written = write_held(name); !written) return std::unexpected(TableError(std::move(written.error())));
  return core().open(name, kind, types, location);
}

// Keeps at most one entry per table: a second call for the same name replaces the writes where
// they stand, so the indices used by write_held_at() stay valid.
void WriteTransaction::hold_writes(std::string_view name, std::unique_ptr<HeldWrites> writes) {
  for (Held& held : held_) {
    if (held.table == name) {
      held.writes = std::move(writes);
      return;
    }
  }
  held_.push_back(Held{std::string(name), std::move(writes)});
}

// The pointer is borrowed. It dangles once hold_writes() replaces the entry, or commit() or
// abort() clears the list. Null means nothing is kept for the table.
HeldWrites* WriteTransaction::held_writes(std::string_view name) const noexcept {
  for (const Held& held : held_) {
    if (held.table == name) return held.writes.get();
  }
  return nullptr;
}

std::expected<void, StorageError> WriteTransaction::write_held(std::string_view name) {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].table == name) return write_held_at(i);
  }
  return {};
}

// The entry stays in the list after it is written, so write() runs at each open of the table and
// once more at commit, and must cope with having nothing left to do.
std::expected<void, StorageError> WriteTransaction::write_held_at(std::size_t i) {
  // Writing kept writes may open their own table, and open() leads back here. The flag makes that
  // inner call succeed at once, which ends the recursion.
  if (held_[i].writing || held_[i].writes == nullptr) return {};
  // By index: the write may keep writes for another table, growing held_.
  held_[i].writing = true;
  // Clears the flag on every way out, exceptions included. It holds the vector and an index, since
  // a reference to the element would dangle if held_ grew during the write.
  struct Done {
    std::vector<Held>& held;
    std::size_t i;
    ~Done() { held[i].writing = false; }
  } done{held_, i};
  return held_[i].writes->write(*this);
}

std::expected<void, StorageError> WriteTransaction::write_all_held() {
  // The size is read again each round, so writes kept during the loop are covered too: if writing
  // entry 0 adds entry 1, the size becomes 2 and the loop goes on to it.
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (auto written = write_held_at(i); !written) return written;
  }
  return {};
}

std::expected<std::vector<std::string>, StorageError> WriteTransaction::list_tables() {
  return core().list_tables(TableKind::Normal);
}

std::expected<std::vector<std::string>, StorageError> WriteTransaction::list_multimap_tables() {
  return core().list_tables(TableKind::Multimap);
}

TransactionId WriteTransaction::id() const { return core().id(); }

bool WriteTransaction::is_poisoned() const { return core().is_poisoned(); }

void WriteTransaction::set_durability(bool durable) { core().commit_settings().durable = durable; }

// Returns a live reference: changes count up to commit(), which passes these settings to the
// commit protocol.
CommitSettings& WriteTransaction::commit_settings() { return core().commit_settings(); }

std::expected<std::optional<SavepointId>, StorageError> WriteTransaction::next_persistent_savepoint_id() {
  return core().next_persistent_savepoint_id();
}

std::expected<std::vector<SavepointId>, StorageError> WriteTransaction::list_persistent_savepoints() {
  return core().list_persistent_savepoints();
}

std::expected<std::optional<Savepoint>, StorageError> WriteTransaction::get_persistent_savepoint(SavepointId id) {
  return core().get_persistent_savepoint(id);
}

std::expected<void, CommitError> WriteTransaction::commit() && {
  // Kept writes are part of the transaction: a failure to write them fails
  // the commit, and nothing of the transaction is stored.
  if (auto written = write_all_held(); !written) {
    (void)core().abort();  // the write's failure is the one reported
    // abort() has marked the core finished, so destroying it here does not roll back again.
    core_.reset();
    held_.clear();
    return std::unexpected(CommitError(std::move(written.error())));
  }
  // The kept writes are destroyed before the core commits, because the core treats a table still
  // open at that point as fatal.
  held_.clear();
  auto result = core().commit();
  // Ends the write transaction in the tracker, letting the next writer in.
  core_.reset();
  return result;
}

std::expected<void, StorageError> WriteTransaction::abort() && {
  held_.clear();  // kept writes go with the rest
  auto result = core().abort();
  // Drops the handle's core even when the abort failed, so the transaction cannot be used again.
  core_.reset();
  return result;
}

// ---------------------------------------------------------------- ReadTransaction

std::expected<ReadTransaction, StorageError> ReadTransaction::create(std::shared_ptr<TransactionalMemory> mem,
                                                                     std::shared_ptr<TransactionGuard> transaction_guard,
                                                                     std::shared_ptr<FoundTables> found_tables) {
  // mem is copied here because it is moved into the result below. The guard moves into the tree,
  // which from then on keeps the reader registered.
  auto table_tree = TableTree::create(mem->get_data_root(), ReadHint::Committed, std::move(transaction_guard), mem);
  if (!table_tree) return std::unexpected(std::move(table_tree.error()));
  return ReadTransaction(std::move(mem), std::make_unique<const TableTree>(std::move(*table_tree)),
                         std::move(found_tables));
}

ReadTransaction::ReadTransaction(std::shared_ptr<TransactionalMemory> mem, std::unique_ptr<const TableTree> table_tree,
                                 std::shared_ptr<FoundTables> found_tables) noexcept
    : mem_(std::move(mem)), table_tree_(std::move(table_tree)), found_tables_(std::move(found_tables)) {}

// The moves and the destructor are defined where TableTree is a complete type, which unique_ptr
// needs in order to destroy it.
ReadTransaction::ReadTransaction(ReadTransaction&&) noexcept = default;
ReadTransaction& ReadTransaction::operator=(ReadTransaction&&) noexcept = default;
ReadTransaction::~ReadTransaction() = default;

// Tries the shared cache first and the directory second. Without a cache, each lookup reads the
// directory.
std::expected<TableRoot, TableError> ReadTransaction::find(std::string_view name, TableKind kind,
                                                           const TableTypes& types) const {
  const std::optional<BtreeHeader>& directory = table_tree_->root();
  if (found_tables_) {
    // The directory root is part of the lookup, so an entry remembered under another commit's root
    // does not answer for this one.
    if (auto known = found_tables_->find(directory, name, kind, types)) return *known;
  }
  auto definition = table_tree_->get_table(name, kind, types);
  if (!definition) return std::unexpected(std::move(definition.error()));
  if (!*definition) return std::unexpected(TableError::TableDoesNotExist{std::string(name)});
  // The check refuses the other kind.
  if ((*definition)->kind() != kind) unreachable();
  const TableRoot found{(*definition)->root(), (*definition)->length()};
  // Only what was found: a missing table or a type mismatch is looked up
  // again and reported as the directory has it.
  if (found_tables_) found_tables_->remember(directory, name, kind, types, found);
  return found;
}

const std::shared_ptr<TransactionGuard>& ReadTransaction::transaction_guard() const noexcept {
  return table_tree_->transaction_guard();
}

// The id comes from the guard held by the tree, as this class stores no copy of either.
TransactionId ReadTransaction::id() const { return table_tree_->transaction_guard()->id(); }

}  // namespace tarn
