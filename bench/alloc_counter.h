#pragma once
// Heap allocations made by this process so far (every operator new), for the no-allocation budgets.
#include <cstddef>

namespace vormel::bench {
size_t allocCount();
}
