#include "exec/read/scans.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "lumora_graph/index_keys.h"
#include "lumora_query/internal_error.h"
#include "plan/seek_keys.h"
#include "values/value_cmp.h"

namespace lumora_query::exec {
namespace {

using lumora_graph::GraphStore;
using Item = std::optional<Result<Row>>;

constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();

std::size_t as_size(std::uint64_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::size_t>::max()));
}

// Sorts ids[from, end), the runs of several keys, drops repeats and keeps
// the `bound` smallest: each run holds its key's smallest `bound` ids.
void ascending_within(std::vector<NodeId>& ids, std::size_t from, std::optional<std::uint64_t> bound) {
  const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(from);
  std::sort(begin, ids.end());
  ids.erase(std::unique(begin, ids.end()), ids.end());
  if (bound && ids.size() - from > *bound) ids.resize(from + as_size(*bound));
}

// What every leaf shares: the input rows it replays its matches over, the
// guard, and the position (input row, match) of the next row to produce.
class Leaf : public RowStream {
 protected:
  Leaf(StatementParts parts, TxnRef txn, std::span<const Row> input, ExecutionGuard& guard)
      : parts_(parts), txn_(txn), input_(input), guard_(guard) {}

  // A failure ends the leaf.
  Item fail(QueryError error) {
    done_ = true;
    return Result<Row>(std::unexpected(std::move(error)));
  }
  // The checks before every produced row, then a copy of the current input
  // row for the caller to bind into.
  std::optional<Row> start_row(Item& failure) {
    if (row_allowed()) return input_[row_];
    failure = stopped();
    return std::nullopt;
  }
  // The checks before every produced row, with no item made on the way (GCC
  // zero-fills a whole empty Item, row and all, on every call); false when
  // the leaf must stop, and stopped() then makes its failure.
  bool row_allowed() {
    if (weighed_row_ != row_) {
      weight_ = row_weight(input_[row_]);
      weighed_row_ = row_;
    }
    if (auto ok = guard_.step(weight_); !ok) [[unlikely]] {
      stop_error_.emplace(std::move(ok.error()));
      return false;
    }
    return true;
  }
  Item stopped() { return fail(std::move(*stop_error_)); }
  // fail and stopped for a lending pull: null, the failure put in `failed`.
  const Row* fail(QueryError error, std::optional<QueryError>& failed) {
    done_ = true;
    failed = std::move(error);
    return nullptr;
  }
  const Row* stopped(std::optional<QueryError>& failed) { return fail(std::move(*stop_error_), failed); }

  StatementParts parts_;
  TxnRef txn_;
  std::span<const Row> input_;
  ExecutionGuard& guard_;
  bool done_ = false;
  std::size_t row_ = 0;    // current input row
  std::size_t match_ = 0;  // next id or match for it

 private:
  std::size_t weighed_row_ = std::numeric_limits<std::size_t>::max();  // the row weight_ is of
  std::uint64_t weight_ = 1;
  std::optional<QueryError> stop_error_;  // the step row_allowed() refused
};

// Node-id leaves: one list of ids bound to `var`, replayed per input row.
class NodeIdLeaf : public Leaf {
 protected:
  NodeIdLeaf(StatementParts parts, TxnRef txn, std::string var, std::span<const Row> input, ExecutionGuard& guard)
      : Leaf(parts, txn, input, guard), var_(std::move(var)) {}

  // The row for ids_[match_]; the whole list done, the next input row starts.
  Item emit() {
    const Row* row = bind_id();
    if (row == nullptr) return stopped();
    return Item(std::in_place, std::in_place, *row);
  }
  // emit's row, bound in the leaf's own row and lent: null when the leaf
  // must stop (stopped() then makes its failure).
  const Row* bind_id() {
    if (!row_allowed()) return nullptr;
    const NodeId id = ids_[match_];
    if (ascending_) parts_.reads.props().scanning(txn_, id);
    // The input row with `var_` bound is made once per input row; each id's
    // row is that row with the binding replaced, not a search and an append.
    if (bound_for_ != row_) {
      bound_ = input_[row_];
      bound_at_ = bound_.insert_or_assign(var_, Binding{Binding::Node{id}}).first.index();
      bound_for_ = row_;
    } else {
      bound_.binding_at(bound_at_).assign(Binding::Node{id});
    }
    if (++match_ == ids_.size() && complete_) {
      ++row_;
      match_ = 0;
    }
    return &bound_;
  }

  std::string var_;
  std::vector<NodeId> ids_;
  bool complete_ = true;  // ids_ holds every id: the first input row has no more to read
  // ids_ ascend, as the node table holds them: the rows' reads of their
  // nodes may walk the table forward instead of looking each record up.
  bool ascending_ = false;

