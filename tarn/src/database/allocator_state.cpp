#include "database/allocator_state.h"

#include <optional>
#include <utility>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"

namespace tarn {

namespace {

ByteVec key_bytes(const AllocatorStateKey& key) {
  const auto stored = ValueTraits<AllocatorStateKey>::as_bytes(key);
  return ByteVec(stored.begin(), stored.end());
}

// The allocators' forms as they stand, taken under the state lock so that
// they describe one moment.
struct AllocatorSnapshot {
  std::uint32_t region_count = 0;
  std::vector<ByteVec> regions;
  ByteVec region_tracker;
};

AllocatorSnapshot snapshot_allocators(TransactionalMemory& mem) {
  return mem.with_state([](InMemoryState& state) {
    if (!state.allocators) fatal("allocators have not been loaded yet");
    AllocatorSnapshot snapshot;
    snapshot.region_count = state.header.layout().num_regions();
    ensure(snapshot.region_count <= state.allocators->region_allocators.size(),
           "assertion failed: an allocator for every region");
    snapshot.regions.reserve(snapshot.region_count);
    for (std::uint32_t i = 0; i < snapshot.region_count; ++i) {
      snapshot.regions.push_back(state.allocators->region_allocators[i].to_vec());
    }
    snapshot.region_tracker = state.allocators->region_tracker.to_vec();
    return snapshot;
  });
}

// Whether stored allocators can be brought to `layout` without losing a page
// in use: every region of the layout is stored, full regions keep their size,
// and whatever the layout gave up is free in the stored state.
bool fits_layout(const Allocators& allocators, const DatabaseLayout& layout) {
  const std::uint32_t regions = layout.num_regions();
  if (regions == 0 || allocators.region_allocators.size() < regions) return false;
  if (allocators.region_tracker.len() < allocators.region_allocators.size()) return false;
  const std::uint32_t capacity = layout.full_region_layout().num_pages();
  for (std::size_t i = 0; i < allocators.region_allocators.size(); ++i) {
    const BuddyAllocator& allocator = allocators.region_allocators[i];
    const std::uint64_t in_use = allocator.len() - allocator.trailing_free_pages();
    if (allocator.len() > capacity) return false;
    if (i >= regions) {
      if (in_use != 0) return false;  // a region given up must be empty
      continue;
    }
    const std::uint32_t pages = layout.region_layout(static_cast<std::uint32_t>(i)).num_pages();
    if (i + 1 < regions && allocator.len() != pages) return false;
    // The last region may have shrunk after the save, never grown.
    if (i + 1 == regions && (allocator.len() < pages || in_use > pages)) return false;
  }
  return true;
}

// Overwrites the stored value of `key` in place; false when the stored value
// is too short for `bytes`.
std::expected<bool, StorageError> overwrite_entry(AllocatorStateTreeMut& tree, const AllocatorStateKey& key,
                                                  const ByteVec& bytes) {
  {
    auto stored = tree.get(key);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) fatal("assertion failed: allocator-state placeholder present");
    if ((*stored)->bytes().size() < bytes.size()) return false;
  }
  auto written = tree.insert_inplace(key, ByteSpan(bytes));
  if (!written) return std::unexpected(std::move(written.error()));
  return true;
}

}  // namespace

std::expected<bool, StorageError> is_valid_allocator_state(TransactionalMemory& mem, const AllocatorStateTree& tree) {
  std::optional<std::uint64_t> saved_by;
  {
    auto found = tree.get(AllocatorStateKey::transaction_id());
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return false;
    const ByteSpan bytes = (*found)->bytes();
    if (bytes.size() != 8) return false;  // damaged on disk: rebuild rather than trust it
    saved_by = load_le<std::uint64_t>(bytes, 0);
  }
  auto last = mem.get_last_committed_transaction_id();
  if (!last) return std::unexpected(std::move(last.error()));
  return *saved_by == last->value();
}

