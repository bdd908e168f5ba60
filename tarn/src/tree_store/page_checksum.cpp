/*
 * Two separate jobs work on the same page layout. The checksum functions find a page's used
 * length, from its count and at most one end offset, and hash only that prefix, so bytes behind
 * the last item have no influence. The check functions go through every stored offset, which code
 * reading individual entries depends on. A matching checksum therefore doesn't replace the
 * structural check, nor the other way round.
 */
#include "tree_store/page_checksum.h"

#include <fmt/format.h>

#include "page_store/xxh3.h"
#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

StorageError leaf_corrupted(PageNumber page_number, std::string_view what) {
  return StorageError::corrupted(fmt::format("Leaf page {} corrupted. {}", page_number, what));
}

StorageError branch_corrupted(PageNumber page_number, std::string_view what) {
  return StorageError::corrupted(fmt::format("Branch page {} corrupted. {}", page_number, what));
}

// The count at bytes 2-3; pages handed out by the page store are never shorter.
std::size_t page_count(ByteSpan page, std::string_view kind) {
  if (page.size() < PAGE_HEADER_SIZE) [[unlikely]] {
    fatal(fmt::format("internal error: {} page shorter than its header", kind));
  }
  return load_le<std::uint16_t>(page, 2);
}

std::optional<std::size_t> read_offset(ByteSpan page, std::size_t slot) {
  // The first test keeps the unsigned subtraction from wrapping. In a page of 100 bytes, slot 98
  // leaves only 2 bytes and gives none.
  if (slot > page.size() || page.size() - slot < 4) return std::nullopt;
  return load_le<std::uint32_t>(page, slot);
}

// Used length of a leaf, from the last end offsets only.
std::expected<std::size_t, StorageError> leaf_used_length(ByteSpan page, PageNumber page_number,
                                                          FixedWidth key_width, FixedWidth value_width) {
  const std::size_t n = page_count(page, "leaf");
  // Rejecting zero here also keeps `n - 1` below from wrapping around.
  if (n == 0) return std::unexpected(leaf_corrupted(page_number, "Number of pairs is zero"));
  const auto missing_offset = [&] {
    return std::unexpected(leaf_corrupted(page_number, fmt::format("Couldn't find offset for pair {}", n - 1)));
  };
  std::size_t used = 0;
  if (!value_width) {
    // Key end offsets, when keys vary in length, come before the value end offsets. With three
    // pairs and both widths variable, the last value offset is at PAGE_HEADER_SIZE + 12 + 8.
    // Offsets count from the start of the page, so that value is the used length itself.
    const auto end = read_offset(page, PAGE_HEADER_SIZE + (key_width ? 0 : 4 * n) + 4 * (n - 1));
    if (!end) return missing_offset();
    used = *end;
  } else if (!key_width) {
    const auto end = read_offset(page, PAGE_HEADER_SIZE + 4 * (n - 1));
    if (!end) return missing_offset();
    // Fixed-width values have no offsets and follow the last key directly: a last key end of 120
    // with three values of 8 bytes gives 144.
    used = *end + n * *value_width;
  } else {
    used = PAGE_HEADER_SIZE + n * (*key_width + *value_width);
  }
  if (used > page.size()) {
    return std::unexpected(
        leaf_corrupted(page_number, fmt::format("Last offset {} beyond end of data {}", used, page.size())));
  }
  return used;
}

std::expected<std::size_t, StorageError> branch_used_length(ByteSpan page, PageNumber page_number,
                                                            FixedWidth key_width) {
  const std::size_t n = page_count(page, "branch");
  if (n == 0) return std::unexpected(branch_corrupted(page_number, "Number of keys is zero"));
  std::size_t used = 0;
  if (key_width) {
    // There is one more child than keys, at 24 bytes each, which is why the constant part is more
    // than the header. Two keys of 8 bytes give 2 * 32 + 32 = 96.
    used = n * (*key_width + 24) + 32;
  } else {
    // Covers the whole offset table, so the load below stays inside the page. With two keys the
    // table runs from byte 80 to 88 and the last offset is at 84.
    if (page.size() < 28 * n + 32) {
      return std::unexpected(branch_corrupted(page_number, fmt::format("Can't find offset for key {}", n - 1)));
    }
    used = load_le<std::uint32_t>(page, 24 * n + 32 + 4 * (n - 1));
  }
  if (used > page.size()) {
    return std::unexpected(
        branch_corrupted(page_number, fmt::format("Last offset {} beyond end of data {}", used, page.size())));
  }
  return used;
}

