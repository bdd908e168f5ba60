#pragma once

// Tests' one way into the internals of the engine's public classes.

#include <memory>

#include "tarn/database.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/transaction_tracker.h"

namespace tarn::testing {

struct Access {
  static const std::shared_ptr<TransactionalMemory>& page_manager(const Database& db) noexcept { return db.mem_; }
  static const std::shared_ptr<TransactionTracker>& tracker(const Database& db) noexcept { return db.tracker_; }
};

}  // namespace tarn::testing
