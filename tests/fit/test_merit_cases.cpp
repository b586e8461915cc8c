// The figure of merit against chi-squares worked out by hand on tiny spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fit/merit.hpp"
#include "util/messages.hpp"
#include "sim/dispatch_fixture.hpp"
#include "sim/technique_dispatch.hpp"

namespace vyk::test {
namespace {

class Merit : public DispatchModel {
protected:
    // Spectrum 1 (RBS): fit region channels 3..6, simulated 10 12 20 5 against data 10 with
    // variances 4 4 4 1: squared residuals w = 0, 1, 25, 25 (plain sum 51, four channels).
    void SetUp() override {
        DispatchModel::SetUp();
        geometry_scan.flag_fitsc = true;  // no technique runs: the spectra are set here
        dimension_counts.ngeom(1) = 1;
        model.lay.nlayers(1) = 2;
        model.kind.flag_rbs(1) = true;
        model.kind.roi_start(1, 1) = 3;
        model.kind.roi_end(1, 1) = 6;
        const float sim[] = {10, 12, 20, 5}, var[] = {4, 4, 4, 1};
        for (int c = 3; c <= 6; ++c) {
            secondary_arrays.totspc(c, 1) = sim[c - 3];
            secondary_arrays.mcmcdata(c, 1) = 10.0f;
            secondary_arrays.mcmcvar(c, 1) = var[c - 3];
        }
        secondary_arrays.flag_recalc_geo(1) = true;
        options.x2_log_tail_off = true;
        options.x2_normalised = false;
    }
    float merit() {
        float chi2 = -1.0f;
        fit_merit(chi2);
        return chi2;
    }
};

struct MeritCase {
    const char* what;
    bool log_tail;
    float c;           // log_cutoff_sq
    bool normalised;
    float n_independent;
    float sa_f;
    int nlayers;       // reference count 2 gives layer_norm_ref = 100 - 2 sa_f
    bool mcmc;
    double want;
};

TEST_F(Merit, ScoresOfOneSpectrum) {
    const double ln17 = std::log(17.0), ln2 = std::log(2.0);
    const MeritCase cases[] = {
        {"plain sum", false, 9, false, 1, 0, 2, false, 51},
        {"log tail above 9: 4 sigma counts 9 + ln 17", true, 9, false, 1, 0, 2, false,
         0 + 1 + 2 * (9 + ln17)},
        {"w = c counts c; w = c + 1 counts c + ln 2", true, 24, false, 1, 0, 2, false,
         0 + 1 + 2 * (24 + ln2)},
        {"cut-off 1", true, 1, false, 1, 0, 2, false, 0 + 1 + 2 * (1 + std::log(25.0))},
        {"normalised by 4 channels", false, 9, true, 1, 0, 2, false, 51.0 / 4},
        {"normalised by channels and 2 independent spectra", false, 9, true, 2, 0, 2, false,
         51.0 / 8},
        {"log tail, normalised", true, 9, true, 1, 0, 2, false, (1 + 2 * (9 + ln17)) / 4},
        {"penalty: 3 layers against 2 with sa_f 2", false, 9, false, 1, 2, 3, false,
         51.0 * 96 / 94},
        {"penalty at the reference count is 1", false, 9, false, 1, 2, 2, false, 51},
        {"penalty denominator kept positive", false, 9, false, 1, 40, 3, false, 51.0 * 20 / 1},
        {"chain running: raw score", true, 9, true, 2, 2, 3, true, 1 + 2 * (9 + ln17)},
    };
    for (const MeritCase& k : cases) {
        SCOPED_TRACE(k.what);
        options.x2_log_tail_off = !k.log_tail;
        options.log_cutoff_c = k.c;
        options.x2_normalised = k.normalised;
        merit_settings.n_independent_spectra = k.n_independent;
        fit_settings.sa_f = k.sa_f;
        merit_settings.layer_norm_ref = 100.0f - k.sa_f * 2;
        model.lay.nlayers(1) = k.nlayers;
        structure_settings.mcmc_running = k.mcmc;
        const float chi2 = merit();
        EXPECT_NEAR(chi2, k.want, 2e-6 * k.want);
        EXPECT_FLOAT_EQ(model.merit.chig(1), chi2);
        EXPECT_EQ(run_state.iong, 2);
    }
}

TEST_F(Merit, FitRegionsStartAfterTheMargin) {
    // Margin 2: the first region's fit start is 5 (w = 25, 25); a second region 4..5 starts
    // at 5 as well (w = 25 again); a third region ending before its fit start scores nothing.
    model.strag.ch_low_margin(1) = 2;
    model.kind.n_roi(1) = 3;
    model.kind.roi_start(1, 2) = 4;
    model.kind.roi_end(1, 2) = 5;
    model.kind.roi_start(1, 3) = 2;
    model.kind.roi_end(1, 3) = 4;
    options.x2_normalised = true;
    EXPECT_FLOAT_EQ(merit(), 75.0f / 3);
    EXPECT_EQ(model.kind.roi_start_fit(1, 1), 5);
    EXPECT_EQ(model.kind.roi_start_fit(1, 2), 5);
    EXPECT_EQ(model.kind.roi_start_fit(1, 3), 5);
}

TEST_F(Merit, NothingToScoreIsZeroNotNaN) {
    options.x2_normalised = true;
    model.kind.roi_end(1, 1) = 2;  // below the fit start
    EXPECT_EQ(merit(), 0.0f);
    model.kind.roi_end(1, 1) = 6;
    model.kind.flag_rbs(1) = false;  // no kind: no term
    EXPECT_EQ(merit(), 0.0f);
    model.kind.flag_pixe(1) = true;  // PIXE without a line of area 1 or more, log form
    options.x2_log_tail_off = false;
    EXPECT_EQ(merit(), 0.0f);
}

TEST_F(Merit, ChannelWithoutVarianceLeftOut) {
    secondary_arrays.mcmcvar(5, 1) = 0.0f;  // the w = 25 channel
    EXPECT_FLOAT_EQ(merit(), 26.0f);
}

// A simulation that is not a finite number ends the fit naming the channel; a residual too
// large for a real (a count of 1e20) still gives a finite score.
TEST_F(Merit, BrokenSimulationEndsTheFitNamingTheChannel) {
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        secondary_arrays.totspc(4, 1) = bad;
        try {
            merit();
            ADD_FAILURE() << "a simulation of " << bad << " was scored";
        } catch (const RunStop& e) {
            EXPECT_NE(std::string(e.what()).find("is not a finite number at channel 4 ("),
                      std::string::npos)
                << e.what();
        }
    }
    secondary_arrays.totspc(4, 1) = 1e20f;
    const float chi2 = merit();
    EXPECT_TRUE(std::isfinite(chi2));
    EXPECT_GT(chi2, 1e30f);  // (1e20)^2 over the channel's variance
}

TEST_F(Merit, NoIndependentSpectrumCountsAsOne) {
    options.x2_normalised = true;
    merit_settings.n_independent_spectra = 0.0f;
    EXPECT_FLOAT_EQ(merit(), 51.0f / 4);
}

TEST_F(Merit, StoredScoresOfUnflaggedSpectra) {
    dimension_counts.ngeom(1) = 2;
    model.merit.chig(2) = 7.5f;
    EXPECT_FLOAT_EQ(merit(), 51.0f + 7.5f);
    secondary_arrays.flag_recalc_geo(1) = false;
    model.merit.chig(1) = 3.0f;
    model.kind.roi_start_fit(1, 1) = -4;
    EXPECT_FLOAT_EQ(merit(), 10.5f);
    EXPECT_EQ(model.kind.roi_start_fit(1, 1), -4);  // no spectrum was prepared
    EXPECT_EQ(run_state.iong, 3);
}

TEST_F(Merit, LogarithmicSims) {
    // Channel 4 measured 0 (no signal: left out, counted); channel 5 simulated at ln S = -3 (S
    // below 1): its logarithm is compared as any other, d = -13.
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    model.kind.flag_sims_log(1) = true;
    secondary_arrays.sims_log_underflow_flag(4, 1) = true;
    secondary_arrays.sims_log_no_signal(4, 1) = true;
    secondary_arrays.totspc(5, 1) = -3.0f;
    set_sims_log_levels(1);
    options.x2_normalised = true;
    EXPECT_FLOAT_EQ(merit(), (0.0f + 169.0f / 4 + 25.0f) / 4);
    // The same spectrum on the linear scale scores every channel as it is.
    model.kind.flag_sims_log(1) = false;
    EXPECT_FLOAT_EQ(merit(), (0.0f + 1.0f + 169.0f / 4 + 25.0f) / 4);
}

// Where the simulated profile does not reach a point it scores a fixed misfit: a point below a
// tenth of the highest compared value (ln m = 6 against 10: a tail, a background) counts at
// most 5 standard deviations (25), its simulated logarithm raised to 5 deviations below the
// measured one; a point of the measured profile itself (a tenth of the highest or more) is
// raised only to the floor, ln(1e6) below the smallest compared logarithm, the worst misfit. A
// simulated logarithm above the data is not capped. Channels 3..6: ln m = 10, 10, 6, 10
// (variance 4 4 4 1), simulated 10, 12, varied, 5 (w = 0, 1, ., 25). Only the compared points
// of the region count: a point outside it changes neither the merit nor the note.
TEST_F(Merit, LogarithmicSimsCapsAPointTheProfileDoesNotReach) {
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    model.kind.flag_sims_log(1) = true;
    SecondaryArrays& sa = secondary_arrays;
    for (int c = 1; c <= NCH; ++c) sa.sims_log_no_signal(c, 1) = c < 3 || c > 6;
    sa.mcmcdata(5, 1) = 6.0f;
    const double floor = 6.0 - std::log(1e6);
    const double worst6 = (10.0 - floor) * (10.0 - floor);  // channel 6 at the floor
    struct Case {
        const char* what;
        bool zero5;    // the simulated profile is 0 at channel 5
        float ln_s5;   // else its simulated logarithm
        bool zero6;    // the simulated profile is 0 at channel 6
        bool outside;  // channel 7 (outside the region) holds a signal far below every other
        double want;
        long missed_low, missed_in_profile;
    };
    const Case cases[] = {
        {"profile 0", true, 0.0f, false, false, 0 + 1 + 25 + 25, 1, 0},
        {"30 deviations below", false, 6.0f - 60.0f, false, false, 0 + 1 + 25 + 25, 1, 0},
        {"4 deviations below", false, 6.0f - 8.0f, false, false, 0 + 1 + 16 + 25, 0, 0},
        {"30 deviations above", false, 6.0f + 60.0f, false, false, 0 + 1 + 900 + 25, 0, 0},
        {"a point of the profile at 0", false, 6.0f - 8.0f, true, false, 0 + 1 + 16 + worst6, 0,
         1},
        {"both at 0", true, 0.0f, true, false, 0 + 1 + 25 + worst6, 1, 1},
        {"both at 0, a point outside the region", true, 0.0f, true, true, 0 + 1 + 25 + worst6, 1,
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sa.sims_log_underflow_flag(5, 1) = k.zero5;
        sa.totspc(5, 1) = k.zero5 ? 0.0f : k.ln_s5;
        sa.sims_log_underflow_flag(6, 1) = k.zero6;
        sa.totspc(6, 1) = k.zero6 ? 0.0f : 5.0f;
        sa.sims_log_no_signal(7, 1) = !k.outside;
        sa.mcmcdata(7, 1) = -50.0f;
        sa.mcmcvar(7, 1) = 1.0f;
        sa.totspc(7, 1) = 0.0f;
        sa.sims_log_underflow_flag(7, 1) = true;
        prepare_fit_regions(1);
        set_sims_log_levels(1);
        EXPECT_NEAR(model.merit.sims_log_floor(1), floor, 1e-5);
        EXPECT_NEAR(model.merit.sims_log_profile_level(1), 10.0 - std::log(10.0), 1e-5);
        EXPECT_NEAR(merit(), k.want, 1e-2);
        const SimsLogReach r = sims_log_reach(1);
        EXPECT_EQ(r.compared, 4);
        EXPECT_EQ(r.missed_low, k.missed_low);
        EXPECT_EQ(r.missed_in_profile, k.missed_in_profile);
    }
    EXPECT_EQ(sims_log_reach_note(1),
              "the simulated profile does not reach 2 of the 4 compared points (it is 0 there, or "
              "far below the measured value); 1 below a tenth of the highest measured value (each "
              "scored as a misfit of 5 standard deviations); 1 at a tenth of the highest measured "
              "value or above (each scored as the worst misfit)");
}

// A profile whose signals lie below 1 (their logarithms below 0), measured as m and simulated
// as s, scores the squared difference of the logarithms ln s - ln m: a simulation at the truth
// scores 0, a simulation a factor 2 off scores (ln 2)^2 per point over its variance.
TEST_F(Merit, LogarithmicSimsBelowOneComparesTheLogarithms) {
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    model.kind.flag_sims_log(1) = true;
    const double measured[] = {0.5, 0.02, 3.0, 1e-4};  // channels 3..6
    const double var = 0.480453;                        // (ln 2)^2
    for (const double factor : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(factor);
        for (int c = 3; c <= 6; ++c) {
            secondary_arrays.mcmcdata(c, 1) = static_cast<float>(std::log(measured[c - 3]));
            secondary_arrays.totspc(c, 1) = static_cast<float>(std::log(factor * measured[c - 3]));
            secondary_arrays.mcmcvar(c, 1) = static_cast<float>(var);
        }
        const double ln_f = std::log(factor);
        EXPECT_NEAR(merit(), 4.0 * ln_f * ln_f / var, 1e-5);
    }
}

// In a fit (or a chain) a spectrum of which no point is compared has no figure of merit: the
// state scores the worst score, so that no fit takes it; a simulation scores it 0 (and says
// so where it writes the spectrum). Cases: a logarithmic SIMS profile without a measured
// signal at any point, a region that ends below its fit start, a PIXE spectrum without a line.
TEST_F(Merit, NoComparedPointIsNoFigureOfMeritInAFit) {
    struct Case {
        const char* what;
        void (*set)();
    };
    const Case cases[] = {
        {"logarithmic SIMS, no point with a signal",
         [] {
             model.kind.flag_rbs(1) = false;
             model.kind.flag_sims(1) = true;
             model.kind.flag_sims_log(1) = true;
             for (int c = 3; c <= 6; ++c) {
                 secondary_arrays.sims_log_underflow_flag(c, 1) = true;
                 secondary_arrays.sims_log_no_signal(c, 1) = true;
             }
         }},
        {"channel region below its fit start", [] { model.kind.roi_end(1, 1) = 2; }},
        {"PIXE without a measured line", [] {
             model.kind.flag_rbs(1) = false;
             model.kind.flag_pixe(1) = true;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        k.set();
        for (const bool chain : {false, true}) {
            structure_settings.mcmc_running = chain;
            options.run_mode = 3;
            EXPECT_EQ(merit(), std::numeric_limits<float>::max());
            options.run_mode = 0;
            EXPECT_EQ(merit(), 0.0f);
        }
        structure_settings.mcmc_running = false;
    }
    // One point compared is a figure of merit: channel 6 (w = 25) alone.
    SetUp();
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    model.kind.flag_sims_log(1) = true;
    for (int c = 3; c <= 5; ++c) {
        secondary_arrays.sims_log_underflow_flag(c, 1) = true;
        secondary_arrays.sims_log_no_signal(c, 1) = true;
    }
    options.run_mode = 3;
    EXPECT_FLOAT_EQ(merit(), 25.0f);
    // A profile of 0 at every point with a signal is no escape: each point (all of the measured
    // profile, ln m = 10) is compared at the floor, far from the worst score and far above the
    // score of the profile on the data.
    for (int c = 1; c <= NCH; ++c) {
        secondary_arrays.sims_log_underflow_flag(c, 1) = true;
        secondary_arrays.sims_log_no_signal(c, 1) = c < 3 || c > 6;
    }
    prepare_fit_regions(1);
    set_sims_log_levels(1);
    const double k = std::log(1e6);
    EXPECT_NEAR(merit(), k * k * (3.0 / 4 + 1.0), 1e-2);
}

TEST_F(Merit, PixeLines) {
    // Ka 100 +- 10 simulated 80 (w = 4); La area 0.5 (not scored, not counted); Ma 50 +- 5
    // simulated 50 (w = 0); element 2 Ka 30 +- 2 simulated 36 (w = 9). Three lines.
    model.kind.flag_rbs(1) = false;
    model.kind.flag_pixe(1) = true;
    PixeLineData& d1 = model.pixe.PIXEDATA(1, 1);
    d1.area[1] = 100;
    d1.sigma[1] = 10;
    d1.area[9] = 0.5;
    d1.sigma[9] = 0.1;
    d1.area[21] = 50;
    d1.sigma[21] = 5;
    model.pixe.PIXEFIT(1, 1).yield[1] = 80;
    model.pixe.PIXEFIT(1, 1).yield[21] = 50;
    model.pixe.PIXEDATA(1, 2).area[1] = 30;
    model.pixe.PIXEDATA(1, 2).sigma[1] = 2;
    model.pixe.PIXEFIT(1, 2).yield[1] = 36;
    options.x2_normalised = true;
    options.log_cutoff_c = 4;
    EXPECT_FLOAT_EQ(merit(), 13.0f);  // plain form: PIXE not normalised
    options.x2_log_tail_off = false;
    EXPECT_NEAR(merit(), (4.0 + 4.0 + std::log(6.0)) / 3, 1e-6);
}

struct LinkCase {
    const char* what;
    bool log_tail;
    int run_mode;
    double want;
};

TEST_F(Merit, LinkedSpectrumLeftOutOfFits) {
    // Spectrum 2 is spectrum 1 again, linked to 1 (its merit 51 counts only in a plain
    // simulation run).
    dimension_counts.ngeom(1) = 2;
    model.kind.flag_rbs(2) = true;
    model.kind.roi_start(2, 1) = 3;
    model.kind.roi_end(2, 1) = 6;
    for (int c = 1; c <= NCH; ++c) {
        secondary_arrays.totspc(c, 2) = secondary_arrays.totspc(c, 1);
        secondary_arrays.mcmcdata(c, 2) = secondary_arrays.mcmcdata(c, 1);
        secondary_arrays.mcmcvar(c, 2) = secondary_arrays.mcmcvar(c, 1);
    }
    secondary_arrays.flag_recalc_geo(2) = true;
    batch_tables.batch_link1(1, 2) = 1;
    options.log_cutoff_c = 1000;  // the log form equals the plain sum here
    const LinkCase cases[] = {
        {"plain, simulation", false, 0, 102},
        {"plain, fit", false, 1, 51},
        {"log, simulation", true, 0, 51},
        {"log, fit", true, 3, 51},
    };
    for (const LinkCase& k : cases) {
        SCOPED_TRACE(k.what);
        options.x2_log_tail_off = !k.log_tail;
        options.run_mode = k.run_mode;
        EXPECT_FLOAT_EQ(merit(), k.want);
    }
}

TEST(MeritTerm, ContinuousAtTheCutOff) {
    EXPECT_DOUBLE_EQ(merit_term(9.0, true, 9.0), 9.0);
    EXPECT_DOUBLE_EQ(merit_term(10.0, true, 9.0), 9.0 + std::log(2.0));
    EXPECT_DOUBLE_EQ(merit_term(16.0, true, 9.0), 9.0 + std::log(8.0));
    EXPECT_DOUBLE_EQ(merit_term(16.0, false, 9.0), 16.0);
}

TEST_F(Merit, StoppingCurve) {
    // Five points, every error 1: the plain sum of the squared differences; a point without
    // an uncertainty is left out.
    stopping_options.fit_stop_slot = E + 1;
    geo_keys.n_fitsc = 5;
    const float meas[] = {50, 60, 70, 80, 90}, table[] = {49, 62, 70, 77, 94};
    for (int k = 1; k <= 5; ++k) {
        model.stop.s_fitsc(k) = meas[k - 1];
        model.stop.error_fitsc(k) = 1.0f;
        secondary_arrays.nnstop(E + 1, k, 1, 1) = table[k - 1];
    }
    run_state.iong = 3;
    float chi2 = -1;
    total_merit(chi2);
    EXPECT_FLOAT_EQ(chi2, 1 + 4 + 0 + 9 + 16);
    EXPECT_EQ(run_state.iong, 1);
    model.stop.error_fitsc(5) = 2.0f;
    total_merit(chi2);
    EXPECT_FLOAT_EQ(chi2, 1 + 4 + 0 + 9 + 4);
    model.stop.error_fitsc(5) = 0.0f;
    total_merit(chi2);
    EXPECT_FLOAT_EQ(chi2, 14);
    geo_keys.n_fitsc = 0;
    total_merit(chi2);
    EXPECT_EQ(chi2, 0.0f);
}

}  // namespace
}  // namespace vyk::test
