#include "double_scattering/ds_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "double_scattering/ds_channels.hpp"
#include "double_scattering/ds_collision.hpp"
#include "double_scattering/ds_directions.hpp"
#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_ms.hpp"
#include "double_scattering/ds_path.hpp"
#include "double_scattering/ds_selection.hpp"
#include "double_scattering/ds_storage.hpp"
#include "double_scattering/ds_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The open progress line, for the log. The line holds its opening words, at most one piece
// (of at most progress_piece - 1 characters) per ten depth points of the grid, and its end,
// so it always fits: a long calculation's line reaches the log whole.
constexpr std::size_t progress_piece = 48;
constexpr std::size_t progress_capacity = 128 + (ds_max_depth / 10 + 1) * progress_piece;
char progress_text[progress_capacity];
std::size_t progress_len = 0;

void progress_append(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof progress_text - 1 - progress_len);
    std::memcpy(progress_text + progress_len, text.data(), n);
    progress_len += n;
}

}  // namespace

void ds_depth_grid() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    w.ds_step = model.ds.xdmin_ds(g) * model.stop.xdmin(g) / model.kin.cinc(g);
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
            if (t == ds_max_depth) {
                full = true;
                break;
            }
            ++t;
        }
    }
}

float ds_progress_percent(int t1, int npoints) {
    return static_cast<float>(t1 - 1) / (static_cast<float>(npoints - 2) * 4.0f / 5.0f) * 100.0f;
}

void ds_progress_open(std::string_view text) {
    screen_open(text);
    progress_append(text);
}

void ds_progress_end(std::string_view text) {
    screen(text);
    progress_append(text);
    log_line(std::string_view(progress_text, progress_len));
    progress_len = 0;
}

