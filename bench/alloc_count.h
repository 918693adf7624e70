#pragma once
// Heap allocations made by this process so far (operator new is counted in alloc_count.cpp).
#include <cstddef>

namespace vormel {
std::size_t allocCount();
}
