// Creation, deletion and updates, checked against the table invariants
// after every step; and a randomized run where every index must always agree
// with a scan of the records.

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "lumora_graph/graph_store.h"
#include "lumora_graph/index.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

using G = GraphStore;

// Drops the value of a result so that operations with different value types fit one function type.
// Success becomes true whatever the value was: a deletion that found no node still gives true
// here, and an error passes through unchanged.
template <class T>
GraphResult<bool> as_bool(GraphResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return true;
}

PropertyMap props_of(std::initializer_list<std::pair<const std::string, PropertyValue>> entries) {
  return PropertyMap(entries);
}

class Writes : public test::StoreTest {
 protected:
  // Reads through a transaction of its own, so it is called once the write it looks at has ended.
  // The second value() throws when the node does not exist, which fails the test.
  Node read_node(NodeId id) {
    auto txn = store.begin_read().value();
    return G::get_node_in_txn(txn, id).value().value();
  }
};

// The scenario: each step followed by the invariant check.
TEST_F(Writes, ScenarioKeepsEveryTableInStep) {
  // The steps build on one another and must run in the order of the array: later ones use the ids
  // and the property values that earlier ones left behind.
  struct Step {
    const char* name;
    std::function<std::string(tarn::WriteTransaction&)> run;  // "" or the unexpected text
  };
  // Declared outside the steps because the lambdas capture them by reference; each is filled in by
  // the step that creates the entity.
  NodeId alice = 0, bob = 0, carol = 0;
  EdgeId knows = 0, loop = 0, likes = 0;
  auto ok = [](const auto& result) { return result ? std::string() : result.error().message(); };
  const Step steps[] = {
      {"index on Person.email (unique) and Person.age",
       [&](auto& txn) {
         // Email is unique and age is not, since alice and bob are both given the age 30 below.
         auto a = G::create_index_in_txn(txn, "Person", "email", true);
         return a ? ok(G::create_index_in_txn(txn, "Person", "age", false)) : a.error().message();
       }},
      {"create alice with a repeated label",
       [&](auto& txn) {
         auto id = G::create_node_in_txn(txn, {"Person", "Person"},
                                         props_of({{"email", "a@x"}, {"age", PropertyValue(std::int64_t{30})}}));
         if (id) alice = *id;
         return ok(id);
       }},
      {"create bob and carol",
       [&](auto& txn) {
         auto b = G::create_node_in_txn(txn, {"Person"}, props_of({{"email", "b@x"}, {"age", PropertyValue(std::int64_t{30})}}));
         if (!b) return b.error().message();
         bob = *b;
         // Carol may share the email a@x with alice because the unique index covers Person and she
         // is a Robot. This sets up the label change further down.
         auto c = G::create_node_in_txn(txn, {"Robot"}, props_of({{"email", "a@x"}}));
         if (c) carol = *c;
         return ok(c);
       }},
      {"relationships, one a self-loop",
       [&](auto& txn) {
         auto k = G::create_edge_in_txn(txn, "KNOWS", alice, bob, props_of({{"since", PropertyValue(2020)}}));
         if (!k) return k.error().message();
         knows = *k;
         auto l = G::create_edge_in_txn(txn, "KNOWS", bob, bob, {});
         if (!l) return l.error().message();
         loop = *l;
         // The relationship type is deliberately the name of an existing label: counts of
         // relationships by type and of nodes by label must stay apart although the name is the
         // same.
         auto m = G::create_edge_in_txn(txn, "Person", carol, alice, {});
         if (m) likes = *m;
         return ok(m);
       }},
      {"set, re-set and remove properties",
       [&](auto& txn) {
         // This frees a@x in the unique index. Without it, giving carol the label Person later
         // would be a violation.
         auto s = G::set_node_prop_in_txn(txn, alice, "email", "a@y");
         if (!s) return s.error().message();
         // The value is already there, under this very node. The node's own index entry must not
         // count as a clash.
         auto again = G::set_node_prop_in_txn(txn, alice, "email", "a@y");
         if (!again) return again.error().message();
         // Bob stays a Person but has no age any more, so his entry in the age index has to go
         // while alice's, with the same value 30, stays.
         auto r = G::remove_node_prop_in_txn(txn, bob, "age");
         if (!r) return r.error().message();
         return ok(G::set_edge_prop_in_txn(txn, knows, "since", PropertyValue(2021)));
       }},
      {"label changes",
       [&](auto& txn) {
         // The new label brings carol under both Person indexes. Her email a@x is entered now, and
         // she has no age to enter.
         auto add = G::add_node_label_in_txn(txn, carol, "Person");
         if (!add) return add.error().message();
         // Adding a label the node already has succeeds and must not enter it twice; the final
         // check on carol's labels shows it once.
         auto same = G::add_node_label_in_txn(txn, carol, "Person");
         if (!same) return same.error().message();
         // Takes away alice's only label. Her entries in the Person indexes must go with it,
         // though the properties stay on the node.
         return ok(G::remove_node_label_in_txn(txn, alice, "Person"));
       }},
      {"delete a relationship list with a repeat and a missing id",
       [&](auto& txn) {
         // The id 999 was never created and the second likes is already gone when its turn comes.
         // Neither is an error, and the result names just what was removed, with its type.
         auto gone = G::delete_edges_in_txn(txn, {likes, 999, likes});
         if (!gone) return gone.error().message();
         EXPECT_EQ(*gone, (std::vector<std::pair<EdgeId, std::string>>{{likes, "Person"}}));
         return std::string();
       }},
      {"detach-delete bob with a self-loop",
       [&](auto& txn) {
         auto deleted = G::delete_node_in_txn(txn, bob, true);
         if (!deleted) return deleted.error().message();
         EXPECT_EQ(*deleted, std::optional<std::uint64_t>(2));  // knows and the loop, once each
         return std::string();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A step's text is turned into an error so that write() sees a failed operation as a failure.
    // The error kind is arbitrary, as only success is tested.
    EXPECT_EQ(write([&](auto& txn) -> GraphResult<void> {
                const std::string error = step.run(txn);
                if (!error.empty()) return std::unexpected(GraphError::corrupt(error));
                return {};
              }).has_value(),
              true);
    // An assertion rather than an expectation: once the tables disagree, the later steps would
    // report follow-on faults.
    ASSERT_EQ(check(), "");
  }
  // Alice has lost her one label but still exists. Carol's labels stand in the order they were
  // added, Robot before Person.
  EXPECT_EQ(read_node(alice).labels, std::vector<std::string>{});
  EXPECT_EQ(read_node(carol).labels, (std::vector<std::string>{"Robot", "Person"}));
  (void)loop;
}

// The labels A, A, B, A must come out as A, B, in the order of first appearance. The count is of
// nodes, so A counts 1 and not 3.
TEST_F(Writes, DuplicateLabelsAreStoredOnce) {
  const NodeId id = write([](auto& txn) { return G::create_node_in_txn(txn, {"A", "A", "B", "A"}, {}); }).value();
  EXPECT_EQ(read_node(id).labels, (std::vector<std::string>{"A", "B"}));
  auto txn = store.begin_read().value();
  EXPECT_EQ(G::label_count_in_txn(txn, "A").value(), 1u);
}

// The refusals share one write transaction that is committed afterwards, so check() also proves
// that a refused operation left nothing half done.
TEST_F(Writes, FailuresAndTheirTexts) {
  const NodeId a = write([](auto& txn) { return G::create_node_in_txn(txn, {"P"}, {}); }).value();
  const NodeId b = write([](auto& txn) { return G::create_node_in_txn(txn, {"P"}, {}); }).value();
  // This edge gives node a an incident relationship, which the deletion without detach runs into
  // below.
  ASSERT_TRUE(write([&](auto& txn) { return G::create_edge_in_txn(txn, "R", a, b, {}); }).has_value());

  // Both endpoints missing: the source is named, nothing is interned or drawn.
  auto txn = store.begin_write().value();
  EXPECT_EQ(G::create_edge_in_txn(txn, "NEW", 50, 60, {}).error().message(), "node NodeId(50) does not exist");
  // Here the source exists, so the message names the destination.
  EXPECT_EQ(G::create_edge_in_txn(txn, "NEW", a, 60, {}).error().message(), "node NodeId(60) does not exist");
  EXPECT_EQ(G::label_id_for(txn, "NEW").value(), std::nullopt);
  EXPECT_EQ(G::delete_node_in_txn(txn, a, false).error().message(),
            "node NodeId(1) has incident edges; use detach delete");
  // A missing node gives an empty optional instead of an error, with or without detach. That is
  // distinct from a count of 0, which would mean a node was deleted that had no relationships.
  EXPECT_EQ(G::delete_node_in_txn(txn, 77, false).value(), std::nullopt);
  EXPECT_EQ(G::delete_node_in_txn(txn, 77, true).value(), std::nullopt);
  EXPECT_EQ(G::delete_edge_in_txn(txn, 77).value(), false);
  // Updates of missing entities are false and intern nothing.
  EXPECT_EQ(G::set_node_prop_in_txn(txn, 77, "fresh", PropertyValue()).value(), false);
  EXPECT_EQ(G::set_edge_prop_in_txn(txn, 77, "fresh", PropertyValue()).value(), false);
  EXPECT_EQ(G::add_node_label_in_txn(txn, 77, "Fresh").value(), false);
  // True says that the node exists, not that it had the label: "Never" is no label of node a.
  EXPECT_EQ(G::remove_node_label_in_txn(txn, a, "Never").value(), true);
  EXPECT_EQ(G::lookup_prop_id_in_txn(txn, "fresh").value(), std::nullopt);
  EXPECT_EQ(G::label_id_for(txn, "Fresh").value(), std::nullopt);
  // The transaction must still be able to commit after the errors above.
  ASSERT_OK(G::commit(std::move(txn)));
  EXPECT_EQ(check(), "");
}

// Deleting a relationship has to decode its record to learn its ends and type, so a damaged record
// must surface as an error instead of being removed unread.
TEST_F(Writes, CorruptRelationshipRecordOnDeletion) {
  const NodeId a = write([](auto& txn) { return G::create_node_in_txn(txn, {}, {}); }).value();
  const EdgeId e = write([&](auto& txn) { return G::create_edge_in_txn(txn, "R", a, a, {}); }).value();
  auto txn = store.begin_write().value();
  {
    // The table handle lives in an inner scope and is closed before delete_edge_in_txn opens
    // tables in the same transaction.
    auto edges = txn.open_table<std::uint64_t, lumora_storage::Bytes>("edges").value();
    // One byte too few: the header takes 20 bytes, 4 for the type and 8 for each of the two ends.
    const ByteVec short_record(19);
    ASSERT_OK(edges.insert(e, lumora_storage::Bytes(short_record)));
  }
  EXPECT_EQ(G::delete_edge_in_txn(txn, e).error().message(), "corrupt database: record decode: edge header");
}

// A value may enter a unique index by a new node, a property change or an added label, and each
// way has to meet the same check and the same message.
TEST_F(Writes, UniqueViolationsOnWrite) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "Person", "email", true); }).has_value());
  const NodeId first =
      write([](auto& txn) { return G::create_node_in_txn(txn, {"Person"}, props_of({{"email", "x"}})); }).value();
  // The same value under another label is no violation, because the index covers Person nodes.
  const NodeId other = write([](auto& txn) { return G::create_node_in_txn(txn, {"Other"}, props_of({{"email", "x"}})); }).value();
  const char* violation =
      "unique constraint violation: label \"Person\" property \"email\" already has a node with this value";
  struct Case {
    const char* name;
    std::function<GraphResult<bool>(tarn::WriteTransaction&)> run;
    bool fails;
  };
  // The cases run in this order against one store. The last one relies on the refused label change
  // before it having left the second node without the label Person; otherwise setting "x" there
  // would clash.
  const Case cases[] = {
      {"second node with the value",
       [](auto& txn) { return as_bool(G::create_node_in_txn(txn, {"Person"}, props_of({{"email", "x"}}))); },
       true},
      {"second node without the property",
       [](auto& txn) { return as_bool(G::create_node_in_txn(txn, {"Person"}, {})); }, false},
      {"same value set again", [&](auto& txn) { return G::set_node_prop_in_txn(txn, first, "email", "x"); }, false},
      {"label added to a node with the value",
       [&](auto& txn) { return G::add_node_label_in_txn(txn, other, "Person"); }, true},
      {"value set on a node of another label",
       [&](auto& txn) { return G::set_node_prop_in_txn(txn, other, "email", "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own write, and check() afterwards shows that a refused one did not leave
    // a label, a node or an index entry behind.
    auto result = write(c.run);
    EXPECT_EQ(!result.has_value(), c.fails);
    if (c.fails) {
      EXPECT_EQ(result.error().message(), violation);
    }
    EXPECT_EQ(check(), "");
  }
}

// Many creations in one context: what it remembers (catalog names, id
// counters, index definitions) must follow the changes it makes itself.
TEST_F(Writes, CreationsSharingOneContext) {
  const char* violation = "unique constraint violation: label \"P\" property \"v\" already has a node with this value";
  {
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      // Created before the index exists, so that the context has met the label P with no index on
      // it. The node gets id 1.
      ASSERT_EQ(G::create_node_ctx(ctx, {"P"}, props_of({{"v", 1}})).value(), 1u);
      // Goes through the same context. It must enter node 1 into the new index and also replace
      // what the context knows of P's indexes, or the next creation would pass unchecked.
      ASSERT_TRUE(index::create_index(ctx, "P", "v", true).has_value());
      auto again = G::create_node_ctx(ctx, {"P"}, props_of({{"v", 1}}));
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().message(), violation);
    }
    // Discards the node, the names and the index. That is why the next transaction hands out node
    // id 1 again and may use P and "v" without a unique index.
    ASSERT_TRUE(G::abort(std::move(txn)).has_value());
  }
  // Interns Q before P appears, which fixes the ids tested at the end: Q is 1 and P is 2.
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "Q", "w", false); }).has_value());
  auto txn = store.begin_write().value();
  {
    // There is no flush() call in this scope, yet the last relationship is made right before it
    // ends. What the context still keeps must be in the tables by then, or the checks after the
    // commit fail.
    WriteCtx ctx(txn);
    EXPECT_EQ(G::create_node_ctx(ctx, {"P", "Q"}, props_of({{"v", 1}, {"w", "x"}})).value(), 1u);
    EXPECT_EQ(G::create_node_ctx(ctx, {"Q"}, props_of({{"w", "y"}})).value(), 2u);
    // The type P already has an id as a label, from node 1. The context must reuse that id, not
    // draw another.
    EXPECT_EQ(G::create_edge_ctx(ctx, "P", 1, 2, props_of({{"v", 2}})).value(), 1u);
    // A refused creation must not use up an id: the next relationship below gets 2, following 1.
    auto missing = G::create_edge_ctx(ctx, "R", 1, 99, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "node NodeId(99) does not exist");
    // R becomes a label right after it was refused as a relationship type. This node has "w" set
    // to "x" but is no Q, so the lookup at the end must leave out node 3.
    EXPECT_EQ(G::create_node_ctx(ctx, {"R"}, props_of({{"w", "x"}})).value(), 3u);
    EXPECT_EQ(G::create_edge_ctx(ctx, "P", 3, 1, {}).value(), 2u);
  }
  // The counters were written through: a later operation continues them.
  EXPECT_EQ(G::create_node_in_txn(txn, {"Q"}, props_of({{"w", "x"}})).value(), 4u);
  ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  EXPECT_EQ(check(), "");
  auto read = store.begin_read().value();
  // Node 2 has the value "y" and node 3 lacks the label Q, which leaves 1 and 4.
  EXPECT_EQ(G::lookup_by_index_in_txn(read, "Q", "w", "x").value(), (std::vector<NodeId>{1, 4}));
  EXPECT_EQ(G::label_id_for(read, "P").value(), std::optional<std::uint32_t>(2));  // after Q, the index's label
  EXPECT_EQ(G::get_edge_in_txn(read, 1).value()->label, "P");
  EXPECT_EQ(G::rel_type_count_in_txn(read, "P").value(), 2u);
  EXPECT_EQ(G::label_count_in_txn(read, "R").value(), 1u);
}