 private:
  Row bound_;  // input row bound_for_ with var_ bound, at bound_at_
  std::size_t bound_for_ = std::numeric_limits<std::size_t>::max();
  std::size_t bound_at_ = 0;
};

class NodeScan final : public NodeIdLeaf {
 public:
  NodeScan(StatementParts parts, TxnRef txn, std::string var, std::optional<std::string> label,
           std::span<const Row> input, ExecutionGuard& guard, std::optional<std::uint64_t> budget, bool lazy)
      : NodeIdLeaf(parts, txn, std::move(var), input, guard), label_(std::move(label)), budget_(budget), lazy_(lazy) {
    ascending_ = true;
  }

  // A copy of the row lend() binds, for a consumer that keeps it.
  Item next() override {
    std::optional<QueryError> failed;
    if (const Row* row = lend(failed)) return Item(std::in_place, std::in_place, *row);
    if (failed) return Result<Row>(std::unexpected(std::move(*failed)));
    return std::nullopt;
  }

  // The leaf's own row with the next id bound: no copy per node.
  const Row* lend(std::optional<QueryError>& failed) override {
    if (done_ || row_ >= input_.size()) return nullptr;
    if (!loaded_) {
      loaded_ = true;
      bound_ = fetch_bound(guard_.options(), input_.size(), budget_).value_or(kNoBound);
      // A budget is read whole at once: its consumer takes every row of it.
      chunk_ = lazy_ && !budget_ ? std::min<std::uint64_t>(bound_, kFirstChunk) : bound_;
      complete_ = false;
    }
    if (!complete_ && match_ >= ids_.size()) {
      if (auto read = read_chunk()) return fail(std::move(*read), failed);
      if (match_ >= ids_.size()) {  // the first input row has had every id
        if (ids_.empty()) return nullptr;
        ++row_;
        match_ = 0;
        if (row_ >= input_.size()) return nullptr;
      }
    }
    if (ids_.empty()) return nullptr;
    if (const Row* row = bind_id()) return row;
    return stopped(failed);
  }

 private:
  // Lazy chunks start small and grow fourfold, so that a consumer stopped
  // early reads few ids. A label's list is read from its head each time (its
  // index has no seek to an id): at most a third more reads for a consumer
  // that takes every id.
  static constexpr std::uint64_t kFirstChunk = 64;

  // The next chunk of ids after those in ids_, within the fetch bound; a
  // label's listed nodes found in the node table first, as
  // all_node_ids_limited_in_txn finds them.
  std::optional<QueryError> read_chunk() {
    const std::size_t have = ids_.size();
    const std::uint64_t want = std::min(chunk_, bound_ - have);
    if (!label_) {
      const auto after = have > 0 ? std::optional<NodeId>(ids_.back()) : std::nullopt;
      auto next = GraphStore::node_ids_after_in_txn(txn_.txn(), after, as_size(want));
      if (!next) return graph_failure(std::move(next.error()));
      return took(std::move(*next), 0, want);
    }
    auto listed = GraphStore::label_node_ids_listed_in_txn(txn_.txn(), *label_, as_size(have + want));
    if (!listed) return graph_failure(std::move(listed.error()));
    if (!*listed || (*listed)->size() <= have) return took({}, 0, want);
    const std::span<const NodeId> fresh((*listed)->begin() + static_cast<std::ptrdiff_t>(have), (*listed)->end());
    if (auto checked = GraphStore::check_listed_nodes_in_txn(txn_.txn(), fresh); !checked) {
      return graph_failure(std::move(checked.error()));
    }
    return took(std::move(**listed), have, want);
  }

  // Takes the ids of a read that asked for `want` more, from `from` on;
  // fewer, or the bound reached, and every id is in.
  std::optional<QueryError> took(std::vector<NodeId> ids, std::size_t from, std::uint64_t want) {
    const std::size_t added = ids.size() - from;
    if (ids_.empty() && from == 0) {
      ids_ = std::move(ids);
    } else {
      ids_.insert(ids_.end(), ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end());
    }
    parts_.statement.read_counts().node_ids += added;
    complete_ = added < want || ids_.size() >= bound_;
    // Fewer than asked: the label's every node, for its label tests.
    if (label_ && added < want) parts_.reads.nodes().label_listed(txn_, *label_, ids_);
    chunk_ = chunk_ > kNoBound / 4 ? kNoBound : chunk_ * 4;
    return std::nullopt;
  }

  std::optional<std::string> label_;
  std::optional<std::uint64_t> budget_;
  bool lazy_;
  bool loaded_ = false;
  std::uint64_t bound_ = kNoBound;  // the most ids read
  std::uint64_t chunk_ = kNoBound;  // the ids the next read adds
};

