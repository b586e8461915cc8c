// A one-geometry sample with just the arrays that the convolutions read and write: calibration
// E = gain * ch, a fitted range, a depth-resolution table per element and the channel work
// arrays. Fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "input/structure_file.hpp"
#include "model/bayes_switches.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "spread/piece_convolution.hpp"

namespace vyk::testing {

// Standard normal distribution function, double precision.
inline double normal_cdf(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

// A test may call make again for another channel count, because it begins with the same reset as
// TearDown. The usual order is make, table, roi, piece and then a convolution, whose result is
// read from counts; piece relies on the row count that table stored. The state lives in globals
// shared by all tests, so whatever a test switches on has to be undone in TearDown.
class ConvolutionTest : public ::testing::Test {
protected:
    static constexpr int nels = 2;
    static constexpr int rows = 40;
    int nch = 512;
    // Table widths are in keV, so sigma in channels is FWHM / 2.35482 / gain: 12 keV gives 12 /
    // 2.35482 / 2 = 2.548 channels.
    float gain = 2.0f;

    void SetUp() override { make(512); }

    void TearDown() override {
        reset_sample_model();
        release_secondary_arrays();
        reset_run_settings();
        reset_piece_handoff();
        // A leftover bi_flag would send the next test's convolutions into b_ijk, which exists only
        // after allocate_latent.
        bayes_switches.bi_flag = false;
        structure_settings.mcmc_running = false;
    }

    void make(int channels) {
        // Dropping the old arrays and flags first lets one test run several sizes. It also
        // discards what table and allocate_latent set up, so call those after make.
        TearDown();
        nch = channels;
        SampleModel& m = model;
        SecondaryArrays& s = secondary_arrays;
        m.geo.exp_par.allocate("exp_par", 11, 1);
        m.kind.nchannels.allocate("nchannels", 1);
        m.kind.n_roi.allocate("n_roi", 1);
        m.kind.roi_start.allocate("roi_start", 1, 5);
        m.kind.roi_end.allocate("roi_end", 1, 5);
        m.kind.flag_rbs.allocate("flag_rbs", 1);
        m.kind.flag_erda.allocate("flag_erda", 1);
        m.strag.sigfwhm.allocate("sigfwhm", 1);
        m.strag.kernel_halfwidth.allocate("kernel_halfwidth", 1);
        m.strag.ch_low_margin.allocate("ch_low_margin", 1);
        m.strag.ch_low_margin0.allocate("ch_low_margin0", 1);
        m.strag.flag_force_roi.allocate("flag_force_roi", 1);
        m.strag.depthres_nrows.allocate("depthres_nrows", 1, nels);
        m.kin.e0_beamfoil.allocate("e0_beamfoil", 1);
        m.kin.recoi.allocate("recoi", nels, 1);
        m.reac.anra.allocate("anra", 1);
        m.reac.bnra.allocate("bnra", 1);
        m.reac.cnra.allocate("cnra", 1);
        s.counts.allocate("counts", nch);
        s.totspc.allocate("totspc", nch, 1);
        s.aux1_512.allocate("aux1_512", nch);
        // Indexed by offset from the yield channel, hence the negative half; a single piece sits
        // at offset 0.
        s.values.allocate("values", Dim(-nch, nch));
        s.dsigmad.allocate("dsigmad", Dim(0, std::max(2 * nch, 20)), 1);
        s.dsigmad_gamma.allocate("dsigmad_gamma", Dim(0, 2 * nch), 1);
        s.aux_rj.allocate("aux_rj", Dim(0, std::max(4 * nch + 1, 41)));
        s.depth.allocate("depth", 1, nels, 4, rows);
        s.sublayer_channel.allocate("sublayer_channel", rows);

        run_state.iong = 1;
        m.kind.nchannels(1) = nch;
        m.kind.n_roi(1) = 1;
        m.kind.roi_start(1, 1) = 1;
        m.kind.roi_end(1, 1) = nch;
        m.kind.flag_rbs(1) = true;
        m.geo.exp_par(ExpPar::calib_gain, 1) = gain;   // keV per channel
        m.geo.exp_par(ExpPar::calib_offset, 1) = 0.0f;   // offset
        m.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
        // Equal to the beam energy, so the surface edge stays where sublayer_channel puts it.
        // Lowering it to 1900 with K = 0.8 moves the edge by 0.8 * 100 / 2 = 40 channels.
        m.kin.e0_beamfoil(1) = 2000.0f;
        m.strag.ch_low_margin0(1) = 10;
    }

    // Element e's table: beam energies falling from 2000 keV in steps of 50 keV, FWHM
    // fwhm(r) keV in quantity 2.
    template <class F>
    void table(int e, int n, F fwhm) {
        // Ten rows end at 2000 - 50 * 9 = 1550 keV. n must not exceed rows, the size of the depth
        // array.
        model.strag.depthres_nrows(1, e) = n;
        for (int r = 1; r <= n; ++r) {
            secondary_arrays.depth(1, e, 1, r) = 2000.0f - 50.0f * static_cast<float>(r - 1);
            secondary_arrays.depth(1, e, 2, r) = fwhm(r);
        }
    }

    void roi(int lo, int hi) {
        model.kind.roi_start(1, 1) = lo;
        model.kind.roi_end(1, 1) = hi;
    }

    // One piece of yield v at channel n and beam energy E, the table searched from its end.
    void piece(int e, int n, float E, float v) {
        piece_handoff.yield_channel = n;
        piece_handoff.yield_energy = E;
        piece_handoff.conv_lo_off = 0;
        piece_handoff.conv_hi_off = 0;
        // table must have run for e before this. The lookup moves the row as it searches, so it is
        // set anew for each piece. counts is not cleared here; a test that wants one piece alone
        // clears it itself.
        piece_handoff.depthres_row = model.strag.depthres_nrows(1, e);
        secondary_arrays.values(0) = v;
    }

    // Area, mean channel and variance of an array of channels 1..nch.
    struct Moments {
        double area = 0, mean = 0, var = 0;
    };
    template <class A>
    Moments moments(A at) const {
        Moments m;
        for (int c = 1; c <= nch; ++c) {
            m.area += at(c);
            m.mean += at(c) * c;
        }
        // An empty spectrum has area 0 and gets NaN for mean and variance; only its area can be
        // compared.
        m.mean /= m.area;
        for (int c = 1; c <= nch; ++c) m.var += at(c) * (c - m.mean) * (c - m.mean);
        m.var /= m.area;
        return m;
    }
    Moments counts_moments() const {
        return moments([](int c) { return static_cast<double>(secondary_arrays.counts(c)); });
    }
    Moments totspc_moments() const {
        return moments([](int c) { return static_cast<double>(secondary_arrays.totspc(c, 1)); });
    }

    void allocate_latent() {
        const int lm = 3;
        secondary_arrays.b_ijk.allocate("b_ijk", 1, nels, lm, nch);
        secondary_arrays.b_ijk_index.allocate("b_ijk_index", 1, nels, lm, 4);
        for (int e = 1; e <= nels; ++e)
            for (int l = 1; l <= lm; ++l) {
                // The lowest and highest filled channel start reversed, nch and 1, so the range is
                // empty and the first piece sets both ends: one that fills 50 to 62 leaves exactly
                // 50 and 62.
                secondary_arrays.b_ijk_index(1, e, l, 1) = nch;
                secondary_arrays.b_ijk_index(1, e, l, 2) = 1;
            }
        bayes_switches.bi_flag = true;
    }
};

}  // namespace vyk::testing
