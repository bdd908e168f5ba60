// The table directory on its own: lookups with kind and type checks,
// creation, listing and counting, staged roots and their flush, checksum
// verification, and table deletion with the fate of every page.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "support/page_store_fixture.h"

namespace tarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::error_text;

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// One directory over an in-memory page store, with simulated commits: a
// commit makes everything written so far count as committed (a new page
// allocator) and starts a new directory over the final root.
class DirectoryEnv {
 public:
  DirectoryEnv() : mem_(testing::open_writable_in_memory().mem) { begin(std::nullopt); }

  TableTreeMut& dir() { return *dir_; }
  PageAllocator& allocator() { return allocator_; }
  const std::shared_ptr<TransactionalMemory>& mem() const { return mem_; }
  std::vector<PageNumber> freed() { return *freed_->lock_or_throw(); }

  ClosedTableDirectory commit() {
    ClosedTableDirectory closed = ok(dir_->flush_and_close());
    committed_ = closed.root;
    begin(committed_);
    return closed;
  }

  TableTree committed() const {
    return ok(TableTree::create(committed_, ReadHint::Default, TransactionGuard::untracked(), mem_));
  }

  // Inserts keys [from, to) into the u64 -> u64 table `name` (created when
  // absent) through a handle of its own, then stages the handle's root.
  void fill(std::string_view name, u64 from, u64 to) {
    const TableRoot root = ok(dir_->get_or_create_table<u64, u64>(name, TableKind::Normal));
    dir_->clear_pending_table_update(name);
    BtreeMut<u64, u64> table(root.root, guard_, allocator_, freed_, tracker_);
    for (u64 k = from; k < to; ++k) ok(table.insert(k, k * 3));
    dir_->stage_update_table_root(name, table.get_root(), table.get_root() ? table.get_root()->length : 0);
  }

  // Every page of a table as the directory now describes it.
  std::vector<PageNumber> pages(std::string_view name) {
    const auto definition = ok(dir_->get_table_untyped(name, TableKind::Normal));
    std::vector<PageNumber> out;
    ok(definition->visit_all_pages(mem_, ReadHint::Default,
                                   [&out](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
                                     out.push_back(path.back());
                                     return {};
                                   }));
    return out;
  }

  void damage(PageNumber page) {
    auto writable = ok(mem_->get_page_mut(page));
    writable.memory_mut()[40] ^= std::byte{0x5a};  // inside the first entries of any page
  }

 private:
  void begin(std::optional<BtreeHeader> root) {
    allocator_ = PageAllocator(mem_, AllocationPolicy::Default);
    freed_ = std::make_shared<FreedPageList>();
    tracker_ = std::make_shared<PageTracker>(PageTracker::Policy::Tracking);
    dir_ = std::make_unique<TableTreeMut>(root, guard_, allocator_, freed_, tracker_);
  }

  std::shared_ptr<TransactionalMemory> mem_;
  std::shared_ptr<TransactionGuard> guard_ = TransactionGuard::untracked();
  PageAllocator allocator_{mem_, AllocationPolicy::Default};
  std::shared_ptr<FreedPageList> freed_;
  std::shared_ptr<PageTracker> tracker_;
  std::unique_ptr<TableTreeMut> dir_;
  std::optional<BtreeHeader> committed_;
};

TEST(TableTree, AnEmptyDirectoryHoldsNothing) {
  DirectoryEnv env;
  const TableTree empty = env.committed();
  EXPECT_THAT(ok(empty.list_tables(TableKind::Normal)), IsEmpty());
  EXPECT_EQ(ok(empty.count_tables()), 0u);
  int visited = 0;
  ok(empty.visit_all_pages([&](std::span<const PageNumber>) -> std::expected<void, StorageError> {
    ++visited;
    return {};
  }));
  EXPECT_EQ(visited, 0);
  EXPECT_TRUE(ok(empty.verify_checksums()));

  const ClosedTableDirectory closed = env.commit();
  EXPECT_FALSE(closed.root);
  EXPECT_THAT(closed.allocated, IsEmpty());
  EXPECT_THAT(closed.freed, IsEmpty());
}

TEST(TableTree, ListsEachKindInNameOrderAndCountsBoth) {
  DirectoryEnv env;
  for (const char* name : {"b", "ab", "a", "B"}) ok(env.dir().get_or_create_table<u64, u64>(name, TableKind::Normal));
  for (const char* name : {"m", "aa"}) ok(env.dir().get_or_create_table<u32, u64>(name, TableKind::Multimap));
  // New tables are listed at once, before any flush.
  EXPECT_THAT(ok(env.dir().list_tables(TableKind::Normal)), ElementsAre("B", "a", "ab", "b"));
  EXPECT_THAT(ok(env.dir().list_tables(TableKind::Multimap)), ElementsAre("aa", "m"));
  env.commit();
  EXPECT_THAT(ok(env.committed().list_tables(TableKind::Multimap)), ElementsAre("aa", "m"));
  EXPECT_EQ(ok(env.committed().count_tables()), 6u);
}

