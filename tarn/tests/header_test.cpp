/*
 * Pins down the database super-header: its byte image, the order of checks when it is read, the
 * choice between the two commit slots and the matching of the region layout to the file length.
 * Most tests start from sample_header(), turn it into bytes with to_bytes, change fields before
 * that or bytes after it, and parse the result. Parsing yields an UnrepairedDatabaseHeader that
 * records which slots failed their checksum; finalize then consumes it, settles the primary slot
 * and the layout, and returns a plain header. Slots carry their own checksum, so a test that edits
 * slot bytes must either reseal the slot or mean it to count as corrupted. The DatabaseLayout
 * tests check the page arithmetic below this without a byte image.
 */
#include "tarn/detail/page_store/header.h"

#include <gtest/gtest.h>

#include <functional>

#include "page_store/xxh3.h"
#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

constexpr std::uint32_t kPageSize = 4096;
// The slots start 128 bytes apart, which is 112 checksummed bytes plus the 16-byte checksum that
// reseal_slot stores behind them.
constexpr std::size_t kSlotOffsets[2] = {64, 192};

using HeaderBytes = std::array<std::byte, DB_HEADER_SIZE>;

const BtreeHeader kDataRoot{PageNumber(1, 2, 0), make_u128(0xAAAA, 0xBBBB), 17};
const BtreeHeader kSystemRoot{PageNumber(0, 7, 3), 999, 4};

// A clean header of one full region of 64 pages plus a trailing one of 8.
DatabaseHeader sample_header() {
  // The length is 1 super-header page + 64 + 8 = 73 pages, or 299008 bytes. Tests below that
  // shorten or grow the file count from this figure.
  const DatabaseLayout layout(1, RegionLayout(64, 0, kPageSize), RegionLayout(8, 0, kPageSize));
  DatabaseHeader header = DatabaseHeader::with_layout(layout, TransactionHeader(std::nullopt, std::nullopt, TransactionId(0)));
  // Slot 0 holds the higher transaction id, so selection keeps it as primary unless a test changes
  // the ids or damages a slot. Slot 1 lacks a system root, which lets one sample cover both the
  // present and the absent form.
  header.transaction_slots[0] = TransactionHeader(kDataRoot, kSystemRoot, TransactionId(7));
  header.transaction_slots[1] = TransactionHeader(kDataRoot, std::nullopt, TransactionId(6));
  return header;
}

std::uint64_t file_len_of(const DatabaseHeader& header) { return header.layout().len(); }

// Rewrites a slot's checksum so that the slot passes it.
void reseal_slot(HeaderBytes& bytes, std::size_t slot) {
  // The subspan is a view into the caller's array, so the store below changes the image itself.
  // The hash covers only the first 112 bytes; run this after the last edit to the slot, or the
  // edit leaves it corrupted.
  const std::span<std::byte> slot_bytes = std::span(bytes).subspan(kSlotOffsets[slot], TRANSACTION_HEADER_SIZE);
  store_le<u128>(slot_bytes, 112, xxh3::hash128_with_seed(slot_bytes.first(112), 0));
}

// Byte 50 lies inside the 112 hashed bytes, in the 32 bytes from offset 40 that hold the system
// root. XOR with 0xFF changes the byte whatever it held, so the checksum no longer fits; a second
// call on the same slot would restore it.
void damage_slot(HeaderBytes& bytes, std::size_t slot) { bytes[kSlotOffsets[slot] + 50] ^= std::byte{0xFF}; }

std::expected<UnrepairedDatabaseHeader, DatabaseError> parse(const HeaderBytes& bytes) {
  return UnrepairedDatabaseHeader::from_bytes(bytes, kPageSize);
}

// Success becomes the text "<ok>", so a table can hold accepted and refused headers in the same
// expected column.
std::string error_of(const std::expected<UnrepairedDatabaseHeader, DatabaseError>& result) {
  return result ? std::string("<ok>") : result.error().message();
}

