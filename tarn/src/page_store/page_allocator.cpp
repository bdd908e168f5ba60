#include "tarn/detail/page_store/page_allocator.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {
constexpr std::string_view kPoisoned = "Poisoned internal lock: uncommitted pages";
}  // namespace

// ---- UncommittedPages ----

UncommittedPages::Bits* UncommittedPages::Pages::find(PageNumber page, bool create) {
  // Nearly every page has order 0, so the scan is short.
  for (Bits& bits : sets) {
    if (bits.region == page.region && bits.order == page.page_order) return &bits;
  }
  if (!create) return nullptr;
  sets.push_back(Bits{page.region, page.page_order, {}});
  return &sets.back();
}

void UncommittedPages::insert(PageNumber page) {
  bool present = false;
  {
    auto pages = pages_.lock_or_throw(kPoisoned);
    Bits& bits = *pages->find(page, true);
    const std::size_t word = page.page_index / 64;
    const std::uint64_t bit = std::uint64_t{1} << (page.page_index % 64);
    if (word >= bits.words.size()) bits.words.resize(std::max(word + 1, bits.words.size() * 2), 0);
    present = (bits.words[word] & bit) != 0;
    bits.words[word] |= bit;
  }
  // Raised after the lock is released: the set stays usable.
  if (present) fatal(fmt::format("internal error: page {} is already uncommitted", page));
}

bool UncommittedPages::remove(PageNumber page) {
  auto pages = pages_.lock_or_throw(kPoisoned);
  Bits* bits = pages->find(page, false);
  const std::size_t word = page.page_index / 64;
  const std::uint64_t bit = std::uint64_t{1} << (page.page_index % 64);
  if (bits == nullptr || word >= bits->words.size() || (bits->words[word] & bit) == 0) return false;
  bits->words[word] &= ~bit;
  return true;
}

bool UncommittedPages::contains(PageNumber page) {
  auto pages = pages_.lock_or_throw(kPoisoned);
  const Bits* bits = pages->find(page, false);
  const std::size_t word = page.page_index / 64;
  return bits != nullptr && word < bits->words.size() &&
         (bits->words[word] & (std::uint64_t{1} << (page.page_index % 64))) != 0;
}

std::unordered_set<PageNumber> UncommittedPages::take_all() {
  std::unordered_set<PageNumber> all;
  auto pages = pages_.lock_or_throw(kPoisoned);
  for (const Bits& bits : pages->sets) {
    for (std::size_t word = 0; word < bits.words.size(); ++word) {
      for (std::uint64_t rest = bits.words[word]; rest != 0; rest &= rest - 1) {
        const auto index = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(rest)));
        all.insert(PageNumber(bits.region, index, bits.order));
      }
    }
  }
  pages->sets = {};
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
