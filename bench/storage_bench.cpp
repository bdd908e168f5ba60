// Storage benchmark: tarn against LMDB and SQLite on the same workloads, in
// one run. Every engine commits durably: LMDB with its default sync, SQLite
// in WAL mode with synchronous=FULL. The engines take turns workload by
// workload; the single-insert commits, which depend most on the disk's state
// of the moment, alternate in small rounds so that each ratio compares
// commits made within the same seconds.
//
// Beside them, tarn's own writes and syncs of each round, recorded under the
// engine, are replayed with bare pwrite/fsync on a copy of its file: the cost
// of tarn's write pattern on this disk with no engine work at all, and of the
// same bytes if each commit wrote them as one range after the header. These
// two are the floor any CPU work in the engine can reach.
//
// Usage: storage_bench [keys] [directory] [engines]
//   keys       number of random u64 keys (default 1000000), 100-byte values
//   directory  where the database files go (default or "": a new one under /tmp)
//   engines    comma-separated subset of tarn,lmdb,sqlite (default: all),
//              for profiling one engine alone

#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "tarn/database.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace {

// Drives the chosen engines through one Engine interface: main builds a single Workload, run calls
// the five operations in a fixed order, and timed turns each call into wall and CPU seconds kept
// in Figures. The order matters, because the later steps rely on the rows bulk_load left behind
// and full_scan expects exactly those. During the single commits a RecordingBackend under tarn
// collects IoSteps, which a Replayer repeats on a copy of the file to fill Floor. A failed check
// goes through die, whose exception ends the run in main before a table is printed.
constexpr std::size_t kValueSize = 100;
// The label in kWorkloads spells out 1000 as fixed text, so a change here needs a matching one
// there.
constexpr std::size_t kSingleCommits = 1000;
constexpr std::size_t kCommitRounds = 20;  // rounds of kSingleCommits / kCommitRounds commits per engine

// Throws instead of calling exit, so the stack unwinds and engines already built are destroyed
// before main's handler prints the message and returns 1.
[[noreturn]] void die(const std::string& what) { throw std::runtime_error(what); }

struct Workload {
  std::vector<std::uint64_t> keys;         // distinct, random order
  std::vector<std::uint64_t> commit_keys;  // distinct from keys, for single commits
  // One block of bytes stored under every key; the engines' size checks compare against its
  // length, kValueSize.
  std::vector<std::byte> value;
};

// The fixed seed makes the keys the same on each run with the same count. Both loops share one
// set, so commit_keys cannot repeat a key from keys, and a single commit inserts a new row rather
// than overwriting one.
Workload make_workload(std::size_t count) {
  std::mt19937_64 rng(20240611);
  std::unordered_set<std::uint64_t> seen;
  Workload w;
  w.keys.reserve(count);
  while (w.keys.size() < count) {
    const std::uint64_t key = rng();
    // A repeated draw is skipped and drawn again, which is why the loop runs on the vector's size
    // and not on a counter.
    if (seen.insert(key).second) w.keys.push_back(key);
  }
  while (w.commit_keys.size() < kSingleCommits) {
    const std::uint64_t key = rng();
    if (seen.insert(key).second) w.commit_keys.push_back(key);
  }
  w.value.resize(kValueSize);
  // The cast keeps the low 8 bits of a fresh draw for each byte, so a draw ending in 0x1234 gives
  // 0x34.
  for (std::size_t i = 0; i < kValueSize; ++i) w.value[i] = static_cast<std::byte>(rng());
  return w;
}

// One engine under test. Each operation checks its own results, so a fast
// but wrong engine does not pass unnoticed.
class Engine {
 public:
  // Engines are destroyed through unique_ptr<Engine>, so the destructor has to be virtual for the
  // databases to be closed.
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  virtual void bulk_load(const Workload& w) = 0;
  virtual void point_reads(const Workload& w) = 0;
  // Has to run before single_commits and remove_half, since both change the number of rows and run
  // passes w.keys.size() as expected.
  virtual void full_scan(std::size_t expected) = 0;
  // One durable commit per key.
  virtual void single_commits(std::span<const std::uint64_t> keys, const Workload& w) = 0;
  // Removes the keys at even positions of w.keys. An odd count rounds up: of 5 keys, those at 0, 2
  // and 4 go. The rows from single_commits stay.
  virtual void remove_half(const Workload& w) = 0;
};

