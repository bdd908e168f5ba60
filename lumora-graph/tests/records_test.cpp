#include "lumora_graph/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "lumora_graph/graph_store.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

using test::hex;
using test::to_hex;

// Names p<id> for every id; "prop id 9" is missing on purpose.
GraphResult<std::string> names(std::uint32_t prop_id) {
  if (prop_id == 9) return std::unexpected(GraphError::corrupt("prop id 9 has no interned string"));
  return fmt::format("p{}", prop_id);
}

TEST(Records, GoldenLayouts) {
  const PropertyValue ab("ab");
  const PropertyValue thirty(std::int64_t{30});
  const std::uint32_t labels[] = {1, 2};
  EXPECT_EQ(to_hex(encode::node_bytes(labels, {{4, &thirty}, {3, &ab}}).value()),
            to_hex(hex("02 01 00 00 00 02 00 00 00 02 00 03 00 00 00 00 00 00 00 04 00 00 00 04 00 00 00 "
                       "04 02 61 62 02 3C")));
  EXPECT_EQ(to_hex(encode::node_bytes({}, {}).value()), "00 00 00");

  const PropertyValue half(0.5);
  EXPECT_EQ(to_hex(encode::edge_bytes(EdgeHeader{5, 1, 2}, {{7, &half}}).value()),
            to_hex(hex("05 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 01 00 "
                       "07 00 00 00 00 00 00 00 03 00 00 00 00 00 00 E0 3F")));
  EXPECT_EQ(encode::edge_bytes(EdgeHeader{5, 1, 2}, {}).value().size(), 22u);
  // Every byte of the header's fields lands in its place, not just the low ones.
  EXPECT_EQ(to_hex(encode::edge_bytes(EdgeHeader{0x0A0B0C0D, 0x0102030405060708, 0x1112131415161718}, {}).value()),
            to_hex(hex("0D 0C 0B 0A 08 07 06 05 04 03 02 01 18 17 16 15 14 13 12 11 00 00")));
}

// A record holds each value as the value's own serialize() writes it, at
// every width of an integer's or a text length's varint.
TEST(Records, ValuesAreStoredAsTheyThemselvesSerialize) {
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<PropertyValue> values = {
      PropertyValue(std::int64_t{0}), PropertyValue(std::int64_t{-1}), PropertyValue(std::int64_t{63}),
      PropertyValue(std::int64_t{64}), PropertyValue(std::int64_t{-64}), PropertyValue(std::int64_t{-65}),
      PropertyValue(std::int64_t{1} << 40), PropertyValue(min), PropertyValue(max),
      PropertyValue(""), PropertyValue(std::string("a\0b", 3)), PropertyValue("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
      PropertyValue(std::string(127, 'x')), PropertyValue(std::string(128, 'y')), PropertyValue(std::string(20000, 'z')),
      PropertyValue(true), PropertyValue(0.25), PropertyValue(PropertyList{PropertyValue(std::int64_t{1}), PropertyValue("t")}),
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const PropertyValue& value = values[i];
    ByteVec alone;
    ASSERT_TRUE(value.serialize(alone).has_value());
    const PropertyValue other(std::int64_t{7});
    const auto bytes = encode::node_bytes({}, {{2, &value}, {1, &other}});
    ASSERT_TRUE(bytes.has_value());
    // labels (1), count (2), directory (16), then the value of id 1 (2 bytes) and that of id 2.
    ASSERT_EQ(bytes->size(), 1 + 2 + 16 + 2 + alone.size());
    EXPECT_EQ(to_hex(ByteVec(bytes->begin() + 21, bytes->end())), to_hex(alone));
    EXPECT_EQ(to_hex(ByteVec(bytes->begin() + 19, bytes->begin() + 21)), "02 0E");
  }
}

// A text that is not UTF-8 would make its record unreadable: node and edge
// refuse it with the value encoder's own error, alone or inside a list.
TEST(Records, InvalidTextIsRefused) {
  const PropertyValue bad_cases[] = {
      PropertyValue(std::string("\xC3\x28")),      // a lead byte without its continuation
      PropertyValue(std::string("ok\xFF")),         // a byte no sequence starts with
      PropertyValue(std::string("\xED\xA0\x80")),  // a surrogate
      PropertyValue(PropertyList{PropertyValue(std::int64_t{1}), PropertyValue(std::string("\xC3"))}),
  };
  const PropertyValue other(std::int64_t{7});
  for (std::size_t i = 0; i < std::size(bad_cases); ++i) {
    SCOPED_TRACE(i);
    const PropertyValue& bad = bad_cases[i];
    auto node = encode::node_bytes({}, {{1, &other}, {2, &bad}});
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message(), "encode error: Tried to parse invalid utf-8");
    auto edge = encode::edge_bytes(EdgeHeader{5, 1, 2}, {{2, &bad}});
    ASSERT_FALSE(edge.has_value());
    EXPECT_EQ(edge.error().message(), "encode error: Tried to parse invalid utf-8");
  }
}

