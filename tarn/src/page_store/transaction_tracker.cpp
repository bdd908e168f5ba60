/*
 * Hands out transaction ids, admits one write transaction at a time and counts the pins that keep
 * snapshots alive. Reads, persistent savepoints and non-durable commits pin through the same map,
 * so the oldest live read covers all three. The state sits behind one mutex, and a condition
 * variable wakes writers waiting for their turn. TransactionGuard ties a registration to an
 * object's lifetime: its destructor gives the pin or the write slot back, and runs a close that
 * was put off while the writer was live.
 */
#include "tarn/detail/page_store/transaction_tracker.h"

#include <source_location>
#include <string>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"

namespace tarn {

StorageError transaction_id_at_limit(TransactionId id) {
  return StorageError::corrupted(fmt::format("Transaction id {} is at its limit", id.value()));
}

namespace {

void ensure_same(TransactionId left, TransactionId right) {
  if (left != right) [[unlikely]] {
    fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right));
  }
}

}  // namespace

TransactionTracker::TransactionTracker(TransactionId transaction_counter) {
  state_.lock_or_throw()->transaction_counter = transaction_counter;
}

// A first pin creates the entry at zero and raises it to one. The caller must hold the lock, which
// the State reference implies.
void TransactionTracker::pin_snapshot(State& state, TransactionId id) { ++state.live_read_transactions[id]; }

void TransactionTracker::release_read(State& state, TransactionId id) {
  const auto entry = state.live_read_transactions.find(id);
  if (entry == state.live_read_transactions.end()) [[unlikely]] {
    fatal(fmt::format("internal error: {} is not a live read transaction", id));
  }
  // An entry goes away with its last pin, so each id left in the map is really in use and the
  // first one can serve as the oldest.
  if (--entry->second == 0) state.live_read_transactions.erase(entry);
}

std::expected<TransactionId, StorageError> TransactionTracker::start_write_transaction() {
  const auto location = std::source_location::current();
  auto state = state_.lock_or_throw(location);
  // A holder that failed may have left the state half-changed: stop waiting
  // as soon as the lock is poisoned.
  state.wait(live_write_transaction_available_,
             [&] { return !state->live_write_transaction.has_value() || state_.is_poisoned(); });
  if (state_.is_poisoned()) [[unlikely]] {
    fatal(fmt::format("Poisoned internal lock: {}", format_source_location(location)));
  }
  // Room is needed for two ids: the one taken below and the one reserve_transaction_id may take
  // while this writer is live. The check precedes any change, so a failure leaves no writer
  // registered.
  if (!state->transaction_counter.checked_add(2)) {
    return std::unexpected(transaction_id_at_limit(state->transaction_counter));
  }
  state->transaction_counter = state->transaction_counter.next();
  // With the counter at 7 the writer gets 8, and the counter stays at 8 until an id is reserved or
  // the next writer starts.
  state->live_write_transaction = state->transaction_counter;
  return state->transaction_counter;
}

std::shared_ptr<TransactionalMemory> TransactionTracker::end_write_transaction(TransactionId id) {
  auto state = state_.lock_or_throw();
  ensure(state->live_write_transaction.has_value(),
         "internal error: end_write_transaction without a live write transaction");
  ensure_same(*state->live_write_transaction, id);
  state->live_write_transaction.reset();
  // One wake-up is enough, as only one waiting writer can take the slot.
  live_write_transaction_available_.notify_one();
  // The parked page manager is handed out once and the field emptied. The caller acts on it after
  // this return has released the lock.
  return std::exchange(state->deferred_close, nullptr);
}

void TransactionTracker::reserve_transaction_id(TransactionId id, TransactionId writer_id) {
  auto state = state_.lock_or_throw();
  ensure(state->live_write_transaction.has_value(),
         "internal error: reserve_transaction_id without a live write transaction");
  ensure_same(*state->live_write_transaction, writer_id);
  // Only the next id in sequence is accepted: with writer 8 live and the counter at 8, that is 9.
  // The live writer keeps its own id.
  ensure_same(state->transaction_counter.next(), id);
  state->transaction_counter = id;
}

bool TransactionTracker::defer_close_if_write_transaction_live(std::shared_ptr<TransactionalMemory> page_manager) {
  auto state = state_.lock_or_throw();
  // False means nothing was stored and the close is not deferred. True means the page manager is
  // held here until end_write_transaction returns it.
  if (!state->live_write_transaction) return false;
  state->deferred_close = std::move(page_manager);
  return true;
}