class IndexSeekLeaf final : public NodeIdLeaf {
 public:
  IndexSeekLeaf(StatementParts parts, TxnRef txn, const ir::IndexSeek& seek, std::span<const Row> input,
                ExecutionGuard& guard, std::optional<std::uint64_t> budget, std::span<Row> takeable)
      : NodeIdLeaf(parts, txn, seek.var, input, guard), seek_(seek), budget_(budget), takeable_(takeable) {
    if (!takeable_.empty() && takeable_.data() != input_.data()) {
      throw InternalError("internal error: an index seek may only take the rows it reads");
    }
  }

  Item next() override {
    if (done_) return std::nullopt;
    if (const auto* literal = std::get_if<PropertyValue>(&seek_.value)) {
      if (row_ >= input_.size()) return std::nullopt;
      if (!loaded_) {
        loaded_ = true;
        std::vector<PropertyValue> keys{*literal};
        keys.insert(keys.end(), seek_.extra_keys.begin(), seek_.extra_keys.end());
        ids_.clear();
        const auto bound = fetch_bound(guard_.options(), input_.size(), budget_);
        if (auto failed = load(keys, bound, ids_)) return fail(std::move(*failed));
      }
      if (ids_.empty()) return std::nullopt;
      return emit();
    }
    // An expression may differ per input row: its ids are read per row, a
    // chunk of rows at a time so that the chunk shares one open index.
    for (;;) {
      if (row_ >= input_.size()) return std::nullopt;
      if (row_ >= chunk_end_) {
        if (chunk_error_) return fail(std::move(*chunk_error_));
        if (auto failed = load_chunk()) return fail(std::move(*failed));
        continue;
      }
      const std::size_t begin = row_ == chunk_begin_ ? 0 : row_ends_[row_ - chunk_begin_ - 1];
      const std::size_t end = row_ends_[row_ - chunk_begin_];
      if (begin + match_ < end) {
        if (!row_allowed()) return stopped();
        const Binding node{Binding::Node{ids_[begin + match_]}};
        const std::size_t row = row_;
        const bool last = begin + ++match_ == end;
        if (last) {
          ++row_;
          match_ = 0;
        }
        // Made where it is returned: a row per seek, moved no further here.
        // The row's last match takes it, when it may, rather than a copy.
        Item item = last && !takeable_.empty() ? Item(std::in_place, std::in_place, std::move(takeable_[row]))
                                               : Item(std::in_place, std::in_place, input_[row]);
        (*item)->insert_or_assign(var_, node);
        return item;
      }
      ++row_;
      match_ = 0;
    }
  }

 private:
  static constexpr std::size_t kChunkRows = 4096;

  // The ids of the rows from row_ on, up to a chunk; a row whose key fails
  // to evaluate ends the chunk, and its error is reported when it is reached.
  // The keys are evaluated before the index is opened, so an expression that
  // reads the index itself never meets the open table.
  std::optional<QueryError> load_chunk() {
    const auto& expression = std::get<ast::ReturnExpr>(seek_.value);
    chunk_begin_ = row_;
    chunk_end_ = row_;
    ids_.clear();
    row_ends_.clear();
    ints_.clear();
    twins_.clear();
    others_.clear();
    key_count_ = 0;
    key_ends_.clear();
    tested_.clear();
    const auto* prop = expression.as<ast::ReturnExpr::Prop>();
    // A ChunkedIndexSeek shares one open index among a chunk of rows.
    const std::size_t chunk_rows = seek_.chunked ? kChunkRows : 1;
    while (chunk_end_ < input_.size() && key_ends_.size() < chunk_rows) {
      if (const PropertyValue* entry = prop != nullptr ? param_entry(*prop, input_[chunk_end_]) : nullptr) {
        // The step the evaluation would have taken.
        if (auto go_on = guard_.step(); !go_on) {
          chunk_error_ = std::move(go_on.error());
          break;
        }
        // As append_equal_keys, without its copies: an integer or a string
        // is neither null nor NaN, and only an integer has a twin.
        auto twin = entry->is<std::int64_t>() ? lumora_graph::index::numeric_twin(*entry) : std::nullopt;
        file_key(*entry);
        if (twin) twins_.emplace_back(*twin->get_if<double>(), key_count_++);
      } else {
        auto value = parts_.eval.eval_return_expr(txn_, expression, input_[chunk_end_], guard_);
        if (!value) {
          chunk_error_ = std::move(value.error());
          break;
        }
        // `=` on a number also matches the equal number of the other type.
        equal_keys_.clear();
        if (!planner::append_equal_keys(value_to_property_value(*value), equal_keys_)) [[unlikely]] {
          file_tested(*value);
        }
        for (auto& key : equal_keys_) file_key(std::move(key));
      }
      key_ends_.push_back(key_count_);
      ++chunk_end_;
    }
    // One row may need up to the whole maximum: its bound is taken as for a single input row.
    const auto bound = fetch_bound(guard_.options(), 1, budget_);
    std::optional<lumora_graph::IndexLookupReader> reader;
    if (auto found = find_chunk_keys(bound, reader); !found) return std::move(found.error());
    if (!tested_.empty()) {
      reader.reset();  // the label's nodes are read with the index closed
      if (auto failed = test_label_nodes(bound)) return failed;
    }
    // Each row takes its keys' ids in key order, as load() would.
    for (std::size_t row = 0, key = 0; row < key_ends_.size(); ++row) {
      const std::size_t before = ids_.size();
      const std::size_t row_keys_end = key_ends_[row];
      for (; key < row_keys_end; ++key) {
        const auto [start, end] = key_ids_[key];
        std::size_t take = end - start;
        if (bound) take = std::min<std::size_t>(take, as_size(*bound - (ids_.size() - before)));
        // Mostly one id (a unique index): pushed, not a call to copy a range.
        for (std::size_t i = start; i < start + take; ++i) ids_.push_back(found_ids_[i]);
        if (bound && ids_.size() - before >= *bound) break;
      }
      key = row_keys_end;
      parts_.statement.read_counts().node_ids += ids_.size() - before;
      row_ends_.push_back(ids_.size());
    }
    return std::nullopt;
  }

