// The SIMS forward model and its inverse against closed forms (a layer's edges smoothed by a
// Gaussian depth resolution are error functions; the inverse of c (1 + c) is a root of a
// quadratic), and the SIMS kernel on a small sample: its spectrum, the log mode, the latent
// per-layer profiles and the concentration file of the final simulation.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/prescan_structure.hpp"
#include "model/batch_tables.hpp"
#include "sim/sims_response.hpp"
#include "sim/sims_spectrum.hpp"
#include "technique_fixture.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

constexpr double fwhm_per_sigma = 2.354820045;

// Signal of the forward model at depth z, interpolated between bin centres.
double signal_at(double z) {
    const SimsState& S = sims_state;
    for (int k = 1; k < S.ny_sims; ++k)
        if (S.yield_depth[k - 1] <= z && z <= S.yield_depth[k]) {
            const double t = (z - S.yield_depth[k - 1]) / (S.yield_depth[k] - S.yield_depth[k - 1]);
            return S.yield_signal[k - 1] + t * (S.yield_signal[k] - S.yield_signal[k - 1]);
        }
    return std::nan("");
}

// Back edge at depth d of a unit layer smoothed with a Gaussian of FWHM w.
double back_edge(double z, double d, double w) {
    const double s = w / fwhm_per_sigma;
    return 0.5 * std::erfc((z - d) / (s * std::sqrt(2.0)));
}

const std::vector<float> unit_c = {0.0f, 1.0f}, unit_s = {1.0f, 1.0f};

void forward(float W, float V, float b, std::vector<float> t, std::vector<float> p) {
    SimsState& S = sims_state;
    S.nlay_sims = static_cast<int>(t.size());
    S.fwhm0_sims = W;
    S.fwhm1_sims = V;
    S.step_sims = b;
    S.yfactor_sims = 1.0f;
    sims_yield(t, p, unit_c, unit_s);
}

class Sims : public TechniqueModel {};

TEST_F(Sims, LayerEdgesAreErrorFunctions) {
    forward(10.0f, 0.0f, 2.5f, {100.0f}, {1.0f});
    for (double z : {90.0, 100.0, 110.0})
        EXPECT_NEAR(signal_at(z), back_edge(z, 100.0, 10.0), 0.005) << z;
    EXPECT_NEAR(signal_at(90.0), 0.99073, 0.005);
    EXPECT_NEAR(signal_at(110.0), 0.00927, 0.005);
    EXPECT_NEAR(signal_at(50.0), 1.0, 1e-4);
    // The front edge: half the plateau at the surface.
    EXPECT_NEAR(signal_at(0.0), 0.5, 0.005);
}

TEST_F(Sims, GrowingResolutionWidensTheBackEdge) {
    const float V = 0.05f;  // FWHM 10 + 100 V = 15 nm at the back edge
    forward(10.0f, V, 2.5f, {100.0f}, {1.0f});
    for (double z : {90.0, 100.0, 110.0})
        EXPECT_NEAR(signal_at(z), back_edge(z, 100.0, 10.0 + 100.0 * V), 0.01) << z;
    EXPECT_GT(signal_at(110.0), back_edge(110.0, 100.0, 10.0) + 0.03);
}

TEST_F(Sims, EmptyAndUnsmoothedProfiles) {
    forward(10.0f, 0.0f, 2.5f, {}, {});
    for (int k = 0; k < sims_state.ny_sims; ++k) EXPECT_EQ(sims_state.yield_signal[k], 0.0f);
    // No width: the bin means of the layer as they are.
    forward(0.0f, 0.0f, 1.0f, {10.0f, 10.0f}, {0.3f, 0.0f});
    EXPECT_NEAR(signal_at(5.0), 0.3, 1e-6);
    EXPECT_NEAR(signal_at(15.0), 0.0, 1e-6);
    // A step that is not positive gives no profile.
    forward(0.0f, 0.0f, 0.0f, {10.0f}, {1.0f});
    EXPECT_EQ(sims_state.ny_sims, 0);
}

TEST_F(Sims, LongProfileKeepsItsGridBound) {
    forward(4.0f, 0.0f, 1.0f, {20000.0f}, {1.0f});
    EXPECT_EQ(sims_state.ny_sims, sims_max_points);
    EXPECT_NEAR(signal_at(5000.0), 1.0, 1e-4);
}

