#pragma once

// Persistence of the page allocators in the "allocator_state" system table,
// so that a cleanly closed database opens without walking every tree.
//
//   key                 value
//   Region(i)           BuddyAllocator::to_vec() of region i, i = 0 .. n-1
//   RegionTracker       RegionTracker::to_vec()
//   TransactionId       u64 LE, the commit that saved the state
//
// A save reserves zero-filled placeholders first (the inserts may allocate
// pages and so change the allocators), then overwrites them in place with
// one consistent snapshot; overwriting allocates and frees nothing.

#include <cstdint>
#include <expected>
#include <memory>

#include "database/system_types.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {

using AllocatorStateTree = Btree<AllocatorStateKey, ByteSpan>;
using AllocatorStateTreeMut = BtreeMut<AllocatorStateKey, ByteSpan>;

inline constexpr std::string_view ALLOCATOR_STATE_TABLE = "allocator_state";

// True when the table's TransactionId entry names the last committed
// transaction. A missing entry, or one that is not 8 bytes, is false.
std::expected<bool, StorageError> is_valid_allocator_state(TransactionalMemory& mem, const AllocatorStateTree& tree);

// Installs the stored allocators and clears the in-memory recovery flag.
// False (nothing installed) when the stored state cannot be trusted: not
// valid, region entries that are not exactly 0 .. n-1, a damaged byte form,
// or allocators that do not fit the current layout. The caller then
// rebuilds the allocators by repair. Page read failures are returned.
std::expected<bool, StorageError> load_allocator_state(TransactionalMemory& mem, const AllocatorStateTree& tree);

// Inserts zero-filled placeholders of the sizes the current allocators
// need, and the TransactionId entry. Returns the region count n.
// REQUIRES: allocators loaded (InternalError otherwise).
std::expected<std::uint32_t, StorageError> reserve_allocator_state(TransactionalMemory& mem,
                                                                   AllocatorStateTreeMut& tree,
                                                                   TransactionId transaction_id);

// Overwrites the placeholders in place with the allocators as they are now.
// False when the layout no longer has n regions or a form outgrew its
// placeholder: the caller empties the table and reserves again.
// REQUIRES: every page of the tree was written by the running transaction.
std::expected<bool, StorageError> try_save_allocator_state(TransactionalMemory& mem, AllocatorStateTreeMut& tree,
                                                           std::uint32_t region_count);

// Discards the in-memory allocators unless disarmed: a commit that fails
// half-way leaves them describing pages it may or may not have written.
class AllocatorStateLatch {
 public:
  explicit AllocatorStateLatch(std::shared_ptr<TransactionalMemory> mem) noexcept : mem_(std::move(mem)) {}
  AllocatorStateLatch(const AllocatorStateLatch&) = delete;
  AllocatorStateLatch& operator=(const AllocatorStateLatch&) = delete;
  ~AllocatorStateLatch() {
    if (mem_) mem_->invalidate_allocator_state();
  }

  void disarm() noexcept { mem_.reset(); }

 private:
  std::shared_ptr<TransactionalMemory> mem_;
};

}  // namespace tarn
