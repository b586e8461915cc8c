// Refit of the multiple-scattering polynomial: the measured spectrum is a simulated element
// spectrum times a known quadratic in the channel number; both forms of the fit must return
// that quadratic from the ratio, and the form with a given cut-off value must keep it.
#include <cmath>

#include "model/batch_tables.hpp"
#include "sim/rbs_fixture.hpp"
#include "spread/ms_polynomial.hpp"

namespace vyk::testing {
namespace {

class MsPolynomialTest : public RbsTest {
protected:
    // Sample of two elements, 1024 channels; element 1 is refitted over window 1 = 800..900.
    // The simulated spectrum of element 1 is its polynomial-free yield sim(ch) times the current
    // polynomial below the cut-off; the measured spectrum holds sim(ch) q(ch) plus element 2's
    // spectrum and a background.
    void build(int cutoff, bool given_value, double (*q)(double)) {
        make_sample(2, 1024);
        BatchTables& b = batch_tables;
        b.batch_link1.allocate("batch_link1", 1, 1);
        b.batch_link1.fill(0);
        dimension_counts.ngeom(1) = 1;
        SampleModel& sm = model;
        SecondaryArrays& s = secondary_arrays;
        sm.pile.ms_roi_element(1) = 1;
        sm.pile.roi_mstov(1, 1, 1) = 800;
        sm.pile.roi_mstov(1, 2, 1) = 900;
        for (int w = 2; w <= 3; ++w) {  // empty windows
            sm.pile.roi_mstov(w, 1, 1) = 1000;
            sm.pile.roi_mstov(w, 2, 1) = 999;
        }
        sm.pile.ch_cutoff(1, 1) = cutoff;
        sm.pile.flag_val_cutoff(1) = given_value;
        for (int k = 1; k <= 4; ++k) sm.pile.mspoly(1, k, 1) = 0.0f;
        sm.pile.mspoly(1, 1, 1) = given_value ? 1.1f : 1.0f;
        sm.pile.mspoly(1, 2, 1) = given_value ? 0.0f : 2e-5f;
        for (int ch = 1; ch <= 1024; ++ch) {
            const double x = ch;
            const double sim = 1000.0 + 0.5 * x;
            const double cur = ch < cutoff ? current_poly(x) : 1.0;
            s.partial(1, ch, 1) = static_cast<float>(sim * cur);
            s.partial(2, ch, 1) = static_cast<float>(300.0 - 0.2 * x);
            s.back(ch, 1) = 7.0f;
            s.data(ch, 1) = static_cast<float>(sim * q(x) + (300.0 - 0.2 * x) + 7.0);
        }
    }
    double current_poly(double x) const {
        const SampleModel& sm = model;
        return sm.pile.mspoly(1, 1, 1) + sm.pile.mspoly(1, 2, 1) * x +
               sm.pile.mspoly(1, 3, 1) * x * x + sm.pile.mspoly(1, 4, 1) * x * x * x;
    }
    double quadratic_part(double x) const {
        const SampleModel& sm = model;
        return sm.pile.mspoly(1, 1, 1) + sm.pile.mspoly(1, 2, 1) * x + sm.pile.mspoly(1, 3, 1) * x * x;
    }
};

double q_free(double x) { return 0.9 + 1e-3 * (x - 850.0) - 4e-6 * (x - 850.0) * (x - 850.0); }
// Passes through 1.1 at the cut-off channel 950.
double q_cut(double x) { return 1.1 + 2e-3 * (x - 950.0) + 3e-6 * (x - 950.0) * (x - 950.0); }

TEST_F(MsPolynomialTest, FreeFitReturnsTheQuadraticOnBothSidesOfTheCutoff) {
    // Cut-off above the window (the window's channels carry the old polynomial) and below it.
    for (int cutoff : {950, 700}) {
        SCOPED_TRACE(cutoff);
        build(cutoff, false, q_free);
        ms_polynomial(1);
        for (double x = 800; x <= 900; x += 10) EXPECT_NEAR(quadratic_part(x), q_free(x), 1e-4);
        // The old cubic term was 0: the new one is -sgn(c3) |c2 c3| / 10.
        const SampleModel& sm = model;
        const double c2 = sm.pile.mspoly(1, 2, 1), c3 = sm.pile.mspoly(1, 3, 1);
        EXPECT_NEAR(sm.pile.mspoly(1, 4, 1), -(c3 < 0 ? -1 : 1) * std::fabs(c2 * c3) / 10, 1e-12);
        fresh();
    }
}

TEST_F(MsPolynomialTest, FreeFitDropsACubicTermThatWasSet) {
    build(700, false, q_free);  // window above the cut-off: the old polynomial is not divided out
    model.pile.mspoly(1, 4, 1) = 1e-12f;
    ms_polynomial(1);
    EXPECT_EQ(model.pile.mspoly(1, 4, 1), 0.0f);
    for (double x = 800; x <= 900; x += 10) EXPECT_NEAR(current_poly(x), q_free(x), 1e-4);
}

TEST_F(MsPolynomialTest, GivenCutoffValueIsKeptAndTheQuadraticReturned) {
    build(950, true, q_cut);
    ms_polynomial(1);
    EXPECT_NEAR(current_poly(950.0), 1.1, 1e-4);
    // The new polynomial is the quadratic about the cut-off plus d (ch - 950)³.
    const SampleModel& sm = model;
    const double d = sm.pile.mspoly(1, 4, 1);
    for (double x = 800; x <= 900; x += 10) {
        const double u = x - 950.0;
        EXPECT_NEAR((current_poly(x) - d * u * u * u) / q_cut(x), 1.0, 1e-4) << x;
    }
    // d = -sgn(b) |a b| / 10 with a = 2e-3, b = 3e-6.
    EXPECT_NEAR(d, -2e-3 * 3e-6 / 10, 1e-11);
}

TEST_F(MsPolynomialTest, DegenerateWindowKeepsTheCoefficients) {
    build(950, false, q_free);
    model.pile.roi_mstov(1, 1, 1) = 820;  // two channels: no quadratic through them
    model.pile.roi_mstov(1, 2, 1) = 821;
    ms_polynomial(1);
    EXPECT_EQ(model.pile.mspoly(1, 1, 1), 1.0f);
    EXPECT_EQ(model.pile.mspoly(1, 2, 1), 2e-5f);
    EXPECT_EQ(model.pile.mspoly(1, 3, 1), 0.0f);
}

TEST_F(MsPolynomialTest, ElementWithoutIsotopeInTheSpectrumEndsTheRun) {
    build(950, false, q_free);
    model.kin.fsigfact(1, 1, 1) = false;
    try {
        ms_polynomial(1);
        FAIL() << "no stop";
    } catch (const RunStop& s) {
        EXPECT_NE(std::string(s.what()).find("MS Tov wrong, talk to Orlan"), std::string::npos);
    }
}

}  // namespace
}  // namespace vyk::testing
