#pragma once

// Mutexes that remember a failure inside their critical section.
//
// A guard that is destroyed while an exception is propagating which started
// after the guard locked (std::uncaught_exceptions() grew) marks its mutex
// poisoned: the protected state may be half-updated. Later lockers choose how
// to react: call sites that can report an error use lock() and turn the
// PoisonError into StorageError::LockPoisoned; the others use lock_or_throw(),
// which treats poisoning as a broken invariant. lock_ignoring_poison() is for
// the few places that must reach the state regardless (e.g. discarding it).

#include <atomic>
#include <condition_variable>
#include <exception>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "lumora_base/internal_error.h"

namespace lumora_base {

// A poisoned lock was met at `location` (the locking call site).
struct PoisonError {
  std::source_location location;
};

// "file:line:col" of a source position, as messages show it.
inline std::string format_source_location(const std::source_location& location) {
  return fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
}

namespace detail {
// Poisons `flag` if an exception started after `exceptions_at_lock` is propagating.
inline void poison_if_unwinding(std::atomic<bool>& flag, int exceptions_at_lock) noexcept {
  if (std::uncaught_exceptions() > exceptions_at_lock) flag.store(true, std::memory_order_release);
}
[[noreturn]] inline void throw_poisoned(const std::source_location& location) {
  fatal(fmt::format("Poisoned internal lock: {}", format_source_location(location)));
}
}  // namespace detail

template <class T>
class Mutex;

// Exclusive access to a Mutex<T>'s value; unlocks when destroyed.
template <class T>
class MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept
      : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_at_lock_(other.exceptions_at_lock_) {}
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  MutexGuard& operator=(MutexGuard&&) = delete;

  ~MutexGuard() noexcept {
    if (lock_.owns_lock()) detail::poison_if_unwinding(owner_->poisoned_, exceptions_at_lock_);
  }

  T& operator*() const noexcept { return owner_->value_; }
  T* operator->() const noexcept { return &owner_->value_; }

  // Waits on `condition` until `predicate` holds, releasing the lock meanwhile.
  template <class Predicate>
  void wait(std::condition_variable& condition, Predicate predicate) {
    condition.wait(lock_, std::move(predicate));
  }

 private:
  friend class Mutex<T>;
  MutexGuard(Mutex<T>& owner, std::unique_lock<std::mutex> lock) noexcept
      : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

  Mutex<T>* owner_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_lock_;
};

// A mutex that owns the value it guards.
template <class T>
class Mutex {
 public:
  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Locks; a poisoned mutex is released again and reported with the caller's position.
  std::expected<MutexGuard<T>, PoisonError> lock(std::source_location location = std::source_location::current()) {
    std::unique_lock<std::mutex> held(mutex_);
    if (is_poisoned()) return std::unexpected(PoisonError{location});
    return MutexGuard<T>(*this, std::move(held));
  }

  // Locks; a poisoned mutex throws InternalError("Poisoned internal lock: file:line:col").
  MutexGuard<T> lock_or_throw(std::source_location location = std::source_location::current()) {
    auto guard = lock(location);
    if (!guard) detail::throw_poisoned(location);
    return std::move(*guard);
  }

  // Locks; a poisoned mutex throws InternalError(message).
  MutexGuard<T> lock_or_throw(std::string_view message) {
    std::unique_lock<std::mutex> held(mutex_);
    if (is_poisoned()) fatal(std::string(message));
    return MutexGuard<T>(*this, std::move(held));
  }

  // Locks whether or not the mutex is poisoned.
  MutexGuard<T> lock_ignoring_poison() { return MutexGuard<T>(*this, std::unique_lock<std::mutex>(mutex_)); }

  bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class MutexGuard<T>;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;  // guarded by mutex_
};

template <class T>
class RwLock;

// Shared access to an RwLock<T>'s value. Readers never poison the lock:
// they cannot have left the value half-changed.
template <class T>
class ReadGuard {
 public:
  ReadGuard(ReadGuard&&) noexcept = default;
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ReadGuard& operator=(ReadGuard&&) = delete;

  const T& operator*() const noexcept { return owner_->value_; }
  const T* operator->() const noexcept { return &owner_->value_; }

 private:
  friend class RwLock<T>;
  ReadGuard(const RwLock<T>& owner, std::shared_lock<std::shared_mutex> lock) noexcept
      : owner_(&owner), lock_(std::move(lock)) {}

  const RwLock<T>* owner_;
  std::shared_lock<std::shared_mutex> lock_;
};

// Exclusive access to an RwLock<T>'s value; poisons like MutexGuard.
template <class T>
class WriteGuard {
 public:
  WriteGuard(WriteGuard&& other) noexcept
      : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_at_lock_(other.exceptions_at_lock_) {}
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  WriteGuard& operator=(WriteGuard&&) = delete;

  ~WriteGuard() noexcept {
    if (lock_.owns_lock()) detail::poison_if_unwinding(owner_->poisoned_, exceptions_at_lock_);
  }

  T& operator*() const noexcept { return owner_->value_; }
  T* operator->() const noexcept { return &owner_->value_; }

 private:
  friend class RwLock<T>;
  WriteGuard(RwLock<T>& owner, std::unique_lock<std::shared_mutex> lock) noexcept
      : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

  RwLock<T>* owner_;
  std::unique_lock<std::shared_mutex> lock_;
  int exceptions_at_lock_;
};

// A read-write lock that owns the value it guards.
template <class T>
class RwLock {
 public:
  template <class... Args>
  explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  std::expected<ReadGuard<T>, PoisonError> read(
      std::source_location location = std::source_location::current()) const {
    std::shared_lock<std::shared_mutex> held(mutex_);
    if (is_poisoned()) return std::unexpected(PoisonError{location});
    return ReadGuard<T>(*this, std::move(held));
  }

  std::expected<WriteGuard<T>, PoisonError> write(std::source_location location = std::source_location::current()) {
    std::unique_lock<std::shared_mutex> held(mutex_);
    if (is_poisoned()) return std::unexpected(PoisonError{location});
    return WriteGuard<T>(*this, std::move(held));
  }

  // As read()/write(), but a poisoned lock throws InternalError(message).
  ReadGuard<T> read_or_throw(std::string_view message) const {
    std::shared_lock<std::shared_mutex> held(mutex_);
    if (is_poisoned()) fatal(std::string(message));
    return ReadGuard<T>(*this, std::move(held));
  }
  WriteGuard<T> write_or_throw(std::string_view message) {
    std::unique_lock<std::shared_mutex> held(mutex_);
    if (is_poisoned()) fatal(std::string(message));
    return WriteGuard<T>(*this, std::move(held));
  }

  bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class ReadGuard<T>;
  friend class WriteGuard<T>;
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;  // guarded by mutex_
};

}  // namespace lumora_base
