/*
 * Converts the keys and values of the system tables to and from their little-endian bytes. Keys
 * are ordered by their decoded numbers, and a page list is a 16-bit count followed by packed page
 * numbers, which PageListWriter fills in place and PageListView reads back. A page list too short
 * for its count is returned as a Corrupted error, while a key of the wrong width or with an
 * unknown tag is treated as a broken precondition.
 */
#include "database/system_types.h"

#include <algorithm>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

void check_pagination_key(ByteSpan bytes) {
  if (bytes.size() != TRANSACTION_ID_WITH_PAGINATION_LEN) [[unlikely]] {
    detail::bad_fixed_width("tarn::TransactionIdWithPagination", TRANSACTION_ID_WITH_PAGINATION_LEN, bytes.size());
  }
}

// Class of an allocator-state key: tags 0-2 share class 0, then one class per tag.
int allocator_key_class(ByteSpan bytes) {
  ensure(!bytes.empty(), "index out of bounds: the len is 0 but the index is 0");
  const auto tag = std::to_integer<std::uint8_t>(bytes[0]);
  if (tag <= 2) return 0;
  if (tag > 5) unreachable();
  // Tag 3 gives class 1, tag 4 class 2 and tag 5 class 3. Class 1, the region keys, is the one
  // whose number compare() goes on to read.
  return tag - 2;
}

}  // namespace

TransactionIdWithPagination ValueTraits<TransactionIdWithPagination>::from_bytes(ByteSpan bytes) {
  check_pagination_key(bytes);
  return TransactionIdWithPagination{TransactionId(load_le<std::uint64_t>(bytes, 0)), load_le<std::uint64_t>(bytes, 8)};
}

std::array<std::byte, TRANSACTION_ID_WITH_PAGINATION_LEN> ValueTraits<TransactionIdWithPagination>::as_bytes(
    const TransactionIdWithPagination& key) {
  std::array<std::byte, TRANSACTION_ID_WITH_PAGINATION_LEN> out{};
  store_le<std::uint64_t>(out, 0, key.transaction_id.value());
  store_le<std::uint64_t>(out, 8, key.pagination_id);
  return out;
}

// Comparing raw bytes would give the wrong order: in little-endian form 256 starts with 00 01 and
// 1 with 01 00, so 256 would sort first.
std::strong_ordering ValueTraits<TransactionIdWithPagination>::compare(ByteSpan a, ByteSpan b) {
  return from_bytes(a) <=> from_bytes(b);
}

std::expected<std::size_t, StorageError> PageListView::len() const {
  if (bytes_.size() < PAGE_LIST_HEADER) {
    return std::unexpected(StorageError::corrupted(fmt::format("Page list of {} bytes has no count", bytes_.size())));
  }
  const std::size_t count = load_le<std::uint16_t>(bytes_, 0);
  // Only too few bytes are an error. An entry reserved for 400 pages that holds 3 is valid, and
  // its unused tail is ignored.
  if (bytes_.size() < page_list_length(count)) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("Page list of {} bytes cannot hold its {} pages", bytes_.size(), count)));
  }
  return count;
}

// The index is checked against the bytes, not the count, so an unused slot of a longer buffer can
// be read; pages() stays below len().
PageNumber PageListView::get(std::size_t i) const {
  const std::size_t start = PAGE_LIST_HEADER + PAGE_LIST_ENTRY * i;
  ensure(start + PAGE_LIST_ENTRY <= bytes_.size(), "assertion failed: page list index in bounds");
  return PageNumber::from_le_bytes(bytes_.subspan(start).first<8>());
}

std::expected<std::vector<PageNumber>, StorageError> PageListView::pages() const {
  auto count = len();
  if (!count) return std::unexpected(std::move(count.error()));
  std::vector<PageNumber> out;
  out.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) out.push_back(get(i));
  return out;
}

PageListWriter::PageListWriter(MutByteSpan bytes) : bytes_(bytes) {
  ensure(bytes_.size() >= PAGE_LIST_HEADER, "assertion failed: page list has room for its count");
  // Starts from an empty list whatever the reserved bytes held before.
  store_le<std::uint16_t>(bytes_, 0, 0);
}

void PageListWriter::push(PageNumber page) {
  // The second limit keeps the stored 16-bit count from wrapping to 0.
  ensure(count_ < capacity() && count_ < 0xFFFF, "assertion failed: page list has room");
  const auto packed = page.to_le_bytes();
  store_bytes(bytes_, PAGE_LIST_HEADER + PAGE_LIST_ENTRY * count_, ByteSpan(packed));
  ++count_;
  // Stored after the page itself, so the buffer is a complete list after each push.
  store_le<std::uint16_t>(bytes_, 0, static_cast<std::uint16_t>(count_));
}

void ValueTraits<PageList>::initialize(MutByteSpan data) {
  ensure(data.size() >= 8, "assertion failed: data.len() >= 8");
  // Clearing the first bytes covers the count, so a fresh value reads as an empty list; the rest
  // is left as it was.
  std::fill_n(data.begin(), 8, std::byte{0});
}

ByteVec encode_page_list(const std::vector<PageNumber>& pages) {
  ByteVec out(page_list_length(pages.size()), std::byte{0});
  PageListWriter writer{MutByteSpan(out)};
  for (const PageNumber page : pages) writer.push(page);
  return out;
}

AllocatorStateKey ValueTraits<AllocatorStateKey>::from_bytes(ByteSpan bytes) {
  if (bytes.size() != ALLOCATOR_STATE_KEY_LEN) [[unlikely]] {
    detail::bad_fixed_width("tarn::AllocatorStateKey", ALLOCATOR_STATE_KEY_LEN, bytes.size());
  }
  switch (std::to_integer<std::uint8_t>(bytes[0])) {
    case 3:
      return AllocatorStateKey::for_region(load_le<std::uint32_t>(bytes, 1));
    case 4:
      return AllocatorStateKey::region_tracker();
    case 5:
      return AllocatorStateKey::transaction_id();
    // Tags 0 to 2 have a place in the key order but no decoded form, so they end here too.
    default:
      unreachable();
  }
}

std::array<std::byte, ALLOCATOR_STATE_KEY_LEN> ValueTraits<AllocatorStateKey>::as_bytes(const AllocatorStateKey& key) {
  std::array<std::byte, ALLOCATOR_STATE_KEY_LEN> out{};
  out[0] = static_cast<std::byte>(key.kind);
  // Other kinds keep their last four bytes zero, so equal keys have equal bytes.
  if (key.kind == AllocatorStateKey::Kind::Region) store_le<std::uint32_t>(out, 1, key.region);
  return out;
}

// Orders by class, then by number among regions: region 2 comes before region 10, and both before
// the region tracker key.
std::strong_ordering ValueTraits<AllocatorStateKey>::compare(ByteSpan a, ByteSpan b) {
  const int class_a = allocator_key_class(a);
  const int class_b = allocator_key_class(b);
  if (class_a != class_b) return class_a <=> class_b;
  if (class_a != 1) return std::strong_ordering::equal;
  ensure(a.size() == ALLOCATOR_STATE_KEY_LEN, "assertion failed: region key is 5 bytes");
  ensure(b.size() == ALLOCATOR_STATE_KEY_LEN, "assertion failed: region key is 5 bytes");
  return load_le<std::uint32_t>(a, 1) <=> load_le<std::uint32_t>(b, 1);
}

}  // namespace tarn
