// Byte layouts, split rules, in-place editors and checksums of B-tree pages.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/btree_header.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/entry_buffer.h"
#include "tarn/detail/tree_store/key_search.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tree_store/btree_page_read.h"
#include "tree_store/page_checksum.h"

namespace tarn {
namespace {

// Little-endian, as leaf and branch pages store integer keys, so byte order is not numeric order:
// 256 is 00 01 00 ... and sorts bytewise before 1. Tests that search such keys therefore pass
// compare_fn<std::uint64_t>. encode_key below writes big-endian instead, for the tests that
// compare keys as plain bytes.
ByteVec u64_bytes(std::uint64_t v) {
  ByteVec out(8);
  store_le<std::uint64_t>(out, 0, v);
  return out;
}

// Returns an owned copy. LeafPair holds spans, not bytes, so a test must keep the vector in a
// variable for as long as the pair is used; a temporary would leave the pair dangling.
ByteVec text(std::string_view s) {
  const ByteSpan span = as_byte_span(s);
  return ByteVec(span.begin(), span.end());
}

std::uint32_t u32_at(ByteSpan page, std::size_t offset) { return load_le<std::uint32_t>(page, offset); }

std::string as_text(ByteSpan bytes) { return std::string(as_string_view(bytes)); }

// A buffer full of a non-zero pattern, so unwritten bytes would show.
ByteVec dirty_page(std::size_t size) { return ByteVec(size, std::byte{0xAA}); }

// A child of a random page with a random 128-bit count, for the branch models.
BranchChild random_branch_child(std::mt19937_64& rng) {
  return BranchChild{PageNumber(static_cast<std::uint32_t>(rng() % 8), static_cast<std::uint32_t>(rng() % 1000),
                                static_cast<std::uint8_t>(rng() % 3)),
                     u128{rng()} << 64 | u128{rng()}};
}

// A fresh build of the branch of `children` and `keys` into `out`.
void write_branch_of(ByteVec& out, const std::vector<BranchChild>& children, const std::vector<ByteVec>& keys,
                     FixedWidth width) {
  // write_branch takes spans, so the owned keys are wrapped here and must outlive the call.
  // `children` has one entry more than `keys`: key i separates children i and i + 1.
  const std::vector<ByteSpan> spans(keys.begin(), keys.end());
  write_branch(out, children, spans, width);
}

// No width means a variable-length item, whose end offset is stored in the page. That is not the
// same as width 0, an item that has no bytes and needs no offset.
constexpr FixedWidth VAR = std::nullopt;

TEST(LeafLayout, FixedKeysAndValuesHaveNoOffsetArrays) {
  // The fill of 0xAA is what gives the last check its force: a zeroed page could not show whether
  // the byte after the image had been written.
  ByteVec page = dirty_page(64);
  std::vector<ByteVec> keys{u64_bytes(1), u64_bytes(2), u64_bytes(3)};
  std::vector<ByteVec> values{u64_bytes(10), u64_bytes(20), u64_bytes(30)};
  std::vector<LeafPair> pairs;
  for (int i = 0; i < 3; ++i) pairs.push_back({keys[i], values[i]});
  write_leaf(page, pairs, 8, 8);

  // The four-byte header is the page type (1 for a leaf), a zero byte that must be written
  // explicitly over the 0xAA fill, and the pair count as a little-endian u16.
  EXPECT_EQ(page[0], std::byte{1});
  EXPECT_EQ(page[1], std::byte{0});
  EXPECT_EQ(load_le<std::uint16_t>(page, 2), 3);
  const LeafAccessor leaf(page, 8, 8);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [key, value] = *leaf.entry_ranges(i);
    // Keys lie back to back from byte 4, and the values follow the last key at 4 + 3 × 8 = 28. For
    // i = 1 the key is [12, 20) and the value [36, 44). Ranges are half-open.
    EXPECT_EQ(key, (ItemRange{4 + 8 * i, 12 + 8 * i}));
    EXPECT_EQ(value, (ItemRange{28 + 8 * i, 36 + 8 * i}));
    EXPECT_EQ(load_le<std::uint64_t>(page, 4 + 8 * i), i + 1);
    EXPECT_EQ(load_le<std::uint64_t>(page, 28 + 8 * i), 10 * (i + 1));
  }
  EXPECT_EQ(leaf.total_length(), 52u);
  EXPECT_EQ(leaf.offset_of_first_value(), 28u);
  // The index equal to the pair count is accepted and gives the end of the last value, 28 + 24 =
  // 52, so the start of a value past the end doubles as the used length. One index further has no
  // answer.
  EXPECT_EQ(leaf.offset_of_value(3), 52u);
  EXPECT_FALSE(leaf.offset_of_value(4).has_value());
  EXPECT_EQ(page[52], std::byte{0xAA}) << "bytes past the used length are not written";
}

TEST(LeafLayout, VariableKeysAndValuesCarryEndOffsets) {
  // With both sides variable, the header is followed by two u32 key ends (4 to 12) and two u32
  // value ends (12 to 20), and the data starts at 20. The ends are absolute page offsets. An item
  // starts where the one before it ends, so value 0 starts at 25, the end of key 1.
  ByteVec page = dirty_page(64);
  const ByteVec k0 = text("ab"), k1 = text("cde"), v0 = text("x"), v1 = text("yzzy");
  const std::vector<LeafPair> pairs{{k0, v0}, {k1, v1}};
  write_leaf(page, pairs, VAR, VAR);

  const ByteVec expected_header{std::byte{1}, std::byte{0}, std::byte{2}, std::byte{0}};
  EXPECT_TRUE(std::equal(expected_header.begin(), expected_header.end(), page.begin()));
  EXPECT_EQ(u32_at(page, 4), 22u);  // key 0 ends: 20 + 2
  EXPECT_EQ(u32_at(page, 8), 25u);  // key 1 ends
  EXPECT_EQ(u32_at(page, 12), 26u);  // value 0 ends
  EXPECT_EQ(u32_at(page, 16), 30u);  // value 1 ends
  EXPECT_EQ(as_text(ByteSpan(page).subspan(20, 10)), "abcdexyzzy");
  const LeafAccessor leaf(page, VAR, VAR);
  EXPECT_EQ(leaf.total_length(), 30u);
  EXPECT_EQ(as_text(leaf.key_unchecked(1)), "cde");
  EXPECT_EQ(as_text(leaf.last_entry().second), "yzzy");
  // Both length functions take a half-open range of pairs and count item bytes without offsets:
  // keys 0 and 1 give 2 + 3 = 5, and pair 1 alone gives 3 + 4 = 7.
  EXPECT_EQ(leaf.length_of_keys(0, 2), 5u);
  EXPECT_EQ(leaf.length_of_pairs(1, 2), 7u);
}

TEST(LeafLayout, UnitValuesEndWithTheKeys) {
  ByteVec page = dirty_page(32);
  // Width 0 takes no value bytes and no offset table, so the image is 4 + 2 × 8 = 20 bytes. A
  // value still has a range, an empty one at the end of the keys.
  const ByteVec k0 = u64_bytes(5), k1 = u64_bytes(6);
  const std::vector<LeafPair> pairs{{k0, {}}, {k1, {}}};
  write_leaf(page, pairs, 8, 0);
  const LeafAccessor leaf(page, 8, 0);
  EXPECT_EQ(leaf.total_length(), 20u);
  EXPECT_EQ(leaf.value_range(1), (ItemRange{20, 20}));
}

TEST(BranchLayout, OneKeyPlacesSlotsAndKey) {
  struct Case {
    FixedWidth width;
    ByteVec key;
    // The offset at which the key bytes start. Before it come 8 header bytes, two 16-byte
    // checksums (to 40) and two 8-byte page numbers (to 56). A variable key adds a 4-byte end
    // offset, which moves the key to 60.
    std::size_t key_at;
  };
  const std::vector<Case> cases{{8, u64_bytes(77), 56}, {VAR, text("sep"), 60}};
  for (const Case& c : cases) {
    ByteVec page = dirty_page(80);
    RawBranchBuilder builder(page, c.width, 1);
    builder.write_first_child(PageNumber(0, 5, 0), 111);
    // Writing key n also writes child n + 1, which is why child 0 needs a call of its own. With
    // one key, this call completes the branch and finish() accepts it.
    builder.write_nth_key(c.key, PageNumber(1, 6, 2), DEFERRED_CHECKSUM, 0);
    builder.finish();

    EXPECT_EQ(page[0], std::byte{2});
    EXPECT_EQ(page[1], std::byte{0});
    EXPECT_EQ(load_le<std::uint16_t>(page, 2), 1);
    EXPECT_EQ(u32_at(page, 4), 0u) << "reserved bytes are zeroed";
    // All checksums come first and then all page numbers, so a child's two parts are not adjacent:
    // child 1 has its checksum at 24 and its page number at 48.
    EXPECT_EQ(load_le<u128>(page, 8), u128{111});
    EXPECT_EQ(load_le<u128>(page, 24), u128{999});
    EXPECT_EQ(load_le<std::uint64_t>(page, 40), PageNumber(0, 5, 0).packed());
    EXPECT_EQ(load_le<std::uint64_t>(page, 48), PageNumber(1, 6, 2).packed());
    if (!c.width) {
      // The key end is an absolute offset, 60 + 3 = 63, and is also the used length of the
      // variable page. The fixed page ends at 56 + 8 = 64.
      EXPECT_EQ(u32_at(page, 56), 63u);
    }
    EXPECT_TRUE(std::equal(c.key.begin(), c.key.end(), page.begin() + static_cast<std::ptrdiff_t>(c.key_at)));

    const BranchAccessor branch(page, c.width);
    EXPECT_EQ(branch.count_children(), 2u);
    EXPECT_EQ(branch.child_page(1), PageNumber(1, 6, 2));
    EXPECT_EQ(branch.child_checksum(0), u128{111});
    EXPECT_FALSE(branch.child_page(2).has_value());
    // Page and checksum read together answer as the two single reads.
    EXPECT_EQ(branch.child(0), (BranchChild{PageNumber(0, 5, 0), 111}));
    EXPECT_EQ(branch.child(1), (BranchChild{PageNumber(1, 6, 2), DEFERRED_CHECKSUM}));
    // The accessors differ past the end: child_page(2) above returns empty, while child(2) throws.
    // A caller of child() must already know that the index is in range.
    EXPECT_THROW((void)branch.child(2), InternalError);
    EXPECT_FALSE(branch.key(1).has_value());
    EXPECT_EQ(branch.total_length(), c.key_at + c.key.size());
  }
}

TEST(BranchLayout, PackedPageNumberMasksIndexByOrder) {
  // The packed form puts the first number above a 20-bit index field, so region 1, index 5 is 2^20
  // + 5. An order above 0 narrows the index on reading: order 2 keeps 20 - 2 = 18 bits, which
  // turns 0xFFFFF into 0x3FFFF.
  EXPECT_EQ(PageNumber(1, 5, 0).packed(), (std::uint64_t{1} << 20) + 5);
  const PageNumber read = PageNumber::from_le_bytes(PageNumber(0, 0xFFFFF, 2).packed());
  EXPECT_EQ(read.page_index, 0x3FFFFu);
  EXPECT_EQ(read.page_order, 2);
}

TEST(LeafSearch, PositionFindsOrPlacesKeys) {
  ByteVec page(128);
  const ByteVec a = u64_bytes(10), b = u64_bytes(20), c = u64_bytes(30);
  const std::vector<LeafPair> pairs{{a, {}}, {b, {}}, {c, {}}};
  write_leaf(page, pairs, 8, 0);
  const LeafAccessor leaf(page, 8, 0);
  // The stored keys are little-endian, so the comparator has to decode them; position() relies on
  // the pairs being ascending under the comparator it is given.
  const CompareFn cmp = compare_fn<std::uint64_t>;
  // Each case is query, index, found. An absent key gets the index where it would be inserted: 25
  // falls between 20 and 30 and gives 2, and 35 gives 3, the pair count, which means an append.
  const std::vector<std::tuple<std::uint64_t, std::size_t, bool>> cases{
      {20, 1, true}, {25, 2, false}, {5, 0, false}, {35, 3, false}, {10, 0, true}, {30, 2, true}};
  for (const auto& [query, index, found] : cases) {
    EXPECT_EQ(leaf.position(u64_bytes(query), cmp), std::pair(index, found)) << query;
  }
}

// A branch over u64 separators with children r0.{i}/0.
ByteVec u64_branch(const std::vector<std::uint64_t>& separators) {
  // The buffer is larger than the images built here, which lets tests raise the stored key count
  // later without resizing. Separators must be passed in ascending order, since they are written
  // as given.
  ByteVec page(256);
  RawBranchBuilder builder(page, 8, separators.size());
  builder.write_first_child(PageNumber(0, 0, 0), 0);
  for (std::size_t i = 0; i < separators.size(); ++i) {
    builder.write_nth_key(u64_bytes(separators[i]), PageNumber(0, static_cast<std::uint32_t>(i + 1), 0), 0, i);
  }
  builder.finish();
  return page;
}

TEST(BranchSearch, ChildForKeyTakesFirstSeparatorNotBelowQuery) {
  const ByteVec page = u64_branch({10, 20});
  const BranchAccessor branch(page, 8);
  // A separator is the inclusive upper bound of the child to its left, so a query of 10 goes to
  // child 0 and 15 goes to child 1. A query above the last separator, such as 25, takes the last
  // child, whose index is the key count.
  const std::vector<std::pair<std::uint64_t, std::size_t>> cases{{5, 0}, {10, 0}, {15, 1}, {20, 1}, {25, 2}};
  for (const auto& [query, child] : cases) {
    const auto [index, page_number] = branch.child_for_key(u64_bytes(query), compare_fn<std::uint64_t>);
    EXPECT_EQ(index, child) << query;
    EXPECT_EQ(page_number, PageNumber(0, static_cast<std::uint32_t>(child), 0));
  }
}

// A search out from any start, on either side of the answer or on it,
// past the last key or at none, gives the lower bound: over
// every count up to 40, every query between, on and around the keys.
TEST(KeySearch, SearchFromAnyStartMatchesTheHalvingSearch) {
  for (std::size_t count = 0; count <= 40; ++count) {
    std::vector<int> keys;
    // Keys 1, 4, 7, ... leave two absent integers in each gap, so the queries hit keys and both of
    // their neighbours. Count 0 leaves no keys, and each search must then answer index 0, not
    // found.
    for (std::size_t i = 0; i < count; ++i) keys.push_back(3 * static_cast<int>(i) + 1);
    for (int query = -1; query <= 3 * static_cast<int>(count) + 1; ++query) {
      // The callback orders the query against key i, not the reverse. at() throws for an index out
      // of range, so a search that probes at or beyond `count` fails here even if it would still
      // have returned the right answer.
      const auto order_at = [&](std::size_t i) { return query <=> keys.at(i); };
      const auto at = std::lower_bound(keys.begin(), keys.end(), query);
      const std::pair expected(static_cast<std::size_t>(at - keys.begin()), at != keys.end() && *at == query);
      // The start is only a hint and may lie outside the keys: count is one past the last key and
      // count + 1 is beyond that. Neither may change the answer.
      for (std::size_t from = 0; from <= count + 1; ++from) {
        ASSERT_EQ(search_ordered_from(count, from, order_at), expected) << count << " " << query << " " << from;
      }
      // NO_START stands for a search without a hint and has to give the same pair.
      ASSERT_EQ(search_ordered_from(count, NO_START, order_at), expected);
    }
  }
}

// The same order through a different function: the searches take the
// general path for it, so both paths can be held against each other.
std::strong_ordering general_u64(ByteSpan a, ByteSpan b) { return compare_fn<std::uint64_t>(a, b); }
std::strong_ordering general_u32(ByteSpan a, ByteSpan b) { return compare_fn<std::uint32_t>(a, b); }

// Leaf and branch searches over u32 and u64 keys agree with the general
// comparison path for every query: present keys, gaps, both ends, and keys
// whose order differs from their byte order (high bytes set).
TEST(KeySearch, InlineUnsignedSearchesMatchTheGeneralPath) {
  struct Case {
    std::size_t width;
    // Two function pointers for one order. The searches choose their path by the comparator they
    // are handed, so passing the wrapper leads to the general path while the answers must stay
    // equal.
    CompareFn inline_compare;
    CompareFn general_compare;
  };
  const Case cases[] = {{8, compare_fn<std::uint64_t>, &general_u64}, {4, compare_fn<std::uint32_t>, &general_u32}};
  std::mt19937_64 rng(7);
  for (const Case& c : cases) {
    // Writes the low `width` bytes, least significant first, which serves both the four-byte and
    // the eight-byte keys.
    const auto bytes_of = [&](std::uint64_t v) {
      ByteVec out(c.width);
      for (std::size_t i = 0; i < c.width; ++i) out[i] = static_cast<std::byte>(v >> (8 * i));
      return out;
    };
    for (const std::size_t count : {1u, 2u, 7u, 64u}) {
      std::vector<std::uint64_t> keys;
      // Keeps values within the key width, and also makes the k + 1 and k - 1 queries below wrap
      // inside it: for four bytes, 0xFFFFFFFF + 1 becomes 0.
      const std::uint64_t mask = c.width == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
      while (keys.size() < count) {
        // The top bit is forced on whenever an even number of keys is held, so half or more of
        // them have it set. For width 4 the forced bit is 0x80000000. Such keys would be misplaced
        // by a signed comparison.
        const std::uint64_t k = (rng() & mask) | (keys.size() % 2 ? 0 : (std::uint64_t{0x80} << (8 * (c.width - 1))));
        // A duplicate is dropped and drawn again. Equal keys would make the expected index
        // ambiguous, since two searches could stop at different equal pairs and both be right.
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      }
      // The sort is numeric, matching the comparators. write_leaf and the branch builder store
      // what they get in the order given, so an unsorted list would break the searches.
      std::sort(keys.begin(), keys.end());
      std::vector<ByteVec> key_bytes;
      for (const std::uint64_t k : keys) key_bytes.push_back(bytes_of(k));
      std::vector<LeafPair> pairs;
      for (const ByteVec& k : key_bytes) pairs.push_back({k, {}});
      ByteVec leaf_page(4096);
      write_leaf(leaf_page, pairs, c.width, 0);
      const LeafAccessor leaf(leaf_page, c.width, 0);

      ByteVec branch_page(4096);
      RawBranchBuilder builder(branch_page, c.width, count);
      builder.write_first_child(PageNumber(0, 0, 0), 0);
      for (std::size_t i = 0; i < count; ++i) {
        builder.write_nth_key(key_bytes[i], PageNumber(0, static_cast<std::uint32_t>(i + 1), 0), 0, i);
      }
      builder.finish();
      const BranchAccessor branch(branch_page, c.width);

      std::vector<std::uint64_t> queries{0, mask};
      for (const std::uint64_t k : keys) {
        queries.push_back(k);
        queries.push_back((k + 1) & mask);
        queries.push_back((k - 1) & mask);
      }
      for (const std::uint64_t q : queries) {
        const ByteVec query = bytes_of(q);
        // The whole result is compared, index and found flag, so a path that lands on the right
        // index but misreports a match also fails.
        ASSERT_EQ(leaf.position(query, c.inline_compare), leaf.position(query, c.general_compare))
            << c.width << " " << count << " " << q;
        ASSERT_EQ(branch.child_for_key(query, c.inline_compare), branch.child_for_key(query, c.general_compare))
            << c.width << " " << count << " " << q;
        const std::size_t at = branch.child_for_key(query, c.general_compare).first;
        // Starts at the first key, just before, on and just after the answer, well past it, and at
        // the key count. The min() stops at - 1 from wrapping when the answer is child 0. at + 9
        // can exceed the key count, which a start is allowed to do.
        for (const std::size_t from : {std::size_t{0}, at - std::min<std::size_t>(at, 1), at, at + 1, at + 9, count}) {
          for (const CompareFn compare : {c.inline_compare, c.general_compare}) {
            ASSERT_EQ(branch.child_for_key_from(query, compare, from), branch.child_for_key(query, c.general_compare))
                << c.width << " " << count << " " << q << " from " << from;
          }
        }
        // The kind is derived from comparator and width once and then used for many comparisons.
        // This loop checks the single comparison behind it against every stored key, apart from
        // any search.
        const KeyKind kind = key_kind(c.inline_compare, c.width);
        for (const ByteVec& key : key_bytes) {
          ASSERT_EQ(compare_keys(kind, c.inline_compare, query, key), c.general_compare(query, key))
              << c.width << " " << q;
        }
      }
    }
  }
}

using Triple = std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>;
std::strong_ordering general_triple(ByteSpan a, ByteSpan b) { return compare_fn<Triple>(a, b); }

// Leaf and branch searches over (u64, u32, u64) keys agree with the general
// comparison path: keys that tie on their first elements, and elements at
// 0 and at their maximum, where an order built from borrows goes wrong.
TEST(KeySearch, InlineTripleSearchesMatchTheGeneralPath) {
  // The elements are packed with no padding at offsets 0, 8 and 12, each little-endian. The third
  // is therefore not on an eight-byte boundary within the key.
  const auto bytes_of = [](std::uint64_t first, std::uint32_t second, std::uint64_t third) {
    ByteVec out(TRIPLE_WIDTH);
    store_le<std::uint64_t>(out, 0, first);
    store_le<std::uint32_t>(out, 8, second);
    store_le<std::uint64_t>(out, 12, third);
    return out;
  };
  const std::uint64_t max64 = ~std::uint64_t{0};
  const std::uint32_t max32 = ~std::uint32_t{0};
  std::vector<ByteVec> all;
  // The loops run from the first element to the last with ascending values, so the 27 keys come
  // out already in tuple order and need no sort.
  for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{5}, max64}) {
    for (const std::uint32_t second : {std::uint32_t{0}, std::uint32_t{7}, max32}) {
      for (const std::uint64_t third : {std::uint64_t{0}, std::uint64_t{9}, max64}) {
        all.push_back(bytes_of(first, second, third));
      }
    }
  }
  std::vector<ByteVec> queries;
  // The queries take the stored element values and the neighbours of the middle ones, 5 × 5 × 5 =
  // 125 in all. Many tie with a stored key on one or two elements and are decided by the last.
  for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{4}, std::uint64_t{5}, std::uint64_t{6}, max64}) {
    for (const std::uint32_t second : {std::uint32_t{0}, std::uint32_t{6}, std::uint32_t{7}, std::uint32_t{8}, max32}) {
      for (const std::uint64_t third : {std::uint64_t{0}, std::uint64_t{8}, std::uint64_t{9}, std::uint64_t{10}, max64}) {
        queries.push_back(bytes_of(first, second, third));
      }
    }
  }
  const CompareFn inline_compare = compare_fn<Triple>;
  // Taking every step-th key keeps the order and gives leaves of 27, 14, 6 and 1 keys, so the
  // searches run over odd, even and single counts.
  for (const std::size_t step : {1u, 2u, 5u, 27u}) {
    std::vector<ByteVec> keys;
    for (std::size_t i = 0; i < all.size(); i += step) keys.push_back(all[i]);
    std::vector<LeafPair> pairs;
    for (const ByteVec& k : keys) pairs.push_back({k, {}});
    ByteVec leaf_page(4096);
    write_leaf(leaf_page, pairs, TRIPLE_WIDTH, 0);
    const LeafAccessor leaf(leaf_page, TRIPLE_WIDTH, 0);
    ByteVec branch_page(4096);
    RawBranchBuilder builder(branch_page, TRIPLE_WIDTH, keys.size());
    builder.write_first_child(PageNumber(0, 0, 0), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      builder.write_nth_key(keys[i], PageNumber(0, static_cast<std::uint32_t>(i + 1), 0), 0, i);
    }
    builder.finish();
    const BranchAccessor branch(branch_page, TRIPLE_WIDTH);
    for (const ByteVec& query : queries) {
      ASSERT_EQ(leaf.position(query, inline_compare), leaf.position(query, &general_triple)) << keys.size();
      ASSERT_EQ(branch.child_for_key(query, inline_compare), branch.child_for_key(query, &general_triple))
          << keys.size();
    }
  }
}

