#include "tree_store/btree_page_read.h"

#include "base/base.h"
#include "page_store/page_manager.h"
#include "tree_store/page_checksum.h"

namespace tarn {

BtreeAccessCounters& btree_access_counters() noexcept {
  thread_local BtreeAccessCounters counters;
  return counters;
}

StorageError exceeded_max_depth() { return StorageError::corrupted("Btree exceeded maximum depth"); }

StorageError cycle_detected() { return StorageError::corrupted("Cycle detected in Btree pages"); }

std::uint8_t tree_page_type(ByteSpan page) {
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] unreachable();
  const auto type = std::to_integer<std::uint8_t>(page[0]);
  if (type != LEAF && type != BRANCH) [[unlikely]] unreachable();
  return type;
}

std::expected<PageImpl, StorageError> read_raw_page(TransactionalMemory& mem, PageNumber page, ReadHint hint) {
  ++btree_access_counters().page_reads;
  return mem.get_page(page, hint);
}

std::expected<void, StorageError> check_tree_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width) {
  if (tree_page_type(page) == BRANCH) return check_branch_page(page, page_number, key_width);
  if (load_le<std::uint16_t>(page, 2) == 0) return {};
  return check_leaf_page(page, page_number, key_width, value_width);
}

std::expected<PageImpl, StorageError> read_tree_page(TransactionalMemory& mem, PageNumber page, ReadHint hint,
                                                     FixedWidth key_width, FixedWidth value_width) {
  auto read = read_raw_page(mem, page, hint);
  if (!read) return read;
  if (auto checked = check_tree_page(read->memory(), page, key_width, value_width); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return read;
}

}  // namespace tarn
