#pragma once

// A growable byte buffer whose memory is 64-byte aligned, as Arrow asks of
// the buffers it imports. Owned; moved, never copied. Its memory stays where
// it is once building ends, so exported pointers into it stay valid as long
// as the buffer lives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace lumora::arrow {

class Buffer {
 public:
  static constexpr std::size_t kAlignment = 64;

  Buffer() = default;
  explicit Buffer(std::size_t capacity) { reserve(capacity); }
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const std::byte* data() const noexcept { return bytes_.get(); }
  std::byte* data() noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }

  // Room for `capacity` bytes in all; never null afterwards, even for 0.
  void reserve(std::size_t capacity) {
    if (bytes_ && capacity <= capacity_) return;
    grow(capacity);
  }

  // Growing is out of line: most appends fit.
  void append(const void* source, std::size_t count) {
    if (!bytes_ || capacity_ - size_ < count) grow(size_ + count);
    if (count > 0) std::memcpy(bytes_.get() + size_, source, count);
    size_ += count;
  }

  // Like append, for the few bytes of a typical text value: copied inline
  // rather than through a call.
  void append_short(const void* source, std::size_t count) {
    if (count > 16) {
      append(source, count);
      return;
    }
    if (capacity_ - size_ < count || !bytes_) grow(size_ + count);
    copy_short(bytes_.get() + size_, static_cast<const std::byte*>(source), count);
    size_ += count;
  }

  // A fixed-size copy the compiler can see through.
  template <class T>
  void push(const T& value) {
    if (capacity_ - size_ < sizeof value) grow(size_ + sizeof value);
    std::memcpy(bytes_.get() + size_, &value, sizeof value);
    size_ += sizeof value;
  }

  // Grows to `size` bytes, the new ones zero.
  void grow_zeroed(std::size_t size) {
    if (size <= size_) return;
    reserve(size);
    std::memset(bytes_.get() + size_, 0, size - size_);
    size_ = size;
  }

 private:
  struct Free {
    void operator()(std::byte* p) const noexcept { std::free(p); }
  };

  // Up to 16 bytes as two overlapping moves of a fixed size, never reading
  // outside the source.
  static void copy_short(std::byte* to, const std::byte* from, std::size_t count) {
    if (count >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
    } else {
      for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
  }

  [[gnu::noinline]] void grow(std::size_t capacity) {
    std::size_t grown = std::max({capacity, capacity_ * 2, kAlignment});
    grown = (grown + kAlignment - 1) / kAlignment * kAlignment;
    std::unique_ptr<std::byte[], Free> fresh(static_cast<std::byte*>(std::aligned_alloc(kAlignment, grown)));
    if (!fresh) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(fresh.get(), bytes_.get(), size_);
    bytes_ = std::move(fresh);
    capacity_ = grown;
  }

  std::unique_ptr<std::byte[], Free> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One bit per value, least significant bit first, as Arrow packs validity
// and booleans.
class BitmapBuilder {
 public:
  explicit BitmapBuilder(std::size_t capacity_bits = 1024) : bytes_((capacity_bits + 7) / 8) {}

  void push(bool bit) {
    if (count_ % 8 == 0) bytes_.grow_zeroed(count_ / 8 + 1);
    if (bit) bytes_.data()[count_ / 8] |= std::byte{static_cast<unsigned char>(1u << (count_ % 8))};
    ++count_;
  }
  std::int64_t count() const noexcept { return count_; }
  Buffer take() && {
    bytes_.reserve(0);
    return std::move(bytes_);
  }

 private:
  Buffer bytes_;
  std::int64_t count_ = 0;
};

// Validity bits, made only once a null arrives: until then the valid values
// are only counted, and most columns never hold a null.
class ValidityBuilder {
 public:
  void push(bool valid) {
    if (!bits_ && valid) {
      ++count_;
      return;
    }
    push_slow(valid);
  }
  std::int64_t count() const noexcept { return count_; }
  // The bits; empty when no null was pushed.
  Buffer take() && { return bits_ ? std::move(*bits_).take() : Buffer(); }

 private:
  [[gnu::noinline]] void push_slow(bool valid) {
    if (!bits_) {
      bits_.emplace(static_cast<std::size_t>(count_) + 1024);
      for (std::int64_t i = 0; i < count_; ++i) bits_->push(true);
    }
    bits_->push(valid);
    ++count_;
  }

  std::optional<BitmapBuilder> bits_;
  std::int64_t count_ = 0;
};

}  // namespace lumora::arrow
