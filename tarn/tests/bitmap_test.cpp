/*
 * Checks BtreeBitmap, a tree of 64-bit words whose upper levels summarise which words below are
 * full, against a plain bit array and against its serialized bytes. first_clear gives the expected
 * search answer by linear scan, and expect_matches compares length, bits and search result with
 * such a model. The later tests start from the bytes of sample_form, alter them and pass them to
 * from_bytes, which must either reject them or yield a bitmap whose search agrees with its own
 * bits.
 */
#include "lumora_base/testing/expected.h"
#include "tarn/detail/page_store/bitmap.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "tarn/detail/base/base.h"

namespace tarn {
namespace {

// The lowest clear bit of a plain bit array.
std::optional<std::uint32_t> first_clear(const std::vector<bool>& bits) {
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The length is compared first so that model[i] stays in range. A failed ASSERT returns from this
// helper only, so the calling test carries on.
void expect_matches(const BtreeBitmap& bitmap, const std::vector<bool>& model) {
  ASSERT_EQ(bitmap.len(), model.size());
  for (std::uint32_t i = 0; i < model.size(); ++i) ASSERT_EQ(bitmap.get(i), model[i]) << "bit " << i;
  ASSERT_EQ(bitmap.find_first_unset(), first_clear(model));
}

TEST(BtreeBitmapTest, HeightIsFixedByPadding) {
  struct Case {
    std::uint32_t elements, padding, height;
  };
  // Each level multiplies the reach by 64, and the larger of elements and padding decides: 64 fits
  // one level, 65 needs two, 4097 needs three. 1048576 lies between 64^3 = 262144 and 64^4, hence
  // four.
  for (const Case& c : {Case{0, 1048576, 4}, Case{1000, 1048576, 4}, Case{1048576, 0, 4}, Case{64, 64, 1},
                        Case{65, 0, 2}, Case{4096, 0, 2}, Case{4097, 0, 3}, Case{10, 4097, 3}}) {
    const BtreeBitmap bitmap = BtreeBitmap::new_padded(c.elements, c.padding);
    EXPECT_EQ(bitmap.get_height(), c.height) << c.elements << " padded to " << c.padding;
    EXPECT_EQ(bitmap.len(), c.elements);
    EXPECT_EQ(bitmap.find_first_unset(), std::nullopt) << "a new bitmap is all set";
  }
}

TEST(BtreeBitmapTest, FindFirstUnsetOnAMillionBitsReadsFourWords) {
  BtreeBitmap bitmap = BtreeBitmap::new_padded(1u << 20, 1u << 20);
  bitmap.clear((1u << 20) - 1);
  bitmap.clear(70000);

  // The counter is a running total, so only the difference counts. Bit 70000 is in leaf word 1093,
  // summarised in word 17 of the level above, then in word 0 of the next, then in the root: one
  // word per level.
  const std::uint64_t before = BtreeBitmap::words_read_by_find();
  EXPECT_EQ(bitmap.find_first_unset(), 70000u);
  EXPECT_EQ(BtreeBitmap::words_read_by_find() - before, 4u);

  // Setting the bit fills its word again, and the summaries must follow up to the root, or the
  // search would still descend towards 70000 instead of reaching the last bit.
  bitmap.set(70000);
  EXPECT_EQ(bitmap.find_first_unset(), (1u << 20) - 1);
}

TEST(BtreeBitmapTest, RandomOperationsMatchABitArray) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const std::uint32_t initial = std::uniform_int_distribution<std::uint32_t>(0, 9000)(rng);
    // Padding of 65536 gives three levels, which reach 262144 bits. The most a round can grow to
    // is 9000 + 600 * 300 = 189000, so resizing stays within that height.
    BtreeBitmap bitmap = BtreeBitmap::new_padded(initial, 1u << 16);
    std::vector<bool> model(initial, true);
    for (int step = 0; step < 600; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 9)(rng);
      if (op == 9) {
        // Growth only ever fills with set bits.
        const std::uint32_t grown =
            static_cast<std::uint32_t>(model.size()) + std::uniform_int_distribution<std::uint32_t>(0, 300)(rng);
        bitmap.resize(grown, true);
        model.resize(grown, true);
        continue;
      }
      // With no bits, size() - 1 would wrap around and the chosen index would lie outside the
      // model.
      if (model.empty()) continue;
      const std::uint32_t bit = std::uniform_int_distribution<std::uint32_t>(0, model.size() - 1)(rng);
      if (op < 5) {
        bitmap.clear(bit);
        model[bit] = false;
      } else {
        bitmap.set(bit);
        model[bit] = true;
      }
      ASSERT_EQ(bitmap.find_first_unset(), first_clear(model));
    }
    expect_matches(bitmap, model);
    auto reread = BtreeBitmap::from_bytes(bitmap.to_vec());
    ASSERT_OK(reread);
    expect_matches(*reread, model);
    // Equal bytes after a round trip are a stricter check than equal bits, since they cover the
    // summary levels and the unused tail too.
    EXPECT_EQ(reread->to_vec(), bitmap.to_vec());
  }
}

