// The low-energy mode of the depth loop on constant stopping with a fixed beam variance: the
// same energies as the plain loop while the distribution lies above zero, the mean and the
// fraction of a Gaussian cut at zero (closed forms of the truncated normal), and no step where
// the distribution starts to reach below zero.
#include <cmath>
#include <vector>

#include "model/depth_program_params.hpp"
#include "sim/depth_loop.hpp"
#include "sim/low_energy_mode.hpp"
#include "test_depthloop_support.hpp"

namespace vyk::testing {
namespace {

class LowEnergy : public DepthModel {
protected:
    // One element, one thick layer, 1000 keV beam losing 50 eV per 1e15 at/cm², the beam's FWHM
    // given (no straggling added: the element's spread is not computed).
    void make(float fwhm, float thickness = 10000.0f) {
        build(1, 400, 1000.0f);
        model.mdp.md_bes(1) = fwhm;
        model.strag.convolution_mode_el(1, 1) = ElementConvolution::none;
        layers({thickness}, {{1.0f}});
    }
    std::vector<float> run(bool lowe, std::vector<float>* out = nullptr) {
        model.strag.flag_lowe(1) = lowe;
        setup_both();
        depth_loop();
        std::vector<float> e;
        for (int k = 2; k <= nsub(); ++k) e.push_back(ein(k));
        if (out) {
            out->clear();
            for (int k = 2; k <= nsub_el(1); ++k) out->push_back(eout(k, 1));
        }
        return e;
    }
};

TEST_F(LowEnergy, PlainLoopWhileTheBeamStaysAboveZero) {
    make(1.0f, 2000.0f);  // 100 keV lost: sigma 0.42 keV stays far above zero
    std::vector<float> out_plain, out_lowe;
    const std::vector<float> plain = run(false, &out_plain);
    const std::vector<float> lowe = run(true, &out_lowe);
    ASSERT_EQ(plain.size(), lowe.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(lowe[i], plain[i], 1e-4f) << i;
    ASSERT_EQ(out_plain.size(), out_lowe.size());
    for (std::size_t i = 0; i < out_plain.size(); ++i)
        EXPECT_NEAR(out_lowe[i], out_plain[i], 1e-3f) << i;
    // The initial variance from the beam's FWHM.
    EXPECT_NEAR(secondary_arrays.lowe_strag(1, 2), 1.0 / 5.5451775, 1e-7);
}

TEST_F(LowEnergy, TruncatedGaussianAtTwoSigma) {
    make(1.0f);
    const double sigma = 10.0;
    lowe_start(geometry_beam_energy());
    secondary_arrays.lowe_strag(1, 2) = static_cast<float>(sigma * sigma);
    secondary_arrays.ein(1, 3) = static_cast<float>(2.0 * sigma);
    const float phi = lowe_incoming_step(2, 0.001f);
    // Fraction above zero Phi(2); mean of the part above zero 2 sigma + sigma phi(2)/Phi(2).
    const double Phi = 0.5 * std::erfc(-2.0 / std::sqrt(2.0));
    const double mean = 2.0 * sigma + sigma * std::exp(-2.0) / std::sqrt(2.0 * M_PI) / Phi;
    EXPECT_NEAR(phi, 0.97725, 2e-4);
    EXPECT_NEAR(phi, Phi, 2e-4);
    EXPECT_NEAR(lowe_incoming_energy(3), mean, 2e-3 * mean);
    EXPECT_NEAR(mean / sigma, 2.0552, 1e-4);
}

TEST_F(LowEnergy, NoStepWhereTheDistributionReachesZero) {
    make(60.0f, 19000.0f);  // sigma 25.5 keV; the beam's central energy runs down to 50 keV
    const std::vector<float> e = run(true);
    ASSERT_GT(e.size(), 10u);
    // The mean falls steadily: no jump larger than the central energy's own step.
    float step = 0.0f;
    for (std::size_t i = 1; i < e.size(); ++i) step = std::max(step, e[i - 1] - e[i]);
    for (std::size_t i = 2; i < e.size(); ++i) {
        const float d1 = e[i - 2] - e[i - 1], d2 = e[i - 1] - e[i];
        EXPECT_GE(d2, 0.0f) << i;
        EXPECT_LE(std::fabs(d2 - d1), 0.2f * step) << i;
    }
    // Deep down the mean stays above the central energy.
    EXPECT_GT(e.back(), 1000.0f - 0.05f * 19000.0f);
}

}  // namespace
}  // namespace vyk::testing