TEST_F(Sims, SensitivityOnePlusConcentration) {
    // Parametric table with a1 = a2 = 1: signal c (1 + c); the inverse of 0.3 is the root of
    // c^2 + c - 0.3.
    std::vector<float> c(101), s(101);
    for (int k = 0; k < 101; ++k) {
        c[k] = k < 100 ? k / 100.0f : 1.0f;
        s[k] = 1.0f + c[k];
    }
    sims_state.yfactor_sims = 1.0f;
    const std::vector<float> v = {0.3f, 0.0f, 3.0f};
    ASSERT_TRUE(sims_response(v, c, s));
    const double root = (-1.0 + std::sqrt(1.0 + 4.0 * 0.3)) / 2.0;
    EXPECT_NEAR(sims_state.concentration[0], root, 1e-4);
    EXPECT_NEAR(root, 0.24162, 1e-5);
    EXPECT_EQ(sims_state.concentration[1], 0.0f);
    // Above the last signal (2 at c = 1) the last segment goes on: slope 0.01 / 0.0399.
    const double slope = 0.01 / (2.0 - 0.99 * 1.99);
    EXPECT_NEAR(sims_state.concentration[2], 1.0 + (3.0 - 2.0) * slope, 1e-3);

    // Forward: a concentration of 0.5 everywhere gives 0.5 x 1.5.
    sims_state.nlay_sims = 1;
    sims_state.fwhm0_sims = 0.0f;
    sims_state.fwhm1_sims = 0.0f;
    sims_state.step_sims = 1.0f;
    const std::vector<float> t = {10.0f}, p = {0.5f};
    sims_yield(t, p, c, s);
    EXPECT_NEAR(signal_at(5.0), 0.75, 1e-5);
}

TEST_F(Sims, TablesThatCannotBeInverted) {
    std::ostringstream screen_out;
    set_screen_stream(&screen_out);
    sims_state.yfactor_sims = 1.0f;
    const std::vector<float> v = {0.1f, 0.2f};
    struct Case {
        const char* what;
        std::vector<float> c, s;
    };
    const Case cases[] = {
        {"rises, then falls", {0.0f, 0.5f, 1.0f}, {1.0f, 1.0f, 0.1f}},
        {"falls only", {0.1f, 0.5f, 1.0f}, {10.0f, 1.0f, 0.1f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        screen_out.str("");
        EXPECT_FALSE(sims_response(v, k.c, k.s));
        EXPECT_NE(screen_out.str().find("SIMS response function ambiguous"), std::string::npos);
        for (float x : sims_state.concentration) EXPECT_EQ(x, 0.0f);
    }
    set_screen_stream(nullptr);
}

TEST_F(Sims, ValuesBelowTheTableAndLevelSegments) {
    sims_state.yfactor_sims = 1.0f;
    // Signal table 0.2, 0.4, 0.4, 0.8 at c = 0.1, 0.2, 0.3, 0.4 (a level segment).
    const std::vector<float> c = {0.1f, 0.2f, 0.3f, 0.4f}, s = {2.0f, 2.0f, 4.0f / 3.0f, 2.0f};
    const std::vector<float> v = {0.1f, 0.3f, 0.4f, 0.6f};
    ASSERT_TRUE(sims_response(v, c, s));
    EXPECT_NEAR(sims_state.concentration[0], 0.05, 1e-6);  // first segment extended down
    EXPECT_NEAR(sims_state.concentration[1], 0.15, 1e-6);  // larger values are not disturbed
    EXPECT_TRUE(std::isfinite(sims_state.concentration[2]));
    EXPECT_NEAR(sims_state.concentration[3], 0.35, 1e-6);
    // One-point table: c(1) for every non-zero value.
    const std::vector<float> c1 = {0.5f}, s1 = {1.0f};
    ASSERT_TRUE(sims_response(v, c1, s1));
    for (float x : sims_state.concentration) EXPECT_EQ(x, 0.5f);
}

// The kernel on a sample of two layers of 50 nm (element 1 only in the first), 61 points at
// depths 0, 2.5, ... 150 nm, resolution 10 nm, unit sensitivity and scale.
class SimsKernel : public TechniqueModel {
protected:
    static constexpr int N = 61;
    void SetUp() override {
        TechniqueModel::SetUp();
        make_sample(2, 2, N);
        layer(1, 50.0f, {1.0f, 0.0f});
        layer(2, 50.0f, {0.0f, 1.0f});
        SampleModel& sm = model;
        sm.kind.flag_sims(1) = true;
        sm.reac.iel_sims(1) = 1;
        sm.geo.exp_par(ExpPar::calib_gain, 1) = 2.5f;
        sm.geo.exp_par(ExpPar::calib_offset, 1) = 1.25f;  // the points at the bin centres
        sm.geo.exp_par(ExpPar::yield_factor, 1) = 1.0f;
        sm.geo.exp_par(ExpPar::fwhm, 1) = 10.0f;
        for (int c = 1; c <= N; ++c) {
            secondary_arrays.e0_nrp(1, c) = static_cast<float>(c - 1);
            secondary_arrays.data(c, 1) = 0.5f;
        }
    }
};

// At the bin centres the model is the layer convolved with the Gaussian and with the bin's
// own box (variance b^2 / 12).
TEST_F(SimsKernel, SpectrumIsTheSmoothedLayer) {
    simulate_sims();
    const double b = 2.5;
    const double w = std::sqrt(10.0 * 10.0 + fwhm_per_sigma * fwhm_per_sigma * b * b / 12.0);
    for (int c = 1; c <= N; ++c) {
        const double z = 2.5 * (c - 1) + 1.25;
        if (z < 20.0) continue;  // the front edge
        EXPECT_NEAR(totspc(c), back_edge(z, 50.0, w), 0.005) << z;
    }
    // No element: a zero spectrum.
    model.reac.iel_sims(1) = 0;
    simulate_sims();
    for (int c = 1; c <= N; ++c) EXPECT_EQ(totspc(c), 0.0f);
}

TEST_F(SimsKernel, LogModeAndUnderflow) {
    SecondaryArrays& s = secondary_arrays;
    model.kind.flag_sims_log(1) = true;
    // Point N measured 0 (the reader's flags); point N - 1 measured 1, whose logarithm is 0.
    s.data(N, 1) = 0.0f;
    s.sims_log_measured_zero(N, 1) = true;
    s.sims_log_underflow_flag(N, 1) = true;
    s.data(N - 1, 1) = 0.0f;
    simulate_sims();
    EXPECT_NEAR(totspc(11), std::log(back_edge(26.25, 50.0, 10.0)), 2e-3);
    // Deep points: the profile's tail is 0 there, so 0 and the underflow flag.
    EXPECT_EQ(totspc(N - 1), 0.0f);
    EXPECT_TRUE(s.sims_log_underflow_flag(N - 1, 1));
    // The calibration brings both points into the layer (depths 47.5 and 50 nm, where the
    // profile is near 0.5 and so its logarithm below 0). The measured 1 is compared again;
    // the measured 0 stays out.
    model.geo.exp_par(ExpPar::calib_offset, 1) = -100.0f;
    simulate_sims();
    EXPECT_NEAR(totspc(N - 1), std::log(back_edge(47.5, 50.0, 10.0)), 0.02);
    EXPECT_LT(totspc(N - 1), 0.0f);
    EXPECT_FALSE(s.sims_log_underflow_flag(N - 1, 1));
    EXPECT_TRUE(s.sims_log_underflow_flag(N, 1));
}

TEST_F(SimsKernel, LatentProfilesPerLayer) {
    with_latent_spectra();
    layer(2, 50.0f, {0.5f, 0.5f});
    simulate_sims();
    SecondaryArrays& s = secondary_arrays;
    // The two layers' profiles add up to the total (the model is linear without sensitivity).
    for (int c = 5; c <= N - 10; ++c)
        EXPECT_NEAR(s.b_ijk(1, 1, 1, c) + s.b_ijk(1, 1, 2, c), totspc(c), 2e-5) << c;
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), 1);
    EXPECT_EQ(s.b_ijk_index(1, 2, 1, 1), N);  // element 2: empty range, first N, last 1
    EXPECT_EQ(s.b_ijk_index(1, 2, 1, 2), 1);
}