TEST(TableTree, RefusedLookupsChangeNothing) {
  DirectoryEnv env;
  ok(env.dir().get_or_create_table<u64, ByteSpan>("nodes", TableKind::Normal));
  ok(env.dir().get_or_create_table<u32, u64>("labels", TableKind::Multimap));
  env.commit();

  const struct {
    const char* what;
    std::function<std::expected<TableRoot, TableError>(TableTreeMut&)> open;
    std::string expected;
  } cases[] = {
      {"multimap wanted, normal stored, other types too",
       [](TableTreeMut& dir) { return dir.get_or_create_table<u32, u64>("nodes", TableKind::Multimap); },
       "nodes is not a multimap table"},
      {"normal wanted, multimap stored, other types too",
       [](TableTreeMut& dir) { return dir.get_or_create_table<u64, ByteSpan>("labels", TableKind::Normal); },
       "labels is a multimap table"},
      {"right kind, other types: the stored types are named",
       [](TableTreeMut& dir) { return dir.get_or_create_table<std::string_view, u32>("nodes", TableKind::Normal); },
       "nodes is of type Table<u64, &[u8]>"},
      {"right kind, other value type",
       [](TableTreeMut& dir) { return dir.get_or_create_table<u32, u32>("labels", TableKind::Multimap); },
       "labels is of type Table<u32, u64>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto root_before = env.dir().tree().get_root();
    EXPECT_EQ(error_text(c.open(env.dir())), c.expected);
    EXPECT_EQ(env.dir().tree().get_root(), root_before);
  }
  // A new name gets an empty table of the requested types.
  EXPECT_EQ(ok(env.dir().get_or_create_table<u32, u64>("fresh", TableKind::Normal)), (TableRoot{std::nullopt, 0}));
  const auto created = ok(env.dir().get_table<u32, u64>("fresh", TableKind::Normal));
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->root());
  EXPECT_EQ(created->length(), 0u);
}

TEST(TableTree, StagedRootsStandInForTheStoredDefinitionUntilFlushed) {
  DirectoryEnv env;
  env.fill("t", 0, 10);
  env.commit();
  const auto committed = ok(env.committed().get_table<u64, u64>("t", TableKind::Normal));

  env.fill("t", 10, 500);
  env.fill("t", 500, 600);  // staged twice: the last staging wins
  const auto staged = ok(env.dir().get_table<u64, u64>("t", TableKind::Normal));
  EXPECT_EQ(staged->length(), 600u);
  EXPECT_NE(staged->root(), committed->root());
  // The last commit, and the stored definition, still hold the old root.
  EXPECT_EQ(ok(env.committed().get_table<u64, u64>("t", TableKind::Normal))->root(), committed->root());
  EXPECT_EQ(ok(env.dir().get_or_create_table<u64, u64>("t", TableKind::Normal)).length, 600u);

  ok(env.dir().flush_table_root_updates());
  EXPECT_THAT(env.dir().pending_table_updates(), IsEmpty());
  env.commit();
  const auto flushed = ok(env.committed().get_table<u64, u64>("t", TableKind::Normal));
  EXPECT_EQ(flushed->length(), 600u);
  EXPECT_TRUE(ok(env.committed().verify_checksums()));
}