// A new node's index entries take their values from its properties by id.
// The ids here do not follow the names' order (the indexed names come
// first), the property sets change from node to node, and one node has more
// properties than a few: each index must still receive exactly its value.
TEST_F(Writes, NewNodesEnterTheValuesOfTheirIndexedPropertiesWhateverTheirSets) {
  // Creating the indexes in this order interns "z" before "b", so the ids run against the
  // alphabetical order in which property names would sort.
  ASSERT_TRUE(write([](auto& txn) -> GraphResult<void> {
    if (auto z = G::create_index_in_txn(txn, "P", "z", true); !z) return z;
    return G::create_index_in_txn(txn, "P", "b", false);
  }).has_value());
  // Twenty properties a00 to a19 plus the two indexed ones make 22, far more than the other sets
  // hold.
  PropertyMap wide;
  for (int i = 0; i < 20; ++i) wide.emplace(fmt::format("a{:02}", i), PropertyValue(std::int64_t{i}));
  wide.emplace("b", "wide");
  wide.emplace("z", std::int64_t{100});
  const PropertyMap sets[] = {
      props_of({{"a", 1}, {"b", "x"}, {"z", 10}}),
      props_of({{"b", "y"}, {"c", 2}}),  // no z
      props_of({{"z", 11}}),             // no b
      props_of({{"a", 3}, {"m", 4}, {"z", 12}, {"b", "x"}}),
      wide,
      props_of({}),
  };
  // The same six sets are stored twice. The first pass creates nodes 1 to 6 and the second 7 to
  // 12, so both ways of writing are held to the same expectations.
  for (const bool keep_back : {false, true}) {
    SCOPED_TRACE(keep_back ? "kept back" : "written at once");
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      if (keep_back) ctx.keep_back_node_writes();
      for (const PropertyMap& props : sets) {
        // The index on "z" is unique, so the second pass moves the values by 1000: 10 becomes
        // 1010. The sets without "z" are stored as they are.
        PropertyMap unique_z = props;
        if (auto z = unique_z.find("z"); z != unique_z.end()) {
          z->second = PropertyValue(*z->second.get_if<std::int64_t>() + (keep_back ? 1000 : 0));
        }
        ASSERT_TRUE(G::create_node_ctx(ctx, {"P"}, unique_z).has_value());
      }
      // A creation that succeeds does not settle the unique index while entries are kept back, so
      // the context is asked separately before its scope ends.
      ASSERT_FALSE(ctx.kept_violation().has_value());
    }
    ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  }
  EXPECT_EQ(check(), "");
  // Node 5 is the wide set from the first pass, stored with "z" unshifted, so it must equal the
  // original map.
  EXPECT_EQ(read_node(5).props, wide);
  auto read = store.begin_read().value();
  // "x" belongs to the first and fourth sets: nodes 1 and 4, and six further on 7 and 10.
  EXPECT_EQ(G::lookup_by_index_in_txn(read, "P", "b", "x").value(), (std::vector<NodeId>{1, 4, 7, 10}));
  EXPECT_EQ(G::lookup_by_index_in_txn(read, "P", "b", "y").value(), (std::vector<NodeId>{2, 8}));
  EXPECT_EQ(G::lookup_by_index_in_txn(read, "P", "b", "wide").value(), (std::vector<NodeId>{5, 11}));
  // The four sets with a "z" are the first, third, fourth and fifth. In the second pass the value
  // grows by 1000 and the node id by 6, so {11, 3} returns as {1011, 9}.
  const std::pair<std::int64_t, NodeId> zs[] = {{10, 1}, {11, 3}, {12, 4}, {100, 5}, {1010, 7}, {1011, 9}, {1012, 10},
                                                {1100, 11}};
  for (const auto& [z, node] : zs) {
    EXPECT_EQ(G::lookup_by_index_in_txn(read, "P", "z", PropertyValue(z)).value(), (std::vector<NodeId>{node})) << z;
  }
}

