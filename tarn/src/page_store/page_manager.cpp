/*
 * Hands out, reads, frees and commits the pages of one database file, and opens or creates that
 * file. Shared state sits behind two locks: state_ holds the header, its two commit slots and the
 * allocators, while unpersisted_state_ tracks what non-durable commits left behind; the code here
 * takes them one after the other, never nested. Pages come from per-region buddy allocators found
 * through a tracker, and the file grows when no region has room. A durable commit fills the
 * secondary slot, makes it primary on disk and then publishes the new header in memory. Allocation
 * and freeing need allocators to be reset or installed first.
 */
#include "tarn/detail/page_store/page_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

constexpr std::string_view kWhat = "database size";

// Comes to 4 GiB, or 1048576 pages of 4 KiB. create() takes the smaller of the chosen size and
// MAX_PAGES_PER_REGION pages, so small pages can give smaller regions than this.
constexpr std::uint64_t kDefaultRegionSize = std::uint64_t{1} << 32;
constexpr std::string_view kAllocatorsMissing = "allocators have not been loaded yet";

StorageError order_too_large(PageNumber page) {
  return StorageError::corrupted(
      fmt::format("Page {} has order greater than the maximum of {}", page, unsigned{MAX_MAX_PAGE_ORDER}));
}

// Shared by the read check, which knows only the size of a full region, and by
// mark_page_allocated, which passes the trailing region's own page count when the page lies there.
StorageError past_region_end(PageNumber page, std::uint64_t capacity) {
  return StorageError::corrupted(
      fmt::format("Page {} extends past the end of its region, which has {} pages", page, capacity));
}

// How many regions r, from 0, end below 2^64: page_size + (r + 1) *
// region_size. None for a size that does not hold its header.
std::uint64_t fitting_regions(std::uint64_t region_size, std::uint64_t region_header_size,
                              std::uint64_t page_size) noexcept {
  if (region_size == 0 || region_header_size > region_size) return 0;
  // Region r fits when page_size + (r + 1) * region_size stays within UINT64_MAX, so the quotient
  // is a count and the last usable index is one less. With 4 KiB pages and 4 GiB regions it gives
  // 4294967295. Subtracting page_size first keeps the sum itself from wrapping.
  return (UINT64_MAX - page_size) / region_size;
}

// An open failure that is not an OS error: carries its own text.
DatabaseError invalid_data(std::string message) {
  return DatabaseError(StorageError(IoError(IoErrorKind::InvalidData, std::move(message))));
}

// Every path that allocates or frees goes through here, so using the allocators before
// reset_allocator_state or install_loaded_allocators, or after invalidate_allocator_state, stops
// with a fatal error. The caller must hold the state_ lock for as long as it uses the reference.
Allocators& loaded(InMemoryState& state) {
  if (!state.allocators) fatal(std::string(kAllocatorsMissing));
  return *state.allocators;
}

// A region number outside the allocators is fatal here, not an error result. Code that gets page
// numbers from the file compares the region with the header first, as mark_page_allocated does.
BuddyAllocator& region_allocator(Allocators& allocators, std::uint32_t region) {
  if (region >= allocators.region_allocators.size()) {
    fatal(fmt::format("internal error: region {} has no allocator ({} regions)", region,
                      allocators.region_allocators.size()));
  }
  return allocators.region_allocators[region];
}

// Order of the smallest block of whole pages holding `size` bytes.
std::uint8_t order_for(std::uint64_t size, std::uint64_t page_size) {
  if (page_size == 0) fatal("internal error: page size of 0");
  // Rounds up by testing the remainder, because adding page_size - 1 to a size near 2^64 would
  // wrap.
  const std::uint64_t pages = size / page_size + (size % page_size != 0 ? 1 : 0);
  // bit_width(pages - 1) is the base-2 logarithm rounded up: 5 pages give bit_width(4) = 3, a
  // block of 8 pages, while exactly 4 pages give bit_width(3) = 2. Zero or one page is handled
  // apart, since pages - 1 would wrap for zero.
  const std::uint64_t order = pages <= 1 ? 0 : std::bit_width(pages - 1);
  if (order > MAX_MAX_PAGE_ORDER) {
    fatal(fmt::format("internal error: a request of {} bytes exceeds the largest page", size));
  }
  return static_cast<std::uint8_t>(order);
}

}  // namespace

// ---- Shrink policy ----

std::optional<DatabaseLayout> shrunk_layout(const DatabaseLayout& layout, std::uint32_t trailing_free,
                                            ShrinkPolicy policy) {
  // Only the last region can lose pages, since the file can be cut only at its end. That region is
  // the trailing one if there is one, otherwise the last full region.
  const bool has_trailing = layout.trailing_region_layout().has_value();
  const std::uint32_t regions = layout.num_regions();
  const std::uint32_t pages = layout.region_layout(regions - 1).num_pages();
  const std::uint32_t free = trailing_free;
  std::uint32_t release = 0;
  switch (policy) {
    case ShrinkPolicy::Never:
      return std::nullopt;
    case ShrinkPolicy::Default:
      // Half of the last region must be free before anything is given back, and then only half of
      // the free run goes, which leaves room for new pages without growing again at once. With
      // 1000 pages and 600 free at the end, 300 are released and 700 stay. A wholly free last
      // region goes entirely, but only if another region remains.
      if (free == 0 || free < pages / 2) return std::nullopt;
      release = (regions >= 2 && free == pages) ? pages : free / 2;
      break;
    case ShrinkPolicy::Maximum:
      if (free == 0) return std::nullopt;
      // Takes the whole free run, but a lone region keeps at least one page: with 1000 pages all
      // free and no other region, 999 are released.
      release = (regions >= 2 && free == pages) ? pages : std::min(free, pages - 1);
      break;
  }
  const RegionLayout& full = layout.full_region_layout();
  const auto remainder = [&](std::uint32_t left) -> std::optional<RegionLayout> {
    // A region left with no pages is dropped from the layout, not kept as a trailing region of
    // size zero.
    if (left == 0) return std::nullopt;
    return RegionLayout(left, full.header_pages(), full.page_size());
  };
  if (has_trailing) return DatabaseLayout(layout.num_full_regions(), full, remainder(pages - release));
  // The last full region turns into the trailing one: three full regions of 1024 pages that
  // release 200 become two full regions and a trailing region of 824 pages. If all 1024 go, just
  // the two full regions remain.
  return DatabaseLayout(layout.num_full_regions() - 1, full, remainder(pages - release));
}

