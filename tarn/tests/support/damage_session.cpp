/*
 * Checks how a database behaves when its file may be damaged. One half builds an image from a
 * seeded workload and keeps a plain map model of the contents after each commit; the other replays
 * a user's steps on an image. A Session runs those steps and appends broken rules to the report it
 * was given, while an error that reports damage only ends the current step. Contents are compared
 * as stored bytes, so scans, lookups, models and freshly written entries share one form. The
 * backend's probe supplies the synced bytes, from which the file is opened again and compared with
 * the first reads plus the committed writes.
 */
#include "support/damage_session.h"

#include <algorithm>
#include <exception>
#include <random>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "support/fault_backend.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The values index the state, read and written arrays and also kFiveTableNames, so their order
// must stay that of the names: kFat is 3, and kFiveTableNames[3] is "fat". The enum is unscoped so
// that a value converts to an index by itself.
enum TableIndex : std::size_t { kNums = 0, kBlobs, kEdges, kFat, kAux };

std::string bytes_of(ByteSpan bytes) { return std::string(as_string_view(bytes)); }

// Encodes a typed value as the engine stores it, so that a model entry compares equal to the bytes
// a scan returns.
template <class T>
std::string stored(const typename ValueTraits<T>::SelfType& item) {
  // The copy is made within the same full expression, while a temporary that as_bytes may return
  // is still alive.
  return bytes_of(ByteSpan(ValueTraits<T>::as_bytes(item)));
}

// An error value is acceptable when it reports damage (or a refusal that
// damage found earlier caused).
bool is_damage_report(const std::string& text) {
  // The prefixes are matched at the start of the text, so an error that only mentions corruption
  // further on is still a fault.
  return text.starts_with("DB corrupted: ") ||
         text.starts_with("Transaction was poisoned by an earlier failure: DB corrupted: ");
}

// Keeps only a reference to the report, which must outlive the session.
class Session {
 public:
  explicit Session(SessionReport& report) : report_(report) {}

  void fault(std::string what) { report_.faults.push_back(std::move(what)); }

  // Records an error value of `step`; false when there was one.
  template <class T, class E>
  bool check(const std::expected<T, E>& result, std::string_view step, std::string* error = nullptr) {
    if (result) return true;
    const std::string text = result.error().message();
    if (!is_damage_report(text)) fault(fmt::format("{}: error that is not a damage report: {}", step, text));
    // Only the first error is kept, because a later failure finds the string already filled.
    if (error != nullptr && error->empty()) *error = fmt::format("{}: {}", step, text);
    return false;
  }

  // Reads a table forwards and backwards, then looks up a sample of its keys. An error value ends
  // the read with `contents` unset, while a disagreement is recorded as a fault and the forward
  // scan's contents are still returned.
  template <Key K, Value V>
  TableRead read_normal(const ReadTransaction& txn, std::string_view name) {
    TableRead out;
    auto table = txn.open_table<K, V>(name);
    if (!table) {
      // A missing table is a normal outcome and is sorted out before check(), which would record
      // any error that is not a damage report as a fault.
      if (table.error().template is<TableError::TableDoesNotExist>()) {
        out.missing = true;
        return out;
      }
      check(table, fmt::format("open {}", name), &out.error);
      return out;
    }
    TableContents forward;
    std::vector<std::pair<std::string, std::string>> backward;
    {
      auto range = table->range(KeyRange<K>::all());
      if (!check(range, fmt::format("range {}", name), &out.error)) return out;
      while (true) {
        auto entry = range->next();
        if (!check(entry, fmt::format("scan {}", name), &out.error)) return out;
        if (!*entry) break;
        // Appending instead of assigning makes a repeated key visible: a key yielded twice gives
        // one map entry with two values, which the comparison with the backward scan rejects.
        forward[bytes_of((*entry)->first.bytes())].push_back(bytes_of((*entry)->second.bytes()));
      }
    }
    {
      auto range = table->range(KeyRange<K>::all());
      if (!check(range, fmt::format("range {}", name), &out.error)) return out;
      while (true) {
        auto entry = range->next_back();
        if (!check(entry, fmt::format("backward scan {}", name), &out.error)) return out;
        if (!*entry) break;
        backward.emplace_back(bytes_of((*entry)->first.bytes()), bytes_of((*entry)->second.bytes()));
      }
    }
    std::reverse(backward.begin(), backward.end());
    // Entries are matched by key lookup because the map sorts by bytes, not by number. As
    // little-endian u64 keys, 256 starts with bytes 0, 1 and comes before 1, which starts with 1,
    // 0.
    bool consistent = backward.size() == forward.size();
    for (std::size_t i = 0; consistent && i < backward.size(); ++i) {
      const auto found = forward.find(backward[i].first);
      consistent = found != forward.end() && found->second == std::vector<std::string>{backward[i].second};
    }
    if (!consistent) fault(fmt::format("{}: forward and backward scans disagree", name));
    if (table->len() != forward.size()) {
      fault(fmt::format("{}: length {} but {} entries", name, table->len(), forward.size()));
    }
    std::size_t looked_up = 0;
    for (const auto& [key, values] : forward) {
      // Samples the entries at positions 0, 7, 14 and so on, so a table that is not empty gets at
      // least one lookup; 20 entries give three.
      if (looked_up++ % 7 != 0) continue;
      auto found = table->get(ValueTraits<K>::from_bytes(as_byte_span(key)));
      if (!check(found, fmt::format("get {}", name), &out.error)) return out;
      if (!*found || bytes_of((*found)->bytes()) != values.front()) {
        fault(fmt::format("{}: a scanned key is not found by a lookup", name));
      }
    }
    // Set only here, after the last step that can return an error, so a caller can take filled
    // contents as a read that ran to its end.
    out.contents = std::move(forward);
    return out;
  }

