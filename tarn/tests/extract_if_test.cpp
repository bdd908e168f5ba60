/*
 * Runs the scan that removes entries from a B-tree while yielding them, and compares the outcome
 * with a plain model of the contents. The usual path is to fill a tree, optionally commit it, open
 * a new handle on its root and scan below a bound. The scan changes the caller's root, so the
 * tests that compare what is left look at the root only after the scan was closed or destroyed.
 * Further tests feed it a key of the wrong width and a damaged leaf, and check that a failed scan
 * poisons its write transaction.
 */
#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "tarn/detail/tree_store/extract_if.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "database/system_types.h"
#include "support/btree_check.h"
#include "support/btree_fixture.h"
#include "tarn/database.h"
#include "tarn/detail/database/write_transaction_core.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn {
namespace {

using testing::TreeEnv;
using Key16 = TransactionIdWithPagination;
using Tree = BtreeMut<Key16, PageList>;

// The page part defaults to 0, the same value the tests insert, so a bound made from id 41 takes
// ids up to 40 and leaves 41 in place.
ByteVec key_bytes(std::uint64_t id, std::uint64_t page = 0) {
  const auto stored = ValueTraits<Key16>::as_bytes(Key16{TransactionId(id), page});
  return ByteVec(stored.begin(), stored.end());
}

// A page list of `count` pages whose numbers encode `seed`, padded to `length`.
ByteVec list_value(std::uint64_t seed, std::size_t count, std::size_t length) {
  std::vector<PageNumber> pages;
  // Page numbers start at seed * 7: id 3 with two pages gives 21 and 22, id 4 gives 28 and 29.
  // Lists that are not empty thus differ between neighbouring ids, and a value yielded with the
  // wrong key is noticed.
  for (std::size_t i = 0; i < count; ++i) pages.emplace_back(0, static_cast<std::uint32_t>(seed * 7 + i), 0);
  ByteVec bytes = encode_page_list(pages);
  // Padding only grows the value. A list already longer than `length` stays whole, and a length of
  // 0 asks for no padding.
  if (bytes.size() < length) bytes.resize(length, std::byte{0});
  return bytes;
}

// Inserts n entries under random ids; returns the model, id -> stored value.
std::map<std::uint64_t, ByteVec> fill(Tree& tree, std::size_t n, std::size_t value_length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::map<std::uint64_t, ByteVec> model;
  for (std::size_t i = 0; i < n; ++i) {
    // Ids fall in 1 to 4n, so an id can repeat. The later value then replaces the earlier one in
    // both tree and model, which may leave fewer than n entries. With n = 0 the body does not run,
    // so the modulo by zero is not reached.
    const std::uint64_t id = 1 + (rng() % (n * 4));
    // Length 0 gives lists of 0 to 11 pages. Otherwise the count is what fits at eight bytes a
    // page after the first two bytes, so a length of 82 gives 10 pages. The test for 0 comes first
    // because the unsigned subtraction would wrap.
    const std::size_t count = value_length == 0 ? rng() % 12 : (value_length - 2) / 8;
    ByteVec value = list_value(id, count, value_length);
    EXPECT_TRUE(tree.insert(Key16{TransactionId(id), 0}, PageListView(value)).has_value());
    model[id] = std::move(value);
  }
  return model;
}

std::vector<std::uint64_t> remaining_ids(TreeEnv& env, const std::optional<BtreeHeader>& root) {
  // Reads the entries through the tree checker rather than a scan, so the result does not depend
  // on the code under test. The order is kept, and callers compare it with ascending ids.
  const auto contents = testing::check_tree(env.allocator(), root, tree_types_of<Key16, PageList>());
  std::vector<std::uint64_t> ids;
  for (const auto& [key, value] : contents.entries) {
    ids.push_back(ValueTraits<Key16>::from_bytes(key).transaction_id.value());
  }
  return ids;
}

struct Scenario {
  const char* name;
  // Number of insertions, not of distinct ids, since fill may draw the same id twice.
  std::size_t entries;
  std::size_t value_length;  // 0: short lists of varying length
  bool committed;            // the tree's pages belong to an earlier transaction
};

// Every entry below the bound is yielded once, in key order, and removed;
// every other entry stays; the tree stays well formed and no page leaks.
TEST(ExtractIfTest, TakesExactlyTheEntriesBelowTheBound) {
  const std::vector<Scenario> scenarios = {
      {"empty tree", 0, 0, false},
      {"single leaf", 20, 0, false},
      {"many small entries", 3000, 0, false},
      {"many small entries, committed", 3000, 0, true},
      {"one entry per leaf", 300, page_list_length(DATA_PAGE_LIST_CAPACITY), false},
      {"one entry per leaf, committed", 300, page_list_length(DATA_PAGE_LIST_CAPACITY), true},
      {"system lists, committed", 600, page_list_length(SYSTEM_PAGE_LIST_CAPACITY), true},
  };
  for (const Scenario& s : scenarios) {
    for (const double fraction : {0.0, 0.02, 0.5, 0.97, 2.0}) {
      SCOPED_TRACE(fmt::format("{} below {}", s.name, fraction));
      TreeEnv env;
      // Counted before the first insert, so an emptied tree must come back to this number.
      const std::uint64_t baseline = testing::allocated_data_pages(*env.mem());
      auto tree = env.tree<Key16, PageList>();
      auto model = fill(tree, s.entries, s.value_length, 7);
      std::optional<BtreeHeader> root = tree.get_root();
      if (s.committed) {
        // Checksums are finalized before the commit. From then on the pages belong to an earlier
        // transaction, and the scan cannot free them at once.
        testing::finalize_checksums(env.allocator(), root, tree_types_of<Key16, PageList>());
        env.commit();
      }
      auto handle = env.tree<Key16, PageList>(root);
      // Ids reach at most 4 * entries, so the fraction places the bound within that range. With 20
      // entries, 0.0 gives bound 1 and takes nothing, 0.5 gives 41 and takes ids 1 to 40, and 2.0
      // gives 161 and empties the tree.
      const std::uint64_t bound = static_cast<std::uint64_t>(static_cast<double>(s.entries * 4) * fraction) + 1;
      const ByteVec bound_key = key_bytes(bound);

      std::vector<std::uint64_t> yielded;
      {
        // The scan has a block of its own so that it is gone before the root is examined below.
        BtreeExtractIf scan = extract_from_if(root, handle.untyped(), bound_key);
        while (true) {
          auto entry = scan.next();
          ASSERT_OK(entry);
          // There are two layers to the result: the outer one carries an error, the inner one is
          // empty at the normal end of the scan.
          if (!*entry) break;
          const std::uint64_t id = ValueTraits<Key16>::from_bytes((*entry)->first.bytes()).transaction_id.value();
          EXPECT_EQ(ByteVec((*entry)->second.bytes().begin(), (*entry)->second.bytes().end()), model.at(id));
          yielded.push_back(id);
        }
        ASSERT_TRUE(scan.close().has_value());
        EXPECT_FALSE(scan.failed());
      }

      std::vector<std::uint64_t> expected_yield;
      std::vector<std::uint64_t> expected_rest;
      // The map iterates in ascending id order, so comparing the two lists checks the order of the
      // yielded entries as well as their number.
      for (const auto& [id, value] : model) (id < bound ? expected_yield : expected_rest).push_back(id);
      EXPECT_EQ(yielded, expected_yield);
      EXPECT_EQ(remaining_ids(env, root), expected_rest);
      // Stops at the first failing combination, so the report names one scenario and one fraction.
      if (::testing::Test::HasFailure()) return;

      if (!s.committed && expected_rest.empty()) {
        // Pages of this transaction are freed at once: nothing leaks.
        EXPECT_EQ(testing::allocated_data_pages(*env.mem()), baseline);
      }
      if (s.committed) {
        // Committed pages given up wait in the transaction's freed list.
        const auto freed = *env.freed()->lock_or_throw("freed");
        // Holds in both directions: a scan that takes entries gives up committed pages, and a scan
        // that takes none, as with bound 1, must leave the committed tree alone.
        EXPECT_EQ(freed.empty(), expected_yield.empty());
      }
    }
  }
}

TEST(ExtractIfTest, ReleasingAnUnfinishedScanAppliesTheRemovalsSoFar) {
  TreeEnv env;
  auto tree = env.tree<Key16, PageList>();
  for (std::uint64_t id = 1; id <= 500; ++id) {
    const ByteVec value = list_value(id, 3, 0);
    ASSERT_TRUE(tree.insert(Key16{TransactionId(id), 0}, PageListView(value)).has_value());
  }
  std::optional<BtreeHeader> root = tree.get_root();
  testing::finalize_checksums(env.allocator(), root, tree_types_of<Key16, PageList>());
  env.commit();
  auto handle = env.tree<Key16, PageList>(root);
  {
    // The bound lies above the last id, 500, so only the early stop ends this scan. There is no
    // call to close(): leaving the block must be enough to apply the removals.
    BtreeExtractIf scan = extract_from_if(root, handle.untyped(), key_bytes(1000));
    // Takes ids 1 to 123, which makes 124 the first id that must remain.
    for (int i = 0; i < 123; ++i) ASSERT_TRUE(scan.next().value().has_value());
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t id = 124; id <= 500; ++id) expected.push_back(id);
  EXPECT_EQ(remaining_ids(env, root), expected);
}

// Random trees (up to three levels, some leaves holding one value larger
// than a page, written now or committed) scanned below a random bound, to
// the end or stopped early and released or closed: exactly the scanned
// prefix below the bound is yielded and removed, and the tree stays well
// formed whichever way the runs of small leaves end.
TEST(ExtractIfTest, RandomTreesBoundsAndEarlyStops) {
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TreeEnv env;
    const std::uint64_t baseline = testing::allocated_data_pages(*env.mem());
    auto tree = env.tree<Key16, PageList>();
    // Each third seed builds a large tree from 20000 insertions; the others use 1 to 4000. The
    // generator is seeded with the traced number, so a failing run can be repeated.
    const std::size_t n = seed % 3 == 0 ? 20000 : 1 + rng() % 4000;
    std::map<std::uint64_t, ByteVec> model;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t id = 1 + rng() % (n * 3);
      const std::size_t pick = rng() % 100;
      // About 2 values in 100 hold 600 to 999 pages, the next 18 hold 30 to 129, and the rest hold
      // 0 to 5. Large and small leaves are therefore mixed in one tree.
      const std::size_t count = pick < 2 ? 600 + rng() % 400 : pick < 20 ? 30 + rng() % 100 : rng() % 6;
      ByteVec value = list_value(id, count, 0);
      ASSERT_TRUE(tree.insert(Key16{TransactionId(id), 0}, PageListView(value)).has_value());
      model[id] = std::move(value);
    }
    std::optional<BtreeHeader> root = tree.get_root();
    const bool committed = seed % 2 == 0;
    if (committed) {
      testing::finalize_checksums(env.allocator(), root, tree_types_of<Key16, PageList>());
      env.commit();
    }
    auto handle = env.tree<Key16, PageList>(root);
    // Bounds go up to 4n while ids end at 3n, so roughly one bound in four lies above the whole
    // tree.
    const std::uint64_t bound = 1 + rng() % (n * 4);
    // About a third of the runs stop after 0 to n entries. The others get n + 1, which the tree
    // cannot reach with at most n entries, so they scan until the bound or the end.
    const std::size_t stop_after = rng() % 3 == 0 ? rng() % (n + 1) : n + 1;
    std::vector<std::uint64_t> yielded;
    {
      BtreeExtractIf scan = extract_from_if(root, handle.untyped(), key_bytes(bound));
      while (yielded.size() < stop_after) {
        auto entry = scan.next();
        ASSERT_OK(entry);
        if (!*entry) break;
        const std::uint64_t id = ValueTraits<Key16>::from_bytes((*entry)->first.bytes()).transaction_id.value();
        ASSERT_EQ(ByteVec((*entry)->second.bytes().begin(), (*entry)->second.bytes().end()), model.at(id));
        yielded.push_back(id);
      }
      // Seeds 1, 5, 9 and 13 close the scan explicitly; the others leave that to its destructor.
      // Both ways must give the same tree.
      if (seed % 4 == 1) {
        ASSERT_TRUE(scan.close().has_value());
      }
    }
    std::vector<std::uint64_t> expected_yield;
    std::vector<std::uint64_t> rest;
    // Repeats the scan on the model: with bound 10 and a stop after 2, ids 3, 5 and 8 split into 3
    // and 5 yielded and 8 left. The size check works because the map is visited in key order.
    for (const auto& [id, value] : model) {
      (id < bound && expected_yield.size() < stop_after ? expected_yield : rest).push_back(id);
    }
    EXPECT_EQ(yielded, expected_yield);
    EXPECT_EQ(remaining_ids(env, root), rest);
    if (!committed && rest.empty()) {
      EXPECT_EQ(testing::allocated_data_pages(*env.mem()), baseline);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ExtractIfTest, KeyOfAnotherWidthIsInternalError) {
  TreeEnv env;
  auto tree = env.tree<std::uint64_t, std::uint64_t>();
  ASSERT_TRUE(tree.insert(5, 5).has_value());
  std::optional<BtreeHeader> root = tree.get_root();
  // The tree's keys are single 64-bit integers, while the bound encodes an id together with a page
  // number. Creating the scan must still succeed; the mismatch is thrown, not returned, at the
  // first next().
  BtreeExtractIf scan = extract_from_if(root, tree.untyped(), key_bytes(10));
  EXPECT_THROW((void)scan.next(), InternalError);
}

// A scan that fails half-way never reports success: not from next(), not
// from close(), and the failure flag stays set.
TEST(ExtractIfTest, FailedScanReportsTheFailureOnClose) {
  TreeEnv env;
  auto tree = env.tree<Key16, PageList>();
  for (std::uint64_t id = 1; id <= 60; ++id) {
    const ByteVec value = list_value(id, 400, page_list_length(DATA_PAGE_LIST_CAPACITY));
    ASSERT_TRUE(tree.insert(Key16{TransactionId(id), 0}, PageListView(value)).has_value());
  }
  std::optional<BtreeHeader> root = tree.get_root();
  testing::finalize_checksums(env.allocator(), root, tree_types_of<Key16, PageList>());
  env.commit();
  const auto contents = testing::check_tree(env.allocator(), root, tree_types_of<Key16, PageList>());
  // Makes sure that the fifth leaf exists and that other leaves follow it. The leaves are listed
  // before the damage, while the tree can still be read.
  ASSERT_GE(contents.leaves.size(), 10u);
  // A damaged pair count in the fifth leaf: reading it is Corrupted.
  const std::array<std::byte, 2> huge{std::byte{0xFF}, std::byte{0xFF}};
  env.overwrite(contents.leaves[4].page, 2, huge);

  auto handle = env.tree<Key16, PageList>(root);
  BtreeExtractIf scan = extract_from_if(root, handle.untyped(), key_bytes(1000));
  std::optional<StorageError> error;
  // The bound is above all 60 ids, so the scan has to meet the damaged leaf within 100 calls. The
  // limit keeps a scan that reports no error from looping forever.
  for (int i = 0; i < 100 && !error; ++i) {
    auto entry = scan.next();
    if (!entry) error = entry.error();
    else ASSERT_TRUE(entry->has_value()) << "the scan must not end normally";
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->is<StorageError::Corrupted>()) << error->message();
  EXPECT_TRUE(scan.failed());
  EXPECT_FALSE(scan.next().has_value());
  // The original error was already given out by next(), so close() answers with PreviousIo instead
  // of repeating Corrupted.
  const auto closed = scan.close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().is<StorageError::PreviousIo>());
}