// ---------------------------------------------------------------- tarn

// One write or sync the engine asked of its file.
struct IoStep {
  // With a nonzero size, offset 0 is how replay_as_one_range recognises the header write.
  std::uint64_t offset = 0;
  std::size_t size = 0;  // 0: a sync
};

// The file backend, noting each write and sync while `recording`.
class RecordingBackend final : public tarn::StorageBackend {
 public:
  // Takes ownership of the real backend; the calls below pass through to it and return its results
  // unchanged.
  explicit RecordingBackend(std::unique_ptr<tarn::StorageBackend> inner) : inner_(std::move(inner)) {}
  std::expected<std::uint64_t, tarn::IoError> len() override { return inner_->len(); }
  std::expected<void, tarn::IoError> read(std::uint64_t offset, tarn::MutByteSpan out) override {
    return inner_->read(offset, out);
  }
  // Length changes are forwarded without a note, so a replay consists of writes and syncs alone.
  std::expected<void, tarn::IoError> set_len(std::uint64_t length) override { return inner_->set_len(length); }
  std::expected<void, tarn::IoError> sync_data() override {
    // Noted before the call is forwarded, here and in write, so the list holds the steps in the
    // order they were asked for.
    note({0, 0});
    return inner_->sync_data();
  }
  std::expected<void, tarn::IoError> write(std::uint64_t offset, tarn::ByteSpan data) override {
    // Keeps the position and length but not the bytes, as the Replayer writes filler of the same
    // size.
    note({offset, data.size()});
    return inner_->write(offset, data);
  }
  std::expected<void, tarn::IoError> close() override { return inner_->close(); }
  std::string debug_string() const override { return "RecordingBackend"; }

  // Drops whatever an earlier recording left, so a take that follows returns the steps of this
  // round alone.
  void start() {
    std::lock_guard lock(mutex_);
    recording_ = true;
    steps_.clear();
  }
  // Stops recording and hands over the list in one locked step, leaving an empty one behind.
  std::vector<IoStep> take() {
    std::lock_guard lock(mutex_);
    recording_ = false;
    return std::exchange(steps_, {});
  }

 private:
  void note(IoStep step) {
    std::lock_guard lock(mutex_);
    // The flag is tested under the lock that start and take also hold, so no step can slip into
    // the list after take has emptied it.
    if (recording_) steps_.push_back(step);
  }

  std::unique_ptr<tarn::StorageBackend> inner_;
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<IoStep> steps_;
};

// Replays recorded steps on a copy of tarn's file with bare system calls.
class Replayer {
 public:
  // Copied in 64 KiB calls, as tarn writes: the kernel sizes page-cache
  // folios by the write that makes them, and large ones make single-page
  // writes dearer.
  Replayer(const std::filesystem::path& source, const std::filesystem::path& copy) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    fd_ = ::open(copy.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (from < 0 || fd_ < 0) die("replay: cannot open " + source.string() + " or " + copy.string());
    std::vector<std::byte> chunk(65536);
    for (off_t at = 0;;) {
      // Reads at an explicit offset and advances by what was actually read, so a short read just
      // makes the next one start earlier; a read of 0 bytes is the end of the file.
      const ssize_t got = ::pread(from, chunk.data(), chunk.size(), at);
      if (got < 0) die("replay: read failed");
      if (got == 0) break;
      if (::pwrite(fd_, chunk.data(), static_cast<std::size_t>(got), at) != got) die("replay: copy failed");
      at += got;
    }
    ::close(from);
    // Flushes the copy now; otherwise the first timed fsync would also pay for writing out the
    // whole file.
    if (::fsync(fd_) != 0) die("replay: fsync failed");
  }
  ~Replayer() { ::close(fd_); }
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  // Repeats the steps one for one, with a sync wherever the engine had one. The sizes and offsets
  // are tarn's, while the content is filler, so the copy is no longer a usable database
  // afterwards.
  void replay(const std::vector<IoStep>& steps) {
    for (const IoStep& step : steps) {
      if (step.size == 0) {
        if (::fsync(fd_) != 0) die("replay: fsync failed");
      } else {
        write(step.offset, step.size);
      }
    }
  }
  // Each commit's writes other than the header's as one range, at the
  // offset of its largest write; the header write stays where it is.
  void replay_as_one_range(const std::vector<IoStep>& steps) {
    // Writes are summed until a sync closes the group. For 512 bytes at 0, 4096 at 8192, 16384 at
    // 65536 and a sync, the header goes out at once, then 20480 bytes at 65536, then the fsync.
    std::size_t total = 0;
    IoStep largest;
    for (const IoStep& step : steps) {
      if (step.size == 0) {
        // A sync with no pending bytes, such as one that follows a header write alone, is still
        // replayed, but without an extra write.
        if (total > 0) write(largest.offset, total);
        if (::fsync(fd_) != 0) die("replay: fsync failed");
        total = 0;
        largest = {};
      } else if (step.offset == 0) {
        write(step.offset, step.size);
      } else {
        total += step.size;
        // The strict comparison keeps the earlier write when two are equally large.
        if (step.size > largest.size) largest = step;
      }
    }
    // Covers steps that end without a closing sync, so their bytes are still written.
    if (total > 0) write(largest.offset, total);
  }

