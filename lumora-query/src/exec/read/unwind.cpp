// UNWIND: one row per list element, elements keeping their identity (a node
// stays a node binding, so later property reads go to the store).

#include <fmt/format.h>

#include <limits>

#include "exec/run/clause_streams.h"
#include "exec/expr/expr_rules.h"
#include "exec/write/write_clauses.h"
#include "values/scalar_fns.h"

namespace lumora_query::exec {
namespace {

using Item = std::optional<Result<Row>>;
using ParamValue = ast::ReturnExpr::ParamValue;

// A list parameter as UNWIND's source: read in place, one element per row,
// never made into a list of values first.
const ParamValue* param_list(const ast::ReturnExpr& expr) {
  const auto* param = expr.as<ParamValue>();
  return param != nullptr && param->value->is<lumora_graph::PropertyList>() ? param : nullptr;
}

class UnwindStream final : public RowStream {
 public:
  UnwindStream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::UnwindClause& clause,
               ExecutionGuard& guard)
      : input_(std::move(input)), eval_(eval), txn_(txn), clause_(clause), guard_(guard),
        range_call_(range_call(clause.source.expr)), param_list_(param_list(clause.source.expr)) {}

  // A chain of clauses pulls through here once per clause: the work is done
  // in take(), so that little more than the pulled item is on the stack while
  // the clauses before run.
  Item next() override {
    for (;;) {
      const bool pull = !done_ && !(row_ && next_ < size_);
      Item item = pull ? input_->next() : Item();
      if (take(item, pull)) return item;
    }
  }

 private:
  // Makes `item` what next() returns: the next element's row, or (when
  // `pulled`) what the input gave. False when `item` started a list, whose
  // rows come next.
  [[gnu::noinline]] bool take(Item& item, bool pulled) {
    if (!pulled) {
      if (done_) return true;
      if (auto ok = guard_.step(weight_); !ok) return stop(item, std::move(ok.error()));
      auto element = binding_at(next_);
      if (!element) return stop(item, std::move(element.error()));
      ++next_;
      Row copy = *row_;
      copy.insert_or_assign(clause_.var, std::move(*element));
      item = Result<Row>(std::move(copy));
      return true;
    }
    row_.reset();
    if (!item) return true;
    if (!*item) return stop(item, std::move(item->error()));
    if (auto ok = start(std::move(**item)); !ok) return stop(item, std::move(ok.error()));
    item.reset();
    return false;
  }

  // Evaluates the list for `row`; a null list gives no rows.
  Result<void> start(Row row) {
    range_.reset();
    list_.clear();
    next_ = 0;
    size_ = 0;
    if (param_list_ != nullptr) {
      const auto* list = param_list_->value->get_if<lumora_graph::PropertyList>();
      size_ = list->size();
      // Its rows share one block, made once however many input rows unwind the list.
      if (!param_rows_ && size_ <= std::numeric_limits<std::uint32_t>::max()) {
        param_rows_.emplace(param_list_->value, list);
      }
    } else if (range_call_ != nullptr) {
      std::vector<Value> args;
      for (const ast::ReturnExpr& arg : range_call_->args) {
        auto value = eval_.eval_return_expr(txn_, arg, row, guard_);
        if (!value) return std::unexpected(std::move(value.error()));
        args.push_back(std::move(*value));
      }
      auto range = scalar_fns::range_of(args);
      if (!range) return std::unexpected(std::move(range.error()));
      range_ = *range;
      size_ = static_cast<std::size_t>(range->count);
    } else {
      auto source = eval_.eval_return_expr(txn_, clause_.source.expr, row, guard_);
      if (!source) return std::unexpected(std::move(source.error()));
      if (source->is_null()) return {};
      // A stored list reads as the list it holds.
      if (const auto* stored = source->stored(); stored && stored->is<lumora_graph::PropertyList>()) {
        source = lift(*stored);
      }
      auto* list = std::get_if<ValueList>(&source->payload());  // mutable: the list is moved, not copied
      if (list == nullptr) {
        return std::unexpected(QueryError::type(fmt::format("UNWIND needs a list, got {}", source->debug_text())));
      }
      list_ = std::move(*list);
      size_ = list_.size();
    }
    weight_ = row_weight(row);  // each element copies the row
    row_ = std::move(row);
    return {};
  }

  // The element at `index` of the list being unwound.
  Result<Value> element_at(std::size_t index) {
    if (range_) return Value(PropertyValue(range_->at(index)));
    if (param_list_ == nullptr) return list_[index];
    // Evaluated as the element's own literal would be; the node shares the list.
    const auto& items = *param_list_->value->get_if<lumora_graph::PropertyList>();
    const ast::ReturnExpr element(ParamValue{{param_list_->value, &items[index]}});
    return eval_.eval_return_expr(txn_, element, *row_, guard_);
  }

  // The binding of the element at `index`. A parameter row of scalars is
  // bound in place, with the steps its evaluation would count: one for the
  // expression, then its size as the weight of the map it makes.
  Result<Binding> binding_at(std::size_t index) {
    if (param_list_ != nullptr) {
      const auto& items = *param_list_->value->get_if<lumora_graph::PropertyList>();
      const auto* map = items[index].get_if<lumora_graph::PropertyMap>();
      if (map != nullptr && std::ranges::all_of(*map, [](const auto& entry) {
            return entry.second.tag() <= PropertyValue::Tag::String;
          })) {
        if (auto ok = guard_.step(); !ok) return std::unexpected(std::move(ok.error()));
        if (!map->empty()) {
          if (auto ok = guard_.step(map->size()); !ok) return std::unexpected(std::move(ok.error()));
        }
        if (param_rows_) return param_rows_->row(index);
        return Binding(Binding::ParamMap{param_list_->value, map});
      }
    }
    auto element = element_at(index);
    if (!element) return std::unexpected(std::move(element.error()));
    return value_to_binding_restore(std::move(*element));
  }

  bool stop(Item& item, QueryError error) {
    done_ = true;
    item = Result<Row>(std::unexpected(std::move(error)));
    return true;
  }

  RowStreamPtr input_;
  ExprEval& eval_;
  TxnRef txn_;
  const ast::UnwindClause& clause_;
  ExecutionGuard& guard_;
  const ast::ReturnExpr::Call* range_call_;
  const ParamValue* param_list_;
  std::optional<Binding::ParamRows> param_rows_;  // the parameter list's rows, once unwound
  std::optional<Row> row_;  // the input row being unwound
  std::optional<scalar_fns::IntRange> range_;
  ValueList list_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
  std::uint64_t weight_ = 1;
  bool done_ = false;
};

}  // namespace

RowStreamPtr unwind_stream(RowStreamPtr input, ExprEval& eval, TxnRef txn, const ast::UnwindClause& clause,
                           ExecutionGuard& guard) {
  return std::make_unique<UnwindStream>(std::move(input), eval, txn, clause, guard);
}

Result<std::vector<Row>> unwind_rows(ExprEval& eval, TxnRef txn, const ast::UnwindClause& clause,
                                     const std::vector<Row>& rows, ExecutionGuard& guard) {
  auto stream = unwind_stream(owned_rows_stream(rows), eval, txn, clause, guard);
  return collect_rows(*stream, std::nullopt, guard);
}

}  // namespace lumora_query::exec
