/*
 * Drives the simulation of the current sample's spectra, from the loop over spectra down to one
 * technique kernel. simulate_all_spectra picks the flagged spectra; each goes through the
 * roughness recursion or one run_spectrum, which calls simulate_technique once per thickness of
 * the detector's active layer. The spectrum in hand travels in run_state.iong, not as an argument,
 * so it must be set before these steps. In the loops over all spectra the inclusion composition
 * comes first, and a linked spectrum is added only after its own simulation.
 */
#include "sim/technique_dispatch.hpp"

#include <algorithm>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "pixe/pixe_interface.hpp"
#include "model/run_settings.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/rbs_erda.hpp"
#include "sim/nra_ndp.hpp"
#include "sim/nrp_curve.hpp"
#include "sim/rough_averaging.hpp"
#include "sim/sims_spectrum.hpp"
#include "sim/sublayers.hpp"
#include "sim/element_work.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

namespace {

// The scored PIXE lines Ka, La and Ma (slots counted from 0).
constexpr int linked_pixe_slots[] = {1, 9, 21};

int sample_spectra() { return dimension_counts.ngeom(run_state.current_sample); }

// Spectrum iong averaged over layer roughness, or simulated once.
void simulate_spectrum() {
    if (any_rough_layer()) {
        init_element_work2();
        simulate_rough_layers(model.lay.nlayers(1));
        store_rough_spectra();
    } else {
        run_spectrum();
    }
    report_table_ranges(run_state.iong);
}

// Adds the fresh spectrum g into the spectrum it is linked to: the channels from the
// target's first region start to the smaller of the two spectra's last region ends (PIXE:
// the measured Ka, La and Ma lines).
void add_into_link(int g) {
    const int n = sample_spectra();
    const int L = batch_tables.batch_link1(run_state.current_sample, g);
    // A link outside 1..n adds nothing, nor does a spectrum linked to itself, which would double
    // its own counts.
    if (L < 1 || L > n || L == g) return;
    const SpectrumKinds& kind = model.kind;
    if (kind.flag_pixe(g)) {
        PixeRecords& p = model.pixe;
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            for (int slot : linked_pixe_slots) {
                // The test looks at the measured area of spectrum g only, not at that of the
                // target.
                if (p.PIXEDATA(g, e).area[slot] >= 1.0)
                    p.PIXEFIT(L, e).yield[slot] += p.PIXEFIT(g, e).yield[slot];
            }
        }
        return;
    }
    if (kind.n_roi(g) < 1 || kind.n_roi(L) < 1) return;
    // The smallest of four limits wins: regions ending at 800 in L and 750 in g, with 1024 and 700
    // channels, give hi = 700. Both channel counts matter because totspc is read for g and written
    // for L.
    int hi = kind.roi_end(L, kind.n_roi(L));
    if (kind.roi_end(g, kind.n_roi(g)) < hi) hi = kind.roi_end(g, kind.n_roi(g));
    if (kind.nchannels(g) < hi) hi = kind.nchannels(g);
    if (kind.nchannels(L) < hi) hi = kind.nchannels(L);
    int lo = kind.roi_start(L, 1);
    if (lo < 1) lo = 1;
    FArray<float, 2>& totspc = secondary_arrays.totspc;
    for (int c = lo; c <= hi; ++c) totspc(c, L) += totspc(c, g);
}

}  // namespace

void prepare_fit_regions(int g) {
    SpectrumKinds& kind = model.kind;
    // A margin beyond the spectrum (a detector width of many channels) leaves nothing to fit;
    // the first channel fitted is never below the spectrum's first.
    const long first = long(kind.roi_start(g, 1)) + long(model.strag.ch_low_margin(g));
    // With 1024 channels, a start of 900 and a margin of 300 give 1200, which is held at 1025, one
    // past the last channel.
    kind.roi_start_fit(g, 1) = int(std::clamp(first, 1L, long(kind.nchannels(g)) + 1));
    for (int k = 2; k <= kind.n_roi(g); ++k) {
        const int lo = kind.roi_start(g, k);
        // With the first region raised to 150, a later start of 120 becomes 150 and one of 400
        // stays.
        kind.roi_start_fit(g, k) = lo > kind.roi_start_fit(g, 1) ? lo : kind.roi_start_fit(g, 1);
    }
}


bool any_rough_layer() {
    const int n = model.lay.nlayers(1);
    for (int l = 1; l <= n; ++l)
        if (model.rough.flag_rough_layer(l)) return true;
    return false;
}

void simulate_technique() {
    const int g = run_state.iong;
    const SpectrumKinds& kind = model.kind;
    if (kind.flag_nrp(g)) {
        simulate_nrp();
    } else if (kind.flag_pixe(g)) {
        run_pixe_spectrum();
    } else if (kind.flag_rbs(g) || kind.flag_erda(g)) {
        // Path 2 takes over the division of path 1, so the incoming set-up runs first, and both
        // must be ready before the kernel.
        setup_sublayers_in();
        setup_sublayers_out();
        simulate_rbs_erda();
    } else if (kind.flag_nra(g)) {
        setup_sublayers_in();
        setup_sublayers_out();
        simulate_nra();
    } else if (kind.flag_sims(g)) {
        simulate_sims();
    }
}

void run_spectrum() {
    const int g = run_state.iong;
    const GeometryFoils& geo = model.geo;
    const bool loop = geo.loop_function(g);
    if (loop) init_element_work();
    const int n = geo.loop_deltfoil_n(g);
    for (int t = 1; t <= n; ++t) {
        run_state.iloop_deltfoil = t;
        // The weight of this thickness must be in place before accumulate_loop_spectra adds the
        // pass to the average.
        if (loop) averaging_state.loop_weight = geo.p_thick_active(g, t);
        simulate_technique();
        if (loop) accumulate_loop_spectra();
    }
    run_state.iloop_deltfoil = 1;
    if (loop) store_loop_spectra();
}

void simulate_all_spectra() {
    const int saved = run_state.iong;
    inclusion_composition();
    const int n = sample_spectra();
    for (int g = 1; g <= n; ++g) {
        if (!secondary_arrays.flag_recalc_geo(g)) continue;
        // With flag_fitsc set the spectrum is not simulated, but its fit regions are still
        // prepared below.
        const bool simulated = !geometry_scan.flag_fitsc;
        if (simulated) {
            run_state.iong = g;
            simulate_spectrum();
        }
        if (!model.kind.flag_pixe(g)) prepare_fit_regions(g);
        // Without a fresh simulation the target already holds this spectrum's counts.
        if (simulated) add_into_link(g);
    }
    run_state.iong = saved;
}

void simulate_current_spectrum() {
    // Inclusion composition, fit regions and links are not touched on this route.
    if (geometry_scan.flag_fitsc) return;
    simulate_spectrum();
}

void simulate_all_spectra_moves() {
    inclusion_composition();
    const int n = sample_spectra();
    // A reference, so the loops step run_state.iong itself and the calls, which take no spectrum
    // argument, act on each spectrum in turn.
    int& g = run_state.iong;
    // One recursion serves all spectra, so every spectrum's work is set up before it and stored
    // after it.
    if (any_rough_layer()) {
        for (g = 1; g <= n; ++g) {
            init_element_work2();
        }
        simulate_rough_layers_incl(model.lay.nlayers(1));
        for (g = 1; g <= n; ++g) store_rough_spectra();
        return;
    }
    for (g = 1; g <= n; ++g) {
        if (geometry_scan.flag_fitsc) continue;
        run_spectrum();
    }
}

}  // namespace vyk