// Byte-string keys of the shapes whose order is easy to get wrong: the
// empty key, prefixes of each other, lengths around the eight-byte steps,
// a shared eight-byte head (an index's ids) and bytes above 0x7F.
std::vector<ByteVec> tricky_byte_keys() {
  std::vector<ByteVec> keys{{}};
  const auto bytes = [](std::initializer_list<int> values) {
    ByteVec out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
  };
  // Each head yields 25 keys in which every key is a prefix of the next, with lengths that cross
  // 8, 16 and 24. Later bytes are head + length modulo 256, so head 0xFF is followed by 0x01 and
  // high and low bytes mix.
  for (const int head : {0x00, 0x7F, 0x80, 0xFF}) {
    ByteVec key;
    for (std::size_t length = 1; length <= 25; ++length) {
      key.push_back(static_cast<std::byte>(length == 1 ? head : (head + static_cast<int>(length)) & 0xFF));
      keys.push_back(key);
    }
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 150; ++i) {
    ByteVec key = bytes({0, 0, 0, 3, 0, 0, 0, 1, 2});  // label 3, property 1, an integer
    // Three draws in four are below 300, so these keys share most of their bytes and often repeat;
    // the rest use all 64 bits. The number is appended big-endian, which makes byte order follow
    // numeric order.
    const std::uint64_t v = rng() % 4 == 0 ? rng() : rng() % 300;
    for (int b = 7; b >= 0; --b) key.push_back(static_cast<std::byte>(v >> (8 * b)));
    keys.push_back(key);
    // Every tenth key is also stored cut to between 8 and 16 of its 17 bytes, a proper prefix that
    // must sort before the whole key.
    if (i % 10 == 0) keys.push_back(ByteVec(key.begin(), key.begin() + 8 + rng() % 9));
  }
  // These two differ first in their eighth byte, 0x7F against 0x80, so the nine-byte key sorts
  // before the eight-byte one. An order that looked at length first, or read bytes as signed,
  // would reverse them.
  keys.push_back(bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}));
  keys.push_back(bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}));
  // std::byte compares as unsigned, so the vector order is the plain lexicographic order wanted.
  // Duplicates have to go because the tests expect one index for each key.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Leaf and branch searches over byte-string keys, and the inline order
