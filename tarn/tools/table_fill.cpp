// The tables of a database file, one line each: entries, live bytes (keys
// and values as stored), pages (branch and leaf, and their bytes), the
// bytes the leaves use and the fill (used leaf bytes over leaf page bytes;
// a multimap table's value subtrees count among its leaves; its live bytes
// are not summed), the top tree's levels, its children per branch page and
// the branches' fill. Then the file: its length,
// the pages reachable from the last commit and what is left over.
//
//   table_fill FILE
//
// A measuring tool for the load benchmark, not a test. It reads the file
// through the engine's internals, so it opens the file as the only user.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "support/access.h"
#include "tarn/database.h"
#include "tarn/detail/tree_store/branch_page.h"
#include "tarn/detail/tree_store/leaf_page.h"
#include "tarn/detail/tree_store/page_layout.h"
#include "tarn/detail/tree_store/table_tree.h"

namespace {

struct Figures {
  std::uint64_t entries = 0;
  std::uint64_t live = 0;
  std::uint64_t branch_pages = 0;
  std::uint64_t leaf_pages = 0;
  std::uint64_t page_bytes = 0;
  std::uint64_t leaf_bytes = 0;
  std::uint64_t leaf_used = 0;
  std::size_t levels = 0;
  std::uint64_t top_branches = 0;
  std::uint64_t branch_children = 0;
  std::uint64_t branch_used = 0;
  std::uint64_t branch_bytes = 0;
};

template <class T>
T check(std::expected<T, tarn::StorageError> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error().message());
    std::exit(1);
  }
  return std::move(*result);
}

void check(std::expected<void, tarn::StorageError> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error().message());
    std::exit(1);
  }
}

// The figures of one table, its pages walked.
Figures table_figures(const tarn::InternalTableDefinition& def, bool multimap,
                      const std::shared_ptr<tarn::TransactionalMemory>& mem) {
  const std::size_t page_size = mem->get_page_size();
  Figures f;
  f.entries = def.length();
  const tarn::FixedWidth key_width = def.fixed_key_size();
  const auto top_branch = [&](tarn::PageNumber page) {
    auto bytes = check(mem->get_page(page, tarn::ReadHint::Committed), "read");
    if (std::to_integer<std::uint8_t>(bytes.memory()[0]) == tarn::LEAF) return;
    const tarn::BranchAccessor branch(bytes.memory(), key_width);
    ++f.top_branches;
    f.branch_children += branch.count_children();
    f.branch_used += branch.total_length();
    f.branch_bytes += page_size << page.page_order;
  };
  const tarn::FixedWidth value_width = def.fixed_value_size();
  // Pages: in a multimap table only the top tree's leaves have the table's widths.
  std::vector<tarn::PageNumber> top;
  if (def.root()) {
    check(tarn::UntypedBtree{def.root(), key_width, value_width, mem, tarn::ReadHint::Committed}.visit_all_pages(
              [&](std::span<const tarn::PageNumber> p) -> std::expected<void, tarn::StorageError> {
                top.push_back(p.back());
                f.levels = std::max(f.levels, p.size());
                top_branch(p.back());
                return {};
              }),
          "walk");
  }
  check(def.visit_all_pages(mem, tarn::ReadHint::Committed,
                            [&](std::span<const tarn::PageNumber> p) -> std::expected<void, tarn::StorageError> {
                              const tarn::PageNumber page = p.back();
                              auto bytes = check(mem->get_page(page, tarn::ReadHint::Committed), "read");
                              const std::size_t length = page_size << page.page_order;
                              f.page_bytes += length;
                              if (std::to_integer<std::uint8_t>(bytes.memory()[0]) != tarn::LEAF) {
                                ++f.branch_pages;
                                return {};
                              }
                              ++f.leaf_pages;
                              f.leaf_bytes += length;
                              // A value subtree's leaves hold the values as keys, with empty values.
                              const bool own = !multimap || std::find(top.begin(), top.end(), page) != top.end();
                              const tarn::LeafAccessor leaf(bytes.memory(), own ? key_width : value_width,
                                                            own ? value_width : tarn::FixedWidth(0));
                              if (leaf.num_pairs() > 0) f.leaf_used += leaf.total_length();
                              if (!multimap) f.live += leaf.length_of_pairs(0, leaf.num_pairs());
                              return {};
                            }),
        "walk");
  return f;
}

