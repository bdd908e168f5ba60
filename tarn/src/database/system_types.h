#pragma once

// Key and value types of the engine's system tables.
//
//   TransactionIdWithPagination  key of the freed-page and allocated-page
//                                tables (16 bytes):
//                                  0   u64  transaction id
//                                  8   u64  pagination id (0, 1, 2 ... per id)
//   PageList                     value of those tables:
//                                  0       u16  count n
//                                  2 + 8i  u64  packed PageNumber i (i < n)
//                                  2 + 8n  zero to the end; readers ignore it
//   AllocatorStateKey            key of "allocator_state" (5 bytes):
//                                  0   u8   tag: 3 Region, 4 RegionTracker,
//                                           5 TransactionId
//                                  1   u32  region index for Region, else 0
//
// All integers little-endian. A page list comes from disk: its count is
// checked against its length before any page is read.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/error.h"
#include "tarn/ids.h"
#include "tarn/types.h"

namespace tarn {

// ---------------------------------------------------------------- freed-page keys

struct TransactionIdWithPagination {
  TransactionId transaction_id;
  std::uint64_t pagination_id = 0;

  friend constexpr auto operator<=>(const TransactionIdWithPagination&, const TransactionIdWithPagination&) = default;
};

inline constexpr std::size_t TRANSACTION_ID_WITH_PAGINATION_LEN = 16;

template <>
struct ValueTraits<TransactionIdWithPagination> {
  using SelfType = TransactionIdWithPagination;
  static constexpr std::optional<std::size_t> fixed_width() { return TRANSACTION_ID_WITH_PAGINATION_LEN; }
  // REQUIRES: 16 bytes (InternalError otherwise).
  static TransactionIdWithPagination from_bytes(ByteSpan bytes);
  static std::array<std::byte, TRANSACTION_ID_WITH_PAGINATION_LEN> as_bytes(const TransactionIdWithPagination& key);
  // By transaction id, then pagination id. REQUIRES: both 16 bytes.
  static std::strong_ordering compare(ByteSpan a, ByteSpan b);
  static TypeName type_name() { return TypeName::internal("tarn::TransactionIdWithPagination"); }
};

// ---------------------------------------------------------------- page lists

// Pages per entry of the data freed-page and allocated-page tables, and of
// the system freed-page table.
inline constexpr std::size_t DATA_PAGE_LIST_CAPACITY = 400;
inline constexpr std::size_t SYSTEM_PAGE_LIST_CAPACITY = 200;
inline constexpr std::size_t PAGE_LIST_HEADER = 2;
inline constexpr std::size_t PAGE_LIST_ENTRY = 8;

// Stored length of a list reserved for `capacity` pages.
constexpr std::size_t page_list_length(std::size_t capacity) noexcept {
  return PAGE_LIST_HEADER + PAGE_LIST_ENTRY * capacity;
}

// A read view of a stored page list. Valid while the bytes it views are.
class PageListView {
 public:
  explicit PageListView(ByteSpan bytes) noexcept : bytes_(bytes) {}

  // The stored count; Corrupted when the list is too short for its header
  // or for that many pages.
  std::expected<std::size_t, StorageError> len() const;
  // Page i. REQUIRES: i < len() (which has succeeded).
  PageNumber get(std::size_t i) const;
  // Every page, in stored order; Corrupted as len().
  std::expected<std::vector<PageNumber>, StorageError> pages() const;

  ByteSpan bytes() const noexcept { return bytes_; }

 private:
  ByteSpan bytes_;
};

// Fills a reserved page list in place. The count starts at 0; push() writes
// the next page and raises it.
class PageListWriter {
 public:
  // REQUIRES: at least the two count bytes (InternalError otherwise).
  explicit PageListWriter(MutByteSpan bytes);

  // Pages the reserved bytes hold.
  std::size_t capacity() const noexcept { return (bytes_.size() - PAGE_LIST_HEADER) / PAGE_LIST_ENTRY; }
  std::size_t len() const noexcept { return count_; }
  // REQUIRES: len() < capacity() and len() < 65536.
  void push(PageNumber page);

 private:
  MutByteSpan bytes_;
  std::size_t count_ = 0;
};

struct PageList {};

template <>
struct ValueTraits<PageList> {
  using SelfType = PageListView;
  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static PageListView from_bytes(ByteSpan bytes) noexcept { return PageListView(bytes); }
  static ByteSpan as_bytes(const PageListView& list) noexcept { return list.bytes(); }
  static TypeName type_name() { return TypeName::internal("tarn::PageList"); }
  // Shapes a value reserved in place: an empty list. REQUIRES: at least 8
  // bytes (InternalError "assertion failed: data.len() >= 8").
  static void initialize(MutByteSpan data);
};

// The byte form of a list holding exactly `pages` (2 + 8n bytes).
// REQUIRES: at most 65535 pages.
ByteVec encode_page_list(const std::vector<PageNumber>& pages);

// ---------------------------------------------------------------- allocator-state keys

struct AllocatorStateKey {
  enum class Kind : std::uint8_t { Region = 3, RegionTracker = 4, TransactionId = 5 };

  Kind kind = Kind::Region;
  std::uint32_t region = 0;  // Region only

  static constexpr AllocatorStateKey for_region(std::uint32_t region) noexcept { return {Kind::Region, region}; }
  static constexpr AllocatorStateKey region_tracker() noexcept { return {Kind::RegionTracker, 0}; }
  static constexpr AllocatorStateKey transaction_id() noexcept { return {Kind::TransactionId, 0}; }

  friend constexpr bool operator==(const AllocatorStateKey&, const AllocatorStateKey&) = default;
};

inline constexpr std::size_t ALLOCATOR_STATE_KEY_LEN = 5;

template <>
struct ValueTraits<AllocatorStateKey> {
  using SelfType = AllocatorStateKey;
  static constexpr std::optional<std::size_t> fixed_width() { return ALLOCATOR_STATE_KEY_LEN; }
  // REQUIRES: 5 bytes with tag 3, 4 or 5 (InternalError otherwise).
  static AllocatorStateKey from_bytes(ByteSpan bytes);
  static std::array<std::byte, ALLOCATOR_STATE_KEY_LEN> as_bytes(const AllocatorStateKey& key);
  // Region keys by index, then RegionTracker, then TransactionId; tags 0-2
  // sort first and equal. An empty key, a Region key that is not 5 bytes or
  // a tag above 5 is an InternalError.
  static std::strong_ordering compare(ByteSpan a, ByteSpan b);
  static TypeName type_name() { return TypeName::internal("tarn::AllocatorStateKey"); }
};

}  // namespace tarn
