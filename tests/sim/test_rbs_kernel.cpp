// The RBS/ERDA spectrum end to end on constant stopping powers: the sample is divided into
// sub-layers and followed by the depth loop, the kinematics and Rutherford factors come from
// the geometry set-up with the real isotope data, and the yields are checked against values
// worked out on paper (thin-film yield, thick-target surface height, edge positions) and
// against the kernel's own rules (background, efficiency, negative channel energies, the
// multiple-scattering polynomial, partial spectra, Poisson noise).
#include <cmath>
#include <cstdio>
#include <fstream>

#include "input/isotope_names.hpp"
#include "input/kinematics.hpp"
#include "rbs_fixture.hpp"
#include "sim/partial_spectra.hpp"
#include "sim/sublayers.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/stopping_tables.hpp"
#include "support/reference_physics.hpp"
#include "model/energy_calibration.hpp"
#include "util/ftext.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979323846;
double rad(double deg) { return deg * pi / 180.0; }

constexpr double m_he = 4.002603;  // 4He, u
constexpr double QOmega = 1.0e4;   // charge (uC) times solid angle (msr)

class KernelTest : public RbsTest {
protected:
    // Stopping powers in eV per 1e15 at/cm² of path, the same for every element and energy.
    double eps_in = 50.0, eps_out = 60.0;

    // One RBS geometry, 4He at E0 = 2000 keV, IBM, theta 165 degrees, incidence alpha, on
    // layers of the given elements; calibration 2 keV per channel from 50 keV, 1024 channels,
    // no resolution, no screening.
    void geometry(const std::vector<std::string>& elements, double alpha_deg,
                  const std::vector<float>& thick, const std::vector<std::vector<float>>& amnt) {
        make_sample(static_cast<int>(elements.size()), 1024, 1200);
        data_paths.exe_folder = std::string(VYK_BIN) + "/";
        for (std::size_t e = 0; e < elements.size(); ++e)
            element_list.element_names[e + 1] = fixed(elements[e], 5);
        read_isotopes();
        SampleModel& sm = model;
        // Natural isotopes of every element, their abundances summing to 1 (the geometry
        // set-up does this with the isotopic switch on).
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            int n = 0;
            float sum = 0.0f;
            for (int k = 1; k <= limits.max_isotopes; ++k) {
                if (!(sm.elem.ISABUN(e, k) > 0.0f)) continue;
                ++n;
                sm.elem.MIST(e, n) = sm.elem.ISMASS(e, k);
                sm.elem.ABUN(e, n) = sm.elem.ISABUN(e, k);
                sum += sm.elem.ISABUN(e, k);
            }
            for (int k = 1; k <= n; ++k) sm.elem.ABUN(e, k) /= sum;
            sm.elem.n_isotopes(e) = n;
        }
        const int g = 1;
        sm.kind.flag_rbs(g) = true;
        sm.kin.geometry(g) = GeometryType::ibm;
        sm.kin.m1(g, 1) = static_cast<float>(m_he);
        sm.kin.z1(g, 1) = 2;
        sm.kin.m1(g, 2) = static_cast<float>(m_he);
        sm.kin.z1(g, 2) = 2;
        sm.geo.exp_par(ExpPar::calib_gain, g) = 2.0f;
        sm.geo.exp_par(ExpPar::calib_offset, g) = 50.0f;
        sm.geo.exp_par(ExpPar::yield_factor, g) = static_cast<float>(QOmega);
        sm.geo.exp_par(ExpPar::beam_energy, g) = 2000.0f;
        sm.geo.exp_par(ExpPar::theta, g) = static_cast<float>(rad(165.0));
        sm.geo.exp_par(ExpPar::alpha, g) = static_cast<float>(rad(alpha_deg));
        geo_trig();
        kinematic_tables();
        sm.stop.e_roi_low(g) = chan_to_energy(1) - 2.0f;
        sm.stop.e_cutoff(g) = std::max(0.0f, sm.stop.e_roi_low(g));
        sm.stop.xdmin(g) = 5.0f;
        sm.stop.xnnstop(g) = 10.0f;
        for (int p = 1; p <= 2; ++p)
            for (int i = 0; i <= dimension_counts.innstop; ++i)
                for (int e = 1; e <= dimension_counts.nels; ++e)
                    secondary_arrays.nnstop(e, i, g, p) = static_cast<float>(p == 1 ? eps_in : eps_out);
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            sm.kind.edge_channel(e, g) = 1024;
            sm.pile.mspoly(e, 1, g) = 1.0f;
        }
        sm.lay.nlayers(1) = static_cast<int>(thick.size());
        for (std::size_t j = 0; j < thick.size(); ++j) {
            sm.lay.thick(static_cast<int>(j + 1), 1) = thick[j];
            for (int e = 1; e <= dimension_counts.nels; ++e)
                sm.lay.amnt(e, static_cast<int>(j + 1), 1) = amnt[j][static_cast<std::size_t>(e - 1)];
        }
    }

    // The sub-layer set-up and the kernel, as the spectrum dispatch runs them.
    void simulate() {
        setup_sublayers_in();
        setup_sublayers_out();
        simulate_rbs_erda();
    }

    float total(int ch) const { return secondary_arrays.totspc(ch, 1); }
    double total_sum() const {
        double t = 0;
        for (int ch = 1; ch <= nch; ++ch) t += secondary_arrays.totspc(ch, 1);
        return t;
    }
    double mass(int e) const { return model.elem.MIST(e, 1); }
};

