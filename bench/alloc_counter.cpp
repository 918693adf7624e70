// Counts every operator new of the benchmark process; the sized and aligned forms all end up here.
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
size_t g_allocs = 0;
}

namespace vormel::bench {
size_t allocCount() { return g_allocs; }
}  // namespace vormel::bench

void* operator new(std::size_t n) {
  g_allocs++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