// Kept entries are sorted by key before they go in. Texts that share a long
// prefix, differ only past their first 8 bytes after it, end early, hold
// zero bytes or repeat must each be found afterwards with all their nodes.
TEST_F(Writes, KeptEntriesOfTextsAlikeGoInInKeyOrder) {
  using namespace std::string_literals;
  // The s suffix keeps the length of each literal, so the texts with zero bytes are not cut off at
  // the first one. Repeated texts, such as "name0000001", must lead to more than one node under
  // the same key.
  const std::vector<std::string> sets[] = {
      {"name0000012"s, "name0000001"s, "name00000"s, "name0000001x"s, "name00000\0"s, "name00000\0\0"s,
       "name0000001"s, "name000000"s, "name0000009"s, "name00000\xc3\xbf"s, "name000000000000002"s,
       "name000000000000001"s},
      {"b"s, ""s, "a"s, "ab"s, "a"s, "\0"s},  // no common prefix past the tag
      {"same"s, "same"s, "same"s},
  };
  for (std::size_t set = 0; set < std::size(sets); ++set) {
    SCOPED_TRACE(set);
    // A label and an index for each set keep the texts of one set out of the lookups of another.
    const std::string label = fmt::format("P{}", set);
    ASSERT_TRUE(write([&](auto& txn) { return G::create_index_in_txn(txn, label, "s", false); }).has_value());
    std::vector<NodeId> ids;
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      ctx.keep_back_node_writes();
      for (const std::string& text : sets[set]) {
        auto id = G::create_node_ctx(ctx, {label}, props_of({{"s", text}}));
        ASSERT_TRUE(id.has_value()) << id.error().message();
        // Ids are noted in the order of the texts, so ids[j] belongs to sets[set][j].
        ids.push_back(*id);
      }
      ASSERT_FALSE(ctx.kept_violation().has_value());
    }
    ASSERT_TRUE(G::commit(std::move(txn)).has_value());
    EXPECT_EQ(check(), "");
    auto read = store.begin_read().value();
    for (const std::string& text : sets[set]) {
      // The expected answer comes from a plain scan of the input and not from the store. In the
      // second set "a" stands at positions 2 and 4, so the lookup must give those two nodes, in
      // rising order.
      std::vector<NodeId> holders;
      for (std::size_t j = 0; j < sets[set].size(); ++j) {
        if (sets[set][j] == text) holders.push_back(ids[j]);
      }
      auto found = G::lookup_by_index_in_txn(read, label, "s", text);
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(*found, holders) << text;
    }
  }
}

