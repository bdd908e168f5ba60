#include "tarn/table.h"

#include "tarn/detail/database/write_transaction_core.h"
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
    core->set_poisoned();
  }
}

void poison(const std::weak_ptr<WriteTransactionCore>& transaction) noexcept {
  if (const auto core = transaction.lock()) core->set_poisoned();
}

}  // namespace tarn::detail
