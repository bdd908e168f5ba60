#include "tarn/detail/page_store/page_allocator.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/page_store/page_tracker.h"

namespace tarn {

namespace {
constexpr std::string_view kRunsPoisoned = "Poisoned internal lock: commit runs";

// Room a run block keeps, beyond the pages a commit starts with, for the
// system pages the commit writes itself.
constexpr std::size_t kRunSpare = 4;
}  // namespace

// ---- CommitRuns ----

class CommitRuns {
 public:
  // Pages [start, end) of a region are reserved; [low, high) of them are
  // handed out, upwards until the block is used up, then the run grows at
  // either end while the page there is free.
  struct Run {
    std::uint32_t region;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t low;
    std::uint32_t high;
  };
  struct State {
    bool active = false;
    std::uint8_t order = 0;  // of the first block of a run
    std::vector<Run> runs;

    bool holds(PageNumber page) const {
      return std::ranges::any_of(runs, [&](const Run& run) {
        return page.region == run.region && page.page_order == 0 && page.page_index >= run.start &&
               page.page_index < run.end;
      });
    }
  };

  Mutex<State> state;
};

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
    const std::lock_guard lock(mutex_);
    Bits& bits = *pages_.find(page, true);
    const std::size_t word = page.page_index / 64;
    const std::uint64_t bit = std::uint64_t{1} << (page.page_index % 64);
    if (word >= bits.words.size()) bits.words.resize(std::max(word + 1, bits.words.size() * 2), 0);
    present = (bits.words[word] & bit) != 0;
    bits.words[word] |= bit;
    if (!present) ++pages_.count;
  }
  // Raised after the lock is released: the set stays usable.
  if (present) fatal(fmt::format("internal error: page {} is already uncommitted", page));
}

bool UncommittedPages::remove(PageNumber page) {
  const std::lock_guard lock(mutex_);
  Bits* bits = pages_.find(page, false);
  const std::size_t word = page.page_index / 64;
  const std::uint64_t bit = std::uint64_t{1} << (page.page_index % 64);
  if (bits == nullptr || word >= bits->words.size() || (bits->words[word] & bit) == 0) return false;
  bits->words[word] &= ~bit;
  --pages_.count;
  return true;
}

bool UncommittedPages::contains(PageNumber page) {
  const std::lock_guard lock(mutex_);
  const Bits* bits = pages_.find(page, false);
  const std::size_t word = page.page_index / 64;
  return bits != nullptr && word < bits->words.size() &&
         (bits->words[word] & (std::uint64_t{1} << (page.page_index % 64))) != 0;
}

std::size_t UncommittedPages::size() {
  const std::lock_guard lock(mutex_);
  return pages_.count;
}

std::unordered_set<PageNumber> UncommittedPages::take_all() {
  std::unordered_set<PageNumber> all;
  const std::lock_guard lock(mutex_);
  for (const Bits& bits : pages_.sets) {
    for (std::size_t word = 0; word < bits.words.size(); ++word) {
      for (std::uint64_t rest = bits.words[word]; rest != 0; rest &= rest - 1) {
        const auto index = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(rest)));
        all.insert(PageNumber(bits.region, index, bits.order));
      }
    }
  }
  pages_.sets = {};
  pages_.count = 0;
  return all;
}

void UncommittedPages::clear() {
  const std::lock_guard lock(mutex_);
  pages_.sets = {};
  pages_.count = 0;
}

// ---- PageAllocator ----

PageAllocator::PageAllocator(std::shared_ptr<TransactionalMemory> mem, AllocationPolicy policy)
    : mem_(std::move(mem)),
      uncommitted_pages_(std::make_shared<UncommittedPages>()),
      runs_(std::make_shared<CommitRuns>()),
      policy_(policy),
      page_size_(mem_->get_page_size()) {}

std::expected<PageMut, StorageError> PageAllocator::allocate_page(std::uint64_t size, PageTracker& tracker,
                                                                  bool zero_fill) {
  auto page = mem_->allocate_helper(size, zero_fill);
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
  const std::unordered_set<PageNumber> pages = take_allocated_since_commit();
  mem_->free_pages(std::vector<PageNumber>(pages.begin(), pages.end()), untracked);
}

std::unordered_set<PageNumber> PageAllocator::take_allocated_since_commit() { return uncommitted_pages_->take_all(); }

void PageAllocator::clear_allocated_since_commit() { uncommitted_pages_->clear(); }