// The table-level scan poisons its write transaction when the scan failed
// or its predicate did not return: removals may have been lost, so the
// transaction must not commit.
TEST(ExtractIfTest, TableScanThatFailedPoisonsItsTransaction) {
  enum class Outcome { Clean, PredicateThrows, ScanFails };
  for (const Outcome outcome : {Outcome::Clean, Outcome::PredicateThrows, Outcome::ScanFails}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    auto db = Database::create(std::make_unique<InMemoryBackend>());
    ASSERT_TRUE(db.has_value());
    const auto& tracker = testing::Access::tracker(*db);
    // This transaction belongs to a database of its own, while the scanned tree lives in the
    // TreeEnv below. The core is here only to be handed to the scan and asked afterwards whether
    // it was poisoned.
    auto core = std::make_shared<WriteTransactionCore>(
        TransactionGuard::write(tracker->start_write_transaction().value(), tracker), tracker, testing::Access::page_manager(*db),
        AllocationPolicy::Default);

    TreeEnv env;
    auto tree = env.tree<Key16, PageList>();
    for (std::uint64_t id = 1; id <= 60; ++id) {
      const ByteVec value = list_value(id, 400, page_list_length(DATA_PAGE_LIST_CAPACITY));
      ASSERT_TRUE(tree.insert(Key16{TransactionId(id), 0}, PageListView(value)).has_value());
    }
    std::optional<BtreeHeader> root = tree.get_root();
    testing::finalize_checksums(env.allocator(), root, tree_types_of<Key16, PageList>());
    env.commit();
    if (outcome == Outcome::ScanFails) {
      const auto contents = testing::check_tree(env.allocator(), root, tree_types_of<Key16, PageList>());
      const std::array<std::byte, 2> huge{std::byte{0xFF}, std::byte{0xFF}};
      env.overwrite(contents.leaves[4].page, 2, huge);
    }
    auto handle = env.tree<Key16, PageList>(root);
    {
      CursorTree cursor_tree(root, handle.untyped().allocator(), handle.untyped().page_tracker(),
                             handle.untyped().freed_pages(), handle.untyped().types());
      // Unbounded at both ends, so the predicate alone decides what is taken, and the clean case
      // removes all 60 entries.
      RangeMut range(std::move(cursor_tree), EncodedBound::unbounded(), EncodedBound::unbounded());
      const bool throws = outcome == Outcome::PredicateThrows;
      ExtractIf scan(std::make_unique<BtreeExtractIf>(std::move(range),
                                                      [throws](ByteSpan, ByteSpan) -> bool {
                                                        if (throws) throw std::runtime_error("predicate failed");
                                                        return true;
                                                      }),
                     core);
      // The limit of 100 exceeds the 60 entries, so the clean case reaches its normal end and is
      // not cut off early.
      for (int i = 0; i < 100; ++i) {
        // Catching the predicate's exception here lets the scan be destroyed by an ordinary exit
        // from the block, as in the other two cases.
        try {
          auto entry = scan.scan().next();
          if (!entry || !*entry) break;
        } catch (const std::runtime_error&) {
          break;
        }
      }
    }
    // Checked after the block, when the scan has been destroyed and can no longer change the flag.
    EXPECT_EQ(core->is_poisoned(), outcome != Outcome::Clean);
  }
}

}  // namespace
}  // namespace tarn