TEST(SuperHeader, RoundTripsEveryFlagAndSlotCombination) {
  const std::optional<BtreeHeader> roots[] = {std::nullopt, kDataRoot};
  // The three low bits of byte 9 are the primary slot, the recovery flag and the two-phase flag.
  // For example, flags = 5 means primary slot 1 with two-phase commit and no recovery. With four
  // root combinations for slot 1 this makes 32 headers.
  for (int flags = 0; flags < 8; ++flags) {
    for (const auto& data_root : roots) {
      for (const auto& system_root : roots) {
        DatabaseHeader header = sample_header();
        header.primary_slot = flags & 1;
        header.recovery_required = (flags & 2) != 0;
        header.two_phase_commit = (flags & 4) != 0;
        // The largest 64-bit id shows that no byte of the field is cut off on the way out or back.
        header.transaction_slots[1] = TransactionHeader(data_root, system_root, TransactionId(0xFFFFFFFFFFFFFFFFULL));
        const HeaderBytes bytes = header.to_bytes(true);
        EXPECT_EQ(std::to_integer<int>(bytes[9]), flags);
        auto parsed = parse(bytes);
        ASSERT_TRUE(parsed.has_value()) << error_of(parsed);
        EXPECT_FALSE(parsed->primary_corrupted || parsed->secondary_corrupted);
        EXPECT_EQ(parsed->header, header);
        // Comparing the bytes as well as the fields catches a difference the parsed header doesn't
        // expose, such as in the padding between fields.
        EXPECT_EQ(parsed->header.to_bytes(true), bytes);
      }
    }
  }
}

TEST(SuperHeader, FieldsSitAtTheirOffsets) {
  const HeaderBytes bytes = sample_header().to_bytes(true);
  EXPECT_EQ(std::to_integer<char>(bytes[0]), 't');
  EXPECT_EQ(std::to_integer<int>(bytes[8]), 0x0A);
  EXPECT_EQ(load_le<std::uint32_t>(bytes, 12), kPageSize);
  EXPECT_EQ(load_le<std::uint32_t>(bytes, 20), 64u);
  EXPECT_EQ(load_le<std::uint32_t>(bytes, 24), 1u);
  EXPECT_EQ(load_le<std::uint32_t>(bytes, 28), 8u);
  const std::size_t slot0 = kSlotOffsets[0];
  // A slot begins with its format version, then one presence flag for the data root and one for
  // the system root. The roots follow at offsets 8 and 40, and the transaction id at 104.
  EXPECT_EQ(std::to_integer<int>(bytes[slot0]), 3);
  EXPECT_EQ(std::to_integer<int>(bytes[slot0 + 1]), 1);
  EXPECT_EQ(load_le<std::uint64_t>(bytes, slot0 + 8), kDataRoot.root.packed());
  EXPECT_EQ(load_le<std::uint64_t>(bytes, slot0 + 40), kSystemRoot.root.packed());
  EXPECT_EQ(load_le<std::uint64_t>(bytes, slot0 + 104), 7u);
  // Slot 1 has no system root: flag 0 and 32 zero bytes.
  EXPECT_EQ(std::to_integer<int>(bytes[kSlotOffsets[1] + 2]), 0);
  // The 16-byte load covers the first half of the absent root's 32 bytes.
  EXPECT_EQ(load_le<u128>(bytes, kSlotOffsets[1] + 40), 0u);
}

TEST(SuperHeader, HeaderWithoutMagicIsRejected) {
  const HeaderBytes bytes = sample_header().to_bytes(false);
  // The magic takes bytes 0 to 8 and the flags start at byte 9, so to_bytes(false) must leave just
  // these nine bytes zero. Such an image cannot be opened, which the parse below confirms.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], std::byte{0});
  EXPECT_EQ(error_of(parse(bytes)), "DB corrupted: Invalid magic number");
}