// ---- Growth ----

DatabaseLayout grown_layout(const DatabaseLayout& layout, std::uint8_t order) {
  const RegionLayout& full_region = layout.full_region_layout();
  const std::uint64_t page_size = full_region.page_size();
  const std::uint64_t max_pages = full_region.num_pages();
  const std::uint64_t full = layout.num_full_regions();
  const std::uint64_t trailing =
      layout.trailing_region_layout() ? layout.trailing_region_layout()->num_pages() : 0;
  const std::uint64_t need = checked_mul(std::uint64_t{1} << order, page_size, kWhat);
  const std::uint64_t region_bytes = checked_mul(max_pages, page_size, kWhat);

  std::uint64_t wanted = 0;
  if (full == 0) {
    // One partial region: the data area at least doubles.
    const std::uint64_t current = checked_mul(trailing, page_size, kWhat);
    // The second term matters for large requests. Blocks are aligned to their own size, so an
    // added stretch of twice the need holds one whole aligned block wherever the old end fell.
    // With 100 pages and a request for 64, doubling gives 200 but the second term 228, so 228
    // pages are asked for.
    wanted = std::max(checked_mul(current, 2, kWhat), current + checked_mul(need, 2, kWhat));
  } else if (trailing > 0) {
    // Complete the trailing region when that leaves room to spare, else add one more.
    const bool room_to_complete = checked_mul(max_pages - trailing, page_size, kWhat) > checked_mul(need, 2, kWhat);
    // Example with regions of 1024 pages, two full ones and a trailing one of 900: 124 pages are
    // left to complete it. A 32-page request needs more than 64 and gets three full regions; a
    // 64-page request needs more than 128, so four are asked for.
    wanted = checked_mul(full + (room_to_complete ? 1 : 2), region_bytes, kWhat);
  } else {
    wanted = checked_mul(full + 1, region_bytes, kWhat);
  }
  return DatabaseLayout::calculate(wanted, full_region.num_pages(), full_region.header_pages(),
                                   full_region.page_size());
}

// ---- UnpersistedState ----

bool UnpersistedState::claim(PageNumber page) {
  // True means that the page came from a non-durable commit and now belongs to the caller alone.
  // Membership is erased in the same step that tests it, so a second claim of the same page
  // returns false and the page cannot be freed twice this way.
  if (unpersisted_pages.erase(page) == 0) return false;
  post_commit_allocations.erase(page);
  // allocation_txn is the reverse index of unpersisted_allocations: it finds the owning
  // transaction without a search through every set. Both must change together, and a page indexed
  // to a transaction without a set is treated as an internal error.
  if (auto it = allocation_txn.find(page); it != allocation_txn.end()) {
    const TransactionId txn = it->second;
    allocation_txn.erase(it);
    auto entry = unpersisted_allocations.find(txn);
    if (entry == unpersisted_allocations.end()) fatal("allocation_txn points to a missing entry");
    entry->second.erase(page);
    // No transaction keeps an empty set, so the map that take_unpersisted_allocations hands over
    // lists only transactions that still own pages.
    if (entry->second.empty()) unpersisted_allocations.erase(entry);
  }
  return true;
}

// ---- Opening ----

TransactionalMemory::TransactionalMemory(Passkey, DatabaseHeader header, std::uint64_t region_size,
                                         std::uint64_t region_header_size, std::unique_ptr<PagedCachedFile> storage,
                                         std::uint32_t page_size)
    : state_(InMemoryState{std::move(header), std::nullopt, false}),
      region_size_(region_size),
      region_header_size_(region_header_size),
      region_data_pages_((region_size - region_header_size) / page_size),
      fitting_regions_(fitting_regions(region_size, region_header_size, page_size)),
      storage_(std::move(storage)),
      page_size_(page_size) {}

// Puts the header at offset 0 through the page cache. Durability comes from the flush that callers
// make afterwards, and the order of those flushes is what the commit and open protocols rest on.
std::expected<void, StorageError> TransactionalMemory::write_header_bytes(
    PagedCachedFile& storage, const std::array<std::byte, DB_HEADER_SIZE>& bytes) {
  auto page = storage.write(0, DB_HEADER_SIZE, /*overwrite=*/true);
  if (!page) return std::unexpected(std::move(page.error()));
  // mutable_bytes_unchecked does not look for other holders, so uniqueness is tested first;
  // writing into a shared buffer would change bytes under whoever else holds it.
  if (!page->buffer().is_unique()) fatal("internal error: header buffer is shared while it is written");
  std::memcpy(page->buffer().mutable_bytes_unchecked().data(), bytes.data(), bytes.size());
  return {};
}

