#include "tarn/detail/page_store/writer_pages.h"

#include <bit>
#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {
// The header, offset tables and keys of a leaf of mid-sized values.
constexpr std::size_t kFindPrefetchBytes = 512;
// Below this many entries the list is not pruned: the next commit drains it.
constexpr std::size_t kPruneFrom = 1024;
// An offset that no slot has (it lies past 2^32 pages): never entered.
constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};

WriterPages::State state_of(const void* handle, const void* lent) noexcept {
  if (handle == nullptr) return WriterPages::State::Absent;
  return handle == lent ? WriterPages::State::Lent : WriterPages::State::Resting;
}
}  // namespace

SharedBuffer WriterPages::find(std::uint64_t offset, State* state) const noexcept {
  const std::atomic<void*>* entry = slots_.slot(offset);
  void* handle = entry != nullptr ? entry->load(std::memory_order_acquire) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  // The count update waits for its line; the page's first lines, which
  // every search reads next, are fetched beside it instead of after it.
  SharedBuffer::prefetch_handle(handle, kFindPrefetchBytes);
  return SharedBuffer::retain_handle(handle);
}

void WriterPages::prefetch_slot(std::uint64_t offset) const noexcept {
  if (const std::atomic<void*>* entry = slots_.slot(offset)) __builtin_prefetch(entry);
}

bool WriterPages::prefetch_buffer(std::uint64_t offset, std::size_t bytes) const noexcept {
  const std::atomic<void*>* entry = slots_.slot(offset);
  void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
  if (state_of(handle, lent_mark()) != State::Resting) return false;
  SharedBuffer::prefetch_handle_ahead(handle, bytes);
  return true;
}

SharedBuffer WriterPages::lend(std::uint64_t offset, State* state) {
  std::atomic<void*>* entry = slots_.slot(offset);
  void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  entry->store(lent_mark(), std::memory_order_release);
  return SharedBuffer::from_handle(handle);
}

void WriterPages::enter_lent(std::uint64_t offset) {
  std::atomic<void*>* entry = slots_.slot(offset, true);
  if (entry == nullptr || entry->load(std::memory_order_relaxed) != nullptr) {
    fatal("internal error: a page entered the writer's table twice");
  }
  if (entered_.size() >= kPruneFrom && entered_.size() >= 2 * present_) forget_departed();
  entered_.push_back(offset);
  ++present_;
  entry->store(lent_mark(), std::memory_order_release);
}

void WriterPages::forget_departed() {
  // The offsets kept so far, in an open-addressed table at least twice as
  // large as the present pages, which are all it can hold: a prune makes no
  // allocation per page, as a node-based set would, and a writer holding
  // many pages prunes with a few instructions per entry.
  const std::size_t capacity = std::bit_ceil(2 * present_ + 2);
  const int shift = 64 - std::countr_zero(capacity);
  std::vector<std::uint64_t> seen(capacity, kNoOffset);
  std::size_t kept = 0;
  for (const std::uint64_t offset : entered_) {
    const std::atomic<void*>* entry = slots_.slot(offset);
    if (entry == nullptr || entry->load(std::memory_order_relaxed) == nullptr) continue;
    std::size_t at = static_cast<std::size_t>((offset * 0x9E3779B97F4A7C15ULL) >> shift);
    while (seen[at] != kNoOffset && seen[at] != offset) at = (at + 1) & (capacity - 1);
    if (seen[at] == offset) continue;
    if (kept + 1 >= capacity) fatal("internal error: the writer's table holds more pages than it counts");
    seen[at] = offset;
    entered_[kept++] = offset;
  }
  entered_.resize(kept);
}

bool WriterPages::give_back(std::uint64_t offset, SharedBuffer buffer) noexcept {
  std::atomic<void*>* entry = slots_.slot(offset);
  if (entry == nullptr || entry->load(std::memory_order_relaxed) != lent_mark()) return false;
  entry->store(buffer.into_handle(), std::memory_order_release);
  return true;
}

SharedBuffer WriterPages::take(std::uint64_t offset, State* state) noexcept {
  std::atomic<void*>* entry = slots_.slot(offset);
  void* handle = entry != nullptr ? entry->load(std::memory_order_relaxed) : nullptr;
  *state = state_of(handle, lent_mark());
  if (*state != State::Resting) return SharedBuffer();
  entry->store(nullptr, std::memory_order_release);
  --present_;
  return SharedBuffer::from_handle(handle);
}

}  // namespace tarn
