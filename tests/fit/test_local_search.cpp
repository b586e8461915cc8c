// The local search on the program's own two-layer sample: which spectra a geometry-parameter
// search simulates, the relaxation's number of sweeps and the steps it leaves alone, and the
// progress line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fit/anneal_sample.hpp"
#include "fit/local_search.hpp"
#include "fit/local_sweep.hpp"
#include "support/search_progress.hpp"
#include "util/fortran_io.hpp"
#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"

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

// A search of the yield factor of spectrum 2 simulates, at every evaluation, spectrum 2 and the
// spectra linked to it, and keeps the stored merit of spectrum 1.
TEST(LocalSweep, GeometryParameterOfSpectrumTwoSimulatesOnlySpectrumTwoAndItsLinks) {
    const struct Case {
        const char* what;
        int spectra;
        int simulated;  // spectra simulated per evaluation
    } cases[] = {
        {"two spectra, not linked", 2, 1},
        {"a third spectrum linked to the second", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x', c.spectra);
        ASSERT_EQ(dimension_counts.ngeom(1), c.spectra);
        reset_random_state();
        sample.make_noisy_data();
        // A fit scores every spectrum against counts: the others measure their simulation.
        for (int g = 2; g <= c.spectra; ++g)
            for (int ch = 1; ch <= model.kind.nchannels(g); ++ch)
                secondary_arrays.data(ch, g) = secondary_arrays.totspc(ch, g);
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
        EXPECT_EQ(merit_settings.spectra_simulated - spectra, c.simulated * evaluated);
        EXPECT_EQ(model.merit.chig(1), chig1);
        EXPECT_EQ(model.geo.exp_par(ExpPar::yield_factor, 1), yield1);
    }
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

// The eight stopping coefficients of the gold row searched with steps three times their
// values, so that one step down from a start crosses zero: every point the searches keep is
// positive, and some coefficient moved.
TEST(LocalSweep, StoppingCoefficientsNeverChangeSign) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    sample.make_noisy_data();
    fit_nothing();
    sample.start_from_profile(true_profile);
    StoppingOptions& so = stopping_options;
    so.flag_fit_stop = true;
    so.fit_stop_geo = 1;
    so.fit_stop_kind = 1;
    so.fit_stop_slot = 1;
    ASSERT_EQ(secondary_arrays.stop_model(1, 1, 1), StopModel::zbl2000);
    float start[9] = {}, step[9] = {};
    for (int k = 1; k <= 8; ++k) {
        start[k] = std::abs(secondary_arrays.mcoeff(1, 1, 1, k));
        if (start[k] == 0.0f) start[k] = 0.5f;
        secondary_arrays.mcoeff(1, 1, 1, k) = start[k];
        step[k] = 3.0f * start[k];
        model.stop.dmcoeff(k) = step[k];
    }
    const long long merits = fit_state.search_merits;
    float chi = run_state.best_chi2;
    local_sweep(chi);
    EXPECT_GE(fit_state.search_merits - merits, 8 * 4);  // every coefficient searched
    int moved = 0;
    for (int k = 1; k <= 8; ++k) {
        const float v = secondary_arrays.mcoeff(1, 1, 1, k);
        EXPECT_GT(v, 0.0f) << "coefficient " << k;
        EXPECT_GT(model.stop.dmcoeff(k), 0.0f) << "coefficient " << k;
        moved += v != start[k];
    }
    EXPECT_GT(moved, 0);
}

// The fitted cross-section curve of gold in spectrum 1 (gold scatters by Rutherford here, so
// the points change no simulation): only points within the window and at or below the beam
// energy (2000 keV) are searched; a searched point with a merit that does not depend on it
// ends with a quarter of its step, one outside keeps its value and its step. The point at
// 0.05 with step 0.1 shows the floor of the bound: the search stepped it to 1e-20, not below
// zero, and came back by one step.
TEST(LocalSweep, CrossSectionPointsOutsideTheWindowAreNotSearched) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    sample.make_noisy_data();
    fit_nothing();
    sample.start_from_profile(true_profile);
    XsecArrays& xs = model.xs;
    ASSERT_FALSE(xs.flag_nonruth(1, 1));
    GeoKeywordState& gk = geo_keys;
    gk.flag_fit_sigma = true;
    gk.sigma_fit_element = 1;
    gk.sigma_fit_geometry = 1;
    gk.sigma_fit_emin = 900.0f;
    gk.sigma_fit_emax = 2600.0f;
    fit_state.flag_sweep_sigma = true;
    ASSERT_EQ(geometry_setup.e0_max, 2000.0f);
    const struct Point {
        float energy, value;
        bool searched;
    } points[] = {
        {500.0f, 1.0f, false},    // below the window
        {1000.0f, 1.0f, true},
        {1500.0f, 0.05f, true},   // the step is larger than the value
        {2500.0f, 1.0f, false},   // in the window, above the beam energy
        {3000.0f, 1.0f, false},   // above the window
    };
    const int n = 5;
    xs.nnr(1, 1) = n;
    for (int p = 1; p <= n; ++p) {
        xs.xnr(p, 1, 1) = points[p - 1].energy;
        xs.ynr(p, 1, 1) = points[p - 1].value;
        xs.dynr(p, 1) = 0.1f;
    }
    float chi = run_state.best_chi2;
    local_sweep(chi);
    for (int p = 1; p <= n; ++p) {
        SCOPED_TRACE(p);
        const Point& q = points[p - 1];
        if (!q.searched) {
            EXPECT_EQ(xs.ynr(p, 1, 1), q.value);
            EXPECT_EQ(xs.dynr(p, 1), 0.1f);
            continue;
        }
        EXPECT_FLOAT_EQ(xs.dynr(p, 1), 0.025f);
        EXPECT_FLOAT_EQ(xs.ynr(p, 1, 1), q.value >= 0.1f ? q.value : 0.1f);
    }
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

// A search in which nothing is fitted: the first sweep changes nothing and ends it; the
// progress line is written before it (the start from a profile) and after it, each to the
// screen and the log (one stream here), and the figure of merit stays.
TEST(LocalSearch, NothingFittedEndsAfterOneSweep) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    sample.make_noisy_data();
    fit_nothing();
    sample.start_from_profile(true_profile);
    const float start = run_state.best_chi2;
    const long long sweeps = fit_state.search_sweeps;
    local_grid_search();
    EXPECT_EQ(fit_state.search_sweeps - sweeps, 1);
    EXPECT_EQ(run_state.best_chi2, start);
    const std::vector<double> lines = testing::search_progress(sample.screen());
    ASSERT_EQ(lines.size(), 4u) << sample.screen();
    for (double v : lines) EXPECT_FLOAT_EQ(static_cast<float>(v), std::stof(fmt_e(start, 11, 4)));
    EXPECT_TRUE(fit_state.flag_sweep_sigma);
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
