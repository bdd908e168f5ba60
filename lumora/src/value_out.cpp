/*
 * Converts query results into Python objects. value_to_py and property_to_py dispatch on the held
 * variant and recurse through lists and maps; rows become dicts keyed by column name. A finished
 * result goes through rows_to_py, which empties it on the way, while cursor_rows_to_py pulls rows
 * one at a time and lets a PyCellTaker turn offered cells straight into Python objects. Converters
 * return a new reference, or null with a Python exception set; cursor_rows_to_py also returns null
 * for a query failure, which it hands over separately.
 */
#include "value_out.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lumora_base/internal_error.h"
#include "lumora_base/utf8.h"
#include "lumora_query/temporal_text.h"
#include "py_ref.h"

namespace lumora {
namespace {

namespace graph = lumora_graph;
namespace ast = lumora_query::ast;
using lumora_query::Value;

// An ASCII text is copied straight into a new str; the rest is decoded. A
// text of one byte or none goes to the decoder, which hands out the
// interpreter's own strs for those.
PyObject* str_to_py(std::string_view text) {
  if (text.size() > 1 && lumora_base::all_ascii(text)) {
    // 127 as the largest character gives a compact ASCII str with one byte per character, which is
    // what lets memcpy fill it and text_to_py compare its bytes later.
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (str == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(str), text.data(), text.size());
    return str;
  }
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

// Sets dict[key] = value, taking over `value`; false on failure.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  // Holding the value first releases it on every path, since PyDict_SetItemString takes its own
  // reference. A null value, from a failed conversion, gives false with the exception still set.
  PyRef held(value);
  return held && PyDict_SetItemString(dict, key, held.get()) == 0;
}

template <class Map, class Convert>
PyObject* map_to_py(const Map& map, Convert convert) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {  // the map's order: ascending names
    PyRef py_key(str_to_py(key));
    PyRef py_value(convert(value));
    if (!py_key || !py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

template <class List, class Convert>
PyObject* list_to_py(const List& list, Convert convert) {
  PyRef out(PyList_New(static_cast<Py_ssize_t>(list.size())));
  if (!out) return nullptr;
  for (std::size_t i = 0; i < list.size(); ++i) {
    PyObject* item = convert(list[i]);
    // Slots not yet filled are null, which list deallocation accepts, so a half-built list can
    // simply be dropped.
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item);  // steals
  }
  return out.release();
}

PyObject* props_to_py(const graph::PropertyMap& props) {
  return map_to_py(props, [](const graph::PropertyValue& v) { return property_to_py(v); });
}

PyObject* node_to_py(const graph::Node& node) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  // The chain stops at the first failure, so later fields are not built with an exception already
  // set.
  const bool ok = set_item(dict.get(), "id", PyLong_FromUnsignedLongLong(node.id)) &&
                  set_item(dict.get(), "labels",
                           list_to_py(node.labels, [](const std::string& label) { return str_to_py(label); })) &&
                  set_item(dict.get(), "props", props_to_py(node.props));
  return ok ? dict.release() : nullptr;
}

PyObject* edge_to_py(const graph::Edge& edge) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  const bool ok = set_item(dict.get(), "id", PyLong_FromUnsignedLongLong(edge.id)) &&
                  set_item(dict.get(), "label", str_to_py(edge.label)) &&
                  set_item(dict.get(), "src", PyLong_FromUnsignedLongLong(edge.src)) &&
                  set_item(dict.get(), "dst", PyLong_FromUnsignedLongLong(edge.dst)) &&
                  set_item(dict.get(), "props", props_to_py(edge.props));
  return ok ? dict.release() : nullptr;
}

PyObject* literal_to_py(const ast::Literal& literal) {
  return std::visit(
      [](const auto& lit) -> PyObject* {
        using L = std::decay_t<decltype(lit)>;
        if constexpr (std::is_same_v<L, ast::Literal::Int>) return PyLong_FromLongLong(lit.value);
        if constexpr (std::is_same_v<L, ast::Literal::Float>) return PyFloat_FromDouble(lit.value);
        if constexpr (std::is_same_v<L, ast::Literal::String>) return str_to_py(lit.value);
        if constexpr (std::is_same_v<L, ast::Literal::Bool>) return PyBool_FromLong(lit.value ? 1 : 0);
        if constexpr (std::is_same_v<L, ast::Literal::Null>) Py_RETURN_NONE;
        if constexpr (std::is_same_v<L, ast::Literal::Param>) {
          // Parameters have to be replaced by their values before execution, so none may reach
          // conversion; one that does is reported by name through fatal.
          lumora_base::fatal(fmt::format(
              "internal error: entered unreachable code: param ${} must be substituted before execution — see "
              "params::substitute_params",
              lit.name));
        }
      },
      literal.node);
}

// A path comes out as a flat list of node and edge dicts; a reader tells them apart by "labels"
// against "label", "src" and "dst".
PyObject* path_elem_to_py(const lumora_query::PathElem& elem) {
  if (const auto* node = std::get_if<graph::Node>(&elem)) return node_to_py(*node);
  return edge_to_py(std::get<graph::Edge>(elem));
}

}  // namespace

