/*
 * Checks that the page allocators' in-memory state survives being written into a tree in the same
 * store and loaded back. The round trips share one path: allocate pages, reserve entries, fill
 * them, finalize checksums to get a root, drop the in-memory allocators, load from the root and
 * compare byte forms. The tree's own pages come from the allocator being saved, so saving changes
 * what is saved. Other tests feed stale or damaged trees and expect false with nothing loaded.
 */
#include "database/allocator_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "lumora_base/testing/expected.h"
#include "support/page_store_fixture.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"

namespace tarn {
namespace {

// An in-memory page store with one running transaction whose pages the
// allocator-state tree is written into.
class AllocatorStateEnv {
 public:
  explicit AllocatorStateEnv(std::optional<std::uint64_t> region_size = std::nullopt)
      : mem_(testing::open_writable_in_memory({.region_size = region_size}).mem), allocator_(mem_, AllocationPolicy::Default) {}

  // Trees made here share the guard, allocator, freed list and tracker, so one opened on a saved
  // root carries on in the same transaction. Without a root the tree starts empty.
  AllocatorStateTreeMut tree(std::optional<BtreeHeader> root = std::nullopt) {
    return AllocatorStateTreeMut(root, guard_, allocator_, freed_, tracker_);
  }
  AllocatorStateTree view(std::optional<BtreeHeader> root) {
    return ok(AllocatorStateTree::create(root, ReadHint::Default, guard_, mem_));
  }
  void allocate_pages(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto page = ok(allocator_.allocate(4096, *tracker_));
    }
  }
  // Saves the allocators as of now into a new tree, as a commit with
  // `transaction_id` would; returns the finalized root.
  std::optional<BtreeHeader> save(TransactionId transaction_id) {
    auto tree = this->tree();
    // Placing the reserved entries can itself allocate pages and change the layout; the
    // reservation then no longer fits and the save returns false. Reserving again on the same tree
    // picks up the new region count, until a reservation fits.
    while (true) {
      const std::uint32_t regions = reserve_allocator_state(*mem_, tree, transaction_id).value();
      if (try_save_allocator_state(*mem_, tree, regions).value()) break;
    }
    // Finalizing comes last because the save writes into entries already in the tree, and the
    // checksums have to cover those final bytes.
    return tree.finalize_dirty_checksums().value();
  }
  // The stored forms of the in-memory allocators, region by region, tracker last.
  std::vector<ByteVec> allocator_forms() {
    return mem_->with_state([](InMemoryState& state) {
      std::vector<ByteVec> forms;
      if (!state.allocators) return forms;
      for (const auto& region : state.allocators->region_allocators) forms.push_back(region.to_vec());
      forms.push_back(state.allocators->region_tracker.to_vec());
      return forms;
    });
  }

  const std::shared_ptr<TransactionalMemory>& mem() const { return mem_; }