  // The multimap counterpart of read_normal: it has no backward scan, but checks the value count
  // of each key, the total length and the order of looked-up values.
  TableRead read_multimap(const ReadTransaction& txn, std::string_view name) {
    TableRead out;
    auto table = txn.open_multimap_table<u32, u64>(name);
    if (!table) {
      if (table.error().is<TableError::TableDoesNotExist>()) {
        out.missing = true;
        return out;
      }
      check(table, fmt::format("open {}", name), &out.error);
      return out;
    }
    TableContents contents;
    u64 total = 0;
    {
      auto range = table->range(KeyRange<u32>::all());
      if (!check(range, fmt::format("range {}", name), &out.error)) return out;
      while (true) {
        auto entry = range->next();
        if (!check(entry, fmt::format("scan {}", name), &out.error)) return out;
        if (!*entry) break;
        auto& values = contents[bytes_of((*entry)->first.bytes())];
        // Taken before the values are drained, so it is the count the entry announced. If a key
        // came up twice with two values each, the second pass would compare 2 with the 4 collected
        // so far and record a fault.
        const u64 count = (*entry)->second.len();
        while (true) {
          auto value = (*entry)->second.next();
          if (!check(value, fmt::format("values of {}", name), &out.error)) return out;
          if (!*value) break;
          values.push_back(bytes_of((*value)->bytes()));
        }
        if (count != values.size()) fault(fmt::format("{}: a key counts {} values but has {}", name, count, values.size()));
        // The table's length is compared with the number of values, not of keys: two keys with
        // three values each make 6.
        total += values.size();
      }
    }
    if (table->len() != total) fault(fmt::format("{}: length {} but {} values", name, table->len(), total));
    std::size_t looked_up = 0;
    for (const auto& [key, values] : contents) {
      if (looked_up++ % 5 != 0) continue;
      auto found = table->get(ValueTraits<u32>::from_bytes(as_byte_span(key)));
      if (!check(found, fmt::format("get {}", name), &out.error)) return out;
      std::vector<std::string> got;
      while (true) {
        auto value = found->next();
        if (!check(value, fmt::format("values of {}", name), &out.error)) return out;
        if (!*value) break;
        got.push_back(bytes_of((*value)->bytes()));
      }
      // Vector equality also compares the order, so a lookup must yield the values in the sequence
      // the scan gave.
      if (got != values) fault(fmt::format("{}: a lookup disagrees with the scan", name));
    }
    out.contents = std::move(contents);
    return out;
  }

  // All five tables are read in one transaction, and so from one snapshot, which matches_one_state
  // relies on. A failure in one table does not stop the reading of the others.
  std::array<TableRead, kFiveTables> read_all(const Database& db) {
    std::array<TableRead, kFiveTables> reads;
    auto txn = db.begin_read();
    if (!check(txn, "begin_read")) {
      for (auto& read : reads) read.error = "begin_read failed";
      return reads;
    }
    reads[kNums] = read_normal<u64, u64>(*txn, "nums");
    reads[kBlobs] = read_normal<std::string_view, ByteSpan>(*txn, "blobs");
    reads[kEdges] = read_multimap(*txn, "edges");
    reads[kFat] = read_multimap(*txn, "fat");
    reads[kAux] = read_normal<u32, std::string_view>(*txn, "aux");
    return reads;
  }

