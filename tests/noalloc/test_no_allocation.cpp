// A simulation runs for every trial of every fit: once a sample is set up, neither simulating
// its spectra nor scoring them may allocate memory. This program replaces the C allocation
// functions (which operator new also calls) with counting ones; they count only while a
// check is on, so the rest of the test program is unaffected.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    count();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    count();
    void* q = __libc_memalign(alignment, n);
    if (q == nullptr) return ENOMEM;
    *p = q;
    return 0;
}
}

namespace vyk::testing {
namespace {

using bench::BenchSample;
using bench::SampleKind;

// Keeps an allocation from being optimised away.
void keep(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Allocations made by f.
template <class F>
long allocations_of(F&& f) {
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

TEST(NoAllocation, CounterSeesEveryAllocationFunction) {
    EXPECT_GE(allocations_of([] {
                  std::vector<float> v(100, 1.0f);
                  keep(v.data());
              }),
              1);
    EXPECT_GE(allocations_of([] {
                  void* p = std::calloc(10, sizeof(float));
                  keep(p);
                  std::free(p);
              }),
              1);
    EXPECT_EQ(allocations_of([] {}), 0);
}

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
};

class NoAllocationInSimulation : public ::testing::TestWithParam<Case> {};

TEST_P(NoAllocationInSimulation, SimulationAndMeritAllocateNothing) {
    const Case c = GetParam();
    std::unique_ptr<BenchSample> sample;
    try {
        sample = std::make_unique<BenchSample>(c.kind, c.mode, VYK_FIXTURES,
                                               std::string(VYK_BIN) + "/", false);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    try {
        // The first simulation after the set-up, then two more.
        EXPECT_EQ(allocations_of([] { simulate_all_spectra(); }), 0) << "first simulation";
        EXPECT_GT(BenchSample::spectrum_sum(), 0.0);
        EXPECT_EQ(allocations_of([] {
                      for (int i = 0; i < 2; ++i) {
                          BenchSample::flag_all();
                          simulate_all_spectra();
                      }
                  }),
                  0)
            << "repeated simulation";

        // Figure of merit against fit data, then after a fit's move of the first layer.
        BenchSample::fit_data_from_simulation();
        float chi2 = -1.0f;
        EXPECT_EQ(allocations_of([&] { fit_merit(chi2); }), 0) << "figure of merit";
        EXPECT_GT(chi2, 0.0f);
        BenchSample::move_first_layer(1.2f);
        EXPECT_EQ(allocations_of([&] { fit_merit(chi2); }), 0) << "figure of merit after a move";
        EXPECT_GT(chi2, 0.0f);
    } catch (const RunStop& s) {
        FAIL() << s.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, NoAllocationInSimulation,
                         ::testing::Values(Case{"AuSi_mode1", SampleKind::au_si, 1},
                                           Case{"AuSi_mode2", SampleKind::au_si, 2},
                                           Case{"Layers3_mode1", SampleKind::layers3, 1},
                                           Case{"Layers3_mode2", SampleKind::layers3, 2}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vyk::testing
