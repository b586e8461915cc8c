/*
 * Makes one random trial step of the calibration quantities directly in the shared model; undoing
 * a rejected step is left to the caller. transit_calib is the entry point: it takes a snapshot of
 * the geometry parameters, runs the moves, applies the bounds, moves the polynomials, and last
 * compares with the snapshot to flag the spectra to recalculate. The helpers also hand the
 * geometry they work on to the rest of the program through run_state.iong, so each draw or loop
 * over geometries changes that shared index. A move whose drawn geometry does not fit the
 * parameter is dropped, not drawn again.
 */
#include "fit/calib_moves.hpp"

#include <array>
#include <cmath>
#include <span>

#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "input/geometry_params.hpp"
#include "fit/merit.hpp"
#include "fit/sample_moves.hpp"
#include "input/geometry_record.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/math_functions.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// A random geometry of the sample, made the current one.
int random_geometry() {
    run_state.iong = pick_index(ran_uniform(), sample_geometries());
    return run_state.iong;
}

float& par(int k, int j) { return model.geo.exp_par(k, j); }
bool fitted(int k, int j) { return model.rough.fit_par(k, j); }

// Entries calib_gain..fwhm_slope of every geometry as they were before the move, and the flags
// of the geometries whose polynomials moved (no allocation during a fit: sized by the limits).
constexpr int n_slots = ExpPar::last - ExpPar::first + 1;
// One block of n_slots values per geometry: ExpPar::first of geometry 1 is at index 0, geometry 2
// starts at n_slots. It has to be refilled before the first move, because both the FWHM bounds and
// the flagging read it.
std::array<float, n_slots * max_geometries> par_before;
float& before(int k, int j) { return par_before[std::size_t((j - 1) * n_slots + k - ExpPar::first)]; }
std::array<bool, max_geometries + 1> poly_moved;

// The first and last channel of the regions of interest of geometry j.
void roi_span(int j, float& l, float& h) {
    // The span includes any gaps between the regions, so a channel drawn from it need not lie
    // inside one.
    l = static_cast<float>(model.kind.roi_start(j, 1));
    h = static_cast<float>(model.kind.roi_end(j, model.kind.n_roi(j)));
}

// The background pair is shared by all NDP spectra and is not part of the snapshot, so these
// spectra are flagged here; the later comparison would not notice the change.
void ndp_moves(float v) {
    if (!sample_has_ndp()) return;
    FArray<float, 1>& b = model.fitv.ndpback;
    for (int i = 1; i <= 2; ++i)
        if (fit_settings.ndpback_fit(i) == 1) b(i) *= 1.0f + 0.2f * fit_settings.ndpback_step(i) * v * ran_gauss();
    // Only a positive first and a negative second entry are kept as moved. The steps are factors,
    // so an entry at 0 could not leave 0 through them.
    if (b(1) <= 0.0f || b(2) >= 0.0f) fit_ndp_background();
    for (int g = 1; g <= sample_geometries(); ++g)
        if (model.kind.flag_ndp(g)) secondary_arrays.flag_recalc_geo(g) = true;
}

