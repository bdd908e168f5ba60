#include "exec/var_expand.h"

namespace lumora_query::exec {

Result<std::vector<Row>> expand_variable_row(ExecutorCore&, TxnRef, const Row&, const ir::VarExpand&,
                                             ExecutionGuard&) {
  not_built_yet("variable-length relationships");
}

Result<std::optional<Row>> match_bound_rel_list_row(ExecutorCore&, TxnRef, const Row&, const ir::MatchRelList&,
                                                    ExecutionGuard&) {
  not_built_yet("variable-length relationships");
}

}  // namespace lumora_query::exec