std::expected<TransactionId, StorageError> TransactionTracker::register_read_transaction(
    TransactionalMemory& page_manager) {
  auto state = state_.lock();
  if (!state) return std::unexpected(StorageError(state.error()));
  // Read under the tracker's mutex so no commit can release the pages of
  // this snapshot between reading its id and pinning it.
  auto id = page_manager.get_last_committed_transaction_id();
  if (!id) return std::unexpected(std::move(id.error()));
  pin_snapshot(**state, *id);
  // Each successful call adds one pin, to be matched by one deallocate_read_transaction with the
  // same id; the error paths above add none.
  return *id;
}

void TransactionTracker::deallocate_read_transaction(TransactionId id) {
  auto state = state_.lock_or_throw();
  release_read(*state, id);
}

std::optional<TransactionId> TransactionTracker::oldest_live_read_transaction() {
  auto state = state_.lock_or_throw();
  if (state->live_read_transactions.empty()) return std::nullopt;
  return state->live_read_transactions.begin()->first;
}

bool TransactionTracker::has_read_transactions() {
  auto state = state_.lock_or_throw();
  std::uint64_t pins = 0;
  for (const auto& [id, count] : state->live_read_transactions) pins += count;
  // Each pending non-durable commit holds exactly one pin on its durable ancestor, so any surplus
  // belongs to reads or savepoints. Two pending commits and one reader give 3 pins against 2
  // commits, hence true.
  return pins > state->pending_non_durable_commits.size();
}

std::optional<TransactionId> TransactionTracker::oldest_live_read_nondurable_transaction() {
  auto state = state_.lock_or_throw();
  for (const auto& [id, count] : state->live_read_transactions) {
    // Wanted is the first id that is both pinned and itself a pending non-durable commit; a pinned
    // durable ancestor alone does not count.
    if (state->pending_non_durable_commits.contains(id)) return id;
  }
  return std::nullopt;
}

void TransactionTracker::register_non_durable_commit(TransactionId id, TransactionId durable_ancestor,
                                                     bool has_unprocessed_freed_pages) {
  auto state = state_.lock_or_throw();
  // The pin goes to the durable ancestor, not to the new commit, and keeps that snapshot counted
  // as live until clear_pending_non_durable_commits.
  pin_snapshot(*state, durable_ancestor);
  ensure(state->pending_non_durable_commits.emplace(id, durable_ancestor).second,
         "assertion failed: state.pending_non_durable_commits.insert(id, durable_ancestor).is_none()");
  if (has_unprocessed_freed_pages) state->unprocessed_freed_non_durable_commits.insert(id);
}

void TransactionTracker::clear_pending_non_durable_commits() {
  auto state = state_.lock_or_throw();
  auto pending = std::exchange(state->pending_non_durable_commits, {});
  // One release per commit undoes the pin from its registration, so an ancestor shared by three
  // commits loses three pins. The set of unprocessed commits is left as it is.
  for (const auto& [id, durable_ancestor] : pending) release_read(*state, durable_ancestor);
}

bool TransactionTracker::is_unprocessed_non_durable_commit(TransactionId id) {
  return state_.lock_or_throw()->unprocessed_freed_non_durable_commits.contains(id);
}

std::optional<TransactionId> TransactionTracker::oldest_unprocessed_non_durable_commit() {
  auto state = state_.lock_or_throw();
  if (state->unprocessed_freed_non_durable_commits.empty()) return std::nullopt;
  return *state->unprocessed_freed_non_durable_commits.begin();
}

void TransactionTracker::mark_non_durable_freed_pages_processed(TransactionId id) {
  state_.lock_or_throw()->unprocessed_freed_non_durable_commits.erase(id);
}

void TransactionTracker::mark_non_durable_freed_pages_processed(std::vector<TransactionId> ids) {
  auto state = state_.lock_or_throw();
  for (TransactionId id : ids) state->unprocessed_freed_non_durable_commits.erase(id);
}

bool TransactionTracker::any_savepoint_exists() { return !state_.lock_or_throw()->valid_savepoints.empty(); }

void TransactionTracker::register_persistent_savepoint(const Savepoint& savepoint) {
  auto state = state_.lock_or_throw();
  // A savepoint keeps its transaction's snapshot alive like a reader does; deallocate_savepoint
  // gives this pin back.
  pin_snapshot(*state, savepoint.transaction_id());
  state->valid_savepoints.insert_or_assign(savepoint.savepoint_id(), savepoint.transaction_id());
  state->persistent_savepoints.insert(savepoint.savepoint_id());
}

