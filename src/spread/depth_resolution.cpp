#include "spread/depth_resolution.hpp"

#include <algorithm>
#include <cmath>

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "sim/refine_sublayers.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/element_range.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/path_stopping.hpp"
#include "sim/sublayers.hpp"
#include "stopping/straggling.hpp"
#include "model/interpolation.hpp"

namespace vyk {

namespace {

constexpr float fwhm2_per_variance = 5.5451775f;  // FWHM² / variance of a Gaussian
constexpr float fwhm_per_sigma = 2.35482f;
constexpr int nrp_depth_max = 250;

bool internal_mode(int g, int e) {
    return model.strag.convolution_mode_el(g, e) == ElementConvolution::straggling;
}

// Straggling variance of sub-layer k on path p at energy E: the sum over the sub-layer's
// elements of their variance for the amount crossed (the path factor of p times the
// sub-layer's thickness, in 1e18 at/cm²).
float sublayer_straggling(float E, int k, int p) {
    const int g = run_state.iong;
    const SecondaryArrays& sa = secondary_arrays;
    const float factor = p == 1 ? model.kin.factg1(g) : model.kin.factg2(g);
    const float thick = sa.sublayer_thick(g, k, p);
    float u = 0.0f;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const float a = sa.sublayer_comp(k, e, p) * factor * thick;
        if (a > 0.0f) u += straggling_element(E, a, e);
    }
    return u;
}

// Energy (keV) of the reaction product for beam energy x (keV), the energy-dependent term of
// the kinematics taken at E. Below the threshold the root is taken as 0.
float reaction_product_energy(float x, float E) {
    const int g = run_state.iong;
    const float a = model.reac.anra(g), b = model.reac.bnra(g), c = model.reac.cnra(g);
    const float v = a * std::sqrt(x / 1000.0f) +
                    std::sqrt(std::max(a * a * x / 1000.0f + b + c * E / 1000.0f, 0.0f));
    return 1000.0f * v * v;
}

// One path step through sub-layer k of path p: the particle's energy goes from e_from to e_to,
// the step's straggling is taken at e_strag. The variance v is carried with the squared ratio
// of the stopping powers after and before the step and gains the straggling u; the third
// moment t (when kept, c being its coefficient) the cubed ratio and its own increment.
void path_step(float e_strag, float e_from, float e_to, int k, int p, bool third, float c,
               float& v, float& t) {
    const float u = sublayer_straggling(e_strag, k, p);
    float ratio = 1.0f;
    bool scaled = false;
    if (depth_resolution_settings.flag_stop_ratio) {
        const float s_from = stopping_at_energy(e_from, k, p);
        if (s_from > 0.0f) {
            ratio = stopping_at_energy(e_to, k, p) / s_from;
            scaled = true;
        }
    }
    v = (scaled ? ratio * ratio * v : v) + u;
    if (third) {
        const float b = bohr_straggling_layer(e_strag, k);
        const float inc = b > 0.0f && u > 0.0f ? 0.5f * (e_from + e_to) * c * u * std::sqrt(u / b) : 0.0f;
        t = inc + (scaled ? ratio * ratio * ratio * t : t);
    }
}

}  // namespace

void nrp_depth_table(int e, int i) {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    const int h = model.reac.pointer_nrp_iong(g);
    const int b = sa.nsublayers_elem(g, e);
    const int lmax = static_cast<int>(sa.ein.ubound(2));
    if (b - 1 > nrp_depth_max) {
        sa.idepth_nrp(h, i) = nrp_depth_max;
        for (int j = 1; j <= nrp_depth_max; ++j) {
            // Exact at both ends: the product is an integer, and (nrp_depth_max - 1)(b - 2)
            // divides back to b - 2.
            const float F = 2.0f + static_cast<float>((j - 1) * (b - 2)) /
                                       static_cast<float>(nrp_depth_max - 1);
            const int G = static_cast<int>(F);
            const float w = static_cast<float>(G + 1) - F;
            // On the last boundary the upper neighbour has weight 0 and may lie past the table.
            const int G1 = std::min(G + 1, lmax);
            sa.de_depth_nrp(h, i, 1, j) = w * sa.ein(g, G) + (1.0f - w) * sa.ein(g, G1);
            sa.de_depth_nrp(h, i, 2, j) =
                w * sa.de_depth(g, e, 1, G - 1) + (1.0f - w) * sa.de_depth(g, e, 1, G);
        }
    } else {
        const int n = std::max(b - 1, 0);
        sa.idepth_nrp(h, i) = n;
        for (int j = 1; j <= n; ++j) {
            sa.de_depth_nrp(h, i, 1, j) = sa.ein(g, j + 1);
            sa.de_depth_nrp(h, i, 2, j) = sa.de_depth(g, e, 1, j);
        }
    }
}