 private:
  // Declared before allocator_ because members are initialized in declaration order and the
  // constructor builds allocator_ from mem_.
  std::shared_ptr<TransactionalMemory> mem_;
  PageAllocator allocator_;
  std::shared_ptr<FreedPageList> freed_ = std::make_shared<FreedPageList>();
  std::shared_ptr<PageTracker> tracker_ = std::make_shared<PageTracker>(PageTracker::Policy::Tracking);
  std::shared_ptr<TransactionGuard> guard_ = TransactionGuard::untracked();
};

TransactionId last_committed(TransactionalMemory& mem) { return mem.get_last_committed_transaction_id().value(); }

TEST(AllocatorStateTest, SavedStateLoadsBackExactly) {
  AllocatorStateEnv env;
  env.allocate_pages(37);
  const auto root = env.save(last_committed(*env.mem()));
  // Taken after the save, since the tree's own pages were allocated during it and belong to the
  // stored state.
  const auto before = env.allocator_forms();

  // Without this drop the comparison below would pass on the allocators still in memory, even if
  // loading did nothing.
  env.mem()->invalidate_allocator_state();
  ASSERT_FALSE(env.mem()->allocator_state_loaded());
  ASSERT_TRUE(load_allocator_state(*env.mem(), env.view(root)).value());
  EXPECT_TRUE(env.mem()->allocator_state_loaded());
  EXPECT_EQ(env.allocator_forms(), before);
}

TEST(AllocatorStateTest, SeveralRegionsSaveOneEntryEachThenTrackerThenTransactionId) {
  AllocatorStateEnv env(std::uint64_t{1} << 20);
  std::uint32_t regions = 0;
  for (int round = 0; round < 64; ++round) {
    env.allocate_pages(64);
    const DatabaseLayout layout = env.mem()->with_state([](InMemoryState& s) { return s.header.layout(); });
    regions = layout.num_regions();
    // A round takes 64 pages of 4096 bytes, 256 KiB, so a 1 MiB region holds at most four rounds.
    // Three full regions plus a trailing one make the four asserted below.
    if (layout.num_full_regions() >= 3 && layout.trailing_region_layout()) break;
  }
  ASSERT_GE(regions, 4u);
  const auto root = env.save(last_committed(*env.mem()));
  // The reservation itself may have grown the file; the save covers the layout it ended with.
  regions = env.mem()->with_state([](InMemoryState& s) { return s.header.layout().num_regions(); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->length, regions + 2u);

  auto range = BtreeCursorRange::from_bounds(EncodedBound::unbounded(), EncodedBound::unbounded(), root,
                                             env.mem(), ReadHint::Default,
                                             tree_types_of<AllocatorStateKey, ByteSpan>());
  std::vector<AllocatorStateKey> keys;
  // Walking from the front yields keys in stored order, so the comparison fixes the order as well
  // as the set: regions by rising index, then tracker, then id.
  while (auto entry = range.next_from(RangeSide::Front).value()) {
    keys.push_back(ValueTraits<AllocatorStateKey>::from_bytes(entry->key()));
  }
  std::vector<AllocatorStateKey> expected;
  for (std::uint32_t i = 0; i < regions; ++i) expected.push_back(AllocatorStateKey::for_region(i));
  expected.push_back(AllocatorStateKey::region_tracker());
  expected.push_back(AllocatorStateKey::transaction_id());
  EXPECT_EQ(keys, expected);

  const auto before = env.allocator_forms();
  env.mem()->invalidate_allocator_state();
  ASSERT_TRUE(load_allocator_state(*env.mem(), env.view(root)).value());
  EXPECT_EQ(env.allocator_forms(), before);
}

TEST(AllocatorStateTest, StateIsValidOnlyForTheLastCommit) {
  AllocatorStateEnv env;
  const TransactionId last = last_committed(*env.mem());
  const auto current = env.save(last);
  EXPECT_TRUE(is_valid_allocator_state(*env.mem(), env.view(current)).value());

  AllocatorStateEnv stale_env;
  // The id is one past the last commit while the contents are intact, so only the id can make this
  // state invalid.
  const auto stale = stale_env.save(TransactionId(last.value() + 1));
  EXPECT_FALSE(is_valid_allocator_state(*stale_env.mem(), stale_env.view(stale)).value());
  stale_env.mem()->invalidate_allocator_state();
  EXPECT_FALSE(load_allocator_state(*stale_env.mem(), stale_env.view(stale)).value());
  EXPECT_FALSE(stale_env.mem()->allocator_state_loaded());
}

// A stored state with a region missing, a damaged form or a damaged id is
// rejected, so that opening repairs instead of trusting it.
TEST(AllocatorStateTest, DamagedStoredStateIsRejectedNotLoaded) {
  struct Case {
    const char* name;
    std::function<void(AllocatorStateTreeMut&)> damage;
  };
  const std::vector<Case> cases = {
      {"region gap",
       [](AllocatorStateTreeMut& tree) {
         // Region 0 moved to index 1: entries 1.. without 0.
         ByteVec form;
         {
           auto found = tree.get(AllocatorStateKey::for_region(0)).value();
           form.assign(found->bytes().begin(), found->bytes().end());
         }
         ASSERT_TRUE(tree.remove(AllocatorStateKey::for_region(0)).has_value());
         ASSERT_TRUE(tree.insert(AllocatorStateKey::for_region(1), ByteSpan(form)).has_value());
       }},
      {"region form damaged",
       [](AllocatorStateTreeMut& tree) {
         const ByteVec junk(7, std::byte{0xFF});
         ASSERT_TRUE(tree.insert(AllocatorStateKey::for_region(0), ByteSpan(junk)).has_value());
       }},
      {"tracker missing",
       [](AllocatorStateTreeMut& tree) { ASSERT_TRUE(tree.remove(AllocatorStateKey::region_tracker()).has_value()); }},
      {"transaction id not 8 bytes",
       [](AllocatorStateTreeMut& tree) {
         const ByteVec id(4, std::byte{0});
         ASSERT_TRUE(tree.insert(AllocatorStateKey::transaction_id(), ByteSpan(id)).has_value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllocatorStateEnv env;
    env.allocate_pages(3);
    const auto saved = env.save(last_committed(*env.mem()));
    auto tree = env.tree(saved);
    c.damage(tree);
    // Checksums are finalized again after the damage, so the tree itself is well formed and the
    // load has to notice the bad contents rather than a checksum mismatch.
    const auto damaged = tree.finalize_dirty_checksums().value();
    env.mem()->invalidate_allocator_state();
    const auto loaded = load_allocator_state(*env.mem(), env.view(damaged));
    // Rejection is a successful call that returns false, so an error here would be a different
    // failure.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(*loaded);
    EXPECT_FALSE(env.mem()->allocator_state_loaded());
  }
}

TEST(AllocatorStateTest, SaveRefusesAPlaceholderThatIsTooShortAndOverwritesALongerOne) {
  AllocatorStateEnv env;
  auto tree = env.tree();
  const std::uint32_t regions = reserve_allocator_state(*env.mem(), tree, last_committed(*env.mem())).value();
  // One byte cannot hold the tracker's form, and the save writes within the reserved entry instead
  // of enlarging it, so it returns false.
  const ByteVec tiny(1, std::byte{0});
  ASSERT_TRUE(tree.insert(AllocatorStateKey::region_tracker(), ByteSpan(tiny)).has_value());
  EXPECT_FALSE(try_save_allocator_state(*env.mem(), tree, regions).value());
  EXPECT_FALSE(try_save_allocator_state(*env.mem(), tree, regions + 1).value());

  // A placeholder longer than the form is overwritten in place and still loads.
  auto longer = env.tree();
  const std::uint32_t n = reserve_allocator_state(*env.mem(), longer, last_committed(*env.mem())).value();
  const auto forms = env.allocator_forms();
  // allocator_forms() puts the tracker last, so back() gives the length that this placeholder
  // exceeds by 40 bytes.
  const ByteVec padded(forms.back().size() + 40, std::byte{0});
  ASSERT_TRUE(longer.insert(AllocatorStateKey::region_tracker(), ByteSpan(padded)).has_value());
  ASSERT_TRUE(try_save_allocator_state(*env.mem(), longer, n).value());
  const auto root = longer.finalize_dirty_checksums().value();
  const auto before = env.allocator_forms();
  env.mem()->invalidate_allocator_state();
  EXPECT_TRUE(load_allocator_state(*env.mem(), env.view(root)).value());
  EXPECT_EQ(env.allocator_forms(), before);
}

TEST(AllocatorStateTest, LatchDiscardsAllocatorsUnlessDisarmed) {
  AllocatorStateEnv env;
  { AllocatorStateLatch(env.mem()).disarm(); }
  // The latch acts in its destructor, which has already run here; disarming it first kept the
  // allocators.
  EXPECT_TRUE(env.mem()->allocator_state_loaded());
  { AllocatorStateLatch latch(env.mem()); }
  // This latch left its block still armed, as on an early exit, so the allocators were dropped.
  EXPECT_FALSE(env.mem()->allocator_state_loaded());
}

}  // namespace
}  // namespace tarn
