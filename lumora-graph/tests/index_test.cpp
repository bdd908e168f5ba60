// Index key bytes, index creation, exact lookups and range seeks.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "lumora_graph/graph_store.h"
#include "lumora_graph/index.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

using G = GraphStore;
using lumora_storage::Bytes;
using test::hex;
using test::to_hex;

// Each expected string is what follows the label id and property id, two big-endian 32-bit numbers
// (here 1 and 2). The first byte is a type tag. An int follows big-endian with its sign bit
// flipped, so -1 becomes 7F FF .. FF and sorts below 0 at 80 00 .. 00. A float that isn't negative
// gets its top bit set, and a negative one has all its bits inverted: -1.0 is BF F0 .. and becomes
// 40 0F FF ...
TEST(IndexKeys, GoldenBytes) {
  struct Case {
    const char* name;
    PropertyValue value;
    const char* encoding;  // after the 8-byte prefix
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A list element is preceded by its encoded length in four bytes: the int 1 takes nine bytes
  // with its tag, hence 00 00 00 09. Duration months stay in plain two's complement without the
  // sign flip, so -1 begins with FF. A time is keyed by its UTC instant: 36,000 s less the 3,600 s
  // offset is 32,400 s, which gives 10:00+01:00 and 09:00Z the same key.
  const Case cases[] = {
      {"true", PropertyValue(true), "01 01"},
      {"int 0", PropertyValue(0), "02 80 00 00 00 00 00 00 00"},
      {"int -1", PropertyValue(-1), "02 7F FF FF FF FF FF FF FF"},
      {"int 1", PropertyValue(1), "02 80 00 00 00 00 00 00 01"},
      {"int min", PropertyValue(std::numeric_limits<std::int64_t>::min()), "02 00 00 00 00 00 00 00 00"},
      {"float 0", PropertyValue(0.0), "03 80 00 00 00 00 00 00 00"},
      {"float -0 (as 0)", PropertyValue(-0.0), "03 80 00 00 00 00 00 00 00"},
      {"float 1", PropertyValue(1.0), "03 BF F0 00 00 00 00 00 00"},
      {"float -1", PropertyValue(-1.0), "03 40 0F FF FF FF FF FF FF"},
      {"float inf", PropertyValue(inf), "03 FF F0 00 00 00 00 00 00"},
      {"string", PropertyValue("abc"), "04 61 62 63"},
      {"empty string", PropertyValue(""), "04"},
      {"empty list", PropertyValue(PropertyList{}), "0B"},
      {"list [1]", PropertyValue(PropertyList{PropertyValue(1)}), "0B 00 00 00 09 02 80 00 00 00 00 00 00 01"},
      {"duration months -1", PropertyValue(Duration{-1, 0, 0, 0}),
       "06 FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"time 10:00+01:00", PropertyValue(Time{36'000'000'000'000, 3600}), "08 80 00 1D 77 B6 7D A0 00"},
      {"time 09:00Z", PropertyValue(Time{32'400'000'000'000, 0}), "08 80 00 1D 77 B6 7D A0 00"},
      {"null", PropertyValue(), "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix goes through the same hex round trip as the key, so a mismatch shows up as
    // readable bytes.
    EXPECT_EQ(to_hex(index::index_key(1, 2, c.value).value()), to_hex(hex(std::string("00 00 00 01 00 00 00 02 ") + c.encoding)));
  }
  // A map is refused both on its own and as a list element, so the encoder has to pass on an error
  // from inside a list.
  EXPECT_EQ(index::encode_index_value(PropertyValue(PropertyMap{})).error().message(), "a map value can't be indexed");
  EXPECT_EQ(index::encode_index_value(PropertyValue(PropertyList{PropertyValue(PropertyMap{})})).error().kind(),
            CodecError::Kind::MapNotIndexable);
}

TEST(IndexKeys, AKeyBufferReusedTakesEachKeyWhole) {
  // Every byte of the ids and the int lands in its place, whatever the buffer held before.
  ByteVec key;
  // The order matters: the long text leaves the buffer larger than the keys after it, the null
  // then shrinks it to nine bytes, and the last int has to grow it again. A leftover tail or a
  // missing resize would show as a wrong length.
  const PropertyValue values[] = {PropertyValue("a longer text than an int key"), PropertyValue(0x0102030405060708),
                                  PropertyValue(), PropertyValue(-2)};
  // Runs parallel to values. The text has no byte string of its own and is checked just against
  // index_key.
  const char* encodings[] = {nullptr, "02 81 02 03 04 05 06 07 08", "00", "02 7F FF FF FF FF FF FF FE"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(index::index_key_into(0x0A0B0C0D, 0x11121314, values[i], key).has_value());
    EXPECT_EQ(to_hex(key), to_hex(index::index_key(0x0A0B0C0D, 0x11121314, values[i]).value()));
    if (encodings[i] != nullptr) {
      EXPECT_EQ(to_hex(key), to_hex(hex(std::string("0A 0B 0C 0D 11 12 13 14 ") + encodings[i])));
    }
  }
}

// Range seeks walk keys in byte order, so within a type the encoding has to sort as the numbers
// do. Neighbours are compared with a strict less-than, which by transitivity orders the whole list
// and also rules out two values sharing a key.
TEST(IndexKeys, ByteOrderIsValueOrder) {
  // The values lie on both sides of zero and near it: negative floats have the larger magnitude
  // first, which works because their bits are inverted.
  const double values[] = {-std::numeric_limits<double>::infinity(), -1e300, -1.5, -1e-300, 0.0, 1e-300, 2.0, 1e300,
                           std::numeric_limits<double>::infinity()};
  for (std::size_t i = 1; i < std::size(values); ++i) {
    EXPECT_LT(index::encode_index_value(PropertyValue(values[i - 1])).value(),
              index::encode_index_value(PropertyValue(values[i])).value());
  }
  const std::int64_t ints[] = {std::numeric_limits<std::int64_t>::min(), -5, 0, 7, std::numeric_limits<std::int64_t>::max()};
  for (std::size_t i = 1; i < std::size(ints); ++i) {
    EXPECT_LT(index::encode_index_value(PropertyValue(ints[i - 1])).value(),
              index::encode_index_value(PropertyValue(ints[i])).value());
  }
}

class Indexes : public test::StoreTest {
 protected:
  // Adds definition rows to index entries. The multimap's length counts key and id pairs rather
  // than distinct keys, so two nodes with the same value add two. It opens its own read
  // transaction and so sees what has been committed.
  std::uint64_t index_rows() {
    auto txn = store.begin_read().value();
    return txn.open_table<Bytes, Bytes>("index_defs").value().len() +
           txn.open_multimap_table<Bytes, std::uint64_t>("property_index").value().len();
  }
};

TEST_F(Indexes, CreationDefinitionsAndListing) {
  node({"Person"}, {{"v", PropertyValue(5)}});
  node({"Person"}, {{"v", PropertyValue(5)}});
  // Has no v, so it adds no entry to the index created below.
  node({"Person"}, {});
  // Unique over duplicate values: refused, and nothing in the index tables.
  auto unique = write([](auto& txn) { return G::create_index_in_txn(txn, "Person", "v", true); });
  EXPECT_EQ(unique.error().message(),
            "unique constraint violation: label \"Person\" property \"v\" already has a node with this value");
  {
    // Repeats the refused creation in a transaction that stays open, then looks at the tables from
    // inside it. The refusal must leave no partial rows by itself, without relying on a rollback
    // to remove them.
    auto txn = store.begin_write().value();
    ASSERT_FALSE(G::create_index_in_txn(txn, "Person", "v", true).has_value());
    EXPECT_EQ((txn.open_table<Bytes, Bytes>("index_defs").value().len()), 0u);
    EXPECT_EQ((txn.open_multimap_table<Bytes, std::uint64_t>("property_index").value().len()), 0u);
  }
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "Person", "v", false); }).has_value());
  EXPECT_EQ(index_rows(), 3u);  // one definition, two entries under one key
  // The stored duplicates would break a unique index as well, but the existing definition is what
  // gets reported. Asking for a different unique flag doesn't replace the index.
  auto again = write([](auto& txn) { return G::create_index_in_txn(txn, "Person", "v", true); });
  EXPECT_TRUE(again.error().is<GraphError::IndexExists>());
  EXPECT_EQ(again.error().message(), "index on label \"Person\" property \"v\" already exists");
  // An index on a label without nodes interns the names and writes only the definition.
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "Empty", "fresh", true); }).has_value());
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "Aardvark", "v", true); }).has_value());

  auto txn = store.begin_read().value();
  EXPECT_EQ(G::index_def_in_txn(txn, "Person", "v").value(), std::optional<IndexDef>(IndexDef{false}));
  EXPECT_EQ(G::index_def_in_txn(txn, "Empty", "fresh").value(), std::optional<IndexDef>(IndexDef{true}));
  // Names that were never interned, whether label or property, give an empty result and not an
  // error.
  EXPECT_EQ(G::index_def_in_txn(txn, "Never", "v").value(), std::nullopt);
  EXPECT_EQ(G::index_def_in_txn(txn, "Person", "never").value(), std::nullopt);
  // Listed by label id: Person (1) before Empty (2) before Aardvark (3).
  EXPECT_EQ(G::list_indexes_in_txn(txn).value(),
            (std::vector<IndexListing>{{"Person", "v", false}, {"Empty", "fresh", true}, {"Aardvark", "v", true}}));
  // Property names come back in name order, not by id: v was interned first, with the first node,
  // yet fresh is listed ahead of it.
  EXPECT_EQ(G::list_property_keys_in_txn(txn).value(), (std::vector<std::string>{"fresh", "v"}));
  EXPECT_EQ(test::check_graph(txn), "");
}

