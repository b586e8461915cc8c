// Counting replacements of the C allocation functions (which operator new calls too), for a
// test program that checks that some work allocates nothing. They count only while
// allocations_of runs its work, so the rest of the program is unaffected.
//
// The replacements are definitions: include this header in exactly one source file of a test
// program.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);
}

namespace vyk::testing::counting_allocator {

inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};

inline void count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vyk::testing::counting_allocator

extern "C" {
void* malloc(std::size_t n) {
    vyk::testing::counting_allocator::count();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    vyk::testing::counting_allocator::count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    vyk::testing::counting_allocator::count();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    vyk::testing::counting_allocator::count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    vyk::testing::counting_allocator::count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    vyk::testing::counting_allocator::count();
    void* q = __libc_memalign(alignment, n);
    if (q == nullptr) return ENOMEM;
    *p = q;
    return 0;
}
}

namespace vyk::testing {

// Allocations made by f.
template <class F>
long allocations_of(F&& f) {
    using namespace counting_allocator;
    struct Window {
        Window() { counting = true; }
        ~Window() { counting = false; }
    };
    const long before = allocations.load();
    {
        Window w;
        f();
    }
    return allocations.load() - before;
}

}  // namespace vyk::testing