// Each row breaks the header in one or more ways; the first check in the
// order magic, page size, data pages, header pages, trailing pages, region
// count, slots decides the message.
TEST(SuperHeader, ChecksFireInOrderWithTheirExactText) {
  struct Case {
    // The name is printed when a row fails; damage edits a freshly serialized image in place.
    const char* name;
    std::function<void(HeaderBytes&)> damage;
    const char* expected;
  };
  // The returned lambda outlives the call, so it must capture offset and value by copy. No
  // checksum needs renewing here: the fields at 12 to 31 lie outside both slots.
  auto set_u32 = [](std::size_t offset, std::uint32_t value) {
    return [=](HeaderBytes& b) { store_le<std::uint32_t>(b, offset, value); };
  };
  // Applies a, then b. Rows use it to break two checks at once and show which of them reports.
  auto both = [](std::function<void(HeaderBytes&)> a, std::function<void(HeaderBytes&)> b) {
    return [=](HeaderBytes& bytes) {
      a(bytes);
      b(bytes);
    };
  };
  auto set_recovery = [](HeaderBytes& b) { b[9] |= std::byte{2}; };
  // Resealing is essential: without it the slot would count as corrupted and its version would
  // never be judged.
  auto slot_version = [](std::size_t slot, int version) {
    return [=](HeaderBytes& b) {
      b[kSlotOffsets[slot]] = static_cast<std::byte>(version);
      reseal_slot(b, slot);
    };
  };
  // Rows on either side of a limit fix where it lies. Data pages run from 1 to 1048576, header
  // pages go up to 1048576, and trailing pages may equal the region maximum. A trailing region
  // counts toward the region total: 1048575 full regions plus one trailing make 1048576 and pass,
  // while 1048576 plus one do not. With 4294967295 full regions the sum would wrap to 0 in 32
  // bits, and the row expects the stored counts in the message. Among versions, 1 and 2 ask for an
  // upgrade, 3 is accepted, and 0 and 4 are corruption.
  const Case cases[] = {
      {"magic", [](HeaderBytes& b) { b[4] = std::byte{0}; }, "DB corrupted: Invalid magic number"},
      {"magic before page size", both([](HeaderBytes& b) { b[0] = std::byte{0}; }, set_u32(12, 512)),
       "DB corrupted: Invalid magic number"},
      {"page size", set_u32(12, 512), "DB corrupted: Database page size 512 does not match expected 4096"},
      {"page size before data pages", both(set_u32(12, 512), set_u32(20, 0)),
       "DB corrupted: Database page size 512 does not match expected 4096"},
      {"zero data pages", set_u32(20, 0), "DB corrupted: Invalid region data page count: 0"},
      {"too many data pages", set_u32(20, 1048577), "DB corrupted: Invalid region data page count: 1048577"},
      {"data pages before header pages", both(set_u32(20, 0), set_u32(16, 1048577)),
       "DB corrupted: Invalid region data page count: 0"},
      {"too many header pages", set_u32(16, 1048577), "DB corrupted: Invalid region header page count: 1048577"},
      {"trailing above max", set_u32(28, 65), "DB corrupted: Trailing region data pages 65 exceed region max 64"},
      {"trailing before region count", both(set_u32(28, 65), set_u32(24, 2000000)),
       "DB corrupted: Trailing region data pages 65 exceed region max 64"},
      {"no regions", both(set_u32(24, 0), set_u32(28, 0)),
       "DB corrupted: Invalid region count: full_regions=0, trailing_data_pages=0"},
      {"too many regions", set_u32(24, 1048576),
       "DB corrupted: Invalid region count: full_regions=1048576, trailing_data_pages=8"},
      {"region count without overflow", both(set_u32(24, 0xFFFFFFFF), set_u32(28, 1)),
       "DB corrupted: Invalid region count: full_regions=4294967295, trailing_data_pages=1"},
      {"recovery flag skips region counts", both(set_recovery, both(set_u32(24, 0), set_u32(28, 65))), "<ok>"},
      {"region count before slots", both(set_u32(24, 0), both(set_u32(28, 0), slot_version(0, 2))),
       "DB corrupted: Invalid region count: full_regions=0, trailing_data_pages=0"},
      {"slot version 2", slot_version(0, 2),
       "Manual upgrade required. Expected file format version 3, but file is version 2"},
      {"slot version 1 in slot 1", slot_version(1, 1),
       "Manual upgrade required. Expected file format version 3, but file is version 1"},
      {"slot version 4", slot_version(1, 4), "DB corrupted: Expected file format version <= 3, found 4"},
      {"slot version 0", slot_version(0, 0), "DB corrupted: Expected file format version <= 3, found 0"},
      {"slot 0 decides before slot 1", both(slot_version(0, 4), slot_version(1, 2)),
       "DB corrupted: Expected file format version <= 3, found 4"},
      {"limits accepted", both(set_u32(20, 1048576), both(set_u32(16, 1048576), set_u32(28, 1048576))), "<ok>"},
      {"trailing equal to max accepted", set_u32(28, 64), "<ok>"},
      {"largest region count accepted", both(set_u32(24, 1048575), set_u32(28, 1)), "<ok>"},
  };
  for (const Case& c : cases) {
    // Each row gets a new image, so damage from one row cannot carry over into the next.
    HeaderBytes bytes = sample_header().to_bytes(true);
    c.damage(bytes);
    EXPECT_EQ(error_of(parse(bytes)), c.expected) << c.name;
  }
  // The table compares message text only. Here the error value itself is compared, so callers can
  // rely on the UpgradeRequired alternative and the version it carries.
  HeaderBytes upgrade = sample_header().to_bytes(true);
  slot_version(0, 2)(upgrade);
  const auto result = parse(upgrade);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DatabaseError(DatabaseError::UpgradeRequired{2}));
}