// Opens an existing file, or lays out an empty one first and then reads it back through the same
// path. The result has no allocators yet, so the caller has to reset or install them before it can
// allocate. A bad file gives an error result, whereas unfit page or region sizes trip an ensure.
std::expected<std::shared_ptr<TransactionalMemory>, DatabaseError> TransactionalMemory::create(
    std::unique_ptr<StorageBackend> backend, const Builder& settings, OnEmpty on_empty) {
  const std::uint64_t page_size = settings.page_size;
  const std::optional<std::uint64_t> requested_region_size = settings.region_size;
  const std::uint64_t cache_size = settings.cache_size;
  // The header is read and written as one piece at the start of the file, so a single page must be
  // able to hold all of it.
  ensure(std::has_single_bit(page_size) && page_size >= DB_HEADER_SIZE,
         "assertion failed: page_size.is_power_of_two() && page_size >= DB_HEADER_SIZE");
  ensure(page_size <= UINT32_MAX, "internal error: page size exceeds 32 bits");
  const std::uint64_t region_size =
      std::min(checked_mul(page_size, std::uint64_t{MAX_PAGES_PER_REGION}, kWhat), requested_region_size.value_or(kDefaultRegionSize));
  ensure(std::has_single_bit(region_size), "assertion failed: region_size.is_power_of_two()");

  auto storage = std::make_unique<PagedCachedFile>(std::move(backend), page_size, cache_size);
  const auto fail = [](StorageError error) { return std::unexpected(DatabaseError(std::move(error))); };

  // A file without the magic is refused like any other damaged header: it
  // is no database this engine can read, whether it never was one or its
  // first bytes were damaged.
  const auto not_a_database = [] {
    return std::unexpected(DatabaseError(StorageError::corrupted("Not a tarn database: magic number mismatch")));
  };
  auto file_len = storage->backend_len();
  if (!file_len) return fail(std::move(file_len.error()));
  // Length decides the case: long enough for the magic means it must match, shorter but not empty
  // is refused as damaged, and only a length of zero may become a new database.
  if (*file_len >= MAGICNUMBER.size()) {
    auto magic = storage->read_direct(0, MAGICNUMBER.size());
    if (!magic) return fail(std::move(magic.error()));
    if (!std::equal(magic->begin(), magic->end(), MAGICNUMBER.begin())) return not_a_database();
  } else if (*file_len > 0) {
    return not_a_database();
  } else if (on_empty == OnEmpty::Refuse) {
    return std::unexpected(invalid_data("Database file is empty and creating a new database was not requested"));
  } else {
    // Room for the allocator state, rounded up to whole pages.
    const std::uint64_t tracker_len = RegionTracker(INITIAL_TRACKED_REGIONS, REGION_TRACKER_ORDERS).to_vec().size();
    // For example, with 4 KiB pages a tracker of 5000 bytes reserves 8192.
    const std::uint64_t reserved = (tracker_len + page_size - 1) / page_size * page_size;
    // With 4 KiB pages ten pages are only 40960 bytes, so the 1 MiB minimum decides; from 128 KiB
    // pages on, ten pages are the larger.
    const std::uint64_t wanted = std::max<std::uint64_t>(10 * page_size, 1048576) + reserved;
    const std::uint64_t capacity = region_size / page_size;
    ensure(capacity <= UINT32_MAX, "internal error: region page capacity exceeds 32 bits");
    const DatabaseLayout layout = DatabaseLayout::calculate(wanted, static_cast<std::uint32_t>(capacity), 0,
                                                            static_cast<std::uint32_t>(page_size));
    auto len = storage->backend_len();
    if (!len) return fail(std::move(len.error()));
    if (*len < layout.len()) {
      if (auto resized = storage->resize(layout.len()); !resized) return fail(std::move(resized.error()));
    }
    DatabaseHeader header = DatabaseHeader::with_layout(layout, TransactionHeader(std::nullopt, std::nullopt,
                                                                                  TransactionId(0)));
    header.two_phase_commit = true;
    // Without the magic first: an initialisation cut short leaves a file
    // that later opens refuse instead of misreading.
    for (bool include_magic : {false, true}) {
      if (auto written = write_header_bytes(*storage, header.to_bytes(include_magic)); !written) {
        return fail(std::move(written.error()));
      }
      if (auto flushed = storage->flush(); !flushed) return fail(std::move(flushed.error()));
    }
  }

  // A file just created is read back and checked like any other, so both cases yield their header
  // from the bytes in the file.
  auto bytes = storage->read_direct(0, DB_HEADER_SIZE);
  if (!bytes) return fail(std::move(bytes.error()));
  auto unrepaired = UnrepairedDatabaseHeader::from_bytes(
      std::span<const std::byte, DB_HEADER_SIZE>(bytes->data(), DB_HEADER_SIZE), static_cast<std::uint32_t>(page_size));
  if (!unrepaired) return std::unexpected(std::move(unrepaired.error()));

  file_len = storage->backend_len();
  if (!file_len) return fail(std::move(file_len.error()));
  // When recovery is required, the chosen primary slot and the layout derived
  // from the file length stay in memory: the first header write carries them
  // (the repair's, or begin_writable's), and an open that stops before it,
  // a refused or aborted repair, leaves the file exactly as it found it.
  auto header = std::move(*unrepaired).finalize(*file_len);
  if (!header) return std::unexpected(std::move(header.error()));

  ensure(header->region_max_data_pages > 0, "assertion failed: num_pages > 0");
  const DatabaseLayout layout = header->layout();
  file_len = storage->backend_len();
  if (!file_len) return fail(std::move(file_len.error()));
  // Page offsets, growth and shrinking are all worked out from the layout, so a file of any other
  // length stops the open here before a page is touched.
  if (*file_len != layout.len()) {
    fatal(fmt::format("internal error: file length {} differs from the layout's {}", *file_len, layout.len()));
  }
  const std::uint64_t region_size_bytes = layout.full_region_size();
  const std::uint64_t region_header_bytes = layout.region_header_size();
  return std::make_shared<TransactionalMemory>(Passkey{}, std::move(*header), region_size_bytes, region_header_bytes,
                                               std::move(storage), static_cast<std::uint32_t>(page_size));
}