// itself, agree with a plain lexicographic order of unsigned bytes for
// stored keys and their neighbours (one byte more, one less, the last
// byte stepped up or down).
TEST(KeySearch, ByteStringSearchesMatchALexicographicReference) {
  const std::vector<ByteVec> keys = tricky_byte_keys();
  std::vector<LeafPair> pairs;
  // Each key is stored as its own value, so the test can tell from the value bytes that a found
  // index leads to the matching pair and not just to a plausible position.
  for (const ByteVec& k : keys) pairs.push_back({k, k});
  ByteVec leaf_page(1 << 16);
  write_leaf(leaf_page, pairs, std::nullopt, std::nullopt);
  const LeafAccessor leaf(leaf_page, std::nullopt, std::nullopt);
  ByteVec branch_page(1 << 16);
  RawBranchBuilder builder(branch_page, std::nullopt, keys.size());
  builder.write_first_child(PageNumber(0, 0, 0), 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    builder.write_nth_key(keys[i], PageNumber(0, static_cast<std::uint32_t>(i + 1), 0), 0, i);
  }
  builder.finish();
  const BranchAccessor branch(branch_page, std::nullopt);

  std::vector<ByteVec> queries;
  for (const ByteVec& k : keys) {
    queries.push_back(k);
    ByteVec longer = k;
    // A key with a zero byte appended is its immediate successor in byte order, so no other string
    // lies between the two. It exposes a comparison that treats a shorter key as padded with
    // zeros.
    longer.push_back(std::byte{0});
    queries.push_back(longer);
    longer.back() = std::byte{0xFF};
    queries.push_back(longer);
    // The empty key has no last byte, so the steps below that shorten or change one must be
    // skipped for it.
    if (k.empty()) continue;
    queries.emplace_back(k.begin(), k.end() - 1);
    ByteVec stepped = k;
    // The cast wraps: a last byte of 0xFF stepped up becomes 0x00 and 0x00 stepped down becomes
    // 0xFF. Such a query is no longer a neighbour, but the reference search still gives its right
    // place.
    stepped.back() = static_cast<std::byte>(std::to_integer<int>(k.back()) + 1);
    queries.push_back(stepped);
    stepped.back() = static_cast<std::byte>(std::to_integer<int>(k.back()) - 1);
    queries.push_back(stepped);
  }
  const CompareFn bytes = compare_fn<ByteSpan>;
  const KeyKind kind = key_kind(bytes, std::nullopt);
  // Asserted first, since the comparisons below would prove nothing about the inline byte order if
  // the kind had fallen back to the general one.
  ASSERT_EQ(kind, KeyKind::Bytes);
  for (const ByteVec& q : queries) {
    // The standard library search over the sorted vectors is the reference. Its index also names
    // the child, because child i was written with page index i; a query above all keys gives
    // keys.size(), the last child.
    const auto at = std::lower_bound(keys.begin(), keys.end(), q);
    const auto index = static_cast<std::size_t>(at - keys.begin());
    const bool found = at != keys.end() && *at == q;
    ASSERT_EQ(leaf.position(q, bytes), std::pair(index, found)) << testing::PrintToString(q);
    if (found) {
      const auto value = leaf.value_range(index);
      ASSERT_TRUE(value.has_value());
      ASSERT_EQ(ByteVec(leaf_page.begin() + static_cast<long>(value->start), leaf_page.begin() + static_cast<long>(value->end)), q);
    }
    ASSERT_EQ(branch.child_for_key(q, bytes),
              std::pair(index, PageNumber(0, static_cast<std::uint32_t>(index), 0)))
        << testing::PrintToString(q);
    // The starts fall before, on and after the answer. index + 3 can lie past the last key and
    // must still lead back to the same child.
    for (const std::size_t from : {std::size_t{0}, index / 2, index, index + 1, index + 3, keys.size()}) {
      ASSERT_EQ(branch.child_for_key_from(q, bytes, from).first, index) << testing::PrintToString(q) << from;
    }
    for (const ByteVec& k : keys) {
      const auto expected = q < k ? std::strong_ordering::less : q == k ? std::strong_ordering::equal
                                                                         : std::strong_ordering::greater;
      // order_bytes takes raw pointers with lengths. For the empty key the length is 0 and data()
      // may be null, so the result then has to come from the lengths alone.
      ASSERT_EQ(order_bytes(q.data(), q.size(), k.data(), k.size()), expected) << testing::PrintToString(q);
      ASSERT_EQ(compare_keys(kind, bytes, q, k), expected) << testing::PrintToString(q);
    }
  }
}

TEST(BranchSearch, UnitKeysStopAtTheFirstProbe) {
  // Keys of width 0 are all equal, so any probe matches. The expected n / 2 pins that the search
  // probes the middle first and stops at a match: 5 keys give child 2 and 1 key gives child 0. A
  // search that went on to the lower bound would give 0 each time.
  for (std::size_t n = 1; n <= 5; ++n) {
    ByteVec page(256);
    RawBranchBuilder builder(page, 0, n);
    builder.write_first_child(PageNumber(0, 0, 0), 0);
    for (std::size_t i = 0; i < n; ++i) builder.write_nth_key({}, PageNumber(0, 1, 0), 0, i);
    builder.finish();
    EXPECT_EQ(BranchAccessor(page, 0).child_for_key({}, compare_fn<Unit>).first, n / 2);
  }
}

TEST(LeafSplitRules, CutsByBytesAndClampsPairCounts) {
  struct Case {
    std::string name;
    std::vector<std::size_t> sizes;
    // The number of pairs that go left. The pair that crosses half of the bytes goes right, as in
    // 10, 10, 10, 70, which cuts at 3; but the left side keeps at least one pair, so 900, 5 cuts
    // at 1 and not at 0.
    std::size_t cut;
  };
  std::vector<Case> cases{
      {"last pair heavy", {10, 10, 10, 70}, 3},
      {"two pairs", {5, 900}, 1},
      {"two pairs reversed", {900, 5}, 1},
      {"first pair reaches half", {60, 10, 10, 10, 10}, 1},
      {"65537 single bytes", std::vector<std::size_t>(65537, 1), 32768},
      {"70000 equal pairs", std::vector<std::size_t>(70000, 2), 35000},
  };
  // A page counts its pairs in a u16, so a side holds at most 65535. With 131070 pairs the single
  // cut that satisfies both sides is 65535, although the heavy first pair alone would put the byte
  // cut at the very start.
  std::vector<std::size_t> heavy_first(131070, 1);
  heavy_first[0] = 1'000'000;
  cases.push_back({"clamped up to keep the right side small", heavy_first, 65535});
  std::vector<std::size_t> heavy_last(131070, 1);
  heavy_last.back() = 1'000'000;
  cases.push_back({"clamped down to keep the left side small", heavy_last, 65535});

  // Every key is a prefix of this one buffer, which spares the cases with many pairs an allocation
  // per pair. It must be as long as the largest size used, 1,000,000.
  const ByteVec storage(1'000'000);
  for (const Case& c : cases) {
    std::vector<LeafPair> pairs;
    for (std::size_t size : c.sizes) pairs.push_back({ByteSpan(storage).first(size), {}});
    EXPECT_EQ(leaf_split_cut(pairs), c.cut) << c.name;
  }
  // One pair above 2 × 65535 = 131070 leaves no cut that suits both sides, so the function must
  // refuse and not return one.
  std::vector<LeafPair> too_many(131071, LeafPair{ByteSpan(storage).first(1), {}});
  try {
    leaf_split_cut(too_many);
    FAIL() << "expected an internal error";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.message(), "assertion failed: self.pairs.len() <= 2 * max_pairs");
  }
}

