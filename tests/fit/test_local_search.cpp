// The local search on the program's own two-layer sample: which spectra a geometry-parameter
// search simulates, the relaxation's number of sweeps and the steps it leaves alone, and the
// progress line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fit/anneal_sample.hpp"
#include "fit/local_search.hpp"
#include "fit/local_sweep.hpp"
#include "model/model_codes.hpp"

namespace vyk::test {
namespace {

using testing::AnnealSample;
using testing::Profile;
using testing::true_profile;

void fit_nothing() {
    fit_settings.fit_thickness = 0;
    fit_settings.fit_comp = 0;
    for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, g) = false;
}

TEST(LocalSweep, GeometryParameterOfSpectrumTwoSimulatesOnlySpectrumTwo) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x', 2);
    ASSERT_EQ(dimension_counts.ngeom(1), 2);
    reset_random_state();
    sample.make_noisy_data();
    fit_nothing();
    model.rough.fit_par(ExpPar::yield_factor, 2) = true;
    Profile start = true_profile;
    start[0].thick *= 1.3;
    sample.start_from_profile(start);
    model.fitv.vpar(ExpPar::yield_factor, 2) = 0.1f * model.geo.exp_par(ExpPar::yield_factor, 2);
    const float chig1 = model.merit.chig(1);
    const float yield1 = model.geo.exp_par(ExpPar::yield_factor, 1);
    const long long spectra = merit_settings.spectra_simulated;
    const long long merits = fit_state.search_merits;
    float chi = run_state.best_chi2;
    local_sweep(chi);
    const long long evaluated = fit_state.search_merits - merits;
    EXPECT_GE(evaluated, 4);  // one line search: start, first change, repeat, final change
    EXPECT_EQ(merit_settings.spectra_simulated - spectra, evaluated);
    EXPECT_EQ(model.merit.chig(1), chig1);
    EXPECT_EQ(model.geo.exp_par(ExpPar::yield_factor, 1), yield1);
}

TEST(LocalSweep, NothingFittedEvaluatesNothing) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    sample.make_noisy_data();
    fit_nothing();
    sample.start_from_profile(true_profile);
    const long long merits = fit_state.search_merits;
    float chi = 123.0f;
    local_sweep(chi);
    EXPECT_EQ(fit_state.search_merits, merits);
    EXPECT_EQ(chi, 123.0f);
}

// A deviate script whose uniform deviates are all u.
struct FixedUniform : DeviateScript {
    float u;
    explicit FixedUniform(float v) : u(v) {}
    float uniform() override { return u; }
    float gauss() override { return 0.0f; }
};

TEST(LocalRelax, SweepsStepsAndTolerance) {
    struct Case {
        const char* what;
        float u;
        bool converged_start;  // start from the result of a full search
        int least, most;       // sweeps
    };
    const Case cases[] = {
        {"u = 0: two sweeps", 0.0f, false, 2, 2},
        {"u near 1: at most six", 0.99999994f, false, 2, 6},
        {"a first sweep within 1 %: one", 0.99999994f, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
        reset_random_state();
        sample.make_noisy_data();
        for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
            for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, g) = false;
        Profile start = true_profile;
        start[0].thick *= 0.6;
        start[1].thick *= 1.3;
        if (c.converged_start) {
            sample.search(start);
        } else {
            sample.start_from_profile(start);
        }
        fit_settings.sa_tol2 = 0.001f;  // below 0.01: the relaxation's tolerance is 0.01
        for (int k = 1; k <= 8; ++k) model.stop.dmcoeff(k) = 0.5f * static_cast<float>(k);
        fit_state.flag_sweep_sigma = true;
        const long long sweeps = fit_state.search_sweeps;
        FixedUniform script(c.u);
        set_deviate_script(&script);
        local_relax();
        set_deviate_script(nullptr);
        const long long n = fit_state.search_sweeps - sweeps;
        EXPECT_GE(n, c.least);
        EXPECT_LE(n, c.most);
        EXPECT_FALSE(fit_state.flag_sweep_sigma);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(model.stop.dmcoeff(k), 0.5f * static_cast<float>(k)) << k;
    }
}

TEST(LocalSearch, ProgressLine) {
    std::ostringstream out;
    set_screen_stream(&out);
    float x = 12.345f;
    write_search_progress(x);
    set_screen_stream(nullptr);
    EXPECT_EQ(out.str(), "X2 =  0.1235E+02\n");
}

}  // namespace
}  // namespace vyk::test
