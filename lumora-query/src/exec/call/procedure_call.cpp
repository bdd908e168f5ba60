/*
 * Takes a CALL from its name to its result rows. The name is looked up among the built-in
 * procedures first, then with the options' provider, and the signature found there drives the
 * argument checks, the column names and the projection. Arguments are all evaluated and checked
 * before the procedure runs. The signature then travels with the records, because a yielded column
 * is found by its position among the declared outputs. The standalone statement makes one call on
 * an empty row and then projects, filters and counts each record.
 */
#include "exec/call/procedure_call.h"

#include <algorithm>

#include <fmt/format.h>

#include "check/semantic.h"
#include "lumora_base/debug_format.h"
#include "values/builtin_procedures.h"

namespace lumora_query::exec {
namespace {

// Whether a declared argument type admits `value`. Unknown type names admit
// everything; a stored value and a literal of the same kind both count.
bool type_admits(std::string_view declared, const Value& value) {
  // Null passes for every declared type, with or without a trailing '?', so the marker is simply
  // stripped below.
  if (value.is_null()) return true;
  while (!declared.empty() && declared.back() == '?') declared.remove_suffix(1);
  if (declared.empty()) return true;
  // The view cannot be changed in place, so a copy is upper-cased, ASCII letters only: "integer?"
  // is compared as "INTEGER".
  std::string upper(declared);
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  // A value can carry the same scalar as a stored property or as a literal, so both forms are
  // looked at, and either pointer may be null.
  const auto stored = value.stored();
  const auto* literal = value.get_if<Literal>();
  const auto is_int = (stored != nullptr && stored->is<std::int64_t>()) ||
                      (literal != nullptr && literal->is<Literal::Int>());
  const auto is_float = (stored != nullptr && stored->is<double>()) ||
                        (literal != nullptr && literal->is<Literal::Float>());
  // Widening goes one way: the integer 5 is admitted for FLOAT, but 5.0 is not for INTEGER. The
  // value itself is passed on unconverted.
  if (upper == "FLOAT" || upper == "NUMBER") return is_int || is_float;
  if (upper == "INTEGER") return is_int;
  if (upper == "STRING") {
    return (stored != nullptr && stored->is<std::string>()) || (literal != nullptr && literal->is<Literal::String>());
  }
  if (upper == "BOOLEAN") {
    return (stored != nullptr && stored->is<bool>()) || (literal != nullptr && literal->is<Literal::Bool>());
  }
  return true;
}

}  // namespace

Result<std::vector<Value>> eval_call_args(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                          const ProcedureSignature& signature, const Row& row, ExecutionGuard& guard) {
  std::vector<Value> values;
  // No argument list differs from an empty one: without parentheses the declared inputs are looked
  // up by name in the parameters, while an empty list must match a signature with zero inputs.
  if (!call.args) {
    const auto& params = guard.options().params;
    for (const auto& name : signature.inputs) {
      const auto it = params.find(name);
      if (it == params.end()) return std::unexpected(QueryError::missing_param(name));
      values.push_back(property_value_to_value(it->second));
    }
  } else {
    // Counted before any argument is evaluated, so a wrong count is reported ahead of an error
    // inside an argument expression.
    if (call.args->size() != signature.inputs.size()) {
      return std::unexpected(QueryError::semantic(fmt::format("'{}' expects {} argument(s), got {}", call.name,
                                                              signature.inputs.size(), call.args->size())));
    }
    for (const auto& arg : *call.args) {
      auto value = eval.eval_return_expr(txn, arg, row, guard);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
  }
  // A signature may list fewer types than inputs. With three inputs and two types, the third
  // argument goes through unchecked and no index runs past the end.
  const std::size_t checked = std::min({values.size(), signature.inputs.size(), signature.input_types.size()});
  for (std::size_t i = 0; i < checked; ++i) {
    if (type_admits(signature.input_types[i], values[i])) continue;
    return std::unexpected(QueryError::type(fmt::format("'{}' argument '{}' expects {}, got {}", call.name,
                                                        signature.inputs[i], signature.input_types[i],
                                                        values[i].debug_text())));
  }
  return values;
}

Result<ProcedureOutput> call_procedure(ExprEval& eval, TxnRef txn, const ast::CallClause& call, const Row& row,
                                       ExecutionGuard& guard) {
  // A built-in name wins over a provider's procedure of the same name, as the provider is not
  // asked once this matches.
  if (auto builtin = builtin_procedures::signature(call.name)) {
    // The built-in procedures take no arguments; the values are only checked.
    if (auto args = eval_call_args(eval, txn, call, *builtin, row, guard); !args) {
      return std::unexpected(std::move(args.error()));
    }
    auto records = builtin_procedures::call(txn.txn(), call.name);
    if (!records) return std::unexpected(std::move(records.error()));
    return ProcedureOutput{std::move(*builtin), std::move(*records)};
  }
  const auto& provider = guard.options().procedure_provider;
  if (!provider) {
    return std::unexpected(QueryError::semantic(
        fmt::format("procedure '{}' not found -- no procedure provider is configured", call.name)));
  }
  auto signature = provider->signature(call.name);
  if (!signature) return std::unexpected(QueryError::semantic(fmt::format("procedure '{}' not found", call.name)));
  // Refused whether or not the procedure returns a record.
  if (auto known = check::check_yield_columns(*signature, call.yield_items); !known) {
    return std::unexpected(std::move(known.error()));
  }
  // Evaluated only after the YIELD columns are accepted, and before the provider runs, so a bad
  // column or argument fails the statement without the procedure being called.
  auto args = eval_call_args(eval, txn, call, *signature, row, guard);
  if (!args) return std::unexpected(std::move(args.error()));
  auto records = provider->call(call.name, *args);
  if (!records) return std::unexpected(std::move(records.error()));
  return ProcedureOutput{std::move(*signature), std::move(*records)};
}

Result<std::vector<Value>> project_call_row(const ProcedureSignature& signature, const ProcedureRow& record,
                                            const std::optional<ast::CallYield>& yield) {
  const auto* items = yield ? yield->as<ast::CallYield::Items>() : nullptr;
  if (items == nullptr) return record;
  std::vector<Value> values;
  values.reserve(items->columns.size());
  for (const auto& [name, alias] : items->columns) {
    // Looked up by the declared name, not the alias. With outputs a, b, c and the record 1, 2, 3,
    // YIELD c, a gives 3, 1.
    const auto column = std::ranges::find(signature.outputs, name);
    if (column == signature.outputs.end()) {
      return std::unexpected(
          QueryError::semantic(fmt::format("'{}' isn't a declared output of this procedure", name)));
    }
    const auto index = static_cast<std::size_t>(column - signature.outputs.begin());
    // A record that is too short breaks the procedure's own contract, so it is treated as a broken
    // invariant and not as a query error.
    lumora_base::ensure(index < record.size(), "procedure record shorter than its signature");
    values.push_back(record[index]);
  }
  return values;
}

std::vector<std::string> call_columns(const ProcedureSignature& signature, const std::optional<ast::CallYield>& yield) {
  const auto* items = yield ? yield->as<ast::CallYield::Items>() : nullptr;
  if (items == nullptr) return signature.outputs;
  std::vector<std::string> columns;
  // Same item order as project_call_row, which lets callers pair names and values by index.
  for (const auto& [name, alias] : items->columns) columns.push_back(alias ? *alias : name);
  return columns;
}

Result<QueryResult> execute_standalone_call(ExprEval& eval, TxnRef txn, const ast::CallClause& call,
                                            ExecutionGuard& guard) {
  auto output = call_procedure(eval, txn, call, Row{}, guard);
  if (!output) return std::unexpected(std::move(output.error()));
  QueryResult result;
  // Set before the records are read, so a call that produces none still reports its columns.
  result.columns = call_columns(output->signature, call.yield_items);
  const auto* items = call.yield_items ? call.yield_items->as<ast::CallYield::Items>() : nullptr;
  const ast::Expr* where = items != nullptr && items->where_clause ? &**items->where_clause : nullptr;
  const Row blank;  // the rows are copies of it, so that they share one name list
  for (const auto& record : output->records) {
    auto values = project_call_row(output->signature, record, call.yield_items);
    if (!values) return std::unexpected(std::move(values.error()));
    if (where != nullptr) {
      // Built only for a WHERE, and holding just the yielded columns under their final names:
      // after YIELD a AS x the filter sees x, not a. If two items share a name, the later value
      // replaces the earlier one.
      Row row = blank;
      for (std::size_t i = 0; i < std::min(values->size(), result.columns.size()); ++i) {
        row.insert_or_assign(result.columns[i], value_to_binding_restore((*values)[i]));
      }
      auto keep = eval.eval_expr(txn, *where, row, guard);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep != Bool3(true)) continue;  // false and unknown drop the row
    }
    // Moved only after the filter has used the values. Dropped rows never reach the limit check
    // below, and going over the limit fails the statement instead of cutting the result short.
    result.rows.push_back(std::move(*values));
    // The result-row limit holds for a CALL's rows as for a query's.
    if (auto ok = guard.check_result_rows(result.rows.size()); !ok) return std::unexpected(std::move(ok.error()));
  }
  return result;
}

}  // namespace lumora_query::exec
