#pragma once

// The settings of an open database: one struct with named fields. A
// default-constructed Builder holds the defaults.

#include <cstdint>
#include <functional>
#include <optional>

namespace tarn {

inline constexpr std::uint64_t DEFAULT_PAGE_SIZE = 4096;
inline constexpr std::uint64_t DEFAULT_CACHE_SIZE = std::uint64_t{1} << 30;

// Handed to the repair callback at each stage: progress 0.0, 0.3 (falling
// back to the other commit slot), 0.6 and 0.9. Setting `aborted` stops the
// repair before anything more is written.
struct RepairSession {
  double progress = 0.0;
  bool aborted = false;
};
using RepairCallback = std::function<void(RepairSession&)>;

// Every field has an initializer, so designated initializers may name any
// subset: Database::create(path, {.cache_size = 64 << 20}).
struct Builder {
  std::uint64_t page_size = DEFAULT_PAGE_SIZE;               // a power of two; fixed when the file is created
  std::optional<std::uint64_t> region_size = std::nullopt;   // none: the page store chooses
  std::uint64_t cache_size = DEFAULT_CACHE_SIZE;             // bytes of read cache and of write buffer
  RepairCallback repair_callback = nullptr;                  // sees repair progress and may abort it; none: no calls
};

}  // namespace tarn
