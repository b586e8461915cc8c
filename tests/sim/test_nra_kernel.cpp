// The NRA kernel on constant stopping with a reaction whose product energy does not depend on
// the beam energy (E3 = 1000 bnra keV), so that the detected energy falls linearly with depth
// and every piece can be placed on paper: the split of a sub-layer over the channels it
// covers, the yield factor, the background, the NDP background, the detector efficiency, the
// partial spectrum, the latent spectra and the flag of detected energies that turn with depth.
#include <cmath>

#include "input/geometry_record.hpp"
#include "model/array_list.hpp"
#include "model/bayes_switches.hpp"
#include "sim/nra_ndp.hpp"
#include "test_depthloop_support.hpp"

namespace vyk::testing {
namespace {

constexpr double yield_unit = 0.0062415097;

class NraKernel : public DepthModel {
protected:
    static constexpr int nch = 16;
    float sigma = 2.0f;  // mb/sr, the same at every energy
    void SetUp() override {
        DepthModel::SetUp();
        build(1, 400, 1000.0f);
        const int g = 1;
        SampleModel& sm = model;
        sm.kind.flag_rbs(g) = false;
        sm.kind.flag_nra(g) = true;
        sm.reac.iel_reaction(g) = 1;
        sm.reac.anra(g) = 0.0f;
        sm.reac.cnra(g) = 0.0f;
        sm.reac.bnra(g) = 0.0062f;  // E3 = 6.2 keV
        sm.kind.nchannels(g) = nch;
        sm.kind.n_roi(g) = 1;
        sm.kind.roi_start(g, 1) = 1;
        sm.kind.roi_end(g, 1) = nch;
        sm.geo.exp_par(ExpPar::calib_gain, g) = 1.0f;
        sm.geo.exp_par(ExpPar::calib_offset, g) = 0.0f;
        sm.geo.exp_par(ExpPar::yield_factor, g) = 100.0f;
        sm.elem.n_isotopes(1) = 1;
        sm.elem.ABUN(1, 1) = 1.0f;
        sm.strag.convolution_mode(g) = ConvolutionMode::none;
        sm.stop.scross(g) = 500.0f;
        sm.stop.onnstop(g) = 0.0f;
        sm.stop.cnnstop(g) = 10.0f;
        XsecArrays& xs = sm.xs;
        xs.nnr(1, g) = 2;
        const float x[] = {0.0f, 500.0f, 5000.0f};
        for (int i = 0; i <= 2; ++i) {
            xs.xnr(i, 1, g) = x[i];
            xs.ynr(i, 1, g) = sigma;
        }
        for (int k = 0; k <= dimension_counts.icross; ++k) secondary_arrays.indexnr(k, 1, g) = k == 0 ? 0 : 1;
        layers({56.0f}, {{1.0f}});  // two sub-layers of 28: detected 6.2, 4.8, 3.4 keV
    }
    static float spec(int ch) { return secondary_arrays.totspc(ch, 1); }
    double piece(double fraction) const { return yield_unit * 100.0 * sigma * 28.0 * fraction; }
};

TEST_F(NraKernel, PiecesOfEachSubLayerInTheirChannels) {
    setup_both();
    simulate_nra();
    // Sub-layer 2: 6.2 .. 4.8 (lower part to channel 5, upper to 7, channel 6 whole);
    // sub-layer 3: 4.8 .. 3.4 (channels 4 and 5).
    const double want[nch + 1] = {0, 0, 0, 0, piece(0.6 / 1.4), piece(0.2 / 1.4 + 0.8 / 1.4),
                                  piece(1.0 / 1.4), piece(0.2 / 1.4)};
    for (int ch = 1; ch <= nch; ++ch) EXPECT_NEAR(spec(ch), want[ch], 1e-5 * want[ch] + 1e-6) << ch;
    EXPECT_FALSE(model.stop.flag_nonmonotonic(1));
}

TEST_F(NraKernel, OneChannelSubLayerAndTheTotalAtAnAngle) {
    // A 2e15 film inside one channel: its whole yield there; at 30 degrees incidence the yield
    // grows as 1/cos.
    layers({2.0f}, {{1.0f}});
    set_angles(1, 30.0f, 0.0f);
    setup_both();
    simulate_nra();
    double total = 0.0;
    for (int ch = 1; ch <= nch; ++ch) total += spec(ch);
    const double want = yield_unit * 100.0 * sigma * 2.0 / std::cos(30.0 * M_PI / 180.0);
    EXPECT_NEAR(total, want, 1e-5 * want);
    EXPECT_NEAR(spec(7), want, 1e-5 * want);
}

TEST_F(NraKernel, BackgroundsEfficiencyPartialAndLatent) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    for (int ch = 1; ch <= nch; ++ch) s.back(ch, 1) = 1.0f;
    // Efficiency 0.5 everywhere.
    sm.xs.effi_flag(1) = true;
    sm.xs.effi_emin(1) = 0.0f;
    sm.xs.effi_step(1) = 1.0f;
    sm.xs.effi_npts(1) = 2 * nch + 1;
    for (int i = 0; i <= 2 * nch + 1; ++i) s.effi(i, 1) = 0.5f;
    // NDP background on this geometry only when it is the sample's NDP geometry.
    sm.kind.flag_ndp(1) = true;
    sm.reac.sigma_ndp(1) = sigma;
    sm.fitv.ndpback(1) = 2.0f;
    sm.fitv.ndpback(2) = -0.1f;
    geometry_read.iong_ndp = 2;
    run_state.final_sim_flag = true;
    AllocateArrays create;
    visit_latent_group(secondary_arrays, create, current_secondary_extents());
    bayes_switches.bi_flag = true;
    setup_both();
    simulate_nra();
    EXPECT_NEAR(spec(6), 0.5 * piece(1.0 / 1.4) + 1.0, 1e-4);
    EXPECT_NEAR(s.partial(1, 6, 1), 0.5 * piece(1.0 / 1.4), 1e-4);
    EXPECT_NEAR(spec(10), 1.0, 1e-6);
    EXPECT_NEAR(s.b_ijk(1, 1, 1, 6), piece(1.0 / 1.4), 1e-4);  // before the efficiency
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), 4);
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 2), 7);
    geometry_read.iong_ndp = 1;
    simulate_nra();
    EXPECT_NEAR(spec(10), 1.0 + 2.0 * std::pow(10.0, -1.0), 1e-5);
    EXPECT_NEAR(s.partial(1, 10, 1), 0.0, 1e-7);
    geometry_read.iong_ndp = 0;
}

TEST_F(NraKernel, NoReactionElementGivesTheBackground) {
    for (int ch = 1; ch <= nch; ++ch) secondary_arrays.back(ch, 1) = 3.0f;
    model.reac.iel_reaction(1) = 0;
    setup_both();
    simulate_nra();
    for (int ch = 1; ch <= nch; ++ch) EXPECT_EQ(spec(ch), 3.0f) << ch;
    EXPECT_FALSE(model.stop.flag_nonmonotonic(1));
}

}  // namespace
}  // namespace vyk::testing
