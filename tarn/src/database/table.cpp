#include "tarn/table.h"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "tarn/transactions.h"

namespace tarn::detail {

std::expected<void, StorageError> check_insert_lengths(std::uint64_t key_length, std::uint64_t value_length) {
  if (value_length > MAX_VALUE_LENGTH) return std::unexpected(StorageError::value_too_large(value_length));
  if (key_length > MAX_VALUE_LENGTH) return std::unexpected(StorageError::value_too_large(key_length));
  // Each is at most 3 GiB here, so the sum cannot overflow.
  if (key_length + value_length > MAX_PAIR_LENGTH) {
    return std::unexpected(StorageError::value_too_large(key_length + value_length));
  }
  return {};
}

void close_table(const std::weak_ptr<WriteTransactionCore>& transaction, std::string_view name,
                 const std::optional<BtreeHeader>& root, std::uint64_t length) noexcept {
  const auto core = transaction.lock();
  if (!core) return;
  try {
    core->close_table(name, root, length);
  } catch (...) {
    // The table's changes were not staged; committing without them would
    // lose them silently.
    core->set_poisoned(describe_current_exception(fmt::format("the changes of table '{}' were not staged", name)));
  }
}

void poison(const std::weak_ptr<WriteTransactionCore>& transaction, std::string_view cause) noexcept {
  if (const auto core = transaction.lock()) core->set_poisoned(cause);
}

std::string describe_current_exception(std::string_view what_failed) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      return fmt::format("{}: {}", what_failed, e.what());
    } catch (...) {
      return std::string(what_failed);
    }
  } catch (...) {
    return {};  // out of memory: the cause goes unnamed
  }
}

}  // namespace tarn::detail
