#pragma once

// The engine's public interface as the storage layer and the graph store use it.

#include "db.h"
#include "error.h"
#include "multimap_table.h"
#include "table.h"
#include "transactions.h"
#include "tuple_types.h"
#include "types.h"
#include "tree_store/page_store/backends.h"
