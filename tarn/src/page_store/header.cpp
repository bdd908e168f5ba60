/*
 * Turns the database header into its fixed-size byte image and back, and settles what an
 * interrupted commit left behind. Reading takes two steps: UnrepairedDatabaseHeader::from_bytes
 * checks the magic, the region geometry and both commit slots, then finalize fits the region
 * layout to the file length and chooses the primary slot. Writing goes through
 * DatabaseHeader::to_bytes, which has each slot encode itself with its own checksum. Keeping two
 * slots means that one damaged slot can still leave a usable commit in the other, and a flag bit
 * records which of them is primary.
 */
#include "tarn/detail/page_store/header.h"

#include <algorithm>
#include <bit>

#include "page_store/xxh3.h"
#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

// Super-header field offsets.
constexpr std::size_t MAGIC_OFFSET = 0;
constexpr std::size_t FLAGS_OFFSET = 9;
constexpr std::size_t PAGE_SIZE_OFFSET = 12;
constexpr std::size_t REGION_HEADER_PAGES_OFFSET = 16;
constexpr std::size_t REGION_MAX_DATA_PAGES_OFFSET = 20;
constexpr std::size_t FULL_REGIONS_OFFSET = 24;
constexpr std::size_t TRAILING_DATA_PAGES_OFFSET = 28;
// The checksum ends a slot's fields at byte 127, so the slot at 64 needs everything up to 191 and
// the next can start at 192.
constexpr std::size_t SLOT_OFFSETS[2] = {64, 192};

constexpr std::uint8_t PRIMARY_SLOT_BIT = 1;
constexpr std::uint8_t RECOVERY_REQUIRED_BIT = 2;
constexpr std::uint8_t TWO_PHASE_COMMIT_BIT = 4;

// Commit slot field offsets.
constexpr std::size_t VERSION_OFFSET = 0;
constexpr std::size_t DATA_ROOT_PRESENT_OFFSET = 1;
constexpr std::size_t SYSTEM_ROOT_PRESENT_OFFSET = 2;
constexpr std::size_t DATA_ROOT_OFFSET = 8;
constexpr std::size_t SYSTEM_ROOT_OFFSET = 40;
constexpr std::size_t TRANSACTION_ID_OFFSET = 104;
constexpr std::size_t SLOT_CHECKSUM_OFFSET = 112;

DatabaseError corrupted(std::string message) { return DatabaseError(StorageError::corrupted(std::move(message))); }

// Only a zero present byte means there is no root; the root bytes are then ignored. The bytes are
// not validated here, so a root from a slot that failed its checksum may be garbage.
std::optional<BtreeHeader> decode_root(std::span<const std::byte, TRANSACTION_HEADER_SIZE> slot,
                                       std::size_t present_offset, std::size_t root_offset) {
  if (slot[present_offset] == std::byte{0}) return std::nullopt;
  return BtreeHeader::from_le_bytes(slot.subspan(root_offset).first<BtreeHeader::SERIALIZED_SIZE>());
}

// An absent root writes nothing at all, so the buffer must arrive zeroed for the present byte to
// read back as absent.
void encode_root(std::span<std::byte> slot, std::size_t present_offset, std::size_t root_offset,
                 const std::optional<BtreeHeader>& root) {
  if (!root) return;
  slot[present_offset] = std::byte{1};
  store_bytes(slot, root_offset, root->to_le_bytes());
}

// Hashes bytes 0 to 111, which leaves the stored checksum out of its own input. Every other field
// must be in place before this is called.
u128 slot_checksum(std::span<const std::byte> slot) {
  return xxh3::hash128_with_seed(slot.first(SLOT_CHECKSUM_OFFSET), 0);
}

}  // namespace

// A bad checksum is not an error here: the slot comes back marked corrupted so that the caller can
// fall back on the other one. Only an intact slot with an unsupported version fails.
std::expected<TransactionHeader::Decoded, DatabaseError> TransactionHeader::from_bytes(
    std::span<const std::byte, TRANSACTION_HEADER_SIZE> slot) {
  const bool checksum_ok = slot_checksum(slot) == load_le<u128>(slot, SLOT_CHECKSUM_OFFSET);
  // A slot that fails its checksum is damaged, version byte included: judging
  // that byte would let one torn slot stop the database from opening.
  if (checksum_ok) {
    const auto version = std::to_integer<std::uint8_t>(slot[VERSION_OFFSET]);
    if (version == 1 || version == 2) return std::unexpected(DatabaseError(DatabaseError::UpgradeRequired{version}));
    if (version != FILE_FORMAT_VERSION3) {
      return std::unexpected(
          corrupted(fmt::format("Expected file format version <= {}, found {}", FILE_FORMAT_VERSION3, version)));
    }
  }
  TransactionHeader header(decode_root(slot, DATA_ROOT_PRESENT_OFFSET, DATA_ROOT_OFFSET),
                           decode_root(slot, SYSTEM_ROOT_PRESENT_OFFSET, SYSTEM_ROOT_OFFSET),
                           TransactionId(load_le<std::uint64_t>(slot, TRANSACTION_ID_OFFSET)));
  // The raw bytes are kept so that to_bytes writes the damaged slot back unchanged. Encoding the
  // decoded fields again would give the damage a fresh, matching checksum.
  if (!checksum_ok) {
    header.corrupted_bytes.emplace();
    std::copy(slot.begin(), slot.end(), header.corrupted_bytes->begin());
  }
  return Decoded{std::move(header), !checksum_ok};
}