  // Files a key with too many equal keys to seek (a list of many numbers,
  // each of either type): the row's nodes are found by testing the label's.
  [[gnu::cold, gnu::noinline]] void file_tested(const Value& value) {
    tested_.emplace_back(key_count_++, lift(value_to_property_value(value)));
  }

  // The ids of the label's nodes whose property equals each tested_ key, in
  // the label's order and at most `bound` of them, appended to found_ids_
  // with their range in key_ids_ as a sought key's. The label's nodes are
  // read once for the chunk, and only a list's can equal a list.
  [[gnu::cold, gnu::noinline]] std::optional<QueryError> test_label_nodes(std::optional<std::uint64_t> bound) {
    std::vector<std::pair<NodeId, Value>> lists;
    auto prop_id = parts_.reads.nodes().prop_id_for(txn_, seek_.prop);
    if (!prop_id) return std::move(prop_id.error());
    auto listed = GraphStore::label_node_ids_listed_in_txn(txn_.txn(), seek_.label, kNoSize);
    if (!listed) return graph_failure(std::move(listed.error()));
    if (*prop_id && *listed && !(*listed)->empty()) {
      if (auto checked = GraphStore::check_listed_nodes_in_txn(txn_.txn(), **listed); !checked) {
        return graph_failure(std::move(checked.error()));
      }
      auto reader = GraphStore::node_prop_reader(txn_.txn());
      if (!reader) return graph_failure(std::move(reader.error()));
      for (const NodeId node : **listed) {
        auto read = (*reader)(node, **prop_id);
        if (!read) return graph_failure(std::move(read.error()));
        if (*read && **read && (**read)->is<lumora_graph::PropertyList>()) {
          lists.emplace_back(node, lift(std::move(***read)));
        }
      }
    }
    for (const auto& [k, key] : tested_) {
      const std::size_t start = found_ids_.size();
      for (const auto& [node, stored] : lists) {
        if (bound && found_ids_.size() - start >= *bound) break;
        if (value_cmp::compare_values(stored, CompareOp::Eq, key).value_or(false)) found_ids_.push_back(node);
      }
      key_ids_[k] = {start, found_ids_.size()};
    }
    return std::nullopt;
  }
  static constexpr std::size_t kNoSize = std::numeric_limits<std::size_t>::max();

  // Files the chunk's next key under the next number: an integer in ints_,
  // any other value in others_.
  template <class Key>
    requires std::same_as<std::remove_cvref_t<Key>, PropertyValue>
  void file_key(Key&& key) {
    if (const auto* number = key.template get_if<std::int64_t>()) {
      ints_.emplace_back(*number, key_count_++);
    } else {
      others_.emplace_back(std::forward<Key>(key), key_count_++);
    }
  }

  // The entry `var.prop` reads when `var` holds a parameter map's row (UNWIND
  // $rows AS r) and the entry is an integer or a string: evaluated, it would
  // come back as the same key after a round trip through a value per row.
  // Null for anything else, which is evaluated.
  const PropertyValue* param_entry(const ast::ReturnExpr::Prop& prop, const Row& row) {
    const auto it = row.find(prop.access.var, var_slot_);
    if (it == row.end()) return nullptr;
    const auto* params = it->second.param_map();
    if (params == nullptr) return nullptr;
    const auto entry = find_entry(*params, prop.access.prop);
    if (entry == params->end()) return nullptr;
    const auto tag = entry->second.tag();
    return tag == PropertyValue::Tag::Int || tag == PropertyValue::Tag::String ? &entry->second : nullptr;
  }

