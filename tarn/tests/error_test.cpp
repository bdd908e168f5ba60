/*
 * Builds the engine's error values and compares their text exactly, then checks how they convert
 * into one another. Storage errors form the base: table, commit, transaction and database errors
 * can each wrap one and then show its text unchanged. Conversions run both ways, from a wrapper
 * back to a storage error and from the specific types into the general Error. The last test uses a
 * mutex that was really poisoned instead of a constructed error. The tests share no state, so
 * their order does not matter.
 */
#include "tarn/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tarn {
namespace {

TEST(EngineErrors, EveryVariantRendersItsExactMessage) {
  const auto here = std::source_location::current();
  // Messages that carry a source position print it as file:line:column. The expected text is built
  // from the same location object that the errors receive, so the cases stay valid when lines of
  // this file move.
  const std::string at = fmt::format("{}:{}:{}", here.file_name(), here.line(), here.column());
  // The kind is absent from the expected message, which holds only the prefix and the description.
  const StorageError io = IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Full texts are compared, so the cases that wrap a StorageError also prove that the wrapper
  // adds no prefix of its own. The length 5000000000 does not fit in 32 bits and would print
  // wrongly if it were narrowed on the way.
  const Case cases[] = {
      {StorageError::corrupted("bad page").message(), "DB corrupted: bad page"},
      {StorageError::value_too_large(5000000000).message(),
       "The value (length=5000000000) being inserted exceeds the maximum of 3GiB"},
      {io.message(), "I/O error: failed to fill whole buffer"},
      {StorageError::previous_io().message(), "Previous I/O error occurred. Please close and re-open the database."},
      {StorageError::database_closed().message(), "Database has been closed"},
      {StorageError::lock_poisoned(here).message(), "Poisoned internal lock: " + at},
      {TableError(TableError::TableTypeMismatch{"t", TypeName::internal("u32"), TypeName::internal("&[u8]")}).message(),
       "t is of type Table<u32, &[u8]>"},
      {TableError(TableError::TableIsMultimap{"m"}).message(), "m is a multimap table"},
      {TableError(TableError::TableIsNotMultimap{"n"}).message(), "n is not a multimap table"},
      {TableError(TableError::TypeDefinitionChanged{TypeName::internal("&str"), 1, std::nullopt}).message(),
       "Current definition of &str does not match stored definition (width=None, alignment=1)"},
      {TableError(TableError::TypeDefinitionChanged{TypeName::internal("u64"), 1, 8}).message(),
       "Current definition of u64 does not match stored definition (width=Some(8), alignment=1)"},
      {TableError(TableError::TableDoesNotExist{"x"}).message(), "Table 'x' does not exist"},
      {TableError(TableError::TableExists{"x"}).message(), "Table 'x' already exists"},
      {TableError(TableError::TableAlreadyOpen{"x", here}).message(), "Table 'x' already opened at: " + at},
      {TableError(StorageError::database_closed()).message(), "Database has been closed"},
      {CommitError(StorageError::database_closed()).message(), "Database has been closed"},
      {CommitError(CommitError::TransactionPoisoned{}).message(), "Transaction was poisoned by an earlier failure"},
      {CommitError(CommitError::TransactionPoisoned{"DB corrupted: x"}).message(),
       "Transaction was poisoned by an earlier failure: DB corrupted: x"},
      {TransactionError(StorageError::previous_io()).message(),
       "Previous I/O error occurred. Please close and re-open the database."},
      {TransactionError(TransactionError::ReadTransactionStillInUse{}).message(), "Transaction still in use"},
      {DatabaseError(DatabaseError::DatabaseAlreadyOpen{}).message(), "Database already open. Cannot acquire lock."},
      {DatabaseError(DatabaseError::RepairAborted{}).message(), "Database repair aborted."},
      {DatabaseError(DatabaseError::UpgradeRequired{2}).message(),
       "Manual upgrade required. Expected file format version 3, but file is version 2"},
      {DatabaseError(DatabaseError::TransactionInProgress{}).message(),
       "A transaction is still in progress. Operation cannot be performed."},
      {DatabaseError(StorageError::corrupted("x")).message(), "DB corrupted: x"},
      {fmt::format("{}", DatabaseError(DatabaseError::RepairAborted{})), "Database repair aborted."},
  };
  // EXPECT, not ASSERT, so one run reports every message that differs.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(EngineErrors, OsErrorTextComesFromThePlatform) {
  const IoError error = IoError::from_errno(ENOENT);
  EXPECT_EQ(error.raw_os_error(), ENOENT);
  // The wording of strerror depends on the C library, so the expected text asks it rather than
  // holding a literal.
  EXPECT_EQ(StorageError(error).message(), fmt::format("I/O error: {} (os error {})", std::strerror(ENOENT), ENOENT));
  EXPECT_EQ(IoError::from_errno(EWOULDBLOCK).kind(), IoErrorKind::WouldBlock);
  EXPECT_EQ(IoError::from_errno(EINTR).kind(), IoErrorKind::Interrupted);
  EXPECT_EQ(IoError::from_errno(EOPNOTSUPP).kind(), IoErrorKind::Unsupported);
}

TEST(EngineErrors, TableErrorIntoStorageErrorOrCorrupted) {
  const StorageError io = IoError::from_errno(EIO);
  // An error that already wraps a StorageError comes back as it was and the context string is
  // dropped. A table-level variant becomes Corrupted instead, with the context placed in front of
  // its own message.
  EXPECT_EQ(TableError(io).into_storage_error_or_corrupted("Unexpected TableError"), io);
  const StorageError converted =
      TableError(TableError::TableDoesNotExist{"x"}).into_storage_error_or_corrupted("Unexpected TableError");
  EXPECT_EQ(converted, StorageError::corrupted("Unexpected TableError: Table 'x' does not exist"));
  EXPECT_EQ(converted.message(), "DB corrupted: Unexpected TableError: Table 'x' does not exist");
}

TEST(EngineErrors, TransactionErrorIntoStorageError) {
  EXPECT_EQ(TransactionError(StorageError::database_closed()).into_storage_error(), StorageError::database_closed());
  try {
    // This variant has no storage error to give back, so the conversion must throw; the next line
    // is reached only if it returns.
    TransactionError(TransactionError::ReadTransactionStillInUse{}).into_storage_error();
    ADD_FAILURE() << "no internal error";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.message(), "internal error: entered unreachable code");
  }
}

