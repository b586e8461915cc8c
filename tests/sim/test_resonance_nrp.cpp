// The resonance routines on synthetic tables against closed forms: the interval mean of a
// piecewise-linear table, a constant and a linear table under both energy distributions, the
// Gaussian expectation of a narrow Lorentzian (its area over the Gaussian's peak density), the
// gamma-shaped loss against a Romberg integration of its density, the sub-layer mean with its
// splitting at table energies, and the yield sum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/platform.hpp"
#include "sim/resonance_nrp.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979323846;

// A table on points 0 .. nx at the given energies with values f(E), its running integral by
// the trapezoid rule and an index column of step `step` up to `top` keV.
struct Table {
    std::vector<float> x, y, C;
    std::vector<int> index;
    ResonanceTable t;
    Table(const std::vector<float>& energies, const std::function<double(double)>& f,
          float step = 10.0f, float top = 5000.0f) {
        x = energies;
        for (float e : x) y.push_back(static_cast<float>(f(e)));
        C.assign(x.size(), 0.0f);
        for (std::size_t i = 1; i < x.size(); ++i)
            C[i] = C[i - 1] + 0.5f * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
        const int n = static_cast<int>(top / step);
        for (int k = 0; k <= n; ++k) {
            const float E = k * step;
            int j = 0;
            while (j + 1 < static_cast<int>(x.size()) - 1 && x[j + 1] <= E) ++j;
            index.push_back(j);
        }
        t.x = x;
        t.y = y;
        t.C = C;
        t.nx = static_cast<int>(x.size()) - 1;
        t.index = index;
        t.step = step;
        t.nindex = n;
    }
};

std::vector<float> grid(float from, float to, float step) {
    std::vector<float> v = {0.0f};
    for (float e = from; e <= to + 1e-3f; e += step) v.push_back(e);
    return v;
}

// Lorentzian resonance at 1000 keV of width 2 keV and peak 1, tabulated every 0.05 keV near it.
Table lorentzian() {
    std::vector<float> e = {0.0f};
    for (float x = 500.0f; x < 980.0f; x += 5.0f) e.push_back(x);
    for (float x = 980.0f; x < 1020.0f; x += 0.05f) e.push_back(x);
    for (float x = 1020.0f; x <= 3000.0f; x += 5.0f) e.push_back(x);
    return Table(e, [](double E) {
        const double h = 1.0;  // Gamma / 2
        return E <= 0.0 ? 0.0 : h * h / ((E - 1000.0) * (E - 1000.0) + h * h);
    });
}

TEST(ResonanceInterval, MeansOfALinearTable) {
    const Table t(grid(100.0f, 3000.0f, 100.0f), [](double E) { return 2.0 + 0.01 * E; });
    struct Case {
        float centre, width;
        double want;
    };
    const Case cases[] = {
        {1050.0f, 20.0f, 12.5},    // inside one segment: the value at the centre
        {1000.0f, 400.0f, 12.0},   // over several segments
        {60.0f, 200.0f, 2.0 + 0.01 * 80.0},  // cut at 0: [0, 160]
        {-20.0f, 20.0f, 0.0},      // wholly below 0
        {5000.0f, 10.0f, 32.0},    // beyond the last point: its value
    };
    for (const Case& c : cases)
        EXPECT_NEAR(resonance_interval_integral(c.centre, c.width, t.t), c.want, 2e-4 * std::fabs(c.want) + 1e-6)
            << c.centre << " " << c.width;
}

TEST(ResonanceNrp, ConstantAndLinearTables) {
    const Table flat(grid(100.0f, 4000.0f, 50.0f), [](double) { return 3.0; });
    const Table line(grid(100.0f, 4000.0f, 50.0f), [](double E) { return 1.0 + 0.002 * E; });
    for (float s : {0.0f, 1.0f, 20.0f}) {
        EXPECT_NEAR(resonance_nrp(2000.0f, s, 1, 0.5f, 2500.0f, flat.t), 3.0, 1e-4) << s;
        EXPECT_NEAR(resonance_nrp(2000.0f, s, 1, 0.5f, 2500.0f, line.t), 5.0, 1e-3) << s;
    }
    for (float s : {2.0f, 20.0f, 60.0f}) {
        EXPECT_NEAR(resonance_nrp(2000.0f, s, 2, 1.0f, 2400.0f, flat.t), 3.0, 1e-4) << s;
        EXPECT_NEAR(resonance_nrp(2000.0f, s, 2, 1.0f, 2400.0f, line.t), 5.0, 2e-3) << s;
        // Without the beam's own spread.
        EXPECT_NEAR(resonance_nrp(2000.0f, s, 2, 0.0f, 2400.0f, line.t), 5.0, 2e-3) << s;
    }
    // A spread larger than the mean loss (shape parameter below 1): the probability the bins
    // miss goes to the bin of no loss, so a constant table still gives its value.
    EXPECT_NEAR(resonance_nrp(2000.0f, 40.0f, 2, 0.0f, 2020.0f, flat.t), 3.0, 1e-4);
    // Any other shape gives 0.
    EXPECT_EQ(resonance_nrp(2000.0f, 5.0f, 3, 1.0f, 2400.0f, flat.t), 0.0f);
}