void TransactionTracker::deallocate_savepoint(SavepointId savepoint, TransactionId transaction) noexcept {
  try {
    {
      // This lock must end with the inner block, because deallocate_read_transaction takes the
      // same mutex again.
      auto state = state_.lock_or_throw();
      state->valid_savepoints.erase(savepoint);
      state->persistent_savepoints.erase(savepoint);
    }
    deallocate_read_transaction(transaction);
  } catch (const InternalError&) {
    // Thrown with the lock held or on a poisoned lock: either way the
    // tracker is poisoned now and its next user fails loudly.
  }
}

void TransactionTracker::invalidate_savepoints(std::set<SavepointId> savepoints) {
  auto state = state_.lock_or_throw();
  for (SavepointId savepoint : savepoints) {
    // Invalidation only forgets the ids. The snapshot pins stay until deallocate_savepoint, whose
    // own erase then finds nothing and does no harm.
    state->valid_savepoints.erase(savepoint);
    state->persistent_savepoints.erase(savepoint);
  }
}

void TransactionTracker::restore_savepoint_counter_state(SavepointId next_savepoint_id) {
  auto state = state_.lock_or_throw();
  // The counter may only be set while no savepoint is registered, so that it cannot be moved under
  // ids already in use.
  ensure(state->valid_savepoints.empty(), "assertion failed: state.valid_savepoints.is_empty()");
  ensure(state->persistent_savepoints.empty(), "assertion failed: state.persistent_savepoints.is_empty()");
  state->next_savepoint_id = next_savepoint_id;
}

std::optional<std::pair<SavepointId, TransactionId>> TransactionTracker::oldest_savepoint_excluding(
    const std::set<SavepointId>& excluded) {
  auto state = state_.lock_or_throw();
  for (const auto& [savepoint, transaction] : state->valid_savepoints) {
    if (!excluded.contains(savepoint)) return std::pair{savepoint, transaction};
  }
  return std::nullopt;
}

TransactionGuard::TransactionGuard(Kind kind, TransactionId id, std::shared_ptr<TransactionTracker> tracker) noexcept
    : kind_(kind), id_(id), tracker_(std::move(tracker)) {}

std::shared_ptr<TransactionGuard> TransactionGuard::read(TransactionId id,
                                                         std::shared_ptr<TransactionTracker> tracker) {
  ensure(tracker != nullptr, "internal error: read TransactionGuard without a tracker");
  return std::shared_ptr<TransactionGuard>(new TransactionGuard(Kind::Read, id, std::move(tracker)));
}

std::shared_ptr<TransactionGuard> TransactionGuard::write(TransactionId id,
                                                          std::shared_ptr<TransactionTracker> tracker) {
  ensure(tracker != nullptr, "internal error: write TransactionGuard without a tracker");
  return std::shared_ptr<TransactionGuard>(new TransactionGuard(Kind::Write, id, std::move(tracker)));
}

std::shared_ptr<TransactionGuard> TransactionGuard::untracked() {
  // There is no tracker behind this guard, so the destructor must not touch it, and id() refuses
  // to return the placeholder 0.
  return std::shared_ptr<TransactionGuard>(new TransactionGuard(Kind::Untracked, TransactionId(0), nullptr));
}

TransactionGuard::~TransactionGuard() {
  try {
    switch (kind_) {
      case Kind::Read:
        tracker_->deallocate_read_transaction(id_);
        break;
      case Kind::Write:
        // The write slot is freed before the deferred close runs, because that close needs write
        // transactions of its own and would otherwise wait for this one.
        if (auto page_manager = tracker_->end_write_transaction(id_)) {
          run_deferred_close(tracker_, std::move(page_manager));
        }
        break;
      case Kind::Untracked:
        break;
    }
  } catch (const InternalError&) {
    // A release cannot report; the failure poisoned the tracker, so its next
    // user fails instead.
  }
}

TransactionId TransactionGuard::id() const {
  ensure(kind_ != Kind::Untracked, "TransactionGuard::id() called on an untracked guard");
  return id_;
}

// run_deferred_close is defined with the database (database/database.cpp): it runs the
// maintenance commit, which needs write transactions.

}  // namespace tarn
