#include "tarn/detail/page_store/page_allocator.h"

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {
constexpr std::string_view kShardPoisoned = "Poisoned internal lock: uncommitted pages shard";
}  // namespace

// ---- UncommittedPages ----

void UncommittedPages::insert(PageNumber page) {
  Shard& s = shard(page);
  const bool inserted = [&] {
    auto pages = s.pages.lock_or_throw(kShardPoisoned);
    const bool fresh = pages->try_emplace(page).second;
    s.count.store(static_cast<std::uint32_t>(pages->size()), std::memory_order_release);
    return fresh;
  }();
  // Raised outside the lock: the shard stays usable.
  if (!inserted) fatal(fmt::format("internal error: page {} is already uncommitted", page));
}

bool UncommittedPages::remove(PageNumber page) {
  Shard& s = shard(page);
  if (s.count.load(std::memory_order_acquire) == 0) return false;
  auto pages = s.pages.lock_or_throw(kShardPoisoned);
  const bool removed = pages->take(page).has_value();
  s.count.store(static_cast<std::uint32_t>(pages->size()), std::memory_order_release);
  return removed;
}

bool UncommittedPages::contains(PageNumber page) {
  Shard& s = shard(page);
  if (s.count.load(std::memory_order_acquire) == 0) return false;
  return s.pages.lock_or_throw(kShardPoisoned)->contains(page);
}

std::unordered_set<PageNumber> UncommittedPages::take_all() {
  std::unordered_set<PageNumber> all;
  for (Shard& s : shards_) {
    if (s.count.load(std::memory_order_acquire) == 0) continue;
    auto pages = s.pages.lock_or_throw(kShardPoisoned);
    pages->for_each([&](const PageNumber& page, Present&) { all.insert(page); });
    pages->clear_and_release();
    s.count.store(0, std::memory_order_release);
  }
  return all;
}

// ---- PageAllocator ----

PageAllocator::PageAllocator(std::shared_ptr<TransactionalMemory> mem, AllocationPolicy policy)
    : mem_(std::move(mem)), uncommitted_pages_(std::make_shared<UncommittedPages>()), policy_(policy) {}

std::expected<PageMut, StorageError> PageAllocator::allocate(std::uint64_t size, PageTracker& tracker) {
  auto page = mem_->allocate_helper(size, policy_ == AllocationPolicy::Lowest);
  if (!page) return page;
  const PageNumber number = page->get_page_number();
  try {
    tracker.insert(number);
  } catch (...) {
    // A tracker that refuses the page (closed) must not leak the block.
    { PageMut discard = std::move(*page); }
    PageTracker untracked(PageTracker::Policy::Disabled);
    mem_->free_helper(number, untracked);
    throw;
  }
  uncommitted_pages_->insert(number);
  return page;
}

void PageAllocator::free(PageNumber page, PageTracker& tracker) {
  uncommitted_pages_->remove(page);
  mem_->free_helper(page, tracker);
}

void PageAllocator::conditional_free(PageNumber page, PageTracker& tracker, std::vector<PageNumber>& freed) {
  if (uncommitted_pages_->remove(page)) {
    mem_->free_helper(page, tracker);
  } else {
    // Part of a commit that readers may still see.
    freed.push_back(page);
  }
}

bool PageAllocator::free_if_uncommitted(PageNumber page, PageTracker& tracker) {
  if (!uncommitted_pages_->remove(page)) return false;
  mem_->free_helper(page, tracker);
  return true;
}

bool PageAllocator::uncommitted(PageNumber page) { return uncommitted_pages_->contains(page); }

bool PageAllocator::remove_uncommitted(PageNumber page) { return uncommitted_pages_->remove(page); }

void PageAllocator::rollback_all() {
  PageTracker untracked(PageTracker::Policy::Disabled);
  for (PageNumber page : take_allocated_since_commit()) mem_->free_helper(page, untracked);
}

std::unordered_set<PageNumber> PageAllocator::take_allocated_since_commit() { return uncommitted_pages_->take_all(); }

void PageAllocator::adopt_unpersisted(std::unordered_set<PageNumber> pages) {
  for (PageNumber page : pages) {
    ensure(mem_->claim_unpersisted(page), "assertion failed: self.mem.claim_unpersisted(page)");
    uncommitted_pages_->insert(page);
  }
}

}  // namespace tarn
