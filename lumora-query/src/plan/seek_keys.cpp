#include "plan/seek_keys.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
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

// At most this many keys for one list or map: each number in it may be
// stored as either type, so its keys double with every number that has a
// twin. Ten such numbers are all sought; past that, the numbers after the
// first ten are sought only as given.
constexpr std::size_t kMostEqualForms = 1024;

// append_equal_keys of a list or map: every combination of its members'
// keys, the members' own keys' combination first; none when a member has
// none (a null or NaN at any depth: `[1, null] = [1, null]` is null).
void append_composite_keys(const PropertyValue& value, std::vector<PropertyValue>& out) {
  const auto* list = value.get_if<lumora_graph::PropertyList>();
  const auto* map = value.get_if<lumora_graph::PropertyMap>();
  const auto combine = [&out]<class Composite>(const Composite& composite) {
    std::vector<Composite> forms(1);
    std::vector<PropertyValue> member_forms;
    for (const auto& entry : composite) {
      const PropertyValue* member = nullptr;
      if constexpr (std::is_same_v<Composite, lumora_graph::PropertyList>) {
        member = &entry;
      } else {
        member = &entry.second;
      }
      member_forms.clear();
      append_equal_keys(*member, member_forms);
      if (member_forms.empty()) return;
      if (forms.size() * member_forms.size() > kMostEqualForms) member_forms.resize(1);
      std::vector<Composite> grown;
      grown.reserve(forms.size() * member_forms.size());
      for (const Composite& form : forms) {
        for (const PropertyValue& member_form : member_forms) {
          Composite next = form;
          if constexpr (std::is_same_v<Composite, lumora_graph::PropertyList>) {
            next.push_back(member_form);
          } else {
            next.insert_or_assign(entry.first, member_form);
          }
          grown.push_back(std::move(next));
        }
      }
      forms = std::move(grown);
    }
    for (Composite& form : forms) out.emplace_back(std::move(form));
  };
  if (list != nullptr) {
    combine(*list);
  } else if (map != nullptr) {
    combine(*map);
  }
}

}  // namespace

void append_equal_keys(PropertyValue value, std::vector<PropertyValue>& out) {
  if (value.is<lumora_graph::Null>()) return;
  if (const auto* f = value.get_if<double>(); f != nullptr && std::isnan(*f)) return;
  if (value.is<lumora_graph::PropertyList>() || value.is<lumora_graph::PropertyMap>()) {
    append_composite_keys(value, out);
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