// ---- Pages ----

std::optional<StorageError> TransactionalMemory::read_past_region_end() {
  // Returns a copy of the first past-the-end error that get_page met, or nothing if there was
  // none. Nothing here clears it, so a caller can still ask after the failing read's own error is
  // gone.
  return *read_past_region_end_.lock_or_throw(kPastRegionEndPoisoned);
}

std::expected<void, StorageError> TransactionalMemory::check_page_number(PageNumber page) const {
  // The order is tested before the shift below, because shifting a 64-bit value by 64 or more is
  // undefined.
  if (page.page_order > MAX_MAX_PAGE_ORDER) return std::unexpected(order_too_large(page));
  // No page is ever allocated past its region's end; read there, it would be
  // bytes of the next region (as with a damaged region size in a file that
  // needs repair), and a page of another size the cache may hold already.
  if ((std::uint64_t{page.page_index} + 1) << page.page_order > region_data_pages_) {
    return std::unexpected(past_region_end(page, region_data_pages_));
  }
  return {};
}

std::expected<PageImpl, StorageError> TransactionalMemory::get_page(PageNumber page, ReadHint hint,
                                                                   const BackendPageCheck* check) {
  if (!within_region(page)) [[unlikely]] {
    if (auto checked = check_page_number(page); !checked) {
      if (page.page_order <= MAX_MAX_PAGE_ORDER) {  // so past its region's end
        // Only the first such error is kept; later ones still go back to their callers but do not
        // replace it. An order that is too large is returned without being recorded.
        auto first = read_past_region_end_.lock_or_throw(kPastRegionEndPoisoned);
        if (!*first) *first = checked.error();
      }
      return std::unexpected(std::move(checked.error()));
    }
  }
  const ByteRange range = page_range(page);
  auto buffer = storage_->read(range.start, range.end - range.start, hint, check);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  return PageImpl(std::move(*buffer), page);
}

void TransactionalMemory::prefetch_page(PageNumber page, bool index_only, std::size_t bytes,
                                        ReadHint hint) noexcept {
  // A prefetch is only a hint, so a damaged order is dropped silently here; the get_page call that
  // follows reports it.
  if (page.page_order > MAX_MAX_PAGE_ORDER) return;
  // A wrapped offset of a damaged page number only misses the page table.
  const std::uint64_t start = unchecked_page_start(page);
  if (hint == ReadHint::Default) {
    if (index_only) {
      storage_->prefetch_own_index(start);
    } else {
      storage_->prefetch_own_page(start, bytes);
    }
  } else if (index_only) {
    storage_->prefetch_index(start);
  } else {
    storage_->prefetch_page(start, bytes);
  }
}

// Shared by get_page_mut, which keeps the page's present contents, and blank_page_mut, which
// passes overwrite because its caller fills the whole page. Page numbers are checked as in
// get_page, though a failure is not recorded in read_past_region_end_.
std::expected<PageMut, StorageError> TransactionalMemory::writable_page(PageNumber page, bool overwrite) {
  if (!within_region(page)) [[unlikely]] {
    if (auto checked = check_page_number(page); !checked) return std::unexpected(std::move(checked.error()));
  }
  const ByteRange range = page_range(page);
  auto writable = storage_->write(range.start, range.end - range.start, overwrite);
  if (!writable) return std::unexpected(std::move(writable.error()));
  return PageMut(std::move(*writable), page);
}

std::expected<PageMut, StorageError> TransactionalMemory::get_page_mut(PageNumber page) {
  return writable_page(page, /*overwrite=*/false);
}

// ---- Header and commits ----

std::expected<void, StorageError> TransactionalMemory::write_header(const DatabaseHeader& header) {
  return write_header_bytes(*storage_, header.to_bytes(true));
}

// Sets the recovery flag in the file and flushes it before the caller changes anything else, so a
// process that dies later leaves a file whose next open repairs it. The flag must be clear on
// entry, and it stays set until close or clear_recovery_required writes it away.
std::expected<void, StorageError> TransactionalMemory::begin_writable() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  ensure(!state->header.recovery_required, "assertion failed: !state.header.recovery_required");
  state->header.recovery_required = true;
  if (auto written = write_header(state->header); !written) return written;
  return storage_->flush();
}

std::expected<void, StorageError> TransactionalMemory::clear_recovery_required() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  state->header.recovery_required = false;
  if (auto written = write_header(state->header); !written) return written;
  return storage_->flush();
}

// Changes only memory: the allocators and the layout in the state's header. commit cuts the file
// itself, once the header with the smaller layout is durable. The caller holds state_, and true
// means that the file is still to be cut.
bool TransactionalMemory::shrink(InMemoryState& state, ShrinkPolicy policy) {
  Allocators& allocators = loaded(state);
  ensure(state.header.region_max_data_pages > 0, "assertion failed: num_pages > 0");
  const DatabaseLayout layout = state.header.layout();
  const BuddyAllocator& last = region_allocator(allocators, layout.num_regions() - 1);
  // The count of trailing free pages means something only if the allocator covers exactly the
  // pages that the layout gives the last region.
  if (last.len() != layout.region_layout(layout.num_regions() - 1).num_pages()) {
    fatal("internal error: the last region's allocator disagrees with the layout");
  }
  auto new_layout = shrunk_layout(layout, last.trailing_free_pages(), policy);
  if (!new_layout) return false;
  allocators.resize_to(*new_layout);
  ensure(new_layout->len() <= layout.len(), "assertion failed: new_layout.len() <= layout.len()");
  state.header.set_layout(*new_layout);
  return true;
}