namespace {

// What the steps of one calc_double_scattering call share.
struct DsRun {
    int g;
    int f1, l1, f2, l2;  // element ranges of the first and the second collision
    int M;               // directions (model.ds.np, once the direction grid is built)
    float dOmega;        // solid angle of a direction's cell
    float K;             // yield factor of the direction tables
    bool grazing;        // the cut-off cone reaches the surface plane
    bool with_ms;        // the multiple-scattering correction of a thin film at grazing angles
    bool first_nonruth;  // the first collision takes the tabulated cross sections
};

// The path's start: the progress line opened, the counters cleared, the multiple-scattering
// factors 1, the stopping and screening tables and the direction grid built.
void ds_start_path(const DsRun& R) {
    DsWork& w = ds_work;
    progress_len = 0;
    ds_progress_open(" Calculating double scattering. Approximately:");
    w.ds_count_rising = w.ds_count_falling = w.ds_count_reversed = 0;
    w.kept_directions = w.active_pairs = 0;
    run_state.iloop_deltfoil = std::max(1, (model.geo.loop_deltfoil_n(R.g) + 1) / 2);
    for (int k = 1; k <= dimension_counts.nels; ++k) {
        float* f = w.ds_ms_factor.row(k);
        for (int l = 0; l < ds_max_path; ++l) f[l] = 1.0f;
    }

    ds_layer_stopping_tables();
    ds_screening_constants();

    // Direction grid.
    ds_cumulative_tables();
    ds_select_directions();
    const int M = model.ds.np(R.g);
    for (int j = 1; j <= M; ++j) w.ds_inward_p(j) = w.theta_in_p(j) <= constants.pi_single / 2.0f;
}

// The depth grid with its path lengths in and out, and the beam energies at the bottom of every
// sub-slab. Every sub-slab of the grid, the last one too, hosts first collisions; where the
// beam falls to the lowest followed energy the grid ends with that sub-slab, which the beam
// still enters above it.
void ds_beam_grid(const DsRun& R) {
    DsWork& w = ds_work;
    const int g = R.g;
    const Kinematics& kin = model.kin;
    ds_depth_grid();
    w.ds_path_in(1) = w.ds_path_out(1) = 0.0f;
    float sum = 0.0f;
    for (int t = 2; t <= w.ds_npoints; ++t) {
        sum += w.ds_point_thick(t);
        w.ds_path_in(t) = kin.cinc(g) * sum;
        w.ds_path_out(t) = 1000.0f * kin.factg2(g) * sum;
    }
    const float E0 = model.geo.exp_par(ExpPar::beam_energy, g);
    const float xn = model.stop.xnnstop(g);
    const float elow = ds_low_limit();
    w.ds_point_energy(1) = E0;
    for (int t = 2; t <= w.ds_npoints; ++t) {
        const float S = grid_point_stopping(static_cast<int>(w.ds_point_energy(t - 1) / xn + 0.5f), t, 1);
        w.ds_point_energy(t) = w.ds_point_energy(t - 1) - w.ds_point_thick(t) * kin.factg1(g) * S;
        if (w.ds_point_energy(t) <= elow) {
            w.ds_npoints = t;
            break;
        }
    }
}

// Particle loss: the beam used up by the large-angle collisions on its way in, as the survival
// at every depth point. The grid ends with the last sub-slab that the beam leaves with
// particles left.
void ds_particle_loss(const DsRun& R) {
    DsWork& w = ds_work;
    const int g = R.g;
    const float Q = model.geo.exp_par(ExpPar::yield_factor, g);
    const float omega = model.geo.omega(g);
    if (model.ds.flag_ds_no_particle_loss(g) || !(omega > 0.0f) || !(Q > 0.0f)) {
        for (int t = 1; t <= w.ds_npoints; ++t) w.ds_survival(t) = 1.0f;
        return;
    }
    const float N0 = (1e-6f / constants.e_charge) * Q / omega;
    const float C = model.kin.cinc(g) * Q * constants.rutherford_yield * R.dOmega / omega;
    // Every beam particle that a collision turns by more than the cut-off angle is lost,
    // whatever its direction: the first collision's cross section integrated over the
    // sphere beyond the cut-off, where most of it lies just beyond the cut-off.
    float sig[ds_max_el + 1];
    ds_loss_cross_sections(sig);
    for (int t = 2; t <= w.ds_npoints; ++t) {
        float S1 = 0.0f;
        for (int k = R.f1; k <= R.l1; ++k) S1 += w.ds_point_comp(t, k) * sig[k];
        const float E = w.ds_point_energy(t - 1);
        w.ds_loss(t) = w.ds_point_thick(t) * C * S1 / (E * E);
    }
    for (int t = 1; t <= w.ds_npoints; ++t) w.ds_survival(t) = 1.0f;
    float lost = 0.0f;
    for (int t = 2; t <= w.ds_npoints; ++t) {
        lost += w.ds_loss(t);
        w.ds_survival(t) = (N0 - lost) / N0;
        if (w.ds_survival(t) <= 0.0f) {
            w.ds_npoints = t - 1;
            break;
        }
    }
}

// The grazing re-grid where depth point t1 enters a new layer: the direction just below the
// surface plane (direction 1 for the time) follows its path through the layer's strongest
// scatterer, and the equatorial band narrows to twice the angle the layer subtends along that
// path (times the grazing factor), or keeps its width when that is wider; the directions are
// chosen again on the new grid.
void ds_grazing_regrid(const DsRun& R, int t1, int layer) {
    DsWork& w = ds_work;
    const float pi = constants.pi_single;
    const float alpha = model.geo.exp_par(ExpPar::alpha, R.g);
    const float th = pi * 90.001f / 180.0f;
    const float phi_saved = w.phi_p(1);
    w.theta_p(1) = th;
    w.phi_p(1) = 0.0f;
    w.theta_in_p(1) = pi - th;
    float psi = std::acos(-std::cos(alpha) * std::cos(th));
    if (psi == pi / 2.0f) psi = 0.4995f * pi;
    w.psi1_p(1) = psi;
    w.psi2_p(1) = ds_scattering_angle(w.theta_p(1), w.phi_p(1));
    ds_point_tables(1, R.dOmega, R.K);
    ds_path_grid(t1, true, 1);
    ds_path_energies(t1, 1);
    int best = 0;
    float best_v = 0.0f;
    for (int k = R.f1; k <= R.l1; ++k) {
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
        const float L = w.ds_path_length(std::max(1, w.ds_path_last(best)));
        if (L > 0.0f)
            width = 2.0f * static_cast<float>(DsWork::ds_grazing_factor) *
                    std::atan(model.lay.thick(layer, 1) / L);
    }
    w.phi_p(1) = phi_saved;
    if (width >= w.dtheta_eq) ds_cumulative_tables();
    else ds_narrow_equator(width);
    ds_select_directions();
}

// Both collisions of the path of direction j (inward: towards the bottom) from depth point t1
// (beam energy E) in the
// tables, scaled by the share of the direction's cell that the path stands for; ms_filled: the
// path's multiple-scattering factors are in place.
void ds_accumulate_path(const DsRun& R, int t1, int j, bool inward, float E, float share,
                        bool& ms_filled) {
    DsWork& w = ds_work;
    const int g = R.g;
    SecondaryArrays& sa = secondary_arrays;
    const float scross = model.stop.scross(g);
    const int icross = static_cast<int>(sa.nonrutcs_ds.ubound(2));
    if (R.with_ms) ds_ms_dispatch(t1, j, ms_filled);
    for (int k1 = R.f1; k1 <= R.l1; ++k1) {
        if (!w.ds_el_used(k1) || !(w.ds_point_comp(t1, k1) > 0.0f)) continue;
        const float g1 = ds_screening1_cached(k1, E, j);
        ds_exit_energies(k1, j);
        float base = w.fac1_p(j, k1) * g1 * w.ds_point_comp(t1, k1) * w.ds_point_thick(t1) *
                     w.ds_survival(t1) / (E * E) * share;
        if (!model.xs.sigmacalc(k1, g, 1) && R.first_nonruth) {
            const int i = static_cast<int>(E / scross + 0.5f);
            // A beam energy beyond the cross-section table contributes nothing.
            base = i >= 0 && i <= icross ? base * sa.nonrutcs_ds(k1, i, g) : 0.0f;
        }
        for (int k2 = R.f2; k2 <= R.l2; ++k2) {
            if (!(inward ? w.pair_down(k1, k2) : w.pair_up(k1, k2))) continue;
            ++w.active_pairs;
            ds_add_to_channels(t1, k1, k2, j, base);
        }
    }
}

// Every kept direction's paths from depth point t1: the direction's own path, and in the
// equatorial ring also the crossing paths of its band, each with its own multiple-scattering
// factors.
void ds_depth_point(const DsRun& R, int t1) {
    DsWork& w = ds_work;
    bool filled = false;
    const float E = w.ds_point_energy(t1 - 1);
    // Directions eq_first + 1 .. eq_last form the equatorial ring.
    const int eq_first = w.np_c_cum((w.nc + 1) / 2 - 1), eq_last = w.np_c_cum((w.nc + 1) / 2);
    for (int j = 1; j <= R.M; ++j) {
        if (!w.flag_p_keep(j) || !(w.flag_p_regular(j) || w.flag_p_ratio(j))) continue;
        ++w.kept_directions;
        const bool inward = w.ds_inward_p(j);
        ds_path_grid(t1, inward, j);
        const int n_grid = w.ds_npath;
        ds_path_energies(t1, j);
        w.ds_path_banded = false;
        if (j <= eq_first || j > eq_last) {
            ds_accumulate_path(R, t1, j, inward, E, 1.0f, filled);
        } else {
            const float f_own = w.inv_cos_p(j);
            const DsEquatorBands bands = ds_equator_bands(t1, j, inward, n_grid);
            ds_accumulate_path(R, t1, j, inward, E, 1.0f, filled);
            for (int s = 0; s < bands.n_crossing; ++s) {
                ds_equator_crossing_path(t1, j, inward, bands.cos_abs[s], bands.first_layer);
                bool fresh = false;
                ds_accumulate_path(R, t1, j, inward, E, bands.share[s], fresh);
            }
            w.inv_cos_p(j) = f_own;
            w.ds_path_banded = false;
        }
    }
}

}  // namespace