// Label ids are held on the stack up to a few, in a vector past that. A
// node of more labels, one repeated past that point, keeps each once in
// its first place, and every label's table and index meet it.
TEST_F(Writes, ANodeOfManyLabelsKeepsEachOnceInItsPlace) {
  // Ten different labels, L0 to L9, which is also the exact list the stored node must show.
  std::vector<std::string> many;
  for (int i = 0; i < 10; ++i) many.push_back(fmt::format("L{}", i));
  std::vector<std::string> given = many;
  given.push_back("L2");
  // The list is now L0 to L8, L9, L9, L2: twelve names, ten of them different. Keeping the first
  // of each gives back the original order.
  given.insert(given.begin() + 9, "L9");  // repeats the last, past the stack's room
  // The indexed label is the one given twice in a row. Were it taken twice, the node would meet
  // its own entry in the unique index.
  ASSERT_TRUE(write([&](auto& txn) { return G::create_index_in_txn(txn, "L9", "p", true); }).has_value());
  std::vector<NodeId> ids;
  for (const bool keep_back : {false, true}) {
    SCOPED_TRACE(keep_back ? "kept back" : "written at once");
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      if (keep_back) ctx.keep_back_node_writes();
      // The values 1 and 2 keep the two nodes apart in the unique index and match i + 1 in the
      // loop below.
      ids.push_back(G::create_node_ctx(ctx, given, props_of({{"p", keep_back ? 2 : 1}})).value());
      ASSERT_FALSE(ctx.kept_violation().has_value());
    }
    ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  }
  EXPECT_EQ(check(), "");
  auto read = store.begin_read().value();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(read_node(ids[i]).labels, many);
    const PropertyValue p(static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(G::lookup_by_index_in_txn(read, "L9", "p", p).value(), (std::vector<NodeId>{ids[i]}));
  }
  // Two nodes, one from each pass. A repeated label counted twice would raise L2 or L9 above 2.
  for (const std::string& label : many) EXPECT_EQ(G::label_count_in_txn(read, label).value(), 2u) << label;
}

