/*
 * Decodes a fixed-size savepoint record into a Savepoint tied to the given registry. Size, version
 * and the root flag are checked before the fields they govern are read, and a mismatch is reported
 * as corruption.
 */
#include "tarn/detail/page_store/savepoint.h"

#include "tarn/detail/base/base.h"

namespace tarn {

namespace {

// One version byte, two 8-byte ids and a flag byte put the root at 1 + 8 + 8 + 1 = 18.
constexpr std::size_t VERSION_OFFSET = 0;
constexpr std::size_t SAVEPOINT_ID_OFFSET = 1;
constexpr std::size_t TRANSACTION_ID_OFFSET = 9;
constexpr std::size_t ROOT_PRESENT_OFFSET = 17;
constexpr std::size_t ROOT_OFFSET = 18;

}  // namespace

std::expected<Savepoint, StorageError> SerializedSavepoint::to_savepoint(
    std::shared_ptr<SavepointRegistry> tracker) const {
  if (data_.size() != SIZE) return std::unexpected(StorageError::corrupted("Corrupted savepoint record"));
  const auto version = std::to_integer<std::uint8_t>(data_[VERSION_OFFSET]);
  if (version != Savepoint::VERSION) {
    return std::unexpected(StorageError::corrupted(fmt::format("Unsupported savepoint version: {}", version)));
  }
  const auto root_present = std::to_integer<std::uint8_t>(data_[ROOT_PRESENT_OFFSET]);
  // Only 0 and 1 are valid; with 0 the root bytes are ignored.
  if (root_present > 1) return std::unexpected(StorageError::corrupted("Corrupted savepoint record"));

  std::optional<BtreeHeader> root;
  if (root_present == 1) {
    root = BtreeHeader::from_le_bytes(data_.subspan(ROOT_OFFSET).first<BtreeHeader::SERIALIZED_SIZE>());
  }
  return Savepoint(SavepointId(load_le<std::uint64_t>(data_, SAVEPOINT_ID_OFFSET)),
                   TransactionId(load_le<std::uint64_t>(data_, TRANSACTION_ID_OFFSET)), root, std::move(tracker),
                   false);
}

}  // namespace tarn
