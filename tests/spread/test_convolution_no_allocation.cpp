// The convolutions run for every piece of yield in every fit step: none of them may allocate.
// The global allocation functions of this test program count their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "convolution_fixture.hpp"
#include "spread/whole_convolution.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements below pair malloc with free on purpose; GCC cannot see that through the
// inlined standard allocators and would warn at every container's deallocation.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vyk::testing {
namespace {

TEST_F(ConvolutionTest, NoRoutineAllocates) {
    allocate_latent();
    table(1, 10, [](int r) { return 12.0f + static_cast<float>(r); });
    secondary_arrays.sublayer_channel(2) = gain * 400.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 8.0f;
    {
        // The counter sees allocations at all.
        const long start = allocations.load();
        std::vector<float> probe(100, 1.0f);
        ASSERT_GT(allocations.load(), start);
        ASSERT_EQ(probe[99], 1.0f);
    }
    const long before = allocations.load();
    for (int n = 100; n <= 390; n += 10) {
        piece(1, n, 2000.0f - static_cast<float>(n), 1.0f);
        convolute_gauss(1, 1, 2);
        piece(1, n, 2000.0f - static_cast<float>(n), 1.0f);
        convolute_gamma(1, 2, 2);
        piece(1, n, 0.0f, 1.0f);
        convolute_gauss_channels(1, 2000.0f - static_cast<float>(n), 3);
    }
    secondary_arrays.totspc(200, 1) = 1.0f;
    for (int mode : {0, 1, -1}) convolute_spectrum(mode);
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.01f;
    for (int mode : {0, 1}) convolute_spectrum(mode);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_GT(counts_moments().area, 0.0);
}

}  // namespace
}  // namespace vyk::testing
