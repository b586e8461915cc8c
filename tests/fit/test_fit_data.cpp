// The data and variances that the figure of merit scores against, worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/fit_data.hpp"
#include "sim/dispatch_fixture.hpp"
#include "util/random.hpp"

namespace vyk::test {
namespace {

// Checks how set_fit_data turns measured and simulated counts into the data (mcmcdata) and
// variances (mcmcvar) of the figure of merit, and how it widens the uncertainties of PIXE lines.
// The channel tests put counts in data and totspc, pick the rules with mode(), call set_fit_data
// and compare the global arrays with numbers worked out by hand. Those arrays, the switches and
// the random state are shared by the tests, so SetUp writes them anew and the random state is
// reset on both sides of a test.
class FitData : public DispatchModel {
protected:
    void SetUp() override {
        DispatchModel::SetUp();
        // The fake-data test draws random deviates; starting from a reset state keeps its result
        // independent of the tests that ran before.
        reset_random_state();
        secondary_arrays.data.allocate("data", NCH, G);
        model.geo.exp_par.allocate("exp_par", 11, G);
        model.reac.errorpixeiong.allocate("errorpixeiong", G);
        model.kind.flag_errorpixe.allocate("flag_errorpixe", G);
        model.lay.nlayers(1) = 3;
        bayes_switches.mcmc_bi_values.fill(0);
        // Unwritten channels show as -7.
        secondary_arrays.mcmcdata.fill(-7.0f);
        // A variance is never negative, so a -7 that survives set_fit_data proves that the channel
        // was not written.
        secondary_arrays.mcmcvar.fill(-7.0f);
    }
    void TearDown() override {
        reset_random_state();
        DispatchModel::TearDown();
    }
    // Entry 3 switches fake data on and entry 4 picks the variance rule. Rule 0 also looks at the
    // misfit, 2 is a constant, and 1 and 7 go by the data alone.
    static void mode(int fake, int variance) {
        bayes_switches.mcmc_bi_values(3) = fake;
        bayes_switches.mcmc_bi_values(4) = variance;
    }
    static float var(int c, int g = 1) { return secondary_arrays.mcmcvar(c, g); }
};

// One channel with d measured and s simulated counts; want is the variance expected for it.
struct ChannelCase {
    const char* what;
    int mode;
    bool sims, sims_log;
    float d, s;
    float want;
};

// Counted channels have a floor of 4. Mode 0 takes the largest of that floor, the data and the
// squared misfit: data 9 and simulation 2 give (9 - 2)^2 = 49, while simulation 8 gives a misfit
// of only 1, so the data's 9 stands.
TEST_F(FitData, ChannelVarianceByModeAndKind) {
    // The log SIMS cases of mode 1 agree with the square of ln sqrt(d), held at or above (ln 2)^2.
    // Data 16 give (ln 4)^2; data 2 would give about 0.12 and are raised to 0.48. Mode 0 instead
    // takes the larger of d / 4 and the squared misfit, so 16 against 15 gives 4 and 16 against 10
    // gives 36.
    const float ln4sq = std::log(4.0f) * std::log(4.0f);  // 1.9218
    const float ln2sq = 0.480453f;                          // (ln 2)^2
    const ChannelCase cases[] = {
        {"mode 2: constant 4", 2, false, false, 0, 50, 4},
        {"mode 2: constant 4 above it", 2, false, false, 1000, 2, 4},
        {"mode 1: data 0", 1, false, false, 0, 5, 4},
        {"mode 1: data 3", 1, false, false, 3, 5, 4},
        {"mode 1: data 9", 1, false, false, 9, 5, 9},
        {"mode 7 counts as from the data", 7, false, false, 9, 50, 9},
        {"mode 0: data 9, sim 2: misfit 49", 0, false, false, 9, 2, 49},
        {"mode 0: data 9, sim 8: data", 0, false, false, 9, 8, 9},
        {"mode 0: data 1, sim 2: floor 4", 0, false, false, 1, 2, 4},
        {"linear SIMS follows the counted rule", 1, true, false, 0, 0, 4},
        {"log SIMS mode 1: data 16", 1, true, true, 16, 3, ln4sq},
        {"log SIMS mode 1: data 4", 1, true, true, 4, 3, ln2sq},
        {"log SIMS mode 1: data 2", 1, true, true, 2, 3, ln2sq},
        {"log SIMS mode 2", 2, true, true, 16, 3, ln2sq},
        {"log SIMS mode 0: data 16 sim 15: quarter of data", 0, true, true, 16, 15, 4},
        {"log SIMS mode 0: data 16 sim 10: misfit", 0, true, true, 16, 10, 36},
        {"log SIMS mode 0: data 0 sim 3: misfit", 0, true, true, 0, 3, 9},
    };
    for (const ChannelCase& k : cases) {
        SCOPED_TRACE(k.what);
        mode(0, k.mode);
        model.kind.flag_sims(1) = k.sims;
        model.kind.flag_sims_log(1) = k.sims_log;
        secondary_arrays.data(5, 1) = k.d;
        secondary_arrays.totspc(5, 1) = k.s;
        set_fit_data();
        // The tolerance scales with the expected value, because the variances run from 0.48 to 49.
        EXPECT_NEAR(var(5), k.want, 1e-5f * k.want);
        EXPECT_EQ(secondary_arrays.mcmcdata(5, 1), k.d);
    }
}

// The product c * g differs between the two spectra, so a mix-up of spectrum indices would show in
// the data as well as in the variances.
TEST_F(FitData, EveryChannelOfEverySpectrumWithChannels) {
    mode(0, 1);
    model.kind.nchannels(3) = 0;  // no channels: neither data nor variance
    for (int g = 1; g <= 2; ++g)
        for (int c = 1; c <= NCH; ++c) secondary_arrays.data(c, g) = float(c * g);
    set_fit_data();
    for (int g = 1; g <= 2; ++g)
        for (int c = 1; c <= NCH; ++c) {
            EXPECT_EQ(secondary_arrays.mcmcdata(c, g), float(c * g));
            EXPECT_EQ(var(c, g), std::max(4.0f, float(c * g)));
        }
    for (int c = 1; c <= NCH; ++c) {
        EXPECT_EQ(secondary_arrays.mcmcdata(c, 3), -7.0f);
        EXPECT_EQ(var(c, 3), -7.0f);
    }
}

// The layer penalty's reference is set together with the data: sa_f 0.5 and four layers give 98.
TEST_F(FitData, LayerPenaltyReference) {
    fit_settings.sa_f = 0.5f;
    model.lay.nlayers(1) = 4;
    set_fit_data();
    EXPECT_FLOAT_EQ(merit_settings.layer_norm_ref, 98.0f);
}

// The fake datum is the simulation plus the noise of the measurement: totspc + Poisson(data) -
// data. With 50 measured, 31 simulated and a deviate of 53 it would be 34.
TEST_F(FitData, FakeDataCarriesCountingNoise) {
    mode(1, 1);
    SecondaryArrays& sa = secondary_arrays;
    for (int c = 1; c <= NCH; ++c) {
        // Even channels hold no counts and so must come out without noise; odd ones have a mean
        // large enough to scatter visibly.
        sa.data(c, 1) = c % 2 == 0 ? 0.0f : 50.0f;
        sa.totspc(c, 1) = 30.0f + float(c);
    }
    set_fit_data(FitDataSource::fake);
    float noise = 0.0f;
    for (int c = 1; c <= NCH; ++c) {
        SCOPED_TRACE(c);
        // data - totspc + mcmcdata is the Poisson deviate of mean data: 0 for data 0.
        const float p = sa.mcmcdata(c, 1) - sa.totspc(c, 1) + sa.data(c, 1);
        // The simulated counts are whole numbers too, so the deviate is recovered exactly in float
        // and can be tested for being an integer.
        EXPECT_EQ(p, std::floor(p));
        EXPECT_GE(p, 0.0f);
        if (sa.data(c, 1) == 0.0f) EXPECT_EQ(sa.mcmcdata(c, 1), sa.totspc(c, 1));
        else noise += std::abs(p - 50.0f);
        // The variance follows the measured data, not the fake data.
        EXPECT_EQ(var(c), std::max(4.0f, sa.data(c, 1)));
    }
    EXPECT_GT(noise, 0.0f);  // eight deviates of mean 50 are not all 50
}

// The fake-data switch of "mcmc.bi" is for the Bayesian chain: the data of a fit (set up
// before anything is simulated) are the measured counts, whatever the switch says.
TEST_F(FitData, FitDataAreMeasuredWhateverTheFakeSwitch) {
    // The switch is on, yet set_fit_data() without an argument has to take the measured counts.
    // With totspc still 0, fake data would scatter around 0 instead of matching data.
    mode(1, 1);
    SecondaryArrays& sa = secondary_arrays;
    for (int c = 1; c <= NCH; ++c) {
        sa.data(c, 1) = 50.0f + float(c);
        sa.totspc(c, 1) = 0.0f;
    }
    set_fit_data();
    for (int c = 1; c <= NCH; ++c) EXPECT_EQ(sa.mcmcdata(c, 1), sa.data(c, 1)) << c;
    // After fake data, the measured counts come back; the variances stay.
    for (int c = 1; c <= NCH; ++c) sa.totspc(c, 1) = 40.0f;
    set_fit_data(FitDataSource::fake);
    // Only the data are put back. The variances checked below come from the earlier call, and all
    // counts here exceed 50, so the floor of 4 plays no part.
    use_measured_data();
    for (int c = 1; c <= NCH; ++c) {
        EXPECT_EQ(sa.mcmcdata(c, 1), sa.data(c, 1)) << c;
        EXPECT_EQ(var(c), sa.data(c, 1)) << c;
    }
}

// Below 500 keV the expected values follow 0.1 + 0.0016 (500 - E), for example 0.1 + 0.0016 * 200
// = 0.42 at 300 keV; from 500 keV on they stay at 0.1. An error given for the spectrum replaces
// this, as the 0.05 in the last case shows.
TEST_F(FitData, PixeRelativeErrorFromBeamEnergy) {
    const struct {
        float energy;
        bool given;
        float want;
    } cases[] = {{300, false, 0.42f}, {100, false, 0.74f}, {499, false, 0.1016f},
                 {500, false, 0.1f},  {3000, false, 0.1f}, {300, true, 0.05f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.energy);
        model.geo.exp_par(ExpPar::beam_energy, 2) = k.energy;
        model.kind.flag_errorpixe(2) = k.given;
        model.reac.errorpixeiong(2) = 0.05f;
        EXPECT_NEAR(pixe_relative_error(2), k.want, 1e-6f);
    }
}

// One line's measured area and sigma and its simulated yield sim; want is the sigma after
// widening.
struct PixeCase {
    const char* what;
    int mode;
    float energy;
    double area, sigma, sim;
    double want;
};

// Sigma becomes the largest of the given one, relative error times area and, in mode 0, the
// misfit. At 2 MeV an area of 1000 gives 100; a yield of 1800 gives a misfit of 800, which wins,
// while 1050 gives only 50, so 100 stays.
TEST_F(FitData, PixeLineUncertaintiesWidened) {
    const PixeCase cases[] = {
        {"300 keV: 42 per cent", 1, 300, 1000, 10, 990, 420},
        {"2 MeV: 10 per cent", 1, 2000, 1000, 10, 990, 100},
        {"larger given sigma kept", 2, 2000, 1000, 150, 990, 150},
        {"mode 0: misfit", 0, 2000, 1000, 10, 1800, 800},
        {"mode 0: relative error above misfit", 0, 2000, 1000, 10, 1050, 100},
        {"area below 1 keeps its sigma", 0, 2000, 0.5, 0.25, 900, 0.25},
    };
    PixeRecords& p = model.pixe;
    model.kind.flag_pixe(2) = true;
    for (const PixeCase& k : cases) {
        SCOPED_TRACE(k.what);
        mode(0, k.mode);
        model.geo.exp_par(ExpPar::beam_energy, 2) = k.energy;
        // set_fit_data overwrites sigma in place, so each case has to write it again or it would
        // start from the previous case's widened value.
        for (int slot : {1, 9, 21}) {  // Ka, La, Ma
            p.PIXEDATA(2, 3).area[slot] = k.area;
            p.PIXEDATA(2, 3).sigma[slot] = k.sigma;
            p.PIXEFIT(2, 3).yield[slot] = k.sim;
        }
        set_fit_data();
        EXPECT_NEAR(p.PIXEDATA(2, 3).sigma[1], k.want, 1e-4 * k.want);
        EXPECT_NEAR(p.PIXEDATA(2, 3).sigma[9], k.want, 1e-4 * k.want);
        EXPECT_EQ(p.PIXEDATA(2, 3).sigma[21], k.sigma);  // Ma is not widened
        EXPECT_EQ(var(5, 2), -7.0f);                      // no channel variance for PIXE
    }
}

}  // namespace
}  // namespace vyk::test