// A thin film without spread: Y = 0.0062415 Q Omega sigma Nt / cos alpha, with sigma at the
// mean beam energy in the film; its upper edge at K E0 on the calibration.
TEST_F(KernelTest, ThinFilmYieldAndEdge) {
    for (const double alpha : {0.0, 30.0}) {
        SCOPED_TRACE(alpha);
        fresh();
        const double Nt = 10.0;
        geometry({"Au"}, alpha, {static_cast<float>(Nt)}, {{1.0f}});
        simulate();
        const double cosa = std::cos(rad(alpha));
        const double E = 2000.0 - eps_in / 1000.0 * Nt / cosa / 2.0;
        const double sigma = rutherford_lab_mb(2, m_he, 79, mass(1), E, rad(165.0));
        const double Y = 0.0062415 * QOmega * sigma * Nt / cosa;
        EXPECT_NEAR(total_sum() / Y, 1.0, 1e-4);
        const double K = elastic_kinematic_factor(m_he, mass(1), rad(165.0));
        EXPECT_NEAR(K * 2000.0, 1846.4, 0.05);
        const int top = static_cast<int>(energy_to_chan(static_cast<float>(K * 2000.0))) + 1;
        EXPECT_GT(total(top), 0.0f);
        EXPECT_FLOAT_EQ(total(top + 1), 0.0f);
    }
}

// A thick target: below the edge each channel holds the atoms of gain/[eps] of depth,
// H = 0.0062415 Q Omega sigma gain / ([eps] cos alpha), [eps] = K eps_in/cos alpha +
// eps_out/cos beta, with sigma at the beam energy of that depth; at the surface sigma(E0).
TEST_F(KernelTest, ThickTargetSurfaceHeight) {
    for (const double alpha : {0.0, 30.0}) {
        SCOPED_TRACE(alpha);
        fresh();
        geometry({"Au"}, alpha, {20000.0f}, {{1.0f}});
        simulate();
        const double cosa = std::cos(rad(alpha));
        // IBM geometry: the exit direction makes 180 - |theta - alpha| with the normal.
        const double cosb = std::fabs(std::cos(rad(165.0 - alpha)));
        const double K = elastic_kinematic_factor(m_he, mass(1), rad(165.0));
        const double eps = (K * eps_in / cosa + eps_out / cosb) / 1000.0;  // keV per 1e15
        const double Es = K * 2000.0;
        const int edge = static_cast<int>(energy_to_chan(static_cast<float>(Es))) + 1;
        for (const int below : {1, 2, 10, 50}) {
            const int ch = edge - below;
            const double lo = chan_to_energy(ch - 1), hi = chan_to_energy(ch);
            const double x_lo = (Es - lo) / eps, x_hi = (Es - hi) / eps;  // depths
            const double E = 2000.0 - eps_in / 1000.0 * (x_lo + x_hi) / 2.0 / cosa;
            const double sigma = rutherford_lab_mb(2, m_he, 79, mass(1), E, rad(165.0));
            const double H = 0.0062415 * QOmega * sigma * 2.0 / (eps * cosa);
            EXPECT_NEAR(total(ch) / H, 1.0, 2e-4) << below;
        }
        const double H0 = 0.0062415 * QOmega * rutherford_lab_mb(2, m_he, 79, mass(1), 2000.0,
                                                             rad(165.0)) * 2.0 / (eps * cosa);
        EXPECT_NEAR(total(edge - 1) / H0, 1.0, 2e-3);
        // The surface channel holds the part of a channel below K E0.
        const double x = (Es - chan_to_energy(edge - 1)) / 2.0;
        EXPECT_NEAR(total(edge) / total(edge - 1), x, 2e-3);
        EXPECT_FLOAT_EQ(total(edge + 1), 0.0f);
    }
}