  // Inserts a few new entries into each chosen table; what was written goes
  // to `written`. False when a step failed (the transaction is then not committed).
  bool write_tables(WriteTransaction& txn, const std::array<bool, kFiveTables>& chosen, u64 round,
                    std::array<TableContents, kFiveTables>& written) {
    const auto step = [&](auto&& result, std::string_view what) { return check(result, what); };
    if (chosen[kNums]) {
      auto table = txn.open_table<u64, u64>("nums");
      if (!step(table, "open nums for writing")) return false;
      for (u64 i = 0; i < 3; ++i) {
        // Lies far above the keys below 2000 that build_five_table_image uses. Round 1 writes 2^50
        // + 16 to 18 and round 2 writes 2^50 + 32 to 34, so the rounds never share a key.
        const u64 key = (u64{1} << 50) + round * 16 + i;
        if (!step(table->insert(key, key * 3), "insert nums")) return false;
        written[kNums][stored<u64>(key)] = {stored<u64>(key * 3)};
      }
    }
    if (chosen[kBlobs]) {
      auto table = txn.open_table<std::string_view, ByteSpan>("blobs");
      if (!step(table, "open blobs for writing")) return false;
      for (u64 i = 0; i < 3; ++i) {
        const std::string key = fmt::format("zz-written-{}-{}", round, i);
        // The three values are 40, 540 and 1040 bytes long, filled with a, b and c.
        const std::string value(40 + i * 500, static_cast<char>('a' + i));
        if (!step(table->insert(key, as_byte_span(value)), "insert blobs")) return false;
        written[kBlobs][key] = {value};
      }
    }
    for (const std::size_t index : {std::size_t{kEdges}, std::size_t{kFat}}) {
      if (!chosen[index]) continue;
      auto table = txn.open_multimap_table<u32, u64>(kFiveTableNames[index]);
      if (!step(table, "open multimap for writing")) return false;
      for (u64 i = 0; i < 4; ++i) {
        // The key does not depend on i, so a round adds the four values 0, 11, 22 and 33 to a
        // single key, 3000001 in round 1.
        const u32 key = 3'000'000 + static_cast<u32>(round);
        if (!step(table->insert(key, i * 11), "insert multimap")) return false;
        written[index][stored<u32>(key)].push_back(stored<u64>(i * 11));
      }
    }
    if (chosen[kAux]) {
      auto table = txn.open_table<u32, std::string_view>("aux");
      if (!step(table, "open aux for writing")) return false;
      for (u64 i = 0; i < 3; ++i) {
        const u32 key = 3'000'000 + static_cast<u32>(round * 16 + i);
        const std::string value = fmt::format("written {}", i);
        if (!step(table->insert(key, value), "insert aux")) return false;
        written[kAux][stored<u32>(key)] = {value};
      }
    }
    return true;
  }

  // One write transaction over the chosen tables; true when it committed.
  bool write_and_commit(const Database& db, const std::array<bool, kFiveTables>& chosen, u64 round,
                        std::array<TableContents, kFiveTables>& written) {
    auto txn = db.begin_write();
    if (!check(txn, "begin_write")) return false;
    // Collected apart from `written`, so a failed write or commit leaves the caller's record of
    // committed entries untouched.
    std::array<TableContents, kFiveTables> attempt;
    if (!write_tables(*txn, chosen, round, attempt)) {
      (void)std::move(*txn).abort();
      return false;
    }
    if (!check(std::move(*txn).commit(), "commit")) return false;
    written = std::move(attempt);
    return true;
  }

  SessionReport& report_;
};

// The state of `known` that every read table matches, if any.
bool matches_one_state(const std::array<TableRead, kFiveTables>& reads, const std::vector<FiveTableState>& known) {
  // A table whose read failed is neither missing nor filled and so matches any state; if all five
  // failed, the first known state already matches. An empty list matches nothing.
  for (const FiveTableState& state : known) {
    bool all = true;
    for (std::size_t t = 0; t < kFiveTables && all; ++t) {
      if (reads[t].missing) {
        // An absent table and an existing empty one are different: a missing table only matches a
        // state that has no value for it.
        all = !state[t].has_value();
      } else if (reads[t].contents) {
        all = state[t].has_value() && *state[t] == *reads[t].contents;
      }
    }
    if (all) return true;
  }
  return false;
}

// Orders stored u64 values by number, which comparing the strings would not do. Both strings must
// hold at least the eight bytes that are loaded.
bool numeric_less(const std::string& a, const std::string& b) {
  return load_le<u64>(as_byte_span(a), 0) < load_le<u64>(as_byte_span(b), 0);
}

