#pragma once

// The engine's error values. Every failure that input or the environment can
// cause is returned as one of these (std::expected<T, E>); broken invariants
// throw InternalError instead. Each error renders its exact text with
// message(), which is also its fmt form.
//
// TableError, CommitError, TransactionError and DatabaseError hold a
// StorageError as their Storage alternative, and convert implicitly from it,
// so a storage failure travels up unchanged and shows the same text.
//
// IoError, the platform I/O failure, comes first: the storage errors wrap it.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/types.h"

namespace tarn {

// What kind of failure a platform I/O error is; callers branch on the kind,
// never on the text.
enum class IoErrorKind {
  Other,
  WouldBlock,
  Interrupted,
  Unsupported,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
};

// A platform I/O error: a kind plus either an OS error code (errno) or a
// fixed message of our own.
class IoError {
 public:
  // The error for an errno value; the kind is derived from the code.
  static IoError from_errno(int code);
  // from_errno(errno), read at the call.
  static IoError last_os_error();
  // An error with a fixed message, no OS code.
  IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  IoErrorKind kind() const noexcept { return kind_; }
  std::optional<int> raw_os_error() const noexcept { return os_code_; }

  // The error's own text: the fixed message, or the OS description followed
  // by " (os error N)".
  std::string message() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(IoErrorKind kind, int code) : kind_(kind), os_code_(code) {}

  IoErrorKind kind_;
  std::optional<int> os_code_;
  std::string message_;
};

}  // namespace tarn

template <>
struct fmt::formatter<tarn::IoError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const tarn::IoError& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};

namespace tarn {

class ReadTransaction;

namespace detail {

// Common shape of the error enums: a variant of small alternative structs.
template <class... Alts>
class ErrorBase {
 public:
  using Variant = std::variant<Alts...>;

  template <class A>
    requires(std::same_as<std::remove_cvref_t<A>, Alts> || ...)
  ErrorBase(A&& alternative) : variant_(std::forward<A>(alternative)) {}

  const Variant& variant() const& noexcept { return variant_; }
  Variant&& variant() && noexcept { return std::move(variant_); }

  template <class A>
  bool is() const noexcept {
    return std::holds_alternative<A>(variant_);
  }
  template <class A>
  const A* get_if() const noexcept {
    return std::get_if<A>(&variant_);
  }

  friend bool operator==(const ErrorBase&, const ErrorBase&) = default;

 protected:
  ErrorBase(std::in_place_t, Variant variant) : variant_(std::move(variant)) {}

