#pragma once

// Page managers over probed backends, for tests of the page store and of
// every layer built on it.

#include <cstdint>
#include <memory>
#include <optional>

#include "support/fault_backend.h"
#include "tree_store/page_store/page_manager.h"

namespace tarn::testing {

inline constexpr std::uint64_t kDefaultPageSize = 4096;
inline constexpr std::uint64_t kDefaultCacheSize = std::uint64_t{1} << 30;

struct ProbedPageManager {
  std::shared_ptr<TransactionalMemory> mem;
  std::shared_ptr<BackendProbe> probe;
};

// Opens (creating when empty) the database in `inner` behind a probe.
// Throws std::runtime_error with the error's text when the open fails.
ProbedPageManager open_probed(std::unique_ptr<StorageBackend> inner,
                              std::optional<std::uint64_t> region_size = std::nullopt,
                              std::uint64_t cache_size = kDefaultCacheSize,
                              std::uint64_t page_size = kDefaultPageSize);

// A new in-memory database, ready to write: allocators reset (every page
// free) and begin_writable done.
ProbedPageManager open_writable_in_memory(std::optional<std::uint64_t> region_size = std::nullopt,
                                          std::uint64_t cache_size = kDefaultCacheSize);

// The header as stored at the start of `image`.
UnrepairedDatabaseHeader stored_header(ByteSpan image, std::uint32_t page_size = kDefaultPageSize);

}  // namespace tarn::testing
