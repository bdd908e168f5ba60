#pragma once

#include <expected>
#include <memory>
#include <utility>

#include "tarn/detail/page_store/base.h"
#include "tarn/detail/page_store/page.h"
#include "tarn/error.h"

namespace tarn {

class TransactionalMemory;

// The read side's view of the page manager: page reads only. Cursors hold
// one, so that their header needs no page manager.
class PageResolver {
 public:
  explicit PageResolver(std::shared_ptr<TransactionalMemory> mem) noexcept : mem_(std::move(mem)) {}

  // TransactionalMemory::get_page.
  std::expected<PageImpl, StorageError> get_page(PageNumber page, ReadHint hint) const;
  const std::shared_ptr<TransactionalMemory>& mem() const noexcept { return mem_; }

 private:
  std::shared_ptr<TransactionalMemory> mem_;
};

}  // namespace tarn