TEST_F(Indexes, DamagedDefinitions) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", false); }).has_value());
  // Writes a raw row past the graph layer, which would not produce such bytes itself. The inner
  // block ends the table handle before the transaction is moved into commit.
  const auto poke = [&](const ByteVec& key, const ByteVec& value) {
    auto txn = store.begin_write().value();
    {
      auto defs = txn.open_table<Bytes, Bytes>("index_defs").value();
      ASSERT_OK(defs.insert(Bytes(key), Bytes(value)));
    }
    ASSERT_OK(G::commit(std::move(txn)));
  };
  // P and v are the first names interned, so both ids are 1 and this overwrites the real
  // definition. The value is a one-byte bool, and 02 is neither of its two forms.
  poke(index::def_key(1, 1), hex("02"));
  {
    auto txn = store.begin_read().value();
    // The same damage reads differently by route: listing wraps it as a corrupt database, while
    // the single lookup passes on the codec error.
    EXPECT_EQ(G::list_indexes_in_txn(txn).error().message(),
              "corrupt database: undecodable index def: Found a bool that wasn't 0 or 1");
    EXPECT_EQ(G::index_def_in_txn(txn, "P", "v").error().message(), "encode error: Found a bool that wasn't 0 or 1");
  }
  // An empty value fails as a short read, not as a bad bool.
  poke(index::def_key(1, 1), ByteVec{});
  {
    auto txn = store.begin_read().value();
    EXPECT_EQ(G::index_def_in_txn(txn, "P", "v").error().message(),
              "encode error: Hit the end of buffer, expected more data");
  }
  // Restores a readable definition first, so the short key is the sole damage left for the next
  // checks.
  poke(index::def_key(1, 1), hex("01"));
  poke(hex("00 00 00"), hex("01"));
  {
    auto txn = store.begin_read().value();
    EXPECT_EQ(G::list_indexes_in_txn(txn).error().message(),
              "corrupt database: index definition key shorter than 8 bytes");
  }
  // Creating a node has to read the definitions to know which indexes to update, so a damaged key
  // fails the write instead of being skipped.
  auto created = write([](auto& txn) { return G::create_node_in_txn(txn, {"P"}, {{"v", PropertyValue(1)}}); });
  EXPECT_EQ(created.error().message(), "corrupt database: index definition key shorter than 8 bytes");
}

