// The NRP yield curve of a thick target on constant stopping: a Lorentzian resonance (1000 keV,
// Gamma = 2 keV, peak 1 mb/sr) measured with a Gaussian beam. The step height is the
// thick-target yield 0.0062415 Q Omega c (integral of sigma dE) / epsilon, the yield at the
// resonance energy half of it, and the width of the curve's rise the Voigt width of the
// resonance and the beam spread.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "model/array_list.hpp"
#include "model/bayes_switches.hpp"
#include "model/depth_resolution_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/nrp_curve.hpp"
#include "test_depthloop_support.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double yield_unit = 0.0062415097;
constexpr double eps = 0.05;         // keV per 1e15 at/cm² (50 eV)
constexpr double gamma_r = 2.0;      // resonance FWHM, keV
constexpr double beam_fwhm = 3.0;    // keV

class NrpCurve : public DepthModel {
protected:
    int N = 0;
    void make(int points, float E_first, float E_step, int shape = StragShape::gaussian) {
        N = points;
        build(1, 2000, 1100.0f, 1, 1, 500, std::max(points, 16));
        const int g = 1;
        SampleModel& sm = model;
        DimensionCounts& dc = dimension_counts;
        dc.n_nrp = 1;
        dc.nrp_npoints = N;
        AllocateArrays create;
        visit_nrp_group(secondary_arrays, create, current_secondary_extents());
        sm.kind.flag_rbs(g) = false;
        sm.kind.flag_nrp(g) = true;
        sm.kind.nchannels(g) = N;
        sm.reac.iel_reaction(g) = 1;
        sm.reac.pointer_nrp_iong(g) = 1;
        sm.geo.exp_par(ExpPar::yield_factor, g) = 1.0f;
        sm.strag.strag_shape(g) = shape;
        const double sb = beam_fwhm / 2.35482;
        sm.strag.bes(g) = static_cast<float>(sb * sb);
        layers({2000.0f}, {{1.0f}});
        for (int i = 1; i <= N; ++i) {
            secondary_arrays.e0_nrp(g, i) = E_first + E_step * (i - 1);
            secondary_arrays.idepth_nrp(1, i) = 2;
            secondary_arrays.de_depth_nrp(1, i, 1, 1) = 5000.0f;
            secondary_arrays.de_depth_nrp(1, i, 2, 1) = static_cast<float>(sb);
            secondary_arrays.de_depth_nrp(1, i, 1, 2) = 0.0f;
            secondary_arrays.de_depth_nrp(1, i, 2, 2) = static_cast<float>(sb);
        }
        // The Lorentzian on points 0 .. n, its running integral and the grid index (step
        // scross, 11 grid points as the fixture sizes them).
        std::vector<float> x = {0.0f};
        for (float e = 500.0f; e < 980.0f; e += 5.0f) x.push_back(e);
        for (float e = 980.0f; e < 1020.0f; e += 0.05f) x.push_back(e);
        for (float e = 1020.0f; e <= 3000.0f; e += 5.0f) x.push_back(e);
        const int n = static_cast<int>(x.size()) - 1;
        XsecArrays& xs = sm.xs;
        xs.nnr(1, g) = n;
        const double h = gamma_r / 2.0;
        for (int i = 0; i <= n; ++i) {
            xs.xnr(i, 1, g) = x[i];
            const double d = x[i] - 1000.0;
            xs.ynr(i, 1, g) = i == 0 ? 0.0f : static_cast<float>(h * h / (d * d + h * h));
            xs.yintnr(i, 1, g) =
                i == 0 ? 0.0f
                       : xs.yintnr(i - 1, 1, g) +
                             0.5f * (xs.ynr(i, 1, g) + xs.ynr(i - 1, 1, g)) * (x[i] - x[i - 1]);
        }
        sm.stop.scross(g) = 500.0f;
        for (int k = 0; k <= dc.icross; ++k) {
            const float E = 500.0f * k;
            int j = 0;
            while (j + 1 < n && xs.xnr(j + 1, 1, g) <= E) ++j;
            secondary_arrays.indexnr(k, 1, g) = j;
        }
        xs.flag_resonance(1, g) = true;
        xs.flag_resonance_geo(g) = true;
    }
    static float yield(int i) { return secondary_arrays.totspc(i, 1); }
    // Thick-target yield at beam energy E0: the Lorentzian's area between E0 and the energy at
    // the back of the 2000e15 at/cm² layer (100 keV lower), over the stopping.
    static double plateau(double E0) {
        const double h = gamma_r / 2.0;
        const double area = h * (std::atan((E0 - 1000.0) / h) - std::atan((E0 - 100.0 - 1000.0) / h));
        return yield_unit * area / eps;
    }
    // Area of the tabulated resonance (its trapezoid integral).
    static double table_area() {
        const int n = model.xs.nnr(1, 1);
        return model.xs.yintnr(n, 1, 1);
    }
};