  Variant variant_;
};

bool same_source_location(const std::source_location& a, const std::source_location& b) noexcept;

}  // namespace detail

namespace storage_errors {
struct Corrupted {
  std::string message;
  friend bool operator==(const Corrupted&, const Corrupted&) = default;
};
struct ValueTooLarge {
  std::uint64_t length;
  friend bool operator==(const ValueTooLarge&, const ValueTooLarge&) = default;
};
struct Io {
  IoError error;
  friend bool operator==(const Io&, const Io&) = default;
};
struct PreviousIo {
  friend bool operator==(const PreviousIo&, const PreviousIo&) = default;
};
struct DatabaseClosed {
  friend bool operator==(const DatabaseClosed&, const DatabaseClosed&) = default;
};
struct LockPoisoned {
  std::source_location location;
  friend bool operator==(const LockPoisoned& a, const LockPoisoned& b) noexcept {
    return detail::same_source_location(a.location, b.location);
  }
};
}  // namespace storage_errors

// Failures of storage itself.
class StorageError
    : public detail::ErrorBase<storage_errors::Corrupted, storage_errors::ValueTooLarge, storage_errors::Io,
                               storage_errors::PreviousIo, storage_errors::DatabaseClosed,
                               storage_errors::LockPoisoned> {
 public:
  using Corrupted = storage_errors::Corrupted;          // "DB corrupted: {}"
  using ValueTooLarge = storage_errors::ValueTooLarge;  // "The value (length={}) being inserted exceeds ..."
  using Io = storage_errors::Io;                        // "I/O error: {}"
  using PreviousIo = storage_errors::PreviousIo;
  using DatabaseClosed = storage_errors::DatabaseClosed;
  using LockPoisoned = storage_errors::LockPoisoned;  // "Poisoned internal lock: file:line:col"

  using ErrorBase::ErrorBase;
  // From an OS I/O failure: the Io alternative.
  StorageError(IoError error) : ErrorBase(Io{std::move(error)}) {}
  // From a poisoned lock: LockPoisoned at the position where it was met.
  StorageError(PoisonError poisoned) : ErrorBase(LockPoisoned{poisoned.location}) {}

  static StorageError corrupted(std::string message) { return Corrupted{std::move(message)}; }
  static StorageError value_too_large(std::uint64_t length) { return ValueTooLarge{length}; }
  static StorageError previous_io() { return PreviousIo{}; }
  static StorageError database_closed() { return DatabaseClosed{}; }
  static StorageError lock_poisoned(std::source_location location = std::source_location::current()) {
    return LockPoisoned{location};
  }

  std::string message() const;
};

namespace table_errors {
struct TableTypeMismatch {
  std::string table;
  TypeName key;
  TypeName value;
  friend bool operator==(const TableTypeMismatch&, const TableTypeMismatch&) = default;
};
struct TableIsMultimap {
  std::string table;
  friend bool operator==(const TableIsMultimap&, const TableIsMultimap&) = default;
};
struct TableIsNotMultimap {
  std::string table;
  friend bool operator==(const TableIsNotMultimap&, const TableIsNotMultimap&) = default;
};
struct TypeDefinitionChanged {
  TypeName name;
  std::size_t alignment;
  std::optional<std::size_t> width;
  friend bool operator==(const TypeDefinitionChanged&, const TypeDefinitionChanged&) = default;
};
struct TableDoesNotExist {
  std::string table;
  friend bool operator==(const TableDoesNotExist&, const TableDoesNotExist&) = default;
};
struct TableExists {
  std::string table;
  friend bool operator==(const TableExists&, const TableExists&) = default;
};
struct TableAlreadyOpen {
  std::string table;
  std::source_location location;  // of the open that holds the table
  friend bool operator==(const TableAlreadyOpen& a, const TableAlreadyOpen& b) noexcept {
    return a.table == b.table && detail::same_source_location(a.location, b.location);
  }
};
}  // namespace table_errors

// Failures of opening, creating, deleting and checking named tables.
class TableError
    : public detail::ErrorBase<table_errors::TableTypeMismatch, table_errors::TableIsMultimap,
                               table_errors::TableIsNotMultimap, table_errors::TypeDefinitionChanged,
                               table_errors::TableDoesNotExist, table_errors::TableExists,
                               table_errors::TableAlreadyOpen, StorageError> {
 public:
  using TableTypeMismatch = table_errors::TableTypeMismatch;          // "{} is of type Table<{}, {}>"
  using TableIsMultimap = table_errors::TableIsMultimap;              // "{} is a multimap table"
  using TableIsNotMultimap = table_errors::TableIsNotMultimap;        // "{} is not a multimap table"
  using TypeDefinitionChanged = table_errors::TypeDefinitionChanged;  // "Current definition of {} ..."
  using TableDoesNotExist = table_errors::TableDoesNotExist;          // "Table '{}' does not exist"
  using TableExists = table_errors::TableExists;                      // "Table '{}' already exists"
  using TableAlreadyOpen = table_errors::TableAlreadyOpen;            // "Table '{}' already opened at: {}"

  using ErrorBase::ErrorBase;

  // The held StorageError unchanged; any other alternative becomes
  // Corrupted("<message>: <this error's message>").
  StorageError into_storage_error_or_corrupted(std::string_view message) &&;

  std::string message() const;
};

namespace commit_errors {
// `cause` is the text of the failure that poisoned the transaction.
struct TransactionPoisoned {
  std::string cause;
  friend bool operator==(const TransactionPoisoned&, const TransactionPoisoned&) = default;
};
}  // namespace commit_errors

// Failures of a commit.
class CommitError : public detail::ErrorBase<StorageError, commit_errors::TransactionPoisoned> {
 public:
  // "Transaction was poisoned by an earlier failure: {cause}"
  using TransactionPoisoned = commit_errors::TransactionPoisoned;

