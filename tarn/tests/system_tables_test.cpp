/*
 * Checks how lists of freed pages are stored in system tables, how they are later read back and
 * freed, and how the allocator state is saved and loaded. Each test builds its own SystemEnv,
 * whose directory, allocator and page store work on the same in-memory database. Table changes are
 * staged in the directory, so the tests flush the table roots before reading the tables back or
 * extracting from them. Whether a page is free is probed with mark_page_allocated, which succeeds
 * for a free page and fails for one in use.
 */
#include "database/system_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "lumora_base/testing/expected.h"
#include "support/btree_check.h"
#include "support/btree_fixture.h"
#include "support/page_store_fixture.h"
#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/page_allocator.h"
#include "tarn/detail/page_store/transaction_tracker.h"
#include "tarn/detail/tree_store/btree_cursor_range.h"

namespace tarn {
namespace {

using Key16 = TransactionIdWithPagination;

// A system directory of one running transaction over an in-memory store.
class SystemEnv {
 public:
  // The members are initialized in the order they are declared, not in the order written here.
  // directory_ is declared last because it takes the guard, allocator, freed list and tracker,
  // which have to exist by then.
  SystemEnv()
      : mem_(testing::open_writable_in_memory().mem),
        allocator_(mem_, AllocationPolicy::Default),
        directory_(std::make_unique<TableTreeMut>(std::nullopt, guard_, allocator_, freed_, tracker_)) {}

  TableTreeMut& directory() { return *directory_; }
  TransactionalMemory& mem() { return *mem_; }
  PageAllocator& allocator() { return allocator_; }
  PageTracker& tracker() { return *tracker_; }
  FreedPageList& freed() { return *freed_; }

  // `count` fresh pages, made to look committed by an earlier transaction.
  std::vector<PageNumber> committed_pages(std::size_t count) {
    // A second allocator and a local tracker hand out the pages, so the environment's own tracker
    // is not told of them. They still come from the same store and count as in use there.
    PageAllocator other(mem_, AllocationPolicy::Default);
    PageTracker tracker(PageTracker::Policy::Disabled);
    std::vector<PageNumber> pages;
    for (std::size_t i = 0; i < count; ++i) {
      auto page = ok(other.allocate(4096, tracker));
      pages.push_back(page.get_page_number());
    }
    return pages;
  }

  // Entries of table `name`: (key, pages) in key order, after flushing staged roots.
  std::vector<std::pair<Key16, std::vector<PageNumber>>> entries(std::string_view name) {
    // Throws rather than asserts because the ASSERT macros work only in functions returning void.
    // GoogleTest reports the exception as a failure of the running test.
    if (auto flushed = directory_->flush_table_root_updates(); !flushed) {
      throw std::runtime_error(flushed.error().message());
    }
    auto root = ok(get_system_table_root<Key16, PageList>(*directory_, name));
    std::vector<std::pair<Key16, std::vector<PageNumber>>> out;
    // An absent root reads as an empty list, so a test that cares whether the table exists has to
    // ask the directory itself.
    if (!root) return out;
    auto range = BtreeCursorRange::create<Key16, PageList>(KeyRange<Key16>::all(), *root, mem_,
                                                           ReadHint::Default);
    // value() throws on a storage error, so a broken tree fails the test instead of looking like
    // the end of the table.
    while (auto entry = range.next_from(RangeSide::Front).value()) {
      out.emplace_back(ValueTraits<Key16>::from_bytes(entry->key()), PageListView(entry->value()).pages().value());
    }
    return out;
  }