// Makes the new roots durable and then visible. All changes are made to a copy of the header, so
// if a write or flush fails, readers in this process still get the roots they had before. Clearing
// the unpersisted records and publishing the header come last, when nothing more can fail with a
// storage error.
std::expected<void, StorageError> TransactionalMemory::commit(std::optional<BtreeHeader> data_root,
                                                              std::optional<BtreeHeader> system_root,
                                                              TransactionId transaction_id, bool two_phase,
                                                              ShrinkPolicy shrink_policy) {
  // A store that has already failed takes no further commit; this test comes before shrink, so the
  // layout is still untouched when it returns.
  if (auto ok = storage_->check_failed(); !ok) return ok;

  bool shrunk = false;
  DatabaseHeader header;
  {
    auto state = state_.lock_or_throw(kStatePoisoned);
    if (shrink_policy != ShrinkPolicy::Never) shrunk = shrink(*state, shrink_policy);
    header = state->header;
  }

  // From here on the working copy is private: no page-manager lock is held
  // while the header is written, flushed and synced.
  TransactionHeader& slot = header.secondary_slot_header();
  // Remembered so that the end of the commit can tell whether another commit filled the slot while
  // state_ was not held.
  const TransactionId replaced_id = slot.transaction_id;
  slot = TransactionHeader(data_root, system_root, transaction_id);
  // The slot is still secondary in this write, so the header goes on naming the previous commit as
  // primary. In two-phase mode it is flushed in this form; otherwise the write below replaces it
  // and one flush covers the pages and the header together.
  if (auto written = write_header(header); !written) return written;
  if (two_phase) {
    // Every page and the new slot are durable before any header names the slot primary.
    if (auto flushed = storage_->flush(); !flushed) return flushed;
  }
  header.swap_primary_slot();
  header.two_phase_commit = two_phase;
  if (auto written = write_header(header); !written) return written;
  if (auto flushed = storage_->flush(); !flushed) return flushed;
  if (shrunk) {
    // Cut only after the header that no longer needs the space is durable,
    // and make the cut durable too, as growth is: the file's length then
    // matches its header after every commit.
    if (auto resized = storage_->resize(header.layout().len()); !resized) return resized;
    if (auto synced = storage_->sync_backend(); !synced) return synced;
  }

  {
    // Everything earlier non-durable commits left is now covered.
    auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
    // These pages now belong to a durable commit, so they can no longer be claimed and freed at
    // once through free_if_unpersisted.
    unpersisted->unpersisted_pages = {};
    unpersisted->unpersisted_allocations.clear();
    unpersisted->allocation_txn.clear();
    unpersisted->unpersisted_data_freed.clear();
    unpersisted->post_commit_allocations.clear();
  }
  {
    auto state = state_.lock_or_throw(kStatePoisoned);
    if (state->header.secondary_slot_header().transaction_id != replaced_id) {
      fatal("internal error: the secondary commit slot changed during a durable commit");
    }
    // The copy replaces the whole header, layout included, so the caller must keep the file from
    // growing between the copy above and this line. The check before it covers only the
    // transaction id of the secondary slot.
    state->header = std::move(header);
    // The new roots are in the primary slot since the swap, so the getters must read from there
    // again, even if non-durable commits had pointed them at the secondary.
    state->read_from_secondary = false;
  }
  return {};
}

// Makes new roots visible without writing the header. Each such commit reuses the secondary slot
// in memory, while the primary keeps the last durable commit, which is why the getters follow
// read_from_secondary and get_last_durable_transaction_id does not.
std::expected<void, StorageError> TransactionalMemory::non_durable_commit(std::optional<BtreeHeader> data_root,
                                                                          std::optional<BtreeHeader> system_root,
                                                                          TransactionId transaction_id,
                                                                          std::unordered_set<PageNumber> allocated) {
  if (auto ok = storage_->check_failed(); !ok) return ok;
  {
    auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
    // Recorded before the roots become visible, so every page that a reader can reach through them
    // is already known as unpersisted.
    unpersisted->unpersisted_pages.insert(allocated.begin(), allocated.end());
  }
  storage_->mark_non_durable_commit();
  auto state = state_.lock_or_throw(kStatePoisoned);
  state->header.secondary_slot_header() = TransactionHeader(data_root, system_root, transaction_id);
  state->read_from_secondary = true;
  return {};
}

std::optional<BtreeHeader> TransactionalMemory::get_data_root() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  const DatabaseHeader& header = state->header;
  // After a non-durable commit the newest roots are in the secondary slot, otherwise in the
  // primary; get_system_root and get_last_committed_transaction_id choose in the same way.
  return state->read_from_secondary ? header.secondary_slot_header().data_root : header.primary_slot_header().data_root;
}

std::optional<BtreeHeader> TransactionalMemory::get_system_root() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  const DatabaseHeader& header = state->header;
  return state->read_from_secondary ? header.secondary_slot_header().system_root
                                    : header.primary_slot_header().system_root;
}

std::expected<TransactionId, StorageError> TransactionalMemory::get_last_committed_transaction_id(
    std::source_location location) {
  // Hands a poisoned lock back as an error for the caller, where the root getters throw; the
  // caller's source location goes along with the lock request.
  auto state = state_.lock(location);
  if (!state) return std::unexpected(StorageError(state.error()));
  const DatabaseHeader& header = (*state)->header;
  return (*state)->read_from_secondary ? header.secondary_slot_header().transaction_id
                                       : header.primary_slot_header().transaction_id;
}

std::expected<TransactionId, StorageError> TransactionalMemory::get_last_durable_transaction_id(
    std::source_location location) {
  auto state = state_.lock(location);
  if (!state) return std::unexpected(StorageError(state.error()));
  return (*state)->header.primary_slot_header().transaction_id;
}

