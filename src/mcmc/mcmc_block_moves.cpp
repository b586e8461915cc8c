/*
 * Makes random moves of whole blocks of fitted quantities for a Markov chain: cross-section
 * points, layer thicknesses with their compositions, and the energy calibration with the beam
 * energy. A step is a Gaussian deviate times a stored width, divided by mcmc_state.width_divisor,
 * so a larger divisor means smaller steps. The moves write straight into the model and report
 * through fit_state.layers_changed. Nothing here keeps the old values, so a caller that may reject
 * a move has to save them first.
 */
#include "mcmc/mcmc_block_moves.hpp"

#include <algorithm>
#include <cmath>

#include "fit/curve_refresh.hpp"
#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "input/geometry_params.hpp"
#include "input/keyword_section.hpp"
#include "input/normalise_structure.hpp"
#include "mcmc/mcmc_state.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "util/random.hpp"

namespace vyk {

void move_ynr_block_mcmc(int lo, int hi) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int el = geo_keys.sigma_fit_element;
    const int gx = geo_keys.sigma_fit_geometry;
    const int G = dimension_counts.ngeom(run_state.current_sample);
    const float T = mcmc_state.width_divisor;
    // Clears marks left by an earlier move, so that recompute_geos at the end finds only those set
    // for the points moved here.
    for (int g = 1; g <= G; ++g) sa.flag_recalc_geo(g) = false;
    bool& moved = fit_state.layers_changed;
    moved = false;
    const int n = sm.xs.nnr(el, gx);
    const int end = std::min(n, hi);
    const auto y = [&](int k) -> float& { return sm.xs.ynr(k, el, gx); };
    const auto w = [&](int k) { return sm.xs.sl_ynr(k, el, gx); };
    for (int i = lo; i <= end; ++i) {
        const int e = sm.xs.innr(i);
        const float x = sm.xs.xnr(e, el, gx);
        // The negated comparison also skips a point whose energy is NaN.
        if (!(x <= geo_keys.sigma_fit_emax)) continue;
        moved = true;
        const float u = ran_uniform();
        // One deviate u picks the kind of move. Inside the block 10 % trade with the point before,
        // 10 % with the point after, 5 % shift three points together and 75 % move the point
        // alone. At the first of several points, u above 0.9 falls through to the second branch,
        // which then takes 20 %. A block of one point can only reach the last branch.
        if (i > lo && u > 0.9f) {
            // The two points move in opposite directions by amounts between a / 1.5 and a, so
            // their sum is kept only roughly: a = 3 with u1 = 0 and u2 = 0.5 adds 3 to one and
            // takes 2.4 from the other, unless the floor at 0 cuts that short.
            const float a = ran_gauss() * (w(e) + w(e - 1)) / T;
            const float u1 = ran_uniform();
            const float u2 = ran_uniform();
            y(e) = std::max(0.0f, y(e) + a / (1.0f + 0.5f * u1));
            y(e - 1) = std::max(0.0f, y(e - 1) - a / (1.0f + 0.5f * u2));
        } else if (i < end && u > 0.8f) {
            const float a = ran_gauss() * (w(e) + w(e + 1)) / T;
            const float u1 = ran_uniform();
            const float u2 = ran_uniform();
            y(e) = std::max(0.0f, y(e) + a / (1.0f + 0.5f * u1));
            y(e + 1) = std::max(0.0f, y(e + 1) - a / (1.0f + 0.5f * u2));
        } else if (i > lo && i < end && u > 0.75f) {
            const float a = ran_gauss() * ((w(e - 1) + w(e) + w(e + 1)) / 3.0f) / T;
            const float u1 = ran_uniform();
            const float u2 = ran_uniform();
            y(e) = std::max(0.0f, y(e) + 0.5f * a);
            y(e - 1) = std::max(0.0f, y(e - 1) + a / (3.0f + 2.0f * u1));
            y(e + 1) = std::max(0.0f, y(e + 1) + a / (3.0f + 2.0f * u2));
        } else {
            y(e) = std::max(0.0f, y(e) + ran_gauss() * w(e) / T);
        }
        for (int s = 1; s <= G; ++s) {
            if (!sm.xs.recalc_iong_xnr(i, s)) continue;
            sa.flag_recalc_geo(s) = true;
            mark_linked_spectra(s);
        }
    }
    recompute_geos();
}

void move_thick_range_mcmc(int i, int j) {
    LayerArrays& lay = model.lay;
    const float T = mcmc_state.width_divisor;
    const int nmols = dimension_counts.nmols;
    fit_state.layers_changed = true;
    for (int l = i; l <= j; ++l) {
        if (fit_settings.fit_thickness == 1)
            lay.thick(l, 1) = std::max(structure_settings.param_min,
                                       lay.thick(l, 1) + ran_gauss() * lay.sl_thick(l) / T);
        if (fit_settings.fit_comp == 1) {
            float s = 0.0f;
            for (int m = 1; m <= nmols; ++m) {
                float& c = lay.layer_comp(m, l, 1);
                c = std::max(0.0f, c + ran_gauss() * lay.sl_comp(m, l) / T);
                s += c;
            }
            for (int m = 1; m <= nmols; ++m) {
                float& c = lay.layer_comp(m, l, 1);
                // Dividing by the sum brings the fractions back to a total of 1: 0.6 and 0.2
                // become 0.75 and 0.25. If the floor cut them all to 0 there is nothing to scale
                // by, and the molecules share the layer equally.
                c = s > 0.0f ? c / s : 1.0f / static_cast<float>(nmols);
            }
        }
    }
    normalise_structure();
}

