// Multimap value collections: the stored forms, and verification,
// finalization and page visits of outer trees with value subtrees.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/btree_fixture.h"
#include "tarn/detail/tree_store/btree.h"
#include "tarn/detail/tree_store/multimap_btree.h"

namespace tarn {
namespace {

using testing::count_work;
using testing::internal_error_text;
using testing::TreeEnv;

// Serves as the width of the outer keys and of the collected values, which are themselves the keys
// of a subtree or inline leaf.
constexpr FixedWidth kU64 = 8;
using Outer = BtreeMut<std::uint64_t, DynamicCollectionOf<std::uint64_t>>;
using Subtree = BtreeMut<std::uint64_t, Unit>;

// The inline image of sorted u64 values: a leaf of 8-byte keys and empty values.
ByteVec inline_image(const std::vector<std::uint64_t>& values) {
  // The byte arrays are all stored before any pair is made, so that growth of this vector cannot
  // move bytes a pair refers to. The values must arrive sorted and without duplicates, as nothing
  // here orders them.
  std::vector<std::array<std::byte, 8>> stored;
  for (std::uint64_t v : values) stored.push_back(ValueTraits<std::uint64_t>::as_bytes(v));
  std::vector<LeafPair> pairs;
  for (const auto& bytes : stored) pairs.push_back(LeafPair{bytes, {}});
  // The size is computed from the pair count, 8 key bytes for each pair and the fixed widths 8 and
  // 0. Two values give 4 header bytes + 16 = 20 bytes.
  ByteVec image(leaf_page_size(pairs.size(), 8 * pairs.size(), 8, 0));
  write_leaf(image, pairs, 8, 0);
  return image;
}

// Takes ints so that byte lists stay readable in the tests; values must lie in 0 to 255, since the
// cast drops higher bits.
ByteVec hex(std::initializer_list<int> bytes) {
  ByteVec out;
  for (int b : bytes) out.push_back(static_cast<std::byte>(b));
  return out;
}

TEST(DynamicCollection, InlineFormOfTwoValues) {
  // The first 1 is the collection type. The next four bytes are the leaf header, with the count 2
  // in little-endian form in its last two, and then come the two 8-byte values. The total is 1 + 4
  // + 16 = 21 bytes.
  EXPECT_EQ(DynamicCollection::make_inline_data(inline_image({1, 2})),
            hex({1, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  const ByteVec stored = DynamicCollection::make_inline_data(inline_image({1, 2}));
  const DynamicCollection collection(stored);
  EXPECT_EQ(collection.collection_type(), DynamicCollectionType::Inline);
  EXPECT_EQ(collection.get_num_values(), 2u);
  EXPECT_TRUE(DynamicCollection::parse(stored, kU64).has_value());
}

TEST(DynamicCollection, SubtreeRecordRoundTrips) {
  // Both halves of the checksum are non-zero and the length 256 does not fit in one byte, so a
  // truncated or swapped field would show up in the comparison below.
  const BtreeHeader root{PageNumber(3, 77, 2), (u128{0x0123456789ABCDEFull} << 64) | 42, 256};
  const ByteVec stored = DynamicCollection::make_subtree_data(root);
  // One type byte and the 32 bytes of a root: page number 8, checksum 16, length 8.
  ASSERT_EQ(stored.size(), 33u);
  EXPECT_EQ(stored[0], std::byte{3});
  const DynamicCollection collection(stored);
  EXPECT_EQ(collection.collection_type(), DynamicCollectionType::SubtreeV2);
  EXPECT_EQ(collection.as_subtree(), root);
  EXPECT_EQ(collection.get_num_values(), 256u);
  // A reader looks at nothing past byte 33.
  ByteVec longer = stored;
  longer.push_back(std::byte{0xEE});
  EXPECT_EQ(DynamicCollection(longer).as_subtree(), root);
}

// Unknown type bytes stop the unchecked accessors; parse() reports them,
// and every other malformed value, as Corrupted.
TEST(DynamicCollection, MalformedValues) {
  const ByteVec type_two = hex({2, 0, 0, 0, 0});
  // The accessors treat an unknown type as a broken precondition and throw. Code that reads stored
  // bytes of unknown quality has to go through parse() first, which returns an error instead.
  EXPECT_EQ(internal_error_text([&] { (void)DynamicCollection(type_two).collection_type(); }),
            "internal error: entered unreachable code");
  EXPECT_EQ(internal_error_text([&] { (void)dynamic_collection_type_from(0); }),
            "internal error: entered unreachable code");
  const ByteVec inline_value = DynamicCollection::make_inline_data(inline_image({5}));
  // A valid inline value is no subtree either: as_subtree checks the type before it reads a root.
  EXPECT_EQ(internal_error_text([&] { (void)DynamicCollection(inline_value).as_subtree(); }),
            "assertion failed: matches!(self.collection_type(), SubtreeV2)");

  ByteVec short_subtree = DynamicCollection::make_subtree_data(BtreeHeader{PageNumber(0, 1, 0), 5, 1});
  // The type byte still says subtree, so the length check against 33 is what has to catch this
  // one.
  short_subtree.resize(20);
  ByteVec bad_count = inline_value;
  // Index 3 is the low byte of the count, after the collection type and two leaf header bytes. The
  // value stays 1 + 4 + 8 = 13 bytes long, far too short for 255 values.
  bad_count[3] = std::byte{0xFF};  // 255 values claimed, one present
  const struct {
    const char* name;
    ByteVec stored;
    std::string message;
  } cases[] = {
      {"empty", {}, "DB corrupted: Multimap collection value is empty"},
      {"type 2", type_two, "DB corrupted: Multimap collection has unknown type 2"},
      {"short subtree record", short_subtree, "DB corrupted: Multimap subtree record of 20 bytes is shorter than 33"},
      {"image without header", hex({1, 1, 0}), "DB corrupted: Inline multimap collection of 3 bytes is malformed"},
      {"count past the image", bad_count, "DB corrupted: Inline multimap collection of 13 bytes is malformed"},
  };
  for (const auto& c : cases) {
    const auto parsed = DynamicCollection::parse(c.stored, kU64);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().message(), c.message) << c.name;
  }
}

// An outer tree of u64 keys: keys below 10 hold inline sets, keys 10 and up
// hold subtrees, key 10 + i with subtree_sizes[i] values.
struct Multimap {
  // As returned by build this root is not finalized yet; tests pass it to
  // finalize_tree_and_subtree_checksums before they verify or read through it.
  std::optional<BtreeHeader> root;
  std::vector<std::uint64_t> subtree_keys;
};
// Keep inline_keys at 10 or less, or the inline keys run into the subtree keys and get
// overwritten. Each size must be at least 1, because an empty subtree has no root to store.
Multimap build(TreeEnv& env, std::size_t inline_keys, const std::vector<std::uint64_t>& subtree_sizes) {
  Outer outer = env.tree<std::uint64_t, DynamicCollectionOf<std::uint64_t>>();
  Multimap out;
  for (std::uint64_t k = 0; k < inline_keys; ++k) {
    const ByteVec stored = DynamicCollection::make_inline_data(inline_image({k, k + 100, k + 200}));
    EXPECT_TRUE(outer.insert(k, DynamicCollection(stored)).has_value());
  }
  for (std::uint64_t k = 10; k < 10 + subtree_sizes.size(); ++k) {
    Subtree values = env.tree<std::uint64_t, Unit>();
    // Values rise in steps of 3 from the key: key 11 holds 11, 14, 17 and so on. They are
    // distinct, so the subtree length equals the requested size, and the gaps leave room for a new
    // value in a later test.
    for (std::uint64_t v = 0; v < subtree_sizes[k - 10]; ++v) EXPECT_TRUE(values.insert(v * 3 + k, Unit{}).has_value());
    // The subtree must be complete before its root is recorded, since the outer tree keeps only
    // this copy of the header and would not follow later inserts.
    const ByteVec stored = DynamicCollection::make_subtree_data(*values.get_root());
    EXPECT_TRUE(outer.insert(k, DynamicCollection(stored)).has_value());
    out.subtree_keys.push_back(k);
  }
  out.root = outer.get_root();
  return out;
}

// The subtree record stored under `key`.
BtreeHeader record_of(TreeEnv& env, std::optional<BtreeHeader> root, std::uint64_t key) {
  auto view = env.view<std::uint64_t, DynamicCollectionOf<std::uint64_t>>(root);
  auto found = view.get(key);
  // Both a failed read and an absent key throw, which ends the test before an empty result is
  // dereferenced.
  if (!found || !*found) throw std::runtime_error("key missing");
  return (*found)->value().as_subtree();
}

std::expected<std::vector<PageNumber>, std::string> visit(TreeEnv& env, std::optional<BtreeHeader> root) {
  std::vector<PageNumber> pages;
  const UntypedMultiBtree tree{root, kU64, kU64, env.mem(), ReadHint::Default};
  // The callback gets the path down to a page, whose last element is the page itself. Pages are
  // kept in a vector and not a set, so a page visited twice remains visible to the caller.
  auto visited = tree.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    pages.push_back(path.back());
    return {};
  });
  if (!visited) return std::unexpected(visited.error().message());
  return pages;
}

// Two kinds of failure come back: false for a checksum that doesn't match, and an error for
// content that cannot be interpreted.
std::expected<bool, StorageError> verify(TreeEnv& env, std::optional<BtreeHeader> root) {
  return verify_tree_and_subtree_checksums(root, kU64, kU64, env.mem(), ReadHint::Default);
}

TEST(MultimapBtree, EmptyTreeVerifiesAndFinalizesWithoutReading) {
  TreeEnv env;
  // Counting page reads shows that a missing root ends all three operations early, not merely that
  // they return the right result.
  const auto work = count_work([&] {
    EXPECT_EQ(verify(env, std::nullopt), true);
    auto finalized = finalize_tree_and_subtree_checksums(std::nullopt, kU64, kU64, env.allocator());
    ASSERT_TRUE(finalized.has_value());
    EXPECT_FALSE(finalized->has_value());
    EXPECT_EQ(visit(env, std::nullopt), std::vector<PageNumber>{});
  });
  EXPECT_EQ(work.page_reads, 0u);
}

// Finalization gives every subtree record its real checksum before the outer
// leaves are hashed; afterwards the whole multimap verifies, and the visit
// meets each page of the outer tree and of every subtree once.
TEST(MultimapBtree, FinalizedTreeVerifiesAndVisitsEveryPage) {
  TreeEnv env;
  // Enough keys for several outer leaves; a few subtrees of several pages.
  std::vector<std::uint64_t> sizes(120, 12);
  // Indexes 0, 30, 60 and 90 get 700 values, which are the subtrees under keys 10, 40, 70 and 100.
  for (std::size_t i = 0; i < sizes.size(); i += 30) sizes[i] = 700;
  const Multimap map = build(env, 6, sizes);
  auto finalized = finalize_tree_and_subtree_checksums(map.root, kU64, kU64, env.allocator());
  ASSERT_TRUE(finalized.has_value() && finalized->has_value());
  // Finalization frees no pages: it fills in the checksums without replacing the uncommitted
  // pages.
  EXPECT_EQ(env.freed()->lock_or_throw()->size(), 0u);
  env.commit();
  const std::optional<BtreeHeader> root = *finalized;
  EXPECT_EQ(verify(env, root), true);

  std::set<PageNumber> expected;
  const auto outer_pages = [&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    expected.insert(path.back());
    return {};
  };
  // Walked as a plain tree with values of variable width, the outer tree yields only its own
  // pages. The subtree pages are added to the same set below, which gives an expected set that
  // doesn't depend on the multimap visit.
  ASSERT_TRUE((UntypedBtree{root, kU64, std::nullopt, env.mem(), ReadHint::Default}.visit_all_pages(outer_pages)));
  const std::size_t outer_count = expected.size();
  ASSERT_GT(outer_count, 1u);
  for (std::uint64_t key : map.subtree_keys) {
    const BtreeHeader record = record_of(env, root, key);
    // The record was stored before the subtree was hashed, so a real checksum here shows that
    // finalization wrote it back into the outer leaf.
    EXPECT_NE(record.checksum, DEFERRED_CHECKSUM);
    EXPECT_EQ(record.length, sizes[key - 10]);
    EXPECT_EQ((RawBtree{record, kU64, 0, env.mem(), ReadHint::Default}.verify_checksum()), true);
    ASSERT_TRUE((UntypedBtree{record, kU64, 0, env.mem(), ReadHint::Default}.visit_all_pages(outer_pages)));
  }
  const auto visited = visit(env, root);
  ASSERT_TRUE(visited.has_value());
  // The size of the vector against that of the set rules out double visits; the set comparison
  // below rules out missing or foreign pages.
  EXPECT_EQ(visited->size(), expected.size());
  EXPECT_EQ(std::set<PageNumber>(visited->begin(), visited->end()), expected);
  // One page for each subtree would make the two sides equal, so a larger set means that at least
  // one subtree has more than a root page.
  EXPECT_GT(expected.size(), outer_count + map.subtree_keys.size());  // subtrees of several pages
}

// A later transaction that rewrites an outer leaf keeps the records of the
// subtrees it did not touch byte for byte, and finalizes the one it changed.
TEST(MultimapBtree, CommittedSubtreeRecordsSurviveARewrittenLeaf) {
  TreeEnv env;
  const Multimap map = build(env, 3, {700, 700});
  const auto first = *finalize_tree_and_subtree_checksums(map.root, kU64, kU64, env.allocator());
  env.commit();
  // Read through the finalized root, so both records already carry real checksums and can be
  // compared with the next transaction's.
  const BtreeHeader untouched = record_of(env, first, 10);
  const BtreeHeader changed_before = record_of(env, first, 11);

  Outer outer = env.tree<std::uint64_t, DynamicCollectionOf<std::uint64_t>>(first);
  const ByteVec inline_value = DynamicCollection::make_inline_data(inline_image({9}));
  ASSERT_TRUE(outer.insert(1, DynamicCollection(inline_value)).has_value());  // same leaf as keys 10 and 11
  Subtree values = env.tree<std::uint64_t, Unit>(changed_before);
  // The values under key 11 are 11, 14 and up, so 1 is new and the length grows from 700 to 701.
  ASSERT_TRUE(values.insert(1, Unit{}).has_value());
  // The insert changes the subtree's root header but not the outer tree, so the new record has to
  // be stored under key 11 again. Without that step the outer tree would still name the old
  // subtree.
  const ByteVec record = DynamicCollection::make_subtree_data(*values.get_root());
  ASSERT_TRUE(outer.insert(11, DynamicCollection(record)).has_value());

  const auto second = finalize_tree_and_subtree_checksums(outer.get_root(), kU64, kU64, env.allocator());
  ASSERT_TRUE(second.has_value());
  env.commit();
  // The whole header is compared, page number, checksum and length, so rehashing into a different
  // record or moving the subtree would fail.
  EXPECT_EQ(record_of(env, *second, 10), untouched);
  const BtreeHeader changed_after = record_of(env, *second, 11);
  EXPECT_NE(changed_after.checksum, DEFERRED_CHECKSUM);
  EXPECT_EQ(changed_after.length, 701u);
  EXPECT_EQ(verify(env, *second), true);
}

// One damaged subtree makes the whole verification false, though the outer
// tree and every other subtree are sound.
TEST(MultimapBtree, OneBadSubtreeFailsVerification) {
  TreeEnv env;
  const Multimap map = build(env, 2, std::vector<std::uint64_t>(5, 30));
  const auto root = *finalize_tree_and_subtree_checksums(map.root, kU64, kU64, env.allocator());
  env.commit();
  ASSERT_EQ(verify(env, root), true);
  // Key 13 is the fourth of the five subtrees, so verification cannot stop at the first intact
  // one.
  const BtreeHeader record = record_of(env, root, 13);
  // Only the subtree's root page is altered. The record in the outer leaf keeps the old checksum,
  // which is how the mismatch is found.
  env.overwrite(record.root, 5, std::vector<std::byte>{std::byte{0x77}});
  EXPECT_EQ(verify(env, root), false);
  // Checked as a plain tree the outer pages still match, since they hold just the subtree's
  // header. Damage below that header shows only when the subtrees are verified too.
  EXPECT_EQ((RawBtree{root, kU64, std::nullopt, env.mem(), ReadHint::Default}.verify_checksum()), true);
}

// Stored values with a bad type byte or a short record are reported as
// Corrupted by everything that reads them from an outer leaf.
TEST(MultimapBtree, MalformedStoredValuesAreCorrupted) {
  ByteVec short_record = DynamicCollection::make_subtree_data(BtreeHeader{PageNumber(0, 1, 0), 5, 1});
  short_record.resize(20);
  const struct {
    ByteVec stored;
    std::string what;
  } cases[] = {
      {hex({2, 1, 0, 1, 0}), "has unknown collection type 2"},
      {short_record, "is a subtree record of 20 bytes"},
      {{}, "is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeEnv env;
    // Plain byte values let the test store malformed data that the collection type is not involved
    // in writing.
    auto outer = env.tree<std::uint64_t, ByteSpan>();
    // A well-formed value comes first, so the bad one has index 1; the message must name the
    // position in the leaf and not the key, which is 2.
    ASSERT_TRUE(outer.insert(1, DynamicCollection::make_inline_data(inline_image({4}))).has_value());
    ASSERT_TRUE(outer.insert(2, c.stored).has_value());
    // Two short entries fit in one leaf, so the root page is the leaf that the message names.
    const PageNumber leaf = outer.get_root()->root;
    const std::string message = fmt::format("DB corrupted: Multimap leaf page {} corrupted. Value 1 {}", leaf, c.what);

    // Finalization has to read the collections to find the subtrees it must hash first, so it
    // meets the bad value and fails.
    auto finalized = finalize_tree_and_subtree_checksums(outer.get_root(), kU64, kU64, env.allocator());
    ASSERT_FALSE(finalized.has_value());
    EXPECT_EQ(finalized.error().message(), message);

    // Hashed as a plain tree, the leaf passes its checksum; its contents don't.
    const auto root = *outer.finalize_dirty_checksums();
    env.commit();
    auto verified = verify(env, root);
    // An error is expected rather than false: the page matches its checksum, but the value in it
    // cannot be read as a collection.
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message(), message);
    EXPECT_EQ(visit(env, root).error(), message);
    auto parsed = env.mem()->get_page(leaf, ReadHint::Default);
    ASSERT_TRUE(parsed.has_value());
    // Called directly on the page bytes; the page number is passed along so that the error can
    // name the leaf.
    EXPECT_EQ(parse_subtree_roots(parsed->memory(), leaf, kU64).error().message(), message);
  }
}

TEST(MultimapBtree, SubtreeRootsOfABranchAreNone) {
  TreeEnv env;
  // The 200 entries, each with an 8-byte key and a 33-byte record, are meant to outgrow one leaf.
  // The page type assertion below guards that condition.
  const Multimap map = build(env, 0, std::vector<std::uint64_t>(200, 1));
  const auto root = *finalize_tree_and_subtree_checksums(map.root, kU64, kU64, env.allocator());
  auto page = env.mem()->get_page(root->root, ReadHint::Default);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(tree_page_type(page->memory()), BRANCH);
  auto roots = parse_subtree_roots(page->memory(), root->root, kU64);
  ASSERT_TRUE(roots.has_value());
  // Branch pages hold no collection values, so the result is an empty list and not an error. A
  // caller can pass any page of the outer tree without testing its type first.
  EXPECT_TRUE(roots->empty());
}

}  // namespace
}  // namespace tarn
