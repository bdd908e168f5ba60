#pragma once

// Page reads of the B-tree read side (lookups, cursors, walks, verification
// and finalization), with the structural checks and the counters they share.

#include <cstdint>
#include <expected>

#include "base/base.h"
#include "page_store/base.h"
#include "page_store/cached_file.h"
#include "page_store/page.h"
#include "tarn/error.h"
#include "tree_store/page_layout.h"

namespace tarn {

class TransactionalMemory;

// Work done by this thread's B-tree reads and checksum computations; tests
// compare snapshots taken before and after an operation.
struct BtreeAccessCounters {
  std::uint64_t page_reads = 0;    // pages fetched from the page manager, for reading or writing
  std::uint64_t pages_hashed = 0;  // page checksums computed by verification and finalization
};

// This thread's counters.
BtreeAccessCounters& btree_access_counters() noexcept;

// "Btree exceeded maximum depth": a path longer than any sound tree has.
StorageError exceeded_max_depth();
// "Cycle detected in Btree pages": a page met again below itself.
StorageError cycle_detected();

// The page type at byte 0: LEAF or BRANCH. Any other byte, or a page too
// short for a header, is "internal error: entered unreachable code".
std::uint8_t tree_page_type(ByteSpan page);

// Reads a page as it stands, counting the read; no check of its contents.
std::expected<PageImpl, StorageError> read_raw_page(TransactionalMemory& mem, PageNumber page, ReadHint hint);

// Checks that everything the read side will look at lies inside a B-tree
// page: a branch's child slots and keys, a leaf's offsets and items. Damage
// is Corrupted naming the page. A leaf without pairs passes (it has nothing
// to read); an unknown page type is an InternalError.
std::expected<void, StorageError> check_tree_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width);

// Reads a B-tree page, counting the read, and checks it with check_tree_page.
std::expected<PageImpl, StorageError> read_tree_page(TransactionalMemory& mem, PageNumber page, ReadHint hint,
                                                     FixedWidth key_width, FixedWidth value_width);

}  // namespace tarn