// A slot that fails its checksum is judged corrupted whatever its version
// byte holds, so one torn slot never stops the open.
TEST(SuperHeader, SlotWithBadChecksumIsCorruptedWhateverItsVersionByte) {
  // Version 3 leaves the byte as it was, so on that pass damage_slot alone breaks the checksum.
  for (int version : {0, 1, 2, 3, 4, 0xFF}) {
    HeaderBytes bytes = sample_header().to_bytes(true);
    bytes[kSlotOffsets[1]] = static_cast<std::byte>(version);
    damage_slot(bytes, 1);  // the checksum no longer matches
    auto parsed = parse(bytes);
    ASSERT_TRUE(parsed.has_value()) << "version " << version << ": " << error_of(parsed);
    EXPECT_FALSE(parsed->primary_corrupted);
    EXPECT_TRUE(parsed->secondary_corrupted);
    // finalize consumes the parsed header, hence the move. The length passed in matches the stored
    // layout, so neither the layout nor the recovery flag changes and the byte comparison below
    // can hold for the whole image.
    const DatabaseHeader header = std::move(*parsed).finalize(file_len_of(sample_header())).value();
    EXPECT_EQ(header.primary_slot, 0u);
    // The damaged slot is written back byte for byte until a commit replaces it.
    EXPECT_EQ(header.to_bytes(true), bytes);
  }
}

TEST(SuperHeader, CorruptedSlotReplacedByACommitIsWrittenAsVersion3) {
  HeaderBytes bytes = sample_header().to_bytes(true);
  // The version byte is part of the hashed range, so changing it without resealing is enough to
  // mark slot 1 as corrupted.
  bytes[kSlotOffsets[1]] = std::byte{0x42};
  DatabaseHeader header = parse(bytes).value().header;
  // Slot 0 is primary, so the secondary reference is the damaged slot 1, and the new fields go
  // where a commit would put them.
  TransactionHeader& slot = header.secondary_slot_header();
  slot.transaction_id = TransactionId(8);
  // Must go with the new fields: the kept image stands for the slot as it was read, and to_bytes
  // would otherwise write the damaged bytes back instead of encoding the new id.
  slot.corrupted_bytes.reset();
  const auto reparsed = parse(header.to_bytes(true));
  ASSERT_TRUE(reparsed.has_value()) << error_of(reparsed);
  EXPECT_FALSE(reparsed->secondary_corrupted);
  EXPECT_EQ(reparsed->header.transaction_slots[1].transaction_id, TransactionId(8));
}