bool TransactionalMemory::used_two_phase_commit() {
  return state_.lock_or_throw(kStatePoisoned)->header.two_phase_commit;
}

void TransactionalMemory::repair_primary_corrupted() {
  // Swaps the slots in memory only; the choice reaches the file with the next header write.
  state_.lock_or_throw(kStatePoisoned)->header.swap_primary_slot();
}

std::expected<void, StorageError> TransactionalMemory::close() {
  std::expected<void, StorageError> result;
  // A store that already failed is not written again, nor is its failure
  // reported twice; nor is anything written while an internal error unwinds.
  if (!storage_->io_failed() && !thread_is_unwinding()) {
    auto state = state_.lock();
    if (!state) {
      result = std::unexpected(StorageError(state.error()));
    } else if ((*state)->allocators) {
      // A failed flush is reported and writes nothing more: the file keeps
      // its recovery flag, so the next open repairs.
      result = storage_->flush();
      // The recovery flag may be cleared in the file only after every page is durable, hence one
      // flush before the header write and another after it. In the other order, a crash in between
      // could leave a file that claims to need no repair while pages are still absent.
      if (result) {
        (*state)->header.recovery_required = false;
        result = write_header((*state)->header);
        if (result) result = storage_->flush();
      }
    }
    // Without allocators nothing is written: the next open repairs.
  }
  // The storage is closed whatever happened before, and its error is reported only if no earlier
  // one is waiting to be returned.
  if (auto closed = storage_->close(); !closed && result) result = std::unexpected(std::move(closed.error()));
  return result;
}

// ---- Allocator state ----

bool TransactionalMemory::allocator_state_loaded() {
  return state_.lock_or_throw(kStatePoisoned)->allocators.has_value();
}

// Works on a poisoned lock too, so it can still run after another holder failed. From then on
// allocation is fatal and close writes no clean header, which leaves the repair to the next open.
void TransactionalMemory::invalidate_allocator_state() { state_.lock_ignoring_poison()->allocators.reset(); }

std::expected<void, StorageError> TransactionalMemory::reset_allocator_state() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  ensure(state->header.region_max_data_pages > 0, "assertion failed: num_pages > 0");
  // Builds new allocators from the current layout and replaces any old ones. Pages already in use
  // then have to be recorded through mark_page_allocated before anything is allocated, or they
  // could be handed out again.
  state->allocators.emplace(state->header.layout());
  return {};
}

void TransactionalMemory::install_loaded_allocators(Allocators allocators) {
  auto state = state_.lock_or_throw(kStatePoisoned);
  // Stored allocators may describe another file size, so they are fitted to the present layout
  // before anyone can use them. The recovery flag is cleared in memory only, so that
  // begin_writable can set it and write it out.
  allocators.resize_to(state->header.layout());
  state->allocators = std::move(allocators);
  state->header.recovery_required = false;
}

// ---- Allocation ----

std::optional<PageNumber> TransactionalMemory::allocate_helper_retry(InMemoryState& state, std::uint8_t order) {
  Allocators& allocators = loaded(state);
  if (order >= allocators.region_tracker.orders()) fatal(fmt::format("internal error: no tracker for order {}", order));
  while (true) {
    // The tracker's marks may promise too much: reserve_page leaves one behind when it takes a
    // region's last block. Each failed try removes the mark that led to it, so the loop ends
    // either with a block or with no region left to try.
    const auto region = allocators.region_tracker.find_free_region(order);
    if (!region) return std::nullopt;
    BuddyAllocator& allocator = region_allocator(allocators, *region);
    // The lowest address, whatever the order of the free block: free space
    // gathers at the end of the file, where a commit can give it back.
    const auto index = allocator.alloc_lowest(order);
    if (index) return PageNumber(*region, *index, order);
    // The tracker was stale for this region.
    allocators.region_tracker.mark_region_unavailable(order, *region);
  }
}

// Called with state_ held when no region has a block of this order. The file is lengthened first,
// and the allocators and the header's layout follow only on success, so after a failed resize or
// sync memory still describes the old size. The header in the file learns of the new size at its
// next write.
std::expected<void, StorageError> TransactionalMemory::grow(InMemoryState& state, std::uint8_t order) {
  ensure(state.header.region_max_data_pages > 0, "assertion failed: num_pages > 0");
  const DatabaseLayout layout = state.header.layout();
  const DatabaseLayout new_layout = grown_layout(layout, order);
  ensure(new_layout.len() >= layout.len(), "assertion failed: new_layout.len() >= layout.len()");
  if (auto resized = storage_->resize(new_layout.len()); !resized) return resized;
  // The longer file is durable before any page in it is handed out.
  if (auto synced = storage_->sync_backend(); !synced) return synced;
  loaded(state).resize_to(new_layout);
  state.header.set_layout(new_layout);
  return {};
}

void TransactionalMemory::free_block(InMemoryState& state, PageNumber page) {
  Allocators& allocators = loaded(state);
  // Freeing may join the block with free neighbours, and free_inner returns the order of the
  // result. The tracker needs that order, not the page's own: if an order-0 page completes a free
  // block of 8, the region can serve order 3 again.
  const std::uint8_t merged = region_allocator(allocators, page.region).free_inner(page.page_index, page.page_order);
  allocators.region_tracker.mark_region_available(merged, page.region);
}