void depth_resolution_spectrum() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    if (sm.kind.flag_sims(g)) return;
    if (!sm.kind.flag_nrp(g)) {
        internal_depth_resolution();
        return;
    }
    const int e = sm.reac.iel_reaction(g);
    if (e < 1 || !sm.xs.flag_resonance(e, g)) return;
    DepthResolutionSettings& st = depth_resolution_settings;
    const int npoints = sm.kind.nchannels(g);
    for (st.nrp_point = 1; st.nrp_point <= npoints; ++st.nrp_point) {
        internal_depth_resolution(secondary_arrays.e0_nrp(g, st.nrp_point));
        nrp_depth_table(e, st.nrp_point);
    }
}

void internal_depth_resolution() {
    internal_depth_resolution(geometry_beam_energy());
}

void internal_depth_resolution(float E0) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    // The middle point of the foil-thickness loop.
    const int nloop = sm.geo.loop_deltfoil_n(g);
    const int middle = nloop < 2 ? 1 : (nloop + 1) / 2;
    run_state.iloop_deltfoil = middle;
    run_state.ds_refresh_flag = false;
    inclusion_composition();

    // Beam energies only; a proton RBS spectrum needs no finer division than twice the step.
    const float x = sm.stop.xdmin(g);
    if (sm.kind.flag_rbs(g) && sm.kin.z1(g, 1) == 1) sm.stop.xdmin(g) = 2.0f * x;
    setup_sublayers_in();
    setup_sublayers_out();
    nrp_pass_state.nrp_yield_pass = false;
    // The table of an RBS or ERDA spectrum in reflection for the fit covers every depth from
    // which a particle comes out, as that of the final simulation (over the whole spectrum)
    // does: the fit simulates the pieces below its first region whose kernels reach into it,
    // and a table that ended at the region's depth would give them the width of its last row.
    const bool every_depth = !run_state.final_sim_flag && !bayes_switches.bi_flag &&
                             (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g)) &&
                             !sm.kind.flag_nrp(g) && !sm.kin.trans_geo(g);
    const float e_low = sm.stop.e_roi_low(g), e_cut = sm.stop.e_cutoff(g);
    if (every_depth) {
        sm.stop.e_roi_low(g) = 0.0f;
        sm.stop.e_cutoff(g) = 0.0f;
    }
    depth_loop(E0);
    sm.stop.e_roi_low(g) = e_low;
    sm.stop.e_cutoff(g) = e_cut;
    if (sm.kind.flag_autolayer(g)) refine_sublayers(E0);
    run_state.ds_refresh_flag = true;
    sm.stop.xdmin(g) = x;

    int first = 1, last = 0;
    data_point_range(first, last);
    depth_resolution_tables(first, last);
}

namespace {

// What the steps of one depth_resolution_tables call share.
struct TableRun {
    int g;
    int first, last;  // element range, inside 1 .. nels
    int lmax;         // rows of the table
    int nsub1, nsub2; // last boundaries of the paths, within the table rows
    bool nra;
    bool third;       // the third moment is kept
    float c3;         // its coefficient
    // Boundaries of element e that the tables use, within the table rows.
    int nsub_el(int e) const { return std::min(secondary_arrays.nsublayers_elem(g, e), lmax); }
};

// One step of element e's spread along path p (1 in, 2 out) through sub-layer j: the
// variance and (when kept) the third moment of row `from` carried by path_step into row `to`.
void spread_step(const TableRun& T, int e, int from, int to, float e_strag, float e_from,
                 float e_to, int j, int p) {
    SecondaryArrays& sa = secondary_arrays;
    const int g = T.g;
    float v = sa.depth(g, e, 3, from);
    float t = T.third ? sa.depth_third(g, e, from) : 0.0f;
    path_step(e_strag, e_from, e_to, j, p, T.third, T.c3, v, t);
    sa.depth(g, e, 3, to) = v;
    if (T.third) sa.depth_third(g, e, to) = t;
}

// Beam spread at the surface (behind a beam foil its set-up has left the foil's variance).
void surface_beam_spread(const TableRun& T) {
    SampleModel& sm = model;
    const int g = T.g;
    if (!sm.kind.flag_beamfoil(g)) {
        const float f = sm.mdp.md_bes(g) > 0.0f ? sm.mdp.md_bes(g) : constants.min_fwhm;
        sm.strag.bes(g) = f * f / fwhm2_per_variance;
    }
    for (int e = T.first; e <= T.last; ++e)
        if (internal_mode(g, e)) secondary_arrays.depth(g, e, 3, 1) = sm.strag.bes(g);
}

// Incoming path of element e: the beam's spread down to each boundary, then (NRA) its
// transfer through the reaction kinematics or (RBS, ERDA) through the kinematic factor to the
// particle that leaves from there; the energy leaving the surface in e_exit(1, e).
void incoming_spread(const TableRun& T, int e) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 4>& depth = sa.depth;
    FArray<float, 2>& e_exit = sa.sublayer_mol_table;
    const int g = T.g;
    const bool third = T.third;
    const int n = T.nsub_el(e);
    for (int k = 2; k <= n; ++k) {
        const float e_in = sa.ein(g, k);
        const float e_out = k + 1 <= static_cast<int>(sa.ein.ubound(2)) ? sa.ein(g, k + 1) : e_in;
        spread_step(T, e, k - 1, k, e_in, e_in, e_out, k, 1);
    }
    if (sm.xs.flag_resonance(e, g)) {
        for (int k = 1; k <= n; ++k) {
            sa.de_depth(g, e, 2, k) = depth(g, e, 3, k);
            sa.de_depth(g, e, 1, k) = std::sqrt(depth(g, e, 3, k));
        }
    }
    if (T.nra) {
        for (int k = 1; k <= n - 1; ++k) {
            const float s2 = depth(g, e, 3, k);
            const float E = sa.ein(g, k + 1);
            if (s2 != 0.0f) {
                const float h = std::sqrt(s2) / 2.0f;
                const float e_hi = reaction_product_energy(E + h, E);
                const float e_lo = reaction_product_energy(std::max(E - h, E / 100.0f), E);
                depth(g, e, 3, k) = (e_hi - e_lo) * (e_hi - e_lo);
                if (k == 1) e_exit(1, e) = e_hi;
            } else if (k == 1) {
                // No beam spread at the surface: the product leaves with its own energy.
                e_exit(1, e) = reaction_product_energy(E, E);
            }
        }
        if (n >= 2) depth(g, e, 3, n) = depth(g, e, 3, n - 1);
    } else if (!sm.kind.flag_nrp(g)) {
        const float K = sm.kin.recoi(e, g);
        for (int k = 1; k <= n; ++k) {
            depth(g, e, 3, k) *= K * K;
            if (third) sa.depth_third(g, e, k) *= K * K * K;
        }
        e_exit(1, e) = K * sa.ein(g, 2);
    }
}