TEST_F(Indexes, ExactLookups) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", false); }).has_value());
  std::vector<NodeId> ids;
  // Node ids start at 1, so i = 3 and i = 7 become nodes 4 and 8 with value 1, and the other six
  // nodes hold 2.
  for (int i = 0; i < 8; ++i) ids.push_back(node({"P"}, {{"v", PropertyValue(i == 3 || i == 7 ? 1 : 2)}}));
  // This becomes node 9. Int and float keys carry different tags, so the exact lookup for 2 counts
  // six nodes and leaves this one out, while the lookup for 2.0 finds it alone.
  node({"P"}, {{"v", PropertyValue(2.0)}});
  node({"P"}, {{"v", PropertyValue(-0.0)}});
  auto txn = store.begin_read().value();
  EXPECT_EQ(G::lookup_by_index_in_txn(txn, "P", "v", PropertyValue(1)).value(), (std::vector<NodeId>{4, 8}));
  // Ids under one key come in ascending order, so a limit keeps the lowest ones. A limit of 0
  // gives an empty list, not an unlimited one.
  EXPECT_EQ(G::lookup_by_index_limited_in_txn(txn, "P", "v", PropertyValue(1), 1).value(), (std::vector<NodeId>{4}));
  EXPECT_EQ(G::lookup_by_index_limited_in_txn(txn, "P", "v", PropertyValue(1), 0).value(), std::vector<NodeId>{});
  EXPECT_EQ(G::index_match_count_in_txn(txn, "P", "v", PropertyValue(2)).value(), 6u);
  EXPECT_EQ(G::lookup_by_index_in_txn(txn, "P", "v", PropertyValue(2.0)).value(), (std::vector<NodeId>{9}));
  // 0.0 and -0.0 are one value.
  EXPECT_EQ(G::lookup_by_index_in_txn(txn, "P", "v", PropertyValue(0.0)).value(), (std::vector<NodeId>{10}));
  // An unknown label or property is an empty answer, not an error.
  EXPECT_EQ(G::lookup_by_index_in_txn(txn, "Q", "v", PropertyValue(1)).value(), std::vector<NodeId>{});
  EXPECT_EQ(G::index_match_count_in_txn(txn, "P", "never", PropertyValue(1)).value(), 0u);
}

