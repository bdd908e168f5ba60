#pragma once

// The engine's public interface as the storage layer and the graph store use it.

#include "tarn/backends.h"
#include "tarn/builder.h"
#include "tarn/database.h"
#include "tarn/error.h"
#include "tarn/multimap_table.h"
#include "tarn/table.h"
#include "tarn/transactions.h"
#include "tarn/types.h"