std::expected<PageMut, StorageError> TransactionalMemory::allocate_helper(std::uint64_t size, bool zero_fill) {
  const std::uint8_t order = order_for(size, page_size_);
  auto state = state_.lock_or_throw(kStatePoisoned);
  // No region, however many are added, holds a page larger than a full
  // region's data pages; the header field that says how large they are is
  // only checked to be a power of two, so a damaged one can make it small.
  if ((std::uint64_t{1} << order) > state->header.region_max_data_pages) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("A page of {} bytes does not fit in a region of {} data pages", std::uint64_t{page_size_} << order,
                    state->header.region_max_data_pages)));
  }
  auto page = allocate_helper_retry(*state, order);
  // One growth must be enough, since grown_layout allows for the alignment of the requested block;
  // a second miss therefore counts as an internal error and is not tried again.
  if (!page) {
    if (auto grown = grow(*state, order); !grown) return std::unexpected(std::move(grown.error()));
    page = allocate_helper_retry(*state, order);
    if (!page) fatal(fmt::format("internal error: no block of order {} after growing the file", order));
  }
  const ByteRange range = page_range(*page);
  // A new page starts zero-filled (or as the caller's to fill): allocation never reads the file.
  auto writable = storage_->write(range.start, range.end - range.start, /*overwrite=*/true, zero_fill);
  if (!writable) {
    // Not handed out, so not leaked: the block goes back before the error returns.
    free_block(*state, *page);
    return std::unexpected(std::move(writable.error()));
  }
  return PageMut(std::move(*writable), *page);
}

// Tells where the last region's used pages would end if they were packed to its front, or nothing
// when packing would gain little. Only free pages that lie before the free run at the end count as
// gain.
std::optional<PageNumber> TransactionalMemory::packing_bound() {
  auto state = state_.lock_or_throw(kStatePoisoned);
  Allocators& allocators = loaded(*state);
  const std::uint32_t last = state->header.layout().num_regions() - 1;
  const BuddyAllocator& allocator = region_allocator(allocators, last);
  const std::uint32_t free = allocator.free_pages();
  const std::uint32_t inside = free - allocator.trailing_free_pages();
  // Needs at least 64 such pages and an eighth of the region. With 1000 pages, 400 free and 100 of
  // those at the end, 300 lie inside, above both 64 and 125, so the bound is page 600: the number
  // of pages in use.
  if (inside < 64 || inside < allocator.len() / 8) return std::nullopt;
  return PageNumber(last, allocator.len() - free, 0);
}

// Allocates a block number without growing the file and without a buffer. An empty result means
// that no region has room, which is not an error here.
std::optional<PageNumber> TransactionalMemory::reserve_block(std::uint8_t order) {
  auto state = state_.lock_or_throw(kStatePoisoned);
  return allocate_helper_retry(*state, order);
}

// Takes one particular page instead of any free one. False means that the region does not exist or
// that the allocator refused the block, so the caller has to cope with both.
bool TransactionalMemory::reserve_page(PageNumber page) {
  auto state = state_.lock_or_throw(kStatePoisoned);
  Allocators& allocators = loaded(*state);
  if (page.region >= allocators.region_allocators.size()) return false;
  // A region whose last free block this was keeps its mark: allocation
  // finds such stale marks and clears them.
  return allocators.region_allocators[page.region].record_alloc_inner(page.page_index, page.page_order);
}

std::expected<PageMut, StorageError> TransactionalMemory::blank_page_mut(PageNumber page) {
  return writable_page(page, /*overwrite=*/true);
}

void TransactionalMemory::free_helper(PageNumber page, PageTracker& tracker) {
  tracker.remove(page);
  auto state = state_.lock_or_throw(kStatePoisoned);
  // state_ stays held to the end of the function, so no other thread can be given this block until
  // its cached bytes and its pending write are gone. Otherwise the new owner's write could be the
  // one that gets cancelled.
  free_block(*state, page);
  const ByteRange range = page_range(page);
  storage_->invalidate_cache(range.start, range.end - range.start);
  storage_->cancel_pending_write(range.start);
}

// Does for many pages what free_helper does for one, but takes state_ once and hands the storage
// all byte ranges in a single call.
void TransactionalMemory::free_pages(std::span<const PageNumber> pages, PageTracker& tracker) {
  if (pages.empty()) return;
  for (const PageNumber page : pages) tracker.remove(page);
  std::vector<std::pair<std::uint64_t, std::size_t>> ranges;
  ranges.reserve(pages.size());
  {
    auto state = state_.lock_or_throw(kStatePoisoned);
    for (const PageNumber page : pages) {
      free_block(*state, page);
      const ByteRange range = page_range(page);
      ranges.emplace_back(range.start, range.end - range.start);
    }
  }
  storage_->discard(ranges);
}

std::expected<void, StorageError> TransactionalMemory::mark_page_allocated(PageNumber page,
                                                                           std::source_location location) {
  if (page.page_order > MAX_MAX_PAGE_ORDER) return std::unexpected(order_too_large(page));
  auto state = state_.lock(location);
  if (!state) return std::unexpected(StorageError(state.error()));
  const DatabaseHeader& header = (*state)->header;
  ensure(header.region_max_data_pages > 0, "assertion failed: num_pages > 0");
  const std::uint64_t regions = std::uint64_t{header.full_regions} + (header.trailing_data_pages > 0 ? 1 : 0);
  if (page.region >= regions) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Page {} is in region {}, but the database has {} region(s)", page, page.region, regions)));
  }
  // Regions count from 0, so the trailing one has the index full_regions. With two full regions
  // and 100 trailing pages, region 2 holds 100: index 11 of order 3 ends at page 96 and passes,
  // index 12 ends at 104 and is refused.
  const bool trailing = header.trailing_data_pages > 0 && page.region == header.full_regions;
  const std::uint64_t capacity = trailing ? header.trailing_data_pages : header.region_max_data_pages;
  if ((std::uint64_t{page.page_index} + 1) << page.page_order > capacity) {
    return std::unexpected(past_region_end(page, capacity));
  }
  BuddyAllocator& allocator = region_allocator(loaded(**state), page.region);
  // Two pages that claim the same space mean a damaged file, so the overlap comes back as a
  // corruption error and not as a fatal one.
  if (!allocator.record_alloc_inner(page.page_index, page.page_order)) {
    return std::unexpected(
        StorageError::corrupted(fmt::format("Page {} overlaps a page that is already allocated", page)));
  }
  return {};
}