TEST(BtreeBitmapTest, EmptyBitmapStoresOnlyLevelLengths) {
  const BtreeBitmap bitmap = BtreeBitmap::new_padded(0, 1048576);
  const ByteVec form = bitmap.to_vec();
  // h, four end offsets, four 4-byte lengths.
  ASSERT_EQ(form.size(), 4u + 16u + 16u);
  EXPECT_EQ(load_le<std::uint32_t>(form, 0), 4u);
  for (std::size_t level = 0; level < 4; ++level) {
    EXPECT_EQ(load_le<std::uint32_t>(form, 4 + 4 * level), 20u + 4 * (level + 1));
    EXPECT_EQ(load_le<std::uint32_t>(form, 20 + 4 * level), 0u);
  }
}

TEST(BtreeBitmapTest, ShrinkKeepsBitsAndGrowthFillsNewOnes) {
  BtreeBitmap bitmap = BtreeBitmap::new_padded(200, 0);
  bitmap.clear(50);
  bitmap.resize(100, true);
  EXPECT_EQ(bitmap.len(), 100u);
  EXPECT_EQ(bitmap.find_first_unset(), 50u);
  bitmap.resize(300, true);
  EXPECT_EQ(bitmap.find_first_unset(), 50u);
  // The range starts in the middle of word 1 (bits 64..127), so growth must fill the rest of a
  // partly used word as well as whole new words.
  for (std::uint32_t bit = 100; bit < 300; ++bit) ASSERT_TRUE(bitmap.get(bit)) << "new bits take the fill value";
}

TEST(BtreeBitmapTest, OutOfRangeBitIsAnInternalError) {
  BtreeBitmap bitmap = BtreeBitmap::new_padded(10, 0);
  // Bit 10 shares a word with valid bits, so the check has to use the bitmap's length; bit 64 is
  // the first one beyond that word.
  EXPECT_THROW(bitmap.set(10), InternalError);
  EXPECT_THROW(bitmap.clear(64), InternalError);
  EXPECT_THROW((void)bitmap.get(1000), InternalError);
}

ByteVec sample_form() {
  BtreeBitmap bitmap = BtreeBitmap::new_padded(5000, 1u << 20);
  // These bits sit at edges: 64 opens word 1 and is its only clear bit, 4095 closes word 63, and
  // 4999 is the last valid bit. The summary test relies on 64 being alone in its word.
  for (std::uint32_t bit : {3u, 64u, 4095u, 4999u}) bitmap.clear(bit);
  return bitmap.to_vec();
}

