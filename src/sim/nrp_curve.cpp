/*
 * Computes a curve of yield against beam energy one point at a time: the outer loop picks the
 * energy, prepares the sub-layers and their spreads, and has a depth pass form the yield. Within
 * that pass the cross-section table is copied first, because the set-up takes its starting index
 * from the copy's size; the sub-layers then leave amounts, mean cross sections and, in the
 * low-energy mode, beam fractions, which the last step multiplies and sums. The steps share
 * nrp_pass_state, secondary_arrays and nrp_point, so they depend on this order.
 */
#include "sim/nrp_curve.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "model/bayes_switches.hpp"
#include "model/defaults.hpp"
#include "model/depth_resolution_settings.hpp"
#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/structure_settings.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/depth_loop.hpp"
#include "sim/refine_sublayers.hpp"
#include "sim/resonance_nrp.hpp"
#include "sim/sublayers.hpp"
#include "spread/energy_spread.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

namespace {

constexpr float fwhm_per_sigma = 2.35482f;

// The copied table of the current spectrum with the resonant element's index column.
ResonanceTable copied_table(int e, int g) {
    SecondaryArrays& s = secondary_arrays;
    const int nx = nrp_pass_state.nrp_nxs;
    const std::size_t np = static_cast<std::size_t>(nx + 1);
    ResonanceTable t;
    // The spans view the shared arrays from index 0 without copying them: nx = 200 gives 201
    // points, and the result is valid only while those arrays stay in place.
    t.x = std::span<const float>(&s.sigmsigma_nrp_xnra_nrp_e(0), np);
    t.y = std::span<const float>(&s.sigma_nrp_data(0), np);
    t.C = std::span<const float>(&s.sigma_nrp_intdata(0), np);
    t.nx = nx;
    const int icross = dimension_counts.icross;
    t.index = std::span<const int>(&s.indexnr(0, e, g), static_cast<std::size_t>(icross + 1));
    t.step = model.stop.scross(g);
    t.nindex = icross;
    return t;
}

// Returns 0 when the element number lies outside 1..nels; callers take 0 as no reaction element
// and skip the table work.
int reaction_element(int g) {
    const int e = model.reac.iel_reaction(g);
    return (e >= 1 && e <= dimension_counts.nels) ? e : 0;
}

}  // namespace

void nrp_copy_cross_sections() {
    const int g = run_state.iong;
    const int e = reaction_element(g);
    SecondaryArrays& s = secondary_arrays;
    NrpPassState& P = nrp_pass_state;
    // -1 marks an empty copy, so a table left by an earlier spectrum is not taken up when there is
    // no reaction element. Otherwise nrp_nxs is the last index, not the number of points.
    P.nrp_nxs = -1;
    if (e == 0) return;
    const int n = model.xs.nnr(e, g);
    P.nrp_nxs = n;
    for (int i = 0; i <= n; ++i) {
        s.sigmsigma_nrp_xnra_nrp_e(i) = model.xs.xnr(i, e, g);
        s.sigma_nrp_data(i) = model.xs.ynr(i, e, g);
        s.sigma_nrp_intdata(i) = model.xs.yintnr(i, e, g);
    }
}

void nrp_yield_pass_setup() {
    const int g = run_state.iong;
    const int e = reaction_element(g);
    SecondaryArrays& s = secondary_arrays;
    NrpPassState& P = nrp_pass_state;
    // Sub-layers 2 to nsublayers - 1 contribute, each stored one slot lower: nsublayers = 6 gives
    // k = 2..5 in slots 1..4, hence a sum over 4.
    P.nrp_nsum = s.nsublayers(1) - 2;
    P.xs_pointer = P.nrp_nxs;
    P.xs_carried = -1.0f;
    // Only the low-energy mode writes flux_nrp per sub-layer; otherwise the array must be filled
    // with 1 here, or the sum would use fractions from an earlier pass.
    if (!model.strag.flag_lowe(g))
        for (long i = s.flux_nrp.lbound(1); i <= s.flux_nrp.ubound(1); ++i) s.flux_nrp(i) = 1.0f;
    // With zero rows the sub-layer step keeps its depth spreads at 0 outside the low-energy mode.
    P.spread_rows = 0;
    P.spread_hint = 1;
    if (e == 0 || !model.xs.flag_resonance(e, g)) return;
    const int p = model.reac.pointer_nrp_iong(g);
    const int j = depth_resolution_settings.nrp_point;
    // Capping the row count at the size of x_depth drops the deepest rows of a longer table
    // instead of writing past the array.
    const int m = std::min(s.idepth_nrp(p, j), static_cast<int>(s.x_depth.ubound(1)));
    for (int r = 1; r <= m; ++r) {
        s.x_depth(r) = s.de_depth_nrp(p, j, 1, r);
        s.y_depth(r) = s.de_depth_nrp(p, j, 2, r);
    }
    P.spread_rows = m;
}

