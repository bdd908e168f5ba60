#pragma once

// The super-header: the first 320 bytes of a database file, little-endian.
//
//   offset  size  field
//        0     9  magic: "tarn" 1A 0A A9 0D 0A (zeros while a new file is
//                 being initialised)
//        9     1  flags: bit 0 primary_slot, bit 1 recovery_required,
//                 bit 2 two_phase_commit; bits 3-7 written 0, ignored
//       10     2  reserved, 0
//       12     4  page_size
//       16     4  region_header_pages
//       20     4  region_max_data_pages   (data pages of a full region, a
//                 power of two)
//       24     4  full_regions
//       28     4  trailing_data_pages     (0: no trailing region)
//       32    32  reserved, 0
//       64   128  commit slot 0
//      192   128  commit slot 1
//
// A commit slot (TransactionHeader):
//
//   offset  size  field
//        0     1  version (3)
//        1     1  data root present (any nonzero value reads as present)
//        2     1  system root present
//        3     5  reserved, 0
//        8    32  data_root BtreeHeader (zeros when absent)
//       40    32  system_root BtreeHeader (zeros when absent)
//       72    32  reserved, 0
//      104     8  transaction_id
//      112    16  XXH3-128 (seed 0) of bytes 0..112, low 64 bits first

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/layout.h"
#include "tarn/error.h"
#include "tarn/ids.h"

namespace tarn {

inline constexpr std::size_t DB_HEADER_SIZE = 320;
inline constexpr std::size_t TRANSACTION_HEADER_SIZE = 128;
inline constexpr std::array<std::byte, 9> MAGICNUMBER = {
    std::byte{'t'},  std::byte{'a'},  std::byte{'r'},  std::byte{'n'}, std::byte{0x1A},
    std::byte{0x0A}, std::byte{0xA9}, std::byte{0x0D}, std::byte{0x0A}};
// Upper bound of region_max_data_pages, region_header_pages and the region count.
inline constexpr std::uint32_t MAX_REGIONS = 1u << 20;
inline constexpr std::uint32_t MAX_PAGES_PER_REGION = std::uint32_t{1} << MAX_MAX_PAGE_ORDER;

// One commit slot: the roots and id of one commit.
struct TransactionHeader {
  std::uint8_t version = FILE_FORMAT_VERSION3;
  std::optional<BtreeHeader> data_root;
  std::optional<BtreeHeader> system_root;
  TransactionId transaction_id{0};
  // The slot's bytes exactly as read, present only when its checksum failed;
  // written back unchanged until a commit replaces the slot.
  std::optional<std::array<std::byte, TRANSACTION_HEADER_SIZE>> corrupted_bytes;

  TransactionHeader() = default;
  TransactionHeader(std::optional<BtreeHeader> data_root_, std::optional<BtreeHeader> system_root_,
                    TransactionId transaction_id_)
      : data_root(data_root_), system_root(system_root_), transaction_id(transaction_id_) {}

  struct Decoded;
  // Decodes a slot. A slot whose checksum fails is reported corrupted, with
  // its fields as decoded and its bytes kept, whatever its version byte says:
  // the version is judged only when the checksum holds (1 or 2:
  // UpgradeRequired; anything but 3: Corrupted
  // "Expected file format version <= 3, found N").
  static std::expected<Decoded, DatabaseError> from_bytes(std::span<const std::byte, TRANSACTION_HEADER_SIZE> slot);

  // The slot's 128 bytes: corrupted_bytes when present, else the fields and
  // their checksum. REQUIRES: version 3 (else InternalError).
  std::array<std::byte, TRANSACTION_HEADER_SIZE> to_bytes() const;

  friend bool operator==(const TransactionHeader&, const TransactionHeader&) = default;
};

struct TransactionHeader::Decoded {
  TransactionHeader header;
  bool corrupted;
};

// The working super-header of an open database.
struct DatabaseHeader {
  std::size_t primary_slot = 0;  // 0 or 1
  bool recovery_required = false;
  bool two_phase_commit = false;
  std::uint32_t page_size = 0;
  std::uint32_t region_header_pages = 0;
  std::uint32_t region_max_data_pages = 0;
  std::uint32_t full_regions = 0;
  std::uint32_t trailing_data_pages = 0;
  std::array<TransactionHeader, 2> transaction_slots{};  // in file order

  // A header with `layout`'s fields, primary slot 0, both flags clear and
  // both slots `slot`.
  static DatabaseHeader with_layout(const DatabaseLayout& layout, const TransactionHeader& slot);

  // The stored layout. REQUIRES: region_max_data_pages > 0.
  DatabaseLayout layout() const;
  // Stores the layout's region counts. REQUIRES: its full region matches
  // region_max_data_pages, region_header_pages and page_size, and a
  // trailing region the header pages and page size (else InternalError).
  void set_layout(const DatabaseLayout& layout);

  TransactionHeader& primary_slot_header() { return transaction_slots.at(primary_slot); }
  const TransactionHeader& primary_slot_header() const { return transaction_slots.at(primary_slot); }
  TransactionHeader& secondary_slot_header() { return transaction_slots.at(primary_slot ^ 1); }
  const TransactionHeader& secondary_slot_header() const { return transaction_slots.at(primary_slot ^ 1); }
  // The secondary slot becomes primary.
  void swap_primary_slot() { primary_slot ^= 1; }

  // The 320-byte super-header; nine zero bytes in place of the magic unless
  // include_magic.
  std::array<std::byte, DB_HEADER_SIZE> to_bytes(bool include_magic) const;

  friend bool operator==(const DatabaseHeader&, const DatabaseHeader&) = default;
};

// A super-header as read from disk, before its layout is reconciled with
// the file length and its primary slot chosen.
struct UnrepairedDatabaseHeader {
  DatabaseHeader header;
  bool primary_corrupted = false;    // the slot named by primary_slot failed its checksum
  bool secondary_corrupted = false;  // the other slot failed its checksum

  // Decodes and checks the header bytes (magic, page size, region counts,
  // both slots), in that order; the first failing check is the result.
  static std::expected<UnrepairedDatabaseHeader, DatabaseError> from_bytes(
      std::span<const std::byte, DB_HEADER_SIZE> bytes, std::uint32_t expected_page_size);

  // True when the recovery flag is set or the file length differs from the
  // stored layout's length.
  bool recovery_required(std::uint64_t file_len) const;

  // Chooses the primary slot in place from the corruption flags, the
  // two-phase flag and the slots' transaction ids.
  std::expected<void, StorageError> select_primary_slot();

  // The layout a file of this length implies, or Corrupted.
  std::expected<DatabaseLayout, StorageError> layout_from_file_len(std::uint64_t file_len) const;

  // Reconciles the layout with the file length and chooses the primary slot.
  std::expected<DatabaseHeader, DatabaseError> finalize(std::uint64_t file_len) &&;
};

}  // namespace tarn
