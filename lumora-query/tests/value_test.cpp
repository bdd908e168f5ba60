/*
 * Pins down how query values print, how stored properties and literals convert, and what property
 * access returns. The lift and property access tests compare debug_text() output instead of the
 * values, so a change to that format fails them as well as the golden table. Table tests build
 * their rows with the short builders and check them in a loop with EXPECT, so one failing row does
 * not hide those after it.
 */
#include "lumora_query/value.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora_base/internal_error.h"
#include "temporal_test_support.h"
#include "value_test_support.h"

namespace lumora_query {
namespace {

using namespace testing_values;

// The text keeps the wrapper apart from the content: the integer 5 as a property prints
// Property(Int(5)), while a literal prints Literal(...), and a plain null prints bare. The map row
// lists b before a and expects a first, so entries print in key order.
TEST(ValueDebugText, GoldenTable) {
  Node n = node(3);
  n.labels = {"Person"};
  n.props.emplace("name", PropertyValue("Ann"));
  Edge e = edge(7);
  e.label = "KNOWS";
  e.src = 3;
  e.dst = 4;
  const std::vector<std::pair<Value, std::string>> cases = {
      {I(5), "Property(Int(5))"},
      {LitB(true), "Literal(Bool(true))"},
      {Nul(), "Null"},
      {F(1.0), "Property(Float(1.0))"},
      {LitS("a\"b"), "Literal(String(\"a\\\"b\"))"},
      {L({I(1), Nul()}), "List([Property(Int(1)), Null])"},
      {M({{"b", I(2)}, {"a", LitI(1)}}), "Map({\"a\": Literal(Int(1)), \"b\": Property(Int(2))})"},
      {Dur(0, 1, 0), "Property(Duration { months: 0, days: 1, seconds: 0, nanos: 0 })"},
      {Stored(DateTime{5, 0, ZoneNamed{"Europe/Paris"}}),
       "Property(DateTime { epoch_seconds: 5, nanos: 0, zone: Named(\"Europe/Paris\") })"},
      {Stored(Time{1, 3600}), "Property(Time { nanos_of_day: 1, offset_seconds: 3600 })"},
      {Stored(PropertyValue(lumora_graph::PropertyMap{{"k", PropertyValue(true)}})),
       "Property(Map({\"k\": Bool(true)}))"},
      {Value(n), "Node(Node { id: NodeId(3), labels: [\"Person\"], props: {\"name\": String(\"Ann\")} })"},
      {Value(e), "Edge(Edge { id: EdgeId(7), label: \"KNOWS\", src: NodeId(3), dst: NodeId(4), props: {} })"},
      {Value(Path{node(1), edge(2), node(3)}),
       "Path([Node(Node { id: NodeId(1), labels: [], props: {} }), Edge(Edge { id: EdgeId(2), label: \"\", src: "
       "NodeId(0), dst: NodeId(0), props: {} }), Node(Node { id: NodeId(3), labels: [], props: {} })])"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(value.debug_text(), expected);
}

// Lifting opens a stored list into a query list and lifts its elements, so the inner null becomes
// a plain Null, not Property(Null). A stored map is not opened: it stays one Property value.
TEST(Lift, StoredNullsListsAndMaps) {
  EXPECT_TRUE(lift(PropertyValue()).is_null());
  const Value list = lift(PropertyValue(lumora_graph::PropertyList{PropertyValue(std::int64_t{1}), PropertyValue()}));
  EXPECT_EQ(list.debug_text(), "List([Property(Int(1)), Null])");
  const Value map = lift(PropertyValue(lumora_graph::PropertyMap{{"a", PropertyValue(std::int64_t{1})}}));
  EXPECT_EQ(map.kind(), Value::Kind::Property);
}

TEST(LiteralToValue, MappingAndUnsubstitutedParameter) {
  EXPECT_EQ(literal_to_value(Literal(Literal::Int{1})), PropertyValue(std::int64_t{1}));
  EXPECT_EQ(literal_to_value(Literal(Literal::String{"x"})), PropertyValue("x"));
  EXPECT_TRUE(literal_to_value(Literal(Literal::Null{})).is<lumora_graph::Null>());
  // Uses try and catch because the exact message is compared, not just the exception type. A
  // parameter that gets this far counts as an internal error, so it throws instead of returning a
  // failure.
  try {
    literal_to_value(Literal(Literal::Param{"p"}));
    FAIL() << "a parameter literal must not convert";
  } catch (const lumora_base::InternalError& e) {
    EXPECT_EQ(e.message(),
              "internal error: entered unreachable code: param $p must be substituted before execution — see "
              "params::substitute_params");
  }
}

// Three outcomes are covered: a value, Null or an error. Keys are case sensitive, so "Name" gives
// Null beside an existing "name", and a date gives Null for "hour". A null receiver also yields
// Null. A map held as a stored property is refused, although a query map with the same lookup is
// accepted.
TEST(PropertyOfValue, AccessTable) {
  Node n = node(1);
  n.props.emplace("name", PropertyValue("Ann"));
  n.props.emplace("list", PropertyValue(lumora_graph::PropertyList{PropertyValue(std::int64_t{1}),
                                                                    PropertyValue(std::int64_t{2})}));
  n.props.emplace("nothing", PropertyValue());
  n.props.emplace("map", PropertyValue(lumora_graph::PropertyMap{}));
  // The list and path rows append a suffix to this text, so the two forms of the message stay
  // distinct.
  const std::string not_accessible = "error: property access requires a node, relationship, map, or temporal value";
  struct Case {
    Value value;
    std::string key;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Value(n), "name", S("Ann").debug_text()},
      {Value(n), "Name", "Null"},
      {Value(n), "missing", "Null"},
      {Value(n), "list", "List([Property(Int(1)), Property(Int(2))])"},
      {Value(n), "nothing", "Null"},
      {Value(n), "map", "Property(Map({}))"},
      {Value(edge(1)), "missing", "Null"},
      {M({{"k", I(1)}}), "k", I(1).debug_text()},
      {M({{"k", I(1)}}), "missing", "Null"},
      {Nul(), "x", "Null"},
      {date("2021-01-03"), "year", I(2021).debug_text()},
      {date("2021-01-03"), "hour", "Null"},
      {datetime("2021-07-01T10:00[Europe/Stockholm]"), "timezone", S("Europe/Stockholm").debug_text()},
      {I(1), "year", not_accessible},
      {LitI(1), "x", not_accessible},
      {LitS("a"), "x", not_accessible},
      {Stored(PropertyValue(lumora_graph::PropertyMap{})), "x", not_accessible},
      {L({}), "x", not_accessible + ", not a list or path"},
      {Value(Path{node(1)}), "x", not_accessible + ", not a list or path"},
  };
  for (const auto& c : cases) {
    const auto r = property_of_value(c.value, c.key);
    // Folds success and failure into one string, with errors marked by a prefix, so each row needs
    // a single expected column.
    EXPECT_EQ(r ? r->debug_text() : "error: " + r.error().payload(), c.expected) << c.value.debug_text() << "." << c.key;
  }
}

}  // namespace
}  // namespace lumora_query