// Moves of the quadratic coefficient, the gain and the offset with their
// compensations; f and c are drawn after the move, then the test value w.
void calibration_move(int k, float vx) {
    const int j = random_geometry();
    if (!fitted(k, j)) return;
    const float chp = model.fitv.chpar(k, j);
    float& q = par(ExpPar::calib_quadratic, j);
    float& b = par(ExpPar::calib_gain, j);
    float& a = par(ExpPar::calib_offset, j);
    float& e0 = par(ExpPar::beam_energy, j);
    // For the quadratic coefficient and the gain the step is a fraction of the value, for the
    // offset it is an absolute shift; chpar has to be scaled accordingly. A quadratic coefficient
    // of 0 therefore changes only as a compensation for another move.
    const float step = (k == ExpPar::calib_offset ? 0.5f : 0.4f) * vx * ran_gauss() * chp;
    float delta;
    if (k == ExpPar::calib_quadratic) {
        const float old = q;
        q *= 1.0f + step;
        delta = q - old;
    } else if (k == ExpPar::calib_gain) {
        const float old = b;
        b *= 1.0f + step;
        delta = b - old;
    } else {
        a += step;
        delta = step;
    }
    // The compensated share f lies between 1/3 and 1. Example: the gain rises by 0.01, c = 200 and
    // f = 0.5; the offset drops by 1, so the energy at channel 200 rises by 1 instead of 2.
    const float f = (ran_uniform() + 0.5f) / 1.5f;
    float l, h;
    roi_span(j, l, h);
    const float c = l + (h - l) * ran_uniform();
    const float w = ran_uniform();
    // At most one partner compensates. From 0.9 upwards none does, and the quadratic move has no
    // partner for the high range either, so it stays uncompensated there.
    const bool low = w < 0.3f, mid = w > 0.3f && w < 0.7f, high = w > 0.7f && w < 0.9f;
    // A compensation that divides by the channel is skipped at channel 0.
    if (k == ExpPar::calib_quadratic) {
        if (low && fitted(ExpPar::calib_gain, j)) b -= f * c * delta;
        if (mid && fitted(ExpPar::calib_offset, j)) a -= f * c * c * delta;
    } else if (k == ExpPar::calib_gain) {
        if (low && fitted(ExpPar::calib_quadratic, j) && c != 0.0f) q -= f * delta / c;
        if (mid && fitted(ExpPar::calib_offset, j)) a -= f * c * delta;
        if (high && fitted(ExpPar::beam_energy, j)) {
            const float before = b - delta;
            if (before != 0.0f) {
                const float r = b / before - 1.0f;
                e0 = (1.0f + ran_uniform() * r) * e0 - r * a;
            }
        }
    } else {
        if (low && fitted(ExpPar::calib_quadratic, j) && c != 0.0f) q -= f * delta / (c * c);
        if (mid && fitted(ExpPar::calib_gain, j) && c != 0.0f) b -= f * delta / c;
        if (high && fitted(ExpPar::beam_energy, j)) e0 += ran_uniform() * delta;
    }
}

void beam_energy_move(float vx) {
    const int j = random_geometry();
    if (!fitted(ExpPar::beam_energy, j)) return;
    float& e0 = par(ExpPar::beam_energy, j);
    const float old = e0;
    e0 += 0.5f * vx * ran_gauss() * model.fitv.chpar(ExpPar::beam_energy, j);
    const float w = ran_uniform();
    float& a = par(ExpPar::calib_offset, j);
    // Scaling the gain by (e0 - a) / (old - a) would keep the beam energy at its channel; a random
    // share of that is applied. With a = 0, old = 2000, e0 = 2020 and a draw of 0.5 the gain grows
    // by 0.5 %. The test old != a prevents a division by zero.
    if (w < 0.3f && fitted(ExpPar::calib_gain, j) && old != a)
        par(ExpPar::calib_gain, j) *= 1.0f + ran_uniform() * ((e0 - a) / (old - a) - 1.0f);
    if (w > 0.3f && w < 0.7f && fitted(ExpPar::calib_offset, j)) a += ran_uniform() * (e0 - old);
}

void additive_move(int k, float vx) {
    const int j = random_geometry();
    if (fitted(k, j)) par(k, j) += 0.5f * vx * ran_gauss() * model.fitv.chpar(k, j);
}

// Bounds and dependants of every fitted entry, as set_exp_par gives them; the previous
// resolution term of the FWHM is the one from before the move, that of its slope the value
// before its clamp.
void bounds_and_dependants() {
    const int G = sample_geometries();
    for (int j = 1; j <= G; ++j) {
        // set_exp_par gets no separate current geometry, so iong is kept equal to j. All fitted
        // entries are visited, not just the drawn ones, because compensations also move their
        // partners.
        run_state.iong = j;
        for (int k = 1; k <= limits.n_geo_params; ++k) {
            if (!fitted(k, j)) continue;
            const float old = k == ExpPar::fwhm ? before(k, j) : par(k, j);
            set_exp_par(old, k, j);
        }
    }
}

float poly_value(int e, int j, float x) {
    const PileupArrays& p = model.pile;
    return p.mspoly(e, 1, j) + p.mspoly(e, 2, j) * x + p.mspoly(e, 3, j) * x * x +
           p.mspoly(e, 4, j) * x * x * x;
}

