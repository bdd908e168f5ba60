// Damaged database files, each run through what a user does with a file:
// open (repairing when needed), read every table, write to every table and
// commit, close, reopen and read again. Whatever the damage, every step
// succeeds with consistent data or reports the damage as an error value.

#include <bit>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include "support/access.h"
#include "support/damage_session.h"
#include "support/db_fixture.h"
#include "support/fault_backend.h"
#include "support/page_store_fixture.h"
#include "tarn/detail/page_store/header.h"
#include "tarn/detail/page_store/page_manager.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

ByteVec read_gzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  ByteVec bytes;
  std::byte chunk[65536];
  while (true) {
    const int read = gzread(file, chunk, sizeof chunk);
    if (read < 0) {
      gzclose(file);
      throw std::runtime_error("cannot decompress " + path);
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  gzclose(file);
  return bytes;
}

ByteVec fixture(const std::string& name) {
  return read_gzip(std::string(TARN_TEST_DATA_DIR) + "/damaged-files/" + name + ".img.gz");
}

struct FixtureCase {
  const char* name;
  bool opens;  // whether the open must succeed
};

class DamagedFile : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DamagedFile, UserStepsGiveDataOrDamageReports) {
  const SessionReport report = run_user_session(fixture(GetParam().name));
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(report.opened, GetParam().opens) << report.open_error;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFile,
                         ::testing::Values(FixtureCase{"txn-id-near-max-terminate", false},
                                           // the system directory's root page: its tables are rebuilt
                                           FixtureCase{"zero-page-unreachable", true},
                                           FixtureCase{"read-leaf-type-byte-unreachable", true},
                                           FixtureCase{"text-key-not-utf8", true},
                                           FixtureCase{"insert-cache-inconsistency", true},
                                           FixtureCase{"system-root-length-mismatch-at-commit", true},
                                           FixtureCase{"commit-internal-error-loses-db", true},
                                           FixtureCase{"commit-bitmap-out-of-range-loses-db", true},
                                           FixtureCase{"truncated-needs-repair-io-error", false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Inserts into `blobs` values of growing size, up to larger than a small
// region, and commits: each step gives its result or reports damage, never
// an exception. The failures' texts, for the caller to judge.
std::vector<std::string> insert_large_values(ByteSpan image) {
  std::vector<std::string> failures;
  auto db = Database::create(in_memory_backend_with(image));
  if (!db) return {db.error().message()};
  auto txn = db->begin_write();
  if (!txn) return {txn.error().message()};
  {
    auto blobs = txn->open_table<std::string_view, ByteSpan>("blobs");
    if (!blobs) return {blobs.error().message()};
    for (const std::size_t size : {5000u, 300000u, 2000000u}) {
      const ByteVec value(size, std::byte{7});
      if (auto inserted = blobs->insert(fmt::format("large-{}", size), ByteSpan(value)); !inserted) {
        failures.push_back(inserted.error().message());
      }
    }
  }
  if (auto committed = std::move(*txn).commit(); !committed) failures.push_back(committed.error().message());
  return failures;
}

// Each failure reports damage, itself or as what poisoned the transaction.
void expect_damage_reports(const std::vector<std::string>& failures) {
  for (const std::string& failure : failures) {
    EXPECT_TRUE(failure.starts_with("DB corrupted: ") ||
                failure.starts_with("Transaction was poisoned by an earlier failure: DB corrupted: "))
        << failure;
  }
}

// A file that needs repair (its recovery flag set) rebuilds its layout from
// the file length and region_max_data_pages, a field no checksum covers.
// Damaged, it is refused where no file holds such a value; otherwise every
// step, an insert larger than a region included, gives data or reports damage.
TEST(DamagedHeader, RegionDataPageCountOfAFileThatNeedsRepair) {
  std::vector<FiveTableState> states;
  ByteVec image = build_five_table_image(5, 4, &states);
  image[9] |= std::byte{2};  // recovery required
  const std::uint32_t stored = load_le<std::uint32_t>(image, 20);
  struct Case {
    std::uint32_t pages;
    bool opens;
  };
  for (const Case c : {Case{100, false}, Case{255, false}, Case{1000, false}, Case{1048575, false},
                       Case{64, false},  // the repair's walk finds pages past the region's end
                       Case{128, true}, Case{256, true}, Case{512, true}, Case{65536, true}, Case{stored, true}}) {
    SCOPED_TRACE(c.pages);
    ByteVec damaged = image;
    store_le<std::uint32_t>(damaged, 20, c.pages);
    const SessionReport report = run_user_session(damaged, &states);
    for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(report.opened, c.opens) << report.open_error;
    if (!c.opens && !std::has_single_bit(c.pages)) {
      EXPECT_EQ(report.open_error, fmt::format("DB corrupted: Invalid region data page count: {}", c.pages));
    }
    std::vector<std::string> failures;
    EXPECT_NO_THROW(failures = insert_large_values(damaged));
    expect_damage_reports(failures);
    if (c.pages == stored) {
      EXPECT_TRUE(failures.empty()) << failures.front();
    }
  }
}

// The durable image after each commit of a seeded workload over a file of
// regions of 32 to 128 pages, never closed: what a crash leaves. Values of
// mixed sizes put pages of several orders in several regions.
std::vector<ByteVec> small_region_crash_images(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  const auto probe = probed.probe;
  probe->start_recording(ByteVec{});
  std::vector<ByteVec> images;
  auto db = ok(Database::create(std::move(probed.backend), {.region_size = (32u << (rng() % 3)) * DEFAULT_PAGE_SIZE}));
  for (int commit = 0; commit < 8; ++commit) {
    auto txn = ok(db.begin_write());
    for (const std::string_view name : {"a", "b", "c"}) {
      if (rng() % 2 != 0) continue;
      auto table = ok(txn.open_table<std::uint64_t, ByteSpan>(name));
      const std::size_t changes = rng() % 200;
      for (std::size_t i = 0; i < changes; ++i) {
        const std::uint64_t key = rng() % 1000;
        if (rng() % 4 == 0) {
          ok(table.remove(key));
          continue;
        }
        const ByteVec value(rng() % 3 == 0 ? rng() % 9000 : rng() % 300, std::byte{5});
        ok(table.insert(key, ByteSpan(value)));
      }
    }
    ok(std::move(txn).commit());
    images.push_back(probe->durable_image());
  }
  return images;
}

// The region size, unchecksummed, set smaller in a file that needs repair:
// the layout then puts later regions where pages of earlier ones lie. A page
// past its region's end is never read (its bytes are another region's, whose
// pages of other sizes the cache may hold), and one that a verified page
// names refuses the open. Every step gives data or reports damage, an insert
// too; seeds 4 and 34 met the cache's and the allocator's internal errors.
TEST(DamagedHeader, SmallerRegionSizeInACrashImage) {
  for (const std::uint64_t seed : {4u, 34u}) {
    const std::vector<ByteVec> images = small_region_crash_images(seed);
    for (std::size_t commit = 0; commit < images.size(); ++commit) {
      const ByteVec& image = images[commit];
      const std::uint32_t stored = load_le<std::uint32_t>(image, 20);
      for (std::uint32_t pages = 4; pages < stored; pages *= 2) {
        SCOPED_TRACE(fmt::format("seed {}, commit {}, {} pages a region for {}", seed, commit + 1, pages, stored));
        ByteVec damaged = image;
        store_le<std::uint32_t>(damaged, 20, pages);
        const SessionReport report = run_user_session(damaged);
        for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
        std::vector<std::string> failures;
        EXPECT_NO_THROW(failures = insert_large_values(damaged));
        expect_damage_reports(failures);
      }
    }
  }
}

// Where `page` lies in `image`.
ByteRange page_in(ByteSpan image, PageNumber page) {
  const DatabaseHeader header = stored_header(image).header;
  const std::uint64_t page_size = header.page_size;
  const std::uint64_t region_header = std::uint64_t{header.region_header_pages} * page_size;
  const std::uint64_t region_size = region_header + std::uint64_t{header.region_max_data_pages} * page_size;
  return page.address_range(page_size, region_size, region_header);
}

// The byte range of the data directory's root page in `image`.
ByteRange data_directory_root(ByteSpan image) {
  const std::optional<BtreeHeader> root = stored_header(image).header.primary_slot_header().data_root;
  if (!root) throw std::runtime_error("no data directory");
  return page_in(image, root->root);
}

// A layer above creates the tables it misses at open: a damaged directory
// must never read as one without the table.
TEST(DamagedDirectory, IsCorruptedNeverAMissingTable) {
  const ByteVec image = build_five_table_image(11, 3, nullptr);
  const ByteRange directory = data_directory_root(image);

  // Damage on disk before the open: the open refuses the file.
  ByteVec damaged = image;
  damaged[directory.start + 40] ^= std::byte{0x20};
  const auto refused = Database::create(in_memory_backend_with(damaged));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("DB corrupted: ")) << refused.error().message();

  // Damage that the running open reads from the backend for the first time.
  auto backend = in_memory_backend_with(image);
  InMemoryBackend& bytes = *backend;
  auto db = Database::create(std::move(backend));
  ASSERT_TRUE(db.has_value()) << db.error().message();
  ASSERT_TRUE(bytes.write(directory.start + 40, std::vector<std::byte>{std::byte{0x5A}}).has_value());
  Access::page_manager(*db)->cache().invalidate_cache_all();

  const std::string expected = fmt::format("DB corrupted: Page {} does not match the checksum its parent holds",
                                           stored_header(image).header.primary_slot_header().data_root->root);
  auto reader = db->begin_read();
  if (reader) {
    const auto table = reader->open_table<std::uint64_t, std::uint64_t>("nums");
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().message(), expected);
  } else {
    EXPECT_EQ(reader.error().message(), expected);
  }
  auto writer = db->begin_write();
  ASSERT_TRUE(writer.has_value()) << writer.error().message();
  for (const std::string_view name : {"nums", "not-there-yet"}) {
    const auto table = writer->open_table<std::uint64_t, std::uint64_t>(name);
    ASSERT_FALSE(table.has_value()) << name;
    EXPECT_EQ(table.error().message(), expected) << name;
  }
  EXPECT_FALSE(std::move(*writer).commit().has_value());
}

// A walk that leaves the read cache as it found it reads the same entries,
// and the same damage report, as an ordinary walk.
TEST(DamagedTable, AWalkReadOnceIsCheckedLikeAnyOther) {
  TestDb env;
  {
    auto txn = ok(env.db().begin_write());
    for (const std::string_view name : {"clean", "nums"}) {
      auto table = ok(txn.open_table<std::uint64_t, std::uint64_t>(name));
      for (std::uint64_t i = 0; i < 3000; ++i) ASSERT_OK(table.insert(i, i * 7));
    }
    ASSERT_OK(std::move(txn).commit());
  }
  const std::vector<PageNumber> pages = env.table_pages("nums", TableKind::Normal);
  ASSERT_GT(pages.size(), 2u);
  const ByteVec image = env.probe().durable_image();
  auto backend = in_memory_backend_with(image);
  InMemoryBackend& bytes = *backend;
  auto probed = probe_backend(std::move(backend));
  auto db = ok(Database::create(std::move(probed.backend)));
  const auto bytes_read = [&] { return probed.probe->calls()[BackendOp::Read]; };
  const ByteRange leaf = page_in(image, pages.back());
  ASSERT_TRUE(bytes.write(leaf.start + 100, std::vector<std::byte>{std::byte{0x5A}}).has_value());
  PagedCachedFile& cache = Access::page_manager(db)->cache();
  cache.invalidate_cache_all();

  const auto walk = [](Range<std::uint64_t, std::uint64_t> range) {
    std::vector<std::uint64_t> seen;
    std::string failure;
    for (;;) {
      auto entry = range.next();
      if (!entry) {
        failure = entry.error().message();
        break;
      }
      if (!*entry) break;
      seen.push_back((*entry)->second.value());
    }
    return std::pair(seen, failure);
  };
  auto read = ok(db.begin_read());
  for (const std::string_view name : {"clean", "nums"}) {
    auto table = ok(read.open_table<std::uint64_t, std::uint64_t>(name));
    const std::uint64_t cached = cache.read_cache_bytes();
    const auto once = walk(ok(table.range_read_once(KeyRange<std::uint64_t>::all())));
    EXPECT_EQ(cache.read_cache_bytes(), cached) << name << ": pages read once are not cached";
    const auto ordinary = walk(ok(table.range(KeyRange<std::uint64_t>::all())));
    EXPECT_EQ(once, ordinary) << name;
    if (name == "clean") {
      EXPECT_GT(cache.read_cache_bytes(), cached) << "an ordinary walk caches";
      EXPECT_EQ(once.first.size(), 3000u);
      EXPECT_EQ(once.second, "");
    } else {
      EXPECT_TRUE(once.second.starts_with("DB corrupted: ")) << once.second;
      EXPECT_LT(once.first.size(), 3000u);
    }
    // Pages now cached are served from the cache to a walk read once.
    const std::uint64_t reads = bytes_read();
    EXPECT_EQ(walk(ok(table.range_read_once(KeyRange<std::uint64_t>::all()))), ordinary) << name;
    if (name == "clean") {
      EXPECT_EQ(bytes_read(), reads) << name;
    }
  }
}

// Overwrites `text` where it stands in a page of the running transaction
// with bytes that are not UTF-8.
void garble(TestDb& env, std::string_view text) {
  const auto& mem = Access::page_manager(env.db());
  for (std::uint32_t index = 0; index < 256; ++index) {
    const PageNumber page(0, index, 0);
    std::string bytes;  // a copy: the page's buffer must not be shared while it is changed
    {
      const auto read = mem->get_page(page, ReadHint::Default);
      if (!read) continue;
      bytes = std::string(as_string_view(read->memory()));
    }
    const auto at = bytes.find(text);
    if (at == std::string::npos) continue;
    env.damage(page, at, ByteVec(text.size(), std::byte{0xFF}));
    return;
  }
  FAIL() << "no page holds " << text;
}

// Text that is not UTF-8 on pages whose checksums hold (a crafted file) is
// Corrupted where a table hands it out; a search that passes it neither
// throws nor finds it.
TEST(DamagedText, InvalidUtf8IsCorruptedNeverAnException) {
  TestDb env;
  {
    auto txn = ok(env.db().begin_write());
    ASSERT_OK(txn.open_table<std::string_view, std::string_view>("words"));
    ASSERT_OK(txn.open_multimap_table<std::string_view, std::uint64_t>("tags"));
    ASSERT_OK(std::move(txn).commit());
  }
  {
    // Damaged in the pages of the running transaction, before its commit
    // computes their checksums: the file verifies.
    auto txn = ok(env.db().begin_write());
    {
      auto words = ok(txn.open_table<std::string_view, std::string_view>("words"));
      ASSERT_OK(words.insert("apple", "green"));
      ASSERT_OK(words.insert("melon", "yellow"));
      auto tags = ok(txn.open_multimap_table<std::string_view, std::uint64_t>("tags"));
      ASSERT_OK(tags.insert("alpha", 1));
    }
    for (const std::string_view text : {"green", "melon", "alpha"}) garble(env, text);
    ASSERT_OK(std::move(txn).commit());
  }
  env.reopen();

  const std::string damaged = "DB corrupted: Stored text is not valid UTF-8";
  auto read = ok(env.db().begin_read());
  auto words = ok(read.open_table<std::string_view, std::string_view>("words"));
  const auto apple = words.get("apple");
  ASSERT_FALSE(apple.has_value());
  EXPECT_EQ(apple.error().message(), damaged);
  const auto melon = words.get("melon");  // the search passes the damaged key
  ASSERT_OK(melon);
  EXPECT_FALSE(melon->has_value());
  auto scan = ok(words.range(KeyRange<std::string_view>::all()));
  const auto first = scan.next();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), damaged);
  auto backwards = ok(words.range(KeyRange<std::string_view>::all()));
  const auto last = backwards.next_back();
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().message(), damaged);

  auto tags = ok(read.open_multimap_table<std::string_view, std::uint64_t>("tags"));
  auto keys = ok(tags.range(KeyRange<std::string_view>::all()));
  const auto tag = keys.next();
  ASSERT_FALSE(tag.has_value());
  EXPECT_EQ(tag.error().message(), damaged);

  // A writer meets the same damage as an error value.
  auto txn = ok(env.db().begin_write());
  {
    auto writable = ok(txn.open_table<std::string_view, std::string_view>("words"));
    const auto replaced = writable.insert("apple", "red");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), damaged);
  }
  EXPECT_FALSE(std::move(txn).commit().has_value());
}

}  // namespace
}  // namespace tarn::testing
