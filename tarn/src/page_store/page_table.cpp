#include "tarn/detail/page_store/page_table.h"

namespace tarn {

PageTable::PageTable(std::uint64_t page_size) : slots_(page_size) {}

PageTable::~PageTable() {
  for (void* handle : retired_) SharedBuffer::from_handle(handle);
}

void PageTable::prefetch_slot(std::uint64_t offset) const noexcept {
  if (std::atomic<void*>* entry = slots_.slot(offset)) __builtin_prefetch(entry);
}

void PageTable::prefetch_buffer(std::uint64_t offset, std::size_t bytes) const noexcept {
  // No lookup count: the handle is only a prefetch address, never read
  // through, so its buffer may be withdrawn and released meanwhile.
  if (std::atomic<void*>* entry = slots_.slot(offset)) {
    if (void* handle = entry->load(std::memory_order_relaxed)) SharedBuffer::prefetch_handle(handle, bytes);
  }
}

void PageTable::publish(std::uint64_t offset, const SharedBuffer& buffer) {
  std::atomic<void*>* entry = slots_.slot(offset, true);
  if (entry == nullptr) return;
  SharedBuffer reference = buffer;
  if (void* old = entry->exchange(reference.into_handle(), std::memory_order_seq_cst)) retire(old);
}

void PageTable::withdraw(std::uint64_t offset) noexcept {
  std::atomic<void*>* entry = slots_.slot(offset);
  if (entry == nullptr) return;
  if (void* old = entry->exchange(nullptr, std::memory_order_seq_cst)) retire(old);
}

bool PageTable::may_hold(std::uint64_t offset) const noexcept {
  const std::atomic<void*>* entry = slots_.slot(offset);
  return entry == nullptr || entry->load(std::memory_order_acquire) != nullptr;
}

bool PageTable::lookups_running() const noexcept {
  for (const Stripe& stripe : stripes_) {
    if (stripe.lookups.load(std::memory_order_seq_cst) != 0) return true;
  }
  return false;
}

void PageTable::retire(void* handle) noexcept {
  // The slot no longer holds the handle, so only a lookup already past its
  // load can still reach it: with no lookup running, nobody can.
  if (!has_retired_.load(std::memory_order_acquire) && !lookups_running()) {
    SharedBuffer::from_handle(handle);
    return;
  }
  std::vector<void*> ready;
  {
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired_.push_back(handle);
    has_retired_.store(true, std::memory_order_release);
    if (lookups_running()) return;
    ready.swap(retired_);
    has_retired_.store(false, std::memory_order_release);
  }
  for (void* done : ready) SharedBuffer::from_handle(done);
}

}  // namespace tarn