 private:
  void write(std::uint64_t offset, std::size_t size) {
    // The buffer grows to the largest size asked for and is then reused, so later writes do not
    // pay for an allocation.
    if (buffer_.size() < size) buffer_.resize(size, std::byte{0x5A});
    // A short write counts as a failure too, since it would make the measured floor too low.
    if (::pwrite(fd_, buffer_.data(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
      die("replay: pwrite failed");
    }
  }

  int fd_ = -1;
  std::vector<std::byte> buffer_;
};

class TarnEngine final : public Engine {
 public:
  // Builds the stack from the bottom up: file, file backend, recorder, database. Each layer is
  // moved into the next, so the database ends up owning them all.
  explicit TarnEngine(const std::filesystem::path& path) : path_(path) {
    auto file = tarn::File::open(path);
    if (!file) die("tarn: " + file.error().message());
    auto backend = tarn::FileBackend::create(std::move(*file));
    if (!backend) die("tarn: " + backend.error().message());
    auto recording = std::make_unique<RecordingBackend>(std::move(*backend));
    // The raw pointer has to be taken before the move on the next line empties the unique_ptr. It
    // stays valid as long as db_ holds the database.
    recorder_ = recording.get();
    auto db = tarn::Database::create(std::move(recording));
    if (!db) die("tarn: " + db.error().message());
    db_.emplace(std::move(*db));
  }
  std::string name() const override { return "tarn"; }
  const std::filesystem::path& path() const { return path_; }
  RecordingBackend& recorder() { return *recorder_; }

  void bulk_load(const Workload& w) override {
    write([&](Table& table) {
      // All keys go into one transaction, so the workload pays for a single commit.
      for (const std::uint64_t key : w.keys) check(table.insert(key, tarn::ByteSpan(w.value)), "insert");
    });
  }
  void point_reads(const Workload& w) override {
    auto txn = db_->begin_read();
    if (!txn) die("tarn: begin_read: " + txn.error().message());
    auto table = txn->open_table<std::uint64_t, tarn::ByteSpan>(kTable);
    if (!table) die("tarn: open_table: " + table.error().message());
    for (const std::uint64_t key : w.keys) {
      auto value = table->get(key);
      // Three checks in turn: the read itself failed, the key is absent, or the value has the
      // wrong length. One message covers them all.
      if (!value || !*value || (*value)->value().size() != kValueSize) die("tarn: missing key");
    }
  }
  void full_scan(std::size_t expected) override {
    auto txn = db_->begin_read();
    if (!txn) die("tarn: begin_read: " + txn.error().message());
    auto table = txn->open_table<std::uint64_t, tarn::ByteSpan>(kTable);
    if (!table) die("tarn: open_table: " + table.error().message());
    auto range = table->range(tarn::KeyRange<std::uint64_t>::all());
    if (!range) die("tarn: range: " + range.error().message());
    std::size_t seen = 0;
    std::uint64_t previous = 0;
    while (true) {
      auto entry = range->next();
      if (!entry) die("tarn: scan: " + entry.error().message());
      if (!*entry) break;
      const std::uint64_t key = (*entry)->first.value();
      // The seen test lets the first key through, since previous starts at 0 and a first key of 0
      // would otherwise count as out of order. Using <= also rejects a key returned twice.
      if (seen > 0 && key <= previous) die("tarn: scan out of order");
      if ((*entry)->second.value().size() != kValueSize) die("tarn: bad value");
      previous = key;
      ++seen;
    }
    if (seen != expected) die(fmt::format("tarn: scanned {} of {}", seen, expected));
  }
  void single_commits(std::span<const std::uint64_t> keys, const Workload& w) override {
    for (const std::uint64_t key : keys) {
      // A write call per key means a transaction and a commit per key.
      write([&](Table& table) { check(table.insert(key, tarn::ByteSpan(w.value)), "insert"); });
    }
  }
  void remove_half(const Workload& w) override {
    write([&](Table& table) {
      for (std::size_t i = 0; i < w.keys.size(); i += 2) check(table.remove(w.keys[i]), "remove");
    });
  }

 private:
  using Table = tarn::Table<std::uint64_t, tarn::ByteSpan>;
  static constexpr const char* kTable = "bench";

  // T is deduced from the result, so one helper serves insert and remove whatever value they
  // carry; that value itself is ignored.
  template <class T>
  static void check(const std::expected<T, tarn::StorageError>& result, const char* what) {
    if (!result) die(fmt::format("tarn: {}: {}", what, result.error().message()));
  }
  // Opens a write transaction, lets body fill the table and commits. If body throws, the commit is
  // not reached. The inner block ends the table handle's life before commit consumes the
  // transaction it came from.
  void write(const std::function<void(Table&)>& body) {
    auto txn = db_->begin_write();
    if (!txn) die("tarn: begin_write: " + txn.error().message());
    {
      auto table = txn->open_table<std::uint64_t, tarn::ByteSpan>(kTable);
      if (!table) die("tarn: open_table: " + table.error().message());
      body(*table);
    }
    auto committed = std::move(*txn).commit();
    if (!committed) die("tarn: commit: " + committed.error().message());
  }

  std::filesystem::path path_;
  RecordingBackend* recorder_ = nullptr;  // owned by the database
  // Optional because the database can be made only after the fallible steps in the constructor's
  // body.
  std::optional<tarn::Database> db_;
};

// ---------------------------------------------------------------- LMDB

class LmdbEngine final : public Engine {
 public:
  explicit LmdbEngine(const std::filesystem::path& path) {
    check(mdb_env_create(&env_), "env_create");
    // 16 GiB is the ceiling for the database's size, not space used up front; a put beyond it
    // fails with MDB_MAP_FULL.
    check(mdb_env_set_mapsize(env_, std::size_t{16} << 30), "set_mapsize");
    // MDB_NOSUBDIR makes path the data file itself, with the lock file beside it under the same
    // name plus \"-lock\", which main also removes.
    check(mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR, 0644), "env_open");
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
    // MDB_INTEGERKEY compares keys as native integers, as full_scan's order check needs. Compared
    // byte by byte on a little-endian machine, 256 would sort before 1. The null name selects the
    // environment's main database, and the handle stays usable after the commit below.
    check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi_), "dbi_open");
    check(mdb_txn_commit(txn), "txn_commit");
  }
  ~LmdbEngine() override { mdb_env_close(env_); }
  std::string name() const override { return "LMDB"; }

  void bulk_load(const Workload& w) override {
    write([&](MDB_txn* txn) {
      for (const std::uint64_t key : w.keys) put(txn, key, w.value);
    });
  }
  void point_reads(const Workload& w) override {
    MDB_txn* txn = nullptr;
    // One read-only transaction spans all lookups, so its set-up cost is paid once.
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    // The key is a mutable copy because MDB_val holds a non-const pointer.
    for (std::uint64_t key : w.keys) {
      MDB_val k{sizeof key, &key};
      MDB_val v{};
      check(mdb_get(txn, dbi_, &k, &v), "get");
      if (v.mv_size != kValueSize) die("LMDB: bad value");
    }
    // Abort is the normal end of a read-only transaction: there is nothing to commit, and it
    // releases the snapshot.
    mdb_txn_abort(txn);
  }
  void full_scan(std::size_t expected) override {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(txn, dbi_, &cursor), "cursor_open");
    MDB_val k{};
    MDB_val v{};
    std::size_t seen = 0;
    std::uint64_t previous = 0;
    int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST);
    for (; rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      std::uint64_t key = 0;
      if (k.mv_size != sizeof key) die("LMDB: bad key");
      // Copied out because mv_data points into LMDB's own memory map, as an untyped pointer.
      std::memcpy(&key, k.mv_data, sizeof key);
      if (seen > 0 && key <= previous) die("LMDB: scan out of order");
      if (v.mv_size != kValueSize) die("LMDB: bad value");
      previous = key;
      ++seen;
    }
    // The loop stops on any nonzero code; MDB_NOTFOUND is the plain end of the data, anything else
    // a real error.
    if (rc != MDB_NOTFOUND) check(rc, "cursor_get");
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    if (seen != expected) die(fmt::format("LMDB: scanned {} of {}", seen, expected));
  }
  void single_commits(std::span<const std::uint64_t> keys, const Workload& w) override {
    for (const std::uint64_t key : keys) write([&](MDB_txn* txn) { put(txn, key, w.value); });
  }
  void remove_half(const Workload& w) override {
    write([&](MDB_txn* txn) {
      for (std::size_t i = 0; i < w.keys.size(); i += 2) {
        std::uint64_t key = w.keys[i];
        MDB_val k{sizeof key, &key};
        // A key that is not there yields MDB_NOTFOUND, which check turns into a failure, so each
        // removal is known to have hit a row.
        check(mdb_del(txn, dbi_, &k, nullptr), "del");
      }
    });
  }

 private:
  static void check(int rc, const char* what) {
    if (rc != 0) die(fmt::format("LMDB: {}: {}", what, mdb_strerror(rc)));
  }
  void put(MDB_txn* txn, std::uint64_t key, const std::vector<std::byte>& value) {
    MDB_val k{sizeof key, &key};
    // The const_cast is for the C signature alone; mdb_put with no flags reads the value and does
    // not write to it.
    MDB_val v{value.size(), const_cast<std::byte*>(value.data())};
    check(mdb_put(txn, dbi_, &k, &v, 0), "put");
  }
  void write(const std::function<void(MDB_txn*)>& body) {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
    body(txn);
    check(mdb_txn_commit(txn), "txn_commit");
  }

  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