TEST(Records, DecodeKeepsLabelOrderAndSortsNames) {
  const PropertyValue one(std::int64_t{1});
  const PropertyValue two(std::int64_t{2});
  const std::uint32_t labels[] = {7, 3, 7};
  // Property id 10 ("p10") sorts before id 2 ("p2") by name.
  auto bytes = encode::node_bytes(labels, {{2, &two}, {10, &one}}).value();
  auto record = encode::decode_node(bytes, names).value();
  EXPECT_EQ(record.labels, (std::vector<std::uint32_t>{7, 3, 7}));
  ASSERT_EQ(record.props.size(), 2u);
  EXPECT_EQ(record.props.begin()->first, "p10");
  EXPECT_EQ(record.props.at("p2"), two);
  EXPECT_EQ(encode::node_prop_raw(bytes, 10).value().has_value(), true);
  EXPECT_EQ(encode::node_prop_raw(bytes, 11).value().has_value(), false);
}

TEST(Records, LabelAndPropertyLimits) {
  std::vector<std::uint32_t> labels(255, 1);
  EXPECT_TRUE(encode::node_bytes(labels, {}).has_value());
  labels.push_back(1);
  EXPECT_EQ(encode::node_bytes(labels, {}).error().message(), "corrupt database: more than 255 labels on one node");

  const PropertyValue null_value;
  std::vector<std::pair<std::uint32_t, const PropertyValue*>> props;
  for (std::uint32_t i = 1; i <= 65535; ++i) props.emplace_back(i, &null_value);
  EXPECT_TRUE(encode::node_bytes({}, props).has_value());
  props.emplace_back(65536, &null_value);
  EXPECT_EQ(encode::node_bytes({}, props).error().message(),
            "corrupt database: more than 65535 properties on one record");
}

struct Damaged {
  const char* name;
  const char* bytes;
  const char* decode_error;    // decode_node, or decode of the property part for edges
  const char* raw_error;       // node_prop_raw / prop_raw_in for property 3; "" when found or absent
};

TEST(Records, DamagedNodeRecords) {
  const Damaged cases[] = {
      {"empty", "", "corrupt database: record decode: empty node record",
       "corrupt database: record decode: empty node record"},
      {"labels cut", "01 00 00", "corrupt database: record decode: label ids out of bounds",
       "corrupt database: record decode: node tail"},
      {"no prop count", "00 00", "corrupt database: record decode: missing prop count",
       "corrupt database: record decode: missing prop count"},
      {"directory cut", "00 02 00 03 00 00 00 00 00 00 00",
       "corrupt database: record decode: directory out of bounds",
       "corrupt database: record decode: directory out of bounds"},
      {"offsets reversed", "00 02 00 03 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00 02 02 02 04",
       "corrupt database: record decode: value offset out of bounds",
       "corrupt database: record decode: value offset out of bounds"},
      {"offset past end", "00 01 00 03 00 00 00 09 00 00 00 02 02",
       "corrupt database: record decode: value offset out of bounds",
       "corrupt database: record decode: value offset out of bounds"},
      {"empty value slice", "00 02 00 03 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 02 02",
       "encode error: Hit the end of buffer, expected more data", ""},
      {"dangling prop id", "00 01 00 09 00 00 00 00 00 00 00 02 02",
       "corrupt database: prop id 9 has no interned string", ""},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec bytes = hex(c.bytes);
    auto decoded = encode::decode_node(bytes, names);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(), c.decode_error);
    auto raw = encode::node_prop_raw(bytes, 3);
    if (*c.raw_error) {
      ASSERT_FALSE(raw.has_value());
      EXPECT_EQ(raw.error().message(), c.raw_error);
    } else {
      EXPECT_TRUE(raw.has_value());
    }
  }
}