  // params.find(key). Rows unwound from one list mostly hold the same keys,
  // so the entry mostly sits where it sat in the last row's map: a step or
  // two from the first entry and one compare, where find compares down the tree.
  lumora_graph::PropertyMap::const_iterator find_entry(const lumora_graph::PropertyMap& params,
                                                       const std::string& key) {
    if (entry_rank_ < kWalkedRanks && entry_rank_ < params.size()) {
      const auto it = std::next(params.begin(), entry_rank_);
      if (same_name(it->first, key)) return it;
    }
    const auto it = params.find(key);
    entry_rank_ = kWalkedRanks;
    if (it != params.end()) {
      const auto at = std::distance(params.begin(), it);
      if (at < kWalkedRanks) entry_rank_ = static_cast<std::uint8_t>(at);
    }
    return it;
  }
  // Past this many steps from the first entry, find is the cheaper.
  static constexpr std::uint8_t kWalkedRanks = 8;

  // The ids of every key of the chunk's rows: key_ids_[k] is the range of
  // found_ids_ that holds the ids of the chunk's k-th key, at most `bound`
  // of them. Integer keys (ids,
  // mostly) are looked up once per distinct value, in ascending order, which
  // is their order in the index: rows repeat keys (a few nodes take part in
  // many rows) and neighbouring keys share the index's pages. Nothing writes
  // the index while the chunk is read, so a key finds the same ids whichever
  // row asks first.
  Result<void> find_chunk_keys(std::optional<std::uint64_t> bound,
                               std::optional<lumora_graph::IndexLookupReader>& reader) {
    found_ids_.clear();
    key_ids_.assign(key_count_, {0, 0});
    std::optional<std::size_t> limit;
    if (bound) limit = as_size(*bound);
    const auto seek = [&](const PropertyValue& key) -> Result<std::pair<std::size_t, std::size_t>> {
      const std::size_t start = found_ids_.size();
      if (auto read = parts_.reads.nodes().seek_index_key(txn_, *index_ids_, key, limit, reader, found_ids_); !read) {
        return std::unexpected(std::move(read.error()));
      }
      return std::pair{start, found_ids_.size()};
    };
    // No key is null (a null, node or computed map has none), so any key
    // needs the index's ids.
    if (ints_.empty() && twins_.empty() && others_.empty()) return {};
    auto known = index_known();
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return {};  // a name not in the catalog: no node has it
    // An integer key brings its float twin, and an index mostly holds one of
    // the two types: with several keys, a type is tested once for the chunk
    // rather than each of its keys sought.
    std::array<std::optional<bool>, kTagCount> held;
    const auto sought = [&](const PropertyValue& key) -> Result<bool> {
      if (others_.size() + twins_.size() < 2) return true;
      auto& holds = held[static_cast<std::size_t>(key.tag())];
      if (!holds) {
        auto read = region_holds(key, reader);
        if (!read) return std::unexpected(std::move(read.error()));
        holds = *read;
      }
      return *holds;
    };
    for (const auto& [key, k] : others_) {
      auto wanted = sought(key);
      if (!wanted) return std::unexpected(std::move(wanted.error()));
      if (!*wanted) continue;
      auto found = seek(key);
      if (!found) return std::unexpected(std::move(found.error()));
      key_ids_[k] = *found;
    }
    // The twins are floats: when the index holds none, none is sought.
    for (const auto& [number, k] : twins_) {
      const PropertyValue key(number);
      auto wanted = sought(key);
      if (!wanted) return std::unexpected(std::move(wanted.error()));
      if (!*wanted) break;
      auto found = seek(key);
      if (!found) return std::unexpected(std::move(found.error()));
      key_ids_[k] = *found;
    }
    auto& ints = ints_;
    std::ranges::sort(ints);
    for (std::size_t first = 0; first < ints.size();) {
      const std::int64_t value = ints[first].first;
      auto found = seek(PropertyValue(value));
      if (!found) return std::unexpected(std::move(found.error()));
      for (; first < ints.size() && ints[first].first == value; ++first) key_ids_[ints[first].second] = *found;
    }
    return {};
  }

  static constexpr std::size_t kTagCount = static_cast<std::size_t>(PropertyValue::Tag::Map) + 1;

  // Whether the index holds any key of `key`'s type, read with the chunk's reader.
  Result<bool> region_holds(const PropertyValue& key, std::optional<lumora_graph::IndexLookupReader>& reader) {
    if (!reader) {
      auto opened = GraphStore::index_lookup_reader(txn_.txn());
      if (!opened) return std::unexpected(graph_failure(std::move(opened.error())));
      reader.emplace(std::move(*opened));
    }
    auto holds = reader->holds_type_of(index_ids_->first, index_ids_->second, key);
    if (!holds) return std::unexpected(graph_failure(std::move(holds.error())));
    return *holds;
  }

