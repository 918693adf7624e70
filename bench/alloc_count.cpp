/*
 * Replaces global operator new and delete with malloc and free, adding one to a counter per
 * allocation request.
 */
#include "alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t allocs = 0;
}

namespace vormel {
std::size_t allocCount() { return allocs; }
}  // namespace vormel

void* operator new(std::size_t n) {
  allocs++;
  // malloc(0) may return null, which would throw here, so zero bytes become one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
