#include "convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "py_ref.h"

namespace lumora {
namespace {

using lumora_graph::PropertyList;
using lumora_graph::PropertyMap;
using lumora_graph::PropertyValue;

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

}  // namespace

std::expected<std::string_view, ConversionFailure> str_utf8(PyObject* object) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (text == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return python_failure();
    PyErr_Clear();
    return refuse(fmt::format("str holds the lone surrogate U+{:04X}, which is not valid Unicode text",
                              static_cast<std::uint32_t>(first_surrogate(object))));
  }
  return std::string_view(text, static_cast<std::size_t>(size));
}

namespace {

// A str's text as a stored string; refused as str_utf8 refuses it.
std::expected<std::string, ConversionFailure> str_text(PyObject* object) {
  auto text = str_utf8(object);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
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

using Done = std::expected<void, ConversionFailure>;

// How many values a parameter may convert before all of its values are
// counted (see convert_param): most parameters are far smaller and are
// converted in one pass, and one that expands too far is refused having
// converted no more than this.
constexpr std::uint64_t kUncountedValues = std::uint64_t{1} << 20;
static_assert(kUncountedValues < kMaxParamValues);

enum class Count { fits, too_many, too_deep };
Count count_values(PyObject* object, std::size_t depth, std::uint64_t& left);

std::unexpected<ConversionFailure> refuse_expanded() {
  return refuse(fmt::format("more than {} values in all (a list or dict held in several places counts in each)",
                            kMaxParamValues));
}

// How many keys a dict may have for its key objects to be remembered.
constexpr std::size_t kShapeKeys = 16;
// How many key sets one parameter's converter remembers.
constexpr std::size_t kShapes = 4;

// The key objects of a dict seen before, in the dict's order, with a map of
// their texts to nulls: rows of one parameter usually share their key objects,
// so a repeated row decodes none of its keys again, and its map is a copy of
// that one (a copy takes the tree's shape as it is, without comparing keys or
// balancing it) whose values are then filled in key order.
struct KeyShape {
  std::vector<PyRef> keys;         // held, so that identity keeps meaning the same text
  PropertyMap blank;               // each text to a null
  std::vector<std::uint8_t> from;  // from[k]: the dict position of the k-th key of `blank`
};

// Converts one value. With shapes, a map's entries are converted in the order
// of their keys rather than the dict's; a refusal met that way is found again
// without them (see convert_param), so that the dict's first failing entry
// decides as it always has.
class Converter {
 public:
  explicit Converter(bool by_shape) noexcept : by_shape_(by_shape) {}

  // Starts the parameter `root`: its values are taken from an allowance as
  // they are converted, and once that runs out all of them are counted.
  void start(PyObject* root) noexcept {
    root_ = root;
    uncounted_left_ = kUncountedValues;
    counted_ = false;
    expanded_ = false;
  }
  // Whether the parameter's values were all counted, and whether they were
  // too many (the refusal its conversion stopped with).
  bool counted() const noexcept { return counted_; }
  bool expanded() const noexcept { return expanded_; }

  // `out` is null on entry; `depth` counts the lists and dicts around `object`.
  Done convert(PyObject* object, std::size_t depth, PropertyValue& out) {
    if (object == Py_None) return {};
    // An exact str or int, most values, is told by its type alone; the checks
    // below also take subclasses.
    if (Py_IS_TYPE(object, &PyUnicode_Type)) return convert_str(object, out);
    if (Py_IS_TYPE(object, &PyLong_Type)) return convert_int(object, out);
    if (PyBool_Check(object)) {  // bool before int: it is an int subclass
      out.variant().emplace<bool>(object == Py_True);
      return {};
    }
    if (PyLong_Check(object)) return convert_int(object, out);
    if (PyFloat_Check(object)) {
      const double value = PyFloat_AsDouble(object);
      if (value == -1.0 && PyErr_Occurred()) return python_failure();
      out.variant().emplace<double>(value);
      return {};
    }
    if (PyUnicode_Check(object)) return convert_str(object, out);
    const bool list = PyList_Check(object);
    if (list || PyDict_Check(object)) {
      if (depth >= kMaxParamNesting) return refuse("value nested too deeply");
      return list ? convert_list(object, depth + 1, out) : convert_dict(object, depth + 1, out);
    }
    return refuse(fmt::format("unsupported parameter type {} -- use None/bool/int/float/str or nested list/dict",
                              type_name(object)));
  }

 private:
  static Done convert_int(PyObject* object, PropertyValue& out) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) return refuse("int is outside the 64-bit signed range");
    if (value == -1 && PyErr_Occurred()) return python_failure();
    out.variant().emplace<std::int64_t>(value);
    return {};
  }

