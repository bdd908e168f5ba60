/*
 * Prepares an engine database for graph use and wraps engine failures in StorageError. from_db()
 * does its work in one write transaction: prepare() checks the version entry and opens every graph
 * table so that it exists, then from_db() commits. A version mismatch travels apart from other
 * failures, in an optional that prepare() fills, so that the transaction can be aborted
 * explicitly. open_memory() feeds a new in-memory database into the same path.
 */
#include "lumora_storage/storage_engine.h"

#include <memory>

namespace lumora_storage {

// The final else serves UnsupportedFormat, the one alternative left. A new alternative needs its
// own branch, or it lands there and must have the same three fields to compile.
std::string StorageError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Io>) {
          return fmt::format("I/O error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Database>) {
          return fmt::format("database error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Transaction>) {
          return fmt::format("transaction error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Table>) {
          return fmt::format("table error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Storage>) {
          return fmt::format("storage error: {}", e.error.message());
        } else if constexpr (std::is_same_v<E, Commit>) {
          return fmt::format("commit error: {}", e.error.message());
        } else {
          return fmt::format("unsupported database format version {}; this build supports {}..={}", e.found,
                             e.oldest_supported, e.current);
        }
      },
      variant_);
}

// Other table errors also give false. A Txn over a write transaction creates a missing table, so
// this result comes from opening in a read transaction.
bool is_missing_table(const StorageError& error) noexcept {
  const auto* table = error.get_if<StorageError::Table>();
  return table != nullptr && table->error.is<tarn::TableError::TableDoesNotExist>();
}

namespace {

// Opens and closes a table: creates it empty when missing.
template <class Def>
std::expected<void, StorageError> ensure_table(tarn::WriteTransaction& txn, Def def) {
  // The handle is released on return, so no table is still open when from_db() commits.
  auto table = Txn(txn).open_table(def);
  if (!table) return std::unexpected(std::move(table.error()));
  return {};
}
template <class Def>
std::expected<void, StorageError> ensure_multimap_table(tarn::WriteTransaction& txn, Def def) {
  auto table = Txn(txn).open_multimap_table(def);
  if (!table) return std::unexpected(std::move(table.error()));
  return {};
}

// Aborts after a version mismatch; the mismatch is the failure unless the abort fails.
StorageError refuse_version(tarn::WriteTransaction txn, std::uint64_t found) {
  if (auto aborted = std::move(txn).abort(); !aborted) return StorageError::Storage{std::move(aborted.error())};
  // Oldest and current are the same number because exactly one version is accepted; a file at
  // version 3 is reported as supported by 2..=2.
  return StorageError::UnsupportedFormat{found, SCHEMA_VERSION, SCHEMA_VERSION};
}

// Steps 2 to 6 of preparing a database: the version check and the tables.
// On failure the transaction is left to the caller, whose release abandons it.
std::expected<void, StorageError> prepare(tarn::WriteTransaction& txn, std::optional<StorageError>& refused) {
  // Must come before meta is opened below: that open creates the table, and an empty database
  // would no longer look fresh.
  auto tables = txn.list_tables();
  if (!tables) return std::unexpected(StorageError::Storage{std::move(tables.error())});
  bool fresh = tables->empty();
  if (fresh) {
    // Multimap tables are listed separately, so a database holding nothing but one of those is
    // still not fresh.
    auto multimaps = txn.list_multimap_tables();
    if (!multimaps) return std::unexpected(StorageError::Storage{std::move(multimaps.error())});
    fresh = multimaps->empty();
  }
  {
    // Opening meta also creates it when missing, which is why the steps below leave it out. The
    // block closes it again before they run.
    auto meta = txn.open_table<Text, std::uint64_t>(META.name);
    if (!meta) return std::unexpected(StorageError::Table{std::move(meta.error())});
    auto version = meta->get(SCHEMA_VERSION_KEY);
    if (!version) return std::unexpected(StorageError::Storage{std::move(version.error())});
    std::optional<std::uint64_t> stored;
    if (*version) stored = (*version)->value();
    // The guard is a view into the table, so the number is copied out and the guard released
    // before insert() changes the table.
    version->reset();
    // A fresh database gets the version written, and a stored version 2 passes through both
    // branches untouched. Anything else is refused: tables without a version count as version 1,
    // and a stored 0 or 3 is reported as found.
    if (!stored && fresh) {
      auto inserted = meta->insert(SCHEMA_VERSION_KEY, SCHEMA_VERSION);
      if (!inserted) return std::unexpected(StorageError::Storage{std::move(inserted.error())});
    } else if (!stored || *stored != SCHEMA_VERSION) {
      // Tables without a version are the format before versions were stored.
      refused = StorageError::UnsupportedFormat{stored.value_or(1), SCHEMA_VERSION, SCHEMA_VERSION};
      // Returns success with `refused` set, so the caller must test `refused` before it commits.
      return {};
    }
  }
  using Step = std::expected<void, StorageError> (*)(tarn::WriteTransaction&);
  // Each table definition has its own type, so captureless lambdas give the steps one common
  // function pointer type to loop over.
  static constexpr Step steps[] = {
      [](tarn::WriteTransaction& t) { return ensure_table(t, LABEL_TO_ID); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, ID_TO_LABEL); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, NODES); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, EDGES); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, ADJ_OUT); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, ADJ_IN); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, REL_TYPE_COUNTS); },
      [](tarn::WriteTransaction& t) { return ensure_multimap_table(t, NODE_LABEL_INDEX); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, PROP_TO_ID); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, ID_TO_PROP); },
      [](tarn::WriteTransaction& t) { return ensure_table(t, INDEX_DEFS); },
      [](tarn::WriteTransaction& t) { return ensure_multimap_table(t, PROPERTY_INDEX); },
  };
  for (Step step : steps) {
    if (auto done = step(txn); !done) return done;
  }
  return {};
}

}  // namespace

