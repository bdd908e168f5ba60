#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"
#include "tarn/types.h"

namespace tarn {

// Id of a commit. Write transactions get consecutive ids; a reader's id is
// that of the last commit it sees. Stored little-endian in commit slots and
// savepoint records.
class TransactionId {
 public:
  // Id 0: the id of a freshly initialised database's commit slots.
  constexpr TransactionId() noexcept = default;
  constexpr explicit TransactionId(std::uint64_t id) noexcept : id_(id) {}

  constexpr std::uint64_t value() const noexcept { return id_; }
  // The id after this one. REQUIRES: not the largest id.
  TransactionId next() const {
    ensure(id_ != UINT64_MAX, "assertion failed: transaction id overflow");
    return TransactionId(id_ + 1);
  }
  // The id `steps` after this one; none past the largest id (a damaged
  // file can hold any id).
  constexpr std::optional<TransactionId> checked_add(std::uint64_t steps) const noexcept {
    if (id_ > UINT64_MAX - steps) return std::nullopt;
    return TransactionId(id_ + steps);
  }

  std::array<std::byte, 8> to_le_bytes() const {
    std::array<std::byte, 8> out{};
    store_le<std::uint64_t>(out, 0, id_);
    return out;
  }
  static TransactionId from_le_bytes(std::span<const std::byte, 8> bytes) {
    return TransactionId(load_le<std::uint64_t>(bytes));
  }

  friend constexpr auto operator<=>(TransactionId, TransactionId) = default;

 private:
  std::uint64_t id_ = 0;
};

// Id of a savepoint. Same layout as TransactionId, but a distinct type: its
// persisted type name differs and the two must never be mixed up.
class SavepointId {
 public:
  constexpr SavepointId() noexcept = default;
  constexpr explicit SavepointId(std::uint64_t id) noexcept : id_(id) {}

  constexpr std::uint64_t value() const noexcept { return id_; }
  // The id after this one. REQUIRES: not the largest id.
  SavepointId next() const {
    ensure(id_ != UINT64_MAX, "assertion failed: savepoint id overflow");
    return SavepointId(id_ + 1);
  }

  std::array<std::byte, 8> to_le_bytes() const {
    std::array<std::byte, 8> out{};
    store_le<std::uint64_t>(out, 0, id_);
    return out;
  }
  static SavepointId from_le_bytes(std::span<const std::byte, 8> bytes) {
    return SavepointId(load_le<std::uint64_t>(bytes));
  }

  friend constexpr auto operator<=>(SavepointId, SavepointId) = default;

 private:
  std::uint64_t id_ = 0;
};

// Savepoint ids key the "persistent_savepoints" table.
template <>
struct ValueTraits<SavepointId> {
  using SelfType = SavepointId;

  static constexpr std::optional<std::size_t> fixed_width() { return 8; }
  static SavepointId from_bytes(ByteSpan bytes) { return SavepointId(ValueTraits<std::uint64_t>::from_bytes(bytes)); }
  static std::array<std::byte, 8> as_bytes(SavepointId id) { return id.to_le_bytes(); }
  static std::strong_ordering compare(ByteSpan a, ByteSpan b) { return ValueTraits<std::uint64_t>::compare(a, b); }
  static TypeName type_name() { return TypeName::internal("tarn::SavepointId"); }
};

}  // namespace tarn

template <>
struct std::hash<tarn::TransactionId> {
  std::size_t operator()(tarn::TransactionId id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};
template <>
struct std::hash<tarn::SavepointId> {
  std::size_t operator()(tarn::SavepointId id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};

// Debug forms: TransactionId(5), SavepointId(2).
template <>
struct fmt::formatter<tarn::TransactionId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(tarn::TransactionId id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "TransactionId({})", id.value());
  }
};
template <>
struct fmt::formatter<tarn::SavepointId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(tarn::SavepointId id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "SavepointId({})", id.value());
  }
};