// ---------------------------------------------------------------- SQLite

class SqliteEngine final : public Engine {
 public:
  explicit SqliteEngine(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die("SQLite: open failed");
    // Set before the table exists, so that the creation of kv already goes through the WAL.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // An INTEGER PRIMARY KEY is SQLite's rowid, so the rows are stored in key order without a
    // separate index.
    exec("CREATE TABLE IF NOT EXISTS kv (k INTEGER PRIMARY KEY, v BLOB NOT NULL)");
  }
  // sqlite3_close refuses while statements are open; every Statement is local to a method and has
  // been finalized by then.
  ~SqliteEngine() override { sqlite3_close(db_); }
  std::string name() const override { return "SQLite"; }

  void bulk_load(const Workload& w) override {
    exec("BEGIN");
    // Prepared once and reused for all rows, so SQL parsing is not part of the cost per row.
    Statement insert(db_, "INSERT INTO kv (k, v) VALUES (?, ?)");
    for (const std::uint64_t key : w.keys) insert_one(insert, key, w.value);
    exec("COMMIT");
  }
  void point_reads(const Workload& w) override {
    // Without the explicit transaction each SELECT would open and close its own, unlike the single
    // one that the other engines use.
    exec("BEGIN");
    Statement select(db_, "SELECT v FROM kv WHERE k = ?");
    for (const std::uint64_t key : w.keys) {
      // The cast maps keys from 2^63 up to negative numbers. It is one to one, so distinct keys
      // stay distinct as long as inserts, lookups and deletes all use it.
      sqlite3_bind_int64(select.get(), 1, static_cast<sqlite3_int64>(key));
      if (sqlite3_step(select.get()) != SQLITE_ROW) die("SQLite: missing key");
      if (static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 0)) != kValueSize) die("SQLite: bad value");
      // A statement has to be reset before it can be bound again, and the last reset lets the
      // COMMIT below end the read.
      sqlite3_reset(select.get());
    }
    exec("COMMIT");
  }
  void full_scan(std::size_t expected) override {
    Statement scan(db_, "SELECT k, v FROM kv ORDER BY k");
    std::size_t seen = 0;
    std::int64_t previous = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
      // Keys are stored as signed integers, so SQLite's order is the signed one.
      const std::int64_t key = sqlite3_column_int64(scan.get(), 0);
      if (seen > 0 && key <= previous) die("SQLite: scan out of order");
      (void)sqlite3_column_blob(scan.get(), 1);
      if (static_cast<std::size_t>(sqlite3_column_bytes(scan.get(), 1)) != kValueSize) die("SQLite: bad value");
      previous = key;
      ++seen;
    }
    // Leaving the loop with anything but SQLITE_DONE means that the scan broke off, which the row
    // count alone would not explain.
    if (rc != SQLITE_DONE) die(std::string("SQLite: scan: ") + sqlite3_errmsg(db_));
    if (seen != expected) die(fmt::format("SQLite: scanned {} of {}", seen, expected));
  }
  void single_commits(std::span<const std::uint64_t> keys, const Workload& w) override {
    Statement insert(db_, "INSERT INTO kv (k, v) VALUES (?, ?)");
    // There is no BEGIN here, so SQLite is in autocommit mode and each insert is a transaction of
    // its own.
    for (const std::uint64_t key : keys) insert_one(insert, key, w.value);
  }
  void remove_half(const Workload& w) override {
    exec("BEGIN");
    Statement remove(db_, "DELETE FROM kv WHERE k = ?");
    for (std::size_t i = 0; i < w.keys.size(); i += 2) {
      sqlite3_bind_int64(remove.get(), 1, static_cast<sqlite3_int64>(w.keys[i]));
      if (sqlite3_step(remove.get()) != SQLITE_DONE) die(std::string("SQLite: delete: ") + sqlite3_errmsg(db_));
      sqlite3_reset(remove.get());
    }
    exec("COMMIT");
  }

 private:
  // Owns a prepared statement and finalizes it on scope exit, also when die throws. Copying is
  // deleted because two owners would finalize it twice.
  class Statement {
   public:
    Statement(sqlite3* db, const char* sql) {
      if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        die(std::string("SQLite: prepare: ") + sqlite3_errmsg(db));
      }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

   private:
    sqlite3_stmt* stmt_ = nullptr;
  };

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // The text is copied before sqlite3_free releases it, as die still needs it.
      const std::string message = error ? error : "unknown";
      sqlite3_free(error);
      die(fmt::format("SQLite: {}: {}", sql, message));
    }
  }
  void insert_one(Statement& insert, std::uint64_t key, const std::vector<std::byte>& value) {
    sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(key));
    // SQLITE_STATIC makes SQLite use the bytes in place instead of copying them, so value has to
    // outlive the statement; the Workload does.
    sqlite3_bind_blob(insert.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) die(std::string("SQLite: insert: ") + sqlite3_errmsg(db_));
    sqlite3_reset(insert.get());
  }

  sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------- driver