TEST(LeafSplitRules, SizeTests) {
  // 4 + 2 × 16 = 36 bytes with fixed widths, plus 8 per pair when both vary.
  EXPECT_FALSE(leaf_split_required(2, 32, 8, 8, 36));
  EXPECT_TRUE(leaf_split_required(2, 32, 8, 8, 35));
  // The second argument is the total of key and value bytes, without header or offsets: 4 + 32 + 2
  // × 8 = 52 is needed here, so 51 is one byte short and 52 fits exactly.
  EXPECT_TRUE(leaf_split_required(2, 32, VAR, VAR, 51));
  EXPECT_FALSE(leaf_split_required(2, 32, VAR, VAR, 52));
  EXPECT_FALSE(leaf_split_required(1, 100000, VAR, VAR, 4096)) << "a single pair never splits";
  // The item bytes are passed as 0 and the limit is 1 << 30, so size cannot be the cause. The
  // split is forced by the count alone, 65536, which a u16 cannot hold.
  EXPECT_TRUE(leaf_split_required(65536, 0, 8, 0, 1 << 30)) << "too many pairs";

  ByteVec page(8192);
  const ByteVec key = text("k");
  const ByteVec big(5000);
  write_leaf(page, std::vector<LeafPair>{{key, big}}, VAR, VAR);
  const LeafAccessor leaf(page, VAR, VAR);
  // One pair with a 5000-byte value exceeds a 4096-byte page but not one of 8192, so the same leaf
  // gives both answers depending on the size passed.
  EXPECT_TRUE(is_single_large_value(leaf, 4096));
  EXPECT_FALSE(is_single_large_value(leaf, 8192));

  ByteVec small(64);
  const ByteVec k0 = u64_bytes(1), k1 = u64_bytes(2), k2 = u64_bytes(3);
  write_leaf(small, std::vector<LeafPair>{{k0, k0}, {k1, k1}, {k2, k2}}, 8, 8);
  const std::vector<std::size_t> removed{0, 2};
  // Returns the pairs left and their item bytes. Removing pairs 0 and 2 of three leaves one pair
  // of 8 + 8 = 16 bytes; the header is not counted, which matches the byte argument of
  // leaf_split_required.
  const auto retained = retained_after_removals(LeafAccessor(small, 8, 8), removed);
  EXPECT_EQ(retained.first, 1u);
  EXPECT_EQ(retained.second, 16u);
}

// Fatal internal error with an exact message.
template <class F>
void expect_fatal(F&& body, std::string_view message) {
  // Returning normally is recorded as a failure but does not stop the test, so later checks still
  // run. An exception of another type is not caught here and fails the test by itself.
  try {
    body();
    ADD_FAILURE() << "expected internal error: " << message;
  } catch (const InternalError& e) {
    EXPECT_EQ(e.message(), message);
  }
}

// Checks the exception type alone, for refusals whose wording is not pinned by the test.
template <class F>
void expect_any_fatal(F&& body) {
  EXPECT_THROW(body(), InternalError);
}

struct Widths {
  FixedWidth key;
  FixedWidth value;
};

// Fixed keys are big-endian and right-aligned, so bytewise order equals numeric order: 500 at
// width 3 is 00 01 F4, and width 20 starts with twelve or more zero bytes. A width below 8 keeps
// the low bytes alone, and width 0 gives an empty key. Variable keys are zero-padded to eight
// digits for the same reason.
ByteVec encode_key(std::uint64_t k, FixedWidth width) {
  if (width) {
    ByteVec out(*width);
    for (std::size_t i = 0; i < *width && i < 8; ++i) out[*width - 1 - i] = std::byte(k >> (8 * i));
    return out;
  }
  return text(fmt::format("key-{:08}", k));
}

// Without a width the length is 0 to 39, so empty values occur. The length is drawn from the
// generator as well, so variable and fixed runs with one seed produce different sequences.
ByteVec make_value(std::mt19937_64& rng, FixedWidth width) {
  const std::size_t len = width ? *width : rng() % 40;
  ByteVec out(len);
  for (auto& b : out) b = std::byte(rng());
  return out;
}

// Bytewise order, as the engine compares byte-string keys. (Spelled out because
// g++ 12 warns falsely on std::less<std::vector<std::byte>> at -O3.)
struct BytewiseLess {
  bool operator()(const ByteVec& a, const ByteVec& b) const {
    const auto as_unsigned = [](std::byte x) { return std::to_integer<unsigned>(x); };
    return std::ranges::lexicographical_compare(a, b, std::ranges::less{}, as_unsigned, as_unsigned);
  }
};

// Every in-place edit must leave exactly the image a fresh build of the same
// pairs would have.
TEST(LeafMutatorModel, EditsMatchAFreshBuild) {
  const std::vector<Widths> widths{{8, 8}, {8, VAR}, {VAR, 8}, {VAR, VAR}, {8, 0}};
  for (const Widths w : widths) {
    std::mt19937_64 rng(1234);
    // The map must order keys exactly as the leaf does, because the test treats the i-th map entry
    // as pair i when it replaces or erases.
    std::map<ByteVec, ByteVec, BytewiseLess> model;
    ByteVec page(4096, std::byte{0});
    auto build_from_model = [&](ByteVec& out) {
      std::vector<LeafPair> pairs;
      for (const auto& [k, v] : model) pairs.push_back({k, v});
      write_leaf(out, pairs, w.key, w.value);
    };
    // The model starts with one pair and the removals below keep one, since a leaf mutator refuses
    // to remove the last pair.
    model[encode_key(500, w.key)] = make_value(rng, w.value);
    build_from_model(page);

    for (int step = 0; step < 3000; ++step) {
      // Rebuilt in each step, since the previous edit may have changed the pair count and offsets.
      // It reads the live page, so it is used before this step's edit and not after it.
      const LeafAccessor leaf(page, w.key, w.value);
      const std::size_t n = leaf.num_pairs();
      const int op = static_cast<int>(rng() % 4);
      if (op == 0) {
        const ByteVec key = encode_key(rng() % 1000, w.key);
        // insert() is for a key that is absent, so a key already in the model ends the step
        // without an edit.
        if (model.contains(key)) continue;
        const ByteVec value = make_value(rng, w.value);
        const auto [pos, found] = leaf.position(key, compare_fn<ByteSpan>);
        ASSERT_FALSE(found);
        // Skipping an insert that does not fit keeps the leaf within its 4096 bytes. Over 3000
        // steps this lets the variable leaves run close to full, and the removals free room again.
        if (!LeafMutator::sufficient_insert_inplace_space(page, 0, pos, w.key, w.value, key.size(), value.size())) {
          continue;
        }
        LeafMutator(page, w.key, w.value).insert(pos, key, value);
        model[key] = value;
      } else if (op == 1 && n > 1) {
        const std::size_t i = rng() % n;
        // The copy without the pair, written elsewhere, must equal the leaf after the removal.
        ByteVec copy = dirty_page(LeafAccessor(page, w.key, w.value).total_length());
        // The copy has to be written before remove(), because `leaf` reads the same page that
        // remove() rewrites. Its buffer has the used length before the removal, which is more than
        // the copy needs.
        LeafMutator::write_without_pair(leaf, i, copy);
        LeafMutator(page, w.key, w.value).remove(i);
        model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(i)));
        const std::size_t copied = LeafAccessor(copy, w.key, w.value).total_length();
        ASSERT_EQ(copied, LeafAccessor(page, w.key, w.value).total_length()) << "step " << step;
        ASSERT_TRUE(std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(copied), page.begin()))
            << "step " << step;
      } else if (op == 2) {
        const std::size_t i = rng() % n;
        const ByteVec value = make_value(rng, w.value);
        if (!LeafMutator::sufficient_replace_inplace_space(page, i, w.key, w.value, value.size())) continue;
        LeafMutator(page, w.key, w.value).replace(i, value);
        std::next(model.begin(), static_cast<std::ptrdiff_t>(i))->second = value;
      } else if (op == 3 && n > 2) {
        std::vector<std::size_t> indices;
        // The size condition leaves at least one pair, as remove_indices requires. Walking i
        // upwards also makes the indices ascending and distinct.
        for (std::size_t i = 0; i < n && indices.size() + 1 < n; ++i) {
          if (rng() % 4 == 0) indices.push_back(i);
        }
        if (indices.empty()) continue;
        LeafMutator(page, w.key, w.value).remove_indices(indices);
        // Erased from the highest index down so that the remaining ones still name the right
        // entries. With {1, 3}, erasing 1 first would move entry 3 to place 2.
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
          model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(*it)));
        }
      }
      ByteVec expected(4096);
      build_from_model(expected);
      // The comparison stops at the used length, because edits that shrink the leaf leave old
      // bytes behind it that a fresh build does not have. Steps whose condition failed reach this
      // point too and check that nothing changed.
      const std::size_t used = LeafAccessor(expected, w.key, w.value).total_length();
      ASSERT_EQ(LeafAccessor(page, w.key, w.value).total_length(), used) << "step " << step;
      ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(used), page.begin()))
          << "step " << step << " op " << op;
    }
  }
}