TEST(BtreeBitmapTest, EveryTruncationIsRejected) {
  const ByteVec form = sample_form();
  for (std::size_t len = 0; len < form.size(); ++len) {
    EXPECT_FALSE(BtreeBitmap::from_bytes(ByteSpan(form).first(len)).has_value()) << "prefix of " << len;
  }
  // A single extra byte must also fail, so the form's size has to match exactly.
  ByteVec longer = form;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(BtreeBitmap::from_bytes(longer).has_value());
}

TEST(BtreeBitmapTest, DamagedFieldsAreRejected) {
  const ByteVec form = sample_form();
  const std::uint32_t height = load_le<std::uint32_t>(form, 0);
  // Levels are stored root first and back to back, so the end offset of the level before the last
  // is where the leaf's length field begins.
  const std::size_t leaf_start = load_le<std::uint32_t>(form, 4 + 4 * (height - 2));
  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // Each row overwrites one 4-byte field. The leaf row claims 5063 bits, which need 80 words,
  // while the 5000 stored bits take 79. The root's length comes right after the height and the end
  // offsets, at 4 + 4 * height.
  const Damage damages[] = {
      {"zero levels", 0, 0},
      {"more levels than bytes", 0, 0xFFFFFFFF},
      {"level end past the form", 4, 0xFFFFFF00},
      {"level end before its start", 8, 0},
      {"leaf length disagreeing with its words", leaf_start, 4999 + 64},
      {"root longer than 64 bits", 4 + 4 * height, 65},
  };
  for (const Damage& d : damages) {
    ByteVec bad = form;
    store_le<std::uint32_t>(bad, d.offset, d.value);
    auto parsed = BtreeBitmap::from_bytes(bad);
    ASSERT_FALSE(parsed.has_value()) << d.what;
    EXPECT_TRUE(parsed.error().is<StorageError::Corrupted>()) << d.what;
  }
}

TEST(BtreeBitmapTest, SummaryAndTailDamageIsRejected) {
  const ByteVec form = sample_form();
  const std::uint32_t height = load_le<std::uint32_t>(form, 0);
  const std::size_t leaf_start = load_le<std::uint32_t>(form, 4 + 4 * (height - 2));
  // Word 1 of the leaf (bits 64..127) holds the clear bit 64; setting it makes
  // the word full while its summary bit still says "has a clear bit".
  ByteVec summary = form;
  // The offset skips the 4-byte length and the 8 bytes of word 0.
  store_le<std::uint64_t>(summary, leaf_start + 4 + 8, ~std::uint64_t{0});
  EXPECT_FALSE(BtreeBitmap::from_bytes(summary).has_value());

  // 5000 bits end inside the last word; a clear bit past the end would be handed out.
  ByteVec tail = form;
  const std::size_t last_word = form.size() - 8;
  // The last word starts at bit 4992, so only its low 8 bits are in use and bit 63 stands for
  // position 5055.
  store_le<std::uint64_t>(tail, last_word, load_le<std::uint64_t>(form, last_word) & ~(std::uint64_t{1} << 63));
  EXPECT_FALSE(BtreeBitmap::from_bytes(tail).has_value());
}

TEST(BtreeBitmapTest, AcceptedDamagedFormsStayConsistent) {
  const ByteVec form = sample_form();
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    ByteVec bad = form;
    const int flips = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng);
      bad[at] ^= static_cast<std::byte>(1u << std::uniform_int_distribution<int>(0, 7)(rng));
    }
    auto parsed = BtreeBitmap::from_bytes(bad);
    // Rejection is a fine outcome here. Some flips leave a valid form, such as clearing bit 5 of
    // word 0, which already has bit 3 clear, and then the search must agree with the bits read one
    // by one.
    if (!parsed) continue;
    std::vector<bool> bits(parsed->len());
    for (std::uint32_t i = 0; i < parsed->len(); ++i) bits[i] = parsed->get(i);
    ASSERT_EQ(parsed->find_first_unset(), first_clear(bits));
  }
}

}  // namespace
}  // namespace tarn
