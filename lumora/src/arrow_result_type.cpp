/*
 * Wraps one finished query result in a Python object that hands its Arrow batches over a single
 * time. make_arrow_result moves the export and a copy of its write counters into a heap Slot.
 * export_stream later empties that slot and passes the batches to a capsule, whose destructor
 * cleans up whatever the consumer left. The counters stay readable through get_stats after the
 * export. Both entry points first check that the calling process is the one that ran the query.
 */
#include "arrow_result_type.h"

#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "arrow/c_stream.h"
#include "errors.h"
#include "owner_process.h"
#include "py_ref.h"
#include "py_type.h"
#include "value_out.h"

namespace lumora {
namespace {

constexpr const char* kCapsuleName = "arrow_array_stream";

// The export waiting for its one consumer. The mutex is held only while the
// export is taken out, never together with a database's session mutex.
struct Slot {
  std::mutex mutex;                           // guards data
  std::optional<arrow::ArrowExport> data;     // empty once exported
  lumora_query::WriteCounters counters;       // kept apart: outlive the export
  OwnerProcess owner;                         // the process that ran the query
};

// PyObject_New runs no C++ constructors, so the mutex and the other C++ members live in a
// separately allocated Slot and the object holds just a pointer.
struct ArrowResultObject {
  PyObject_HEAD
  Slot* slot;  // owned
};

PyObject* g_type = nullptr;

Slot& slot_of(PyObject* self) { return *reinterpret_cast<ArrowResultObject*>(self)->slot; }

// False, with OperationalError set, in a forked child, as for Database.
bool in_owner(PyObject* self) {
  const OwnerProcess& owner = slot_of(self).owner;
  if (owner.is_current()) return true;
  raise_operational(fmt::format("this ArrowResult was made in another process (pid {}) and cannot be used in this "
                                "one: run the query again here",
                                owner.pid()));
  return false;
}

// Releases a stream nobody took (its release callback still set) with the
// batches it holds, then the structure itself.
void capsule_destructor(PyObject* capsule) {
  auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, kCapsuleName));
  // A destructor must not leave an exception set, so the one a failed lookup raises is cleared.
  if (stream == nullptr) {
    PyErr_Clear();
    return;
  }
  if (stream->release != nullptr) stream->release(stream);
  delete stream;
}

PyObject* export_stream(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Checked before the mutex is touched: a fork can copy a mutex in its locked state, and the
  // child would then wait forever.
  if (!in_owner(self)) return nullptr;
  static const char* kwlist[] = {"requested_schema", nullptr};
  PyObject* requested_schema = nullptr;  // schema negotiation is not supported: ignored
  // Arguments are parsed before the export is taken, so a badly formed call does not use up the
  // result.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:__arrow_c_stream__", const_cast<char**>(kwlist),
                                   &requested_schema)) {
    return nullptr;
  }
  std::optional<arrow::ArrowExport> data;
  {
    Slot& slot = slot_of(self);
    std::lock_guard lock(slot.mutex);
    // Swapping with an empty optional leaves the slot empty; a plain move would leave it engaged,
    // and a second call would export moved-from data. Of two racing calls one gets the batches and
    // the other the error below. A failure after this point does not put them back.
    data.swap(slot.data);
  }
  if (!data) return raise_programming("Arrow stream already consumed");
  auto* stream = new (std::nothrow) ArrowArrayStream{};
  if (stream == nullptr) return PyErr_NoMemory();
  try {
    arrow::export_stream(std::move(*data), stream);
  } catch (const std::bad_alloc&) {
    delete stream;
    return PyErr_NoMemory();
  }
  PyObject* capsule = PyCapsule_New(stream, kCapsuleName, capsule_destructor);
  if (capsule == nullptr) {
    // With no capsule, its destructor will not run, so the stream is released and freed here; the
    // exception from PyCapsule_New stays set.
    stream->release(stream);
    delete stream;
  }
  return capsule;
}

PyObject* get_stats(PyObject* self, void*) {
  if (!in_owner(self)) return nullptr;
  // Needs no lock: the counters are written once, before the object reaches Python.
  return stats_to_py(slot_of(self).counters);
}

// The type is read first because tp_free ends the object's memory, and its reference, taken by
// PyObject_New for a heap type, is dropped last.
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<ArrowResultObject*>(self)->slot;
  type->tp_free(self);
  Py_DECREF(type);
}

// The function takes three arguments, unlike PyCFunction; METH_KEYWORDS makes Python call it with
// all three.
PyMethodDef kMethods[] = {
    {"__arrow_c_stream__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(export_stream)),
     METH_VARARGS | METH_KEYWORDS,
     "__arrow_c_stream__($self, requested_schema=None)\n--\n\n"
     "Arrow PyCapsule protocol: export the result as an\n"
     "`ArrowArrayStream` capsule. Schema negotiation\n"
     "(`requested_schema`) is not supported and is ignored, as the\n"
     "protocol permits."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"stats", get_stats, nullptr,
     "The statement's write counters (same shape as\n"
     "`execute_with_stats`'s second value) \xe2\x80\x94 all zero for reads.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A query result as an Arrow stream \xe2\x80\x94 the Arrow PyCapsule protocol\n"
                                  "object `query_arrow` returns. Pass it to an Arrow consumer that\n"
                                  "reads it once (`pyarrow.table(...)`, `polars.DataFrame(...)`, ...);\n"
                                  "the buffers transfer zero-copy through the Arrow C Data Interface.\n"
                                  "Single-use: DuckDB, which reads a stream twice, takes\n"
                                  "`pyarrow.RecordBatchReader.from_stream(result)` instead.")},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSet},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {0, nullptr},
};

// Like Database: no module qualifier (bare_type_from_spec), not a base type,
// no constructor.
PyType_Spec kSpec = {
    "builtins.ArrowResult",
    sizeof(ArrowResultObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

}  // namespace

PyObject* arrow_result_type() {
  // A failed creation leaves g_type null, so the next call tries again.
  if (g_type != nullptr) return g_type;
  g_type = bare_type_from_spec(&kSpec);
  return g_type;
}

PyObject* make_arrow_result(arrow::ArrowExport data) {
  PyObject* type = arrow_result_type();
  if (type == nullptr) return nullptr;
  auto* slot = new Slot;
  // Copied before the next line moves from `data`.
  slot->counters = data.counters;
  slot->data.emplace(std::move(data));
  auto* object = PyObject_New(ArrowResultObject, reinterpret_cast<PyTypeObject*>(type));
  if (object == nullptr) {
    delete slot;
    return nullptr;
  }
  object->slot = slot;
  return reinterpret_cast<PyObject*>(object);
}

}  // namespace lumora
