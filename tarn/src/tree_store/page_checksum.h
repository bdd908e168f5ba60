#pragma once

// Page checksums and the structural checks the mutation code runs on every
// page it reads. Both treat the page as untrusted bytes from disk: damage is
// reported as StorageError::Corrupted naming the page, never read past.

#include <expected>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"

namespace tarn {

// XXH3-128 (seed 0) of a leaf's bytes up to its used length, or Corrupted
// when the pair count is zero or the used length lies outside the page.
std::expected<u128, StorageError> leaf_checksum(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                FixedWidth value_width);

// XXH3-128 (seed 0) of a branch's bytes up to its used length, or Corrupted
// when the key count is zero or the used length lies outside the page.
std::expected<u128, StorageError> branch_checksum(ByteSpan page, PageNumber page_number, FixedWidth key_width);

inline std::expected<u128, StorageError> leaf_checksum(const PageImpl& page, FixedWidth key_width,
                                                       FixedWidth value_width) {
  return leaf_checksum(page.memory(), page.get_page_number(), key_width, value_width);
}
inline std::expected<u128, StorageError> branch_checksum(const PageImpl& page, FixedWidth key_width) {
  return branch_checksum(page.memory(), page.get_page_number(), key_width);
}

// Checks that every offset of a leaf lies inside the page and that its item
// ranges run forwards and back to back, and that it holds at least one pair.
std::expected<void, StorageError> check_leaf_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width);

// Checks that a branch has at least one key, that all its child slots lie
// inside the page and that its key ranges run forwards within the page.
std::expected<void, StorageError> check_branch_page(ByteSpan page, PageNumber page_number, FixedWidth key_width);

}  // namespace tarn
