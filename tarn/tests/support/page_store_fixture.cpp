#include "support/page_store_fixture.h"

#include <stdexcept>

namespace tarn::testing {

ProbedPageManager open_probed(std::unique_ptr<StorageBackend> inner, const Builder& settings) {
  auto probed = probe_backend(std::move(inner));
  auto mem = TransactionalMemory::create(std::move(probed.backend), settings);
  if (!mem) throw std::runtime_error("open failed: " + mem.error().message());
  return ProbedPageManager{std::move(*mem), std::move(probed.probe)};
}

ProbedPageManager open_writable_in_memory(const Builder& settings) {
  ProbedPageManager opened = open_probed(std::make_unique<InMemoryBackend>(), settings);
  if (auto reset = opened.mem->reset_allocator_state(); !reset) throw std::runtime_error(reset.error().message());
  if (auto begun = opened.mem->begin_writable(); !begun) throw std::runtime_error(begun.error().message());
  return opened;
}

UnrepairedDatabaseHeader stored_header(ByteSpan image, std::uint32_t page_size) {
  if (image.size() < DB_HEADER_SIZE) throw std::runtime_error("image shorter than a header");
  auto header = UnrepairedDatabaseHeader::from_bytes(image.first<DB_HEADER_SIZE>(), page_size);
  if (!header) throw std::runtime_error("stored header: " + header.error().message());
  return *header;
}

}  // namespace tarn::testing
