// Debug forms of stored values and of node and relationship records, as the
// query engine's type-error messages show them:
//   Int(5), String("a"), Duration { months: 0, days: 1, seconds: 0, nanos: 0 },
//   Node { id: NodeId(1), labels: ["A"], props: {"k": Int(1)} }

#include <type_traits>

#include "lumora_base/debug_format.h"
#include "lumora_query/value.h"

namespace lumora_query {
namespace {

using lumora_base::debug_field;
using lumora_base::debug_record;
using lumora_base::debug_tuple;

// Pairs a raw id with the name of its id type, because node and edge ids are both plain integers
// by the time they are printed and the number alone would not tell them apart.
struct IdText {
  std::string_view kind;
  std::uint64_t id;
};
void debug_put(std::string& out, IdText id) { fmt::format_to(std::back_inserter(out), "{}({})", id.kind, id.id); }

// Gives the zone variant a type of its own to overload on. It holds a reference, so build it only
// inside the expression that prints it.
struct ZoneText {
  const lumora_graph::DateTimeZone& zone;
};
// Every alternative other than an offset is taken to be a named zone; std::get would throw for a
// third kind.
void debug_put(std::string& out, ZoneText text) {
  const auto& zone = text.zone;
  if (const auto* o = std::get_if<lumora_graph::ZoneOffset>(&zone)) {
    debug_tuple(out, "Offset", o->seconds);
  } else {
    debug_tuple(out, "Named", std::get<lumora_graph::ZoneNamed>(zone).name);
  }
}

// Writes entries in the map's own iteration order, so that order shows in the message text. An
// empty map gives {}, and two entries give {"a": Int(1), "b": Bool(true)}.
void put_props(std::string& out, const lumora_graph::PropertyMap& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    // Both calls are qualified because the debug_put overloads in this unnamed namespace hide the
    // outer ones from ordinary unqualified lookup.
    lumora_base::debug_put(out, key);
    out += ": ";
    lumora_query::debug_put(out, value);
  }
  out += '}';
}

struct PropsText {
  const lumora_graph::PropertyMap& map;
};
void debug_put(std::string& out, PropsText props) { put_props(out, props.map); }

}  // namespace

void debug_put(std::string& out, const PropertyValue& value) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, lumora_graph::Null>) {
          debug_tuple(out, "Null");
        } else if constexpr (std::is_same_v<T, bool>) {
          debug_tuple(out, "Bool", x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          debug_tuple(out, "Int", x);
        } else if constexpr (std::is_same_v<T, double>) {
          debug_tuple(out, "Float", x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          debug_tuple(out, "String", x);
        } else if constexpr (std::is_same_v<T, lumora_graph::Date>) {
          debug_tuple(out, "Date", x.days);
        } else if constexpr (std::is_same_v<T, lumora_graph::Duration>) {
          debug_record(out, "Duration", debug_field("months", x.months), debug_field("days", x.days),
                       debug_field("seconds", x.seconds), debug_field("nanos", x.nanos));
        } else if constexpr (std::is_same_v<T, lumora_graph::LocalTime>) {
          // The printed name is nanos_of_day although the member is nanos; deriving the label from
          // the member would change the message text.
          debug_record(out, "LocalTime", debug_field("nanos_of_day", x.nanos));
        } else if constexpr (std::is_same_v<T, lumora_graph::Time>) {
          debug_record(out, "Time", debug_field("nanos_of_day", x.nanos_of_day),
                       debug_field("offset_seconds", x.offset_seconds));
        } else if constexpr (std::is_same_v<T, lumora_graph::LocalDateTime>) {
          debug_record(out, "LocalDateTime", debug_field("epoch_seconds", x.epoch_seconds), debug_field("nanos", x.nanos));
        } else if constexpr (std::is_same_v<T, lumora_graph::DateTime>) {
          debug_record(out, "DateTime", debug_field("epoch_seconds", x.epoch_seconds), debug_field("nanos", x.nanos),
                       debug_field("zone", ZoneText{x.zone}));
        } else if constexpr (std::is_same_v<T, lumora_graph::PropertyList>) {
          out += "List([";
          // Elements go back through this same function, so nesting works to any depth:
          // List([Int(1), List([Int(2)])]). An empty list prints as List([]).
          for (std::size_t k = 0; k < x.size(); ++k) {
            if (k != 0) out += ", ";
            debug_put(out, x[k]);
          }
          out += "])";
        } else {
          // Takes whatever alternative is left. put_props wants a property map, so a new
          // alternative that does not convert to one fails to compile until it gets its own
          // branch.
          out += "Map(";
          put_props(out, x);
          out += ')';
        }
      },
      value.variant());
}

void debug_put(std::string& out, const Node& node) {
  debug_record(out, "Node", debug_field("id", IdText{"NodeId", node.id}), debug_field("labels", node.labels),
               debug_field("props", PropsText{node.props}));
}

// Both endpoints are node ids and are tagged as such: an edge from node 1 to node 2 shows src:
// NodeId(1), dst: NodeId(2).
void debug_put(std::string& out, const Edge& edge) {
  debug_record(out, "Edge", debug_field("id", IdText{"EdgeId", edge.id}), debug_field("label", edge.label),
               debug_field("src", IdText{"NodeId", edge.src}), debug_field("dst", IdText{"NodeId", edge.dst}),
               debug_field("props", PropsText{edge.props}));
}

std::string debug_text(const PropertyValue& value) {
  std::string out;
  debug_put(out, value);
  return out;
}

}  // namespace lumora_query
