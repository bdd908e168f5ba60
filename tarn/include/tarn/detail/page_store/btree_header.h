#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"

namespace tarn {

// Checksum recorded for a page that the running write transaction wrote;
// replaced by the real checksum before commit.
inline constexpr u128 DEFERRED_CHECKSUM = 999;

// The root record of one B-tree, 32 bytes little-endian:
//
//   offset  size  field
//        0     8  root      packed PageNumber of the root page
//        8    16  checksum  XXH3-128 of the root page (low 64 bits first)
//       24     8  length    number of entries in the tree
//
// An empty tree has no record; wherever one is stored it is optional.
struct BtreeHeader {
  static constexpr std::size_t SERIALIZED_SIZE = 32;

  PageNumber root;
  u128 checksum = 0;
  std::uint64_t length = 0;

  std::array<std::byte, SERIALIZED_SIZE> to_le_bytes() const;
  static BtreeHeader from_le_bytes(std::span<const std::byte, SERIALIZED_SIZE> bytes);

  friend bool operator==(const BtreeHeader&, const BtreeHeader&) = default;
};

}  // namespace tarn