// Neutrons neither lose energy nor straggle: every depth of element e starts with the beam's
// own variance.
void neutron_spread(const TableRun& T, int e) {
    SecondaryArrays& sa = secondary_arrays;
    const int g = T.g;
    for (int k = 2; k <= T.nsub_el(e); ++k) {
        sa.depth(g, e, 3, k) = model.strag.bes(g);
        if (T.third) sa.depth_third(g, e, k) = 0.0f;
    }
    sa.sublayer_mol_table(1, e) = reaction_product_energy(sa.ein(g, 2), sa.ein(g, 2));
}

// Outgoing path of element e: the particle made at each boundary crosses the sub-layers to the
// surface (reflection) or to the back (transmission), straggling on the way; its energy at the
// end in e_exit(row, e).
void outgoing_spread(const TableRun& T, int e) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 2>& e_exit = sa.sublayer_mol_table;
    const int g = T.g;
    const float factg2 = sm.kin.factg2(g);
    const float K = sm.kin.recoi(e, g);
    auto made = [&](int k) {
        const float E = sa.ein(g, k);
        return T.nra ? reaction_product_energy(E, E) : K * E;
    };
    auto cross = [&](int r, int j, float& energy, bool& stopped) {
        const float eb = energy;
        const float ea = eb - stopping_at_energy(eb, j, 2) * factg2 * sa.sublayer_thick(g, j, 2);
        energy = ea;
        if (ea <= 0.0f) {
            stopped = true;
            return;
        }
        spread_step(T, e, r, r, ea, eb, ea, j, 2);
    };
    if (sm.kin.trans_geo(g)) {
        for (int k = 2; k <= T.nsub1; ++k) {
            const int r = k - 1;
            float energy = made(k);
            bool stopped = false;
            for (int j = k; j <= T.nsub2 && !stopped; ++j) cross(r, j, energy, stopped);
            e_exit(r, e) = energy;
        }
    } else {
        for (int k = 3; k <= T.nsub_el(e); ++k) {
            const int r = k - 1;
            float energy = made(k);
            bool stopped = false;
            for (int j = k - 1; j >= 2 && !stopped; --j) cross(r, j, energy, stopped);
            e_exit(r, e) = energy;
        }
    }
}