// `=` treats an integer and the float equal to it as one value, so a unique
// index refuses the second of them, on write and when it is created.
TEST_F(Indexes, UniqueTreatsEqualNumbersAsOneValue) {
  // Above 2^53 a double can't hold every integer. 2^53 + 1 converts to the double 2^53, so
  // comparing after a cast would report a clash that isn't there. The int maximum likewise rounds
  // up to 2^63. Both cases need an exact comparison.
  const std::int64_t two_to_53 = std::int64_t{1} << 53;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PropertyValue first;
    PropertyValue second;
    // Whether the second value must be refused beside the first.
    bool clash;
  };
  // Int and float keys differ in their tag, so the check can't rely on finding the same key: for 1
  // it must also consider the key of 1.0, and the other way round. The first two cases try both
  // orders of arrival.
  const Case cases[] = {
      {"1 then 1.0", PropertyValue(1), PropertyValue(1.0), true},
      {"1.0 then 1", PropertyValue(1.0), PropertyValue(1), true},
      {"0 then -0.0", PropertyValue(0), PropertyValue(-0.0), true},
      {"-0.0 then 0.0", PropertyValue(-0.0), PropertyValue(0.0), true},
      {"2^53 then its float", PropertyValue(two_to_53), PropertyValue(9007199254740992.0), true},
      {"2^53 + 1 then the nearest float", PropertyValue(two_to_53 + 1), PropertyValue(9007199254740992.0), false},
      {"int max then 2^63", PropertyValue(std::numeric_limits<std::int64_t>::max()),
       PropertyValue(9223372036854775808.0), false},
      {"1 then 1.5", PropertyValue(1), PropertyValue(1.5), false},
      {"1 then '1'", PropertyValue(1), PropertyValue("1"), false},
      // A NaN equals nothing, itself included, also inside a list; nor does a list holding a null.
      {"NaN then NaN", PropertyValue(nan), PropertyValue(nan), false},
      {"[1, NaN] then [1, NaN]", PropertyValue(PropertyList{PropertyValue(1), PropertyValue(nan)}),
       PropertyValue(PropertyList{PropertyValue(1), PropertyValue(nan)}), false},
      {"[[null]] then [[null]]", PropertyValue(PropertyList{PropertyValue(PropertyList{PropertyValue()})}),
       PropertyValue(PropertyList{PropertyValue(PropertyList{PropertyValue()})}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Labels of their own per case: on write, L, on creation, M.
    const std::string written = std::string("L ") + c.name;
    const std::string created = std::string("M ") + c.name;
    ASSERT_TRUE(write([&](auto& txn) { return G::create_index_in_txn(txn, written, "v", true); }).has_value());
    const NodeId first = node({written}, {{"v", c.first}});
    // Has no v and so takes no place in the unique index. It's used below to try the clash through
    // a property write instead of a node creation.
    const NodeId other = node({written});
    auto second = write([&](auto& txn) { return G::create_node_in_txn(txn, {written}, {{"v", c.second}}); });
    EXPECT_EQ(!second.has_value(), c.clash);
    if (c.clash) {
      EXPECT_TRUE(second.error().is<GraphError::UniqueConstraintViolation>()) << second.error().message();
      EXPECT_FALSE(write([&](auto& txn) { return G::set_node_prop_in_txn(txn, other, "v", c.second); }).has_value());
      // The holder itself may change to the equal number of the other type.
      EXPECT_TRUE(write([&](auto& txn) { return G::set_node_prop_in_txn(txn, first, "v", c.second); }).has_value());
    }
    EXPECT_EQ(check(), "");
    // No index exists on this label yet, so both values can be stored. Creating the index then has
    // to find the clash by comparing the existing nodes.
    node({created}, {{"v", c.first}});
    node({created}, {{"v", c.second}});
    auto index = write([&](auto& txn) { return G::create_index_in_txn(txn, created, "v", true); });
    EXPECT_EQ(!index.has_value(), c.clash);
  }
}

TEST_F(Indexes, RangeSeeks) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "N", "v", false); }).has_value());
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "S", "v", false); }).has_value());
  // Results follow key order, not numeric order: ints come before floats because tag 02 sorts
  // below 03. That's why 2.5 is expected after 3 in the cases below.
  const NodeId one = node({"N"}, {{"v", PropertyValue(1)}});
  const NodeId two = node({"N"}, {{"v", PropertyValue(2)}});
  const NodeId three = node({"N"}, {{"v", PropertyValue(3)}});
  const NodeId half = node({"N"}, {{"v", PropertyValue(2.5)}});
  // A property explicitly set to null does get an index entry, unlike a missing one, and the seek
  // without bounds returns it.
  const NodeId null_node = node({"N"}, {{"v", PropertyValue()}});
  const NodeId b = node({"S"}, {{"v", "b"}});
  const NodeId bz = node({"S"}, {{"v", "bz"}});
  const NodeId c = node({"S"}, {{"v", "c"}});
  const NodeId d = node({"S"}, {{"v", "d"}});
  // Numbers under the string label show whether a string range stays within strings, and what a
  // range across types picks up.
  const NodeId s_int = node({"S"}, {{"v", PropertyValue(5)}});
  const NodeId s_float = node({"S"}, {{"v", PropertyValue(5.5)}});
  using Bound = std::optional<RangeBound>;
  const auto incl = [](PropertyValue v) { return Bound(RangeBound{std::move(v), true}); };
  const auto excl = [](PropertyValue v) { return Bound(RangeBound{std::move(v), false}); };
  struct Case {
    const char* name;
    const char* label;
    Bound lower;
    Bound upper;
    std::vector<NodeId> expected;
  };
  // A seek yields candidates, which may be more than the exact matches: >= 2.5 also returns the
  // int 2, because the int region starts at the bound rounded down. With bounds of two types the
  // tags decide: from a string to an int is empty, since strings sort after numbers, while from
  // the int 0 to the string c takes 5, 5.5, b and bz.
  const Case cases[] = {
      {"> 2", "N", excl(PropertyValue(2)), {}, {three, half}},
      {">= 2.5 widens the int region", "N", incl(PropertyValue(2.5)), {}, {two, three, half}},
      {"> 3 and <= 3", "N", excl(PropertyValue(3)), incl(PropertyValue(3)), {}},
      {"<= 2.0 ends at ceil", "N", {}, incl(PropertyValue(2.0)), {one, two}},
      {"< 3 with an int reaches just past 3.0 floats", "N", {}, excl(PropertyValue(3)), {one, two, half}},
      {"no bounds: nulls only", "N", {}, {}, {null_node}},
      {"[b, d)", "S", incl(PropertyValue("b")), excl(PropertyValue("d")), {b, bz, c}},
      {">= c", "S", incl(PropertyValue("c")), {}, {c, d}},
      {"string lower, int upper", "S", incl(PropertyValue("a")), incl(PropertyValue(9)), {}},
      {"int lower, string upper", "S", incl(PropertyValue(0)), excl(PropertyValue("c")), {s_int, s_float, b, bz}},
      {"map bound", "S", incl(PropertyValue(PropertyMap{})), {}, {}},
  };
  auto txn = store.begin_read().value();
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto cursor = G::index_range_cursor_in_txn(txn, cs.label, "v", cs.lower, cs.upper).value();
    std::vector<NodeId> found;
    // Without a cursor, found stays empty, so such a case passes just when it expects no nodes.
    if (cursor) {
      // The count is what the seek yields, whole or cut at the cap, and leaves the cursor where it was.
      EXPECT_EQ(cursor->count_up_to(txn, 100).value(), cs.expected.size());
      // With three matches and a cap of 2 the count is 2, so a result equal to the cap means at
      // least that many.
      EXPECT_EQ(cursor->count_up_to(txn, 2).value(), std::min<std::size_t>(cs.expected.size(), 2));
      EXPECT_EQ(cursor->count_up_to(txn, 0).value(), 0u);
      // A chunk smaller than asked for marks the end. Three matches arrive as 2 and 1. Exactly two
      // matches take a second call, which comes back empty.
      while (true) {
        auto chunk = cursor->next_chunk(txn, 2).value();
        found.insert(found.end(), chunk.begin(), chunk.end());
        if (chunk.size() < 2) break;
      }
    }
    EXPECT_EQ(found, cs.expected);
  }
  // An unknown label gives no cursor at all, which callers must tell apart from a cursor that
  // finds nothing.
  EXPECT_FALSE(G::index_range_cursor_in_txn(txn, "Never", "v", std::nullopt, std::nullopt).value().has_value());
}