// Lookups keep decoded definitions between writes: after every kind of
// write (each preceded by lookups of every name), they must still agree
// with a fresh read of the directory's current tree plus the staged roots.
TEST(TableTree, LookupsAgreeWithAFreshReadAfterEveryKindOfWrite) {
  DirectoryEnv env;
  env.fill("a", 0, 50);
  env.fill("b", 0, 50);
  env.commit();
  const auto definition_with = [](std::optional<BtreeHeader> root, std::uint64_t length) {
    return InternalTableDefinition::make<u64, u64>(TableKind::Normal, root, length);
  };
  const auto some_root = [&] { return ok(env.dir().get_table<u64, u64>("a", TableKind::Normal))->root(); };
  struct Step {
    const char* what;
    std::function<void(TableTreeMut&)> write;
  };
  const std::vector<Step> steps = {
      {"stage a", [&](TableTreeMut&) { env.fill("a", 50, 400); }},
      {"flush", [](TableTreeMut& dir) { ok(dir.flush_table_root_updates()); }},
      {"create c", [](TableTreeMut& dir) { ok(dir.get_or_create_table<u64, u64>("c", TableKind::Normal)); }},
      {"delete b", [](TableTreeMut& dir) { EXPECT_TRUE(ok(dir.delete_table("b", TableKind::Normal))); }},
      {"force d", [&](TableTreeMut& dir) { ok(dir.force_uncommitted("d", definition_with(std::nullopt, 0))); }},
      {"force a", [&](TableTreeMut& dir) { ok(dir.force_uncommitted("a", definition_with(std::nullopt, 7))); }},
      {"in place d", [&](TableTreeMut& dir) { ok(dir.insert_inplace("d", definition_with(some_root(), 9))); }},
      {"tree insert b",
       [&](TableTreeMut& dir) { ok(dir.tree().insert(std::string_view("b"), definition_with(some_root(), 3))); }},
      {"tree remove c", [](TableTreeMut& dir) { ok(dir.tree().remove(std::string_view("c"))); }},
      {"stage and flush b",
       [&](TableTreeMut& dir) {
         env.fill("b", 0, 20);
         ok(dir.flush_table_root_updates());
       }},
  };
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (const Step& step : steps) {
    for (const std::string& name : names) (void)env.dir().get_table_untyped(name, TableKind::Normal);
    step.write(env.dir());
    const TableTreeMut& dir = env.dir();
    const TableTree fresh =
        ok(TableTree::create(dir.tree().get_root(), ReadHint::Default, TransactionGuard::untracked(), env.mem()));
    for (const std::string& name : names) {
      auto expected = ok(fresh.get_table_untyped(name, TableKind::Normal));
      if (expected) {
        if (const auto staged = dir.pending_table_updates().find(name); staged != dir.pending_table_updates().end()) {
          expected->set_header(staged->second.root, staged->second.length);
        }
      }
      EXPECT_EQ(ok(env.dir().get_table_untyped(name, TableKind::Normal)), expected) << step.what << ", " << name;
      const auto root = ok(env.dir().get_table_root<u64, u64>(name, TableKind::Normal));
      EXPECT_EQ(root.has_value(), expected.has_value()) << step.what << ", " << name;
      if (root && expected) {
        EXPECT_EQ(*root, (TableRoot{expected->root(), expected->length()})) << step.what << ", " << name;
      }
    }
  }
}

// Decoded definitions pass from one transaction's directory to the next only
// when taken with final checksums and only to a directory over that root.
TEST(TableTree, TakenDefinitionsServeOnlyTheRootTheyWereTakenAt) {
  DirectoryEnv env;
  env.fill("a", 0, 10);
  ok(env.dir().flush_table_root_updates());
  EXPECT_FALSE(env.dir().take_definitions().first) << "written since the last finalization";
  const auto root = ok(env.dir().finalize_dirty_checksums());
  ASSERT_TRUE(root);
  auto [taken_root, taken] = env.dir().take_definitions();
  EXPECT_EQ(taken_root, root);
  ASSERT_TRUE(taken.contains("a"));
  EXPECT_EQ(taken.at("a")->length(), 10u);
  env.commit();
  ASSERT_EQ(env.dir().tree().get_root(), root);

  // A marked definition shows whether a directory adopted the taken ones.
  KnownDefinitions marked = taken;
  marked.at("a")->set_header(std::nullopt, 999);
  const auto length_of_a = [&] { return ok(env.dir().get_table<u64, u64>("a", TableKind::Normal))->length(); };
  env.dir().adopt_definitions(root, marked);
  EXPECT_EQ(length_of_a(), 999u);

  env.commit();  // a directory of its own over the same root
  env.fill("a", 10, 20);
  env.commit();  // a new root
  env.dir().adopt_definitions(root, marked);
  EXPECT_EQ(length_of_a(), 20u);
}

TEST(TableTree, FlushRewritesOnlyTablesThatChanged) {
  DirectoryEnv env;
  env.fill("kept", 0, 300);
  env.fill("emptied", 0, 300);
  env.fill("changed", 0, 300);
  env.commit();
  const auto root_of = [&](std::string_view name) {
    return ok(env.dir().get_table<u64, u64>(name, TableKind::Normal))->root();
  };

  // Reopened and closed without change: the same committed root.
  env.dir().stage_update_table_root("kept", root_of("kept"), 300);
  ok(env.dir().flush_table_root_updates());
  EXPECT_FALSE(env.allocator().uncommitted(env.dir().tree().get_root()->root));  // the directory was not rewritten

  env.dir().stage_update_table_root("emptied", std::nullopt, 0);
  env.fill("changed", 300, 301);
  ok(env.dir().flush_table_root_updates());
  EXPECT_TRUE(env.allocator().uncommitted(env.dir().tree().get_root()->root));
  env.commit();

  const TableTree directory = env.committed();
  const auto emptied = ok(directory.get_table<u64, u64>("emptied", TableKind::Normal));
  EXPECT_FALSE(emptied->root());
  EXPECT_EQ(emptied->length(), 0u);
  EXPECT_EQ(ok(directory.get_table<u64, u64>("changed", TableKind::Normal))->length(), 301u);
  EXPECT_EQ(ok(directory.get_table<u64, u64>("kept", TableKind::Normal))->length(), 300u);
  EXPECT_TRUE(ok(directory.verify_checksums()));
}