// Several pairs written into a copy, or into the leaf itself, in one pass
// must leave the whole page, the stale bytes past the used length included,
// as inserting them one by one does.
TEST(LeafMutatorModel, InsertsIntoACopyMatchOneByOneInserts) {
  // {20, 8} is an adjacency tree's shape; {3, 13} has odd, unequal widths.
  const std::vector<Widths> widths{{8, 8}, {8, VAR}, {VAR, 8}, {VAR, VAR}, {8, 0}, {20, 8}, {3, 13}};
  // Old keys are 10, 20, ..., 200; each case inserts these new ones.
  const std::vector<std::vector<std::uint64_t>> cases{
      {5}, {205}, {105}, {1, 2, 3}, {201, 202, 203, 204}, {15, 16, 17}, {5, 55, 155, 205}, {1, 95, 96, 97, 98, 209},
  };
  for (const Widths w : widths) {
    for (const auto& added : cases) {
      // Seeded again for each case, so for given widths the old pairs are the same in each case
      // and a failure depends on the inserted keys alone.
      std::mt19937_64 rng(99);
      std::vector<ByteVec> keys;
      std::vector<ByteVec> values;
      std::vector<LeafPair> pairs;
      // Builds 21 pairs although the cases assume 20: the one with key 210 is there to be removed,
      // which leaves 200 as the last key and stale bytes behind it.
      for (std::uint64_t k = 10; k <= 210; k += 10) {
        keys.push_back(encode_key(k, w.key));
        values.push_back(make_value(rng, w.value));
      }
      for (std::size_t i = 0; i < keys.size(); ++i) pairs.push_back({keys[i], values[i]});
      ByteVec leaf_page = dirty_page(4096);
      write_leaf(leaf_page, pairs, w.key, w.value);
      // Removing the last pair (210) leaves its bytes past the used length.
      LeafMutator(leaf_page, w.key, w.value).remove(keys.size() - 1);

      std::vector<ByteVec> new_keys;
      std::vector<ByteVec> new_values;
      for (const std::uint64_t k : added) {
        new_keys.push_back(encode_key(k, w.key));
        new_values.push_back(make_value(rng, w.value));
      }
      std::vector<std::size_t> positions;
      std::vector<LeafPair> new_pairs;
      const LeafAccessor leaf(leaf_page, w.key, w.value);
      for (std::size_t j = 0; j < new_keys.size(); ++j) {
        // Positions are all taken from the leaf before any insert, so new keys in one gap share a
        // position: 15, 16 and 17 each get 1. A key past the end gets 20.
        const auto [position, found] = leaf.position(new_keys[j], compare_fn<ByteSpan>);
        ASSERT_FALSE(found);
        positions.push_back(position);
        new_pairs.push_back({new_keys[j], new_values[j]});
      }

      ByteVec expected = leaf_page;
      for (std::size_t j = 0; j < new_pairs.size(); ++j) {
        // Inserting one at a time shifts the later places, so the j pairs already inserted are
        // added: positions 1, 1, 1 become 1, 2, 3. This holds because the new keys are listed in
        // ascending order.
        LeafMutator(expected, w.key, w.value).insert(positions[j] + j, new_keys[j], new_values[j]);
      }
      // The fill differs from the leaf's 0xAA, so a byte that the copy left unwritten shows up in
      // the comparison of the whole page.
      ByteVec written(4096, std::byte{0x55});
      LeafMutator::write_with_pairs(leaf, positions, new_pairs, written);
      // In the message 99 stands for a variable width.
      ASSERT_EQ(written, expected) << "widths " << w.key.value_or(99) << "/" << w.value.value_or(99) << ", "
                                   << added.size() << " pairs from " << added.front();
      ByteVec in_place = leaf_page;
      // Takes the same positions in the old leaf as write_with_pairs, without the + j used above.
      // It runs on its own copy because `leaf` still reads leaf_page.
      LeafMutator(in_place, w.key, w.value).insert_sorted(positions, new_pairs);
      ASSERT_EQ(in_place, expected) << "in place, widths " << w.key.value_or(99) << "/" << w.value.value_or(99)
                                    << ", " << added.size() << " pairs from " << added.front();
    }
  }
}

// A fixed-width leaf's used length ends where its last value does, and a pair
// count that runs past the page is refused with the value range's own report.
TEST(LeafLayout, UsedLengthIsTheLastValueEndOrItsReport) {
  struct Case {
    Widths w;
    std::uint16_t pairs;
  };
  // A 64-byte page: 3 pairs of 8/8 end at 52, 4 at 68; 7 of 8/0 end at 60, 8 at 68.
  const std::vector<Case> cases{{{8, 8}, 1}, {{8, 8}, 3}, {{8, 8}, 4}, {{8, 8}, 9}, {{8, 0}, 7},
                                {{8, 0}, 8}, {{3, 13}, 3}, {{3, 13}, 4}, {{20, 8}, 2}, {{20, 8}, 3}};
  for (const Case& c : cases) {
    ByteVec page = dirty_page(64);
    // Just the type and the count are set, and the rest stays 0xAA. With fixed widths all ranges
    // follow from the count by arithmetic, so the item bytes play no part.
    page[0] = std::byte{1};
    store_le<std::uint16_t>(page, 2, c.pairs);
    const LeafAccessor leaf(page, c.w.key, c.w.value);
    // Holds either the end offset or the error text, so one comparison covers both outcomes:
    // total_length() must give the same number as the last value range, or fail with the same
    // words.
    std::string expected;
    try {
      expected = std::to_string(leaf.value_range(c.pairs - 1)->end);
    } catch (const InternalError& e) {
      expected = std::string(e.message());
    }
    std::string got;
    try {
      got = std::to_string(leaf.total_length());
    } catch (const InternalError& e) {
      got = std::string(e.message());
    }
    EXPECT_EQ(got, expected) << c.w.key.value_or(99) << "/" << c.w.value.value_or(99) << ", " << c.pairs << " pairs";
  }
  ByteVec page = dirty_page(64);
  page[0] = std::byte{1};
  store_le<std::uint16_t>(page, 2, 4);
  // Four pairs put the values at 4 + 4 × 8 = 36, so the fourth is [60, 68), four bytes past the
  // page. The message names that range, not the total.
  expect_fatal([&] { (void)LeafAccessor(page, 8, 8).total_length(); },
               "internal error: leaf item range [60, 68) outside a page of 64 bytes");
}

// Merging two children or replacing a separator in place must leave exactly
// the image a fresh build of the same children and keys would have.
TEST(BranchMutatorModel, EditsMatchAFreshBuild) {
  for (const FixedWidth width : {FixedWidth{8}, VAR, FixedWidth{0}}) {
    std::mt19937_64 rng(77);
    // Variable keys are 1 to 12 equal letters and are not in order once the letters wrap after 26.
    // That does no harm here, as the test compares images and does not search them.
    const auto random_key = [&](std::size_t i) {
      if (width) return encode_key(i, width);
      return text(std::string(1 + rng() % 12, static_cast<char>('a' + i % 26)));
    };
    const auto random_child = [&] {
      return BranchChild{PageNumber(static_cast<std::uint32_t>(rng() % 8), static_cast<std::uint32_t>(rng() % 1000),
                                    static_cast<std::uint8_t>(rng() % 3)),
                         u128{rng()}};
    };
    std::vector<ByteVec> keys;
    std::vector<BranchChild> children{random_child()};
    for (std::size_t i = 0; i < 60; ++i) {
      keys.push_back(random_key(i));
      children.push_back(random_child());
    }
    // Builds from the current model and returns the used length, which limits the comparison
    // below: a merge shortens the page and leaves old bytes behind it.
    const auto build = [&](ByteVec& out) {
      const std::vector<ByteSpan> spans(keys.begin(), keys.end());
      write_branch(out, children, spans, width);
      return BranchAccessor(out, width).total_length();
    };
    ByteVec page = dirty_page(4096);
    build(page);
    // Merges lower the key count by one and replacements leave it alone, so the loop ends with
    // exactly one key. That is the state the refusals after it need.
    while (keys.size() >= 2) {
      const std::size_t i = rng() % keys.size();
      if (rng() % 3 == 0) {
        // The page has no room set aside for a longer key, so a variable key is replaced by one of
        // its own length. Fixed keys have equal lengths by definition.
        const ByteVec key = width ? random_key(rng() % 100) : ByteVec(keys[i].size(), std::byte{'z'});
        const BranchChild left = random_child();
        const BranchChild right = random_child();
        BranchMutator mutator(page);
        // Replacing separator i goes with rewriting the children on both of its sides, i and i +
        // 1, as after moving entries between two siblings.
        mutator.write_child_page(i, left.page, left.checksum);
        mutator.write_child_page(i + 1, right.page, right.checksum);
        mutator.replace_key(i, key, width);
        keys[i] = key;
        children[i] = left;
        children[i + 1] = right;
      } else {
        const BranchChild merged = random_child();
        // The merged child takes place i, and key i and child i + 1 disappear. The model follows:
        // with keys k0, k1 and children c0, c1, c2, merging at 0 leaves k1 and merged, c2.
        BranchMutator(page).merge_children(i, merged, width);
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        children[i] = merged;
      }
      ByteVec expected = dirty_page(4096);
      const std::size_t used = build(expected);
      ASSERT_EQ(BranchAccessor(page, width).total_length(), used) << keys.size() << " keys";
      ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(used), page.begin()))
          << keys.size() << " keys";
    }
    // A branch keeps at least one key, and a key replaced in place keeps its length.
    expect_fatal([&] { BranchMutator(page).merge_children(0, children[0], width); },
                 "assertion failed: num_keys >= 2");
    // At 21 bytes this is longer than the 12 a key can have here, so it cannot keep the old length
    // and must be refused.
    if (!width) expect_any_fatal([&] { BranchMutator(page).replace_key(0, text("a-longer-key-than-any"), width); });
  }
}

// A split of the last child, written by copying the old image area by
// area, must leave the page a fresh build of the same children and keys
// leaves, byte for byte (bytes past the used length untouched), from one
// key up to a full page.
TEST(BranchMutatorModel, AppendedImageMatchesAFreshBuild) {
  for (const FixedWidth width : {FixedWidth{8}, VAR, FixedWidth{0}}) {
    SCOPED_TRACE(width ? std::to_string(*width) : "variable");
    std::mt19937_64 rng(78);
    const auto random_child = [&] { return random_branch_child(rng); };
    // Variable keys include the empty one and keys longer than a slot.
    const auto next_key = [&](std::size_t i) {
      // Every seventh variable key, from i = 3 on, is empty, and the others have 1 to 40 bytes. An
      // empty key has the same end offset as the key before it.
      if (width) return encode_key(i, width);
      return text(std::string(i % 7 == 3 ? 0 : 1 + rng() % 40, static_cast<char>('a' + i % 26)));
    };
    std::vector<ByteVec> keys{next_key(0)};
    std::vector<BranchChild> children{random_child(), random_child()};
    const auto build = [&](ByteVec& out) { write_branch_of(out, children, keys, width); };
    ByteVec page = dirty_page(4096);
    build(page);
    // branch_page_size is asked with no key bytes, and 48 are then allowed for each key. Keys are
    // at most 40 bytes long, so the next image surely fits 4096 whatever lengths are drawn.
    for (std::size_t i = 1; branch_page_size(keys.size() + 1, 0, width) + 48 * (keys.size() + 1) <= 4096; ++i) {
      const BranchChild last = random_child();
      const BranchChild added = random_child();
      const ByteVec key = next_key(i);
      ByteVec appended = dirty_page(4096);
      // `last` replaces the old last child, `key` follows the old keys and `added` becomes the new
      // last child. The source is the previous page, a buffer separate from the one written.
      write_branch_appended(appended, BranchAccessor(page, width), last, key, added);
      children.back() = last;
      children.push_back(added);
      keys.push_back(key);
      ByteVec expected = dirty_page(4096);
      build(expected);
      // Both buffers started as 0xAA, so comparing all of them checks the used bytes and also that
      // nothing was written after them.
      ASSERT_EQ(appended, expected) << keys.size() << " keys";
      ASSERT_TRUE(check_branch_page(appended, PageNumber(0, 1, 0), width).has_value());
      // The result becomes the next source, so the function also copies images it wrote itself,
      // one key larger each time.
      page = appended;
    }
  }
}