// The scan's inline view of a record's property part accepts exactly the
// records node_prop_part accepts, and sees the same part.
TEST(Records, SoundPropPartAgreesWithTheCheckedOne) {
  const char* records[] = {
      "",
      "01 00 00",
      "01 00 00 00",
      "00 00",
      "00 00 00",
      "00 02 00 03 00 00 00 00 00 00 00",
      "00 01 00 03 00 00 00 00 00 00 00",
      "00 01 00 03 00 00 00 09 00 00 00 02 02",
      "02 01 00 00 00 02 00 00 00 02 00 03 00 00 00 00 00 00 00 04 00 00 00 04 00 00 00 04 02 61 62 02 3C",
      "02 01 00 00 00 02 00 00 00 02 00 03 00 00 00 00 00 00 00 04 00 00 00",
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    const ByteVec bytes = hex(record);
    const auto checked = encode::node_prop_part(bytes);
    const auto sound = encode::sound_node_prop_part(bytes);
    ASSERT_EQ(sound.has_value(), checked.has_value());
    if (!sound) continue;
    EXPECT_EQ(sound->count, checked->count);
    EXPECT_EQ(sound->directory.data(), checked->directory.data());
    EXPECT_EQ(sound->directory.size(), checked->directory.size());
    EXPECT_EQ(sound->region.data(), checked->region.data());
    EXPECT_EQ(sound->region.size(), checked->region.size());
  }
}

TEST(Records, RawReadsLookOnlyAtTheirEntry) {
  // Property 3 holds Int 1 with a trailing byte; property 5's value is
  // damaged and property 7's is empty: property 3 still reads, and a missing
  // id is simply absent.
  const ByteVec bytes = hex("00 03 00 03 00 00 00 00 00 00 00 05 00 00 00 03 00 00 00 07 00 00 00 04 00 00 00 "
                            "02 02 AA 0D");
  auto raw = encode::node_prop_raw(bytes, 3).value();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(encode::decode_value(*raw).value(), PropertyValue(std::int64_t{1}));
  EXPECT_FALSE(encode::node_prop_raw(bytes, 4).value().has_value());
  EXPECT_EQ(encode::decode_value(encode::node_prop_raw(bytes, 5).value().value()).error().message(),
            "encode error: Could not decode the value: unknown tag");
}

// The plain read a scan makes of one key answers as the full read does
// wherever that finds a value, from any remembered place, and gives nothing
// where the full read finds none or fails: the caller then reads again.
TEST(Records, FoundReadAgreesWithTheFullRead) {
  const char* records[] = {
      // Three entries (ids 3, 5, 7), the last one ending at the record's end.
      "00 03 00 03 00 00 00 00 00 00 00 05 00 00 00 02 00 00 00 07 00 00 00 05 00 00 00 02 02 04 61 62 02 0C",
      // Labels before the part, one entry.
      "01 01 00 00 00 01 00 05 00 00 00 00 00 00 00 02 06",
      // Offsets reversed on id 5; ids 3 and 7 still read.
      "00 03 00 03 00 00 00 00 00 00 00 05 00 00 00 02 00 00 00 07 00 00 00 01 00 00 00 02 02 02",
      // The last value starting past the end.
      "00 01 00 03 00 00 00 09 00 00 00 02 02",
      // An empty value for id 3.
      "00 02 00 03 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 02 08",
      // No properties.
      "00 00 00",
  };
  for (const char* record : records) {
    const ByteVec bytes = hex(record);
    const auto part = encode::sound_node_prop_part(bytes);
    ASSERT_TRUE(part.has_value()) << record;
    for (std::uint32_t id = 2; id <= 8; ++id) {
      for (std::uint16_t place = 0; place <= part->count + 1; ++place) {
        SCOPED_TRACE(fmt::format("{} id {} place {}", record, id, place));
        std::uint16_t full_at = place;
        ByteSpan full_raw;
        const auto full = encode::prop_raw_into(*part, id, full_at, full_raw);
        std::uint16_t at = place;
        ByteSpan raw;
        const bool found = encode::prop_raw_found(*part, id, at, raw);
        ASSERT_EQ(found, full.has_value() && *full);
        if (!found) continue;
        EXPECT_EQ(raw.data(), full_raw.data());
        EXPECT_EQ(raw.size(), full_raw.size());
        EXPECT_EQ(at, full_at);
      }
    }
  }
}