 private:
  std::shared_ptr<TransactionalMemory> mem_;
  std::shared_ptr<TransactionGuard> guard_ = TransactionGuard::untracked();
  PageAllocator allocator_;
  std::shared_ptr<FreedPageList> freed_ = std::make_shared<FreedPageList>();
  std::shared_ptr<PageTracker> tracker_ = std::make_shared<PageTracker>(PageTracker::Policy::Disabled);
  std::unique_ptr<TableTreeMut> directory_;
};

// Distinct page numbers that this helper does not allocate. They suit tests that only store and
// compare lists; extraction would refuse them unless the store had them in use.
std::vector<PageNumber> numbered_pages(std::size_t count) {
  std::vector<PageNumber> pages;
  for (std::size_t i = 0; i < count; ++i) pages.emplace_back(0, static_cast<std::uint32_t>(1000 + i), 0);
  return pages;
}

// Covers an empty list, one exactly full entry, one page over, and several entries. The pagination
// ids count up from 0 while the pages are taken from the back of the list.
TEST(SystemTablesTest, DataFreedPagesGoFourHundredPerEntryFromTheEndOfTheList) {
  struct Case {
    std::size_t pages;
    std::vector<std::size_t> entry_sizes;
  };
  for (const Case& c : std::vector<Case>{{0, {}}, {400, {400}}, {401, {400, 1}}, {1000, {400, 400, 200}}}) {
    SCOPED_TRACE(c.pages);
    SystemEnv env;
    const auto pages = numbered_pages(c.pages);
    ASSERT_TRUE(store_data_freed_pages_for(env.directory(), TransactionId(9), pages).has_value());
    const auto entries = env.entries(DATA_PAGES_UNREACHABLE);
    ASSERT_EQ(entries.size(), c.entry_sizes.size());
    // `end` moves from the back of the list to the front. For 1000 pages, entry 0 must hold
    // indexes 600 to 999, entry 1 holds 200 to 599, and entry 2 the remaining 0 to 199.
    std::size_t end = pages.size();
    for (std::size_t p = 0; p < entries.size(); ++p) {
      EXPECT_EQ(entries[p].first, (Key16{TransactionId(9), p}));
      const std::vector<PageNumber> expected(pages.begin() + static_cast<std::ptrdiff_t>(end - c.entry_sizes[p]),
                                             pages.begin() + static_cast<std::ptrdiff_t>(end));
      EXPECT_EQ(entries[p].second, expected);
      end -= c.entry_sizes[p];
    }
    // The table exists even for an empty list.
    EXPECT_TRUE((env.directory().get_table<Key16, PageList>(DATA_PAGES_UNREACHABLE, TableKind::Normal)->has_value()));
  }
}

// Entries already stored for a transaction must survive, so new ones start after its highest
// pagination id. With ids 0 and 1 taken, 450 pages go to ids 2, 3 and 4.
TEST(SystemTablesTest, SystemFreedPagesGoTwoHundredPerEntryAfterTheUsedPaginationIds) {
  SystemEnv env;
  {
    auto table = open_system_table<Key16, PageList>(env.directory(), SYSTEM_PAGES_UNREACHABLE);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(next_system_freed_pagination_id(table->tree(), TransactionId(5)).value(), 0u);
    const ByteVec one = encode_page_list({PageNumber(0, 1, 0)});
    // Transactions 4 and 6 sit on either side of 5 in key order. Their entries must not affect the
    // result: the next id for 5 is 2, not the 8 that would follow transaction 4's entry.
    for (const Key16 key : {Key16{TransactionId(5), 0}, Key16{TransactionId(5), 1}, Key16{TransactionId(6), 0},
                            Key16{TransactionId(4), 7}}) {
      ASSERT_TRUE(table->tree().insert(key, PageListView(one)).has_value());
    }
    EXPECT_EQ(next_system_freed_pagination_id(table->tree(), TransactionId(5)).value(), 2u);
  }
  ASSERT_TRUE(env.directory().flush_table_root_updates().has_value());
  // Nothing to store: no change, false.
  EXPECT_FALSE(store_system_freed_pages(env.directory(), env.mem(), TransactionId(5), env.freed(), nullptr).value());

  const auto pages = numbered_pages(450);
  *env.freed().lock_or_throw("freed") = pages;
  EXPECT_TRUE(store_system_freed_pages(env.directory(), env.mem(), TransactionId(5), env.freed(), nullptr).value());
  EXPECT_TRUE(env.freed().lock_or_throw("freed")->empty());
  std::vector<std::pair<Key16, std::size_t>> id5;
  std::vector<PageNumber> stored;
  for (const auto& [key, list] : env.entries(SYSTEM_PAGES_UNREACHABLE)) {
    // Leaves out the four entries seeded above, so that what remains was written by the store
    // call.
    if (key.transaction_id != TransactionId(5) || key.pagination_id < 2) continue;
    id5.emplace_back(key, list.size());
    // Each later entry holds earlier pages, so putting it in front rebuilds the original order:
    // indexes 250 to 449 first, then 50 to 249 before them, then 0 to 49.
    stored.insert(stored.begin(), list.begin(), list.end());
  }
  const std::vector<std::pair<Key16, std::size_t>> expected = {
      {{TransactionId(5), 2}, 200}, {{TransactionId(5), 3}, 200}, {{TransactionId(5), 4}, 50}};
  EXPECT_EQ(id5, expected);
  EXPECT_EQ(stored, pages);  // the first entry took the last 200 pages
}

// Five commits list six pages each and the bound is 3, which is exclusive. Commits 1 and 2 are
// therefore extracted, and they own the pages at indexes 0 to 11.
TEST(SystemTablesTest, ExtractFreesTheListedPagesOfCommitsBelowTheBound) {
  SystemEnv env;
  const auto pages = env.committed_pages(30);
  for (std::uint64_t id = 1; id <= 5; ++id) {
    // Commit 1 gets indexes 0 to 5, commit 2 gets 6 to 11, and so on up to 29.
    const std::vector<PageNumber> chunk(pages.begin() + static_cast<std::ptrdiff_t>((id - 1) * 6),
                                        pages.begin() + static_cast<std::ptrdiff_t>(id * 6));
    ASSERT_TRUE(store_data_freed_pages_for(env.directory(), TransactionId(id), chunk).has_value());
  }
  ASSERT_TRUE(env.directory().flush_table_root_updates().has_value());

  const auto ids =
      extract_freed_pages(env.directory(), DATA_PAGES_UNREACHABLE, TransactionId(3), env.allocator(), env.tracker());
  ASSERT_OK(ids);
  EXPECT_EQ(*ids, (std::vector<TransactionId>{TransactionId(1), TransactionId(2)}));
  // The pages of commits 1 and 2 are free, or already reused by the
  // rewrites of the system trees; the others stay allocated. (Marking
  // succeeds exactly for a free page.)
  std::unordered_set<PageNumber> in_use;
  // Gathers the pages of one tree. The path runs down to the visited page, so its last element is
  // the page itself.
  const auto collect = [&](std::optional<BtreeHeader> root, const TreeTypes& types) {
    const UntypedBtree tree{root, types.key_width, types.value_width, env.allocator().mem(), ReadHint::Default};
    ASSERT_TRUE(tree.visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
                      in_use.insert(path.back());
                      return {};
                    })
                    .has_value());
  };
  // Extraction changes this table and, through its root, the directory tree, so both may have
  // picked up pages that were just freed.
  collect(get_system_table_root<Key16, PageList>(env.directory(), DATA_PAGES_UNREACHABLE).value(),
          tree_types_of<Key16, PageList>());
  collect(env.directory().tree().get_root(), tree_types_of<std::string_view, InternalTableDefinition>());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (in_use.contains(pages[i])) {
      // A listed page found in a tree must be one of the twelve freed ones. A higher index would
      // mean that a page still held by commits 3 to 5 was handed out again.
      EXPECT_LT(i, 12u);
      continue;
    }
    // Marking also allocates a free page, so each page is tried just once.
    EXPECT_EQ(env.mem().mark_page_allocated(pages[i]).has_value(), i < 12) << i;
  }
  const auto rest = env.entries(DATA_PAGES_UNREACHABLE);
  // Commits 3, 4 and 5 keep their entries, and the one at the bound itself comes first in key
  // order.
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest.front().first, (Key16{TransactionId(3), 0}));

  // A table that does not exist yields nothing and is not created.
  EXPECT_TRUE(extract_freed_pages(env.directory(), DATA_PAGES_ALLOCATED, TransactionId(99), env.allocator(),
                                  env.tracker())
                  ->empty());
  EXPECT_FALSE((env.directory().get_table<Key16, PageList>(DATA_PAGES_ALLOCATED, TableKind::Normal)->has_value()));
}