  using ErrorBase::ErrorBase;

  std::string message() const;
};

namespace transaction_errors {
// Owns the read transaction concerned. Shared ownership lets this header
// name the transaction type without its definition.
struct ReadTransactionStillInUse {
  std::shared_ptr<ReadTransaction> transaction;
  friend bool operator==(const ReadTransactionStillInUse&, const ReadTransactionStillInUse&) = default;
};
}  // namespace transaction_errors

// Failures of beginning a transaction.
class TransactionError : public detail::ErrorBase<StorageError, transaction_errors::ReadTransactionStillInUse> {
 public:
  using ReadTransactionStillInUse = transaction_errors::ReadTransactionStillInUse;  // "Transaction still in use"

  using ErrorBase::ErrorBase;

  // The held StorageError. ReadTransactionStillInUse is never produced;
  // meeting it is a broken invariant ("internal error: entered unreachable code").
  StorageError into_storage_error() &&;

  std::string message() const;
};

namespace database_errors {
struct DatabaseAlreadyOpen {
  friend bool operator==(const DatabaseAlreadyOpen&, const DatabaseAlreadyOpen&) = default;
};
struct RepairAborted {
  friend bool operator==(const RepairAborted&, const RepairAborted&) = default;
};
struct UpgradeRequired {
  std::uint8_t version;  // the file's version byte
  friend bool operator==(const UpgradeRequired&, const UpgradeRequired&) = default;
};
struct TransactionInProgress {
  friend bool operator==(const TransactionInProgress&, const TransactionInProgress&) = default;
};
}  // namespace database_errors

// The file format version this engine reads and writes.
inline constexpr std::uint8_t FILE_FORMAT_VERSION3 = 3;

// Failures of creating and opening a database.
class DatabaseError
    : public detail::ErrorBase<database_errors::DatabaseAlreadyOpen, database_errors::RepairAborted,
                               database_errors::UpgradeRequired, database_errors::TransactionInProgress,
                               StorageError> {
 public:
  using DatabaseAlreadyOpen = database_errors::DatabaseAlreadyOpen;  // "Database already open. Cannot acquire lock."
  using RepairAborted = database_errors::RepairAborted;              // "Database repair aborted."
  using UpgradeRequired = database_errors::UpgradeRequired;          // "Manual upgrade required. ..."
  using TransactionInProgress = database_errors::TransactionInProgress;

  using ErrorBase::ErrorBase;

  std::string message() const;
};

// Any engine failure, the Storage wrappers flattened. It has no text of its
// own; only the close-time allocator-state write produces it.
class Error
    : public detail::ErrorBase<
          storage_errors::Corrupted, storage_errors::ValueTooLarge, storage_errors::Io, storage_errors::PreviousIo,
          storage_errors::DatabaseClosed, storage_errors::LockPoisoned, table_errors::TableTypeMismatch,
          table_errors::TableIsMultimap, table_errors::TableIsNotMultimap, table_errors::TypeDefinitionChanged,
          table_errors::TableDoesNotExist, table_errors::TableExists, table_errors::TableAlreadyOpen,
          commit_errors::TransactionPoisoned, transaction_errors::ReadTransactionStillInUse,
          database_errors::DatabaseAlreadyOpen, database_errors::RepairAborted, database_errors::UpgradeRequired,
          database_errors::TransactionInProgress> {
 public:
  using ErrorBase::ErrorBase;
  Error(StorageError error);
  Error(TableError error);
  Error(CommitError error);
  Error(TransactionError error);
  Error(DatabaseError error);
};

}  // namespace tarn

namespace tarn::detail {
template <class E>
concept RendersMessage = std::same_as<E, StorageError> || std::same_as<E, TableError> ||
                         std::same_as<E, CommitError> || std::same_as<E, TransactionError> ||
                         std::same_as<E, DatabaseError>;
}  // namespace tarn::detail

template <class E>
  requires tarn::detail::RendersMessage<E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const E& error, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};