// A split of any child, written by copying the old image area by area, must
// leave the page a fresh build of the same children and keys, byte for
// byte: the first, a middle and the last child, from one key to a full page.
TEST(BranchMutatorModel, SplitChildImageMatchesAFreshBuild) {
  enum class Split { First, Middle, Last };
  for (const FixedWidth width : {FixedWidth{8}, VAR, FixedWidth{0}}) {
    for (const Split where : {Split::First, Split::Middle, Split::Last}) {
      SCOPED_TRACE(fmt::format("{}, split {}", width ? std::to_string(*width) : "variable", static_cast<int>(where)));
      std::mt19937_64 rng(79);
      const auto random_child = [&] { return random_branch_child(rng); };
      // Variable keys include the empty one and keys longer than a slot.
      const auto random_key = [&] {
        if (width) return encode_key(rng() % 100000, width);
        const std::size_t length = rng() % 5 == 0 ? 0 : 1 + rng() % 40;
        return text(std::string(length, static_cast<char>('a' + rng() % 26)));
      };
      std::vector<ByteVec> keys{random_key()};
      std::vector<BranchChild> children{random_child(), random_child()};
      const auto build = [&](ByteVec& out) { write_branch_of(out, children, keys, width); };
      ByteVec page = dirty_page(4096);
      build(page);
      while (branch_page_size(keys.size() + 1, 0, width) + 48 * (keys.size() + 1) <= 4096) {
        // Counts children, not keys: there is one more child than keys, so the middle case draws
        // from 0 to keys.size() and can also hit either end.
        const std::size_t index = where == Split::First    ? 0
                                  : where == Split::Middle ? rng() % (keys.size() + 1)
                                                           : keys.size();
        const BranchChild left = random_child();
        const BranchChild right = random_child();
        const ByteVec key = random_key();
        ByteVec written = dirty_page(4096);
        write_branch_with_split(written, BranchAccessor(page, width), index, left, key, right);
        // `left` takes the place of the split child, `right` goes straight after it and `key`
        // between them. Splitting child 1 of c0, c1, c2 with keys k0, k1 gives c0, left, right, c2
        // and k0, key, k1.
        children[index] = left;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(index), key);
        ByteVec expected = dirty_page(4096);
        build(expected);
        ASSERT_EQ(written, expected) << keys.size() << " keys, child " << index;
        page = written;
      }
    }
  }
}

// A leaf of fixed widths is written by whole runs of items that lie back
// to back in the source; the image must be the builder's, wherever runs
// break (one source, alternating sources, items of their own).
TEST(LeafLayout, FixedWidthImageMatchesTheBuilder) {
  const std::vector<Widths> widths{{8, 8}, {20, 8}, {4, 20}, {0, 8}, {8, 0}};
  // Decides where runs break: one buffer gives a single run of keys and one of values, alternating
  // buffers break after each pair, and separate copies put each item in an allocation of its own.
  enum class Source { OneBuffer, Alternating, EachItemAlone };
  std::mt19937_64 rng(7);
  for (const Widths w : widths) {
    for (const Source source : {Source::OneBuffer, Source::Alternating, Source::EachItemAlone}) {
      for (const std::size_t count : {0u, 1u, 2u, 37u, 120u}) {
        SCOPED_TRACE(fmt::format("widths {}/{}, source {}, {} pairs", *w.key, *w.value, static_cast<int>(source),
                                 count));
        // Two leaf-like sources: keys back to back, then values back to back.
        std::vector<ByteVec> buffers(2);
        std::vector<ByteVec> alone;
        alone.reserve(2 * count);
        for (ByteVec& buffer : buffers) {
          buffer.resize(count * (*w.key + *w.value));
          for (auto& b : buffer) b = std::byte(rng());
        }
        std::vector<LeafPair> pairs;
        for (std::size_t i = 0; i < count; ++i) {
          const ByteVec& from = buffers[source == Source::Alternating ? i % 2 : 0];
          // Pair i is found by arithmetic in a buffer laid out like a leaf body without its
          // header: the key at i × key width, the value after all `count` keys.
          ByteSpan key(from.data() + i * *w.key, *w.key);
          ByteSpan value(from.data() + count * *w.key + i * *w.value, *w.value);
          if (source == Source::EachItemAlone) {
            key = alone.emplace_back(key.begin(), key.end());
            value = alone.emplace_back(value.begin(), value.end());
          }
          pairs.push_back({key, value});
        }
        // 28 bytes is the largest pair among these widths, 20 + 8, so the image fits and at least
        // 508 bytes stay behind it. These must keep their 0xAA in both buffers for the comparison
        // to hold.
        ByteVec written = dirty_page(512 + count * 28);
        write_leaf(written, pairs, w.key, w.value);
        ByteVec built = dirty_page(written.size());
        // The last argument is the total of the key bytes. The builder needs it up front, because
        // values are written behind keys that have not been appended yet.
        RawLeafBuilder builder(built, count, w.key, w.value, count * *w.key);
        for (const LeafPair& pair : pairs) builder.append(pair.key, pair.value);
        builder.finish();
        ASSERT_EQ(written, built);
      }
    }
  }
  // A pair of the wrong width is a broken invariant, as for the builder.
  const ByteVec k8 = u64_bytes(1);
  const ByteVec short_value(4);
  ByteVec page = dirty_page(64);
  // A short value and a short key are tried in turn, since copying whole runs by width would
  // otherwise read past the four bytes that exist.
  expect_any_fatal([&] { write_leaf(page, std::vector<LeafPair>{{k8, short_value}}, 8, 8); });
  expect_any_fatal([&] { write_leaf(page, std::vector<LeafPair>{{short_value, k8}}, 8, 8); });
}

// A rebuild writes pages from runs of pairs (old leaves' stretches and
// single new pairs); each window of them must give write_leaf's image.
TEST(LeafLayout, FixedRunsWriteTheImageOfWriteLeaf) {
  const std::vector<Widths> widths{{8, 8}, {24, 0}, {4, 20}, {3, 5}};
  std::mt19937_64 rng(11);
  for (const Widths w : widths) {
    const std::size_t kw = *w.key;
    const std::size_t vw = *w.value;
    // Two old leaves and a batch of new pairs, laid out as in memory.
    const std::vector<std::size_t> old_counts{40, 70};
    std::vector<ByteVec> sources;
    for (const std::size_t count : old_counts) {
      ByteVec& leaf = sources.emplace_back(count * (kw + vw));
      for (auto& b : leaf) b = std::byte(rng());
    }
    ByteVec batch(6 * (kw + vw));
    for (auto& b : batch) b = std::byte(rng());
    // Runs: the first leaf cut by two new pairs, a new pair alone, the second leaf cut by three.
    std::vector<FixedRun> runs;
    std::vector<LeafPair> pairs;
    // Adds one run and, beside it, the same pairs one at a time, so `pairs` is the reference for
    // what the runs describe. The values start after all keys of the source, not after those of
    // the run.
    const auto add_run = [&](const ByteVec& from, std::size_t count_in_source, std::size_t at, std::size_t count) {
      const std::byte* keys = from.data() + at * kw;
      const std::byte* values = from.data() + count_in_source * kw + at * vw;
      runs.push_back(FixedRun{keys, values, count});
      for (std::size_t i = 0; i < count; ++i) pairs.push_back({ByteSpan(keys + i * kw, kw), ByteSpan(values + i * vw, vw)});
    };
    std::size_t next_new = 0;
    // Each new pair is a run of its own, even when two follow each other, so the writer also meets
    // neighbouring runs of one pair.
    const auto add_new = [&] { add_run(batch, 6, next_new++, 1); };
    add_run(sources[0], 40, 0, 13);
    add_new();
    add_run(sources[0], 40, 13, 1);
    add_new();
    add_run(sources[0], 40, 14, 26);
    add_new();
    add_run(sources[1], 70, 0, 30);
    add_new();
    add_run(sources[1], 70, 30, 20);
    add_new();
    add_new();
    add_run(sources[1], 70, 50, 20);
    const std::size_t total = pairs.size();
    // 13 + 1 + 1 + 1 + 26 + 1 + 30 + 1 + 20 + 1 + 1 + 20 = 116. The windows below are chosen for
    // this layout, so a change to the runs has to be matched there.
    ASSERT_EQ(total, 116u);
    // Windows that start and end inside runs, on run edges, and take all.
    const std::vector<std::pair<std::size_t, std::size_t>> windows{
        {0, total}, {0, 1}, {5, 60}, {13, 1}, {14, 2}, {40, 51}, {total - 1, 1}, {16, 100}};
    for (const auto& [begin, count] : windows) {
      SCOPED_TRACE(fmt::format("widths {}/{}, pairs [{}, +{})", kw, vw, begin, count));
      // Turns the window's first pair into a run and a number of pairs to skip in it. For begin =
      // 40 the runs of 13, 1, 1 and 1 are used up, which leaves run 4 with skip 24. skip ends
      // below the count of its run.
      std::size_t run = 0;
      std::size_t skip = begin;
      while (skip >= runs[run].count) skip -= runs[run++].count;
      const std::span<const LeafPair> part = std::span(pairs).subspan(begin, count);
      const std::size_t size = leaf_page_size(count, count * (kw + vw), w.key, w.value);
      // The writers get exactly `size` bytes, and the 16 behind them show whether either wrote too
      // far. Comparing the whole buffers covers both.
      ByteVec expected = dirty_page(size + 16);
      write_leaf(std::span(expected).first(size), part, w.key, w.value);
      ByteVec written = dirty_page(size + 16);
      write_fixed_runs(std::span(written).first(size), std::span(runs).subspan(run), skip, count, kw, vw);
      ASSERT_EQ(written, expected);
    }
  }
  // Runs shorter than the count asked for are a broken invariant.
  const ByteVec k8 = u64_bytes(1);
  ByteVec page = dirty_page(64);
  const std::vector<FixedRun> one{FixedRun{k8.data(), k8.data(), 1}};
  // One pair is on offer and two are asked for, so the writer must stop with an error and not read
  // on behind the run.
  expect_any_fatal([&] { write_fixed_runs(page, one, 0, 2, 8, 0); });
}