std::expected<StorageEngine, StorageError> StorageEngine::from_db(tarn::Database db) {
  std::optional<StorageError> refused;
  {
    // The block ends the transaction's life before db is moved into the engine.
    auto txn = db.begin_write();
    if (!txn) return std::unexpected(StorageError::Transaction{std::move(txn.error())});
    if (auto prepared = prepare(*txn, refused); !prepared) return std::unexpected(std::move(prepared.error()));
    // Checked before the commit, which would otherwise keep the meta table that prepare() may just
    // have created.
    if (refused) {
      const auto* mismatch = refused->get_if<StorageError::UnsupportedFormat>();
      return std::unexpected(refuse_version(std::move(*txn), mismatch->found));
    }
    if (auto committed = std::move(*txn).commit(); !committed) {
      return std::unexpected(StorageError::Commit{std::move(committed.error())});
    }
  }
  return StorageEngine(std::move(db));
}

std::expected<StorageEngine, StorageError> StorageEngine::open_memory() {
  // The new backend holds no tables, so from_db() treats it as fresh and writes the version.
  auto db = tarn::Database::create(std::make_unique<tarn::InMemoryBackend>());
  if (!db) return std::unexpected(StorageError::Database{std::move(db.error())});
  return from_db(std::move(*db));
}

std::expected<tarn::ReadTransaction, StorageError> StorageEngine::begin_read() const {
  auto txn = db_.begin_read();
  // The engine's result carries a different error type, so the error is wrapped and the
  // transaction moved out instead of returning the result directly.
  if (!txn) return std::unexpected(StorageError::Transaction{std::move(txn.error())});
  return std::move(*txn);
}

std::expected<tarn::WriteTransaction, StorageError> StorageEngine::begin_write() const {
  auto txn = db_.begin_write();
  if (!txn) return std::unexpected(StorageError::Transaction{std::move(txn.error())});
  return std::move(*txn);
}

}  // namespace lumora_storage