TEST(ResonanceNrp, BroadGaussianOverANarrowResonance) {
    const Table t = lorentzian();
    // Area of the tabulated Lorentzian (pi/2 sigma_R Gamma untruncated, less its far tails).
    double area = 0.0;
    for (std::size_t i = 1; i < t.x.size(); ++i)
        area += 0.5 * (t.y[i] + t.y[i - 1]) * (t.x[i] - t.x[i - 1]);
    EXPECT_NEAR(area, pi / 2.0 * 2.0, 0.01 * pi);
    for (float s : {60.0f, 100.0f}) {
        const double want = 1.0 * 2.0 * std::sqrt(pi / 8.0) / s;
        EXPECT_NEAR(resonance_nrp(1000.0f, s, 1, 0.0f, 0.0f, t.t), want, 0.02 * want) << s;
    }
    // Closer: the Voigt profile at its centre, pi h erfcx(h / (s sqrt 2)) / (s sqrt(2 pi)).
    for (float s : {20.0f, 30.0f}) {
        const double z = 1.0 / (s * std::sqrt(2.0));
        const double want = pi * std::exp(z * z) * std::erfc(z) / (s * std::sqrt(2.0 * pi));
        EXPECT_NEAR(resonance_nrp(1000.0f, s, 1, 0.0f, 0.0f, t.t), want, 0.01 * want) << s;
    }
}

