#include "arrow/c_stream.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "owner_process.h"

namespace lumora::arrow {
namespace {

// The release callback of a schema or array node: releases the children
// still in place (a consumer may have moved some out), then what the node
// owns, and marks the node released.
template <class Private, class Node>
void release_node(Node* node) {
  if (node == nullptr || node->release == nullptr) return;
  auto* owned = static_cast<Private*>(node->private_data);
  for (auto& child : owned->children) {
    if (child->release != nullptr) child->release(child.get());
  }
  delete owned;
  node->release = nullptr;
}

// ---- Schemas ----

// Owns what one ArrowSchema points to. Children are separate allocations, so
// a consumer may move one out (clearing its release) and keep it.
struct SchemaPrivate {
  std::string format;
  std::string name;
  std::vector<std::unique_ptr<ArrowSchema>> children;
  std::vector<ArrowSchema*> child_pointers;
};

void release_schema(ArrowSchema* schema) { release_node<SchemaPrivate>(schema); }

void fill_schema(ArrowSchema* out, std::string format, std::string name, std::int64_t flags,
                 std::vector<std::unique_ptr<ArrowSchema>> children) {
  auto owned = std::make_unique<SchemaPrivate>();
  owned->format = std::move(format);
  owned->name = std::move(name);
  owned->children = std::move(children);
  for (auto& child : owned->children) owned->child_pointers.push_back(child.get());
  *out = ArrowSchema{};
  out->format = owned->format.c_str();
  out->name = owned->name.c_str();
  out->metadata = nullptr;
  out->flags = flags;
  out->n_children = static_cast<std::int64_t>(owned->child_pointers.size());
  out->children = owned->child_pointers.empty() ? nullptr : owned->child_pointers.data();
  out->dictionary = nullptr;
  out->release = release_schema;
  out->private_data = owned.release();
}

std::unique_ptr<ArrowSchema> field_schema(const Field& field) {
  auto out = std::make_unique<ArrowSchema>();
  std::vector<std::unique_ptr<ArrowSchema>> children;
  if (field.shape.form == ColumnShape::Form::List) {
    auto item = std::make_unique<ArrowSchema>();
    fill_schema(item.get(), kind_format(field.shape.kind), "item", ARROW_FLAG_NULLABLE, {});
    children.push_back(std::move(item));
  }
  fill_schema(out.get(), shape_format(field.shape), field.name, ARROW_FLAG_NULLABLE, std::move(children));
  return out;
}

// ---- Arrays ----

// Owns what one ArrowArray points to, and shares the batch whose buffers it
// points into.
struct ArrayPrivate {
  std::shared_ptr<const RecordBatch> batch;
  std::vector<const void*> buffers;
  std::vector<std::unique_ptr<ArrowArray>> children;
  std::vector<ArrowArray*> child_pointers;
};

void release_array(ArrowArray* array) { release_node<ArrayPrivate>(array); }

void fill_array(ArrowArray* out, std::unique_ptr<ArrayPrivate> owned, std::int64_t length, std::int64_t null_count) {
  for (auto& child : owned->children) owned->child_pointers.push_back(child.get());
  *out = ArrowArray{};
  out->length = length;
  out->null_count = null_count;
  out->offset = 0;
  out->n_buffers = static_cast<std::int64_t>(owned->buffers.size());
  out->n_children = static_cast<std::int64_t>(owned->child_pointers.size());
  out->buffers = owned->buffers.empty() ? nullptr : owned->buffers.data();
  out->children = owned->child_pointers.empty() ? nullptr : owned->child_pointers.data();
  out->dictionary = nullptr;
  out->release = release_array;
  out->private_data = owned.release();
}

std::unique_ptr<ArrowArray> column_array(const std::shared_ptr<const RecordBatch>& batch, const ArrayData& data) {
  auto owned = std::make_unique<ArrayPrivate>();
  owned->batch = batch;
  for (const Buffer& buffer : data.buffers) {
    owned->buffers.push_back(buffer.size() == 0 && buffer.data() == nullptr ? nullptr : buffer.data());
  }
  if (data.child) owned->children.push_back(column_array(batch, *data.child));
  auto out = std::make_unique<ArrowArray>();
  fill_array(out.get(), std::move(owned), data.length, data.null_count);
  return out;
}

void batch_array(std::shared_ptr<const RecordBatch> batch, ArrowArray* out) {
  auto owned = std::make_unique<ArrayPrivate>();
  owned->buffers.push_back(nullptr);  // a struct's validity: no nulls
  for (const ArrayData& column : batch->columns) owned->children.push_back(column_array(batch, column));
  const std::int64_t length = batch->length;
  owned->batch = std::move(batch);
  fill_array(out, std::move(owned), length, 0);
}

// ---- The stream ----

struct StreamPrivate {
  std::vector<Field> fields;
  std::vector<RecordBatch> batches;
  std::size_t next = 0;
  std::unique_ptr<BatchSource> more;  // the batches after `batches`
  std::string last_error;             // the text of the failure that ended `more`
  OwnerProcess owner;                 // the process that exported it
};

constexpr const char* kOtherProcess =
    "this Arrow stream was exported in another process and cannot be read in this one: run the query again here";

// EPERM in a forked child, as for the Database the results came from.
int refuse_other_process(const ArrowArrayStream* stream) {
  return static_cast<const StreamPrivate*>(stream->private_data)->owner.is_current() ? 0 : EPERM;
}

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
  if (stream == nullptr || stream->release == nullptr || out == nullptr) return EINVAL;
  if (const int refused = refuse_other_process(stream)) return refused;
  try {  // nothing may unwind into the consumer
    export_schema(static_cast<StreamPrivate*>(stream->private_data)->fields, out);
  } catch (...) {
    return ENOMEM;
  }
  return 0;
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
  if (stream == nullptr || stream->release == nullptr || out == nullptr) return EINVAL;
  if (const int refused = refuse_other_process(stream)) return refused;
  auto* state = static_cast<StreamPrivate*>(stream->private_data);
  if (state->next >= state->batches.size() && !state->more) {
    *out = ArrowArray{};  // release null: the end of the stream
    return 0;
  }
  try {  // nothing may unwind into the consumer
    std::shared_ptr<const RecordBatch> batch;
    if (state->next < state->batches.size()) {
      // The batch moves out of the stream into the array that carries it.
      batch = std::make_shared<const RecordBatch>(std::move(state->batches[state->next]));
      ++state->next;
    } else {
      auto made = state->more->next();
      if (!made) {
        state->last_error = Error(made.error()).message();
        // A type error (a value the announced column types cannot hold, or
        // the statement's own) reads as invalid data; the rest as I/O.
        return made.error().kind() == lumora_query::QueryErrorKind::Type ? EINVAL : EIO;
      }
      if (!*made) {
        state->more.reset();
        *out = ArrowArray{};
        return 0;
      }
      batch = std::make_shared<const RecordBatch>(std::move(**made));
    }
    batch_array(std::move(batch), out);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  } catch (const std::exception& error) {
    state->last_error = error.what();
    return EIO;
  } catch (...) {
    return ENOMEM;
  }
  return 0;
}

// The refusal in another process, or the failure that ended the batches;
// memory failures (ENOMEM) have no text.
const char* stream_get_last_error(ArrowArrayStream* stream) {
  if (stream == nullptr || stream->release == nullptr) return nullptr;
  if (refuse_other_process(stream) != 0) return kOtherProcess;
  const auto* state = static_cast<const StreamPrivate*>(stream->private_data);
  return state->last_error.empty() ? nullptr : state->last_error.c_str();
}

void stream_release(ArrowArrayStream* stream) {
  if (stream == nullptr || stream->release == nullptr) return;
  delete static_cast<StreamPrivate*>(stream->private_data);
  stream->private_data = nullptr;
  stream->release = nullptr;
}

}  // namespace

void export_schema(const std::vector<Field>& fields, ArrowSchema* out) {
  std::vector<std::unique_ptr<ArrowSchema>> children;
  children.reserve(fields.size());
  for (const Field& field : fields) children.push_back(field_schema(field));
  fill_schema(out, "+s", "", 0, std::move(children));
}

void export_stream(ArrowExport data, ArrowArrayStream* out) {
  auto state = std::make_unique<StreamPrivate>();
  state->fields = std::move(data.fields);
  state->batches = std::move(data.batches);
  state->more = std::move(data.more);
  *out = ArrowArrayStream{};
  out->get_schema = stream_get_schema;
  out->get_next = stream_get_next;
  out->get_last_error = stream_get_last_error;
  out->release = stream_release;
  out->private_data = state.release();
}

}  // namespace lumora::arrow