// Applies committed writes to a model the way the table does: a normal table replaces the value of
// a key, a multimap forms the union. Values 5 and 11 merged with 0, 11, 22 and 33 become 0, 5, 11,
// 22, 33.
void merge(TableContents& into, const TableContents& written, bool multimap) {
  for (const auto& [key, values] : written) {
    auto& target = into[key];
    if (!multimap) {
      target = values;
      continue;
    }
    for (const auto& value : values) target.push_back(value);
    std::sort(target.begin(), target.end(), numeric_less);
    // std::unique only drops neighbouring duplicates, so the sort has to come first.
    target.erase(std::unique(target.begin(), target.end()), target.end());
  }
}

}  // namespace

// Applies each random operation to the database and to `state` side by side. A non-null `states`
// gains commits + 1 entries, and any error value is thrown as std::runtime_error.
ByteVec build_five_table_image(std::uint64_t seed, std::size_t commits, std::vector<FiveTableState>* states) {
  ProbedBackend probed = probe_backend(std::make_unique<InMemoryBackend>());
  // Taken before the backend is moved into the database, because the probe is still needed after
  // the database has closed.
  const auto probe = probed.probe;
  probe->start_recording();
  std::mt19937_64 rng(seed);
  FiveTableState state;
  if (states != nullptr) states->push_back(state);
  {
    auto db = Database::create(std::move(probed.backend));
    if (!db) throw std::runtime_error(db.error().message());
    for (std::size_t c = 0; c < commits; ++c) {
      auto txn = db->begin_write();
      if (!txn) throw std::runtime_error(txn.error().message());
      const auto must = [](auto&& result) {
        if (!result) throw std::runtime_error(result.error().message());
        // A result without a value, such as a void one, has nothing to move out, so the return is
        // compiled only for the others.
        if constexpr (!std::is_void_v<typename std::remove_cvref_t<decltype(result)>::value_type>) {
          return std::move(*result);
        }
      };
      // Each commit opens all five tables for writing, so from the first commit on they exist in
      // the model even when one holds no entries.
      for (auto& table : state)
        if (!table) table.emplace();
      {
        auto nums = must(txn->open_table<u64, u64>("nums"));
        const std::size_t count = 20 + rng() % 200;
        for (std::size_t i = 0; i < count; ++i) {
          // Keys come from a range of 2000, so later operations often hit earlier keys and
          // overwrite or remove them. Removing an absent key changes neither side.
          const u64 key = rng() % 2000;
          if (rng() % 5 == 0) {
            must(nums.remove(key));
            (*state[kNums]).erase(stored<u64>(key));
          } else {
            const u64 value = rng();
            must(nums.insert(key, value));
            (*state[kNums])[stored<u64>(key)] = {stored<u64>(value)};
          }
        }
      }
      {
        auto blobs = must(txn->open_table<std::string_view, ByteSpan>("blobs"));
        const std::size_t count = 5 + rng() % 30;
        for (std::size_t i = 0; i < count; ++i) {
          const std::string key = fmt::format("blob-{:05}", rng() % 300);
          // Lengths run from 0 to 1499, so empty values occur too.
          std::string value(rng() % 1500, '\0');
          for (auto& c : value) c = static_cast<char>(rng());
          must(blobs.insert(key, as_byte_span(value)));
          (*state[kBlobs])[key] = {value};
        }
      }
      for (const std::size_t index : {std::size_t{kEdges}, std::size_t{kFat}}) {
        auto table = must(txn->open_multimap_table<u32, u64>(kFiveTableNames[index]));
        const bool fat = index == kFat;
        // The fat table gets 150 to 449 operations over 6 keys, the other 30 to 129 over 400 keys,
        // so values pile up on few keys only in the first.
        const std::size_t count = fat ? 150 + rng() % 300 : 30 + rng() % 100;
        for (std::size_t i = 0; i < count; ++i) {
          const u32 key = static_cast<u32>(fat ? rng() % 6 : rng() % 400);
          const u64 value = rng() % 100000;
          // Creates an empty entry for a new key. It never stays empty, because the removal below
          // requires existing values and an insert follows otherwise.
          auto& values = (*state[index])[stored<u32>(key)];
          if (!fat && rng() % 6 == 0 && !values.empty()) {
            // The values are kept ascending, so this is the smallest one, decoded back to a number
            // for the typed call.
            const u64 gone = load_le<u64>(as_byte_span(values.front()), 0);
            must(table.remove(key, gone));
            values.erase(values.begin());
            // A key without values must leave the model, since a scan is compared with it entry by
            // entry. The erase also ends the life of `values`, which must not be used afterwards.
            if (values.empty()) (*state[index]).erase(stored<u32>(key));
            continue;
          }
          must(table.insert(key, value));
          values.push_back(stored<u64>(value));
          std::sort(values.begin(), values.end(), numeric_less);
          // A multimap holds each value once per key, so inserting an existing pair must leave the
          // model unchanged.
          values.erase(std::unique(values.begin(), values.end()), values.end());
        }
      }
      {
        auto aux = must(txn->open_table<u32, std::string_view>("aux"));
        const std::size_t count = 10 + rng() % 60;
        for (std::size_t i = 0; i < count; ++i) {
          const u32 key = static_cast<u32>(rng() % 500);
          const std::string value = fmt::format("aux value {} {}", rng() % 1000, std::string(rng() % 80, 'x'));
          must(aux.insert(key, value));
          (*state[kAux])[stored<u32>(key)] = {value};
        }
      }
      must(std::move(*txn).commit());
      if (states != nullptr) states->push_back(state);
    }
  }
  // Taken after the block above has closed the database, so that what the close synced is part of
  // the image.
  return probe->durable_image();
}

