/*
 * Supports crash tests with a precomputed commit workload and with ways to inspect a database from
 * outside. The workload draws its changes and the expected table after each commit up front, so
 * apply() only replays them. A table read back as a map can then be located among those states by
 * matching_state. Checksums and page allocation are examined below the transaction layer, through
 * the page manager's roots and allocators.
 */
#include "lumora_base/testing/expected.h"
#include "support/access.h"
#include "support/db_fixture.h"

#include <random>
#include <stdexcept>

#include "support/fault_backend.h"
#include "tarn/detail/tree_store/table_tree.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {

std::expected<Database, DatabaseError> open_image(ByteSpan image) {
  return Database::create(in_memory_backend_with(image));
}

TableModel read_table(const Database& db, std::string_view name) {
  auto txn = ok(db.begin_read());
  auto table = txn.open_table<std::uint64_t, std::uint64_t>(name);
  if (!table) {
    // A missing table reads as an empty map, so a database before its first commit equals the
    // workload's state 0.
    if (table.error().is<TableError::TableDoesNotExist>()) return {};
    throw std::runtime_error("open_table: " + table.error().message());
  }
  auto range = ok(table->range(KeyRange<std::uint64_t>::all()));
  TableModel out;
  while (true) {
    auto entry = ok(range.next());
    if (!entry) break;
    out.emplace(entry->first.value(), entry->second.value());
  }
  return out;
}

bool checksums_verify(const Database& db) {
  const auto& mem = testing::Access::page_manager(db);
  for (const auto& root : {mem->get_data_root(), mem->get_system_root()}) {
    auto directory = ok(TableTree::create(root, ReadHint::Default, TransactionGuard::untracked(), mem));
    auto verified = ok(directory.verify_checksums());
    if (!verified) return false;
  }
  return true;
}

// Pages start out as allocated and are cleared when a free block of any order covers them. Page 5
// is looked up as block 5 at order 0, block 2 at order 1 (pages 4 and 5) and block 1 at order 2
// (pages 4 to 7).
std::vector<std::vector<bool>> allocated_pages(TransactionalMemory& mem) {
  return mem.with_state([](InMemoryState& state) {
    std::vector<std::vector<bool>> regions;
    for (const BuddyAllocator& region : state.allocators.value().region_allocators) {
      std::vector<bool> used(region.len(), true);
      for (std::uint32_t page = 0; page < region.len(); ++page) {
        for (std::uint8_t order = 0; order <= region.max_order(); ++order) {
          // The length test comes first, so is_free_at is only asked about blocks that the bitmap
          // of this order has.
          if ((page >> order) < region.free_bitmap(order).len() && region.is_free_at(page >> order, order)) {
            used[page] = false;
            break;
          }
        }
      }
      regions.push_back(std::move(used));
    }
    return regions;
  });
}

CommitWorkload::CommitWorkload(std::size_t commits, std::size_t keys_per_commit) {
  std::mt19937_64 rng(commits * 1000 + keys_per_commit);
  states_.emplace_back();
  for (std::size_t i = 1; i <= commits; ++i) {
    Change change;
    TableModel state = states_.back();
    for (std::size_t j = 0; j < keys_per_commit; ++j) {
      // With 24 keys per commit the keys lie in 0 to 191, so later commits overwrite earlier
      // entries.
      const std::uint64_t key = rng() % (keys_per_commit * 8);
      // The value tells where it was written: 3005 is put 5 of commit 3. A key drawn twice keeps
      // the later value, in the model as in the table.
      change.puts.emplace_back(key, i * 1000 + j);
      state[key] = i * 1000 + j;
    }
    // Removals follow the puts and may hit a key just written; apply() must keep this order to
    // reach the same state.
    for (std::size_t j = 0; j < keys_per_commit / 4; ++j) {
      const std::uint64_t key = rng() % (keys_per_commit * 8);
      change.removes.push_back(key);
      state.erase(key);
    }
    changes_.push_back(std::move(change));
    states_.push_back(std::move(state));
  }
}

std::expected<void, std::string> CommitWorkload::apply(const Database& db, std::size_t i, bool durable) const {
  // An i of 0 or beyond the last commit makes at() throw std::out_of_range instead of returning an
  // error text.
  const Change& change = changes_.at(i - 1);
  auto txn = db.begin_write();
  if (!txn) return std::unexpected("begin_write: " + txn.error().message());
  txn->set_durability(durable);
  {
    auto table = txn->open_table<std::uint64_t, std::uint64_t>(kWorkloadTable);
    if (!table) return std::unexpected("open_table: " + table.error().message());
    for (const auto& [key, value] : change.puts) {
      if (auto put = table->insert(key, value); !put) return std::unexpected("insert: " + put.error().message());
    }
    for (const std::uint64_t key : change.removes) {
      if (auto removed = table->remove(key); !removed) return std::unexpected("remove: " + removed.error().message());
    }
  }
  if (auto committed = std::move(*txn).commit(); !committed) {
    return std::unexpected("commit: " + committed.error().message());
  }
  return {};
}

std::optional<std::size_t> matching_state(const std::vector<TableModel>& states, const TableModel& actual,
                                          std::size_t from, std::size_t to) {
  // Returns the lowest matching index when several states are equal. A `to` past the end is cut
  // off at the last state.
  for (std::size_t i = from; i <= to && i < states.size(); ++i) {
    if (states[i] == actual) return i;
  }
  return std::nullopt;
}

}  // namespace tarn::testing