// The cursor's inline walk must give exactly the accessor's ranges, for
// every combination of fixed and variable widths (empty items included).
TEST(LeafEntryWalk, RangesMatchTheAccessor) {
  // The pairs cover the four combinations of stored and computed offsets, plus a width of 0 on
  // either side. No key is searched for, so the equal empty keys do no harm.
  const std::vector<Widths> widths{{8, 8}, {8, VAR}, {VAR, 8}, {VAR, VAR}, {8, 0}, {0, VAR}, {4, 20}};
  std::mt19937_64 rng(99);
  for (const Widths w : widths) {
    for (const std::size_t count : {1u, 2u, 37u}) {
      std::vector<ByteVec> keys;
      std::vector<ByteVec> values;
      for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(w.key == 0 ? ByteVec{} : encode_key(i, w.key));
        values.push_back(make_value(rng, w.value));
      }
      std::vector<LeafPair> pairs;
      for (std::size_t i = 0; i < count; ++i) pairs.push_back({keys[i], values[i]});
      ByteVec page = dirty_page(4096);
      write_leaf(page, pairs, w.key, w.value);
      const LeafAccessor leaf(page, w.key, w.value);
      const LeafEntryWalk walk(page, w.key, w.value);
      ASSERT_EQ(walk.num_pairs(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(walk.entry_ranges(i), *leaf.entry_ranges(i)) << i << " of " << count;
      }
      // The pair count is the first index out of range. The walk throws there, while a valid index
      // gives the ranges directly and not an optional.
      expect_any_fatal([&] { (void)walk.entry_ranges(count); });
    }
  }
  // Offsets that lead outside the page are fatal, not reads past it.
  ByteVec page = dirty_page(64);
  const ByteVec k0 = text("ab"), k1 = text("cd"), v = text("xyz");
  write_leaf(page, std::vector<LeafPair>{{k0, v}, {k1, v}}, VAR, VAR);
  store_le<std::uint32_t>(page, 16, 65);  // value 1 ends past the page
  const LeafEntryWalk damaged(page, VAR, VAR);
  // The damage sits in the end of value 1 alone, so pair 0 is still answered: the data starts at
  // 20, the keys end at 24 and value 0 is [24, 27). The offset is checked when its own pair is
  // read.
  EXPECT_EQ(damaged.entry_ranges(0).second, (ItemRange{24, 27}));
  expect_any_fatal([&] { (void)damaged.entry_ranges(1); });
  store_le<std::uint16_t>(page, 2, 20);  // offset tables longer than the page
  // Twenty pairs need 4 + 20 × 8 = 164 bytes for header and tables, which the 64-byte page lacks.
  // The constructor refuses this, before any pair is asked for.
  expect_any_fatal([&] { LeafEntryWalk walk(page, VAR, VAR); });
  // Fixed-width values are read by arithmetic alone: an area that runs past
  // the page is refused before any is read.
  ByteVec fixed = dirty_page(64);
  const ByteVec v8(8, std::byte{7});
  write_leaf(fixed, std::vector<LeafPair>{{k0, v8}, {k1, v8}}, VAR, 8);
  store_le<std::uint32_t>(fixed, 8, 60);  // the keys end 4 bytes before the page does
  // Two values of 8 bytes from offset 60 would end at 76 in a page of 64. As the later reads are
  // not checked one by one, the constructor has to refuse.
  expect_any_fatal([&] { LeafEntryWalk walk(fixed, VAR, 8); });
}

TEST(LeafMutatorRules, ReplaceShiftsLaterValuesAndKeepsTail) {
  ByteVec page(64, std::byte{0});
  const ByteVec k0 = text("a"), k1 = text("b"), v0 = text("0123"), v1 = text("xy");
  write_leaf(page, std::vector<LeafPair>{{k0, v0}, {k1, v1}}, VAR, VAR);
  // keys end at 21 and 22; values end at 26 and 28
  LeafMutator(page, VAR, VAR).replace(0, text("Z"));
  // The new value is three bytes shorter, so value 0 ends at 26 - 3 = 23 and each later end drops
  // by the same 3, here 28 to 25. The key ends do not move.
  EXPECT_EQ(u32_at(page, 12), 23u);
  EXPECT_EQ(u32_at(page, 16), 25u);
  EXPECT_EQ(as_text(ByteSpan(page).subspan(20, 5)), "abZxy");
  // "xy" moved from 26 to 23, and its old copy and the last byte of "0123" remain from 25 on. Code
  // that compares pages or takes checksums therefore has to stop at the used length.
  EXPECT_EQ(as_text(ByteSpan(page).subspan(25, 3)), "3xy") << "bytes past the new used length keep their contents";
}

TEST(LeafMutatorRules, RemoveOfFirstOfTwoPairsShiftsOffsets) {
  ByteVec page(64, std::byte{0});
  const ByteVec k0 = text("aa"), k1 = text("b"), v0 = text("123"), v1 = text("xy");
  write_leaf(page, std::vector<LeafPair>{{k0, v0}, {k1, v1}}, VAR, VAR);
  // before: key ends 22, 23; value ends 26, 28
  LeafMutator(page, VAR, VAR).remove(0);
  EXPECT_EQ(load_le<std::uint16_t>(page, 2), 1);
  // Removing a pair drops one key end and one value end, 8 bytes, so all data moves down by that
  // and by the removed items before it: the key end falls by 8 + 2 to 13, the value end by 8 + 2 +
  // 3 to 15.
  EXPECT_EQ(u32_at(page, 4), 23u - 8 - 2);
  EXPECT_EQ(u32_at(page, 8), 28u - 8 - 2 - 3);
  EXPECT_EQ(as_text(ByteSpan(page).subspan(12, 3)), "bxy");
}

TEST(LeafMutatorRules, BrokenPreconditionsAreFatal) {
  ByteVec one(64, std::byte{0});
  const ByteVec k = u64_bytes(1);
  write_leaf(one, std::vector<LeafPair>{{k, k}}, 8, 8);
  expect_fatal([&] { LeafMutator(one, 8, 8).remove(0); }, "assertion failed: num_pairs > 1");
  // The page has one pair, so both conditions fail for index 1. The message shows that the index
  // is checked before the count.
  expect_fatal([&] { LeafMutator(one, 8, 8).remove(1); }, "assertion failed: i < num_pairs");

  ByteVec three(128, std::byte{0});
  const ByteVec k1 = u64_bytes(1), k2 = u64_bytes(2), k3 = u64_bytes(3);
  write_leaf(three, std::vector<LeafPair>{{k1, k1}, {k2, k2}, {k3, k3}}, 8, 8);
  expect_fatal([&] { LeafMutator(three, 8, 8).remove_indices({}); }, "assertion failed: !indices.is_empty()");
  // A repeated index is refused: it would count one pair as two removals. Later steps use `three`
  // again and expect its three pairs, so a refusal must come before any byte is changed.
  expect_any_fatal([&] { LeafMutator(three, 8, 8).remove_indices(std::vector<std::size_t>{1, 1}); });
  expect_fatal([&] { LeafMutator(three, 8, 8).remove_indices(std::vector<std::size_t>{0, 1, 2}); },
               "assertion failed: indices.len() < accessor.num_pairs()");
  // Cut to the used length, 4 + 3 × 16 = 52, so there is no room for even one more pair.
  ByteVec full(three.begin(), three.begin() + 52);
  expect_any_fatal([&] { LeafMutator(full, 8, 8).insert(0, u64_bytes(0), u64_bytes(9)); });
  // A copy with more pairs: no room, out of order, or an image of another length.
  const ByteVec k0 = u64_bytes(0), k4 = u64_bytes(4);
  const std::vector<LeafPair> two_more{{k0, k0}, {k4, k4}};
  ByteVec image(full.size());
  expect_any_fatal([&] {
    LeafMutator::write_with_pairs(LeafAccessor(full, 8, 8), std::vector<std::size_t>{0, 3}, two_more, image);
  });
  ByteVec roomy(three.size());
  expect_fatal([&] {
    LeafMutator::write_with_pairs(LeafAccessor(three, 8, 8), std::vector<std::size_t>{3, 0}, two_more, roomy);
  }, "assertion failed: ordered positions");
  // This image has 52 bytes and the leaf's page 128. The copy covers the whole page, free tail
  // included, so the two lengths have to match.
  expect_any_fatal([&] {
    LeafMutator::write_with_pairs(LeafAccessor(three, 8, 8), std::vector<std::size_t>{0, 3}, two_more, image);
  });
  // The same pairs with ascending positions and an image of the page's length are accepted, which
  // shows that the refusals above came from the one condition changed in each.
  LeafMutator::write_with_pairs(LeafAccessor(three, 8, 8), std::vector<std::size_t>{0, 3}, two_more, roomy);
  EXPECT_EQ(LeafAccessor(roomy, 8, 8).num_pairs(), 5u);
  ByteVec branch = u64_branch({1});
  // The type byte is checked when a mutator is made, so a branch cannot be edited as a leaf nor a
  // leaf as a branch.
  expect_any_fatal([&] { LeafMutator mutator(branch, 8, 8); });
  expect_any_fatal([&] { BranchMutator mutator(three); });

  // Removing pairs 0 and 2 keeps the middle one, so the key has to move to the front: 4 + 8 + 8 =
  // 20 bytes are left.
  LeafMutator(three, 8, 8).remove_indices(std::vector<std::size_t>{0, 2});
  const LeafAccessor left(three, 8, 8);
  ASSERT_EQ(left.num_pairs(), 1u);
  EXPECT_EQ(load_le<std::uint64_t>(left.key_unchecked(0)), 2u);
  EXPECT_EQ(left.total_length(), 20u);
}

TEST(LeafMutatorRules, InsertSpaceTest) {
  ByteVec page(64, std::byte{0});
  const ByteVec k1 = u64_bytes(1), k2 = u64_bytes(2), k3 = u64_bytes(3);
  write_leaf(page, std::vector<LeafPair>{{k1, k1}, {k2, k2}, {k3, k3}}, 8, 8);  // used 52 of 64
  EXPECT_FALSE(LeafMutator::sufficient_insert_inplace_space(page, 0, 3, 8, 8, 8, 8)) << "16 > 12 free";
  // The test goes by the lengths passed in: 8 + 4 = 12 is exactly the free space, so equality
  // counts as enough.
  EXPECT_TRUE(LeafMutator::sufficient_insert_inplace_space(page, 0, 3, 8, 8, 8, 4));
  // A page of order 1 accepts pairs only at its end.
  EXPECT_FALSE(LeafMutator::sufficient_insert_inplace_space(page, 1, 2, 8, 8, 8, 4));
  EXPECT_TRUE(LeafMutator::sufficient_insert_inplace_space(page, 1, 3, 8, 8, 8, 4));
  // Shrinking or keeping the value length always fits, even on a full page.
  ByteVec full(52);
  std::copy(page.begin(), page.begin() + 52, full.begin());
  EXPECT_TRUE(LeafMutator::sufficient_replace_inplace_space(full, 1, 8, 8, 8));

  ByteVec many(65535 * 8 + 4, std::byte{0});
  std::vector<ByteVec> keys;
  std::vector<LeafPair> pairs;
  keys.reserve(65535);
  for (std::uint64_t i = 0; i < 65535; ++i) keys.push_back(u64_bytes(i));
  for (const auto& k : keys) pairs.push_back({k, {}});
  // Adds 4096 free bytes behind the full image, so the refusal below is due to the pair count and
  // not to space: 65535 is the most a u16 can hold.
  many.resize(many.size() + 4096);
  write_leaf(many, pairs, 8, 0);
  EXPECT_FALSE(LeafMutator::sufficient_insert_inplace_space(many, 0, 65535, 8, 0, 8, 0));
}

