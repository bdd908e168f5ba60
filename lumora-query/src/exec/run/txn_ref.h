#pragma once

// The statement's transaction as the executor passes it around: its kind,
// and the write session its creations share.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "lumora_graph/graph_store.h"
#include "lumora_query/query_error.h"

namespace lumora_query::exec {

template <class T>
using Result = std::expected<T, QueryError>;

enum class TxnKind : std::uint8_t { Read, Write };

// One write context shared by the creations of a write clause, so that they
// open each table once rather than once per created element. A table it
// holds cannot be opened again in the transaction, so every other use of the
// transaction through a TxnRef carrying it (a read, another write) closes it
// first; the next creation opens a fresh one.
class WriteSession {
 public:
  explicit WriteSession(tarn::WriteTransaction& txn) noexcept : txn_(txn) {}
  WriteSession(const WriteSession&) = delete;
  WriteSession& operator=(const WriteSession&) = delete;

  // The context; it keeps back the records and index entries of created
  // nodes, so a failure of the clause is passed through first_failure.
  lumora_graph::WriteCtx& ctx() {
    if (!ctx_) {
      ctx_.emplace(txn_);
      ctx_->keep_back_node_writes();
    }
    return *ctx_;
  }
  // A unique violation kept back from an earlier creation, if any: the
  // failure to report in place of `failure`, which came after it.
  QueryError first_failure(QueryError failure);
  // Writes back what the context kept (id counters, totals) and closes it;
  // a failure to write is kept for finish().
  void release() {
    if (!ctx_) return;
    if (auto flushed = ctx_->flush(); !flushed && !failed_) failed_ = std::move(flushed.error());
    ctx_.reset();
  }
  // Releases the context; the first write-back failure, if any.
  lumora_graph::GraphResult<void> finish() {
    release();
    if (failed_) return std::unexpected(std::move(*failed_));
    return {};
  }
  // The property map each node creation refills: a row's properties
  // mostly have the keys the last row's had, so its entries are reused.
  lumora_graph::PropertyMap& node_props() noexcept { return node_props_; }
  // Where the properties of the pattern that last refilled node_props sit in
  // it, so that the next row of that pattern finds them without a search.
  struct PropSlots {
    static constexpr std::size_t kMax = 16;
    const void* pattern = nullptr;  // null: no pattern's places are known
    std::array<lumora_graph::PropertyMap::iterator, kMax> at{};
    std::uint32_t known = 0;  // bit i: at[i] is the entry of the pattern's property i
    // Where property i's value sat in the last row's map (`r.key`'s rank
    // among r's keys), whatever the pattern: a hint checked by its key.
    static constexpr std::uint8_t kUnranked = 0xFF;
    std::array<std::uint8_t, kMax> rank = filled_ranks();

   private:
    static constexpr std::array<std::uint8_t, kMax> filled_ranks() {
      std::array<std::uint8_t, kMax> ranks{};
      ranks.fill(kUnranked);
      return ranks;
    }
  };
  PropSlots& node_prop_slots() noexcept { return node_prop_slots_; }

 private:
  tarn::WriteTransaction& txn_;
  std::optional<lumora_graph::WriteCtx> ctx_;
  std::optional<lumora_graph::GraphError> failed_;
  lumora_graph::PropertyMap node_props_;
  PropSlots node_prop_slots_;
};

// The statement's transaction with its kind. Only write clauses need the
// write kind; asking a read one for its write side is a broken invariant.
// REQUIRES: the transaction (and the session, if any) outlives the reference.
class TxnRef {
 public:
  TxnRef(const tarn::ReadTransaction& read) noexcept : kind_(TxnKind::Read), txn_(read), read_(&read) {}  // NOLINT
  TxnRef(tarn::WriteTransaction& write) noexcept : kind_(TxnKind::Write), txn_(write), write_(&write) {}  // NOLINT

  TxnKind kind() const noexcept { return kind_; }
  lumora_graph::Txn txn() const {
    if (session_ != nullptr) session_->release();
    return txn_;
  }
  tarn::WriteTransaction& write() const;
  // The read transaction; null for a write one.
  const tarn::ReadTransaction* read() const noexcept { return read_; }

  // This reference, with creations going through `session`.
  TxnRef with_session(WriteSession& session) const noexcept {
    TxnRef out = *this;
    out.session_ = &session;
    return out;
  }
  WriteSession* session() const noexcept { return session_; }

 private:
  TxnKind kind_;
  lumora_graph::Txn txn_;
  tarn::WriteTransaction* write_ = nullptr;
  const tarn::ReadTransaction* read_ = nullptr;
  WriteSession* session_ = nullptr;
};

// Wraps a graph-store failure.
QueryError graph_failure(lumora_graph::GraphError error);

}  // namespace lumora_query::exec