// Absorber foil in front of the detector, at the middle thickness of the foil loop: its
// straggling added to each row of element e (the spread carried through it with the stopping
// ratio when asked) and the energy it leaves.
void foil_spread(const TableRun& T, int e) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 4>& depth = sa.depth;
    FArray<float, 2>& e_exit = sa.sublayer_mol_table;
    const int g = T.g;
    const int t = run_state.iloop_deltfoil;
    const int mtop = static_cast<int>(sm.geo.stragg2_foil.ubound(1));
    for (int r = 1; r <= T.nsub_el(e) - 1; ++r) {
        const float E = e_exit(r, e);
        const float step = sm.geo.afoil(g);
        const float xg = step > 0.0f ? (E - sm.geo.bfoil(g)) / step : 0.0f;
        // The grid point below E and the fraction above it, kept inside the foil grid (an
        // energy beyond either end takes that end's values).
        const float top = static_cast<float>(std::max(mtop - 1, 0));
        const int m = static_cast<int>(std::clamp(xg, 0.0f, top));
        const float f = std::clamp(xg - static_cast<float>(m), 0.0f, 1.0f);
        const float e_after = E - sm.geo.deltfoil(m, g, t);
        if (e_after > 0.0f) {
            const float s = (1.0f - f) * sm.geo.stragg2_foil(m, g) + f * sm.geo.stragg2_foil(m + 1, g);
            const float Tr = depth_resolution_settings.flag_stop_ratio
                                 ? (1.0f - f) * sm.geo.tschalar_foil(m, g) +
                                       f * sm.geo.tschalar_foil(m + 1, g)
                                 : 1.0f;
            depth(g, e, 3, r) = s + Tr * depth(g, e, 3, r);
        }
        e_exit(r, e) = std::max(e_after, 0.0f);
    }
}

// Detector resolution added to every row of element e (constant, or growing with the detected
// energy), then the table: beam energy and FWHM per row.
void detector_and_table(const TableRun& T, int e) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 4>& depth = sa.depth;
    const FArray<float, 2>& e_exit = sa.sublayer_mol_table;
    const int g = T.g;
    const float det0 = sm.geo.exp_par(ExpPar::fwhm, g),
                det1 = sm.geo.exp_par(ExpPar::fwhm_slope, g);
    if (det1 != 0.0f) {
        for (int r = 1; r <= T.nsub_el(e); ++r) {
            // A width that the second term leaves below 0 (a negative FWHM) is none.
            const float s = std::max(e_exit(r, e) * det1 + det0, 0.0f) / fwhm_per_sigma;
            depth(g, e, 3, r) += s * s;
        }
    } else {
        const float s = det0 / fwhm_per_sigma;
        for (int r = 1; r <= T.nsub1; ++r) depth(g, e, 3, r) += s * s;
    }
    const int rows = sa.nsublayers_elem(g, e) - 1;
    sm.strag.depthres_nrows(g, e) = rows;
    for (int r = 1; r <= std::min(rows, T.lmax - 1); ++r) {
        depth(g, e, 1, r) = sa.ein(g, r + 1);
        depth(g, e, 2, r) = fwhm_per_sigma * std::sqrt(depth(g, e, 3, r));
    }
}

}  // namespace

void depth_resolution_tables(int first, int last) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    TableRun T;
    T.g = g;
    T.first = std::max(first, 1);
    T.last = std::min(last, dimension_counts.nels);
    T.lmax = static_cast<int>(sa.depth.ubound(4));
    T.nsub1 = std::min(sa.nsublayers(1), T.lmax);
    T.nsub2 = std::min(sa.nsublayers(2), T.lmax);
    T.nra = sm.kind.flag_nra(g);
    T.third = sm.strag.flag_third_moment(g);
    T.c3 = T.third ? 2.0f * constants.m_electron_amu / sm.kin.m1(g, 1) : 0.0f;

    // 1. Beam spread at the surface.
    surface_beam_spread(T);

    // 2. Incoming path (no loss for neutrons).
    if (!sm.kind.flag_ndp(g)) {
        set_straggling_path(1);
        for (int e = T.first; e <= T.last; ++e)
            if (internal_mode(g, e)) incoming_spread(T, e);
    } else {
        for (int e = T.first; e <= T.last; ++e)
            if (internal_mode(g, e)) neutron_spread(T, e);
    }

    // 3. Outgoing path.
    if (!sm.kind.flag_nrp(g)) {
        set_straggling_path(2);
        for (int e = T.first; e <= T.last; ++e)
            if (internal_mode(g, e)) outgoing_spread(T, e);
    }

    // 4. Absorber foil.
    if (sm.kind.flag_foil(g))
        for (int e = T.first; e <= T.last; ++e)
            if (internal_mode(g, e) && sa.nsublayers_elem(g, e) > 1) foil_spread(T, e);

    // 5. The last row's exit energy is that of the row above it.
    if (T.nsub1 >= 2)
        for (int e = T.first; e <= T.last; ++e)
            sa.sublayer_mol_table(T.nsub1, e) = sa.sublayer_mol_table(T.nsub1 - 1, e);

    // 6. Detector resolution and the table.
    for (int e = T.first; e <= T.last; ++e)
        if (internal_mode(g, e)) detector_and_table(T, e);
}

}  // namespace vyk