TEST_F(Indexes, RangeChunksResumeInsideOneKey) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "N", "v", false); }).has_value());
  // Nodes 1 to 3 share the key for 1, and node 4 sits under the key for 2. A chunk of two
  // therefore ends inside the first key, and the cursor has to remember the last id as well as the
  // key: by key alone it would repeat 1 and 2 or lose 3.
  for (int i = 0; i < 3; ++i) node({"N"}, {{"v", PropertyValue(1)}});
  node({"N"}, {{"v", PropertyValue(2)}});
  auto txn = store.begin_read().value();
  auto cursor = *G::index_range_cursor_in_txn(txn, "N", "v", RangeBound{PropertyValue(0), true}, std::nullopt).value();
  // Asking for no ids must not move the cursor or mark it as finished.
  EXPECT_TRUE(cursor.next_chunk(txn, 0).value().empty());
  EXPECT_EQ(cursor.next_chunk(txn, 2).value(), (std::vector<NodeId>{1, 2}));
  EXPECT_EQ(cursor.next_chunk(txn, 2).value(), (std::vector<NodeId>{3, 4}));
  // Once at its end, the cursor keeps giving empty chunks and doesn't start over.
  EXPECT_EQ(cursor.next_chunk(txn, 2).value(), std::vector<NodeId>{});
  EXPECT_EQ(cursor.next_chunk(txn, 2).value(), std::vector<NodeId>{});
}