// Walks `count` u32 end offsets at `slots_start`, which must not decrease
// from `area_start`; returns the last one.
std::expected<std::size_t, std::size_t> walk_end_offsets(ByteSpan page, std::size_t slots_start,
                                                         std::size_t count, std::size_t area_start) {
  // The caller must have made sure that the slots lie inside the page. Ends are not compared with
  // the page size here; as they never decrease, the caller need only test the last one. From a
  // start of 40, the ends 40, 40, 52 give 52, the first two items being empty, while 40, 36 fails
  // with index 1.
  std::size_t previous = area_start;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = load_le<std::uint32_t>(page, slots_start + 4 * i);
    if (end < previous) return std::unexpected(i);
    previous = end;
  }
  return previous;
}

}  // namespace

std::expected<u128, StorageError> leaf_checksum(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                FixedWidth value_width) {
  const auto used = leaf_used_length(page, page_number, key_width, value_width);
  if (!used) return std::unexpected(used.error());
  return xxh3::hash128_with_seed(page.first(*used), 0);
}

std::expected<u128, StorageError> branch_checksum(ByteSpan page, PageNumber page_number, FixedWidth key_width) {
  const auto used = branch_used_length(page, page_number, key_width);
  if (!used) return std::unexpected(used.error());
  return xxh3::hash128_with_seed(page.first(*used), 0);
}

std::expected<void, StorageError> check_leaf_page(ByteSpan page, PageNumber page_number, FixedWidth key_width,
                                                  FixedWidth value_width) {
  const std::size_t n = page_count(page, "leaf");
  if (n == 0) return std::unexpected(leaf_corrupted(page_number, "Number of pairs is zero"));
  // With zero pair bytes this is the size of the header and offset slots alone, so it is both
  // where the keys begin and the bound that must hold before any slot is read.
  const std::size_t keys_start = leaf_page_size(n, 0, key_width, value_width);
  if (keys_start > page.size()) {
    return std::unexpected(leaf_corrupted(page_number, fmt::format("Couldn't find offset for pair {}", n - 1)));
  }
  const auto backwards = [&](std::size_t pair) {
    return std::unexpected(leaf_corrupted(page_number, fmt::format("Offsets of pair {} run backwards", pair)));
  };

  // A variable width contributes 0 here and the real end comes from the offsets below. Four fixed
  // keys of 8 bytes put the end 32 bytes after keys_start.
  std::size_t keys_end = keys_start + n * key_width.value_or(0);
  if (!key_width) {
    const auto end = walk_end_offsets(page, PAGE_HEADER_SIZE, n, keys_start);
    if (!end) return backwards(end.error());
    keys_end = *end;
  }
  std::size_t used = keys_end + n * value_width.value_or(0);
  if (!value_width) {
    // Starting from keys_end makes a value that would reach back into the keys count as running
    // backwards.
    const auto end = walk_end_offsets(page, PAGE_HEADER_SIZE + (key_width ? 0 : 4 * n), n, keys_end);
    if (!end) return backwards(end.error());
    used = *end;
  }
  if (used > page.size()) {
    return std::unexpected(
        leaf_corrupted(page_number, fmt::format("Last offset {} beyond end of data {}", used, page.size())));
  }
  return {};
}

std::expected<void, StorageError> check_branch_page(ByteSpan page, PageNumber page_number, FixedWidth key_width) {
  const std::size_t n = page_count(page, "branch");
  if (n == 0) return std::unexpected(branch_corrupted(page_number, "Number of keys is zero"));
  // Covers the header, the child slots and any key offset slots, so the walk below reads inside
  // the page.
  const std::size_t keys_start = branch_page_size(n, 0, key_width);
  if (keys_start > page.size()) {
    if (!key_width) {
      return std::unexpected(branch_corrupted(page_number, fmt::format("Can't find offset for key {}", n - 1)));
    }
    // With fixed-width keys there are no offsets to miss, so the message gives the end the keys
    // would have needed.
    return std::unexpected(branch_corrupted(
        page_number, fmt::format("Last offset {} beyond end of data {}", keys_start + n * *key_width, page.size())));
  }
  std::size_t used = keys_start + n * key_width.value_or(0);
  if (!key_width) {
    const auto end = walk_end_offsets(page, 24 * n + 32, n, keys_start);
    if (!end) {
      return std::unexpected(
          branch_corrupted(page_number, fmt::format("Offsets of key {} run backwards", end.error())));
    }
    used = *end;
  }
  // One comparison is enough for every key, because the ends were shown not to decrease, or the
  // keys all have the same width.
  if (used > page.size()) {
    return std::unexpected(
        branch_corrupted(page_number, fmt::format("Last offset {} beyond end of data {}", used, page.size())));
  }
  return {};
}

}  // namespace tarn
