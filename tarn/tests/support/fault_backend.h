#pragma once

// Test backends for every layer of the engine:
//  - FaultInjectingBackend wraps any StorageBackend, counts its calls, fails
//    chosen calls, and records the writes, length changes and syncs that
//    reach the inner backend;
//  - the shared BackendProbe stays with the test after the backend has been
//    handed to the page manager, and replays any prefix of the recording
//    onto the image taken when recording began (a crash at that point).

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tarn/backends.h"
#include "tarn/detail/base/base.h"

namespace tarn::testing {

enum class BackendOp : std::size_t { Len = 0, Read, SetLen, SyncData, Write, Close };
inline constexpr std::size_t kBackendOpCount = 6;

// Calls that reached the wrapper (failed ones included), per operation.
struct BackendCalls {
  std::array<std::uint64_t, kBackendOpCount> counts{};

  std::uint64_t operator[](BackendOp op) const { return counts[static_cast<std::size_t>(op)]; }
  std::uint64_t total() const;
  friend BackendCalls operator-(const BackendCalls& a, const BackendCalls& b);
};

// One mutation that reached the inner backend, in order.
struct RecordedOp {
  enum class Kind { Write, SetLen, Sync };
  Kind kind;
  std::uint64_t offset = 0;  // Write
  ByteVec bytes;             // Write
  std::uint64_t length = 0;  // SetLen
};

// A write-back hint that reached the wrapper, with the writes that came before it.
struct WriteBackHint {
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t writes_before;  // Write calls so far, failed ones included
};

// The error every injected failure returns.
IoError injected_fault();

// Control and observation of one FaultInjectingBackend; thread-safe.
class BackendProbe {
 public:
  // Fails the k-th call of `op` from now on (k = 1 is the next call); with
  // `sticky`, that call and every later one. A failed call does not reach
  // the inner backend.
  void fail_nth(BackendOp op, std::uint64_t k, bool sticky = false);
  void clear_faults();

  // The k-th call of `op` from now on waits inside the wrapper, before it
  // reaches the inner backend, until resume().
  void pause_nth(BackendOp op, std::uint64_t k);
  // Blocks until a paused call is waiting.
  void wait_until_paused();
  void resume();

  BackendCalls calls() const;
  // Every start_write_back so far, in order.
  std::vector<WriteBackHint> write_back_hints() const;

  // Starts (or restarts) recording, with `base` as the image the recording
  // applies to.
  void start_recording(ByteVec base);
  // The inner backend's bytes right now. REQUIRES: the backend is alive.
  ByteVec snapshot() const;
  // Starts (or restarts) recording from the inner backend's bytes right now.
  // REQUIRES: the backend is alive and nothing else uses it meanwhile.
  void start_recording();
  std::vector<RecordedOp> recorded() const;
  // The image after the first `prefix` recorded operations.
  ByteVec image_after(std::size_t prefix) const;
  // The image as of the last recorded sync: every unsynced write is lost.
  ByteVec durable_image() const;

 private:
  friend class FaultInjectingBackend;
  // Counts the call (waiting if it is to pause); true when it must fail.
  bool on_call(BackendOp op);
  void record(RecordedOp op);
  void note_write_back(std::uint64_t offset, std::uint64_t length);

  mutable std::mutex mutex_;  // guards everything below
  BackendCalls calls_;
  std::array<std::optional<std::uint64_t>, kBackendOpCount> fail_at_{};  // absolute call number
  std::array<bool, kBackendOpCount> sticky_{};
  std::array<std::optional<std::uint64_t>, kBackendOpCount> pause_at_{};  // absolute call number
  bool paused_ = false;
  bool resumed_ = false;
  std::condition_variable pause_changed_;
  StorageBackend* inner_ = nullptr;  // the wrapped backend while it lives
  bool recording_ = false;
  ByteVec base_;
  std::vector<RecordedOp> recorded_;
  std::vector<WriteBackHint> write_back_hints_;
};

class FaultInjectingBackend final : public StorageBackend {
 public:
  FaultInjectingBackend(std::unique_ptr<StorageBackend> inner, std::shared_ptr<BackendProbe> probe);
  ~FaultInjectingBackend() override;

  std::expected<std::uint64_t, IoError> len() override;
  std::expected<void, IoError> read(std::uint64_t offset, MutByteSpan out) override;
  std::expected<void, IoError> set_len(std::uint64_t length) override;
  std::expected<void, IoError> sync_data() override;
  std::expected<void, IoError> write(std::uint64_t offset, ByteSpan data) override;
  void start_write_back(std::uint64_t offset, std::uint64_t len) override;
  std::expected<void, IoError> close() override;
  std::string debug_string() const override;

 private:
  std::unique_ptr<StorageBackend> inner_;
  std::shared_ptr<BackendProbe> probe_;
};

// The backend for a page manager plus the probe the test keeps.
struct ProbedBackend {
  std::unique_ptr<FaultInjectingBackend> backend;
  std::shared_ptr<BackendProbe> probe;
};
ProbedBackend probe_backend(std::unique_ptr<StorageBackend> inner);

// Every byte of a backend.
ByteVec read_image(StorageBackend& backend);
// An in-memory backend holding `image`.
std::unique_ptr<InMemoryBackend> in_memory_backend_with(ByteSpan image);

}  // namespace tarn::testing
