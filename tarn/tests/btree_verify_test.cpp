// Checksum verification, page walks, the page-number iterator and checksum
// finalization, on trees built by the mutation code and on hand-made pages.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/btree_fixture.h"
#include "tarn/detail/tree_store/btree.h"

namespace tarn {
namespace {

using testing::count_work;
using testing::internal_error_text;
using testing::TreeEnv;

constexpr FixedWidth kU64 = 8;

UntypedBtree walker(TreeEnv& env, std::optional<BtreeHeader> root) {
  return UntypedBtree{root, kU64, kU64, env.mem(), ReadHint::Default};
}
RawBtree verifier(TreeEnv& env, std::optional<BtreeHeader> root) {
  return RawBtree{root, kU64, kU64, env.mem(), ReadHint::Default};
}

// The pages a walk visits, in order, or its error's text.
std::expected<std::vector<PageNumber>, std::string> walk(const UntypedBtree& tree) {
  std::vector<PageNumber> visited;
  auto walked = tree.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
    visited.push_back(path.back());
    return {};
  });
  if (!walked) return std::unexpected(walked.error().message());
  return visited;
}

std::vector<PageNumber> iterate(TreeEnv& env, PageNumber root) {
  std::vector<PageNumber> pages;
  AllPageNumbersBtreeIter iter(root, kU64, env.mem(), ReadHint::Default);
  while (auto page = iter.next()) {
    EXPECT_TRUE(page->has_value());
    if (!*page) break;
    pages.push_back(**page);
  }
  return pages;
}

// Finalizes a hand-made tree of the running transaction.
BtreeHeader finalize(TreeEnv& env, BtreeHeader root) {
  UntypedBtreeMut tree{root, kU64, kU64, env.allocator(), env.freed()};
  auto finalized = tree.finalize_dirty_checksums();
  if (!finalized || !*finalized) throw std::runtime_error("finalization failed");
  return **finalized;
}

// A three-level tree of u64 keys and 200-byte values, built and committed.
struct CommittedTree {
  BtreeHeader root;
  std::size_t pages = 0;
};
CommittedTree three_levels(TreeEnv& env) {
  auto tree = env.tree<std::uint64_t, ByteSpan>();
  const std::string filler(200, 'f');
  for (std::uint64_t k = 0; k < 6000; ++k) EXPECT_TRUE(tree.insert(k, as_byte_span(filler)).has_value());
  auto root = tree.finalize_dirty_checksums();
  EXPECT_TRUE(root.has_value() && root->has_value());
  env.commit();
  CommittedTree out{**root, 0};
  std::size_t depth = 0;
  auto view = env.view<std::uint64_t, ByteSpan>(out.root);
  EXPECT_TRUE(view.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
                    ++out.pages;
                    depth = std::max(depth, path.size());
                    return {};
                  })
                  .has_value());
  EXPECT_EQ(depth, 3u);
  return out;
}

TEST(BtreeVerify, EmptyTreeIsSoundAndHasNoPages) {
  TreeEnv env;
  auto view = env.view<std::uint64_t, std::uint64_t>(std::nullopt);
  EXPECT_EQ(view.verify_checksum(), true);
  int calls = 0;
  EXPECT_TRUE(view.visit_all_pages([&](std::span<const PageNumber>) -> std::expected<void, StorageError> {
                    ++calls;
                    return {};
                  })
                  .has_value());
  auto tree = env.tree<std::uint64_t, std::uint64_t>();
  auto root = tree.finalize_dirty_checksums();
  ASSERT_TRUE(root.has_value());
  EXPECT_FALSE(root->has_value());
  UntypedBtreeMut untyped{std::nullopt, kU64, kU64, env.allocator(), env.freed()};
  EXPECT_TRUE(untyped.dirty_leaf_visitor([&](PageMut&) -> std::expected<void, StorageError> {
                       ++calls;
                       return {};
                     })
                  .has_value());
  EXPECT_EQ(calls, 0);
}

