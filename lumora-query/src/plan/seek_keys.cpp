#include "plan/seek_keys.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "lumora_graph/index_keys.h"
#include "lumora_query/value.h"

namespace lumora_query::planner {

using lumora_graph::PropertyValue;

std::vector<PropertyValue> equal_keys(const PropertyValue& value) {
  std::vector<PropertyValue> keys;
  append_equal_keys(value, keys);
  return keys;
}

namespace {

// At most this many keys for one list: each number in it may be stored as
// either type, so its keys double with every number that has a twin. Ten
// such numbers are all sought; past that, the numbers after the first ten
// are sought only as given.
constexpr std::size_t kMostListKeys = 1024;

// append_equal_keys of a list: every combination of its members' keys, the
// members' own keys' combination first; none when a member has none (a null
// or NaN at any depth: `[1, null] = [1, null]` is null).
void append_list_keys(const lumora_graph::PropertyList& list, std::vector<PropertyValue>& out) {
  std::vector<lumora_graph::PropertyList> forms(1);
  std::vector<PropertyValue> member_keys;
  for (const PropertyValue& member : list) {
    member_keys.clear();
    append_equal_keys(member, member_keys);
    if (member_keys.empty()) return;
    if (forms.size() * member_keys.size() > kMostListKeys) member_keys.resize(1);
    std::vector<lumora_graph::PropertyList> grown;
    grown.reserve(forms.size() * member_keys.size());
    for (const lumora_graph::PropertyList& form : forms) {
      for (const PropertyValue& key : member_keys) {
        grown.push_back(form);
        grown.back().push_back(key);
      }
    }
    forms = std::move(grown);
  }
  for (lumora_graph::PropertyList& form : forms) out.emplace_back(std::move(form));
}

}  // namespace

void append_equal_keys(PropertyValue value, std::vector<PropertyValue>& out) {
  if (value.is<lumora_graph::Null>()) return;
  if (const auto* f = value.get_if<double>(); f != nullptr && std::isnan(*f)) return;
  // A map is never stored: its own key, which finds nothing, will do.
  if (const auto* list = value.get_if<lumora_graph::PropertyList>()) {
    append_list_keys(*list, out);
    return;
  }
  auto twin = lumora_graph::index::numeric_twin(value);  // the equal number of the other type
  out.push_back(std::move(value));
  if (twin) out.push_back(std::move(*twin));
}

std::optional<std::vector<PropertyValue>> seek_keys_of(const ast::Literal& literal) {
  if (literal.is<ast::Literal::Param>()) return std::nullopt;
  auto keys = equal_keys(literal_to_value(literal));
  if (keys.empty()) return std::nullopt;
  return keys;
}

}  // namespace lumora_query::planner