// The total is background plus yield over the fitted range; outside it nothing is touched.
TEST_F(KernelTest, BackgroundAndFittedRange) {
    geometry({"Au"}, 0.0, {10.0f}, {{1.0f}});
    model.kind.roi_start(1, 1) = 100;
    model.kind.roi_end(1, 1) = 950;
    model.stop.e_roi_low(1) = chan_to_energy(100) - 2.0f;
    SecondaryArrays& s = secondary_arrays;
    for (int ch = 1; ch <= nch; ++ch) {
        s.back(ch, 1) = 3.0f;
        s.totspc(ch, 1) = -1.0f;
    }
    simulate();
    EXPECT_FLOAT_EQ(total(99), -1.0f);
    EXPECT_FLOAT_EQ(total(951), -1.0f);
    EXPECT_FLOAT_EQ(total(100), 3.0f);
    EXPECT_FLOAT_EQ(total(950), 3.0f);
    double yield = 0;
    for (int ch = 100; ch <= 950; ++ch) yield += total(ch) - 3.0;
    EXPECT_GT(yield, 0.0);
}

// An element none of whose isotopes takes part adds nothing; the multiple-scattering
// polynomial multiplies the element's channels below its cut-off channel.
TEST_F(KernelTest, ElementsWithoutIsotopesAndThePolynomial) {
    geometry({"Au", "Ag"}, 0.0, {10.0f}, {{0.5f, 0.5f}});
    simulate();
    std::vector<float> both(static_cast<std::size_t>(nch + 1));
    for (int ch = 1; ch <= nch; ++ch) both[static_cast<std::size_t>(ch)] = total(ch);
    // Ag alone: without Au's isotopes.
    for (int J = 1; J <= model.elem.n_isotopes(1); ++J) model.kin.fsigfact(1, J, 1) = false;
    simulate();
    const int au_top = static_cast<int>(energy_to_chan(1846.4f)) + 1;
    for (int ch = au_top - 5; ch <= au_top + 1; ++ch) EXPECT_FLOAT_EQ(total(ch), 0.0f) << ch;
    // Ag (K about 0.86) is unchanged.
    double ag = 0, ag_both = 0;
    for (int ch = 1; ch < au_top - 20; ++ch) {
        ag += total(ch);
        ag_both += both[static_cast<std::size_t>(ch)];
    }
    EXPECT_GT(ag, 0.0);
    EXPECT_NEAR(ag / ag_both, 1.0, 1e-6);
    // Polynomial 2 + 0 ch below channel 880 for Ag: Ag's channels (below 880) double.
    model.pile.mspoly(2, 1, 1) = 2.0f;
    model.pile.ch_cutoff(2, 1) = 880;
    simulate();
    double ag2 = 0;
    for (int ch = 1; ch < au_top - 20; ++ch) ag2 += total(ch);
    EXPECT_NEAR(ag2 / ag, 2.0, 1e-6);
}