TEST(SuperHeader, PrimarySlotSelection) {
  struct Case {
    bool two_phase;
    bool primary_damaged;
    bool secondary_damaged;
    std::uint64_t primary_id;
    std::uint64_t secondary_id;
    std::size_t expected_primary;  // index relative to the stored primary: 0 stays, 1 switches
    const char* error;
  };
  // Without two-phase commit the intact slot with the higher id wins, and a tie keeps the stored
  // primary. A damaged primary loses even with the higher id, as in the 9 against 8 row. With
  // two-phase commit the stored primary stays although the secondary is newer (7 against 8), and
  // damage to it is an error rather than a reason to switch.
  const Case cases[] = {
      {false, false, false, 7, 8, 1, nullptr},
      {false, false, false, 7, 7, 0, nullptr},
      {false, false, false, 8, 7, 0, nullptr},
      {false, false, true, 7, 8, 0, nullptr},
      {false, true, false, 9, 8, 1, nullptr},
      {false, true, true, 7, 8, 0, "Both commit slots are corrupted"},
      {true, false, false, 7, 8, 0, nullptr},
      {true, false, true, 7, 8, 0, nullptr},
      {true, true, false, 7, 8, 0, "Primary is corrupted despite 2-phase commit"},
  };
  // Running each row with either slot as the stored primary shows that the choice depends on the
  // role of a slot and not on its index.
  for (std::size_t stored_primary : {0u, 1u}) {
    for (const Case& c : cases) {
      DatabaseHeader header = sample_header();
      header.primary_slot = stored_primary;
      header.two_phase_commit = c.two_phase;
      // The ids go in before to_bytes so that the checksums cover them; the damage comes after, or
      // it would be hashed in as valid content.
      header.primary_slot_header().transaction_id = TransactionId(c.primary_id);
      header.secondary_slot_header().transaction_id = TransactionId(c.secondary_id);
      HeaderBytes bytes = header.to_bytes(true);
      if (c.primary_damaged) damage_slot(bytes, stored_primary);
      if (c.secondary_damaged) damage_slot(bytes, stored_primary ^ 1);
      UnrepairedDatabaseHeader parsed = parse(bytes).value();
      EXPECT_EQ(parsed.primary_corrupted, c.primary_damaged);
      EXPECT_EQ(parsed.secondary_corrupted, c.secondary_damaged);
      auto selected = parsed.select_primary_slot();
      if (c.error != nullptr) {
        ASSERT_FALSE(selected.has_value());
        EXPECT_EQ(selected.error(), StorageError::corrupted(c.error));
      } else {
        ASSERT_TRUE(selected.has_value());
        // XOR maps the relative index to a slot: stored primary 1 with expected 1 gives slot 0,
        // and expected 0 leaves slot 1. The selection is made in place, in parsed.header.
        EXPECT_EQ(parsed.header.primary_slot, stored_primary ^ c.expected_primary)
            << "two_phase=" << c.two_phase << " damaged=" << c.primary_damaged << c.secondary_damaged << " ids "
            << c.primary_id << "/" << c.secondary_id;
      }
    }
  }
}