TEST(SystemTablesTest, ExtractRefusesAPageListLongerThanItsValue) {
  SystemEnv env;
  {
    auto table = open_system_table<Key16, PageList>(env.directory(), DATA_PAGES_UNREACHABLE);
    ByteVec lying = encode_page_list({PageNumber(0, 1, 0)});
    // Only the count changes; the value keeps the length of a one-page list. The insert below
    // accepts it, so the mismatch has to be caught during extraction.
    lying[0] = std::byte{50};  // claims 50 pages in a value of one
    ASSERT_TRUE(table->tree().insert(Key16{TransactionId(1), 0}, PageListView(lying)).has_value());
  }
  ASSERT_TRUE(env.directory().flush_table_root_updates().has_value());
  const auto ids =
      extract_freed_pages(env.directory(), DATA_PAGES_UNREACHABLE, TransactionId(5), env.allocator(), env.tracker());
  ASSERT_FALSE(ids.has_value());
  EXPECT_TRUE(ids.error().is<StorageError::Corrupted>());
}

// A listed page that lies outside the file, or that is free already (listed
// twice, or never allocated), would be handed out twice once freed: the
// extraction refuses the entry as damage and frees none of its pages.
TEST(SystemTablesTest, ExtractRefusesListedPagesThatAreNotInUse) {
  struct Case {
    const char* name;
    // Takes the environment because some cases need pages that are really allocated in the store
    // under test. The lambdas capture nothing, which lets them convert to this plain function
    // pointer.
    std::vector<PageNumber> (*bad)(SystemEnv&);
    const char* why;  // the end of the report
    bool free_bad_first = false;
  };
  const std::vector<Case> cases = {
      {"beyond the last region", [](SystemEnv&) { return std::vector<PageNumber>{PageNumber(7, 0, 0)}; },
       "which is beyond the last region"},
      {"beyond its region", [](SystemEnv&) { return std::vector<PageNumber>{PageNumber(0, 0xFFFFF, 0)}; },
       "which is beyond the end of its region"},
      {"order too large", [](SystemEnv&) { return std::vector<PageNumber>{PageNumber(0, 0, 25)}; },
       "which is beyond the end of its region"},
      {"listed twice",
       [](SystemEnv& env) {
         const PageNumber page = env.committed_pages(1).front();
         return std::vector<PageNumber>{page, page};
       },
       "twice"},
      // Apart in the list, and the second time ahead of it in page order.
      {"listed twice apart",
       [](SystemEnv& env) {
         const std::vector<PageNumber> pages = env.committed_pages(2);
         return std::vector<PageNumber>{pages[1], pages[0], pages[1]};
       },
       "twice"},
      // Freed once the entry is written, so that the table cannot reuse it.
      {"free already", [](SystemEnv& env) { return env.committed_pages(1); }, "which is free", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemEnv env;
    const std::vector<PageNumber> good = env.committed_pages(3);
    const std::vector<PageNumber> bad = c.bad(env);
    std::vector<PageNumber> listed = good;
    // The valid pages come first in the list. An extraction that freed pages while still checking
    // would already have released them on reaching the bad one, and the last loop would notice.
    listed.insert(listed.end(), bad.begin(), bad.end());
    {
      auto table = open_system_table<Key16, PageList>(env.directory(), DATA_PAGES_UNREACHABLE);
      ASSERT_TRUE(table.has_value());
      const ByteVec bytes = encode_page_list(listed);
      ASSERT_TRUE(table->tree().insert(Key16{TransactionId(1), 0}, PageListView(bytes)).has_value());
    }
    ASSERT_TRUE(env.directory().flush_table_root_updates().has_value());
    if (c.free_bad_first) env.mem().free_helper(bad.front(), env.tracker());
    const auto ids = extract_freed_pages(env.directory(), DATA_PAGES_UNREACHABLE, TransactionId(5), env.allocator(),
                                         env.tracker());
    ASSERT_FALSE(ids.has_value());
    EXPECT_TRUE(ids.error().is<StorageError::Corrupted>()) << ids.error().message();
    // Only the end of the message is compared, which tells the reasons apart without fixing the
    // wording before it.
    EXPECT_TRUE(ids.error().message().ends_with(c.why)) << ids.error().message();
    // Marking fails exactly for a page in use: none of the entry's pages was freed.
    for (const PageNumber page : good) EXPECT_FALSE(env.mem().mark_page_allocated(page).has_value());
  }
}

// Saves the allocator state into its table, wipes the live state, loads it back and compares the
// number of allocated pages. A second attempt to create the same table must end in an internal
// error.
TEST(SystemTablesTest, AllocatorStateTableSavesTheStateAsCommittedAndExistsOnce) {
  SystemEnv env;
  *env.freed().lock_or_throw("freed") = env.committed_pages(5);
  const TransactionId id = env.mem().get_last_committed_transaction_id().value();
  ASSERT_TRUE(
      create_table_and_flush_table_root(env.directory(), env.mem(), ALLOCATOR_STATE_TABLE, id, env.freed()).has_value());
  // The freed system pages were recorded before the state was taken.
  EXPECT_TRUE(env.freed().lock_or_throw("freed")->empty());
  // Five pages are well below the limit of 200 per entry, so they fill a single one.
  EXPECT_EQ(env.entries(SYSTEM_PAGES_UNREACHABLE).size(), 1u);

  const auto definition = env.directory().get_table<AllocatorStateKey, ByteSpan>(ALLOCATOR_STATE_TABLE,
                                                                                  TableKind::Normal);
  // The outer level reports a storage error and the inner one an absent table, so both are checked
  // before the root is used.
  ASSERT_TRUE(definition.has_value() && definition->has_value());
  auto guard = TransactionGuard::untracked();
  auto view = AllocatorStateTree::create((*definition)->root(), ReadHint::Default, guard,
                                         env.allocator().mem());
  ASSERT_TRUE(view.has_value());
  // Counted while the live state is still valid. It is invalidated next, so an equal count
  // afterwards shows that the load restored it.
  const std::uint64_t allocated = testing::allocated_data_pages(env.mem());
  env.mem().invalidate_allocator_state();
  // value() throws if loading reports an error, and the assertion also requires the returned flag
  // to be true.
  ASSERT_TRUE(load_allocator_state(env.mem(), *view).value());
  EXPECT_EQ(testing::allocated_data_pages(env.mem()), allocated);

  // The result is discarded because the failure is expected as an internal error whose text the
  // helper captures, not as a returned error.
  EXPECT_EQ(testing::internal_error_text([&] {
              (void)create_table_and_flush_table_root(env.directory(), env.mem(), ALLOCATOR_STATE_TABLE, id,
                                                      env.freed());
            }),
            "assertion failed: self.tree.get(&name)?.is_none()");
}

}  // namespace
}  // namespace tarn