void calc_double_scattering(int path) {
    DsWork& w = ds_work;
    w.path = path;
    DsRun R{};
    R.g = run_state.iong;
    const int g = R.g;
    R.grazing = model.ds.ds_cutoff_angle(g);
    R.with_ms = R.grazing && model.ds.flag_ds_ms_thin_film(g);
    R.f1 = w.ds_el_first[1];
    R.l1 = w.ds_el_last[1];
    R.f2 = w.ds_el_first[2];
    R.l2 = w.ds_el_last[2];
    R.first_nonruth =
        model.kind.flag_rbs(g) || (model.kind.flag_erda(g) && w.ds_event_kind[1] == DsEvent::erd);

    ds_start_path(R);
    R.M = model.ds.np(g);
    R.dOmega = 4.0f * constants.pi_single * 1000.0f / static_cast<float>(R.M);
    ds_beam_grid(R);
    ds_element_pairs();
    ds_particle_loss(R);
    R.K = model.kin.cinc(g) * 1e6f * constants.e_charge * constants.rutherford_yield *
          constants.rutherford_yield * model.geo.exp_par(ExpPar::yield_factor, g);
    if (w.ds_npoints < 2) {
        ds_progress_end(" ready");
        return;
    }

    const int nlay = model.lay.nlayers(1);
    int prev_count = 0;
    for (int t1 = 2; t1 <= w.ds_npoints; ++t1) {
        const int layer = w.ds_point_layer(t1);
        if (t1 == 2 || (R.grazing && layer != w.ds_point_layer(t1 - 1))) {
            if (R.grazing) ds_grazing_regrid(R, t1, layer);
            for (int j = 1; j <= R.M; ++j) ds_point_tables(j, R.dOmega, R.K);
        }
        ds_depth_point(R, t1);

        const int count = w.ds_count_rising + w.ds_count_falling + w.ds_count_reversed;
        if (count == prev_count && prev_count != 0 && layer == nlay) break;
        prev_count = count;
        if (t1 % 10 == 0) {
            const float p = ds_progress_percent(t1, w.ds_npoints);
            char buf[progress_piece];
            std::snprintf(buf, sizeof buf, " %6.2f%% done... ", static_cast<double>(p));
            ds_progress_open(buf);
        }
    }
    ds_progress_end(" ready");
}

}  // namespace vyk