TEST_F(SimsKernel, ConcentrationFileOfTheFinalSimulation) {
    options.batch_file = "sims.spc";
    run_state.final_sim_flag = true;
    // Sensitivity 1 + c (signal c (1 + c)); measured signals 0.02 c.
    model.xs.flag_function_data(1) = true;
    model.xs.vals_sigma_function(1, 1, 1) = 1.0f;
    model.xs.vals_sigma_function(1, 2, 1) = 1.0f;
    for (int c = 1; c <= N; ++c) secondary_arrays.data(c, 1) = 0.02f * static_cast<float>(c);
    batch_tables.batch_sample_count.allocate("batch_sample_count", 1);
    simulate_sims();
    const std::string name = "si010101.dat";
    EXPECT_FALSE(std::ifstream(dir.file(name)).good()) << "written without being asked";
    batch_tables.batch_sample_count(1) = 1;
    batch_tables.structure_files.allocate("structure_files", 1);
    batch_tables.structure_files(1) = "sims.str";
    batch_tables.geo_files.allocate("geo_files", 1, 1);
    batch_tables.geo_files(1, 1) = "sims.geo";
    model.text.data_files(1) = "sims.dat";
    element_list.element_names[1] = "Si   ";
    simulate_sims();
    std::ifstream in(dir.file(name));
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::ifstream fx(std::string(VYK_FIXTURES) + "/sim/sims_concentration.dat");
    std::vector<std::string> want;
    for (std::string l; std::getline(fx, l);) want.push_back(l);
    ASSERT_EQ(lines.size(), want.size());
    // The first line carries the date and time of the writing. Point 12 holds 0.24 = 0.2 x 1.2.
    EXPECT_EQ(want[18], " 0.287500E+02  0.200000E+00 ");
    for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i;
    // The measured data are as they were.
    EXPECT_EQ(secondary_arrays.data(3, 1), 0.06f);

    // The same profile on the logarithmic scale gives the same file: each measured logarithm
    // is turned back into its signal, also at the deep points where the simulated profile is
    // 0 (their underflow flag is no reason to take a logarithm for a signal).
    model.kind.flag_sims_log(1) = true;
    for (int c = 1; c <= N; ++c)
        secondary_arrays.data(c, 1) = std::log(0.02f * static_cast<float>(c));
    simulate_sims();
    ASSERT_TRUE(secondary_arrays.sims_log_underflow_flag(N, 1));
    std::ifstream log_in(dir.file(name));
    std::vector<std::string> log_lines;
    for (std::string l; std::getline(log_in, l);) log_lines.push_back(l);
    ASSERT_EQ(log_lines.size(), want.size());
    for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(log_lines[i], want[i]) << i;
}

}  // namespace
}  // namespace vyk::testing
