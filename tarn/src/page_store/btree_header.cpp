/*
 * Converts a tree header to and from a little-endian record: the packed root page number at byte
 * 0, the 128-bit checksum at 8 and the length at 24. The checksum is carried along, not verified.
 */
#include "tarn/detail/page_store/btree_header.h"

#include "tarn/detail/base/base.h"

namespace tarn {

std::array<std::byte, BtreeHeader::SERIALIZED_SIZE> BtreeHeader::to_le_bytes() const {
  std::array<std::byte, SERIALIZED_SIZE> out{};
  store_le<std::uint64_t>(out, 0, root.packed());
  store_le<u128>(out, 8, checksum);
  store_le<std::uint64_t>(out, 24, length);
  return out;
}

BtreeHeader BtreeHeader::from_le_bytes(std::span<const std::byte, SERIALIZED_SIZE> bytes) {
  BtreeHeader header;
  header.root = PageNumber::from_le_bytes(load_le<std::uint64_t>(bytes, 0));
  header.checksum = load_le<u128>(bytes, 8);
  header.length = load_le<std::uint64_t>(bytes, 24);
  return header;
}

}  // namespace tarn