// Detector efficiency scales the total; in the final simulation the partial spectra of an RBS
// spectrum are stored, scaled too, and channels of negative energy are emptied.
TEST_F(KernelTest, FinalSimulationPartialsEfficiencyAndNegativeEnergies) {
    geometry({"Au", "Ag"}, 0.0, {10.0f}, {{0.5f, 0.5f}});
    simulate();
    std::vector<float> plain(static_cast<std::size_t>(nch + 1));
    for (int ch = 1; ch <= nch; ++ch) plain[static_cast<std::size_t>(ch)] = total(ch);
    SecondaryArrays& s = secondary_arrays;
    // Efficiency 0.5 over the whole grid.
    model.xs.effi_flag(1) = true;
    model.xs.effi_emin(1) = 0.0f;
    model.xs.effi_step(1) = 1.0f;
    model.xs.effi_npts(1) = static_cast<int>(s.effi.ubound(1));
    for (int i = 0; i <= model.xs.effi_npts(1); ++i) s.effi(i, 1) = 0.5f;
    // Not the final simulation: partial spectra untouched.
    for (int ch = 1; ch <= nch; ++ch) s.partial(1, ch, 1) = 7.0f;
    simulate();
    for (int ch = 1; ch <= nch; ++ch) {
        ASSERT_FLOAT_EQ(total(ch), 0.5f * plain[static_cast<std::size_t>(ch)]) << ch;
        ASSERT_FLOAT_EQ(s.partial(1, ch, 1), 7.0f) << ch;
    }
    run_state.final_sim_flag = true;
    simulate();
    for (int ch = 1; ch <= nch; ++ch)
        ASSERT_NEAR(s.partial(1, ch, 1) + s.partial(2, ch, 1), total(ch), 1e-6 * total(ch)) << ch;
    // Negative channel energies (offset -20 keV: channels 1 .. 9) are emptied, background too.
    model.geo.exp_par(ExpPar::calib_offset, 1) = -20.0f;
    for (int ch = 1; ch <= nch; ++ch) s.back(ch, 1) = 1.0f;
    simulate();
    for (int ch = 1; ch <= 9; ++ch) EXPECT_FLOAT_EQ(total(ch), 0.0f) << ch;
    EXPECT_FLOAT_EQ(total(10), 0.5f);  // energy 0: kept, background times the efficiency
    // An ERDA spectrum gets its total but no partial spectra.
    for (int ch = 1; ch <= nch; ++ch) s.partial(1, ch, 1) = 7.0f;
    model.geo.exp_par(ExpPar::calib_offset, 1) = 50.0f;
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 1;
    simulate();
    EXPECT_GT(total_sum(), 0.0);
    EXPECT_FLOAT_EQ(s.partial(1, 500, 1), 3.5f);  // only the efficiency touched it
}