void PageAllocator::adopt_unpersisted(std::unordered_set<PageNumber> pages) {
  for (PageNumber page : pages) {
    ensure(mem_->claim_unpersisted(page), "assertion failed: self.mem.claim_unpersisted(page)");
    uncommitted_pages_->insert(page);
  }
}

// ---- Placement ----

void PageAllocator::begin_placement() {
  // The trim at close packs pages low on purpose; large commits come out in
  // file order already and would only pay for the copies.
  if (policy_ != AllocationPolicy::Default) return;
  const std::size_t pages = uncommitted_count();
  if (pages > kPlacedCommitPages) return;
  auto runs = runs_->state.lock_or_throw(kRunsPoisoned);
  if (runs->active || !runs->runs.empty()) fatal("internal error: a placement began twice");
  runs->active = true;
  runs->order = static_cast<std::uint8_t>(std::bit_width(pages + kRunSpare - 1));  // the smallest holding them
}

void PageAllocator::end_placement() {
  std::vector<PageNumber> unused;
  {
    auto runs = runs_->state.lock_or_throw(kRunsPoisoned);
    for (const CommitRuns::Run& run : runs->runs) {
      for (std::uint32_t i = run.start; i < run.low; ++i) unused.emplace_back(run.region, i, 0);
      for (std::uint32_t i = run.high; i < run.end; ++i) unused.emplace_back(run.region, i, 0);
    }
    runs->active = false;
    runs->runs.clear();
  }
  // Never written nor recorded anywhere: they only go back to the allocators.
  PageTracker untracked(PageTracker::Policy::Disabled);
  mem_->free_pages(unused, untracked);
}

std::expected<PageMut, StorageError> PageAllocator::move_to_run(PageMut page, PageTracker& tracker) {
  const PageNumber old_number = page.get_page_number();
  if (old_number.page_order != 0) return page;
  PageNumber number;
  {
    auto runs = runs_->state.lock_or_throw(kRunsPoisoned);
    if (!runs->active || runs->holds(old_number)) return page;
    const auto next_of = [&](CommitRuns::Run& run) -> std::optional<std::uint32_t> {
      if (run.high < run.end) return run.high++;
      if (mem_->reserve_page(PageNumber(run.region, run.end, 0))) {
        ++run.end;
        return run.high++;
      }
      if (run.start > 0 && mem_->reserve_page(PageNumber(run.region, run.start - 1, 0))) {
        --run.start;
        return --run.low;
      }
      return std::nullopt;
    };
    std::optional<std::uint32_t> index;
    if (!runs->runs.empty()) index = next_of(runs->runs.back());
    if (!index) {
      // A smaller block when no block of the wanted size is free; none at
      // all, and the pages stay where they are rather than grow the file.
      std::optional<PageNumber> block;
      for (std::uint8_t order = runs->order; !block && order > 0; --order) block = mem_->reserve_block(order);
      if (!block) {
        runs->active = false;
        return page;
      }
      const std::uint32_t start = block->page_index << block->page_order;
      runs->runs.push_back(
          CommitRuns::Run{block->region, start, start + (std::uint32_t{1} << block->page_order), start, start});
      index = next_of(runs->runs.back());
    }
    number = PageNumber(runs->runs.back().region, *index, 0);
  }
  auto moved = mem_->blank_page_mut(number);
  // On failure the page stays counted as handed out and is never freed: a
  // failed commit discards the allocators anyway.
  if (!moved) return std::unexpected(std::move(moved.error()));
  const std::span<const std::byte> from = page.memory();
  const std::span<std::byte> to = moved->memory_mut();
  if (from.size() != to.size()) fatal(fmt::format("internal error: page {} and run page {} differ in size", old_number, number));
  std::memcpy(to.data(), from.data(), from.size());
  tracker.insert(number);
  uncommitted_pages_->insert(number);
  {
    // The old page is returned before it is freed: a lent page cannot be.
    PageMut released = std::move(page);
  }
  free(old_number, tracker);
  return moved;
}

std::expected<PageImpl, StorageError> PageAllocator::get_page(PageNumber page, ReadHint hint,
                                                             const BackendPageCheck* check) const {
  return mem_->get_page(page, hint, check);
}

std::expected<PageMut, StorageError> PageAllocator::get_page_mut(PageNumber page) const {
  return mem_->get_page_mut(page);
}

void PageAllocator::prefetch_page(PageNumber page, bool index_only, std::size_t bytes) const noexcept {
  mem_->prefetch_page(page, index_only, bytes, ReadHint::Default);
}

}  // namespace tarn