TEST(DatabaseLayout, CalculateAndRecalculate) {
  // A request below one region's capacity is one trailing region.
  const DatabaseLayout small = DatabaseLayout::calculate(1048576, 1048576, 0, kPageSize);
  EXPECT_EQ(small.num_full_regions(), 0u);
  ASSERT_TRUE(small.trailing_region_layout().has_value());
  EXPECT_EQ(small.trailing_region_layout()->num_pages(), 256u);
  // 1048576 bytes are 256 pages, and the super-header page makes 257 * 4096 = 1052672.
  EXPECT_EQ(small.len(), 1052672u);
  // A new file: 1 MiB plus one page of reserved allocator state.
  EXPECT_EQ(DatabaseLayout::calculate(1048576 + 4096, 1048576, 0, kPageSize).len(), 1056768u);
  // Exactly one region's capacity is still a trailing region, of full size...
  const DatabaseLayout exact = DatabaseLayout::calculate(std::uint64_t{1048576} * kPageSize, 1048576, 0, kPageSize);
  EXPECT_EQ(exact.num_full_regions(), 0u);
  EXPECT_EQ(exact.trailing_region_layout()->num_pages(), 1048576u);
  // 1048576 data pages plus the super-header page are 1048577 * 4096 bytes.
  EXPECT_EQ(exact.len(), 4294971392u);
  // ...which reads back from the file length as one full region.
  const DatabaseLayout reread = DatabaseLayout::recalculate(4294971392u, 0, 1048576, kPageSize);
  // The shape differs from the calculated one but the length is the same, so compare lengths, not
  // region counts, across a reopen. Note the argument order: recalculate takes the header pages
  // before the data pages, calculate the reverse.
  EXPECT_EQ(reread.num_full_regions(), 1u);
  EXPECT_FALSE(reread.trailing_region_layout().has_value());
  EXPECT_EQ(reread.len(), exact.len());
  // Past one region: full regions plus a rounded-up trailing region.
  const DatabaseLayout several = DatabaseLayout::calculate(10 * 4096 * 2 + 1, 10, 2, kPageSize);
  // 81921 bytes are 20 full pages and one byte. Two regions of 10 data pages take the 20 pages,
  // and the last byte needs a trailing region with one data page.
  EXPECT_EQ(several.num_full_regions(), 2u);
  EXPECT_EQ(several.trailing_region_layout()->num_pages(), 1u);
  EXPECT_EQ(several.num_regions(), 3u);
  // Regions are 2 header + 10 data pages long, so region 2 starts at page 1 + 2 * 12 = 25. Its own
  // 2 header pages and 1 data page bring the file to 28 pages.
  EXPECT_EQ(several.region_base_address(2), kPageSize + 2u * 12 * kPageSize);
  EXPECT_EQ(several.len(), kPageSize + 2u * 12 * kPageSize + 3u * kPageSize);
  // A region without data pages and a request for zero bytes are caller errors, so they throw
  // instead of yielding an empty layout.
  EXPECT_THROW(DatabaseLayout::calculate(100, 0, 0, kPageSize), InternalError);
  EXPECT_THROW(DatabaseLayout::calculate(0, 10, 0, kPageSize), InternalError);
}

TEST(DatabaseLayout, LayoutFromFileLength) {
  DatabaseHeader header = sample_header();
  header.region_header_pages = 1;
  // Built directly rather than parsed: layout_from_file_len needs the region shape from the
  // header, and both slots are marked intact.
  const UnrepairedDatabaseHeader unrepaired{header, false, false};
  const std::uint64_t minimum = 3 * kPageSize;  // super-header page, one region header, one data page
  struct Case {
    std::uint64_t file_len;
    std::string expected;  // "" for success
  };
  // One header page plus 64 data pages. The 64-bit type matters, since the largest case multiplies
  // this by 1048576.
  const std::uint64_t region = 65 * kPageSize;
  // A length is valid if the pages after the super-header split into whole regions, optionally
  // followed by a header page with at least one data page. The last row exceeds the region limit
  // by a single byte and is also not a whole number of pages; the region limit is what gets
  // reported.
  const Case cases[] = {
      {minimum, ""},
      {minimum - 1, fmt::format("File truncated below the minimum layout: file_len={}", minimum - 1)},
      {minimum + 1, fmt::format("File length does not correspond to a valid region layout: file_len={}", minimum + 1)},
      {kPageSize + 2 * region + 2 * kPageSize, ""},
      // Room for a region header but no data page: the remainder is no region.
      {kPageSize + region + kPageSize,
       fmt::format("File length does not correspond to a valid region layout: file_len={}", kPageSize + region + kPageSize)},
      {kPageSize + region * 1048576, ""},
      {kPageSize + region * 1048576 + 1,
       fmt::format("File length requires more regions than are addressable: file_len={}",
                   kPageSize + region * 1048576 + 1)},
  };
  for (const Case& c : cases) {
    auto layout = unrepaired.layout_from_file_len(c.file_len);
    if (c.expected.empty()) {
      ASSERT_TRUE(layout.has_value()) << c.file_len << ": " << layout.error().message();
      // A layout derived from a length must account for all of it, with no bytes left over.
      EXPECT_EQ(layout->len(), c.file_len);
    } else {
      ASSERT_FALSE(layout.has_value()) << c.file_len;
      EXPECT_EQ(layout.error(), StorageError::corrupted(c.expected));
    }
  }
}