// Silver's two isotopes with the detector resolution convolved into each element's spectrum
// (convolution mode 2, the element's mode 1: the walk of each isotope ends with a convolution
// of the element's counts, which uses its own scratch array). The element's spectrum is the sum
// of its isotopes': its area is the thin-film yield of both isotopes, and it equals the sum of
// the spectra of each isotope alone.
TEST_F(KernelTest, ElementConvolutionKeepsTheIsotopeSum) {
    const double Nt = 10.0;
    auto run = [&](int only) {  // only: the one isotope that takes part, 0 for both
        fresh();
        geometry({"Ag"}, 0.0, {static_cast<float>(Nt)}, {{1.0f}});
        SampleModel& sm = model;
        sm.strag.convolution_mode(1) = ConvolutionMode::straggling;
        sm.strag.convolution_mode_el(1, 1) = ElementConvolution::detector;
        sm.strag.strag_shape(1) = StragShape::gaussian;
        sm.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;  // detector FWHM, keV
        for (int J = 1; J <= sm.elem.n_isotopes(1); ++J)
            sm.kin.fsigfact(1, J, 1) = only == 0 || J == only;
        simulate();
        std::vector<double> t(static_cast<std::size_t>(nch + 1));
        for (int ch = 1; ch <= nch; ++ch) t[static_cast<std::size_t>(ch)] = total(ch);
        return t;
    };
    const std::vector<double> both = run(0);
    ASSERT_EQ(model.elem.n_isotopes(1), 2);
    const std::vector<double> first = run(1), second = run(2);

    double area = 0, expected = 0;
    for (int ch = 1; ch <= nch; ++ch) area += both[static_cast<std::size_t>(ch)];
    const double E = 2000.0 - eps_in / 1000.0 * Nt / 2.0;
    for (int J = 1; J <= 2; ++J)
        expected += model.elem.ABUN(1, J) * 0.0062415 * QOmega *
                    rutherford_lab_mb(2, m_he, 47, model.elem.MIST(1, J), E, rad(165.0)) * Nt;
    EXPECT_NEAR(area / expected, 1.0, 2e-4);

    // Spread by the detector: the peak (about 1 keV wide without it) covers many channels.
    int wide = 0;
    for (int ch = 1; ch <= nch; ++ch) wide += both[static_cast<std::size_t>(ch)] > 1e-3 * area;
    EXPECT_GT(wide, 10);
    for (int ch = 1; ch <= nch; ++ch) {
        const std::size_t c = static_cast<std::size_t>(ch);
        ASSERT_NEAR(both[c], first[c] + second[c], 1e-5 * area) << ch;
    }
}

// Poisson noise: fresh at every simulation when asked, never in a pure simulation.
TEST_F(KernelTest, PoissonNoise) {
    geometry({"Au"}, 0.0, {200.0f}, {{1.0f}});
    simulate();
    std::vector<float> plain(static_cast<std::size_t>(nch + 1));
    for (int ch = 1; ch <= nch; ++ch) plain[static_cast<std::size_t>(ch)] = total(ch);
    options.poisson_noise = true;
    options.pure_simulation = true;
    simulate();
    for (int ch = 1; ch <= nch; ++ch) ASSERT_FLOAT_EQ(total(ch), plain[static_cast<std::size_t>(ch)]);
    options.pure_simulation = false;
    simulate();
    std::vector<float> first(static_cast<std::size_t>(nch + 1));
    double sum = 0, expect = 0;
    for (int ch = 1; ch <= nch; ++ch) {
        first[static_cast<std::size_t>(ch)] = total(ch);
        ASSERT_EQ(total(ch), std::floor(total(ch))) << ch;
        sum += total(ch);
        expect += plain[static_cast<std::size_t>(ch)];
    }
    EXPECT_NEAR(sum, expect, 5.0 * std::sqrt(expect));
    simulate();
    int differ = 0;
    for (int ch = 1; ch <= nch; ++ch) differ += total(ch) != first[static_cast<std::size_t>(ch)];
    EXPECT_GT(differ, 10);
}

}  // namespace
}  // namespace vyk::testing