PyObject* property_to_py(const graph::PropertyValue& value) {
  // Must come before the visit: temporal values have no branch there and would end up as None.
  // Here they become a str.
  if (auto text = lumora_query::temporal_text(value)) return str_to_py(*text);
  return std::visit(
      [&](const auto& v) -> PyObject* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) return PyBool_FromLong(v ? 1 : 0);
        else if constexpr (std::is_same_v<V, std::int64_t>) return PyLong_FromLongLong(v);
        else if constexpr (std::is_same_v<V, double>) return PyFloat_FromDouble(v);
        else if constexpr (std::is_same_v<V, std::string>) return str_to_py(v);
        else if constexpr (std::is_same_v<V, graph::PropertyList>) return list_to_py(v, [](const auto& e) { return property_to_py(e); });
        else if constexpr (std::is_same_v<V, graph::PropertyMap>) return props_to_py(v);
        else Py_RETURN_NONE;  // Null (the temporal variants are handled above)
      },
      value.variant());
}

PyObject* value_to_py(const Value& value) {
  return std::visit(
      [](const auto& v) -> PyObject* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, graph::Node>) return node_to_py(v);
        else if constexpr (std::is_same_v<V, graph::Edge>) return edge_to_py(v);
        else if constexpr (std::is_same_v<V, graph::PropertyValue>) return property_to_py(v);
        else if constexpr (std::is_same_v<V, ast::Literal>) return literal_to_py(v);
        else if constexpr (std::is_same_v<V, lumora_query::ValueList>) return list_to_py(v, [](const Value& e) { return value_to_py(e); });
        else if constexpr (std::is_same_v<V, lumora_query::Path>) return list_to_py(v, path_elem_to_py);
        else if constexpr (std::is_same_v<V, lumora_query::ValueMap>) return map_to_py(v, [](const Value& e) { return value_to_py(e); });
        else Py_RETURN_NONE;
      },
      value.payload());
}