// A record whose encoding fails part way leaves bytes behind in the buffer
// the context's records are appended to; the next record must not take
// them in. Nodes here are stored at once, relationships kept back.
TEST_F(Writes, ARecordThatFailsToEncodeLeavesNothingInTheNextOne) {
  // "a" is written before "b" is refused.
  const PropertyMap bad = props_of({{"a", 1}, {"b", PropertyValue(std::string("\xff"))}});
  // The good sets use other values than the refused one, so bytes left over from it would be
  // noticed when the records are compared.
  const PropertyMap first_props = props_of({{"a", 2}, {"s", "first"}});
  const PropertyMap second_props = props_of({{"s", "second"}});
  NodeId first = 0, second = 0;
  EdgeId one = 0, two = 0;
  auto txn = store.begin_write().value();
  {
    WriteCtx ctx(txn);
    first = G::create_node_ctx(ctx, {"P"}, first_props).value();
    // Fails between two good creations. The 0xFF in the value never occurs in valid UTF-8, and "a"
    // has already been encoded when it is met.
    EXPECT_FALSE(G::create_node_ctx(ctx, {"P"}, bad).has_value());
    second = G::create_node_ctx(ctx, {"P"}, second_props).value();
    one = G::create_edge_ctx(ctx, "R", first, second, props_of({{"s", "one"}})).value();
    EXPECT_FALSE(G::create_edge_ctx(ctx, "R", first, second, bad).has_value());
    // This relationship has no properties, so anything remaining from the refused record just
    // before it would show up in its map.
    two = G::create_edge_ctx(ctx, "R", second, first, {}).value();
    // Writes out the kept relationships while the context is still alive, so that a failure shows
    // as a result the test can look at.
    ASSERT_TRUE(ctx.flush().has_value());
  }
  ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  EXPECT_EQ(check(), "");
  EXPECT_EQ(read_node(first).props, first_props);
  EXPECT_EQ(read_node(second).props, second_props);
  auto read = store.begin_read().value();
  const Edge edge_one = G::get_edge_in_txn(read, one).value().value();
  EXPECT_EQ(edge_one.src, first);
  EXPECT_EQ(edge_one.dst, second);
  EXPECT_EQ(edge_one.props, props_of({{"s", "one"}}));
  const Edge edge_two = G::get_edge_in_txn(read, two).value().value();
  EXPECT_EQ(edge_two.src, second);
  EXPECT_EQ(edge_two.dst, first);
  EXPECT_EQ(edge_two.props, PropertyMap{});
}

// A context keeps the records of the relationships it creates back; its
// own later reads and deletions must still meet them.
TEST_F(Writes, RelationshipsCreatedInAContextAreThereForItsLaterOperations) {
  auto txn = store.begin_write().value();
  {
    WriteCtx ctx(txn);
    const NodeId a = G::create_node_ctx(ctx, {"P"}, {}).value();
    const NodeId b = G::create_node_ctx(ctx, {"P"}, {}).value();
    std::vector<EdgeId> edges;
    // The property "i" is 0, 1 and 2 for the ids 1, 2 and 3, which tells afterwards which
    // relationship survived.
    for (int i = 0; i < 3; ++i) edges.push_back(G::create_edge_ctx(ctx, "R", a, b, props_of({{"i", i}})).value());
    EXPECT_TRUE(G::delete_edge_ctx(ctx, edges[1]).value().has_value()) << "the record was found and removed";
    // The table is fetched through the context, so that records it has been keeping back are
    // visible to a direct get as well.
    auto table = ctx.edges();
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE((*table)->get(edges[2]).value().has_value());
    EXPECT_FALSE((*table)->get(edges[1]).value().has_value());
  }
  ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  EXPECT_EQ(check(), "");
  auto read = store.begin_read().value();
  EXPECT_EQ(G::rel_type_count_in_txn(read, "R").value(), 2u);
  // Id 2 is edges[1], the deleted one. Id 3 is edges[2] and must still carry its own value, 2.
  EXPECT_FALSE(G::get_edge_in_txn(read, 2).value().has_value());
  EXPECT_EQ(G::get_edge_in_txn(read, 3).value()->props.at("i"), PropertyValue(2));
}

