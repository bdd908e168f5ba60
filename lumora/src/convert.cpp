#include "convert.h"

#include <fmt/format.h>

#include "errors.h"
#include "py_ref.h"

namespace lumora {
namespace {

using lumora_graph::PropertyList;
using lumora_graph::PropertyMap;
using lumora_graph::PropertyValue;
using Converted = std::expected<PropertyValue, ConversionFailure>;

std::unexpected<ConversionFailure> refuse(std::string text) { return std::unexpected(ConversionFailure{std::move(text)}); }
std::unexpected<ConversionFailure> python_failure() { return std::unexpected(ConversionFailure{}); }

// The type's own name (tuple, Decimal, datetime), as type(x).__name__ gives it.
std::string type_name(PyObject* object) {
  PyRef name(PyType_GetName(Py_TYPE(object)));
  if (!name) {
    PyErr_Clear();
    return "<unknown>";
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(text, static_cast<std::size_t>(size));
}

// The first code point of `text` that is a surrogate (U+D800 to U+DFFF).
Py_UCS4 first_surrogate(PyObject* text) {
  for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(text); ++i) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
    if (c >= 0xD800 && c <= 0xDFFF) return c;
  }
  return 0xD800;  // not reached: only a surrogate makes the encoding fail
}

// The UTF-8 text of a str. A lone surrogate (from surrogateescape, or a
// JSON "\ud800") has no UTF-8 form: refused like any other unstorable value.
std::expected<std::string, ConversionFailure> str_text(PyObject* object) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (text == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return python_failure();
    PyErr_Clear();
    return refuse(fmt::format("str holds the lone surrogate U+{:04X}, which is not valid Unicode text",
                              static_cast<std::uint32_t>(first_surrogate(object))));
  }
  return std::string(text, static_cast<std::size_t>(size));
}

// A parameter name as the message shows it: a lone surrogate escaped.
std::string shown_name(PyObject* name) {
  PyRef bytes(PyUnicode_AsEncodedString(name, "utf-8", "backslashreplace"));
  if (!bytes) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

Converted convert(PyObject* object, std::size_t depth);

Converted convert_list(PyObject* list, std::size_t depth) {
  PropertyList elements;
  elements.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyRef element = PyRef::borrow(PyList_GET_ITEM(list, i));
    auto value = convert(element.get(), depth);
    if (!value) return std::unexpected(std::move(value.error()));
    elements.push_back(std::move(*value));
  }
  return PropertyValue(std::move(elements));
}

Converted convert_dict(PyObject* dict, std::size_t depth) {
  PropertyMap entries;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(dict, &pos, &key, &item)) {
    if (!PyUnicode_Check(key)) return refuse("map keys must be strings");
    PyRef held_key = PyRef::borrow(key);
    PyRef held_item = PyRef::borrow(item);
    auto name = str_text(held_key.get());
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = convert(held_item.get(), depth);
    if (!value) return std::unexpected(std::move(value.error()));
    entries.insert_or_assign(std::move(*name), std::move(*value));
  }
  return PropertyValue(std::move(entries));
}

// `depth` counts the lists and dicts around `object`.
Converted convert(PyObject* object, std::size_t depth) {
  if (object == Py_None) return PropertyValue();
  if (PyBool_Check(object)) return PropertyValue(object == Py_True);  // bool before int: it is an int subclass
  if (PyLong_Check(object)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) return refuse("int is outside the 64-bit signed range");
    if (value == -1 && PyErr_Occurred()) return python_failure();
    return PropertyValue(std::int64_t{value});
  }
  if (PyFloat_Check(object)) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return python_failure();
    return PropertyValue(value);
  }
  if (PyUnicode_Check(object)) {
    auto text = str_text(object);
    if (!text) return std::unexpected(std::move(text.error()));
    return PropertyValue(std::move(*text));
  }
  const bool list = PyList_Check(object);
  if (list || PyDict_Check(object)) {
    if (depth >= kMaxParamNesting) return refuse("value nested too deeply");
    return list ? convert_list(object, depth + 1) : convert_dict(object, depth + 1);
  }
  return refuse(fmt::format("unsupported parameter type {} -- use None/bool/int/float/str or nested list/dict",
                            type_name(object)));
}

}  // namespace

std::expected<PropertyValue, ConversionFailure> py_to_property(PyObject* object) { return convert(object, 0); }

std::optional<PropertyMap> params_from_py(PyObject* params) {
  PropertyMap map;
  if (params == nullptr) return map;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(params, &pos, &key, &item)) {
    if (!PyUnicode_Check(key)) {
      raise_programming("parameter names must be strings");
      return std::nullopt;
    }
    PyRef held_key = PyRef::borrow(key);
    PyRef held_item = PyRef::borrow(item);
    auto name = str_text(held_key.get());
    if (!name) {
      if (name.error().refusal) {
        raise_data(fmt::format("parameter '{}': {}", shown_name(held_key.get()), *name.error().refusal));
      }
      return std::nullopt;
    }
    auto value = py_to_property(held_item.get());
    if (!value) {
      if (value.error().refusal) raise_data(fmt::format("parameter '{}': {}", *name, *value.error().refusal));
      return std::nullopt;
    }
    map.insert_or_assign(std::move(*name), std::move(*value));
  }
  return map;
}

}  // namespace lumora
