/*
 * Lets a test count, fail, pause and record storage calls while other code owns the backend. Apart
 * from write-back hints and debug_string, each wrapper call first goes through the probe's
 * on_call, which counts it, may hold it, and decides whether it fails before the inner backend
 * sees it. Writes, length changes and syncs are recorded once the inner backend reports success.
 * The recording is a base image plus an ordered list of operations, so a crash is rebuilt by
 * replaying a prefix onto the base.
 */
#include "lumora_base/testing/expected.h"
#include "support/fault_backend.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tarn::testing {

std::uint64_t BackendCalls::total() const {
  std::uint64_t sum = 0;
  for (std::uint64_t count : counts) sum += count;
  return sum;
}

// The counts are unsigned, so `a` has to be the later snapshot: 5 - 3 gives 2, while 3 - 5 wraps
// to a huge number.
BackendCalls operator-(const BackendCalls& a, const BackendCalls& b) {
  BackendCalls out;
  for (std::size_t i = 0; i < kBackendOpCount; ++i) out.counts[i] = a.counts[i] - b.counts[i];
  return out;
}

IoError injected_fault() { return IoError(IoErrorKind::Other, "injected fault"); }

// Stores an absolute call number: with 3 writes already counted, k = 2 arms write number 5. Each
// operation has one slot, so arming it again replaces the earlier fault.
void BackendProbe::fail_nth(BackendOp op, std::uint64_t k, bool sticky) {
  if (k == 0) throw std::invalid_argument("fail_nth counts calls from 1");
  std::lock_guard<std::mutex> lock(mutex_);
  const auto i = static_cast<std::size_t>(op);
  fail_at_[i] = calls_.counts[i] + k;
  sticky_[i] = sticky;
}

// Counters and armed pauses stay as they are.
void BackendProbe::clear_faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_at_ = {};
  sticky_ = {};
}

void BackendProbe::pause_nth(BackendOp op, std::uint64_t k) {
  if (k == 0) throw std::invalid_argument("pause_nth counts calls from 1");
  std::lock_guard<std::mutex> lock(mutex_);
  const auto i = static_cast<std::size_t>(op);
  pause_at_[i] = calls_.counts[i] + k;
  // The two flags are shared by all operations. Resetting them keeps an earlier resume() from
  // letting this pause straight through.
  paused_ = false;
  resumed_ = false;
}

void BackendProbe::wait_until_paused() {
  std::unique_lock<std::mutex> lock(mutex_);
  pause_changed_.wait(lock, [this] { return paused_; });
}

void BackendProbe::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag persists until the next pause_nth, so a resume() that comes before the paused call
  // lets that call pass without blocking.
  resumed_ = true;
  pause_changed_.notify_all();
}

BackendCalls BackendProbe::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool BackendProbe::on_call(BackendOp op) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto i = static_cast<std::size_t>(op);
  // Counted before any decision, so a failed call still advances the number that later faults and
  // pauses are measured from.
  const std::uint64_t call = ++calls_.counts[i];
  if (pause_at_[i] && *pause_at_[i] == call) {
    paused_ = true;
    pause_changed_.notify_all();
    // Waiting releases the mutex, which is what allows resume() and the other probe methods to run
    // meanwhile. The fault check comes afterwards, so a call can pause and then fail.
    pause_changed_.wait(lock, [this] { return resumed_; });
    pause_at_[i].reset();
  }
  if (!fail_at_[i]) return false;
  // With 5 armed, sticky fails calls 5, 6, 7 and on; otherwise call 5 alone fails, since the
  // counter never returns to it.
  return sticky_[i] ? call >= *fail_at_[i] : call == *fail_at_[i];
}

void BackendProbe::start_recording(ByteVec base) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = true;
  base_ = std::move(base);
  recorded_.clear();
}

void BackendProbe::start_recording() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inner_ == nullptr) throw std::logic_error("the probed backend is gone");
  recording_ = true;
  // Reads the inner backend directly, so this adds nothing to the counts and cannot trigger an
  // armed fault.
  base_ = read_image(*inner_);
  recorded_.clear();
}

ByteVec BackendProbe::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inner_ == nullptr) throw std::logic_error("the probed backend is gone");
  return read_image(*inner_);
}

void BackendProbe::record(RecordedOp op) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (recording_) recorded_.push_back(std::move(op));
}

void BackendProbe::note_write_back(std::uint64_t offset, std::uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_back_hints_.push_back(WriteBackHint{offset, length, calls_[BackendOp::Write]});
}

std::vector<WriteBackHint> BackendProbe::write_back_hints() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_back_hints_;
}

std::vector<RecordedOp> BackendProbe::recorded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorded_;
}