void polynomial_moves(float v) {
    PileupArrays& p = model.pile;
    const float tol = fit_settings.extra_step_default;
    const int first = random_geometry();
    // The exponent is between 1 and 1.5, so for v below 1 the polynomials move by less than v: v =
    // 0.01 gives 0.001 to 0.01.
    const float D = std::pow(v, 1.0f + 0.5f * ran_uniform());
    const bool all = ran_uniform() < 0.7f;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const int j = random_geometry();
        if (p.fit_mspoly(e, j) != 1) continue;
        const bool free = p.type_mspoly(e, j) == 2;
        if (all) {
            for (int c = 1; c <= (free ? 4 : 3); ++c) p.mspoly(e, c, j) *= 1.0f + 0.2f * tol * D * ran_gauss();
            if (!free) clamp_mspoly(e, j);
        } else {
            // This branch bends the curve through its two highest coefficients. Unless the
            // polynomial is free, the lower two are then solved so that it keeps its value P0 at
            // channel L and passes through val_cutoff at channel N.
            const float L = static_cast<float>(model.kind.roi_start(j, 1));
            const float N = static_cast<float>(p.ch_cutoff(e, j));
            if (!free && L == N) continue;  // two fixed points at one channel
            const float P0 = poly_value(e, j, L);
            for (int c = 3; c <= 4; ++c) p.mspoly(e, c, j) *= 1.0f + 0.2f * tol * D * ran_gauss();
            if (!free) {
                band_mspoly(e, 3, j);
                const float m3 = p.mspoly(e, 3, j), m4 = p.mspoly(e, 4, j);
                const float m2 = (P0 - p.val_cutoff(e, j) - m3 * (L * L - N * N) - m4 * (L * L * L - N * N * N)) / (L - N);
                p.mspoly(e, 2, j) = m2;
                p.mspoly(e, 1, j) = P0 - m2 * L - m3 * L * L - m4 * L * L * L;
                // The bands come after the solution and take precedence: where one of them cuts a
                // coefficient, the two fixed points are no longer met exactly.
                band_mspoly(e, 1, j);
                band_mspoly(e, 2, j);
            }
        }
        poly_moved[std::size_t(j)] = true;
    }
    // Each element drew its own geometry into iong; the first draw is put back so that the caller
    // sees one independent of the elements.
    run_state.iong = first;
}

// Flags the spectra whose parameters or polynomials changed, with the spectra linked to them.
void flag_moved_geometries() {
    const int G = sample_geometries();
    for (int j = 1; j <= G; ++j) {
        bool moved = poly_moved[std::size_t(j)];
        // The comparison is made after the bounds, so a parameter that was clamped back to exactly
        // its old value does not cause a recalculation.
        for (int k = ExpPar::first; k <= ExpPar::last && !moved; ++k) moved = par(k, j) != before(k, j);
        if (moved) secondary_arrays.flag_recalc_geo(j) = true;
    }
    // A separate pass, so that it also covers the spectra already flagged by the NDP moves.
    for (int j = 1; j <= G; ++j)
        if (secondary_arrays.flag_recalc_geo(j)) mark_linked_spectra(j);
}

}  // namespace

void fit_ndp_background() {
    // The index comes from the geometry input and is checked against 1..G before it is used to
    // address the channel count and the data.
    const int g = geometry_read.iong_ndp;
    if (!sample_has_ndp() || g < 1 || g > sample_geometries()) return;
    SecondaryArrays& sa = secondary_arrays;
    const int n = model.kind.nchannels(g);
    fit_log_tail(std::span<float>(&model.fitv.ndpback(1), 2),
                 std::span<const float>(&sa.data(1, g), std::size_t(n)), n,
                 std::span<float>(&sa.aux1_512(1), sa.aux1_512.size()));
}

void transit_calib() {
    const int G = sample_geometries();
    for (int j = 1; j <= G; ++j) {
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) before(k, j) = par(k, j);
        poly_moved[std::size_t(j)] = false;
    }
    const float v = fit_state.step_fraction;
    ndp_moves(v);
    // The exponent is between 0.4 and 1, so small step fractions are stretched: v = 0.01 gives vx
    // from 0.01 to about 0.16. One vx serves all the parameter moves of this call.
    const float vx = std::pow(v, 0.6f * ran_uniform() + 0.4f);
    calibration_move(ExpPar::calib_quadratic, vx);
    calibration_move(ExpPar::calib_gain, vx);
    calibration_move(ExpPar::calib_offset, vx);
    const int jy = random_geometry();
    constexpr int y = ExpPar::yield_factor;
    if (fitted(y, jy)) par(y, jy) *= 1.0f + 0.5f * vx * ran_gauss() * model.fitv.chpar(y, jy);
    beam_energy_move(vx);
    // Relies on theta to fwhm being consecutive in ExpPar; an entry inserted between them would be
    // moved additively too.
    for (int k = ExpPar::theta; k <= ExpPar::fwhm; ++k) additive_move(k, vx);
    bounds_and_dependants();
    polynomial_moves(v);
    flag_moved_geometries();
}

}  // namespace vyk
