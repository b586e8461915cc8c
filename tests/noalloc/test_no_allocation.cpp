// A simulation runs for every trial of every fit: once a sample is set up, neither simulating
// its spectra nor scoring them may allocate memory. The C allocation functions of this program
// count their calls while a check is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"
#include "fit/fit_state.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/mcmc_sweep.hpp"
#include "model/structure_settings.hpp"
#include "support/bench_sample_cases.hpp"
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

// A failing case prints as its name, not as the bytes of its fields.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


class NoAllocationInSimulation : public ::testing::TestWithParam<Case> {};

TEST_P(NoAllocationInSimulation, SimulationAndMeritAllocateNothing) {
    const Case c = GetParam();
    std::string error;
    const std::unique_ptr<BenchSample> sample = set_up_bench_sample(c.kind, c.mode, error);
    ASSERT_TRUE(sample) << error;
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
                                                2},
                                           Case{"AuSiSurface_mode1", SampleKind::au_si_surface, 1}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// One sweep of the Markov chain over the thicknesses (its Metropolis tests, keeps and undoes,
// the closing restore and figure of merit) allocates nothing either. The screen goes to a
// stream without a buffer, as the console takes the test lines without allocating.
TEST(NoAllocationInChain, ThicknessSweepAllocatesNothing) {
    std::unique_ptr<BenchSample> sample;
    try {
        sample = std::make_unique<BenchSample>(SampleKind::au_si, 1, VYK_FIXTURES,
                                               std::string(VYK_BIN) + "/", true);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    std::ostream sink(nullptr);
    set_screen_stream(&sink);
    try {
        fit_settings.fit_thickness = 1;
        fit_settings.fit_comp = 0;
        fit_settings.fit_nlayers = 0;
        for (int k = 1; k <= limits.n_geo_params; ++k) model.rough.fit_par(k, 1) = false;
        structure_settings.mcmc_running = true;
        mcmc_state.width_divisor = 1.0f;
        for (int l = 1; l <= model.lay.nlayers(1); ++l) model.lay.sl_thick(l) = 0.01f * model.lay.thick(l, 1);
        float x2 = 0.0f;
        BenchSample::flag_all();
        fit_merit(x2);
        save_state();
        keep_merits();
        mcmc_sweep(x2);  // the first sweep may still size what the later ones reuse
        EXPECT_EQ(allocations_of([&] {
                      for (int i = 0; i < 3; ++i) mcmc_sweep(x2);
                  }),
                  0);
        EXPECT_GT(x2, 0.0f);
    } catch (const RunStop& s) {
        ADD_FAILURE() << s.what();
    }
    structure_settings.mcmc_running = false;
    set_screen_stream(nullptr);
}

}  // namespace
}  // namespace vyk::testing