std::array<std::byte, TRANSACTION_HEADER_SIZE> TransactionHeader::to_bytes() const {
  if (corrupted_bytes) return *corrupted_bytes;
  ensure(version == FILE_FORMAT_VERSION3, "assertion failed: self.version == FILE_FORMAT_VERSION3");
  std::array<std::byte, TRANSACTION_HEADER_SIZE> out{};
  out[VERSION_OFFSET] = std::byte{version};
  encode_root(out, DATA_ROOT_PRESENT_OFFSET, DATA_ROOT_OFFSET, data_root);
  encode_root(out, SYSTEM_ROOT_PRESENT_OFFSET, SYSTEM_ROOT_OFFSET, system_root);
  store_le<std::uint64_t>(out, TRANSACTION_ID_OFFSET, transaction_id.value());
  // Stored last, because the hash covers every field written above.
  store_le<u128>(out, SLOT_CHECKSUM_OFFSET, slot_checksum(out));
  return out;
}

// The three geometry fields must be set before set_layout, which compares the layout against them.
// Both slots start as the same commit, so either one can serve as primary.
DatabaseHeader DatabaseHeader::with_layout(const DatabaseLayout& layout, const TransactionHeader& slot) {
  DatabaseHeader header;
  header.page_size = layout.full_region_layout().page_size();
  header.region_header_pages = layout.full_region_layout().header_pages();
  header.region_max_data_pages = layout.full_region_layout().num_pages();
  header.set_layout(layout);
  header.transaction_slots = {slot, slot};
  return header;
}

DatabaseLayout DatabaseHeader::layout() const {
  const RegionLayout full(region_max_data_pages, region_header_pages, page_size);
  std::optional<RegionLayout> trailing;
  // Zero trailing pages stands for no trailing region, since RegionLayout refuses a page count of
  // zero.
  if (trailing_data_pages > 0) trailing = RegionLayout(trailing_data_pages, region_header_pages, page_size);
  return DatabaseLayout(full_regions, full, trailing);
}

// Only the region counts may change. The page size, header pages and full region size are fixed
// for the header, and a layout that differs in them is refused before any field is altered.
void DatabaseHeader::set_layout(const DatabaseLayout& layout) {
  ensure(region_max_data_pages > 0, "assertion failed: num_pages > 0");
  const RegionLayout& full = layout.full_region_layout();
  ensure(full.num_pages() == region_max_data_pages && full.header_pages() == region_header_pages &&
             full.page_size() == page_size,
         "assertion failed: layout.full_region_layout() matches the header");
  if (const auto& trailing = layout.trailing_region_layout()) {
    ensure(trailing->header_pages() == region_header_pages && trailing->page_size() == page_size,
           "assertion failed: layout.trailing_region_layout() matches the header");
    trailing_data_pages = trailing->num_pages();
  } else {
    trailing_data_pages = 0;
  }
  full_regions = layout.num_full_regions();
}

// Without include_magic the magic bytes stay zero while everything else is encoded as usual.
std::array<std::byte, DB_HEADER_SIZE> DatabaseHeader::to_bytes(bool include_magic) const {
  ensure(primary_slot <= 1, "assertion failed: primary_slot fits in one bit");
  std::array<std::byte, DB_HEADER_SIZE> out{};
  if (include_magic) store_bytes(out, MAGIC_OFFSET, MAGICNUMBER);
  // The slot index doubles as the value of PRIMARY_SLOT_BIT, hence the check above that it is 0 or
  // 1. Slot 1 as primary with recovery required gives 1 | 2 = 3.
  std::uint8_t flags = static_cast<std::uint8_t>(primary_slot);
  if (recovery_required) flags |= RECOVERY_REQUIRED_BIT;
  if (two_phase_commit) flags |= TWO_PHASE_COMMIT_BIT;
  out[FLAGS_OFFSET] = std::byte{flags};
  store_le<std::uint32_t>(out, PAGE_SIZE_OFFSET, page_size);
  store_le<std::uint32_t>(out, REGION_HEADER_PAGES_OFFSET, region_header_pages);
  store_le<std::uint32_t>(out, REGION_MAX_DATA_PAGES_OFFSET, region_max_data_pages);
  store_le<std::uint32_t>(out, FULL_REGIONS_OFFSET, full_regions);
  store_le<std::uint32_t>(out, TRAILING_DATA_PAGES_OFFSET, trailing_data_pages);
  for (std::size_t i = 0; i < 2; ++i) store_bytes(out, SLOT_OFFSETS[i], transaction_slots[i].to_bytes());
  return out;
}