void print_row(const std::string& name, const Figures& f, bool multimap) {
  std::string fill = "-";
  if (f.leaf_bytes) fill = fmt::format("{:.0f}%", 100.0 * f.leaf_used / f.leaf_bytes);
  std::string fan_out = "-";
  std::string branch_fill = "-";
  if (f.top_branches) {
    fan_out = fmt::format("{:.0f}", double(f.branch_children) / double(f.top_branches));
    branch_fill = fmt::format("{:.0f}%", 100.0 * f.branch_used / f.branch_bytes);
  }
  fmt::print("{:<18} {:>10} {:>12} {:>8} {:>8} {:>10.1f} {:>6} {:>6} {:>7} {:>6}\n", name, f.entries,
             multimap ? std::string("-") : fmt::format("{}", f.live), f.leaf_pages, f.branch_pages,
             f.page_bytes / 1e6, fill, f.levels, fan_out, branch_fill);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: table_fill FILE\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  auto db = tarn::Database::create(path);
  if (!db) {
    fmt::print(stderr, "open {}: {}\n", path.string(), db.error().message());
    return 1;
  }
  const auto& mem = tarn::testing::Access::page_manager(*db);
  const auto tree = check(tarn::TableTree::create(mem->get_data_root(), tarn::ReadHint::Committed,
                                                  tarn::TransactionGuard::untracked(), mem),
                          "directory");
  const std::size_t page_size = mem->get_page_size();
  Figures total;
  std::uint64_t reachable = 0;  // bytes of every page the last commit's tables reach, directory included
  check(tree.visit_all_pages([&](std::span<const tarn::PageNumber> p) -> std::expected<void, tarn::StorageError> {
          reachable += std::uint64_t{page_size} << p.back().page_order;
          return {};
        }),
        "walk");
  fmt::print("{:<18} {:>10} {:>12} {:>8} {:>8} {:>10} {:>6} {:>6} {:>7} {:>6}\n", "table", "entries", "live bytes",
             "leaves", "branches", "MB", "fill", "levels", "fan-out", "bfill");
  for (const auto kind : {tarn::TableKind::Normal, tarn::TableKind::Multimap}) {
    for (const std::string& name : check(tree.list_tables(kind), "list")) {
      auto found = tree.get_table_untyped(name, kind);
      if (!found || !*found) {
        fmt::print(stderr, "table {} unreadable\n", name);
        return 1;
      }
      const bool multimap = kind == tarn::TableKind::Multimap;
      const Figures f = table_figures(**found, multimap, mem);
      print_row(name, f, multimap);
      total.entries += f.entries;
      total.page_bytes += f.page_bytes;
      total.leaf_pages += f.leaf_pages;
      total.branch_pages += f.branch_pages;
    }
  }
  const auto file_length = std::filesystem::file_size(path);
  // Where the pages in use sit: the file in twenty slices, with the pages
  // the last commit's tables and engine tables reach in each.
  {
    std::vector<std::uint64_t> used(20, 0);
    const auto count = [&](std::span<const tarn::PageNumber> p) -> std::expected<void, tarn::StorageError> {
      const tarn::PageNumber page = p.back();
      const std::uint64_t offset = (std::uint64_t{page.region} << 32) + (std::uint64_t{page.page_index} * page_size << page.page_order);
      used[std::min<std::uint64_t>(19, offset * 20 / file_length)] += page_size << page.page_order;
      return {};
    };
    check(tree.visit_all_pages(count), "walk");
    const auto system = check(tarn::TableTree::create(mem->get_system_root(), tarn::ReadHint::Committed,
                                                      tarn::TransactionGuard::untracked(), mem),
                              "system directory");
    check(system.visit_all_pages(count), "walk");
    std::string line;
    for (const std::uint64_t u : used) line += fmt::format(" {:.0f}%", 100.0 * u / (file_length / 20.0));
    fmt::print("pages in use by twentieths of the file:{}\n", line);
  }
  fmt::print("{:<18} {:>10} {:>12} {:>8} {:>8} {:>10.1f}\n", "all tables", total.entries, "", total.leaf_pages,
             total.branch_pages, total.page_bytes / 1e6);
  fmt::print("file {:.1f} MB: reachable pages {:.1f} MB (tables {:.1f} MB), the rest {:.1f} MB (engine tables, "
             "free space)\n",
             file_length / 1e6, reachable / 1e6, total.page_bytes / 1e6, (file_length - reachable) / 1e6);
  return 0;
}