TEST(TableTree, VerificationReportsADamagedPageAsFalse) {
  for (const bool damage_directory : {false, true}) {
    SCOPED_TRACE(damage_directory ? "directory page" : "table page");
    DirectoryEnv env;
    env.fill("a", 0, 1000);
    env.fill("b", 0, 10);
    env.commit();
    ASSERT_TRUE(ok(env.committed().verify_checksums()));
    const PageNumber victim = damage_directory ? env.committed().root()->root : env.pages("a").back();
    env.damage(victim);
    EXPECT_FALSE(ok(env.committed().verify_checksums()));
  }
}

// Where each page of a deleted table goes: pages the transaction wrote are
// free at once, committed pages wait in the freed list, once each.
TEST(TableTree, DeleteTableReleasesEveryPageOfItsCurrentTree) {
  enum class Table { CreatedNow, Committed, CommittedThenChanged };
  for (const Table which : {Table::CreatedNow, Table::Committed, Table::CommittedThenChanged}) {
    SCOPED_TRACE(static_cast<int>(which));
    DirectoryEnv env;
    env.fill("other", 0, 10);
    if (which != Table::CreatedNow) {
      env.fill("t", 0, 1000);
      env.commit();
    }
    if (which != Table::Committed) env.fill("t", which == Table::CreatedNow ? 0 : 990, 1000);
    const std::vector<PageNumber> table_pages = env.pages("t");
    std::vector<bool> written_now;
    for (const PageNumber page : table_pages) written_now.push_back(env.allocator().uncommitted(page));
    const std::vector<PageNumber> freed_before = env.freed();

    EXPECT_TRUE(ok(env.dir().delete_table("t", TableKind::Normal)));

    const std::vector<PageNumber> freed = env.freed();
    const std::multiset<PageNumber> freed_set(freed.begin(), freed.end());
    // A page freed at once may already hold the directory's rewritten leaf.
    std::set<PageNumber> directory_pages;
    ok(DirectoryTree::create(env.dir().tree().get_root(), ReadHint::Default, TransactionGuard::untracked(),
                             env.allocator().mem())
           ->visit_all_pages([&](std::span<const PageNumber> path) -> std::expected<void, StorageError> {
             directory_pages.insert(path.back());
             return {};
           }));
    for (std::size_t i = 0; i < table_pages.size(); ++i) {
      EXPECT_TRUE(!env.allocator().uncommitted(table_pages[i]) || directory_pages.contains(table_pages[i]));
      EXPECT_EQ(freed_set.count(table_pages[i]), written_now[i] ? 0u : 1u) << fmt::format("{}", table_pages[i]);
    }
    if (which == Table::Committed) {
      EXPECT_TRUE(std::ranges::none_of(written_now, std::identity{}));
    } else {
      EXPECT_TRUE(std::ranges::count(written_now, true) > 0);
    }
    // No page is queued twice (the changed table's replaced pages were queued by the change).
    EXPECT_EQ(std::set<PageNumber>(freed.begin(), freed.end()).size(), freed.size());
    if (which == Table::CreatedNow) {
      EXPECT_EQ(freed, freed_before);
    }
    EXPECT_FALSE(env.dir().pending_table_updates().contains("t"));
    EXPECT_THAT(ok(env.dir().list_tables(TableKind::Normal)), ElementsAre("other"));
    EXPECT_FALSE(ok(env.dir().get_table_untyped("t", TableKind::Normal)));
  }
}

TEST(TableTree, DeleteTableOfAnAbsentNameOrTheOtherKindChangesNothing) {
  DirectoryEnv env;
  env.fill("t", 0, 10);
  ok(env.dir().get_or_create_table<u32, u64>("m", TableKind::Multimap));
  env.commit();
  const auto root_before = env.dir().tree().get_root();
  EXPECT_FALSE(ok(env.dir().delete_table("absent", TableKind::Normal)));
  EXPECT_EQ(error_text(env.dir().delete_table("t", TableKind::Multimap)), "t is not a multimap table");
  EXPECT_EQ(error_text(env.dir().delete_table("m", TableKind::Normal)), "m is a multimap table");
  EXPECT_EQ(env.dir().tree().get_root(), root_before);
  EXPECT_THAT(env.freed(), IsEmpty());
  EXPECT_TRUE(ok(env.dir().delete_table("m", TableKind::Multimap)));
  EXPECT_THAT(ok(env.dir().list_tables(TableKind::Multimap)), IsEmpty());
}

}  // namespace
}  // namespace tarn
