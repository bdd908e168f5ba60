#pragma once

// Hands an ArrowExport to an Arrow consumer through the C stream interface.
// The stream owns the batches not yet read; each array it yields keeps its
// batch alive until the consumer releases the array, so buffers are never
// copied and nothing outlives its last holder.

#include "arrow/arrow_abi.h"
#include "arrow/record_batches.h"

namespace lumora::arrow {

// Fills `out` (whose previous contents are ignored) with a stream over
// `data`: the schema is a struct of the fields, each read yields the next
// batch as a struct array, and after the last one the end of the stream.
void export_stream(ArrowExport data, ArrowArrayStream* out);

// The schema alone, as a struct of the fields (what get_schema hands out).
void export_schema(const std::vector<Field>& fields, ArrowSchema* out);

}  // namespace lumora::arrow