TEST_F(NrpCurve, ThickTargetStepHalfHeightAndWidth) {
    make(161, 990.0f, 0.25f);  // 990 .. 1030 keV
    const float beam = model.geo.exp_par(ExpPar::beam_energy, 1);
    const float in_front = model.kin.e0_beamfoil(1);
    simulate_nrp();
    const double H = yield_unit * table_area() / eps;
    EXPECT_NEAR(table_area(), pi / 2.0 * gamma_r, 0.005 * pi);
    // The plateau well above the resonance (beam 1030 keV: resonance 600e15 at/cm² deep),
    // and the step height of the untruncated resonance.
    EXPECT_NEAR(yield(N), plateau(1030.0), 0.01 * H);
    EXPECT_NEAR(yield(N), H, 0.02 * H);
    // At the resonance energy: half the step.
    EXPECT_NEAR(yield(41), H / 2.0, 0.01 * H);
    EXPECT_NEAR(secondary_arrays.e0_nrp(1, 41), 1000.0f, 1e-4);
    // Width of the rise: FWHM of dY/dE0 against the Voigt width.
    std::vector<double> d(N + 1, 0.0);
    double peak = 0.0;
    int at = 0;
    for (int i = 2; i < N; ++i) {
        d[i] = (yield(i + 1) - yield(i - 1)) / 0.5;
        if (d[i] > peak) {
            peak = d[i];
            at = i;
        }
    }
    auto crossing = [&](int from, int step) {
        int i = from;
        while (d[i + step] > peak / 2.0) i += step;
        const double t = (d[i] - peak / 2.0) / (d[i] - d[i + step]);
        return 990.0 + 0.25 * (i - 1 + step * t);
    };
    const double fwhm = crossing(at, 1) - crossing(at, -1);
    const double voigt = 0.5346 * gamma_r + std::sqrt(0.2166 * gamma_r * gamma_r + beam_fwhm * beam_fwhm);
    EXPECT_NEAR(fwhm, voigt, 0.05 * voigt);
    // Each point's energy reached the loop as an argument: the geometry keeps its own.
    EXPECT_EQ(model.geo.exp_par(ExpPar::beam_energy, 1), beam);
    EXPECT_EQ(model.kin.e0_beamfoil(1), in_front);
    EXPECT_NE(beam, 1030.0f);
    EXPECT_EQ(depth_resolution_settings.nrp_point, N + 1);
}

TEST_F(NrpCurve, GammaShapeKeepsTheStep) {
    make(3, 995.0f, 17.5f, StragShape::gamma);  // 995, 1012.5, 1030 keV
    simulate_nrp();
    const double H = yield_unit * table_area() / eps;
    EXPECT_LT(yield(1), 0.1 * H);
    EXPECT_NEAR(yield(3), plateau(1030.0), 0.01 * H);
}

TEST_F(NrpCurve, PlainTableMeanWithoutSpread) {
    make(2, 1030.0f, 0.0f);
    model.xs.flag_resonance(1, 1) = false;
    simulate_nrp();
    const double H = plateau(1030.0);
    EXPECT_NEAR(yield(1), H, 0.01 * H);
    // An efficiency of 0 counts as 1, another value scales the yield; the offset adds.
    secondary_arrays.effi(1, 1) = 0.5f;
    model.reac.nrp_yield0(1) = 3.0f;
    simulate_nrp();
    EXPECT_NEAR(yield(2), 0.5 * H + 3.0, 0.01 * H);
}

TEST_F(NrpCurve, ProgressAndLatentArrays) {
    std::ostringstream out;
    set_screen_stream(&out);
    make(50, 1000.0f, 0.1f);
    simulate_nrp();
    EXPECT_EQ(out.str(), "");
    reset_all();
    make(51, 1000.0f, 0.1f);
    AllocateArrays create;
    visit_latent_group(secondary_arrays, create, current_secondary_extents());
    bayes_switches.bi_flag = true;
    secondary_arrays.b_ijk(1, 1, 1, 7) = 5.0f;
    simulate_nrp();
    EXPECT_EQ(out.str().rfind(" Done: ", 0), 0u);
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 1, 1), 51);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 1, 2), 0);
    EXPECT_EQ(secondary_arrays.b_ijk(1, 1, 1, 7), 0.0f);
    set_screen_stream(nullptr);
}

}  // namespace
}  // namespace vyk::testing