// There are three ways for a map to meet an index: a new node, an added label and a new index over
// existing nodes. Each is refused with the same text, whereas lookups by a map simply match
// nothing.
TEST_F(Writes, MapsCannotReachAnIndex) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", false); }).has_value());
  const PropertyValue map(PropertyMap{{"k", PropertyValue(1)}});
  const char* refusal = "encode error: a map value can't be indexed";
  // The label P and the property "v" are indexed, so the node is refused as a whole.
  auto created = write([&](auto& txn) { return G::create_node_in_txn(txn, {"P"}, props_of({{"v", map}})); });
  EXPECT_EQ(created.error().message(), refusal);
  // An unindexed node may hold a map; indexing it afterwards is refused.
  const NodeId id = write([&](auto& txn) { return G::create_node_in_txn(txn, {"Q"}, props_of({{"v", map}})); }).value();
  EXPECT_EQ(write([&](auto& txn) { return G::add_node_label_in_txn(txn, id, "P"); }).error().message(), refusal);
  EXPECT_EQ(write([&](auto& txn) { return G::create_index_in_txn(txn, "Q", "v", false); }).error().message(), refusal);
  auto txn = store.begin_read().value();
  // Asking for a value that no index can hold is not an error: the lookup is empty, the count is 0
  // and the range gives no cursor.
  EXPECT_EQ(G::lookup_by_index_in_txn(txn, "P", "v", map).value(), std::vector<NodeId>{});
  EXPECT_EQ(G::index_match_count_in_txn(txn, "P", "v", map).value(), 0u);
  EXPECT_EQ(G::index_range_cursor_in_txn(txn, "P", "v", RangeBound{map, true}, std::nullopt).value().has_value(),
            false);
}

// Guards the cost of an operation: the number of tables opened must not grow with the labels,
// properties or relationships involved. The limits are upper bounds, so opening fewer is fine.
TEST_F(Writes, EachOperationOpensEachTableOnce) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", true); }).has_value());
  auto txn = store.begin_write().value();
  // Counts by difference, since the counter also includes what ran before. The operation has to
  // succeed, because one that stopped early would open fewer tables and pass for the wrong reason.
  const auto opens = [&](auto operation) {
    const auto before = table_opens_for_testing();
    EXPECT_TRUE(operation().has_value());
    return table_opens_for_testing() - before;
  };
  NodeId a = 0, b = 0;
  // Node creation: meta, label_to_id, id_to_label, prop_to_id, id_to_prop, nodes,
  // node_label_index, index_defs, property_index (one each, whatever the count of labels and properties).
  EXPECT_LE(opens([&] {
              // Three labels and three properties: opening a table anew for each of them would go
              // past 9.
              auto id = G::create_node_in_txn(txn, {"P", "Q", "R"}, props_of({{"v", 1}, {"w", 2}, {"x", 3}}));
              a = id.value_or(0);
              return id;
            }),
            9u);
  b = G::create_node_in_txn(txn, {"P"}, {}).value();
  std::vector<EdgeId> edges;
  // Five relationships on the node deleted next, so that opening tables once per relationship
  // would exceed the limit of 13.
  for (int i = 0; i < 5; ++i) edges.push_back(G::create_edge_in_txn(txn, "R", a, b, {}).value());
  EXPECT_LE(opens([&] { return G::delete_node_in_txn(txn, a, true); }), 13u);
  EXPECT_LE(opens([&] { return G::set_node_prop_in_txn(txn, b, "v", 5); }), 13u);
}

