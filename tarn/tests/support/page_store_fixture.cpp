/*
 * Opens page managers over probed storage, handing the test both the manager and the probe, and
 * parses a database header out of raw image bytes.
 */
#include "lumora_base/testing/expected.h"
#include "support/page_store_fixture.h"

#include <stdexcept>

namespace tarn::testing {

ProbedPageManager open_probed(std::unique_ptr<StorageBackend> inner, const Builder& settings) {
  auto probed = probe_backend(std::move(inner));
  auto mem = ok(TransactionalMemory::create(std::move(probed.backend), settings));
  return ProbedPageManager{std::move(mem), std::move(probed.probe)};
}

ProbedPageManager open_writable_in_memory(const Builder& settings) {
  ProbedPageManager opened = open_probed(std::make_unique<InMemoryBackend>(), settings);
  ok(opened.mem->reset_allocator_state());
  ok(opened.mem->begin_writable());
  return opened;
}

UnrepairedDatabaseHeader stored_header(ByteSpan image, std::uint32_t page_size) {
  // Taking first<DB_HEADER_SIZE>() of a shorter span is undefined behaviour, so the length is
  // checked beforehand.
  if (image.size() < DB_HEADER_SIZE) throw std::runtime_error("image shorter than a header");
  auto header = ok(UnrepairedDatabaseHeader::from_bytes(image.first<DB_HEADER_SIZE>(), page_size));
  return header;
}

}  // namespace tarn::testing