  // Whether the seek's label and property have catalog ids (a name not in
  // the catalog: no node has it). Resolved once found: catalog ids never change.
  Result<bool> index_known() {
    if (index_ids_) return true;
    auto ids = parts_.reads.nodes().index_ids_for(txn_, seek_.label, seek_.prop);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (!*ids) return false;
    index_ids_ = **ids;
    return true;
  }

  // Appends the ids of every key, within `bound` ids: an IN list's
  // ascending, an equality's key by key, its own type first.
  std::optional<QueryError> load(const std::vector<PropertyValue>& keys, std::optional<std::uint64_t> bound,
                                 std::vector<NodeId>& out) {
    auto known = index_known();
    if (!known) return std::move(known.error());
    if (!*known) return std::nullopt;
    const std::size_t start = out.size();
    if (auto read = seek_index_keys(parts_.reads.nodes(), txn_, *index_ids_, keys, bound, seek_.in_list, out); !read) {
      return std::move(read.error());
    }
    parts_.statement.read_counts().node_ids += out.size() - start;
    return std::nullopt;
  }

  const ir::IndexSeek& seek_;
  std::optional<std::uint64_t> budget_;
  std::span<Row> takeable_;  // input_'s rows, when they may be moved from; a row is read no more once taken
  NameSlot var_slot_;  // where the key's row variable sat in the last row
  std::uint8_t entry_rank_ = kWalkedRanks;  // where the key's entry sat in the last row's map; none known
  bool loaded_ = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> index_ids_;
  // The chunk of input rows [chunk_begin_, chunk_end_) whose ids ids_ holds;
  // row i's ids end at row_ends_[i - chunk_begin_].
  std::size_t chunk_begin_ = 0;
  std::size_t chunk_end_ = 0;
  std::vector<std::size_t> row_ends_;
  // The chunk's keys are numbered rows in order, each row's keys in order;
  // row i's end at key_ends_[i]. Each is an integer in ints_, a parameter
  // integer's float twin in twins_ or another value in others_, with its
  // number, or a list to test in tested_.
  std::size_t key_count_ = 0;
  std::vector<std::size_t> key_ends_;
  std::vector<std::pair<std::int64_t, std::size_t>> ints_;
  std::vector<std::pair<double, std::size_t>> twins_;  // a parameter's integer's float twin, kept apart from others_
  std::vector<std::pair<PropertyValue, std::size_t>> others_;
  std::vector<PropertyValue> equal_keys_;  // an evaluated key's, kept for their room
  // Keys with too many equal keys to seek, each a row's only key:
  // test_label_nodes finds their ids.
  std::vector<std::pair<std::size_t, Value>> tested_;
  std::vector<std::pair<std::size_t, std::size_t>> key_ids_;
  std::vector<NodeId> found_ids_;
  std::optional<QueryError> chunk_error_;
};

class RangeSeekLeaf final : public NodeIdLeaf {
 public:
  RangeSeekLeaf(StatementParts parts, TxnRef txn, const ir::IndexRangeSeek& seek, std::span<const Row> input,
                ExecutionGuard& guard)
      : NodeIdLeaf(parts, txn, seek.var, input, guard), seek_(seek) {
    ascending_ = true;
  }

  Item next() override {
    if (done_ || row_ >= input_.size()) return std::nullopt;
    if (!loaded_) {
      loaded_ = true;
      if (auto failed = load()) return fail(std::move(*failed));
    }
    if (ids_.empty()) return std::nullopt;
    return emit();
  }

 private:
  // Chunks are large: each one finds its place in the index anew.
  static constexpr std::size_t kRangeChunk = 4096;

  // Every id in the range, ascending: the index hands them out in value order.
  std::optional<QueryError> load() {
    auto cursor = GraphStore::index_range_cursor_in_txn(txn_.txn(), seek_.label, seek_.prop, range_bound(seek_.lower),
                                                        range_bound(seek_.upper));
    if (!cursor) return graph_failure(std::move(cursor.error()));
    if (!*cursor) return std::nullopt;  // unknown label or property: no ids
    for (;;) {
      if (auto go_on = guard_.checkpoint(); !go_on) return std::move(go_on.error());
      auto chunk = (*cursor)->next_chunk(txn_.txn(), kRangeChunk);
      if (!chunk) return graph_failure(std::move(chunk.error()));
      parts_.statement.read_counts().node_ids += chunk->size();
      ids_.insert(ids_.end(), chunk->begin(), chunk->end());
      if (chunk->size() < kRangeChunk) break;
    }
    std::ranges::sort(ids_);
    return std::nullopt;
  }

  static std::optional<lumora_graph::RangeBound> range_bound(const std::optional<ir::SeekBound>& bound) {
    if (!bound) return std::nullopt;
    return lumora_graph::RangeBound{bound->value, bound->inclusive};
  }

