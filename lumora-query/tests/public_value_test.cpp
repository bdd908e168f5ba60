// What the Python binding sees of query values: the public header alone,
// without the parser's internals.

#include "lumora_query/value.h"

#include <gtest/gtest.h>

namespace lumora_query {
namespace {

TEST(PublicValue, BuildReadAndShowValues) {
  lumora_graph::Node node;
  node.id = 1;
  node.props.emplace("age", PropertyValue(std::int64_t{42}));
  const Value row(ValueList{Value(node), Value(PropertyValue("x")), Value()});
  const auto* items = row.get_if<ValueList>();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ((*items)[0].kind(), Value::Kind::Node);
  EXPECT_EQ(*property_of_value((*items)[0], "age")->stored()->get_if<std::int64_t>(), 42);
  EXPECT_EQ((*items)[1].debug_text(), "Property(String(\"x\"))");
  EXPECT_TRUE((*items)[2].is_null());
}

}  // namespace
}  // namespace lumora_query