std::expected<UnrepairedDatabaseHeader, DatabaseError> UnrepairedDatabaseHeader::from_bytes(
    std::span<const std::byte, DB_HEADER_SIZE> bytes, std::uint32_t expected_page_size) {
  if (!std::equal(MAGICNUMBER.begin(), MAGICNUMBER.end(), bytes.begin() + MAGIC_OFFSET)) {
    return std::unexpected(corrupted("Invalid magic number"));
  }
  UnrepairedDatabaseHeader result;
  DatabaseHeader& header = result.header;
  const auto flags = std::to_integer<std::uint8_t>(bytes[FLAGS_OFFSET]);
  header.primary_slot = (flags & PRIMARY_SLOT_BIT) != 0 ? 1 : 0;
  header.recovery_required = (flags & RECOVERY_REQUIRED_BIT) != 0;
  header.two_phase_commit = (flags & TWO_PHASE_COMMIT_BIT) != 0;
  header.page_size = load_le<std::uint32_t>(bytes, PAGE_SIZE_OFFSET);
  header.region_header_pages = load_le<std::uint32_t>(bytes, REGION_HEADER_PAGES_OFFSET);
  header.region_max_data_pages = load_le<std::uint32_t>(bytes, REGION_MAX_DATA_PAGES_OFFSET);
  header.full_regions = load_le<std::uint32_t>(bytes, FULL_REGIONS_OFFSET);
  header.trailing_data_pages = load_le<std::uint32_t>(bytes, TRAILING_DATA_PAGES_OFFSET);

  // The geometry is checked before anything is computed from it: later steps build a RegionLayout
  // from these fields, which must not have zero data pages.
  if (header.page_size != expected_page_size) {
    return std::unexpected(corrupted(
        fmt::format("Database page size {} does not match expected {}", header.page_size, expected_page_size)));
  }
  // A region's data pages are a power of two in every file (its size is the
  // page size times a power of two); any other count is damage, and would let
  // the allocators hand out pages that straddle regions or none at all.
  if (!std::has_single_bit(header.region_max_data_pages) || header.region_max_data_pages > MAX_PAGES_PER_REGION) {
    return std::unexpected(corrupted(fmt::format("Invalid region data page count: {}", header.region_max_data_pages)));
  }
  if (header.region_header_pages > MAX_PAGES_PER_REGION) {
    return std::unexpected(
        corrupted(fmt::format("Invalid region header page count: {}", header.region_header_pages)));
  }
  // With the recovery flag set the stored region counts are not trusted:
  // finalize() rebuilds them from the file length.
  if (!header.recovery_required) {
    if (header.trailing_data_pages > header.region_max_data_pages) {
      return std::unexpected(corrupted(fmt::format("Trailing region data pages {} exceed region max {}",
                                                   header.trailing_data_pages, header.region_max_data_pages)));
    }
    // Widened to 64 bits so that 4294967295 full regions plus a trailing one cannot wrap to zero
    // and be reported as an empty layout. With no full regions and 5 trailing pages the count is
    // 1; with both fields zero it is 0 and is refused.
    const std::uint64_t regions = std::uint64_t{header.full_regions} + (header.trailing_data_pages > 0 ? 1 : 0);
    if (regions < 1 || regions > MAX_REGIONS) {
      return std::unexpected(corrupted(fmt::format("Invalid region count: full_regions={}, trailing_data_pages={}",
                                                   header.full_regions, header.trailing_data_pages)));
    }
  }
  bool slot_corrupted[2] = {false, false};
  for (std::size_t i = 0; i < 2; ++i) {
    auto decoded =
        TransactionHeader::from_bytes(bytes.subspan(SLOT_OFFSETS[i]).first<TRANSACTION_HEADER_SIZE>());
    // An intact slot of an unsupported version stops the open even when it is the secondary.
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    header.transaction_slots[i] = std::move(decoded->header);
    slot_corrupted[i] = decoded->corrupted;
  }
  // The slots are decoded in file order, but these flags are relative to the primary: with slot 1
  // as primary, the secondary flag comes from 1 ^ 1 = 0.
  result.primary_corrupted = slot_corrupted[header.primary_slot];
  result.secondary_corrupted = slot_corrupted[header.primary_slot ^ 1];
  return result;
}