  const ir::IndexRangeSeek& seek_;
  bool loaded_ = false;
};

class EdgeTypeScanLeaf final : public Leaf {
 public:
  EdgeTypeScanLeaf(StatementParts parts, TxnRef txn, const ir::EdgeTypeScan& scan, std::span<const Row> input,
                   ExecutionGuard& guard)
      : Leaf(parts, txn, input, guard), scan_(scan) {}

  Item next() override {
    if (done_) return std::nullopt;
    if (!resolved_) {
      resolved_ = true;
      auto types = resolve_type_ids(txn_, scan_.types);
      if (!types) return fail(std::move(types.error()));
      types_ = std::move(*types);
      if (scan_.rel_filter) {
        if (auto ok = parts_.reads.nodes().collect_scan_prop_ids(txn_, *scan_.rel_filter, prop_ids_); !ok) {
          return fail(std::move(ok.error()));
        }
      }
      finished_ = types_ && types_->empty();  // none of the named types exists
    }
    for (;;) {
      if (row_ >= input_.size()) return std::nullopt;
      if (row_ == 0 && match_ >= matches_.size() && !finished_) {
        if (auto failed = read_chunk()) return fail(std::move(*failed));
        continue;
      }
      if (match_ < matches_.size()) {
        Item failure;
        auto row = start_row(failure);
        if (!row) return failure;
        const Match& m = matches_[match_++];
        row->insert_or_assign(scan_.src, Binding{Binding::Node{m.src}});
        row->insert_or_assign(scan_.rel, Binding{Binding::Edge{m.edge}});
        row->insert_or_assign(scan_.dst, Binding{Binding::Node{m.dst}});
        return Result<Row>(std::move(*row));
      }
      if (matches_.empty()) return std::nullopt;
      ++row_;
      match_ = 0;
    }
  }

 private:
  struct Match {
    EdgeId edge;
    NodeId src;
    NodeId dst;
  };

  // One chunk of records: header, type, filter and endpoint labels, once per
  // relationship whatever the number of input rows.
  std::optional<QueryError> read_chunk() {
    auto chunk = cursor_.next_chunk(txn_.txn(), kScanChunk);
    if (!chunk) return graph_failure(std::move(chunk.error()));
    parts_.statement.read_counts().edge_records += chunk->size();
    if (chunk->size() < kScanChunk) finished_ = true;
    for (const auto& [id, record] : *chunk) {
      if (auto ok = guard_.step(); !ok) return std::move(ok.error());
      auto header = GraphStore::edge_record_header(record);
      if (!header) return graph_failure(std::move(header.error()));
      if (types_ && std::ranges::find(*types_, header->type_id) == types_->end()) continue;
      if (scan_.rel_filter) {
        auto pass = eval_scan_predicate(record, *scan_.rel_filter, prop_ids_);
        if (!pass) return std::move(pass.error());
        if (!*pass) continue;
      }
      auto ends =
          parts_.reads.nodes().scan_endpoints_pass(txn_, header->src, header->dst, scan_.src_label, scan_.dst_label);
      if (!ends) return std::move(ends.error());
      if (*ends) matches_.push_back(Match{id, header->src, header->dst});
    }
    return std::nullopt;
  }

  const ir::EdgeTypeScan& scan_;
  bool resolved_ = false;
  bool finished_ = false;
  std::optional<std::vector<std::uint32_t>> types_;
  std::unordered_map<std::string, std::optional<std::uint32_t>> prop_ids_;
  lumora_graph::EdgeScanCursor cursor_;
  std::vector<Match> matches_;
};

}  // namespace

std::optional<std::uint64_t> fetch_bound(const ExecutionOptions& options, std::size_t input_rows,
                                         std::optional<std::uint64_t> budget) {
  if (!options.max_intermediate_rows) return budget;
  const std::uint64_t per_row = *options.max_intermediate_rows / std::max<std::uint64_t>(input_rows, 1);
  const std::uint64_t bound = per_row == kNoBound ? kNoBound : per_row + 1;
  return budget ? std::min(*budget, bound) : bound;
}

RowStreamPtr stream_scan(StatementParts parts, TxnRef txn, std::string var, std::optional<std::string> label,
                         std::span<const Row> input, ExecutionGuard& guard, std::optional<std::uint64_t> budget,
                         bool lazy) {
  return std::make_unique<NodeScan>(parts, txn, std::move(var), std::move(label), input, guard, budget, lazy);
}

