/*
 * Backs the inline page reads with their slow paths. Bytes that come from the backend are first
 * hashed against the checksum their parent holds, then the page's structure is walked, and a pass
 * is noted on the buffer so that later reads with the same widths skip the walk. Unverified reads
 * bypass the hash and stay out of the cache.
 */
#include "tree_store/btree_page_read.h"

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tree_store/page_checksum.h"

namespace tarn {

StorageError exceeded_max_depth() { return StorageError::corrupted("Btree exceeded maximum depth"); }

StorageError cycle_detected() { return StorageError::corrupted("Cycle detected in Btree pages"); }

std::expected<std::uint8_t, StorageError> checked_page_type(ByteSpan page, PageNumber page_number) {
  // An empty page counts as type 0, so byte 0 is not read; the size test below rejects the page in
  // any case.
  const auto type = page.empty() ? 0 : std::to_integer<std::uint8_t>(page[0]);
  if ((type != LEAF && type != BRANCH) || page.size() < PAGE_HEADER_SIZE) [[unlikely]] {
    return std::unexpected(StorageError::corrupted(fmt::format("Page {} has unknown page type {}", page_number, type)));
  }
  return type;
}

std::expected<void, StorageError> PageExpectation::check(ByteSpan bytes) const {
  // This comes before the type check, so a deferred page passes here with any type byte;
  // check_tree_page still rejects a bad one.
  if (checksum_ == DEFERRED_CHECKSUM) return {};
  auto type = checked_page_type(bytes, page_number_);
  if (!type) return std::unexpected(std::move(type.error()));
  ++btree_access_counters().pages_hashed;
  const auto actual = *type == LEAF ? leaf_checksum(bytes, page_number_, key_width_, value_width_)
                                    : branch_checksum(bytes, page_number_, key_width_);
  if (!actual) return std::unexpected(std::move(actual.error()));
  if (*actual != checksum_) {
    return std::unexpected(
        StorageError::corrupted(fmt::format("Page {} does not match the checksum its parent holds", page_number_)));
  }
  return {};
}

namespace {

// Checks nothing and keeps the bytes out of the cache, where a verified
// reader would take them as checked.
class UncachedRead final : public BackendPageCheck {
 public:
  std::expected<void, StorageError> check(ByteSpan) const override { return {}; }
  bool cache_checked_bytes() const override { return false; }
};

}  // namespace

std::expected<PageImpl, StorageError> read_unverified_page(TransactionalMemory& mem, PageNumber page, ReadHint hint) {
  ++btree_access_counters().page_reads;
  // It has no state, so one object serves every call.
  static const UncachedRead uncached;
  return mem.get_page(page, hint, &uncached);
}

std::expected<void, StorageError> read_tree_page_uncached(PageImpl& out, TransactionalMemory& mem, PageNumber page,
                                                          ReadHint hint, u128 checksum, FixedWidth key_width,
                                                          FixedWidth value_width) {
  auto read = read_raw_page(mem, page, hint, checksum, key_width, value_width);
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto checked = check_tree_page(*read, key_width, value_width); !checked) return checked;
  // `out` is assigned after both checks pass, so an error leaves the caller's page as it was.
  out = std::move(*read);
  return {};
}

std::expected<void, StorageError> check_tree_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width) {
  auto type = checked_page_type(page, page_number);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == BRANCH) return check_branch_page(page, page_number, key_width);
  // The pair count sits at bytes 2 and 3. With none, check_leaf_page is not asked at all.
  if (load_le<std::uint16_t>(page, 2) == 0) return {};
  return check_leaf_page(page, page_number, key_width, value_width);
}

std::expected<void, StorageError> check_unnoted_tree_page(const PageImpl& page, FixedWidth key_width,
                                                          FixedWidth value_width) {
  const std::uint32_t tag = tree_check_tag(key_width, value_width);
  auto checked = check_tree_page(page.memory(), page.get_page_number(), key_width, value_width);
  // Tag 0 stands for widths too large to encode, so such pages are walked on each read. A key
  // width of 8 with no fixed value width gives 0x80000000 | 9 << 15 = 0x80048000.
  if (checked && tag != 0) page.buffer().mark_checked(tag);
  return checked;
}

}  // namespace tarn
