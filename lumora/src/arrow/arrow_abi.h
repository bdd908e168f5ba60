#pragma once

// The Arrow C data and C stream interfaces: three structs whose layout is a
// stable ABI shared by every Arrow implementation, so that a consumer
// (pyarrow, polars, DuckDB ...) can take our buffers without copying them.
//
// Ownership: whoever holds a struct whose `release` is set owns it and must
// call `release` once; a consumer that takes the contents copies the struct
// and clears `release` in the original.

#include <cstdint>

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char* format;    // the type, e.g. "l" int64, "u" utf8, "+l" list, "+s" struct
  const char* name;      // the field name
  const char* metadata;  // null: no metadata
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;  // [validity, ...]; validity may be null when null_count is 0
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

struct ArrowArrayStream {
  // 0 or an errno value; the schema of every array the stream yields.
  int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
  // The next array; at the end of the stream `out->release` is null.
  int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
  // The text of the last error, or null.
  const char* (*get_last_error)(struct ArrowArrayStream*);
  void (*release)(struct ArrowArrayStream*);
  void* private_data;
};

#endif  // ARROW_C_STREAM_INTERFACE

}  // extern "C"