TEST(EntryBuffer, FrontExtensionKeepsLeafOrderAheadOfExistingEntries) {
  ByteVec first(64), second(64);
  const ByteVec x = text("x"), a = text("a"), b = text("b"), c = text("c"), v = text("v");
  write_leaf(first, std::vector<LeafPair>{{x, v}}, VAR, VAR);
  write_leaf(second, std::vector<LeafPair>{{a, v}, {b, v}, {c, v}}, VAR, VAR);
  OwnedEntryBuffer buffer;
  // The first leaf goes in at the back, so "x" is already there when the second leaf is put in
  // front of it.
  buffer.extend_from_leaf(LeafAccessor(first, VAR, VAR), {}, OwnedEntryBuffer::Side::Back);
  const std::vector<std::size_t> excluded{1};
  buffer.extend_from_leaf(LeafAccessor(second, VAR, VAR), excluded, OwnedEntryBuffer::Side::Front);
  ASSERT_EQ(buffer.len(), 3u);
  // The front extension keeps the leaf's own order, a then c, instead of reversing it as pushing
  // pairs to the front one by one would. Pair 1, "b", is excluded by its index.
  EXPECT_EQ(as_text(buffer.entry(0).key), "a");
  EXPECT_EQ(as_text(buffer.entry(1).key), "c");
  EXPECT_EQ(as_text(buffer.entry(2).key), "x");
  // Three entries of one key byte and one value byte give 6; the excluded pair adds nothing to the
  // count.
  EXPECT_EQ(buffer.copied_bytes(), 6u);
}

TEST(PageChecksum, CoversReservedBytesButNotTheFreeTail) {
  ByteVec page(64, std::byte{0});
  const ByteVec k = u64_bytes(1);
  write_leaf(page, std::vector<LeafPair>{{k, k}}, 8, 8);
  const PageNumber pn(0, 3, 0);
  const u128 base = *leaf_checksum(page, pn, 8, 8);
  page[40] = std::byte{7};  // past the used length of 20
  EXPECT_EQ(*leaf_checksum(page, pn, 8, 8), base);
  // Byte 1 is the reserved header byte. It lies within the used length, so changing it must change
  // the checksum although no key or value differs.
  page[1] = std::byte{7};
  EXPECT_NE(*leaf_checksum(page, pn, 8, 8), base);

  const ByteVec branch = u64_branch({1, 2});
  EXPECT_TRUE(branch_checksum(branch, pn, 8).has_value());
}

TEST(PageChecksum, DamagedPagesAreReportedAsCorrupted) {
  const PageNumber pn(2, 7, 1);
  // Errors print this as r2.7/1, the three arguments in order, so the messages below depend on
  // these numbers.
  ByteVec empty_leaf(64, std::byte{0});
  empty_leaf[0] = std::byte{1};
  EXPECT_EQ(leaf_checksum(empty_leaf, pn, 8, 8).error().message(),
            "DB corrupted: Leaf page r2.7/1 corrupted. Number of pairs is zero");

  ByteVec leaf(64, std::byte{0});
  const ByteVec k = text("k"), v = text("v");
  write_leaf(leaf, std::vector<LeafPair>{{k, v}}, VAR, VAR);
  // With one pair the key end is at 4 and the value end at 8. The value end is the last offset of
  // the page and gives the used length, so 1000 in a page of 64 has to be reported and not
  // followed.
  store_le<std::uint32_t>(leaf, 8, 1000);
  EXPECT_EQ(leaf_checksum(leaf, pn, VAR, VAR).error().message(),
            "DB corrupted: Leaf page r2.7/1 corrupted. Last offset 1000 beyond end of data 64");
  // With 40 pairs claimed, the end of value 39 would be stored at 4 + 40 × 4 + 39 × 4 = 320,
  // beyond the page, so the report is about the offset itself and not its content.
  store_le<std::uint16_t>(leaf, 2, 40);  // value offsets now lie past the page
  EXPECT_EQ(leaf_checksum(leaf, pn, VAR, VAR).error().message(),
            "DB corrupted: Leaf page r2.7/1 corrupted. Couldn't find offset for pair 39");

  ByteVec branch = u64_branch({1});
  store_le<std::uint16_t>(branch, 2, 0);
  EXPECT_EQ(branch_checksum(branch, pn, 8).error().message(),
            "DB corrupted: Branch page r2.7/1 corrupted. Number of keys is zero");
  // Twenty keys mean 21 children, and 8 + 21 × 24 = 512 already exceeds the 256-byte page. The
  // table of key ends would start there, so the end of key 19 cannot be read. The page is checked
  // as variable because fixed keys have no such table.
  store_le<std::uint16_t>(branch, 2, 20);
  EXPECT_EQ(branch_checksum(branch, pn, VAR).error().message(),
            "DB corrupted: Branch page r2.7/1 corrupted. Can't find offset for key 19");
}

// A page that passed the structure check is not walked again while its bytes
// stay the same, but the pass holds only for the widths it was checked with,
// and bytes taken for writing afterwards are checked afresh.
TEST(PageChecks, APassHoldsOnlyForUnchangedBytesAndTheSameWidths) {
  const PageNumber pn(0, 1, 0);
  SharedBuffer buffer = SharedBuffer::zeroed(64);
  const ByteVec k0 = text("aa"), k1 = text("bb"), v = text("v");
  write_leaf(buffer.mutable_bytes_unchecked(), std::vector<LeafPair>{{k0, v}, {k1, v}}, VAR, VAR);
  {
    const PageImpl page(buffer, pn);
    ASSERT_TRUE(check_tree_page(page, VAR, VAR).has_value());
    ASSERT_TRUE(check_tree_page(page, VAR, VAR).has_value());
    // Read with 8-byte keys, the value ends would start at 4 and the values at 12 + 16 = 28, but
    // offset 4 holds 22, the end of the first short key. The page is therefore damaged under these
    // widths, and a pass remembered for the others must not hide it.
    EXPECT_FALSE(check_tree_page(page, 8, VAR).has_value()) << "other widths are checked on their own";
  }
  // Overwrites the end of key 0, the first offset after the header. Key 1 still ends at 24, before
  // the 1000 where it would now start, which is why the error names pair 1 and not pair 0.
  store_le<std::uint32_t>(buffer.mutable_bytes_unchecked(), PAGE_HEADER_SIZE, 1000);
  const PageImpl changed(buffer, pn);
  const auto checked = check_tree_page(changed, VAR, VAR);
  ASSERT_FALSE(checked.has_value()) << "changed bytes are walked again";
  EXPECT_EQ(checked.error().message(), "DB corrupted: Leaf page r0.1/0 corrupted. Offsets of pair 1 run backwards");
}

TEST(PageChecks, StructuralDamageIsCorruptedNotAnOutOfBoundsRead) {
  const PageNumber pn(0, 1, 0);
  ByteVec leaf(64, std::byte{0});
  const ByteVec k0 = text("aa"), k1 = text("bb"), v = text("v");
  write_leaf(leaf, std::vector<LeafPair>{{k0, v}, {k1, v}}, VAR, VAR);
  EXPECT_TRUE(check_leaf_page(leaf, pn, VAR, VAR).has_value());

  ByteVec backwards = leaf;
  store_le<std::uint32_t>(backwards, 8, 10);  // key 1 ends before key 0
  EXPECT_EQ(check_leaf_page(backwards, pn, VAR, VAR).error().message(),
            "DB corrupted: Leaf page r0.1/0 corrupted. Offsets of pair 1 run backwards");
  // The accessors refuse the same damage without reading outside the page.
  expect_any_fatal([&] { (void)LeafAccessor(backwards, VAR, VAR).key_unchecked(1); });

  ByteVec beyond = leaf;
  store_le<std::uint32_t>(beyond, 16, 5000);
  // Offset 16 holds the end of value 1, the last of the four offsets. The check returns an error
  // here, while the accessor below throws: damage found by checking is reported to the caller,
  // damage met in an accessor is an internal error.
  EXPECT_FALSE(check_leaf_page(beyond, pn, VAR, VAR).has_value());
  expect_any_fatal([&] { (void)LeafAccessor(beyond, VAR, VAR).entry(1); });

  ByteVec fixed(32, std::byte{0});
  fixed[0] = std::byte{1};
  store_le<std::uint16_t>(fixed, 2, 5);  // 5 pairs of 16 bytes cannot fit 32 bytes
  EXPECT_FALSE(check_leaf_page(fixed, pn, 8, 8).has_value());
  expect_any_fatal([&] { (void)LeafAccessor(fixed, 8, 8).last_entry(); });

  ByteVec branch = u64_branch({1, 2});
  EXPECT_TRUE(check_branch_page(branch, pn, 8).has_value());
  store_le<std::uint16_t>(branch, 2, 60);
  EXPECT_FALSE(check_branch_page(branch, pn, 8).has_value());
  // Index 60 is valid by the damaged count of 60 keys, so the accessor cannot answer empty as it
  // does for an index past the end. The slot itself lies outside the page, so it must throw.
  expect_any_fatal([&] { (void)BranchAccessor(branch, 8).child_page(60); });
  expect_any_fatal([&] { (void)BranchAccessor(branch, 8).child(60); });
  expect_any_fatal([&] { (void)BranchAccessor(branch, 8).key(59); });
}

TEST(RawBuilders, IncompleteImagesAreFatal) {
  ByteVec page(64);
  // The builder is told to expect two pairs with 2 × 8 = 16 key bytes and is given one, so
  // finish() must refuse: the header's count would promise a pair that was not written.
  RawLeafBuilder leaf(page, 2, 8, 8, 16);
  const ByteVec k = u64_bytes(1);
  leaf.append(k, k);
  expect_any_fatal([&] { leaf.finish(); });
  // The key is 5 bytes where the width says 8. Stored like that, it would put the keys after it
  // out of place, since their offsets are computed from the width.
  expect_any_fatal([&] { leaf.append(text("short"), k); });

  ByteVec branch_page(128);
  RawBranchBuilder branch(branch_page, 8, 2);
  branch.write_first_child(PageNumber(0, 1, 0), 0);
  branch.write_nth_key(k, PageNumber(0, 2, 0), 0, 0);
  expect_any_fatal([&] { branch.finish(); });
  // Two keys were announced, so n may be 0 or 1. The key and child of n = 2 would land outside the
  // areas laid out for them.
  expect_fatal([&] { branch.write_nth_key(k, PageNumber(0, 3, 0), 0, 2); }, "assertion failed: n < self.num_keys");
  // A branch needs a key to separate two children, so the builder refuses a count of 0 when it is
  // made, before anything is written through it.
  expect_fatal([&] { RawBranchBuilder builder(page, 8, 0); }, "assertion failed: num_keys > 0");
}

}  // namespace
}  // namespace tarn
