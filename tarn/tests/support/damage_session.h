#pragma once

// What a user does with a database file that may be damaged, and the checks
// that must hold whatever the damage: open it, read five tables fully and
// look some keys up, write to every table and commit, close, reopen and read
// again. Every step succeeds with consistent data or returns an error value;
// no exception escapes, and a commit that reports success leaves a file that
// opens with exactly what was committed.
//
// The five tables (the shape of the damaged-file fixtures):
//   nums   table     u64 -> u64
//   blobs  table     &str -> &[u8]
//   edges  multimap  u32 -> u64
//   fat    multimap  u32 -> u64 (some keys with hundreds of values)
//   aux    table     u32 -> &str

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarn/database.h"
#include "tarn/detail/base/base.h"

namespace tarn::testing {

inline constexpr std::size_t kFiveTables = 5;
inline constexpr std::array<std::string_view, kFiveTables> kFiveTableNames = {"nums", "blobs", "edges", "fat", "aux"};

// One table in byte form: stored key bytes -> stored value bytes (one value
// for a normal table, ascending for a multimap).
using TableContents = std::map<std::string, std::vector<std::string>>;

// All five tables; a table that does not exist is absent.
using FiveTableState = std::array<std::optional<TableContents>, kFiveTables>;

// Builds an image holding the five tables after `commits` commits of a
// seeded workload, closed cleanly; `states` receives the state after each
// commit (states[0] the empty one).
ByteVec build_five_table_image(std::uint64_t seed, std::size_t commits, std::vector<FiveTableState>* states);

// The outcome of reading one table.
struct TableRead {
  bool missing = false;                  // TableDoesNotExist
  std::optional<TableContents> contents;  // set when every read step succeeded
  std::string error;                     // the first error's text otherwise
};

struct SessionReport {
  // Broken rules: an exception, an error that is not a value of the expected
  // kind, inconsistent reads, a committed file that does not open or reads
  // back other than committed.
  std::vector<std::string> faults;
  bool opened = false;
  std::string open_error;  // when the first open failed
  bool committed = false;
  std::array<TableRead, kFiveTables> first_reads;
  std::array<TableRead, kFiveTables> final_reads;
  bool final_open_repaired = false;  // the reopen after the close ran the repair
};

// Runs the user's steps over `image`. When `known_states` is given, every
// table read successfully must equal that table in one state of the list,
// the same state for all tables of one read.
SessionReport run_user_session(ByteSpan image, const std::vector<FiveTableState>* known_states = nullptr);

}  // namespace tarn::testing