// decode_value_into reads the common scalars itself: every encoding, good
// or damaged, gives what decode_value gives, into a value that held a
// string, a number or a list before; a failure leaves the value as it was.
TEST(Records, DecodeIntoAgreesWithDecode) {
  const char* const encodings[] = {
      "00", "01 01", "02 3C", "02 FF FF FF FF FF FF FF FF FF 01", "02 80", "02",
      // integers of every varint length, longer forms than needed, cut short, trailing bytes
      "02 80 01", "02 FF 7F", "02 80 80 01", "02 C0 9A 24", "02 80 00", "02 80 80 80 00", "02 80 80",
      "02 FF FF FF FF FF FF FF FF 7F", "02 FF FF FF FF FF FF FF FF FF 02", "02 80 80 80 80 80 80 80 80 80 00",
      "02 FF FF FF FF FF FF FF FF", "02 01 FF", "02 81 01 FF",
      "03 00 00 00 00 00 00 E0 3F", "03 00 00 00 00 00 00 E0", "03 00 00 00 00 00 00 F8 7F",
      "04 00", "04 02 61 62 FF", "04 03 61 62", "04 02 C3 28", "04 FF FF FF FF FF FF FF FF FF 01 61",
      "04 10 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70", "05 02", "0B 02 02 02 04 01 78", "0D", "",
  };
  const PropertyValue before[] = {PropertyValue("held before, longer than the small-string buffer"),
                                  PropertyValue(std::int64_t{7}), PropertyValue(PropertyList{PropertyValue(1)})};
  for (const char* text : encodings) {
    const ByteVec bytes = hex(text);
    const auto expected = encode::decode_value(bytes);
    for (const PropertyValue& held : before) {
      PropertyValue out = held;
      const auto done = encode::decode_value_into(bytes, out);
      ASSERT_EQ(done.has_value(), expected.has_value()) << text;
      // Compared encoded: a NaN is not equal to itself.
      if (expected) {
        EXPECT_EQ(to_hex(out.to_bytes().value()), to_hex(expected->to_bytes().value())) << text;
      } else {
        EXPECT_EQ(done.error().message(), expected.error().message()) << text;
        EXPECT_EQ(to_hex(out.to_bytes().value()), to_hex(held.to_bytes().value())) << text;
      }
    }
  }
}

TEST(Records, EdgeHeaders) {
  EXPECT_EQ(GraphStore::edge_record_header(ByteVec(19)).error().message(),
            "corrupt database: record decode: edge header");
  const ByteVec twenty = hex("05 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");
  EXPECT_EQ(GraphStore::edge_record_prop(twenty, 1).error().message(),
            "corrupt database: record decode: missing prop count");
  ByteVec twenty_one = twenty;
  twenty_one.push_back(std::byte{0});
  EXPECT_EQ(GraphStore::edge_record_prop(twenty_one, 1).error().message(),
            "corrupt database: record decode: missing prop count");
  const PropertyValue half(0.5);
  auto bytes = encode::edge_bytes(EdgeHeader{5, 1, 2}, {{7, &half}}).value();
  auto header = GraphStore::edge_record_header(bytes).value();
  EXPECT_EQ(header.type_id, 5u);
  EXPECT_EQ(header.src, 1u);
  EXPECT_EQ(header.dst, 2u);
  EXPECT_EQ(GraphStore::edge_record_prop(bytes, 7).value(), std::optional<PropertyValue>(half));
  EXPECT_EQ(GraphStore::edge_record_prop(bytes, 8).value(), std::nullopt);
}

