// Counting replacements of the C allocation functions (which operator new calls too), for a
// test program that checks that some work allocates nothing, or no more than a bound. They
// count only while allocations_of or largest_allocation_of runs its work, so the rest of the
// program is unaffected.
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
// While counting: the largest block asked for, and the size above which a request fails as
// when memory runs out (0: none fails).
inline std::atomic<std::size_t> largest{0};
inline std::atomic<std::size_t> refused_above{0};

// Counts a request of n bytes; false when it is to fail.
inline bool count(std::size_t n) {
    if (!counting.load(std::memory_order_relaxed)) return true;
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    const std::size_t cap = refused_above.load(std::memory_order_relaxed);
    return cap == 0 || n <= cap;
}

}  // namespace vyk::testing::counting_allocator

extern "C" {
void* malloc(std::size_t n) {
    if (!vyk::testing::counting_allocator::count(n)) return nullptr;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    if (!vyk::testing::counting_allocator::count(n * size)) return nullptr;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    if (!vyk::testing::counting_allocator::count(n)) return nullptr;
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    if (!vyk::testing::counting_allocator::count(n)) return nullptr;
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    if (!vyk::testing::counting_allocator::count(n)) return nullptr;
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    if (!vyk::testing::counting_allocator::count(n)) return ENOMEM;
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

// The largest block that f asks for, every request above `most` bytes failing as when memory
// runs out (std::bad_alloc from operator new): work whose memory grows with what a line says
// rather than with its length fails instead of taking the machine's memory.
template <class F>
std::size_t largest_allocation_of(F&& f, std::size_t most) {
    using namespace counting_allocator;
    struct Window {
        explicit Window(std::size_t cap) {
            largest = 0;
            refused_above = cap;
            counting = true;
        }
        ~Window() {
            counting = false;
            refused_above = 0;
        }
    };
    {
        Window w(most);
        f();
    }
    return largest.load();
}

}  // namespace vyk::testing
