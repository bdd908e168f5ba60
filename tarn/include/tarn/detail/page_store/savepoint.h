#pragma once

// The stored record of a persistent savepoint (value of the
// "persistent_savepoints" system table), 50 bytes little-endian:
//
//   offset  size  field
//        0     1  version (3)
//        1     8  savepoint_id
//        9     8  transaction_id
//       17     1  root present: 0 or 1 (anything else is corrupt)
//       18    32  savepoint_root BtreeHeader (not read when absent)

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "tarn/detail/page_store/btree_header.h"
#include "tarn/error.h"
#include "tarn/ids.h"
#include "tarn/types.h"

namespace tarn {

// What a savepoint needs of the transaction tracker: deregistration. The
// tracker implements it; keeping it narrow lets savepoints exist without the
// tracker's definition.
class SavepointRegistry {
 public:
  // Forgets the savepoint and releases the live reader of its transaction.
  // Called from Savepoint's destructor: must not throw.
  virtual void deallocate_savepoint(SavepointId savepoint, TransactionId transaction) noexcept = 0;

 protected:
  ~SavepointRegistry() = default;
};

// A savepoint held in memory. When deregister_on_release is set, destroying
// it deregisters it from the tracker; otherwise (persistent savepoints read at
// open) it stays registered and only the tracker reference is dropped.
class Savepoint {
 public:
  static constexpr std::uint8_t VERSION = 3;

  Savepoint(SavepointId savepoint_id, TransactionId transaction_id, std::optional<BtreeHeader> savepoint_root,
            std::shared_ptr<SavepointRegistry> tracker, bool deregister_on_release)
      : savepoint_id_(savepoint_id),
        transaction_id_(transaction_id),
        savepoint_root_(savepoint_root),
        tracker_(std::move(tracker)),
        deregister_on_release_(deregister_on_release) {}

  Savepoint(Savepoint&& other) noexcept
      : savepoint_id_(other.savepoint_id_),
        transaction_id_(other.transaction_id_),
        savepoint_root_(other.savepoint_root_),
        tracker_(std::move(other.tracker_)),
        deregister_on_release_(std::exchange(other.deregister_on_release_, false)) {}
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  Savepoint& operator=(Savepoint&&) = delete;

  ~Savepoint() {
    if (deregister_on_release_ && tracker_) tracker_->deallocate_savepoint(savepoint_id_, transaction_id_);
  }

  SavepointId savepoint_id() const noexcept { return savepoint_id_; }
  TransactionId transaction_id() const noexcept { return transaction_id_; }
  const std::optional<BtreeHeader>& savepoint_root() const noexcept { return savepoint_root_; }
  const std::shared_ptr<SavepointRegistry>& tracker() const noexcept { return tracker_; }
  bool deregister_on_release() const noexcept { return deregister_on_release_; }
  std::uint8_t version() const noexcept { return VERSION; }

 private:
  SavepointId savepoint_id_;
  TransactionId transaction_id_;
  std::optional<BtreeHeader> savepoint_root_;
  std::shared_ptr<SavepointRegistry> tracker_;
  bool deregister_on_release_;
};

// A stored savepoint record; a view of bytes owned elsewhere.
class SerializedSavepoint {
 public:
  static constexpr std::size_t SIZE = 50;

  explicit SerializedSavepoint(ByteSpan data) noexcept : data_(data) {}

  ByteSpan data() const noexcept { return data_; }

  // Decodes the record into a savepoint that stays registered when released.
  // A wrong length or root flag: Corrupted("Corrupted savepoint record"); a
  // version other than 3: Corrupted("Unsupported savepoint version: N").
  // `tracker` is released before an error is returned.
  std::expected<Savepoint, StorageError> to_savepoint(std::shared_ptr<SavepointRegistry> tracker) const;

 private:
  ByteSpan data_;
};

template <>
struct ValueTraits<SerializedSavepoint> {
  using SelfType = SerializedSavepoint;

  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static SerializedSavepoint from_bytes(ByteSpan bytes) noexcept { return SerializedSavepoint(bytes); }
  static ByteSpan as_bytes(const SerializedSavepoint& record) noexcept { return record.data(); }
  static TypeName type_name() { return TypeName::internal("tarn::SerializedSavepoint"); }
};

}  // namespace tarn