// ---- Non-durable commit bookkeeping ----

bool TransactionalMemory::unpersisted(PageNumber page) {
  return unpersisted_state_.lock_or_throw(kUnpersistedPoisoned)->unpersisted_pages.contains(page);
}

bool TransactionalMemory::claim_unpersisted(PageNumber page) {
  return unpersisted_state_.lock_or_throw(kUnpersistedPoisoned)->claim(page);
}

// Frees the page at once if it belongs to a non-durable commit. False means that nothing was
// changed and the caller must keep the page for a later, ordinary free.
bool TransactionalMemory::free_if_unpersisted(PageNumber page, PageTracker& tracker) {
  // The claim's lock is released before free_helper takes `state_`.
  if (!claim_unpersisted(page)) return false;
  free_helper(page, tracker);
  return true;
}

void TransactionalMemory::record_unpersisted_allocations(TransactionId transaction_id, std::vector<PageNumber> pages) {
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  auto& set = unpersisted->unpersisted_allocations[transaction_id];
  for (PageNumber page : pages) {
    // Only a page new to this transaction's set updates the reverse index, so duplicates in the
    // list do no harm.
    if (set.insert(page).second) unpersisted->allocation_txn.insert_or_assign(page, transaction_id);
  }
  // The lookup above creates the entry even for an empty list; removing it again keeps the rule
  // that no transaction has an empty set.
  if (set.empty()) unpersisted->unpersisted_allocations.erase(transaction_id);
}

std::map<TransactionId, std::unordered_set<PageNumber>> TransactionalMemory::take_unpersisted_allocations() {
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  // The index goes together with the sets it points into; a leftover entry would make the next
  // claim of that page fatal.
  unpersisted->allocation_txn.clear();
  return std::exchange(unpersisted->unpersisted_allocations, {});
}

void TransactionalMemory::record_post_commit_allocations(const std::unordered_set<PageNumber>& pages) {
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  unpersisted->post_commit_allocations.insert(pages.begin(), pages.end());
}

std::unordered_set<PageNumber> TransactionalMemory::take_post_commit_allocations() {
  return std::exchange(unpersisted_state_.lock_or_throw(kUnpersistedPoisoned)->post_commit_allocations, {});
}

void TransactionalMemory::record_unpersisted_data_freed(TransactionId transaction_id, std::vector<PageNumber> pages) {
  if (pages.empty()) return;
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  auto& list = unpersisted->unpersisted_data_freed[transaction_id];
  list.insert(list.end(), pages.begin(), pages.end());
}

std::map<TransactionId, std::vector<PageNumber>> TransactionalMemory::take_unpersisted_data_freed() {
  return std::exchange(unpersisted_state_.lock_or_throw(kUnpersistedPoisoned)->unpersisted_data_freed, {});
}

std::vector<PageNumber> TransactionalMemory::unpersisted_data_freed_pages() {
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  std::vector<PageNumber> pages;
  for (const auto& [txn, list] : unpersisted->unpersisted_data_freed) {
    pages.insert(pages.end(), list.begin(), list.end());
  }
  return pages;
}

void TransactionalMemory::drop_unpersisted_data_freed_after(TransactionId transaction_id) {
  auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
  auto& freed = unpersisted->unpersisted_data_freed;
  // upper_bound keeps the given transaction itself: with entries for 5, 7 and 9, a call with 7
  // removes only 9.
  freed.erase(freed.upper_bound(transaction_id), freed.end());
}

// Handles the freed lists of transactions from first up to but not including end. Pages that are
// still unpersisted are freed now, and the rest stay listed under their transaction. The result
// names every transaction visited, including those that keep some pages.
std::vector<TransactionId> TransactionalMemory::process_unpersisted_data_freed(TransactionId first,
                                                                               TransactionId end) {
  std::vector<TransactionId> handled;
  if (first >= end) return handled;
  std::vector<std::pair<TransactionId, std::vector<PageNumber>>> entries;
  {
    auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
    auto& freed = unpersisted->unpersisted_data_freed;
    // The lists are copied so that the lock can be released: free_if_unpersisted takes it again
    // for each page, and free_helper then takes state_.
    for (auto it = freed.lower_bound(first); it != freed.end() && it->first < end; ++it) entries.emplace_back(*it);
  }
  PageTracker untracked(PageTracker::Policy::Disabled);
  for (auto& [txn, pages] : entries) {
    std::vector<PageNumber> stayed;
    for (PageNumber page : pages) {
      if (!free_if_unpersisted(page, untracked)) stayed.push_back(page);
    }
    {
      auto unpersisted = unpersisted_state_.lock_or_throw(kUnpersistedPoisoned);
      if (stayed.empty()) {
        unpersisted->unpersisted_data_freed.erase(txn);
      } else {
        // Replaces the whole list with the pages that could not be claimed, so the transaction's
        // list must not gain pages while this runs. Leaving the claimed ones in would offer pages
        // for freeing that may already have a new owner.
        unpersisted->unpersisted_data_freed[txn] = std::move(stayed);
      }
    }
    handled.push_back(txn);
  }
  return handled;
}

std::expected<PageImpl, StorageError> PageResolver::get_page(PageNumber page, ReadHint hint) const {
  return mem_->get_page(page, hint);
}

}  // namespace tarn