namespace {

// One row as a dict, the key of column i from `key(i)` (a new reference).
template <class Key>
PyObject* row_dict(std::size_t columns, const std::vector<Value>& row, Key key) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  // Columns and cells are paired by index up to the shorter of the two. Columns of the same name
  // share one key and the later value wins: columns a, a with values 1, 2 give {"a": 2}.
  const std::size_t n = std::min(columns, row.size());
  for (std::size_t i = 0; i < n; ++i) {
    PyRef name(key(i));
    PyRef value(value_to_py(row[i]));
    if (!name || !value || PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace

PyObject* row_to_py(const std::vector<std::string>& columns, const std::vector<Value>& row) {
  return row_dict(columns.size(), row, [&](std::size_t i) { return str_to_py(columns[i]); });
}

PyObject* rows_to_py(lumora_query::QueryResult& result) {
  std::vector<std::vector<Value>>& rows = result.rows;
  // Every way out frees what is left of the rows.
  const auto free_rows = [&rows] { std::vector<std::vector<Value>>().swap(rows); };
  // The argument is evaluated before done runs, so the conversion still sees the rows, and they
  // are freed only afterwards.
  const auto done = [&free_rows](PyObject* list) {
    free_rows();
    return list;
  };
  if (rows.size() < 2) {
    return done(list_to_py(rows, [&](const std::vector<Value>& row) { return row_to_py(result.columns, row); }));
  }
  // One str per column serves every row; the dicts share it.
  std::vector<PyRef> keys;
  keys.reserve(result.columns.size());
  for (const std::string& column : result.columns) {
    keys.emplace_back(str_to_py(column));
    if (!keys.back()) return done(nullptr);
  }
  const auto shared = [&](std::size_t i) {
    // row_dict releases the key it is given, so it needs a reference of its own beside the one in
    // keys.
    Py_INCREF(keys[i].get());
    return keys[i].get();
  };
  // The freed rows' pages go back to the system a chunk of rows at a time.
  constexpr std::size_t kGiveBackRows = std::size_t{1} << 16;
  PyRef out(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!out) return done(nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A long conversion answers Ctrl-C too.
    if ((r + 1) % 1024 == 0 && PyErr_CheckSignals() != 0) return done(nullptr);
    PyObject* dict = row_dict(keys.size(), rows[r], shared);
    if (dict == nullptr) return done(nullptr);
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(r), dict);  // steals
    // The row's values are freed once its dict exists, so a large result is not held in full in
    // both forms at once. clear() would keep the vector's buffer; the swap releases it.
    std::vector<Value>().swap(rows[r]);
    // With 200000 rows this runs after rows 65536, 131072 and 196608; the call after the loop
    // covers the last 3392 and the outer vector.
    if ((r + 1) % kGiveBackRows == 0) give_back_freed_memory();
  }
  const bool many = rows.size() >= kGiveBackRows;
  free_rows();
  if (many) give_back_freed_memory();
  return out.release();
}

PyObject* cell_to_py(const lumora_query::StoredCell& cell) {
  using Tag = graph::PropertyValue::Tag;
  switch (cell.tag) {
    case Tag::Int: return PyLong_FromLongLong(cell.integer);
    case Tag::Float: return PyFloat_FromDouble(cell.real);
    case Tag::Bool: return PyBool_FromLong(cell.boolean ? 1 : 0);
    case Tag::String: return str_to_py(cell.text);
    default: break;
  }
  // Tags without a case above rely on the cell's pointer to a whole property; with no pointer the
  // cell is None.
  if (cell.value != nullptr) return property_to_py(*cell.value);
  Py_RETURN_NONE;
}

namespace {

// Takes a pulled row's offered cells as Python objects, one per column,
// until the row's dict takes them.
class PyCellTaker final : public lumora_query::StoredCellTaker {
 public:
  // Both caches are flat arrays of 64 slots a column: with 3 columns they hold 192 entries, and
  // column 2 owns 128 to 191. Slots start empty, with a null object.
  explicit PyCellTaker(std::size_t columns)
      : cells_(columns, nullptr), texts_(columns * kRecent), ints_(columns * kRecent) {}
  PyCellTaker(const PyCellTaker&) = delete;
  PyCellTaker& operator=(const PyCellTaker&) = delete;
  ~PyCellTaker() override {
    for (PyObject* cell : cells_) Py_XDECREF(cell);
    for (const RecentText& recent : texts_) Py_XDECREF(recent.object);
    for (const Recent& recent : ints_) Py_XDECREF(recent.object);
  }

  bool take(std::size_t column, const lumora_query::StoredCell& cell) override {
    // After a failure no further cell is converted, so the pending exception is not overwritten; a
    // column beyond the result is turned down too.
    if (column >= cells_.size() || failed_) return false;
    using Tag = graph::PropertyValue::Tag;
    PyObject* object = cell.tag == Tag::String ? text_to_py(column, cell.text)
                       : cell.tag == Tag::Int  ? int_to_py(column, cell.integer)
                                               : cell_to_py(cell);
    if (object == nullptr) {
      failed_ = true;  // its exception stays set; the row is dropped
      return false;
    }
    // An object still held for this column is released when a new one replaces it.
    Py_XDECREF(std::exchange(cells_[column], object));
    return true;
  }

  // Column `column`'s object (a new reference), or null when none was taken.
  PyObject* release(std::size_t column) noexcept { return std::exchange(cells_[column], nullptr); }
  // Whether a cell failed to convert, with its Python exception set.
  bool failed() const noexcept { return failed_; }

 private:
  // A column's values often come again (the near node of an expansion, a
  // year, a venue), so each column keeps its recent objects to serve again:
  // one per slot, the slot picked from the value.
  static constexpr std::size_t kRecentBits = 6;
  static constexpr std::size_t kRecent = std::size_t{1} << kRecentBits;
  static constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
  struct Recent {
    std::int64_t integer = 0;     // an int's value
    PyObject* object = nullptr;  // owned
  };
  struct RecentText {
    std::uint64_t head = 0;  // see text_to_py
    std::uint64_t tail = 0;
    PyObject* object = nullptr;  // owned
  };

  // The multiplication wraps modulo 2^64 and the top 6 bits pick the slot, giving 0 to 63: key 0
  // goes to slot 0, key 1 to 39 and key 2 to 15. Bits from the whole key can reach the top ones,
  // while the low ones depend on low bits alone.
  static std::size_t slot_of(std::uint64_t key) { return static_cast<std::size_t>((key * kSpread) >> (64 - kRecentBits)); }

  // Only an ASCII str is kept: its characters are the text's bytes. The slot
  // comes from the size and the first and last eight bytes, which also
  // compare a text of up to sixteen bytes whole (a long text is not read
  // whole for its slot).
  PyObject* text_to_py(std::size_t column, std::string_view text) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (text.size() >= sizeof head) {
      std::memcpy(&head, text.data(), sizeof head);
      std::memcpy(&tail, text.data() + text.size() - sizeof tail, sizeof tail);
    } else {
      // Under eight bytes the whole text fits in head and tail stays 0: "ab" gives 0x6162. The
      // length check below keeps apart texts that differ only in leading zero bytes.
      for (const char c : text) head = (head << 8) | static_cast<unsigned char>(c);
    }
    // Spreading tail first keeps it from cancelling head: an eight-byte text has head equal to
    // tail, and a plain xor would send all such texts to the same slot.
    RecentText& kept = texts_[column * kRecent + slot_of(text.size() ^ head ^ (tail * kSpread))];
    // A slot holds whichever ASCII text last landed there, so a hit needs the same ends, the same
    // length and, past sixteen bytes, the same middle: a 20-byte text compares the 4 bytes from
    // offset 8. The null check comes first because the later ones read the object.
    if (kept.object != nullptr && kept.head == head && kept.tail == tail &&
        static_cast<std::size_t>(PyUnicode_GET_LENGTH(kept.object)) == text.size() &&
        (text.size() <= 2 * sizeof head ||
         std::memcmp(static_cast<const char*>(PyUnicode_DATA(kept.object)) + sizeof head, text.data() + sizeof head,
                     text.size() - 2 * sizeof head) == 0)) {
      Py_INCREF(kept.object);
      return kept.object;
    }
    PyObject* object = str_to_py(text);
    // A non-ASCII str is returned without being kept: its length counts characters rather than
    // bytes, so the comparison above would not hold for it.
    if (object == nullptr || !PyUnicode_IS_COMPACT_ASCII(object)) return object;
    // Two references are needed, one for the slot and one for the caller. The object pushed out
    // lives on if a row still holds it.
    Py_INCREF(object);
    Py_XDECREF(std::exchange(kept.object, object));
    kept.head = head;
    kept.tail = tail;
    return object;
  }

  PyObject* int_to_py(std::size_t column, std::int64_t value) {
    Recent& kept = ints_[column * kRecent + slot_of(static_cast<std::uint64_t>(value))];
    // The null check matters for value 0, which an empty slot's integer equals as well.
    if (kept.object != nullptr && kept.integer == value) {
      Py_INCREF(kept.object);
      return kept.object;
    }
    PyObject* object = PyLong_FromLongLong(value);
    if (object == nullptr) return nullptr;
    Py_INCREF(object);
    Py_XDECREF(std::exchange(kept.object, object));
    kept.integer = value;
    return object;
  }

  std::vector<PyObject*> cells_;
  std::vector<RecentText> texts_;  // kRecent a column
  std::vector<Recent> ints_;   // kRecent a column
  bool failed_ = false;
};

}  // namespace

// Null has two meanings. With failure filled, the cursor reported a query error that the caller
// still has to raise; with failure untouched, a Python exception is already set.
PyObject* cursor_rows_to_py(lumora_query::ResultCursor& cursor, std::optional<lumora_query::QueryError>& failure) {
  const std::vector<std::string>& columns = cursor.columns();
  std::vector<PyRef> keys;  // one str per column serves every row
  keys.reserve(columns.size());
  for (const std::string& column : columns) {
    keys.emplace_back(str_to_py(column));
    if (!keys.back()) return nullptr;
  }
  PyRef out(PyList_New(0));
  if (!out) return nullptr;
  PyCellTaker taker(keys.size());
  std::vector<Value> row;
  // r counts from 1, so signals are first checked just before row 1024 is pulled.
  for (std::size_t r = 1;; ++r) {
    // A long conversion answers Ctrl-C too.
    if (r % 1024 == 0 && PyErr_CheckSignals() != 0) return nullptr;
    auto more = cursor.next_into(row, taker);
    // Checked ahead of the cursor's own result: a failed conversion has already set a Python
    // exception, and that is the one to report, with failure left untouched.
    if (taker.failed()) return nullptr;
    if (!more) {
      failure = std::move(more.error());
      return nullptr;
    }
    if (!*more) break;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    const std::size_t n = std::min(keys.size(), row.size());
    for (std::size_t i = 0; i < n; ++i) {
      // An object the taker holds is used as it is; otherwise the cell is converted from row.
      // Releasing empties the column's place, so the object cannot carry over to the next row.
      PyRef value(taker.release(i));
      if (!value) value = PyRef(value_to_py(row[i]));
      if (!value || PyDict_SetItem(dict.get(), keys[i].get(), value.get()) < 0) return nullptr;
    }
    // PyList_Append adds its own reference, so dict still drops its one at the end of the pass.
    if (PyList_Append(out.get(), dict.get()) < 0) return nullptr;
  }
  return out.release();
}

// Trims the heap under glibc and does nothing elsewhere, so callers may use it without a platform
// check.
void give_back_freed_memory() noexcept {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

PyObject* stats_to_py(const lumora_query::WriteCounters& c) {
  const std::pair<const char*, std::uint64_t> entries[] = {
      {"nodes_created", c.nodes_created},
      {"nodes_deleted", c.nodes_deleted},
      {"relationships_created", c.relationships_created},
      {"relationships_deleted", c.relationships_deleted},
      {"properties_set", c.properties_set},
      {"labels_added", c.labels_added},
      {"labels_removed", c.labels_removed},
  };
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, count] : entries) {
    // set_item takes over the new int and turns a null from a failed conversion into false.
    if (!set_item(dict.get(), key, PyLong_FromUnsignedLongLong(count))) return nullptr;
  }
  return dict.release();
}

}  // namespace lumora
