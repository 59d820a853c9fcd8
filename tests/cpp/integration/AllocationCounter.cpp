/*
 * Replaces the global operator new and delete so that every scalar or array allocation bumps an
 * atomic counter, which alloccount::allocations() reads. Zero-byte requests ask malloc for one
 * byte. Every delete form, sized ones included, releases memory with free.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> counter{0};
}

namespace alloccount {
std::size_t allocations() { return counter.load(); }
}

void* operator new(std::size_t size) {
    counter.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