struct Figures {
  std::string engine;
  std::vector<double> seconds;  // one per workload
  std::vector<double> cpu;      // CPU seconds of this process, one per workload
};

// Seconds of the replays of tarn's single-insert commit writes.
struct Floor {
  double as_written = 0;
  double as_one_range = 0;
};

// The position in this list is the index into Figures, and run uses those indices as literals,
// with 3 for the single commits. A new entry also needs longer vectors in run.
const std::vector<std::string> kWorkloads = {"bulk load (1 txn)", "random point reads", "full range scan",
                                             "1000 single-insert commits", "remove half (1 txn)"};

// Returns the wall time and adds the CPU time to cpu_total, if given, so that repeated rounds
// accumulate there. The CPU clock is read outside the wall interval on both sides, which keeps its
// cost out of the wall figure.
template <class F>
double timed(F&& body, double* cpu_total = nullptr) {
  const auto cpu_now = [] {
    timespec now{};
    // This clock covers all threads of the process, including their time in the kernel, but not
    // time spent waiting for the disk.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  };
  const double cpu_start = cpu_now();
  const auto start = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu_total != nullptr) *cpu_total += cpu_now() - cpu_start;
  return wall;
}

// Runs every workload on every engine, engine after engine within a
// workload; the single-insert commits alternate in rounds.
std::vector<Figures> run(const std::vector<std::unique_ptr<Engine>>& engines, const Workload& w,
                         std::optional<Floor>& floor) {
  std::vector<Figures> figures;
  for (const auto& engine : engines) figures.push_back(Figures{engine->name(), std::vector<double>(5, 0.0), std::vector<double>(5, 0.0)});
  // Runs one workload on each engine in turn and stores the wall time at its index.
  const auto each = [&](std::size_t workload, const std::function<void(Engine&)>& body) {
    for (std::size_t e = 0; e < engines.size(); ++e) {
      std::fprintf(stderr, "%s: %s ...\n", engines[e]->name().c_str(), kWorkloads[workload].c_str());
      figures[e].seconds[workload] = timed([&] { body(*engines[e]); }, &figures[e].cpu[workload]);
    }
  };
  each(0, [&](Engine& engine) { engine.bulk_load(w); });
  each(1, [&](Engine& engine) { engine.point_reads(w); });
  each(2, [&](Engine& engine) { engine.full_scan(w.keys.size()); });
  std::fprintf(stderr, "single-insert commits in %zu rounds ...\n", kCommitRounds);
  TarnEngine* tarn = nullptr;
  for (const auto& engine : engines) {
    // Stays null when tarn was not chosen, in which case floor stays empty and main skips the
    // write-floor table.
    if (auto* found = dynamic_cast<TarnEngine*>(engine.get())) tarn = found;
  }
  std::optional<Replayer> replayer;
  if (tarn != nullptr) {
    // Copied at this point so that the replay starts from the same loaded file as the commits it
    // imitates.
    replayer.emplace(tarn->path(), tarn->path().string() + ".replay");
    floor.emplace();
  }
  // 1000 keys in 20 rounds give 50 per round. The last round takes whatever the division leaves
  // over: with 1005 keys it would start at 950 and take 55.
  const std::size_t per_round = w.commit_keys.size() / kCommitRounds;
  for (std::size_t round = 0; round < kCommitRounds; ++round) {
    const std::span<const std::uint64_t> keys(w.commit_keys.data() + round * per_round,
                                              round + 1 == kCommitRounds ? w.commit_keys.size() - round * per_round
                                                                          : per_round);
    std::vector<IoStep> steps;
    for (std::size_t e = 0; e < engines.size(); ++e) {
      // Recording is switched on and off outside timed, so neither call counts towards tarn's
      // figure.
      if (engines[e].get() == tarn) tarn->recorder().start();
      figures[e].seconds[3] += timed([&] { engines[e]->single_commits(keys, w); }, &figures[e].cpu[3]);
      if (engines[e].get() == tarn) steps = tarn->recorder().take();
    }
    if (replayer) {
      // Replayed right after the engines' turn, so the floor meets the same state of the disk as
      // the commits of its round.
      floor->as_written += timed([&] { replayer->replay(steps); });
      floor->as_one_range += timed([&] { replayer->replay_as_one_range(steps); });
    }
  }
  replayer.reset();
  if (tarn != nullptr) std::filesystem::remove(tarn->path().string() + ".replay");
  each(4, [&](Engine& engine) { engine.remove_half(w); });
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::size_t count = argc > 1 ? std::stoull(argv[1]) : 1000000;
    std::filesystem::path dir;
    // An empty second argument counts as none, which allows engines to be chosen while keeping the
    // temporary directory.
    const bool own_dir = argc <= 2 || std::string(argv[2]).empty();
    if (!own_dir) {
      dir = argv[2];
      std::filesystem::create_directories(dir);
    } else {
      // mkdtemp replaces the X characters in place, so the pattern has to be a writable string,
      // and dir is set from it afterwards.
      std::string pattern = (std::filesystem::temp_directory_path() / "storage_bench.XXXXXX").string();
      if (!mkdtemp(pattern.data())) die("cannot make a temporary directory");
      dir = pattern;
    }
    // Files of an earlier run in the same directory have to go, side files included: the keys are
    // the same each time, so SQLite's inserts would clash with the old rows. Removing a file that
    // does not exist is no error.
    for (const char* name : {"tarn.db", "lmdb.db", "lmdb.db-lock", "sqlite.db", "sqlite.db-wal", "sqlite.db-shm"}) {
      std::filesystem::remove(dir / name);
    }

    const std::string chosen = argc > 3 ? argv[3] : "tarn,lmdb,sqlite";
    // A plain substring test in lower case, so the order in the argument has no effect; the
    // engines run in the order they are built below.
    const auto wanted = [&](const char* name) { return chosen.find(name) != std::string::npos; };

    const Workload workload = make_workload(count);
    std::vector<std::unique_ptr<Engine>> engines;
    if (wanted("tarn")) engines.push_back(std::make_unique<TarnEngine>(dir / "tarn.db"));
    if (wanted("lmdb")) engines.push_back(std::make_unique<LmdbEngine>(dir / "lmdb.db"));
    if (wanted("sqlite")) engines.push_back(std::make_unique<SqliteEngine>(dir / "sqlite.db"));
    std::optional<Figures> tarn;
    std::optional<Figures> lmdb;
    std::optional<Figures> sqlite;
    std::optional<Floor> floor;
    for (Figures& f : run(engines, workload, floor)) {
      // Sorted by the name each engine reports, with SQLite as the remaining case. A slot left
      // empty prints as \"-\".
      std::optional<Figures>& slot = f.engine == "tarn" ? tarn : f.engine == "LMDB" ? lmdb : sqlite;
      slot = std::move(f);
    }
    // Closes the databases before their directory may be deleted below.
    engines.clear();

    fmt::print("{} keys, {}-byte values, files in {}\n", count, kValueSize, dir.string());
    // Wall time first; CPU time beside it, which a busy machine disturbs less.
    for (const bool cpu : {false, true}) {
      const auto figure = [cpu](const Figures& f, std::size_t i) { return cpu ? f.cpu[i] : f.seconds[i]; };
      const auto cell = [&](const std::optional<Figures>& f, std::size_t i) {
        return f ? fmt::format("{:.3f}", figure(*f, i)) : std::string("-");
      };
      const auto ratio = [&](const std::optional<Figures>& a, const std::optional<Figures>& b, std::size_t i) {
        // Below 1 means that the first engine was faster: 1.5 s against 2.0 s prints 0.75.
        return a && b ? fmt::format("{:.2f}", figure(*a, i) / figure(*b, i)) : std::string("-");
      };
      fmt::print("\n{:<28}{:>12}{:>12}{:>12}{:>13}{:>15}\n", cpu ? "workload (CPU seconds)" : "workload (seconds)",
                 "tarn", "LMDB", "SQLite", "tarn/LMDB", "tarn/SQLite");
      for (std::size_t i = 0; i < kWorkloads.size(); ++i) {
        fmt::print("{:<28}{:>12}{:>12}{:>12}{:>13}{:>15}\n", kWorkloads[i], cell(tarn, i), cell(lmdb, i),
                   cell(sqlite, i), ratio(tarn, lmdb, i), ratio(tarn, sqlite, i));
      }
    }
    if (floor && tarn) {
      const auto against = [&](double seconds) {
        return sqlite ? fmt::format("{:.2f}", seconds / sqlite->seconds[3]) : std::string("-");
      };
      fmt::print("\n{:<56}{:>12}{:>15}\n", "single-insert commits, write floor (seconds)", "wall", "/SQLite");
      // The gap between this row and the next is what tarn spends beyond its bare writes and
      // syncs.
      fmt::print("{:<56}{:>12.3f}{:>15}\n", "tarn, whole commits", tarn->seconds[3], against(tarn->seconds[3]));
      fmt::print("{:<56}{:>12.3f}{:>15}\n", "tarn's writes and syncs alone, as written", floor->as_written,
                 against(floor->as_written));
      fmt::print("{:<56}{:>12.3f}{:>15}\n", "the same bytes, one range per commit after the header",
                 floor->as_one_range, against(floor->as_one_range));
    }
    // A directory named by the user is kept, with the database files in it for inspection.
    if (own_dir) std::filesystem::remove_all(dir);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storage_bench: %s\n", error.what());
    return 1;
  }
}