TEST(BtreeFinalize, HashesEveryPageOfTheTransactionOnceBottomUp) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, ByteSpan>();
  const std::string filler(200, 'f');
  for (std::uint64_t k = 0; k < 6000; ++k) ASSERT_TRUE(tree.insert(k * 7 % 6000, as_byte_span(filler)).has_value());
  const auto walked = walk(UntypedBtree{tree.get_root(), kU64, std::nullopt, env.mem(), ReadHint::Default});
  ASSERT_TRUE(walked.has_value());
  const std::size_t pages = walked->size();

  std::optional<BtreeHeader> root;
  const auto work = count_work([&] {
    auto finalized = tree.finalize_dirty_checksums();
    ASSERT_TRUE(finalized.has_value());
    root = *finalized;
  });
  EXPECT_EQ(work.pages_hashed, pages);
  EXPECT_EQ(work.page_reads, pages);
  ASSERT_TRUE(root.has_value());
  EXPECT_NE(root->checksum, DEFERRED_CHECKSUM);
  EXPECT_EQ(tree.get_root(), root);
  EXPECT_EQ((env.view<std::uint64_t, ByteSpan>(root).verify_checksum()), true);
}

TEST(BtreeFinalize, UntouchedTreeIsReturnedUnchangedWithoutReading) {
  TreeEnv env;
  const CommittedTree committed = three_levels(env);
  auto tree = env.tree<std::uint64_t, ByteSpan>(committed.root);
  std::optional<BtreeHeader> root;
  const auto work = count_work([&] { root = *tree.finalize_dirty_checksums(); });
  EXPECT_EQ(root, committed.root);
  EXPECT_EQ(work.page_reads, 0u);
  EXPECT_EQ(work.pages_hashed, 0u);
}

// Changing one value rewrites the leaf and the two branches above it; only
// those are hashed, and the other slots of the root keep their checksums.
TEST(BtreeFinalize, OneChangedLeafOfAThreeLevelTreeHashesExactlyItsPath) {
  TreeEnv env;
  const CommittedTree committed = three_levels(env);
  auto tree = env.tree<std::uint64_t, ByteSpan>(committed.root);
  const std::string other(200, 'o');
  ASSERT_TRUE(tree.insert(3000, as_byte_span(other)).has_value());

  std::optional<BtreeHeader> root;
  const auto work = count_work([&] { root = *tree.finalize_dirty_checksums(); });
  EXPECT_EQ(work.pages_hashed, 3u);
  ASSERT_TRUE(root.has_value());

  const auto old_root = env.mem()->get_page(committed.root.root, ReadHint::Default);
  const auto new_root = env.mem()->get_page(root->root, ReadHint::Default);
  ASSERT_TRUE(old_root.has_value() && new_root.has_value());
  const BranchAccessor before(old_root->memory(), kU64);
  const BranchAccessor after(new_root->memory(), kU64);
  ASSERT_EQ(before.count_children(), after.count_children());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.count_children(); ++i) {
    if (before.child_page(i) != after.child_page(i)) {
      ++changed;
      EXPECT_NE(after.child_checksum(i), DEFERRED_CHECKSUM);
    } else {
      EXPECT_EQ(before.child_checksum(i), after.child_checksum(i));
    }
  }
  EXPECT_EQ(changed, 1u);

  env.commit();
  auto view = env.view<std::uint64_t, ByteSpan>(root);
  EXPECT_EQ(view.verify_checksum(), true);
  EXPECT_EQ(as_string_view((*view.get(3000))->value()), other);
}

// Only leaves of the running transaction are visited, left to right.
TEST(BtreeFinalize, DirtyLeafVisitorSkipsCommittedSubtrees) {
  TreeEnv env;
  const CommittedTree committed = three_levels(env);
  auto tree = env.tree<std::uint64_t, ByteSpan>(committed.root);
  const std::string other(200, 'o');
  for (std::uint64_t key : {5000u, 10u}) ASSERT_TRUE(tree.insert(key, as_byte_span(other)).has_value());

  std::vector<std::uint64_t> first_keys;
  UntypedBtreeMut untyped{tree.get_root(), kU64, std::nullopt, env.allocator(), env.freed()};
  ASSERT_TRUE(untyped.dirty_leaf_visitor([&](PageMut& leaf) -> std::expected<void, StorageError> {
                       const LeafAccessor accessor(leaf.memory(), kU64, std::nullopt);
                       first_keys.push_back(ValueTraits<std::uint64_t>::from_bytes(accessor.key_unchecked(0)));
                       return {};
                     })
                  .has_value());
  ASSERT_EQ(first_keys.size(), 2u);
  EXPECT_LE(first_keys[0], 10u);
  EXPECT_LE(first_keys[1], 5000u);
  EXPECT_GT(first_keys[1], 10u);
}