namespace {

ByteVec replay(ByteVec image, const std::vector<RecordedOp>& ops, std::size_t prefix) {
  for (std::size_t i = 0; i < prefix && i < ops.size(); ++i) {
    const RecordedOp& op = ops[i];
    switch (op.kind) {
      case RecordedOp::Kind::Write:
        // A write past the end grows the image first: 4 bytes at offset 8 of a 10-byte image make
        // it 12 bytes long.
        if (image.size() < op.offset + op.bytes.size()) image.resize(op.offset + op.bytes.size());
        std::copy(op.bytes.begin(), op.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(op.offset));
        break;
      case RecordedOp::Kind::SetLen:
        image.resize(op.length);
        break;
      case RecordedOp::Kind::Sync:
        break;
    }
  }
  return image;
}

}  // namespace

ByteVec BackendProbe::image_after(std::size_t prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (prefix > recorded_.size()) throw std::out_of_range("prefix longer than the recording");
  return replay(base_, recorded_, prefix);
}

ByteVec BackendProbe::durable_image() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A prefix length, not an index: a last sync at index 3 gives 4, and no sync at all gives 0, the
  // base image alone.
  std::size_t synced = 0;
  for (std::size_t i = 0; i < recorded_.size(); ++i) {
    if (recorded_[i].kind == RecordedOp::Kind::Sync) synced = i + 1;
  }
  return replay(base_, recorded_, synced);
}

// ---- FaultInjectingBackend ----

FaultInjectingBackend::FaultInjectingBackend(std::unique_ptr<StorageBackend> inner, std::shared_ptr<BackendProbe> probe)
    : inner_(std::move(inner)), probe_(std::move(probe)) {
  std::lock_guard<std::mutex> lock(probe_->mutex_);
  probe_->inner_ = inner_.get();
}

FaultInjectingBackend::~FaultInjectingBackend() {
  // The body runs before inner_ is destroyed, so a later snapshot() finds null and throws instead
  // of following a dangling pointer.
  std::lock_guard<std::mutex> lock(probe_->mutex_);
  probe_->inner_ = nullptr;
}

std::expected<std::uint64_t, IoError> FaultInjectingBackend::len() {
  if (probe_->on_call(BackendOp::Len)) return std::unexpected(injected_fault());
  return inner_->len();
}

std::expected<void, IoError> FaultInjectingBackend::read(std::uint64_t offset, MutByteSpan out) {
  if (probe_->on_call(BackendOp::Read)) return std::unexpected(injected_fault());
  return inner_->read(offset, out);
}

std::expected<void, IoError> FaultInjectingBackend::set_len(std::uint64_t length) {
  if (probe_->on_call(BackendOp::SetLen)) return std::unexpected(injected_fault());
  auto result = inner_->set_len(length);
  if (result) probe_->record(RecordedOp{RecordedOp::Kind::SetLen, 0, {}, length});
  return result;
}

std::expected<void, IoError> FaultInjectingBackend::sync_data() {
  if (probe_->on_call(BackendOp::SyncData)) return std::unexpected(injected_fault());
  auto result = inner_->sync_data();
  if (result) probe_->record(RecordedOp{RecordedOp::Kind::Sync, 0, {}, 0});
  return result;
}

std::expected<void, IoError> FaultInjectingBackend::write(std::uint64_t offset, ByteSpan data) {
  if (probe_->on_call(BackendOp::Write)) return std::unexpected(injected_fault());
  auto result = inner_->write(offset, data);
  // The bytes are copied because the span's storage belongs to the caller.
  if (result) probe_->record(RecordedOp{RecordedOp::Kind::Write, offset, ByteVec(data.begin(), data.end()), 0});
  return result;
}

void FaultInjectingBackend::start_write_back(std::uint64_t offset, std::uint64_t len) {
  // Hints return no result, so they bypass on_call and can be neither failed nor paused.
  probe_->note_write_back(offset, len);
  inner_->start_write_back(offset, len);
}

std::expected<void, IoError> FaultInjectingBackend::close() {
  if (probe_->on_call(BackendOp::Close)) return std::unexpected(injected_fault());
  return inner_->close();
}

std::string FaultInjectingBackend::debug_string() const {
  return fmt::format("FaultInjectingBackend {{ inner: {} }}", inner_->debug_string());
}

ProbedBackend probe_backend(std::unique_ptr<StorageBackend> inner) {
  auto probe = std::make_shared<BackendProbe>();
  return ProbedBackend{std::make_unique<FaultInjectingBackend>(std::move(inner), probe), probe};
}

ByteVec read_image(StorageBackend& backend) {
  auto len = ok(backend.len());
  ByteVec image(len);
  ok(backend.read(0, image));
  return image;
}

std::unique_ptr<InMemoryBackend> in_memory_backend_with(ByteSpan image) {
  auto backend = std::make_unique<InMemoryBackend>();
  ok(backend->set_len(image.size()));
  ok(backend->write(0, image));
  return backend;
}

}  // namespace tarn::testing