namespace vyk::testing {
namespace {

// The latent partial spectra of two elements in two layers, the detector resolution applied to
// the whole spectrum: each partial spectrum is spread with the same kernel as the total and
// divided by its atomic fraction, so the partial spectra times the fractions add up to the
// total; the files of the final simulation hold them before the division.
TEST_F(KernelTest, LatentPartialSpectraAddUpToTheTotal) {
    geometry({"Au", "Ag"}, 0.0, {10.0f, 20.0f}, {{1.0f, 0.0f}, {0.2f, 0.8f}});
    SampleModel& sm = model;
    sm.strag.convolution_mode(1) = ConvolutionMode::detector;
    for (int e = 1; e <= 2; ++e) sm.strag.convolution_mode_el(1, e) = ElementConvolution::detector;
    sm.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
    // The pieces placed by the boundary mapping (the automatic layering asks for it; without
    // cross-section files it refines nothing), each in the layer of its sub-layer.
    sm.kind.flag_autolayer(1) = true;
    with_latent_spectra();
    options.batch_file = "lat.spc";
    run_state.flag_write_partials = true;
    simulate();
    const SecondaryArrays& s = secondary_arrays;
    double worst = 0.0, peak = 0.0;
    for (int ch = 1; ch <= nch; ++ch) {
        double sum = 0.0;
        for (int e = 1; e <= 2; ++e)
            for (int l = 1; l <= 2; ++l) {
                if (!s.b_ijk_flag(1, e, l)) continue;
                if (ch < s.b_ijk_index(1, e, l, 1) || ch > s.b_ijk_index(1, e, l, 2)) continue;
                sum += sm.lay.amnt(e, l, 1) * s.b_ijk(1, e, l, ch);
            }
        worst = std::max(worst, std::fabs(sum - total(ch)));
        peak = std::max(peak, static_cast<double>(total(ch)));
    }
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(worst, 1e-3 * peak);
    // The file of gold in layer 2 holds the spectrum before the division by 0.2.
    const std::string name = partial_spectrum_file_name(1, 1, 2);
    EXPECT_EQ(name, "late01010102.dat");
    std::ifstream in(name);
    ASSERT_TRUE(in.good());
    int ch = 0, rows = 0;
    double v = 0.0, area_file = 0.0, area = 0.0;
    for (; in >> ch >> v; ++rows) {
        area_file += v;
        area += s.b_ijk(1, 1, 2, ch);
        if (rows == 0) {
            EXPECT_EQ(ch, s.b_ijk_index(1, 1, 2, 1));
        }
    }
    EXPECT_EQ(rows, s.b_ijk_index(1, 1, 2, 2) - s.b_ijk_index(1, 1, 2, 1) + 1);
    EXPECT_NEAR(area_file, 0.2 * area, 1e-4 * area_file);
    // Silver, absent from layer 1, is masked out there and writes no file.
    EXPECT_FALSE(s.b_ijk_flag(1, 2, 1));
    EXPECT_FALSE(std::ifstream(partial_spectrum_file_name(1, 2, 1)).good());
    EXPECT_TRUE(std::ifstream(partial_spectrum_file_name(1, 2, 2)).good());
}

// Mask and convolution on hand-made partial spectra: the lowest channel raised to the first
// fitted channel, every source channel spread, targets beyond the widened range dropped.
TEST_F(KernelTest, PartialSpectraMaskAndSpread) {
    geometry({"Au", "Ag"}, 0.0, {10.0f}, {{1.0f, 0.0f}});
    with_latent_spectra();
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    sm.lay.nlayers(1) = 1;
    sm.kind.roi_start(1, 1) = 10;
    sm.kind.roi_end(1, 1) = 40;
    sm.strag.ch_low_margin(1) = 2;
    sm.strag.convolution_mode_el(1, 1) = ElementConvolution::detector;
    sm.strag.kernel_halfwidth(1) = 2;
    const float w[] = {0.4f, 0.2f, 0.1f};
    for (int k = 0; k <= 2; ++k) s.dsigmad(k, 1) = w[k];
    for (int ch = 1; ch <= nch; ++ch) s.b_ijk(1, 1, 1, ch) = 0.0f;
    s.b_ijk(1, 1, 1, 12) = 1.0f;  // at the first fitted channel
    s.b_ijk(1, 1, 1, 40) = 2.0f;  // at the end of the fitted range
    s.b_ijk_index(1, 1, 1, 1) = 5;
    s.b_ijk_index(1, 1, 1, 2) = 40;
    s.b_ijk_index(1, 2, 1, 1) = 5;
    s.b_ijk_index(1, 2, 1, 2) = 40;
    mask_partial_spectra();
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), 12);
    EXPECT_TRUE(s.b_ijk_flag(1, 1, 1));
    EXPECT_FALSE(s.b_ijk_flag(1, 2, 1));  // no silver in the layer
    convolve_partial_spectra();
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), 12);
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 2), 40);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 12), 0.4f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 13), 0.2f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 14), 0.1f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 38), 0.2f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 39), 0.4f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 40), 0.8f);
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 11), 0.0f);
    write_partial_spectra();  // fraction 1: unchanged
    EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, 40), 0.8f);
}

}  // namespace
}  // namespace vyk::testing