// A sound hand-made tree: root -> [mid, leaf C], mid -> [leaf A, leaf B].
struct HandMade {
  PageNumber leaf_a, leaf_b, leaf_c, mid, root_page;
  BtreeHeader root;
};
HandMade hand_made(TreeEnv& env) {
  HandMade t{};
  t.leaf_a = env.leaf({{1, 10}, {2, 20}});
  t.leaf_b = env.leaf({{3, 30}});
  t.leaf_c = env.leaf({{7, 70}, {8, 80}});
  t.mid = env.branch({BranchChild{t.leaf_a, DEFERRED_CHECKSUM}, BranchChild{t.leaf_b, DEFERRED_CHECKSUM}}, {2});
  t.root_page = env.branch({BranchChild{t.mid, DEFERRED_CHECKSUM}, BranchChild{t.leaf_c, DEFERRED_CHECKSUM}}, {3});
  t.root = finalize(env, BtreeHeader{t.root_page, DEFERRED_CHECKSUM, 5});
  return t;
}

ByteVec packed(PageNumber page) {
  const auto bytes = page.to_le_bytes();
  return ByteVec(bytes.begin(), bytes.end());
}

// Damage of every kind makes verification false; the page walk, which does
// not look at checksums, fails with the exact text where the damage stops it.
TEST(BtreeVerify, DamageIsFalseForVerificationAndReportedByTheWalk) {
  const struct {
    const char* name;
    std::function<void(TreeEnv&, const HandMade&)> damage;
    std::function<std::string(const HandMade&)> walk_error;  // empty: the walk succeeds
  } cases[] = {
      {"altered value in a leaf",
       [](TreeEnv& env, const HandMade& t) { env.overwrite(t.leaf_b, 12, std::vector<std::byte>{std::byte{31}}); },
       [](const HandMade&) { return std::string(); }},
      {"branch without keys",
       [](TreeEnv& env, const HandMade& t) { env.overwrite(t.mid, 2, std::vector<std::byte>(2)); },
       [](const HandMade& t) {
         return fmt::format("DB corrupted: Branch page {} corrupted. Number of keys is zero", t.mid);
       }},
      {"key count past the page end",
       [](TreeEnv& env, const HandMade& t) {
         env.overwrite(t.mid, 2, std::vector<std::byte>{std::byte{0xFF}, std::byte{0xFF}});
       },
       [](const HandMade& t) {
         return fmt::format("DB corrupted: Branch page {} corrupted. Last offset 2097152 beyond end of data 4096",
                            t.mid);
       }},
      {"branch listing itself", [](TreeEnv& env, const HandMade& t) { env.overwrite(t.mid, 48, packed(t.mid)); },
       [](const HandMade&) { return std::string("DB corrupted: Cycle detected in Btree pages"); }},
      {"branch listing an ancestor",
       [](TreeEnv& env, const HandMade& t) { env.overwrite(t.mid, 40, packed(t.root_page)); },
       [](const HandMade&) { return std::string("DB corrupted: Cycle detected in Btree pages"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeEnv env;
    const HandMade t = hand_made(env);
    ASSERT_EQ(verifier(env, t.root).verify_checksum(), true);
    c.damage(env, t);
    EXPECT_EQ(verifier(env, t.root).verify_checksum(), false);
    const auto walked = walk(walker(env, t.root));
    const std::string expected = c.walk_error(t);
    if (expected.empty()) {
      EXPECT_TRUE(walked.has_value());
    } else {
      ASSERT_FALSE(walked.has_value());
      EXPECT_EQ(walked.error(), expected);
    }
  }
}

TEST(BtreeVerify, UnknownPageTypeIsFalseForVerificationAndCorruptedForTheWalk) {
  TreeEnv env;
  const HandMade t = hand_made(env);
  env.overwrite(t.leaf_c, 0, std::vector<std::byte>{std::byte{7}});
  EXPECT_EQ(verifier(env, t.root).verify_checksum(), false);
  const auto walked = walk(walker(env, t.root));
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error(), fmt::format("DB corrupted: Page {} has unknown page type 7", t.leaf_c));
}

// Verification refuses a 129th page on a path with false, the walk with
// "Btree exceeded maximum depth"; 128 pages pass both.
TEST(BtreeVerify, DepthLimitOfVerificationAndWalk) {
  for (const std::size_t pages : {128u, 129u}) {
    TreeEnv env;
    const BtreeHeader root = finalize(env, env.branch_chain(pages - 1));
    EXPECT_EQ(verifier(env, root).verify_checksum(), pages == 128) << pages;
    const auto walked = walk(walker(env, root));
    if (pages == 128) {
      ASSERT_TRUE(walked.has_value());
      EXPECT_EQ(walked->size(), 2 * 127 + 1);  // the shared leaf once under each branch
    } else {
      ASSERT_FALSE(walked.has_value());
      EXPECT_EQ(walked.error(), "DB corrupted: Btree exceeded maximum depth");
    }
  }
}

// Branches that list the next level twice, 100 levels deep, with true
// checksums: 2^100 paths, but each page is verified once.
TEST(BtreeVerify, SharedChildrenAreVerifiedOnce) {
  TreeEnv env;
  ByteVec image = TreeEnv::leaf_image({{1, 1}});
  PageNumber page = env.write_page(image);
  u128 checksum = *leaf_checksum(image, page, kU64, kU64);
  for (int level = 0; level < 100; ++level) {
    image = TreeEnv::branch_image({BranchChild{page, checksum}, BranchChild{page, checksum}}, {1});
    page = env.write_page(image);
    checksum = *branch_checksum(image, page, kU64);
  }
  const BtreeHeader root{page, checksum, 1};
  const auto work = count_work([&] { EXPECT_EQ(verifier(env, root).verify_checksum(), true); });
  EXPECT_EQ(work.pages_hashed, 101u);
}

// Only a failed page read is an error; damage is false.
TEST(BtreeVerify, PageReadFailureIsAnErrorNotFalse) {
  TreeEnv env;
  const PageNumber leaf = env.leaf({{1, 1}});
  const PageNumber unreadable(0, 3, 21);
  const ByteVec leaf_bytes = TreeEnv::leaf_image({{1, 1}});
  const u128 leaf_sum = *leaf_checksum(leaf_bytes, leaf, kU64, kU64);
  const ByteVec root_bytes = TreeEnv::branch_image({BranchChild{leaf, leaf_sum}, BranchChild{unreadable, 0}}, {1});
  const PageNumber root_page = env.write_page(root_bytes);
  const BtreeHeader root{root_page, *branch_checksum(root_bytes, root_page, kU64), 2};
  auto verified = verifier(env, root).verify_checksum();
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().message(), "DB corrupted: Page r0.0/21 has order greater than the maximum of 20");
}

// A page reachable from two sibling branches is no cycle: the walk and the
// iterator both meet it twice, in pre-order, children left to right.
TEST(BtreeWalk, PageUnderTwoBranchesIsVisitedTwice) {
  TreeEnv env;
  const PageNumber shared = env.leaf({{1, 1}});
  const PageNumber left_leaf = env.leaf({{2, 2}});
  const PageNumber right_leaf = env.leaf({{3, 3}});
  const PageNumber left = env.branch({BranchChild{shared, 0}, BranchChild{left_leaf, 0}}, {1});
  const PageNumber right = env.branch({BranchChild{shared, 0}, BranchChild{right_leaf, 0}}, {1});
  const PageNumber root = env.branch({BranchChild{left, 0}, BranchChild{right, 0}}, {2});
  const std::vector<PageNumber> expected{root, left, shared, left_leaf, right, shared, right_leaf};
  const BtreeHeader header{root, 0, 3};
  EXPECT_EQ(walk(walker(env, header)), expected);
  EXPECT_EQ(iterate(env, root), expected);
}

TEST(BtreeWalk, OneLeafTreeIsOnePage) {
  TreeEnv env;
  const PageNumber leaf = env.leaf({{1, 1}});
  EXPECT_EQ(iterate(env, leaf), std::vector<PageNumber>{leaf});
  EXPECT_EQ(walk(walker(env, BtreeHeader{leaf, 0, 1})), std::vector<PageNumber>{leaf});
}

TEST(BtreeWalk, VisitorErrorStopsTheWalk) {
  TreeEnv env;
  const HandMade t = hand_made(env);
  int calls = 0;
  const auto stop_at_second = [&](std::span<const PageNumber>) -> std::expected<void, StorageError> {
    if (++calls == 2) return std::unexpected(StorageError::corrupted("stop"));
    return {};
  };
  auto walked = walker(env, t.root).visit_all_pages(stop_at_second);
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().message(), "DB corrupted: stop");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tarn