// Updates sharing a catalog memo see the keys that earlier writes of their
// transaction created, through the memo or without it; an aborted
// transaction's keys are gone, and their ids go to the next keys created.
TEST_F(Writes, ACatalogMemoServesTheUpdatesOfOneTransaction) {
  const NodeId n = node({"P"}, props_of({{"a", 1}}));
  {
    auto txn = store.begin_write().value();
    WriteCtx::CatalogMemo memo;
    // The memo meets "b" here for the first time and the key is created through it, so later
    // updates may take its id from the memo.
    ASSERT_TRUE(G::set_node_prop_in_txn(txn, n, "b", 2, &memo).value());
    ASSERT_TRUE(G::create_node_in_txn(txn, {"Q"}, props_of({{"e", 5}})).has_value());  // a key the memo never saw
    // The memo has no entry for "e", though the catalog does by now. It must find the id that the
    // creation above made and not intern the key a second time.
    ASSERT_TRUE(G::set_node_prop_in_txn(txn, n, "e", 6, &memo).value());
    ASSERT_TRUE(G::add_node_label_in_txn(txn, n, "L", &memo).value());
    ASSERT_TRUE(G::remove_node_prop_in_txn(txn, n, "a", &memo).value());
    std::vector<PropertyChange> changes;
    // One key is new and the other was set to 2 earlier in this transaction. They come in reverse
    // alphabetical order, and the result must not depend on that.
    changes.emplace_back("c", PropertyValue(3));
    changes.emplace_back("b", PropertyValue(4));
    ASSERT_TRUE(G::change_node_props_in_txn(txn, n, std::move(changes), &memo).value());
    // Read inside the transaction, before the abort, to show that all updates took effect: "a" is
    // removed, "b" went from 2 to 4 and "e" is 6.
    const Node inside = G::get_node_in_txn(txn, n).value().value();
    EXPECT_EQ(inside.props, props_of({{"b", 4}, {"c", 3}, {"e", 6}}));
    EXPECT_EQ(inside.labels, (std::vector<std::string>{"P", "L"}));
    ASSERT_TRUE(G::abort(std::move(txn)).has_value());
  }
  EXPECT_EQ(read_node(n).props, props_of({{"a", 1}}));
  ASSERT_TRUE(write([&](auto& txn) {
                // A fresh memo for a new transaction. The earlier one remembers ids of keys that
                // vanished with the abort, and those ids may now stand for other names.
                WriteCtx::CatalogMemo memo;
                return G::set_node_prop_in_txn(txn, n, "d", 7, &memo);
              }).has_value());
  const Node after = read_node(n);
  EXPECT_EQ(after.props, props_of({{"a", 1}, {"d", 7}}));
  EXPECT_EQ(after.labels, (std::vector<std::string>{"P"}));
  auto txn = store.begin_read().value();
  // The keys "b", "c" and "e" existed only in the aborted transaction, so they must not be listed.
  EXPECT_EQ(G::list_property_keys_in_txn(txn).value(), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(check(), "");
}

// A change to one key of a record not laid out as written reports what the
// full decode of the record reports.
TEST_F(Writes, OneKeyChangesOnDamagedRecordsReportTheDecodeFault) {
  const NodeId n = node({"P"}, props_of({{"a", 1}}));
  const EdgeId e = edge("R", n, n, props_of({{"a", 1}}));
  std::uint32_t a = 0;
  {
    auto txn = store.begin_read().value();
    // The key's id is read from the catalog so that the damaged records refer to a key that really
    // exists.
    a = G::lookup_prop_id_in_txn(txn, "a").value().value();
  }
  // Twenty bytes: a 4-byte type id and two 8-byte node ids, each the number 1 with its lowest byte
  // first. Both ends are node n, the first node of the store.
  const ByteVec edge_header = test::hex("01 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
  // The property part of each damaged record; `a` stands for the key's id.
  struct Case {
    const char* name;
    std::string part;
    const char* error;
  };
  // One hex pair is enough for the id because the store has just a few keys; the other three bytes
  // are zero.
  const std::string id = fmt::format("{:02X} 00 00 00", a);
  const std::string other = fmt::format("{:02X} 00 00 00", a + 1);
  // Each part starts with the number of keys, followed by an id and a value offset for each and
  // then the values. In the second case the offsets are 2 and then 0, so the first value would end
  // before it starts. In the third both are 0, which leaves the first value without bytes.
  const Case cases[] = {
      {"the key's own value undecodable", "01 00 " + id + " 00 00 00 00 02 80",
       "encode error: Hit the end of buffer, expected more data"},
      {"offsets reversed", "02 00 " + id + " 02 00 00 00 " + other + " 00 00 00 00 02 02 02 04",
       "corrupt database: record decode: value offset out of bounds"},
      {"an empty value", "02 00 " + id + " 00 00 00 00 " + other + " 00 00 00 00 02 02",
       "encode error: Hit the end of buffer, expected more data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record starts with one label, id 1. The same property part then follows both this and
    // the relationship header, so nodes and relationships must report the same fault.
    ByteVec node_record = test::hex("01 01 00 00 00");
    ByteVec edge_record = edge_header;
    const ByteVec part = test::hex(c.part);
    node_record.insert(node_record.end(), part.begin(), part.end());
    edge_record.insert(edge_record.end(), part.begin(), part.end());
    // Setting and removing are both tried. Neither may succeed by patching the one key while the
    // rest of the record is unreadable.
    const std::function<GraphResult<bool>(tarn::WriteTransaction&)> changes[] = {
        [&](auto& txn) { return G::set_node_prop_in_txn(txn, n, "a", 2); },
        [&](auto& txn) { return G::remove_node_prop_in_txn(txn, n, "a"); },
        [&](auto& txn) { return G::set_edge_prop_in_txn(txn, e, "a", 2); },
        [&](auto& txn) { return G::remove_edge_prop_in_txn(txn, e, "a"); },
    };
    for (const auto& change : changes) {
      // Each change gets its own transaction, which is not committed, and damages the records anew
      // before it runs.
      auto txn = store.begin_write().value();
      {
        auto nodes = txn.open_table<std::uint64_t, lumora_storage::Bytes>("nodes").value();
        ASSERT_OK(nodes.insert(n, lumora_storage::Bytes(node_record)));
        auto edges = txn.open_table<std::uint64_t, lumora_storage::Bytes>("edges").value();
        ASSERT_OK(edges.insert(e, lumora_storage::Bytes(edge_record)));
      }
      auto result = change(txn);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// The checker itself must notice a table that disagrees with the others.
TEST_F(Writes, CheckerNoticesDisagreement) {
  // The other tests rely on check() returning an empty text, which proves something only if it can
  // also return a complaint. Here two tables are damaged by hand, one after the other.
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "P", "v", false); }).has_value());
  const NodeId a = write([](auto& txn) { return G::create_node_in_txn(txn, {"P"}, props_of({{"v", 1}})); }).value();
  ASSERT_EQ(check(), "");
  auto stray_label = store.begin_write().value();
  {
    auto index = stray_label.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index").value();
    // No node has a label with id 7, so this entry has nothing behind it in the records.
    ASSERT_OK(index.insert(7, a));
  }
  ASSERT_OK(G::commit(std::move(stray_label)));
  EXPECT_EQ(check(), "node_label_index disagrees with the node records");
  auto fix = store.begin_write().value();
  {
    auto index = fix.open_multimap_table<std::uint32_t, std::uint64_t>("node_label_index").value();
    // The first fault is taken out again so that the second is the only one left to report.
    ASSERT_OK(index.remove(7, a));
    auto entries = fix.open_multimap_table<lumora_storage::Bytes, std::uint64_t>("property_index").value();
    // P and "v" are the first label and the first property, hence the ids 1 and 1. The node's
    // value is 1, so an entry for 2 is surplus: two entries where the records account for one.
    const ByteVec key = index::index_key(1, 1, PropertyValue(2)).value();
    ASSERT_OK(entries.insert(lumora_storage::Bytes(key), a));
  }
  ASSERT_OK(G::commit(std::move(fix)));
  EXPECT_EQ(check(), "property_index holds 2 entries, the records say 1");
}

// Random operations on a small graph with indexes; every step must leave the tables consistent.
TEST_F(Writes, RandomOperationsKeepIndexesExact) {
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "A", "x", false); }).has_value());
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "B", "x", true); }).has_value());
  ASSERT_TRUE(write([](auto& txn) { return G::create_index_in_txn(txn, "B", "y", false); }).has_value());
  // A fixed seed makes a failing round come back when the same build is run again.
  std::mt19937_64 rng(7);
  // Gives 0 to n - 1. n must not be 0, so the callers below test for empty lists first.
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  const char* const labels[] = {"A", "B", "C"};
  const char* const names[] = {"x", "y", "z"};
  // The choice of values is small on purpose, so that nodes often share one and the unique index
  // on B.x is really put to the test. Maps are left out, as an index refuses them.
  auto value = [&]() -> PropertyValue {
    switch (pick(4)) {
      case 0: return PropertyValue(static_cast<std::int64_t>(pick(5)));
      // Gives 0.0, 1.0 or 2.0, or -0.0 whichever number was drawn, because the factor is -0.0.
      // Both zeros therefore turn up in the indexes.
      case 1: return PropertyValue(static_cast<double>(pick(3)) * (pick(2) ? -0.0 : 1.0));
      case 2: return PropertyValue(std::string(1, static_cast<char>('a' + pick(3))));
      default: return PropertyValue(PropertyList{PropertyValue(static_cast<std::int64_t>(pick(2)))});
    }
  };
  std::vector<NodeId> nodes;
  std::vector<EdgeId> edges;
  for (int round = 0; round < 400; ++round) {
    auto txn = store.begin_write().value();
    GraphResult<bool> done = true;
    // Ids are never taken out of the list, so the node may have been deleted long ago. Operations
    // on missing nodes are thus part of the run.
    const std::uint64_t node = nodes.empty() ? 0 : nodes[pick(nodes.size())];
    // Until three nodes have been created, pick(1) always gives 0 and so another creation. After
    // that the nine cases are equally likely.
    switch (pick(nodes.size() < 3 ? 1 : 9)) {
      case 0: {
        PropertyMap props;
        for (const char* name : names) {
          if (pick(2)) props.insert_or_assign(name, value());
        }
        auto id = G::create_node_in_txn(txn, {labels[pick(3)], labels[pick(3)]}, props);
        if (id) nodes.push_back(*id);
        done = as_bool(id);
        break;
      }
      case 1: done = G::set_node_prop_in_txn(txn, node, names[pick(3)], value()); break;
      case 2: done = G::remove_node_prop_in_txn(txn, node, names[pick(3)]); break;
      case 3: done = G::add_node_label_in_txn(txn, node, labels[pick(3)]); break;
      case 4: done = G::remove_node_label_in_txn(txn, node, labels[pick(3)]); break;
      case 5: {
        // The type "A" is also an indexed label, and both ends may be the same node. If either has
        // been deleted, the operation is refused with NodeNotFound.
        auto id = G::create_edge_in_txn(txn, pick(2) ? "R" : "A", node, nodes[pick(nodes.size())], {});
        if (id) edges.push_back(*id);
        done = as_bool(id);
        break;
      }
      case 6:
        done = edges.empty() ? GraphResult<bool>(true) : G::delete_edge_in_txn(txn, edges[pick(edges.size())]);
        break;
      // Half of these deletions do not detach, which is where NodeHasEdges comes from.
      case 7: done = as_bool(G::delete_node_in_txn(txn, node, pick(2) == 1)); break;
      default: {
        std::vector<EdgeId> some;
        // May draw the same id more than once or one already deleted, which delete_edges_in_txn
        // has to pass over.
        for (int i = 0; i < 3 && !edges.empty(); ++i) some.push_back(edges[pick(edges.size())]);
        done = as_bool(G::delete_edges_in_txn(txn, some));
      }
    }
    // Tests for success and not for the bool inside: false, for an entity that does not exist, is
    // committed like true.
    if (done) {
      ASSERT_OK(G::commit(std::move(txn)));
    } else {
      // Only the refusals the operations define may happen.
      ASSERT_TRUE(done.error().is<GraphError::UniqueConstraintViolation>() ||
                  done.error().is<GraphError::NodeHasEdges>() || done.error().is<GraphError::NodeNotFound>())
          << done.error().message();
      // A refused operation is dropped with its transaction, so that nothing it had begun can
      // reach the next round.
      ASSERT_OK(G::abort(std::move(txn)));
    }
    ASSERT_EQ(check(), "") << "after round " << round;
  }
}