void nrp_yield_pass_sublayer(int k, float phi, float E0) {
    const int g = run_state.iong;
    const int e = reaction_element(g);
    SecondaryArrays& s = secondary_arrays;
    NrpPassState& P = nrp_pass_state;
    const bool lowe = model.strag.flag_lowe(g);
    if (lowe) s.flux_nrp(k - 1) = phi;
    // A zero amount takes the slot out of the sum whatever sigma_nrp_s still holds, and the return
    // comes before ein(g, k + 1) is read.
    if (k >= s.nsublayers(1) || e == 0) {
        s.ntot_nrp(k - 1) = 0.0f;
        return;
    }
    s.ntot_nrp(k - 1) = s.sublayer_thick(g, k, 1) * s.sublayer_comp(k, e, 1);
    const float Etop = s.ein(g, k), Ebot = s.ein(g, k + 1);
    if (s.ntot_nrp(k - 1) > 0.0f) note_table_energies(e, g, Ebot, Etop);
    // A table with fewer than two points, or an element without resonances, gets the plain average
    // between the boundary energies; spreads and E0 play no part.
    if (!model.xs.flag_resonance(e, g) || P.nrp_nxs < 1) {
        s.sigma_nrp_s(k - 1) = avg_table_interval_value(e, Ebot, Etop);
        return;
    }
    // Spreads (standard deviations) at the top and the bottom of the sub-layer.
    float s_top = 0.0f, s_bot = 0.0f;
    if (lowe) {
        s_top = std::sqrt(std::max(s.lowe_strag(e, k), 0.0f));
        s_bot = std::sqrt(std::max(s.lowe_strag(e, k + 1), 0.0f));
    } else if (P.spread_rows >= 1) {
        const std::span<const float> x(&s.x_depth(1), static_cast<std::size_t>(P.spread_rows));
        const std::span<const float> y(&s.y_depth(1), static_cast<std::size_t>(P.spread_rows));
        int flag = 0;
        s_top = interp_hint_desc(x, y, Etop, P.spread_hint, P.spread_rows, flag);
        s_bot = interp_hint_desc(x, y, Ebot, P.spread_hint, P.spread_rows, flag);
    }
    // The beam's own spread; behind a beam foil the foil's share is added to both.
    const float bes = model.strag.bes(g);
    float s_beam = std::sqrt(std::max(bes, 0.0f));
    if (model.kind.flag_beamfoil(g) && bes > 0.0f) {
        const float fwhm = model.mdp.md_bes(g) > 0.0f ? model.mdp.md_bes(g) : constants.min_fwhm;
        s_beam = fwhm / fwhm_per_sigma;
        // The foil's share is the part of the variance bes that the beam's own leaves over: bes =
        // 5 and a full width of 2.35482 give s_beam = 1 and foil = sqrt(5 - 1) = 2. The clamp
        // makes it 0 where the beam's own variance exceeds bes.
        const float foil = std::sqrt(std::max(0.0f, bes - s_beam * s_beam));
        s_top += foil;
        s_bot += foil;
    }
    s.sigma_nrp_s(k - 1) =
        resonance_setup(P.xs_pointer, Etop, Ebot, s_top, s_bot, P.xs_carried,
                        model.strag.strag_shape(g), s_beam, E0,
                        copied_table(e, g));
}

void nrp_yield_pass_yield() {
    const int g = run_state.iong;
    SecondaryArrays& s = secondary_arrays;
    // A negative count must become 0 before the conversion to size_t, which would turn it into a
    // huge span length.
    const int n = std::max(nrp_pass_state.nrp_nsum, 0);
    const float eff = s.effi(1, g) != 0.0f ? s.effi(1, g) : 1.0f;
    const std::size_t m = static_cast<std::size_t>(n);
    const int point = depth_resolution_settings.nrp_point;
    s.totspc(point, g) = weighted_triple_sum(
        n, std::span<const float>(&s.ntot_nrp(1), m), model.kin.cinc(g),
        std::span<const float>(&s.sigma_nrp_s(1), m), std::span<const float>(&s.flux_nrp(1), m),
        model.geo.exp_par(ExpPar::yield_factor, g), eff, model.reac.nrp_yield0(g));
}

void simulate_nrp() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int N = sm.kind.nchannels(g);
    // The loop variable is the shared nrp_point itself, by which the yield-pass steps select their
    // table and their slot in totspc, so a local counter would not do.
    int& point = depth_resolution_settings.nrp_point;
    if (N < 1) {  // no points: nothing computed, nothing written
        point = 1;
        return;
    }
    const int el = reaction_element(g);
    const bool spread = sm.strag.convolution_mode(g) >= ConvolutionMode::straggling;
    const bool build_runs_loop =
        spread && sm.xs.flag_resonance_geo(g) && structure_settings.flag_rough_model;
    const bool autolayer = sm.kind.flag_autolayer(g);
    if (N > 50) screen_open(" Done: ");
    for (point = 1; point <= N; ++point) {
        // The point's beam energy travels as an argument: the geometry keeps its own.
        const float E = s.e0_nrp(g, point);
        setup_sublayers_in();
        if (bayes_switches.bi_flag && el > 0)
            for (int l = 1; l <= sm.lay.nlayers(1); ++l) {
                s.b_ijk_index(g, el, l, 1) = N;
                s.b_ijk_index(g, el, l, 2) = 0;
                for (int c = 1; c <= N; ++c) s.b_ijk(g, el, l, c) = 0.0f;
            }
        // The flag stays off during energy_spread, so that depth passes run there do not count as
        // the one that forms the yield.
        nrp_pass_state.nrp_yield_pass = false;
        if (spread) energy_spread(E);
        bool formed = false;
        if (!build_runs_loop) {
            // With automatic refinement this pass only prepares the sub-layers, and the yield
            // waits for refine_sublayers; without it this pass is already the final one.
            nrp_pass_state.nrp_yield_pass = !autolayer;
            depth_loop(E);
            formed = !autolayer;
        }
        if (autolayer) {
            nrp_pass_state.nrp_yield_pass = true;
            refine_sublayers(E);
            formed = true;
        }
        // Reached when energy_spread stood in for the first pass and no refinement follows: the
        // yield pass still has to run once.
        if (!formed) {
            nrp_pass_state.nrp_yield_pass = true;
            depth_loop(E);
        }
    }
    if (N > 50) screen(list_line(" "));
}

}  // namespace vyk