// One change patched into the stored bytes gives exactly the bytes the full
// encoder writes for the changed properties, and the key's old value.
TEST(Records, PatchedChangesMatchTheEncoder) {
  const PropertyValue one(std::int64_t{1});
  const PropertyValue two(std::int64_t{2});
  const PropertyValue text("ab");
  const PropertyValue long_text(std::string(300, 'b'));
  const PropertyValue list(PropertyList{PropertyValue(std::int64_t{1}), PropertyValue("t")});
  using Props = std::map<std::uint32_t, const PropertyValue*>;
  const Props three = {{3, &text}, {5, &one}, {8, &long_text}};
  struct Case {
    const char* name;
    Props props;
    std::uint32_t id;
    const PropertyValue* value;  // null: removed
  };
  const Case cases[] = {
      {"set on an empty record", {}, 4, &one},
      {"remove from an empty record", {}, 4, nullptr},
      {"insert before all", three, 1, &text},
      {"insert in the middle", three, 4, &list},
      {"insert after all", three, 9, &one},
      {"insert after all, highest id", three, 0xFFFFFFFF, &long_text},
      {"first grows", three, 3, &long_text},
      {"middle, same length", three, 5, &two},
      {"middle, another kind", three, 5, &list},
      {"last shrinks", three, 8, &one},
      {"remove first", three, 3, nullptr},
      {"remove middle", three, 5, nullptr},
      {"remove last", three, 8, nullptr},
      {"remove absent", three, 4, nullptr},
      {"remove the only one", {{5, &one}}, 5, nullptr},
  };
  const std::uint32_t labels[] = {7, 2, 7};
  const EdgeHeader header{4, 0x0102030405060708, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props changed = c.props;
    changed.erase(c.id);
    if (c.value != nullptr) changed[c.id] = c.value;
    const auto pairs = [](const Props& props) {
      return std::vector<std::pair<std::uint32_t, const PropertyValue*>>(props.begin(), props.end());
    };
    for (const bool node : {true, false}) {
      SCOPED_TRACE(node ? "node" : "relationship");
      const ByteVec stored =
          (node ? encode::node_bytes(labels, pairs(c.props)) : encode::edge_bytes(header, pairs(c.props))).value();
      const ByteVec expected =
          (node ? encode::node_bytes(labels, pairs(changed)) : encode::edge_bytes(header, pairs(changed))).value();
      const auto part_at = node ? encode::node_patch_part(stored) : encode::edge_patch_part(stored);
      ASSERT_TRUE(part_at.has_value());
      ByteVec out(5, std::byte{0xEE});  // whatever `out` held is replaced
      std::optional<ByteSpan> before;
      ASSERT_TRUE(encode::patch_prop(stored, *part_at, c.id, c.value, out, before).value());
      EXPECT_EQ(to_hex(out), to_hex(expected));
      const auto old = c.props.find(c.id);
      ASSERT_EQ(before.has_value(), old != c.props.end());
      if (before) {
        EXPECT_EQ(encode::decode_value(*before).value(), *old->second);
      }
    }
  }
}

// The patch relies on the layout the encoder writes; any other record is
// left to the full path, which names what is wrong with it.
TEST(Records, PatchTakesOnlyRecordsLaidOutAsWritten) {
  const char* refused[] = {
      "",
      "01 00 00",                                                          // labels cut
      "00 00",                                                             // no count
      "00 00 00 05",                                                       // bytes after an empty part
      "00 02 00 03 00 00 00 00 00 00 00",                                  // directory cut
      "00 01 00 03 00 00 00 01 00 00 00 02 02",                            // first value not at the start
      "00 01 00 03 00 00 00 00 00 00 00",                                  // value empty
      "00 02 00 03 00 00 00 00 00 00 00 04 00 00 00 02 00 00 00 02 02",    // last value empty
      "00 02 00 03 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 02 02",    // a value empty
      "00 02 00 03 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00 02 02 02 04",  // offsets reversed
      "00 02 00 04 00 00 00 00 00 00 00 03 00 00 00 02 00 00 00 02 02 02 04",  // ids descending
      "00 02 00 03 00 00 00 00 00 00 00 03 00 00 00 02 00 00 00 02 02 02 04",  // id repeated
  };
  for (const char* record : refused) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(encode::node_patch_part(hex(record)).has_value());
  }
  EXPECT_EQ(encode::node_patch_part(hex("00 00 00")), std::optional<std::size_t>(1));
  EXPECT_EQ(encode::node_patch_part(hex("01 07 00 00 00 01 00 03 00 00 00 00 00 00 00 02 02")),
            std::optional<std::size_t>(5));
  EXPECT_FALSE(encode::edge_patch_part(ByteVec(21)).has_value());
  EXPECT_EQ(encode::edge_patch_part(ByteVec(22)), std::optional<std::size_t>(20));
}

// A change past the property limit is left to the full path, which reports it.
TEST(Records, PatchLeavesTheLimitToTheEncoder) {
  const PropertyValue value(std::int64_t{1});
  std::vector<std::pair<std::uint32_t, const PropertyValue*>> props;
  for (std::uint32_t id = 1; id <= encode::MAX_PROPS; ++id) props.emplace_back(2 * id, &value);
  const ByteVec full = encode::node_bytes({}, props).value();
  ByteVec out;
  std::optional<ByteSpan> before;
  EXPECT_FALSE(encode::patch_prop(full, 1, 3, &value, out, before).value());
  ASSERT_TRUE(encode::patch_prop(full, 1, 4, &value, out, before).value());  // a replacement adds none
  ASSERT_TRUE(encode::patch_prop(full, 1, 4, nullptr, out, before).value());
  props.erase(props.begin() + 1);
  EXPECT_EQ(to_hex(out), to_hex(encode::node_bytes({}, props).value()));
}

}  // namespace
}  // namespace lumora_graph
