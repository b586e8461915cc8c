// A simulation runs for every trial of every fit: once a sample is set up, neither simulating
// its spectra nor scoring them may allocate memory. The C allocation functions of this program
// count their calls while a check is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"
#include "support/counting_allocator.hpp"

namespace vyk::testing {
namespace {

using bench::BenchSample;
using bench::SampleKind;

// Keeps an allocation from being optimised away.
void keep(void* p) { asm volatile("" : : "g"(p) : "memory"); }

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
                                           Case{"Layers3_mode2", SampleKind::layers3, 2},
                                           Case{"AuSi2048_mode2", SampleKind::au_si_2048, 2},
                                           Case{"TiO2NiSi2048_mode2", SampleKind::tio2_ni_si,
                                                2}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vyk::testing