LabelScanFold::LabelScanFold(StatementParts parts, TxnRef txn, const ir::NodeByLabelScan& scan, ExecutionGuard& guard,
                             std::optional<std::uint64_t> budget)
    : parts_(parts),
      txn_(txn),
      scan_(scan),
      guard_(guard),
      bound_(as_size(fetch_bound(guard.options(), 1, budget).value_or(kNoBound))),
      counted_(&parts.statement.read_counts().node_ids),
      counted_before_(*counted_),
      weight_(row_weight(Row{})),
      most_(guard.options().max_intermediate_rows.value_or(std::numeric_limits<std::uint64_t>::max())),
      node_(&row_.binding_at(row_.insert_or_assign(scan.var, Binding{Binding::Node{0}}).first.index())) {}

lumora_graph::GraphResult<bool> LabelScanFold::visit_chunks(
    const std::function<bool(lumora_graph::NodePropReader&, std::span<const NodeId>)>& visit) {
  // The ids come a chunk at a time, so that one forward walk of the node
  // table meets their records and hands each to the reads of its row.
  constexpr std::size_t kChunk = 512;
  return GraphStore::visit_label_node_ids_in_txn(
      txn_.txn(), scan_.label, bound_, kChunk, [&](std::span<const NodeId> chunk) {
        auto reader = parts_.reads.props().held_node_props(txn_);
        if (!reader) return fail(std::move(reader.error()));
        return visit(**reader, chunk);
      });
}

bool LabelScanFold::steps() {
  if (auto ok = guard_.step(weight_); !ok) return fail(std::move(ok.error()));
  if (auto ok = guard_.check_intermediate_rows(++made_); !ok) return fail(std::move(ok.error()));
  return true;
}

bool LabelScanFold::present(NodeId id) {
  auto found = parts_.reads.props().node_has_record(txn_, id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(graph_failure(GraphStore::listed_node_missing(id)));
  return true;
}

bool LabelScanFold::fail(QueryError error) {
  failure_.emplace(std::move(error));
  return false;
}

Result<void> LabelScanFold::finish(lumora_graph::GraphResult<bool> visited) {
  if (visited && !failure_) return {};
  QueryError error = visited ? std::move(*failure_) : graph_failure(std::move(visited.error()));
  // The scan lists every id and finds each one's record before its first
  // row: a failure of that listing or check wins over any failure of a row,
  // so on a failure the ids are listed and checked again.
  *counted_ = counted_before_;
  auto listed = GraphStore::label_node_ids_listed_in_txn(txn_.txn(), scan_.label, bound_);
  if (!listed) return std::unexpected(graph_failure(std::move(listed.error())));
  if (*listed) {
    if (auto all = GraphStore::check_listed_nodes_in_txn(txn_.txn(), **listed); !all) {
      return std::unexpected(graph_failure(std::move(all.error())));
    }
    *counted_ += (*listed)->size();
  }
  return std::unexpected(std::move(error));
}

Result<void> seek_index_keys(NodeReads& nodes, TxnRef txn, std::pair<std::uint32_t, std::uint32_t> index,
                             std::span<const PropertyValue> keys, std::optional<std::uint64_t> bound, bool ascending,
                             std::vector<NodeId>& out) {
  std::optional<lumora_graph::IndexLookupReader> reader;
  const std::size_t start = out.size();
  std::size_t runs = 0;
  for (const auto& key : keys) {
    if (key.is<lumora_graph::Null>()) continue;  // a null, node or computed map finds nothing
    const std::size_t before = out.size();
    // Ascending, each key may hold the smallest ids; key by key, only what the keys before left.
    std::optional<std::size_t> limit;
    if (bound) limit = as_size(*bound - (ascending ? 0 : std::min<std::uint64_t>(*bound, before - start)));
    if (auto read = nodes.seek_index_key(txn, index, key, limit, reader, out); !read) return read;
    if (out.size() > before) ++runs;
    if (!ascending && bound && out.size() - start >= *bound) break;
  }
  if (ascending && runs > 1) ascending_within(out, start, bound);
  return {};
}

RowStreamPtr stream_index_seek(StatementParts parts, TxnRef txn, const ir::IndexSeek& seek, std::span<const Row> input,
                               ExecutionGuard& guard, std::optional<std::uint64_t> budget,
                               std::span<Row> takeable) {
  return std::make_unique<IndexSeekLeaf>(parts, txn, seek, input, guard, budget, takeable);
}

RowStreamPtr stream_index_range_seek(StatementParts parts, TxnRef txn, const ir::IndexRangeSeek& seek,
                                     std::span<const Row> input, ExecutionGuard& guard) {
  return std::make_unique<RangeSeekLeaf>(parts, txn, seek, input, guard);
}

RowStreamPtr stream_edge_type_scan(StatementParts parts, TxnRef txn, const ir::EdgeTypeScan& scan,
                                   std::span<const Row> input, ExecutionGuard& guard) {
  return std::make_unique<EdgeTypeScanLeaf>(parts, txn, scan, input, guard);
}

}  // namespace lumora_query::exec
