/*
 * Double-scattering yield of one geometry, summed over the sub-slabs where the first collision
 * happens, the directions taken after it, and the element pairs of the two collisions. The driver
 * cuts the sample into sub-slabs, follows the beam's energy and surviving share down through them,
 * then builds for each kept direction the path between the collisions and adds its yield to the
 * channels. Nearly all intermediate results pass through the shared ds_work, so the helper calls
 * depend on their order. Progress text goes to the screen piece by piece, but to the log as one
 * line at the end.
 */
#include "corrections/ds_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "corrections/ds_channels.hpp"
#include "corrections/ds_collision.hpp"
#include "corrections/ds_directions.hpp"
#include "corrections/ds_formulas.hpp"
#include "corrections/ds_ms.hpp"
#include "corrections/ds_path.hpp"
#include "corrections/ds_selection.hpp"
#include "corrections/ds_storage.hpp"
#include "corrections/ds_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The open progress line, for the log.
char progress_text[1024];
// Characters of progress_text in use; at most 1023, so the subtraction in progress_append cannot
// wrap round.
std::size_t progress_len = 0;

// Text that no longer fits is cut off without notice. No terminator is written, because the log
// receives the buffer with its length.
void progress_append(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof progress_text - 1 - progress_len);
    std::memcpy(progress_text + progress_len, text.data(), n);
    progress_len += n;
}

}  // namespace

// Each layer is cut into equal sub-slabs, at least two. A layer of 1000 with a step of 300 gives n
// = 3 and h = 333.3, with ds_point_rest 1000, 666.7 and 333.3: the thickness from the top of the
// sub-slab to the bottom of its layer. A layer of 400 would give n = 1 and is raised to 2
// sub-slabs of 200.
void ds_depth_grid() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    // Dividing by cinc turns a step along the inclined beam into a thickness along the depth.
    w.ds_step = model.ds.xdmin_ds(g) * model.stop.xdmin(g) / model.kin.cinc(g);
    // An xdminx below the default coarsens the grid by the same ratio: half the default doubles
    // the step.
    if (fit_settings.xdminx < constants.xdminx_default)
        w.ds_step *= constants.xdminx_default / fit_settings.xdminx;
    // Point 1 is the surface; ds_npoints is the last sub-slab of the grid (1: none).
    w.ds_npoints = 1;
    w.ds_point_layer(1) = 0;
    w.ds_point_thick(1) = 0.0f;
    int t = 2;
    bool full = false;
    for (int l = 1; l <= model.lay.nlayers(1) && !full; ++l) {
        const float th = model.lay.thick(l, 1);
        const int n = std::max(2, static_cast<int>(th / w.ds_step));
        const float h = th / static_cast<float>(n);
        for (int s = 1; s <= n; ++s) {
            w.ds_point_thick(t) = h;
            float* c = w.ds_point_comp.row(t);
            for (int k = 1; k <= nels; ++k) c[k - 1] = model.lay.amnt(k, l, 1);
            w.ds_point_layer(t) = l;
            w.ds_point_rest(t) = th - static_cast<float>(s - 1) * h;
            w.ds_npoints = t;
            // The tables end at ds_max_depth, so anything deeper is left out. The break leaves
            // only the inner loop; full ends the loop over the layers.
            if (t == ds_max_depth) {
                full = true;
                break;
            }
            ++t;
        }
    }
}

// Four fifths of the grid counts as the whole work: with 52 points, t1 = 21 gives 20 / 40, or 50
// %. npoints must be above 2, which holds in the main loop because it asks only when t1 is a
// multiple of 10.
float ds_progress_percent(int t1, int npoints) {
    return static_cast<float>(t1 - 1) / (static_cast<float>(npoints - 2) * 4.0f / 5.0f) * 100.0f;
}

void ds_progress_open(std::string_view text) {
    screen_open(text);
    progress_append(text);
}

// Emptying the buffer here keeps this line's text out of the next one.
void ds_progress_end(std::string_view text) {
    screen(text);
    progress_append(text);
    log_line(std::string_view(progress_text, progress_len));
    progress_len = 0;
}