TEST(SuperHeader, FinalizeReconcilesLayoutWithFileLength) {
  const DatabaseHeader header = sample_header();
  const std::uint64_t stored_len = file_len_of(header);
  const HeaderBytes bytes = header.to_bytes(true);

  // Same length: no recovery, layout kept, higher-id slot chosen (0 holds 7 > 6).
  UnrepairedDatabaseHeader same = parse(bytes).value();
  // Each scenario parses the image again, because finalize consumes its object. recovery_required
  // must therefore be asked before the move.
  EXPECT_FALSE(same.recovery_required(stored_len));
  EXPECT_EQ(std::move(same).finalize(stored_len).value(), header);

  // Shorter: refused.
  auto shorter = parse(bytes).value();
  // 72 pages would form a valid layout of their own, with 7 trailing pages, yet the file is
  // refused because the stored layout promises 73.
  EXPECT_EQ(std::move(shorter).finalize(stored_len - kPageSize).error().message(),
            fmt::format("DB corrupted: File truncated below stored layout: file_len={}, layout_len={}",
                        stored_len - kPageSize, stored_len));

  // Longer: recovery, and the layout follows the file.
  auto longer = parse(bytes).value();
  const std::uint64_t grown = stored_len + 4 * kPageSize;
  EXPECT_TRUE(longer.recovery_required(grown));
  const DatabaseHeader repaired = std::move(longer).finalize(grown).value();
  // The four added pages extend the trailing region from 8 to 12, still below the region maximum
  // of 64.
  EXPECT_EQ(repaired.trailing_data_pages, 12u);
  EXPECT_EQ(repaired.layout().len(), grown);

  // Recovery flag set: the stored counts are ignored, even nonsense ones.
  DatabaseHeader flagged = header;
  // The flag has to be set for the zero counts below to get through parsing at all; without it
  // they fail as an invalid region count.
  flagged.recovery_required = true;
  flagged.full_regions = 0;
  flagged.trailing_data_pages = 0;
  auto recovered = parse(flagged.to_bytes(true)).value();
  EXPECT_TRUE(recovered.recovery_required(stored_len));
  const DatabaseHeader rebuilt = std::move(recovered).finalize(stored_len).value();
  // The counts come from the length alone: 73 pages less the super-header leave 72, which is one
  // full region of 64 and a trailing 8.
  EXPECT_EQ(rebuilt.full_regions, 1u);
  EXPECT_EQ(rebuilt.trailing_data_pages, 8u);
  // Ignoring the stored counts doesn't relax the length check: one extra byte cannot belong to a
  // region, so finalize still fails.
  auto bad_length = parse(flagged.to_bytes(true)).value();
  EXPECT_EQ(std::move(bad_length).finalize(stored_len + 1).error().message(),
            fmt::format("DB corrupted: File length does not correspond to a valid region layout: file_len={}",
                        stored_len + 1));
}

TEST(SuperHeader, SetLayoutRequiresMatchingRegionShape) {
  DatabaseHeader header = sample_header();
  // Only the region counts may change. A layout without a trailing region stores 0 trailing pages.
  header.set_layout(DatabaseLayout(3, RegionLayout(64, 0, kPageSize), std::nullopt));
  EXPECT_EQ(header.full_regions, 3u);
  EXPECT_EQ(header.trailing_data_pages, 0u);
  // The region size and the header page count are fixed for a header, here 64 and 0. A layout that
  // differs in either one throws.
  EXPECT_THROW(header.set_layout(DatabaseLayout(1, RegionLayout(32, 0, kPageSize), std::nullopt)), InternalError);
  EXPECT_THROW(header.set_layout(DatabaseLayout(1, RegionLayout(64, 1, kPageSize), std::nullopt)), InternalError);
  // to_bytes refuses to encode a slot whose version isn't 3. A slot that failed its checksum is
  // different: it is written back as it was read, whatever its version byte.
  TransactionHeader wrong_version;
  wrong_version.version = 2;
  header.transaction_slots[0] = wrong_version;
  EXPECT_THROW(header.to_bytes(true), InternalError);
}

}  // namespace
}  // namespace tarn