// The match count reads the value set's length: no iteration over a huge key.
// A reader kept for many lookups stops seeking a type of value the index
// does not hold; every answer stays what a fresh lookup gives.
TEST_F(Indexes, HeldReaderAnswersEveryTypeOfKey) {
  struct Case {
    const char* name;
    std::vector<PropertyValue> stored;  // values of P.v, one node each
    std::vector<PropertyValue> sought;
  };
  // Holds 1 and 2 as both int and float, so an answer taken from the wrong type shows up, along
  // with numbers that some cases don't store.
  const std::vector<PropertyValue> numbers = {PropertyValue(1), PropertyValue(1.0), PropertyValue(2), PropertyValue(2.0),
                                              PropertyValue(99.5), PropertyValue(7)};
  const Case cases[] = {
      {"ints only", {PropertyValue(1), PropertyValue(2), PropertyValue(7)}, numbers},
      {"floats only", {PropertyValue(1.0), PropertyValue(99.5)}, numbers},
      {"both types", {PropertyValue(2), PropertyValue(1.0), PropertyValue(99.5)}, numbers},
      {"a float beyond the sought ones", {PropertyValue(1), PropertyValue(2), PropertyValue(99.5)}, numbers},
      {"empty string, a key of tag alone",
       {PropertyValue(""), PropertyValue(1)},
       {PropertyValue(""), PropertyValue("a"), PropertyValue(1), PropertyValue(1.0)}},
      {"nothing stored", {}, numbers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Labels of their own per case; the other label's keys, of every type,
    // sit right after the sought label's.
    const std::string sought = std::string("P ") + c.name;
    const std::string other = std::string("Q ") + c.name;
    ASSERT_TRUE(write([&](auto& txn) { return G::create_index_in_txn(txn, sought, "v", false); }).has_value());
    ASSERT_TRUE(write([&](auto& txn) { return G::create_index_in_txn(txn, other, "v", false); }).has_value());
    node({other}, {{"v", PropertyValue(1)}});
    node({other}, {{"v", PropertyValue(3.0)}});
    node({other}, {{"v", PropertyValue("x")}});
    std::vector<std::pair<PropertyValue, NodeId>> nodes;
    // Pairs each value with its node id in creation order, which is also the ascending id order
    // the lookups return.
    for (const PropertyValue& value : c.stored) nodes.emplace_back(value, node({sought}, {{"v", value}}));
    auto txn = store.begin_read().value();
    const auto ids = G::index_ids_in_txn(txn, sought, "v").value().value();
    auto reader = G::index_lookup_reader(txn).value();
    // Repeated rounds let what the reader learned from earlier lookups affect later ones. A type
    // it has wrongly given up on would show as missing ids in a later round.
    for (int round = 0; round < 6; ++round) {
      for (const PropertyValue& value : c.sought) {
        std::vector<NodeId> expected;
        // The expected ids come from comparing the stored values directly, so the reader isn't
        // checked against another index lookup.
        for (const auto& [stored, id] : nodes) {
          if (stored == value) expected.push_back(id);
        }
        std::vector<NodeId> found;
        ASSERT_TRUE(reader(ids.first, ids.second, value, std::nullopt, found).has_value());
        EXPECT_EQ(found, expected) << "round " << round;
      }
    }
  }
}

// A reader held for many keys across the index's pages, taken in any
// order and with a limit, in the writing transaction and after its commit,
// answers each as a fresh lookup does.
TEST_F(Indexes, HeldReaderAnswersManyKeysAsFreshLookups) {
  std::vector<PropertyValue> ascending;
  // Runs from -3 to 8003, while the stored keys are the even numbers from 0 to 7998. The run thus
  // includes misses before the first key, between keys and after the last.
  for (std::int64_t v = -3; v < 8004; ++v) ascending.emplace_back(v);
  std::vector<PropertyValue> descending(ascending.rbegin(), ascending.rend());
  std::vector<PropertyValue> scattered;
  // Steps through the keys in large jumps: -2, 7917, 7826 and so on. 7919 and 8010 share no
  // factor, so the 3000 keys are all different, and they range from -2 to 8007.
  for (std::int64_t i = 0; i < 3000; ++i) scattered.emplace_back((i * 7919) % 8010 - 2);
  const auto check = [&](lumora_storage::Txn txn) {
    for (const auto* keys : {&ascending, &descending, &scattered}) {
      for (const std::optional<std::size_t> limit : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
        // Fresh lookups first: a writing transaction opens the index once at a time.
        std::vector<std::vector<NodeId>> expected;
        for (const PropertyValue& key : *keys) expected.push_back(G::lookup_by_index_ids_in_txn(txn, 1, 1, key, limit).value());
        // One reader serves the whole run of keys, so each answer may depend on where the lookup
        // before it ended.
        auto reader = G::index_lookup_reader(txn).value();
        for (std::size_t k = 0; k < keys->size(); ++k) {
          std::vector<NodeId> found;
          ASSERT_TRUE(reader(1, 1, (*keys)[k], limit, found).has_value());
          ASSERT_EQ(found, expected[k]) << *(*keys)[k].get_if<std::int64_t>();
        }
      }
    }
  };
  auto txn = store.begin_write().value();
  {
    // The context and its table handle must be gone before the lookups open the index again in the
    // same transaction.
    WriteCtx ctx(txn);
    auto entries = ctx.property_index().value();
    // Even values; one in a thousand with a value subtree of ids.
    for (std::int64_t v = 0; v < 8000; v += 2) {
      const ByteVec key = index::index_key(1, 1, PropertyValue(v)).value();
      // For v = 2 this gives 3 ids, 2001 to 2003. For v = 1000 it gives 300, from 1000001 to
      // 1000300. Counts stay below 1000, so no id appears under two keys, and counts above 2 let
      // the limit take effect.
      const std::uint64_t count = v % 1000 == 0 ? 300 : 1 + v % 3;
      for (std::uint64_t i = 1; i <= count; ++i) ASSERT_OK(entries->insert(Bytes(key), static_cast<std::uint64_t>(v) * 1000 + i));
    }
  }
  check(txn);
  ASSERT_OK(G::commit(std::move(txn)));
  // Repeats the same lookups on the committed data through a read transaction.
  check(store.begin_read().value());
}

TEST_F(Indexes, MatchCountDoesNotIterate) {
#if defined(__SANITIZE_ADDRESS__)
  // Filling the table is much slower under AddressSanitizer, so the large key is smaller there.
  constexpr std::uint64_t many = 20'000;
#else
  constexpr std::uint64_t many = 250'000;
#endif
  // Interns P and v as the first names, which gives both the id 1 that the raw keys below use.
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", false); }).has_value());
  {
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      auto entries = ctx.property_index().value();
      const ByteVec big = index::index_key(1, 1, PropertyValue(1)).value();
      const ByteVec small = index::index_key(1, 1, PropertyValue(2)).value();
      // The entries are written directly and no nodes exist for them. The count depends on the
      // index entries alone.
      for (std::uint64_t i = 1; i <= many; ++i) ASSERT_OK(entries->insert(Bytes(big), i));
      for (std::uint64_t i = 1; i <= 10; ++i) ASSERT_OK(entries->insert(Bytes(small), i));
    }
    ASSERT_OK(G::commit(std::move(txn)));
  }
  auto txn = store.begin_read().value();
  // Sums a hundred counts, because a single one is too short to time reliably.
  const auto cost = [&](int value, std::uint64_t expected) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(G::index_match_count_in_txn(txn, "P", "v", PropertyValue(value)).value(), expected);
    return std::chrono::steady_clock::now() - start;
  };
  const auto small = cost(2, 10);
  const auto big = cost(1, many);
  // The ten-id key sets the pace for the machine, and the fixed 50 ms absorbs noise when that time
  // is tiny. Walking the large key would mean 250,000 steps for each of the hundred calls, far
  // more than the factor of 20 allows.
  EXPECT_LT(big, small * 20 + std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace lumora_graph