// The gamma-shaped loss has mean L and variance ss^2; with the beam's Gaussian spread added the
// energy at depth has mean E and variance s^2. A table (E - 2000)^2 measures that variance.
TEST(ResonanceNrp, GammaLossHasTheMomentsOfItsDistribution) {
    const Table sq(grid(1000.0f, 3000.0f, 1.0f), [](double E) { return (E - 2000.0) * (E - 2000.0); });
    struct Case {
        float s, sb, Emax;
    };
    const Case cases[] = {{30.0f, 10.0f, 2100.0f}, {30.0f, 0.0f, 2100.0f}, {30.0f, 0.0f, 2040.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(resonance_nrp(2000.0f, c.s, 2, c.sb, c.Emax, sq.t), c.s * c.s, 0.02 * c.s * c.s)
            << c.s << " " << c.sb << " " << c.Emax;
}

// Bin probabilities of the gamma shape against the density integrated by Romberg's method:
// the expectation of a table that is 1 inside a window of losses and 0 outside is the
// probability of the window.
TEST(ResonanceNrp, GammaBinsAgreeWithRombergIntegration) {
    const float E0 = 2000.0f, L = 30.0f, ss = 20.0f;
    const double alpha = (L / ss) * (L / ss), beta = L / (ss * ss);
    auto pdf = [&](double x) {
        if (x < 1e-4) x = 1e-4;
        return std::exp(alpha * std::log(beta) - beta * x + (alpha - 1.0) * std::log(x) -
                        std::lgamma(alpha));
    };
    auto romberg = [&](double a, double b) {
        double R[20][20];
        double h = b - a;
        R[0][0] = 0.5 * h * (pdf(a) + pdf(b));
        for (int i = 1; i < 20; ++i) {
            h /= 2.0;
            double s = 0.0;
            for (int k = 1; k < (1 << i); k += 2) s += pdf(a + k * h);
            R[i][0] = 0.5 * R[i - 1][0] + h * s;
            for (int j = 1; j <= i; ++j)
                R[i][j] = R[i][j - 1] + (R[i][j - 1] - R[i - 1][j - 1]) / (std::pow(4.0, j) - 1.0);
            if (i > 4 && std::fabs(R[i][i] - R[i - 1][i - 1]) < 1e-10) return R[i][i];
        }
        return R[19][19];
    };
    // Window of beam energies 1960 .. 1980 keV: losses 20 .. 40 keV below E0.
    const Table w(std::vector<float>{0.0f, 1959.99f, 1960.0f, 1980.0f, 1980.01f, 4000.0f},
                  [](double E) { return (E >= 1960.0 && E <= 1980.0) ? 1.0 : 0.0; }, 10.0f, 5000.0f);
    const double want = romberg(20.0, 40.0);
    const float got = resonance_nrp(E0 - L, ss, 2, 0.0f, E0, w.t);
    EXPECT_NEAR(got, want, 0.02 * want);
}

TEST(ResonanceNrp, Warnings) {
    const Table flat(grid(100.0f, 4000.0f, 50.0f), [](double) { return 3.0; });
    std::ostringstream out;
    std::istringstream in("\n\n\n\n");
    set_screen_stream(&out);
    platform::set_console_input(&in);
    EXPECT_EQ(resonance_nrp(2000.0f, 1.0f, 2, 2.0f, 2100.0f, flat.t), 0.0f);
    EXPECT_NE(out.str().find("sigma is smaller than beam energy spread"), std::string::npos);
    EXPECT_NE(out.str().find("Will ignore this energy and continue to next value"), std::string::npos);
    out.str("");
    EXPECT_EQ(resonance_nrp(2200.0f, 5.0f, 2, 1.0f, 2100.0f, flat.t), 0.0f);
    EXPECT_NE(out.str().find("energy larger than maximum energy"), std::string::npos);
    // At end of input the pauses return.
    EXPECT_EQ(resonance_nrp(2200.0f, 5.0f, 2, 1.0f, 2100.0f, flat.t), 0.0f);
    EXPECT_EQ(resonance_nrp(2200.0f, 5.0f, 2, 1.0f, 2100.0f, flat.t), 0.0f);
    // Beam spread equal to the total: the interval mean of width sb.
    EXPECT_NEAR(resonance_nrp(2000.0f, 2.0f, 2, 2.0f, 2100.0f, flat.t), 3.0, 1e-5);
    set_screen_stream(nullptr);
    platform::set_console_input(nullptr);
}

TEST(ResonanceSetup, SplitsEverySubLayerAtItsTableEnergies) {
    // A raised plateau between 1010 and 1020 keV: Simpson over panels split at the table
    // energies integrates the piecewise-linear table exactly.
    std::vector<float> e = {0.0f, 100.0f, 1000.0f, 1010.0f, 1020.0f, 1030.0f, 3000.0f};
    const Table t(e, [](double E) { return (E >= 1010.0 && E <= 1020.0) ? 5.0 : 1.0; });
    int pointer = t.t.nx;
    float carried = -1.0f;
    // Sub-layer 1040 .. 1025 keV, then 1025 .. 1005 keV (holding the raised plateau).
    const float m1 = resonance_setup(pointer, 1040.0f, 1025.0f, 0.0f, 0.0f, carried, 1, 0.0f, 0.0f, t.t);
    EXPECT_NEAR(m1, (10.0 * 1.0 + 5.0 * (1.0 + 3.0) / 2.0) / 15.0, 1e-4);
    EXPECT_EQ(pointer, 4);  // x(4) = 1020 <= 1025
    const float m2 = resonance_setup(pointer, 1025.0f, 1005.0f, 0.0f, 0.0f, carried, 1, 0.0f, 0.0f, t.t);
    // Panels [1025, 1020], [1020, 1010], [1010, 1005]: linear on each, so Simpson is exact.
    const double want = (5.0 * (3.0 + 5.0) / 2.0 + 10.0 * 5.0 + 5.0 * (5.0 + 3.0) / 2.0) / 20.0;
    EXPECT_NEAR(m2, want, 1e-4);
    EXPECT_EQ(pointer, 2);
    EXPECT_NEAR(carried, 3.0f, 1e-5);
    // No loss across the sub-layer: the value there.
    float c2 = -1.0f;
    int p2 = t.t.nx;
    EXPECT_NEAR(resonance_setup(p2, 2000.0f, 2000.0f, 1.0f, 1.0f, c2, 1, 0.0f, 0.0f, t.t), 1.0, 1e-5);
}

TEST(WeightedTripleSum, SumsTheProducts) {
    const std::vector<float> A = {1.0f, 2.0f, 3.0f}, v = {4.0f, 5.0f, 6.0f}, B = {1.0f, 0.5f, 2.0f};
    const double sum = 4.0 + 5.0 + 36.0;
    EXPECT_NEAR(weighted_triple_sum(3, A, 2.0f, v, B, 10.0f, 0.5f, 7.0f),
                0.0062415097 * 2.0 * 10.0 * 0.5 * sum + 7.0, 1e-4);
    EXPECT_EQ(weighted_triple_sum(0, A, 2.0f, v, B, 10.0f, 0.5f, 7.0f), 7.0f);
}

}  // namespace
}  // namespace vyk::testing
