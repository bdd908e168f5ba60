#pragma once

// The commit protocol of a write transaction: turns what the transaction
// staged into the next committed state, records the pages it freed and
// allocated in the system tables, releases pages no reader can reach, and
// hands the new roots to the page manager (durably: a synced commit slot;
// non-durably: the in-memory view only, persisted by the next durable commit).
//
// The driver is commit_transaction(); each step below is one named stage.
// Lock order: `tables` and `system_tables` are never held together; under
// `system_tables` the savepoint state (briefly), the system freed list, the
// tracker and the page manager's locks may be taken.

#include <expected>
#include <memory>
#include <optional>

#include "tarn/detail/database/write_transaction_core.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/error.h"
#include "tarn/ids.h"
#include "tarn/transactions.h"

namespace tarn {

// The parts of a write transaction the commit works on.
struct CommitParts {
  TransactionId id;
  std::shared_ptr<TransactionalMemory> mem;
  std::shared_ptr<TransactionTracker> tracker;
  Mutex<TableNamespace>& tables;
  Mutex<SystemNamespace>& system_tables;
  Mutex<SavepointTransactionState>& savepoints;
};

// A failed commit. `committed`: the failure came after the new state was
// handed to the page manager (made durable, or made the latest non-durable
// commit), so the commit stands; only the clean-up after it failed.
struct CommitFailure {
  StorageError error;
  bool committed = false;
};

// Runs the protocol. On any failure the caller must discard the in-memory
// allocator state (it may describe pages the commit half wrote); a failure
// with `committed` set must still be reported to the caller as success.
std::expected<void, CommitFailure> commit_transaction(CommitParts& parts, CommitSettings settings);

// Applies the transaction's savepoint changes to the tracker.
void apply_savepoint_state_on_commit(Mutex<SavepointTransactionState>& savepoints, TransactionTracker& tracker);

}  // namespace tarn
