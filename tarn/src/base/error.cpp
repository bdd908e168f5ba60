/*
 * Builds the message text for the error types and widens narrow errors into broader ones. Each
 * message function visits its variant with one lambda per alternative, so an alternative added
 * without a lambda fails to compile. A wrapper that holds a StorageError passes on that error's
 * own text, so it reads the same at every level. The Error constructors unwrap their argument, so
 * an Error holds the innermost alternative instead of a nested wrapper.
 */
#include "tarn/error.h"

#include "tarn/detail/base/base.h"

namespace tarn {

namespace detail {

// File names are compared by content because two translation units may hold the same name at
// different addresses. The integer tests run first and usually settle it before strcmp is needed.
// The function name takes no part in the result.
bool same_source_location(const std::source_location& a, const std::source_location& b) noexcept {
  return a.line() == b.line() && a.column() == b.column() && std::strcmp(a.file_name(), b.file_name()) == 0;
}

}  // namespace detail

namespace {

// Inherits the call operators of all its lambdas, so std::visit picks a branch by ordinary
// overload resolution. Aggregate deduction supplies the template arguments from the braces.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::string StorageError::message() const {
  return std::visit(
      Overloaded{
          [](const Corrupted& e) { return fmt::format("DB corrupted: {}", e.message); },
          [](const ValueTooLarge& e) {
            // The 3 is a literal, so this text does not follow a limit changed elsewhere.
            return fmt::format("The value (length={}) being inserted exceeds the maximum of {}GiB", e.length, 3);
          },
          [](const Io& e) { return fmt::format("I/O error: {}", e.error.message()); },
          [](const PreviousIo&) {
            return std::string("Previous I/O error occurred. Please close and re-open the database.");
          },
          [](const DatabaseClosed&) { return std::string("Database has been closed"); },
          [](const LockPoisoned& e) {
            return fmt::format("Poisoned internal lock: {}", format_source_location(e.location));
          },
      },
      variant_);
}

// Consumes the error: a held StorageError is moved out unchanged, and any other alternative
// becomes a corruption error with the caller's text in front. With "Unexpected TableError" and a
// missing table t, the text is "Unexpected TableError: Table 't' does not exist". The parameter
// hides the method of the same name, hence this->.
StorageError TableError::into_storage_error_or_corrupted(std::string_view message) && {
  if (auto* storage = std::get_if<StorageError>(&variant_)) return std::move(*storage);
  return StorageError::corrupted(fmt::format("{}: {}", message, this->message()));
}

std::string TableError::message() const {
  return std::visit(
      Overloaded{
          [](const TableTypeMismatch& e) { return fmt::format("{} is of type Table<{}, {}>", e.table, e.key, e.value); },
          [](const TableIsMultimap& e) { return fmt::format("{} is a multimap table", e.table); },
          [](const TableIsNotMultimap& e) { return fmt::format("{} is not a multimap table", e.table); },
          [](const TypeDefinitionChanged& e) {
            return fmt::format("Current definition of {} does not match stored definition (width={}, alignment={})",
                               e.name, debug_option(e.width), e.alignment);
          },
          [](const TableDoesNotExist& e) { return fmt::format("Table '{}' does not exist", e.table); },
          [](const TableExists& e) { return fmt::format("Table '{}' already exists", e.table); },
          [](const TableAlreadyOpen& e) {
            return fmt::format("Table '{}' already opened at: {}", e.table, format_source_location(e.location));
          },
          [](const StorageError& e) { return e.message(); },
      },
      variant_);
}

std::string CommitError::message() const {
  return std::visit(Overloaded{
                        [](const StorageError& e) { return e.message(); },
                        [](const TransactionPoisoned& e) {
                          // Without a cause the shorter sentence avoids a dangling colon.
                          if (e.cause.empty()) return std::string("Transaction was poisoned by an earlier failure");
                          return fmt::format("Transaction was poisoned by an earlier failure: {}", e.cause);
                        },
                    },
                    variant_);
}

// Callers must already know that a StorageError is held, since ReadTransactionStillInUse has no
// storage form and ends in unreachable().
StorageError TransactionError::into_storage_error() && {
  if (auto* storage = std::get_if<StorageError>(&variant_)) return std::move(*storage);
  unreachable();
}

std::string TransactionError::message() const {
  return std::visit(Overloaded{
                        [](const StorageError& e) { return e.message(); },
                        [](const ReadTransactionStillInUse&) { return std::string("Transaction still in use"); },
                    },
                    variant_);
}

std::string DatabaseError::message() const {
  return std::visit(
      Overloaded{
          [](const DatabaseAlreadyOpen&) { return std::string("Database already open. Cannot acquire lock."); },
          [](const RepairAborted&) { return std::string("Database repair aborted."); },
          [](const UpgradeRequired& e) {
            return fmt::format("Manual upgrade required. Expected file format version {}, but file is version {}",
                               FILE_FORMAT_VERSION3, e.version);
          },
          [](const TransactionInProgress&) {
            return std::string("A transaction is still in progress. Operation cannot be performed.");
          },
          [](const StorageError& e) { return e.message(); },
      },
      variant_);
}

namespace {

// Moves the alternative of a wrapper error into Error, flattening Storage.
template <class Wrapper>
Error flatten(Wrapper&& error) {
  // A StorageError alternative selects the constructor below, which unwraps once more: a
  // TableError holding a StorageError holding Io ends as an Error holding Io.
  return std::visit([](auto&& alternative) { return Error(std::move(alternative)); }, std::move(error).variant());
}

}  // namespace

// The lambda names Variant as its return type because std::visit needs one common type from every
// branch. Each StorageError alternative must therefore also convert to Error's variant.
Error::Error(StorageError error)
    : ErrorBase(std::in_place, std::visit([](auto&& alternative) -> Variant { return std::move(alternative); },
                           std::move(error).variant())) {}
Error::Error(TableError error) : Error(flatten(std::move(error))) {}
Error::Error(CommitError error) : Error(flatten(std::move(error))) {}
Error::Error(TransactionError error) : Error(flatten(std::move(error))) {}
Error::Error(DatabaseError error) : Error(flatten(std::move(error))) {}

}  // namespace tarn