// Returns what happened as a report instead of throwing. An image that is refused with a damage
// report at the first open gives a report with no faults.
SessionReport run_user_session(ByteSpan image, const std::vector<FiveTableState>* known_states) {
  SessionReport report;
  Session session(report);
  try {
    ProbedBackend probed = probe_backend(in_memory_backend_with(image));
    const auto probe = probed.probe;
    // The recording starts from a copy of the image because the backend already holds those bytes.
    probe->start_recording(ByteVec(image.begin(), image.end()));
    std::array<TableContents, kFiveTables> written;
    {
      auto db = Database::create(std::move(probed.backend));
      if (!session.check(db, "open")) {
        report.open_error = db.error().message();
        return report;
      }
      report.opened = true;
      report.first_reads = session.read_all(*db);
      if (known_states != nullptr && !matches_one_state(report.first_reads, *known_states)) {
        session.fault("the tables read do not match any committed state");
      }
      std::array<bool, kFiveTables> all;
      all.fill(true);
      report.committed = session.write_and_commit(*db, all, 1, written);
      if (!report.committed) {
        // Writes to the tables that read back sound must still be possible.
        std::array<bool, kFiveTables> sound;
        // Tables that were missing are left out along with those that failed. The retry uses round
        // 2, so its keys differ from those of the first attempt.
        for (std::size_t t = 0; t < kFiveTables; ++t) sound[t] = report.first_reads[t].contents.has_value();
        report.committed = session.write_and_commit(*db, sound, 2, written);
      }
      if (report.committed) {
        // A power cut right after the commit: the file must still open.
        auto cut = Database::create(in_memory_backend_with(probe->durable_image()));
        // Here even a damage report is a fault, because the commit had reported success.
        if (!cut) session.fault(fmt::format("after a power cut the committed file does not open: {}", cut.error().message()));
      }
    }
    // What survives the close (or, after a failure, a power cut).
    const ByteVec after = probe->durable_image();
    // From here on a failed open is a fault whether or not anything was committed, since the image
    // did open the first time.
    auto db = Database::create(in_memory_backend_with(after),
                               {.repair_callback = [&report](RepairSession&) { report.final_open_repaired = true; }});
    if (!db) {
      session.fault(fmt::format("the file no longer opens: {}", db.error().message()));
      return report;
    }
    report.final_reads = session.read_all(*db);
    for (std::size_t t = 0; t < kFiveTables; ++t) {
      const TableRead& before = report.first_reads[t];
      const TableRead& now = report.final_reads[t];
      // A table that failed in the first read gives no baseline to compare with and is skipped.
      if (!before.contents && !before.missing) continue;
      if (!now.contents && !now.missing) {
        session.fault(fmt::format("{} read before the commit but fails after reopening: {}", kFiveTableNames[t],
                                  now.error));
        continue;
      }
      std::optional<TableContents> expected = before.contents;
      // Stays empty without a successful commit, so the table must then read back as before. A
      // table that was missing starts from empty contents once something was written to it.
      if (!written[t].empty()) {
        if (!expected) expected.emplace();
        merge(*expected, written[t], t == kEdges || t == kFat);
      }
      // Compares optionals: a table that was missing and not written must still be missing, and
      // one that had contents must not have vanished.
      if (expected != now.contents) {
        session.fault(fmt::format("{} after reopening differs from what was committed", kFiveTableNames[t]));
      }
    }
  } catch (const std::exception& e) {
    // An escaped exception becomes a fault, and what the report had gathered up to then is kept.
    session.fault(fmt::format("exception escaped: {}", e.what()));
  } catch (...) {
    session.fault("unknown exception escaped");
  }
  return report;
}

}  // namespace tarn::testing
