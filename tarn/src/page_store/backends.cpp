/*
 * Implements a storage backend that keeps its whole image in memory behind a reader-writer lock,
 * and the default gathered write that other backends can inherit. Reads share the lock, while
 * writes and resizes hold it exclusively. Reads and writes check their range against the current
 * image size before copying a byte, so a write past the end fails with InvalidInput and does not
 * extend the image; set_len has to make room first.
 */
#include "tarn/backends.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace tarn {

namespace {

constexpr std::string_view READ_LOCK_FAILED = "Could not acquire read lock.";
constexpr std::string_view WRITE_LOCK_FAILED = "Could not acquire write lock.";

IoError out_of_range() { return IoError(IoErrorKind::InvalidInput, "Index out-of-range."); }

// True when [offset, offset + length) lies within an image of `size` bytes;
// a range whose end overflows 64 bits never does.
bool within(std::uint64_t offset, std::uint64_t length, std::size_t size) {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, length, &end)) return false;
  return end <= size;
}

}  // namespace

// Copies the pieces into one buffer so that the backend sees a single write; a backend that can
// place the pieces itself overrides this and saves the copy.
std::expected<void, IoError> StorageBackend::write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces) {
  ByteVec joined;
  for (const ByteSpan piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return write(offset, joined);
}

std::expected<std::uint64_t, IoError> InMemoryBackend::len() {
  return image_.read_or_throw(READ_LOCK_FAILED)->size();
}

std::expected<void, IoError> InMemoryBackend::read(std::uint64_t offset, MutByteSpan out) {
  auto image = image_.read_or_throw(READ_LOCK_FAILED);
  if (!within(offset, out.size(), image->size())) return std::unexpected(out_of_range());
  // An empty span or image may have a null data pointer, which memcpy must not be given even for
  // zero bytes.
  if (!out.empty()) std::memcpy(out.data(), image->data() + offset, out.size());
  return {};
}

std::expected<void, IoError> InMemoryBackend::set_len(std::uint64_t length) {
  auto image = image_.write_or_throw(WRITE_LOCK_FAILED);
  try {
    // Compared as a 64-bit value, before the cast below could cut it down where size_t is
    // narrower.
    if (length > image->max_size()) throw std::length_error("image too large");
    image->resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError(IoErrorKind::Other, "out of memory"));
  } catch (const std::length_error&) {
    return std::unexpected(IoError(IoErrorKind::Other, "out of memory"));
  }
  return {};
}

std::expected<void, IoError> InMemoryBackend::sync_data() { return {}; }

std::expected<void, IoError> InMemoryBackend::write(std::uint64_t offset, ByteSpan data) {
  auto image = image_.write_or_throw(WRITE_LOCK_FAILED);
  if (!within(offset, data.size(), image->size())) return std::unexpected(out_of_range());
  if (!data.empty()) std::memcpy(image->data() + offset, data.data(), data.size());
  return {};
}

std::expected<void, IoError> InMemoryBackend::write_gathered(std::uint64_t offset, std::span<const ByteSpan> pieces) {
  std::uint64_t total = 0;
  for (const ByteSpan piece : pieces) total += piece.size();
  auto image = image_.write_or_throw(WRITE_LOCK_FAILED);
  // The pieces are checked as one range before the first copy, so a refused gathered write leaves
  // the image untouched.
  if (!within(offset, total, image->size())) return std::unexpected(out_of_range());
  for (const ByteSpan piece : pieces) {
    if (!piece.empty()) std::memcpy(image->data() + offset, piece.data(), piece.size());
    // Pieces land back to back: sizes 4096 and 8192 written at offset 0 start at 0 and 4096.
    offset += piece.size();
  }
  return {};
}

std::expected<void, IoError> InMemoryBackend::close() { return {}; }

std::string InMemoryBackend::debug_string() const {
  // Never blocks on or fails because of the lock: debug output must not.
  return fmt::format("InMemoryBackend {{ lock: RwLock {{ poisoned: {}, .. }} }}", image_.is_poisoned());
}

}  // namespace tarn
