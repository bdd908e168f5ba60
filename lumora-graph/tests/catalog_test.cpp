// Interning, lookups, id counters and the write context.

#include <gtest/gtest.h>

#include "lumora_graph/graph_store.h"
#include "test_util.h"

namespace lumora_graph {
namespace {

// Each test starts on a fresh in-memory store and drives name interning and id counters through a
// WriteCtx laid over a write transaction. The two helpers open the "meta" table on the transaction
// itself, which the engine refuses while a context still holds that table. That is why the tests
// put the context in inner braces: its destructor writes the counters back and closes its tables
// before a helper, a commit or an abort uses the transaction.
class Catalog : public ::testing::Test {
 protected:
  GraphStore store = GraphStore::open_memory().value();

  // Gives nullopt when the counter has no row yet. The table handle is local, so the table is
  // closed again on return.
  std::optional<std::uint64_t> counter(tarn::WriteTransaction& txn, std::string_view key) {
    auto meta = txn.open_table<std::string_view, std::uint64_t>("meta").value();
    auto value = meta.get(key).value();
    if (!value) return std::nullopt;
    return value->value();
  }
  // Returns void because ASSERT_OK leaves the function with a bare return. The handle closes at
  // the end, so a WriteCtx made afterwards can open the table.
  void set_counter(tarn::WriteTransaction& txn, std::string_view key, std::uint64_t value) {
    auto meta = txn.open_table<std::string_view, std::uint64_t>("meta").value();
    ASSERT_OK(meta.insert(key, value));
  }
};

TEST_F(Catalog, IdsStartAtOneAndLabelsShareTypes) {
  auto txn = store.begin_write().value();
  {
    WriteCtx ctx(txn);
    EXPECT_EQ(labels::intern_label(ctx, "Person").value(), 1u);
    // Labels and relationship types draw on one counter, so this name gets 2 after "Person", while
    // the first property name below still gets 1 from its own.
    EXPECT_EQ(labels::intern_label(ctx, "KNOWS").value(), 2u);
    EXPECT_EQ(props::intern_prop(ctx, "name").value(), 1u);
    EXPECT_EQ(labels::intern_label(ctx, "Person").value(), 1u);  // known: nothing written
    EXPECT_EQ(labels::intern_label(ctx, "").value(), 3u);        // the empty name is a name
    EXPECT_EQ(id::next_id(ctx, id::NEXT_NODE_ID).value(), 1u);
    EXPECT_EQ(id::next_id(ctx, id::NEXT_EDGE_ID).value(), 1u);
    EXPECT_EQ(index::resolve_label_ctx(ctx, 2).value(), "KNOWS");
    EXPECT_EQ(index::resolve_prop_ctx(ctx, 1).value(), "name");
    // An id without a name counts as corruption, whereas an unknown name looked up further down is
    // just nullopt.
    EXPECT_EQ(index::resolve_prop_ctx(ctx, 9).error().message(), "corrupt database: prop id 9 has no interned string");
    EXPECT_EQ(index::resolve_label_ctx(ctx, 9).error().message(),
              "corrupt database: label id 9 has no interned string");
  }
  // The counter stores the last id issued, not the next one: three names were interned, so it
  // reads 3.
  EXPECT_EQ(counter(txn, id::NEXT_LABEL_ID), std::optional<std::uint64_t>(3));
  EXPECT_EQ(GraphStore::label_id_for(txn, "KNOWS").value(), std::optional<std::uint32_t>(2));
  EXPECT_EQ(GraphStore::label_id_for(txn, "nope").value(), std::nullopt);
  EXPECT_EQ(GraphStore::lookup_prop_id_in_txn(txn, "name").value(), std::optional<std::uint32_t>(1));
  EXPECT_EQ(labels::resolve_label(txn, 1).value(), "Person");
  EXPECT_EQ(labels::resolve_label(txn, 7).error().message(), "corrupt database: label id 7 has no interned string");
  ASSERT_OK(GraphStore::commit(std::move(txn)));
  auto read = store.begin_read().value();
  EXPECT_EQ(GraphStore::lookup_prop_id_in_txn(read, "nope").value(), std::nullopt);
  EXPECT_EQ(GraphStore::label_id_for(read, "Person").value(), std::optional<std::uint32_t>(1));
}

// Had the first round's counter survived its abort, the second round would get node id 2.
TEST_F(Catalog, AbortedIdsAreIssuedAgain) {
  for (int round = 0; round < 2; ++round) {
    auto txn = store.begin_write().value();
    {
      WriteCtx ctx(txn);
      EXPECT_EQ(id::next_id(ctx, id::NEXT_NODE_ID).value(), 1u);
      EXPECT_EQ(labels::intern_label(ctx, "A").value(), 1u);
    }
    ASSERT_OK(GraphStore::abort(std::move(txn)));
  }
}

TEST_F(Catalog, InvalidUtf8NamesAreRefusedNotFatal) {
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte (0x80 to 0xBF).
  const std::string bad = "\xC3\x28";
  auto txn = store.begin_write().value();
  {
    WriteCtx ctx(txn);
    EXPECT_EQ(labels::intern_label(ctx, bad).error().message(), "encode error: Tried to parse invalid utf-8");
    EXPECT_EQ(props::intern_prop(ctx, bad).error().message(), "encode error: Tried to parse invalid utf-8");
  }
  // Lookups take the same bytes as a name nobody has interned, not as an error.
  EXPECT_EQ(GraphStore::label_id_for(txn, bad).value(), std::nullopt);
  EXPECT_EQ(GraphStore::lookup_prop_id_in_txn(txn, bad).value(), std::nullopt);
}

TEST_F(Catalog, ExhaustedCountersFailInsteadOfWrapping) {
  struct Case {
    std::string_view key;
    std::uint64_t stored;
  };
  // Every counter is stored in 64 bits, but label and property ids are 32 bits wide and so run out
  // earlier.
  const Case cases[] = {{id::NEXT_LABEL_ID, 0xFFFFFFFFu},
                        {id::NEXT_PROP_ID, 0xFFFFFFFFu},
                        {id::NEXT_NODE_ID, UINT64_MAX},
                        {id::NEXT_EDGE_ID, UINT64_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto txn = store.begin_write().value();
    // One below the limit leaves exactly one id: from 0xFFFFFFFE the first call gives 0xFFFFFFFF
    // and the second must fail.
    set_counter(txn, c.key, c.stored - 1);
    {
      WriteCtx ctx(txn);
      EXPECT_EQ(id::next_id(ctx, c.key).value(), c.stored);
      auto exhausted = id::next_id(ctx, c.key);
      ASSERT_FALSE(exhausted.has_value());
      EXPECT_EQ(exhausted.error().message(), fmt::format("corrupt database: id counter '{}' is exhausted", c.key));
    }
    // The refused call must leave the counter at its limit; a wrapped 64-bit counter would read 0
    // here.
    EXPECT_EQ(counter(txn, c.key), std::optional<std::uint64_t>(c.stored));
    ASSERT_OK(GraphStore::abort(std::move(txn)));
  }
  auto txn = store.begin_write().value();
  // With the counter already at its limit, the first new name fails, which shows that interning
  // passes the counter's error on.
  set_counter(txn, id::NEXT_LABEL_ID, 0xFFFFFFFFu);
  WriteCtx ctx(txn);
  EXPECT_EQ(labels::intern_label(ctx, "One more").error().message(),
            "corrupt database: id counter 'next_label_id' is exhausted");
}

TEST_F(Catalog, WriteContextOpensEachTableOnce) {
  auto txn = store.begin_write().value();
  WriteCtx ctx(txn);
  // The open count is shared by all contexts, so only its growth from here on is compared.
  const auto before = table_opens_for_testing();
  for (int i = 0; i < 3; ++i) {
    ASSERT_OK(ctx.meta());
    ASSERT_OK(ctx.property_index());
    // A new name each round makes interning write to both label tables again, yet rounds two and
    // three must reuse the open ones.
    ASSERT_OK(labels::intern_label(ctx, fmt::format("L{}", i)));
  }
  // meta, property_index, label_to_id, id_to_label.
  EXPECT_EQ(ctx.opened_tables(), 4u);
  EXPECT_EQ(table_opens_for_testing() - before, 4u);
  // A second open of a held table is the engine's refusal, reported as Table.
  auto again = Txn(txn).open_table(lumora_storage::META);
  // The context is still alive and holds "meta", so this open has to fail.
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message().find("already opened at"), std::string::npos);
}

}  // namespace
}  // namespace lumora_graph