TEST(EngineErrors, AnyErrorFlattensStorageWrappers) {
  const Error from_table = TableError(StorageError::corrupted("c"));
  // ASSERT, because the next line dereferences the pointer from get_if. The test asks for the
  // StorageError variant directly: the general Error holds it without the TableError around it.
  ASSERT_TRUE(from_table.is<StorageError::Corrupted>());
  EXPECT_EQ(from_table.get_if<StorageError::Corrupted>()->message, "c");
  const Error from_commit = CommitError(CommitError::TransactionPoisoned{});
  EXPECT_TRUE(from_commit.is<CommitError::TransactionPoisoned>());
  const Error from_database = DatabaseError(DatabaseError::UpgradeRequired{1});
  EXPECT_EQ(from_database.get_if<DatabaseError::UpgradeRequired>()->version, 1);
  const Error from_transaction = TransactionError(StorageError::previous_io());
  EXPECT_TRUE(from_transaction.is<StorageError::PreviousIo>());
}

TEST(EngineErrors, LockPoisonedRecordsWhereTheLockWasMet) {
  Mutex<int> mutex(0);
  try {
    // The exception leaves the block while the guard still holds the lock, and this poisons the
    // mutex. The empty handler below is enough, since the exception has no other purpose.
    auto guard = mutex.lock_or_throw();
    throw std::runtime_error("fails while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The location is passed explicitly so that the expected text is known. It is the place of the
  // later, refused lock attempt that must be reported, not the place of the throw.
  const auto here = std::source_location::current();
  auto result = mutex.lock(here);
  ASSERT_FALSE(result.has_value());
  const StorageError error = result.error();
  EXPECT_EQ(error, StorageError::lock_poisoned(here));
  EXPECT_EQ(error.message(), fmt::format("Poisoned internal lock: {}:{}:{}", here.file_name(), here.line(), here.column()));
}

}  // namespace
}  // namespace tarn