namespace {

// The two other calibration parameters answer a move of one: when both are fitted they share
// it, the first by the fraction J and the second by 1 - J, each scaled by 0.8 + 0.4 u with a
// deviate u of its own; one fitted alone takes it whole, scaled by 0.8 + 0.4 J. answer(k, share)
// applies the scaled share to its parameter.
template <class A, class B>
void compensate(float J, bool first_fitted, bool second_fitted, A first, B second) {
    // The order of draws and calls counts: the answers may draw deviates themselves, and the
    // second can read what the first has just written.
    if (first_fitted && second_fitted) {
        const float u1 = ran_uniform();
        first(0.8f + 0.4f * u1, J);
        const float u2 = ran_uniform();
        second(0.8f + 0.4f * u2, 1.0f - J);
    } else if (first_fitted) {
        first(0.8f + 0.4f * J, 1.0f);
    } else if (second_fitted) {
        second(0.8f + 0.4f * J, 1.0f);
    }
}

}  // namespace

// The three blocks run in the order gain, offset, beam energy, each starting from the values the
// one before left. With all three fitted, each parameter is stepped once and adjusted twice.
void move_exp_par_mcmc() {
    SampleModel& sm = model;
    const int s = run_state.iong;
    const float T = mcmc_state.width_divisor;
    constexpr int kG = ExpPar::calib_gain, kB = ExpPar::calib_offset, kE = ExpPar::beam_energy;
    float& G = sm.geo.exp_par(kG, s);
    float& B = sm.geo.exp_par(kB, s);
    float& E = sm.geo.exp_par(kE, s);
    const bool fg = sm.rough.fit_par(kG, s);
    const bool fb = sm.rough.fit_par(kB, s);
    const bool fe = sm.rough.fit_par(kE, s);
    const SpectrumKinds& kind = sm.kind;
    // Channel limits for roi_channel, filled only when the gain is fitted. That suffices, because
    // the offset block calls roi_channel only in its answer for G, which compensate runs only when
    // fg holds.
    float c = 0.0f, d = 0.0f;
    bool& moved = fit_state.layers_changed;
    moved = fg;
    // A random channel of the regions of interest, c + (d - c) u.
    const auto roi_channel = [&] { return c + (d - c) * ran_uniform(); };
    // One parameter's Gaussian step; returns the value before it.
    const auto step = [&](float& x, int k) {
        const float x0 = x;
        x = x + 3.0f * ran_gauss() * sm.cmpr.sl_par(s, k) / T;
        set_exp_par(0.0f, k, s);
        return x0;
    };
    const auto put = [&](float& x, int k, float v) {
        x = v;
        set_exp_par(0.0f, k, s);
    };
    if (fg) {
        const float G0 = step(G, kG);
        c = static_cast<float>(kind.roi_start(s, 1));
        d = static_cast<float>(kind.roi_end(s, kind.n_roi(s) > 0 ? kind.n_roi(s) : 1));
        const float W = ran_uniform();
        const float r = G / G0 - 1.0f;
        // B takes up the gain change at a random channel: if G rises by 0.01 and the channel is
        // 300, a full share with k = 1 lowers B by 3, which leaves G * 300 + B as it was.
        compensate(
            W, fb, fe, [&](float k, float share) { put(B, kB, B - k * share * (G - G0) * roi_channel()); },
            [&](float k, float share) { put(E, kE, (1.0f + k * r * share) * E - B * r); });
    }
    if (fb) {
        moved = true;
        const float B0 = step(B, kB);
        const float J = ran_uniform();
        // The same balance the other way round: B up by 3 at channel 300 takes 0.01 off G, while E
        // follows B so that E - B holds.
        compensate(
            J, fg, fe, [&](float k, float share) { put(G, kG, G - k * share * (B - B0) / roi_channel()); },
            [&](float k, float share) { put(E, kE, E + k * share * (B - B0)); });
    }
    if (fe) {
        moved = true;
        const float E0 = step(E, kE);
        const float J = ran_uniform();
        // Relative change of E - B. Scaling G by 1 + q keeps (E - B) / G: with B = 0, a step of E
        // from 1500 to 1515 gives q = 0.01 and raises G by 1 %.
        const float q = (E - B) / (E0 - B) - 1.0f;
        compensate(
            J, fg, fb, [&](float k, float share) { put(G, kG, G * (1.0f + k * share * q)); },
            [&](float k, float share) { put(B, kB, B + k * share * (E - E0)); });
    }
    run_state.iloop_deltfoil = 1;
    // Called after all three blocks, so that it works from the final gain, offset and beam energy.
    edge_channels(s);
}

}  // namespace vyk