  static Done convert_str(PyObject* object, PropertyValue& out) {
    if (PyUnicode_IS_COMPACT_ASCII(object)) {  // its bytes are its UTF-8 text, held in place
      out.variant().emplace<std::string>(static_cast<const char*>(PyUnicode_DATA(object)),
                                         static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
      return {};
    }
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(object, &size); text != nullptr) {
      out.variant().emplace<std::string>(text, static_cast<std::size_t>(size));
      return {};
    }
    PyErr_Clear();  // str_text meets the failure again and tells which it is
    auto text = str_text(object);
    if (!text) return std::unexpected(std::move(text.error()));
    out.variant().emplace<std::string>(std::move(*text));
    return {};
  }

  // Takes `size` values from the allowance; past it, counts the parameter's.
  Done charge(Py_ssize_t size) {
    const auto n = static_cast<std::uint64_t>(size);
    if (n <= uncounted_left_) {
      uncounted_left_ -= n;
      return {};
    }
    uncounted_left_ = std::numeric_limits<std::uint64_t>::max();  // far more than can be converted
    counted_ = true;
    std::uint64_t left = kMaxParamValues;
    if (root_ == nullptr || count_values(root_, 0, left) != Count::too_many) return {};
    expanded_ = true;
    return refuse_expanded();
  }

  Done convert_list(PyObject* list, std::size_t depth, PropertyValue& out) {
    if (auto charged = charge(PyList_GET_SIZE(list)); !charged) return charged;
    auto& elements = out.variant().emplace<PropertyList>();
    elements.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      PyRef element = PyRef::borrow(PyList_GET_ITEM(list, i));
      if (auto done = convert(element.get(), depth, elements.emplace_back()); !done) return done;
    }
    return {};
  }

  Done convert_dict(PyObject* dict, std::size_t depth, PropertyValue& out) {
    if (auto charged = charge(PyDict_GET_SIZE(dict)); !charged) return charged;
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(dict));
    if (by_shape_ && size > 0 && size <= kShapeKeys) {
      std::array<PyObject*, kShapeKeys> keys;
      std::array<PyObject*, kShapeKeys> items;
      Py_ssize_t pos = 0;
      std::size_t n = 0;
      while (n < size && PyDict_Next(dict, &pos, &keys[n], &items[n])) ++n;
      if (n == size) {
        if (const KeyShape* shape = shape_of(std::span(keys.data(), n)); shape != nullptr) {
          auto& entries = out.variant().emplace<PropertyMap>(shape->blank);
          // A nested dict may learn a shape in place of this one: `from` is read first.
          std::array<std::uint8_t, kShapeKeys> from;
          std::copy_n(shape->from.begin(), n, from.begin());
          auto at = entries.begin();
          for (std::size_t k = 0; k < n; ++k, ++at) {
            PyRef item = PyRef::borrow(items[from[k]]);
            if (auto done = convert(item.get(), depth, at->second); !done) return done;
          }
          return {};
        }
      }
    }
    auto& entries = out.variant().emplace<PropertyMap>();
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(dict, &pos, &key, &item)) {
      if (!PyUnicode_Check(key)) return refuse("map keys must be strings");
      PyRef held_key = PyRef::borrow(key);
      PyRef held_item = PyRef::borrow(item);
      auto name = str_text(held_key.get());
      if (!name) return std::unexpected(std::move(name.error()));
      PropertyValue value;
      if (auto done = convert(held_item.get(), depth, value); !done) return done;
      entries.insert_or_assign(std::move(*name), std::move(value));
    }
    return {};
  }

  // The remembered shape of these keys, learnt now if need be; null when they
  // can't have one: a key that is not exactly a str, a text that is not valid,
  // or two keys with one text (a str subclass's own equality).
  const KeyShape* shape_of(std::span<PyObject* const> keys) {
    for (const KeyShape& shape : shapes_) {
      if (shape.keys.size() != keys.size()) continue;
      std::size_t i = 0;
      while (i < keys.size() && shape.keys[i].get() == keys[i]) ++i;
      if (i == keys.size()) return &shape;
    }
    KeyShape shape;
    std::vector<std::pair<std::string_view, std::uint8_t>> sorted;
    sorted.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!PyUnicode_CheckExact(keys[i])) return nullptr;
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(keys[i], &size);
      if (text == nullptr) {
        PyErr_Clear();  // the dict's own conversion refuses it in its place
        return nullptr;
      }
      sorted.emplace_back(std::string_view(text, static_cast<std::size_t>(size)), static_cast<std::uint8_t>(i));
    }
    std::ranges::sort(sorted);
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      if (sorted[k - 1].first == sorted[k].first) return nullptr;
    }
    for (PyObject* key : keys) shape.keys.push_back(PyRef::borrow(key));
    for (const auto& [text, from] : sorted) {
      shape.blank.emplace_hint(shape.blank.end(), text, PropertyValue());
      shape.from.push_back(from);
    }
    if (shapes_.size() < kShapes) return &shapes_.emplace_back(std::move(shape));
    KeyShape& replaced = shapes_[next_];
    next_ = (next_ + 1) % kShapes;
    replaced = std::move(shape);
    return &replaced;
  }

  bool by_shape_;
  PyObject* root_ = nullptr;  // the parameter being converted; none: its values are not counted
  std::uint64_t uncounted_left_ = std::numeric_limits<std::uint64_t>::max();
  bool counted_ = false;
  bool expanded_ = false;
  std::vector<KeyShape> shapes_;
  std::size_t next_ = 0;  // the shape replaced next once all are taken
};

