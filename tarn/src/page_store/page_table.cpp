#include "tarn/detail/page_store/page_table.h"

#include <functional>
#include <thread>

namespace tarn {

namespace {

std::size_t this_thread_stripe(std::size_t stripes) noexcept {
  thread_local const std::size_t stripe = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return stripe % stripes;
}

}  // namespace

PageTable::PageTable(std::uint64_t page_size) : slots_(page_size) {}

PageTable::~PageTable() {
  for (void* handle : retired_) SharedBuffer::from_handle(handle);
}

SharedBuffer PageTable::find(std::uint64_t offset, std::size_t len) const noexcept {
  std::atomic<std::uint64_t>& lookups = stripes_[this_thread_stripe(kStripes)].lookups;
  // The count covers the step from loading the slot to taking a reference;
  // a withdrawn buffer is not released while any count is up (see retire).
  lookups.fetch_add(1, std::memory_order_seq_cst);
  SharedBuffer found;
  if (std::atomic<void*>* entry = slots_.slot(offset)) {
    void* handle = entry->load(std::memory_order_seq_cst);
    if (handle != nullptr && SharedBuffer::handle_size(handle) == len) found = SharedBuffer::retain_handle(handle);
  }
  lookups.fetch_sub(1, std::memory_order_release);
  return found;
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