bool UnrepairedDatabaseHeader::recovery_required(std::uint64_t file_len) const {
  // Must come before the layout is computed: with the flag set, from_bytes did not check the
  // region counts, and a layout without regions has no length.
  if (header.recovery_required) return true;
  return file_len != header.layout().len();
}

// Decides which slot the database opens from. It fails only when no slot can be relied on: both
// are damaged, or the primary is damaged after a two-phase commit.
std::expected<void, StorageError> UnrepairedDatabaseHeader::select_primary_slot() {
  if (header.two_phase_commit) {
    // Both slots were durable before the primary flag flipped, so the
    // primary is the latest commit and must be intact.
    if (primary_corrupted) return std::unexpected(StorageError::corrupted("Primary is corrupted despite 2-phase commit"));
    // The secondary is not considered here, even if its transaction id is higher.
    return {};
  }
  if (primary_corrupted) {
    if (secondary_corrupted) return std::unexpected(StorageError::corrupted("Both commit slots are corrupted"));
    header.swap_primary_slot();
    // The flags describe roles rather than file positions, so they change places along with the
    // slots.
    std::swap(primary_corrupted, secondary_corrupted);
    return {};
  }
  // Without two-phase commit the flag may lag behind the newest intact slot. With primary id 7 and
  // secondary id 8 the secondary takes over; equal ids, as in a new header, keep the primary. A
  // damaged secondary is skipped first because its id means nothing.
  if (!secondary_corrupted &&
      header.secondary_slot_header().transaction_id > header.primary_slot_header().transaction_id) {
    header.swap_primary_slot();
  }
  return {};
}

std::expected<DatabaseLayout, StorageError> UnrepairedDatabaseHeader::layout_from_file_len(
    std::uint64_t file_len) const {
  const std::uint64_t page_size = header.page_size;
  const RegionLayout full(header.region_max_data_pages, header.region_header_pages, header.page_size);
  // 128-bit so that a hostile header cannot wrap the bound.
  const u128 addressable = u128{page_size} + u128{full.len()} * MAX_REGIONS;
  if (u128{file_len} > addressable) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("File length requires more regions than are addressable: file_len={}", file_len)));
  }
  // The 2 stands for the page in front of the first region and one data page. With 1 region header
  // page and 4096-byte pages the shortest file is 3 * 4096 = 12288 bytes.
  if (u128{file_len} < (u128{header.region_header_pages} + 2) * page_size) {
    return std::unexpected(
        StorageError::corrupted(fmt::format("File truncated below the minimum layout: file_len={}", file_len)));
  }
  DatabaseLayout layout = DatabaseLayout::recalculate(file_len, header.region_header_pages,
                                                      header.region_max_data_pages, header.page_size);
  // recalculate rounds down to whole pages, so a length with bytes left over yields a shorter
  // layout and is refused here. The region count is tested first because len() requires at least
  // one region.
  if (layout.num_regions() == 0 || layout.len() != file_len) {
    return std::unexpected(StorageError::corrupted(
        fmt::format("File length does not correspond to a valid region layout: file_len={}", file_len)));
  }
  return layout;
}

namespace {

// Brings the stored layout in line with the file length, or says why not.
std::expected<void, StorageError> reconcile_layout(UnrepairedDatabaseHeader& unrepaired, std::uint64_t file_len) {
  DatabaseHeader& header = unrepaired.header;
  if (!header.recovery_required) {
    const std::uint64_t layout_len = header.layout().len();
    // A file shorter than its stored layout has lost pages that the layout counts, so this is an
    // error and the layout is not shrunk to fit.
    if (file_len < layout_len) {
      return std::unexpected(StorageError::corrupted(
          fmt::format("File truncated below stored layout: file_len={}, layout_len={}", file_len, layout_len)));
    }
    if (file_len == layout_len) return {};
  }
  // Reached when recovery is required or the file is longer than the stored layout; in both cases
  // the file length decides the region counts.
  auto layout = unrepaired.layout_from_file_len(file_len);
  if (!layout) return std::unexpected(std::move(layout.error()));
  header.set_layout(*layout);
  return {};
}

}  // namespace

// Consumes the unrepaired header. The slot is chosen only once the layout has been reconciled, and
// the header is handed out only if both steps succeed.
std::expected<DatabaseHeader, DatabaseError> UnrepairedDatabaseHeader::finalize(std::uint64_t file_len) && {
  auto reconciled = reconcile_layout(*this, file_len);
  if (reconciled) reconciled = select_primary_slot();
  if (!reconciled) return std::unexpected(DatabaseError(std::move(reconciled.error())));
  return std::move(header);
}

}  // namespace tarn