// Takes the values of `object` from `left`: every list element and map entry
// at any depth, where it appears. Stops at a list or dict nested too deeply,
// which the conversion refuses in its place (a self-containing list stops
// there). Runs no Python code, so nothing can change the objects meanwhile.
Count count_values(PyObject* object, std::size_t depth, std::uint64_t& left) {
  const bool list = PyList_Check(object);
  if (!list && !PyDict_Check(object)) return Count::fits;
  if (depth >= kMaxParamNesting) return Count::too_deep;
  const auto size = static_cast<std::uint64_t>(list ? PyList_GET_SIZE(object) : PyDict_GET_SIZE(object));
  if (size > left) return Count::too_many;
  left -= size;
  // Only a list or dict inside holds more values: a scalar is passed over here.
  const auto inner = [&](PyObject* item) {
    return PyList_Check(item) || PyDict_Check(item) ? count_values(item, depth + 1, left) : Count::fits;
  };
  if (list) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i) {
      if (const Count count = inner(PyList_GET_ITEM(object, i)); count != Count::fits) return count;
    }
    return Count::fits;
  }
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(object, &pos, &key, &item)) {
    if (const Count count = inner(item); count != Count::fits) return count;
  }
  return Count::fits;
}

// A parameter's value. One that would expand past kMaxParamValues is
// refused having converted at most kUncountedValues of them: a list that
// holds one list many times is small in Python but converted in full at each
// place. That refusal comes first, whatever else the conversion met before
// the count; any other refusal met in the order of keys is met again in the
// dict's order, so that the same entry decides it and the text is the same.
std::expected<PropertyValue, ConversionFailure> convert_param(PyObject* object, Converter& converter) {
  PropertyValue value;
  converter.start(object);
  auto done = converter.convert(object, 0, value);
  if (done) return value;
  if (converter.expanded()) return std::unexpected(std::move(done.error()));
  if (std::uint64_t left = kMaxParamValues;
      !converter.counted() && count_values(object, 0, left) == Count::too_many) {
    PyErr_Clear();  // a Python failure met on the way is not what stops it
    return refuse_expanded();
  }
  if (!done.error().refusal) return std::unexpected(std::move(done.error()));
  Converter exact(false);  // its values known to fit: not counted again
  PropertyValue again;
  if (auto redone = exact.convert(object, 0, again); !redone) return std::unexpected(std::move(redone.error()));
  return again;  // not reached: the value was refused once already
}

}  // namespace

std::expected<PropertyValue, ConversionFailure> py_to_property(PyObject* object) {
  Converter converter(true);
  return convert_param(object, converter);
}

std::optional<PropertyMap> params_from_py(PyObject* params) {
  PropertyMap map;
  if (params == nullptr) return map;
  Converter converter(true);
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
    auto value = convert_param(held_item.get(), converter);
    if (!value) {
      if (value.error().refusal) raise_data(fmt::format("parameter '{}': {}", *name, *value.error().refusal));
      return std::nullopt;
    }
    map.insert_or_assign(std::move(*name), std::move(*value));
  }
  return map;
}

}  // namespace lumora
