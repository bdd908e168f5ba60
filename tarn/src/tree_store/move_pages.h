#pragma once

// Moving a tree's pages below a bound of the file, so that the file's end
// comes free and a commit can cut it off (the close does this when much of
// the file is free space between pages in use).

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/page_tracker.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/error.h"

namespace tarn {

// Whether any page of `page`'s block lies at or past `bound`: in a later
// region, or in the bound's region from its page index on.
bool reaches_past(PageNumber page, PageNumber bound) noexcept;

// Copies every page of the tree that reaches past `bound` into a new page of
// the running transaction, and with it every page on the path above it
// (value subtrees of a multimap table included, `multimap`); the allocator
// places the copies, at the lowest free addresses. Committed pages given up
// go to `freed`, pages of the running transaction are freed at once. The
// copies carry deferred checksums, finalized by the commit as for any
// change. Returns the tree's new root record, or none when no page moved.
std::expected<std::optional<BtreeHeader>, StorageError> move_tree_pages_below(
    const std::optional<BtreeHeader>& root, FixedWidth key_width, FixedWidth value_width, bool multimap,
    PageNumber bound, PageAllocator& allocator, PageTracker& tracker, std::vector<PageNumber>& freed);

}  // namespace tarn