// The element ranges ds_el_first and ds_el_last are read on entry, so they must be set before the
// call.
void calc_double_scattering() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const GeometryFoils& geo = model.geo;
    const Kinematics& kin = model.kin;
    SecondaryArrays& sa = secondary_arrays;
    const float pi = constants.pi_single;
    const bool grazing = model.ds.ds_cutoff_angle(g);
    const bool with_ms = grazing && model.ds.flag_ds_ms_thin_film(g);
    const int f1 = w.ds_el_first[1], l1 = w.ds_el_last[1];
    const int f2 = w.ds_el_first[2], l2 = w.ds_el_last[2];

    progress_len = 0;
    ds_progress_open(" Calculating double scattering. Approximately:");
    w.ds_count_rising = w.ds_count_falling = w.ds_count_reversed = 0;
    w.kept_directions = w.active_pairs = 0;
    // Takes the middle step of the foil loop, 3 of 5, and step 1 when the count is zero.
    run_state.iloop_deltfoil = std::max(1, (geo.loop_deltfoil_n(g) + 1) / 2);
    // A factor of 1 leaves the yield unchanged; it stays so in this function unless with_ms lets
    // ds_ms_dispatch run.
    for (int k = 1; k <= nels; ++k) {
        float* f = w.ds_ms_factor.row(k);
        for (int l = 0; l < ds_max_path; ++l) f[l] = 1.0f;
    }

    ds_layer_stopping_tables();
    ds_screening_constants();

    // Direction grid.
    ds_cumulative_tables();
    ds_select_directions();
    const int M = model.ds.np(g);
    // A direction exactly parallel to the surface counts as inward.
    for (int j = 1; j <= M; ++j) w.ds_inward_p(j) = w.theta_in_p(j) <= pi / 2.0f;

    ds_depth_grid();
    w.ds_path_in(1) = w.ds_path_out(1) = 0.0f;
    {
        float sum = 0.0f;
        for (int t = 2; t <= w.ds_npoints; ++t) {
            sum += w.ds_point_thick(t);
            w.ds_path_in(t) = kin.cinc(g) * sum;
            w.ds_path_out(t) = 1000.0f * kin.factg2(g) * sum;
        }
    }
    // Beam energies at the bottom of every sub-slab. Every sub-slab of the grid, the last one
    // too, hosts first collisions; where the beam falls to the lowest followed energy the grid
    // ends with that sub-slab, which the beam still enters above it.
    const float E0 = geo.exp_par(ExpPar::beam_energy, g);
    const float xn = model.stop.xnnstop(g);
    const float elow = ds_low_limit();
    w.ds_point_energy(1) = E0;
    for (int t = 2; t <= w.ds_npoints; ++t) {
        // The stopping is taken at the energy on entering the sub-slab and held constant through
        // it. The table index is rounded to the nearest step: 999 keV with xn = 2 gives index 500.
        const float S = grid_point_stopping(static_cast<int>(w.ds_point_energy(t - 1) / xn + 0.5f), t, 1);
        w.ds_point_energy(t) = w.ds_point_energy(t - 1) - w.ds_point_thick(t) * kin.factg1(g) * S;
        if (w.ds_point_energy(t) <= elow) {
            w.ds_npoints = t;
            break;
        }
    }

    ds_element_pairs();

    // Particle loss: the beam used up by the large-angle collisions on its way in.
    const float Q = geo.exp_par(ExpPar::yield_factor, g);
    const float omega = geo.omega(g);
    // The full sphere is shared equally among the M directions, times 1000: M = 1000 gives 12.57.
    const float dOmega = 4.0f * pi * 1000.0f / static_cast<float>(M);
    // Without a positive omega and Q the loss formula would divide by zero, so the beam is then
    // taken as undiminished. The negated tests also catch NaN.
    if (model.ds.flag_ds_no_particle_loss(g) || !(omega > 0.0f) || !(Q > 0.0f)) {
        for (int t = 1; t <= w.ds_npoints; ++t) w.ds_survival(t) = 1.0f;
    } else {
        const float N0 = (1e-6f / constants.e_charge) * Q / omega;
        const float C = kin.cinc(g) * Q * constants.const_8088_6 * dOmega / omega;
        // Every beam particle that a collision turns by more than the cut-off angle is lost,
        // whatever its direction: the first collision's cross section integrated over the
        // sphere beyond the cut-off, where most of it lies just beyond the cut-off.
        float sig[ds_max_el + 1];
        ds_loss_cross_sections(sig);
        for (int t = 2; t <= w.ds_npoints; ++t) {
            float S1 = 0.0f;
            for (int k = f1; k <= l1; ++k) S1 += w.ds_point_comp(t, k) * sig[k];
            const float E = w.ds_point_energy(t - 1);
            // sig carries no energy dependence; the division by E * E supplies it, with the energy
            // at the top of the sub-slab.
            w.ds_loss(t) = w.ds_point_thick(t) * C * S1 / (E * E);
        }
        for (int t = 1; t <= w.ds_npoints; ++t) w.ds_survival(t) = 1.0f;
        // The grid ends with the last sub-slab that the beam leaves with particles left.
        float lost = 0.0f;
        // Losses of 0.4 N0 in each of points 2, 3 and 4 give survivals 0.6, 0.2 and -0.2, so the
        // grid ends at point 3.
        for (int t = 2; t <= w.ds_npoints; ++t) {
            lost += w.ds_loss(t);
            w.ds_survival(t) = (N0 - lost) / N0;
            if (w.ds_survival(t) <= 0.0f) {
                w.ds_npoints = t - 1;
                break;
            }
        }
    }

    const float K = kin.cinc(g) * 1e6f * constants.e_charge * constants.const_8088_6 *
                    constants.const_8088_6 * Q;
    // No sub-slab is left, for instance when the first one already uses up the beam. The progress
    // line must still be closed so that it reaches the log.
    if (w.ds_npoints < 2) {
        ds_progress_end(" ready");
        return;
    }

    const int nlay = model.lay.nlayers(1);
    const float scross = model.stop.scross(g);
    const int icross = static_cast<int>(sa.nonrutcs_ds.ubound(2));
    // The tabulated cross-section correction is applied to the first collision only if that
    // collision is of the kind the geometry measures.
    const bool first_nonruth =
        model.kind.flag_rbs(g) || (model.kind.flag_erda(g) && w.ds_event_kind[1] == DsEvent::erd);
    int prev_count = 0;
    const float alpha = geo.exp_par(ExpPar::alpha, g);
    for (int t1 = 2; t1 <= w.ds_npoints; ++t1) {
        const int layer = w.ds_point_layer(t1);
        // The direction tables serve all depths, except at grazing incidence, where the width of
        // the equatorial ring depends on the layer's thickness and is worked out again for each
        // new layer.
        if (t1 == 2 || (grazing && layer != w.ds_point_layer(t1 - 1))) {
            if (grazing) {
                // Direction 1 is borrowed as a probe just off the horizontal, to find how far a
                // nearly parallel path stays useful in this layer.
                const float th = pi * 90.001f / 180.0f;
                const float phi_saved = w.phi_p(1);
                w.theta_p(1) = th;
                w.phi_p(1) = 0.0f;
                w.theta_in_p(1) = pi - th;
                float psi = std::acos(-std::cos(alpha) * std::cos(th));
                // An exact right angle is moved to 89.91 degrees.
                if (psi == pi / 2.0f) psi = 0.4995f * pi;
                w.psi1_p(1) = psi;
                w.psi2_p(1) = ds_scattering_angle(w.theta_p(1), w.phi_p(1));
                ds_point_tables(1, dOmega, K);
                ds_path_grid(t1, true, 1);
                ds_path_energies(t1, 1);
                // The probe follows the strongest scatterer, by z squared times amount: 0.2 Au
                // (1248) wins over 0.5 Si (98). best stays 0 if no used element is present in the
                // layer.
                int best = 0;
                float best_v = 0.0f;
                for (int k = f1; k <= l1; ++k) {
                    if (!w.ds_el_used(k)) continue;
                    const float z = static_cast<float>(model.elem.z2(k));
                    const float v = z * z * model.lay.amnt(k, layer, 1);
                    if (v > best_v) {
                        best_v = v;
                        best = k;
                    }
                }
                float width = w.dtheta_eq;
                if (best != 0) {
                    ds_exit_energies(best, 1);
                    // ds_path_last(best) has just been set by ds_exit_energies. The lower bound of
                    // 1 keeps the index valid when no path point is useful, and the test on L then
                    // keeps the default width.
                    const float L = w.ds_path_length(std::max(1, w.ds_path_last(best)));
                    if (L > 0.0f)
                        width = 2.0f * static_cast<float>(DsWork::ds_grazing_factor) *
                                std::atan(model.lay.thick(layer, 1) / L);
                }
                w.phi_p(1) = phi_saved;
                // The standard tables are rebuilt even when no narrowing is needed, since an
                // earlier layer may have narrowed them. The directions are selected again after
                // either branch.
                if (width >= w.dtheta_eq) ds_cumulative_tables();
                else ds_narrow_equator(width);
                ds_select_directions();
            }
            for (int j = 1; j <= M; ++j) ds_point_tables(j, dOmega, K);
        }

        bool filled = false;
        const float E = w.ds_point_energy(t1 - 1);
        // Directions eq_first + 1 .. eq_last form the equatorial ring.
        const int eq_first = w.np_c_cum((w.nc + 1) / 2 - 1), eq_last = w.np_c_cum((w.nc + 1) / 2);
        for (int j = 1; j <= M; ++j) {
            if (!w.flag_p_keep(j) || !(w.flag_p_regular(j) || w.flag_p_ratio(j))) continue;
            ++w.kept_directions;
            const bool inward = w.ds_inward_p(j);
            ds_path_grid(t1, inward, j);
            // The full path length is saved first, because ds_path_energies may shorten ds_npath.
            const int n_grid = w.ds_npath;
            ds_path_energies(t1, j);
            // Both collisions of the path in the tables, scaled by the share of the direction's
            // cell that the path stands for.
            auto accumulate = [&](float share, bool& ms_filled) {
                if (with_ms) ds_ms_dispatch(t1, j, ms_filled);
                for (int k1 = f1; k1 <= l1; ++k1) {
                    if (!w.ds_el_used(k1) || !(w.ds_point_comp(t1, k1) > 0.0f)) continue;
                    const float g1 = ds_screening1_cached(k1, E, j);
                    // Fills the exit tables for this first element, so it must come before
                    // ds_add_to_channels; the next k1 overwrites them.
                    ds_exit_energies(k1, j);
                    float base = w.fac1_p(j, k1) * g1 * w.ds_point_comp(t1, k1) * w.ds_point_thick(t1) *
                                 w.ds_survival(t1) / (E * E) * share;
                    if (!model.xs.sigmacalc(k1, g, 1) && first_nonruth) {
                        // The nearest table entry is used: E = 1000 with scross = 2.1 gives i =
                        // 476.
                        const int i = static_cast<int>(E / scross + 0.5f);
                        // A beam energy beyond the cross-section table contributes nothing.
                        base = i >= 0 && i <= icross ? base * sa.nonrutcs_ds(k1, i, g) : 0.0f;
                    }
                    for (int k2 = f2; k2 <= l2; ++k2) {
                        if (!(inward ? w.pair_down(k1, k2) : w.pair_up(k1, k2))) continue;
                        // The weight reaches ds_add_to_channels through ds_work, not as an
                        // argument.
                        w.ds_first_weight = base;
                        ++w.active_pairs;
                        ds_add_to_channels(t1, k1, k2, j);
                    }
                }
            };
            w.ds_path_banded = false;
            // Outside the equatorial ring one path stands for the direction's whole cell.
            if (j <= eq_first || j > eq_last) {
                accumulate(1.0f, filled);
            } else {
                // Kept because the crossing paths work with their own inclination; the direction's
                // value is put back after them, ready for the next sub-slab.
                const float f_own = w.inv_cos_p(j);
                const DsEquatorBands bands = ds_equator_bands(t1, j, inward, n_grid);
                // The direction's own path is added before the loop, while its tables are still in
                // ds_work.
                accumulate(1.0f, filled);
                for (int s = 0; s < bands.n_crossing; ++s) {
                    ds_equator_crossing_path(t1, j, inward, bands.cos_abs[s], bands.first_layer);
                    // Each path gets its own multiple-scattering factors.
                    bool fresh = false;
                    accumulate(bands.share[s], fresh);
                }
                w.inv_cos_p(j) = f_own;
                w.ds_path_banded = false;
            }
        }

        const int count = w.ds_count_rising + w.ds_count_falling + w.ds_count_reversed;
        // The counters only accumulate, so an unchanged total means this sub-slab added no events
        // and deeper ones are skipped. This holds only in the last layer, as a deeper layer may
        // bring other elements, and only once something has been counted.
        if (count == prev_count && prev_count != 0 && layer == nlay) break;
        prev_count = count;
        if (t1 % 10 == 0) {
            const float p = ds_progress_percent(t1, w.ds_npoints);
            char buf[48];
            std::snprintf(buf, sizeof buf, " %6.2f%% done... ", static_cast<double>(p));
            ds_progress_open(buf);
        }
    }
    ds_progress_end(" ready");
}

}  // namespace vyk