// More labels than a record holds is refused as a limit (the codec's TooManyLabels), not
// as damage, before anything is interned or written: the transaction goes on
// and commits without a trace of the refused writes.
TEST_F(Writes, LabelsPastTheRecordLimitAreRefusedBeforeAnythingIsWritten) {
  // L0 to L255 are 256 names, one more than the 255 that a record takes.
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) names.push_back(fmt::format("L{}", i));
  const auto refused = [](const auto& result) {
    if (result) return false;
    // A null pointer means the error is of another kind, such as damage, and does not count as the
    // refusal expected here.
    const auto* limit = result.error().template get_if<GraphError::Encode>();
    return limit != nullptr && limit->error.kind() == CodecError::Kind::TooManyLabels;
  };
  // L0 to L254 with L0 repeated: 256 names given, 255 different, which just fits. The limit must
  // therefore be applied after repeats are dropped.
  std::vector<std::string> full_names(names.begin(), names.end() - 1);
  full_names.push_back("L0");  // a repeat counts once
  NodeId full = 0;
  {
    auto txn = store.begin_write().value();
    EXPECT_TRUE(refused(G::create_node_in_txn(txn, names, {})));
    full = G::create_node_in_txn(txn, full_names, {}).value();
    // The node is full, so a label that is new to it is refused, while L7, which it already has,
    // is accepted because the record does not grow.
    EXPECT_TRUE(refused(G::add_node_label_in_txn(txn, full, "Fresh")));
    EXPECT_TRUE(G::add_node_label_in_txn(txn, full, "L7").value());
    ASSERT_TRUE(G::commit(std::move(txn)).has_value());
  }
  auto txn = store.begin_read().value();
  // These two names appear only in refused writes, so finding either in the catalog would mean
  // that it was interned before the limit was tested.
  for (const char* never : {"L255", "Fresh"}) EXPECT_EQ(G::label_id_for(txn, never).value(), std::nullopt) << never;
  EXPECT_EQ(G::get_node_in_txn(txn, full).value()->labels.size(), 255u);
  EXPECT_EQ(G::node_count_in_txn(txn).value(), 1u);
  EXPECT_EQ(check(), "");
}

}  // namespace
}  // namespace lumora_graph