std::expected<bool, StorageError> load_allocator_state(TransactionalMemory& mem, const AllocatorStateTree& tree) {
  auto valid = is_valid_allocator_state(mem, tree);
  if (!valid) return std::unexpected(std::move(valid.error()));
  if (!*valid) return false;
  const auto& root = tree.get_root();
  if (!root) return false;

  // Region entries must be exactly 0 .. n-1: a gap would shift every later
  // region's allocator onto the wrong region.
  std::vector<BuddyAllocator> regions;
  auto range = BtreeCursorRange::from_bounds(
      EncodedBound::included(key_bytes(AllocatorStateKey::for_region(0))),
      EncodedBound::included(key_bytes(AllocatorStateKey::for_region(UINT32_MAX))), root,
      tree.untyped().mem(), tree.untyped().hint(), tree_types_of<AllocatorStateKey, ByteSpan>());
  while (true) {
    auto entry = range.next_from(RangeSide::Front);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) break;
    const ByteSpan key = (*entry)->key();
    if (key.size() != ALLOCATOR_STATE_KEY_LEN || load_le<std::uint32_t>(key, 1) != regions.size()) return false;
    auto allocator = BuddyAllocator::from_bytes((*entry)->value());
    if (!allocator) return false;
    regions.push_back(std::move(*allocator));
  }

  std::optional<RegionTracker> tracker;
  {
    auto found = tree.get(AllocatorStateKey::region_tracker());
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return false;
    auto decoded = RegionTracker::from_bytes((*found)->bytes());
    if (!decoded) return false;
    tracker.emplace(std::move(*decoded));
  }

  auto allocators = Allocators::from_parts(std::move(*tracker), std::move(regions));
  if (!allocators) return false;
  const DatabaseLayout layout = mem.with_state([](InMemoryState& state) { return state.header.layout(); });
  if (!fits_layout(*allocators, layout)) return false;
  mem.install_loaded_allocators(std::move(*allocators));
  return true;
}

std::expected<std::uint32_t, StorageError> reserve_allocator_state(TransactionalMemory& mem,
                                                                   AllocatorStateTreeMut& tree,
                                                                   TransactionId transaction_id) {
  // Measure under the lock, insert after it: the inserts allocate pages.
  struct Lengths {
    std::vector<std::size_t> regions;
    std::size_t tracker = 0;
  };
  const Lengths lengths = [&] {
    const AllocatorSnapshot snapshot = snapshot_allocators(mem);
    Lengths out;
    for (const ByteVec& region : snapshot.regions) out.regions.push_back(region.size());
    out.tracker = snapshot.region_tracker.size();
    return out;
  }();

  const auto insert_zeroed = [&](const AllocatorStateKey& key, std::size_t length) -> std::expected<void, StorageError> {
    const ByteVec zeros(length, std::byte{0});
    auto previous = tree.insert(key, ByteSpan(zeros));
    if (!previous) return std::unexpected(std::move(previous.error()));
    return {};
  };
  for (std::size_t i = 0; i < lengths.regions.size(); ++i) {
    auto inserted = insert_zeroed(AllocatorStateKey::for_region(static_cast<std::uint32_t>(i)), lengths.regions[i]);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  if (auto inserted = insert_zeroed(AllocatorStateKey::region_tracker(), lengths.tracker); !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  const auto id = transaction_id.to_le_bytes();
  if (auto previous = tree.insert(AllocatorStateKey::transaction_id(), ByteSpan(id)); !previous) {
    return std::unexpected(std::move(previous.error()));
  }
  return static_cast<std::uint32_t>(lengths.regions.size());
}

std::expected<bool, StorageError> try_save_allocator_state(TransactionalMemory& mem, AllocatorStateTreeMut& tree,
                                                           std::uint32_t region_count) {
  // The snapshot is taken under the state lock; the overwrites that follow
  // allocate and free nothing, and only this transaction allocates, so the
  // allocators still match it when the last byte is written.
  const AllocatorSnapshot snapshot = snapshot_allocators(mem);
  if (snapshot.region_count != region_count) return false;
  for (std::uint32_t i = 0; i < region_count; ++i) {
    auto written = overwrite_entry(tree, AllocatorStateKey::for_region(i), snapshot.regions[i]);
    if (!written || !*written) return written;
  }
  return overwrite_entry(tree, AllocatorStateKey::region_tracker(), snapshot.region_tracker);
}

}  // namespace tarn
