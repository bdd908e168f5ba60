#pragma once

// A page store for B-tree access tests: an in-memory page manager with
// loaded allocators and one simulated write transaction at a time.
// commit() makes every page written so far "committed" (a new page
// allocator, whose set of uncommitted pages starts empty), as far as the
// tree code can tell. Helpers write hand-made leaf and branch pages of
// u64 keys and u64 values.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/page_store_fixture.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/btree_page_read.h"
#include "tree_store/page_checksum.h"

namespace tarn::testing {

class TreeEnv {
 public:
  TreeEnv() : mem_(open()), allocator_(mem_, AllocationPolicy::Default) {}

  const std::shared_ptr<TransactionalMemory>& mem() const { return mem_; }
  PageAllocator& allocator() { return allocator_; }
  const std::shared_ptr<FreedPageList>& freed() const { return freed_; }
  const std::shared_ptr<PageTracker>& tracker() const { return tracker_; }
  const std::shared_ptr<TransactionGuard>& guard() const { return guard_; }

  // A writable handle over `root` in the running transaction.
  template <Key K, Value V>
  BtreeMut<K, V> tree(std::optional<BtreeHeader> root = std::nullopt) {
    return BtreeMut<K, V>(root, guard_, allocator_, freed_, tracker_);
  }

  // A read-only view of `root`.
  template <Key K, Value V>
  Btree<K, V> view(std::optional<BtreeHeader> root) {
    return ok(Btree<K, V>::create(root, ReadHint::Default, guard_, mem_));
  }

  // Ends the running transaction: its pages count as committed from now on.
  void commit() {
    allocator_ = PageAllocator(mem_, AllocationPolicy::Default);
    tracker_ = std::make_shared<PageTracker>(PageTracker::Policy::Tracking);
    freed_ = std::make_shared<FreedPageList>();
  }

  // A fresh page of the running transaction holding `bytes` (zero-padded).
  PageNumber write_page(ByteSpan bytes) {
    auto page = ok(allocator_.allocate(DEFAULT_PAGE_SIZE, *tracker_));
    const MutByteSpan out = page.memory_mut();
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return page.get_page_number();
  }

  // Overwrites a page's bytes from offset 0, committed or not; the way a
  // damaged file looks to the tree code.
  void overwrite(PageNumber page_number, std::size_t offset, ByteSpan bytes) {
    auto page = ok(mem_->get_page_mut(page_number));
    const MutByteSpan out = page.memory_mut();
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  // The image of a u64 -> u64 leaf holding `pairs`.
  static ByteVec leaf_image(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
    std::vector<std::array<std::byte, 8>> keys;
    std::vector<std::array<std::byte, 8>> values;
    for (const auto& [k, v] : pairs) {
      keys.push_back(ValueTraits<std::uint64_t>::as_bytes(k));
      values.push_back(ValueTraits<std::uint64_t>::as_bytes(v));
    }
    std::vector<LeafPair> items;
    for (std::size_t i = 0; i < pairs.size(); ++i) items.push_back(LeafPair{keys[i], values[i]});
    ByteVec image(leaf_page_size(items.size(), 16 * items.size(), 8, 8));
    if (!items.empty()) {
      write_leaf(image, items, 8, 8);
    } else {
      image[0] = std::byte{LEAF};
    }
    return image;
  }

  // The image of a u64-keyed branch over `children` (with the checksums they
  // carry) separated by `keys`.
  static ByteVec branch_image(const std::vector<BranchChild>& children, const std::vector<std::uint64_t>& keys) {
    std::vector<std::array<std::byte, 8>> stored;
    for (std::uint64_t key : keys) stored.push_back(ValueTraits<std::uint64_t>::as_bytes(key));
    std::vector<ByteSpan> spans(stored.begin(), stored.end());
    ByteVec image(branch_page_size(keys.size(), 8 * keys.size(), 8));
    write_branch(image, children, spans, 8);
    return image;
  }

  PageNumber leaf(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
    return write_page(leaf_image(pairs));
  }
  PageNumber branch(const std::vector<BranchChild>& children, const std::vector<std::uint64_t>& keys) {
    return write_page(branch_image(children, keys));
  }

  // A chain of `branches` one-key branches (separator 10): child 1 leads
  // down to the leaf {50: 500}, child 0 of each is one shared leaf {5: 1}.
  // Pages of the running transaction, recorded with DEFERRED_CHECKSUM.
  BtreeHeader branch_chain(std::size_t branches) {
    const PageNumber side = leaf({{5, 1}});
    PageNumber below = leaf({{50, 500}});
    for (std::size_t i = 0; i < branches; ++i) {
      below = branch({BranchChild{side, DEFERRED_CHECKSUM}, BranchChild{below, DEFERRED_CHECKSUM}}, {10});
    }
    return BtreeHeader{below, DEFERRED_CHECKSUM, 2};
  }

 private:
  static std::shared_ptr<TransactionalMemory> open() { return open_writable_in_memory().mem; }

  std::shared_ptr<TransactionalMemory> mem_;
  PageAllocator allocator_;
  std::shared_ptr<FreedPageList> freed_ = std::make_shared<FreedPageList>();
  std::shared_ptr<PageTracker> tracker_ = std::make_shared<PageTracker>(PageTracker::Policy::Tracking);
  std::shared_ptr<TransactionGuard> guard_ = TransactionGuard::untracked();
};

// The message of the InternalError that `call` throws, or "no error".
template <class F>
std::string internal_error_text(F&& call) {
  try {
    call();
  } catch (const InternalError& error) {
    return error.message();
  }
  return "no error";
}

// Page reads and checksum computations done by `call` on this thread.
template <class F>
BtreeAccessCounters count_work(F&& call) {
  const BtreeAccessCounters before = btree_access_counters();
  call();
  const BtreeAccessCounters after = btree_access_counters();
  return BtreeAccessCounters{after.page_reads - before.page_reads, after.pages_hashed - before.pages_hashed};
}

inline ByteVec u64_bytes(std::uint64_t value) {
  const auto bytes = ValueTraits<std::uint64_t>::as_bytes(value);
  return ByteVec(bytes.begin(), bytes.end());
}

}  // namespace tarn::testing
