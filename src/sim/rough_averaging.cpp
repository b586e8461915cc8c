/*
 * Averages spectra over layer roughness by running through every combination of thickness points
 * and summing the results with their weights. The recursion sets thick and p_thick_lay layer by
 * layer down to layer 1, where the spectrum is simulated and added to the rough averaging set;
 * storing then copies the sums back over the simulated results. The sums are never divided by the
 * total weight, so the weights must add up to 1. The set has to be cleared, and its thick_saved
 * filled, before the first accumulation. The loop averaging uses the same two routines with its
 * own set and weight.
 */
#include "sim/rough_averaging.hpp"

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/technique_dispatch.hpp"
#include "sim/averaging_sets.hpp"
#include "util/incomplete_gamma.hpp"

namespace vyk {

AveragingState averaging_state;

void reset_averaging_state() { averaging_state = AveragingState{}; }

namespace {

// Both the simulated PIXE records and the sums must be allocated, since accumulating and storing
// touch both sides.
bool pixe_results_exist(const AveragingSet& a) {
    const PixeRecords& p = model.pixe;
    return p.b_ijk_PIXEtotal.allocated() && p.b_ijk_PIXElay.allocated() &&
           a.pixe_total.allocated() && a.pixe_layer.allocated();
}

// Channels of spectrum g that an averaging sums: the fit range of RBS, ERDA and NRA
// spectra, every channel otherwise; kept inside the spectrum.
void summed_range(int g, int& lo, int& hi) {
    const SpectrumKinds& kind = model.kind;
    const int nch = kind.nchannels(g);
    lo = 1;
    hi = nch;
    const bool whole = kind.flag_sims(g) || kind.flag_nrp(g);
    if (!whole && (kind.flag_rbs(g) || kind.flag_erda(g) || kind.flag_nra(g)) && kind.n_roi(g) >= 1) {
        // One span from the start of the first region to the end of the last, gaps included:
        // regions 100-200 and 300-400 give 100 to 400.
        lo = kind.roi_start(g, 1);
        hi = kind.roi_end(g, kind.n_roi(g));
        if (lo < 1) lo = 1;
        if (hi > nch) hi = nch;
    }
}

// Element range of the latent-variable arrays of spectrum g (empty when b < a).
void latent_elements(int g, int& a, int& b) {
    // The first matching kind decides. All but RBS have a single element; a spectrum of no listed
    // kind keeps the empty range 1 to 0.
    const SpectrumKinds& kind = model.kind;
    const int nels = dimension_counts.nels;
    a = 1;
    b = 0;
    if (kind.flag_sims(g)) a = b = model.reac.iel_sims(g);
    else if (kind.flag_nrp(g)) a = b = model.reac.iel_reaction(g);
    else if (kind.flag_erda(g)) a = b = model.elem.iel_recoil(g);
    else if (kind.flag_nra(g)) a = b = model.reac.iel_reaction(g);
    else if (kind.flag_rbs(g)) b = nels;
    // An element number of 0 becomes the range 1 to 0 and one above nels becomes nels + 1 to nels,
    // so both come out empty.
    if (a < 1) a = 1;
    if (b > nels) b = nels;
}

// Adds w times the current results of spectrum run_state.iong to the sums. acc is const only as a
// handle; its arrays are written.
void accumulate(const AveragingSet& acc, float w) {
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const int nlay = model.lay.nlayers(1);
    const SpectrumKinds& kind = model.kind;
    const bool bi = bayes_switches.bi_flag;
    SecondaryArrays& sa = secondary_arrays;

    if (kind.flag_pixe(g)) {
        PixeRecords& p = model.pixe;
        for (int e = 1; e <= nels; ++e) {
            const PixeLineFit& now = p.PIXEFIT(g, e);
            PixeLineFit& sum = acc.pixefit(g, e);
            for (int s : averaged_pixefit_values) sum.yield[s] += w * now.yield[s];
        }
        if (bi && pixe_results_exist(acc)) {
            for (int e = 1; e <= nels; ++e) {
                for (int s : averaged_result_values)
                    acc.pixe_total(g, e).yield[s] += w * p.b_ijk_PIXEtotal(g, e).yield[s];
                for (int L = 1; L <= nlay; ++L)
                    for (int s : averaged_result_values)
                        acc.pixe_layer(g, e, L).yield[s] += w * p.b_ijk_PIXElay(g, e, L).yield[s];
            }
        }
        return;
    }

    int lo, hi;
    summed_range(g, lo, hi);
    if (kind.flag_rbs(g)) {
        for (int c = lo; c <= hi; ++c)
            for (int e = 1; e <= nels; ++e) acc.partial(e, c, g) += w * sa.partial(e, c, g);
    }
    for (int c = lo; c <= hi; ++c) acc.totspc(c, g) += w * sa.totspc(c, g);
    if (!bi) return;
    for (int L = 1; L <= nlay; ++L) {
        for (int e = 1; e <= nels; ++e) {
            // The channel limits are not weighted but widened to cover every contribution: 120-180
            // and 110-170 give 110-180. The stored limits must therefore start out high for the
            // first and low for the last.
            int& first = acc.b_ijk_index(g, e, L, 1);
            int& last = acc.b_ijk_index(g, e, L, 2);
            if (sa.b_ijk_index(g, e, L, 1) < first) first = sa.b_ijk_index(g, e, L, 1);
            if (sa.b_ijk_index(g, e, L, 2) > last) last = sa.b_ijk_index(g, e, L, 2);
        }
    }
    for (int c = lo; c <= hi; ++c)
        for (int L = 1; L <= nlay; ++L)
            for (int e = 1; e <= nels; ++e) acc.b_ijk(g, e, L, c) += w * sa.b_ijk(g, e, L, c);
}

void store(const AveragingSet& acc) {
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const int nlay = model.lay.nlayers(1);
    const SpectrumKinds& kind = model.kind;
    const bool bi = bayes_switches.bi_flag;
    SecondaryArrays& sa = secondary_arrays;

    // The recursion leaves thick at the last roughness point, so the saved thicknesses are put
    // back for every kind of spectrum, before the PIXE return.
    for (int L = 1; L <= nlay; ++L) model.lay.thick(L, 1) = acc.thick_saved(L);

    if (kind.flag_pixe(g)) {
        PixeRecords& p = model.pixe;
        for (int e = 1; e <= nels; ++e)
            for (int s : averaged_pixefit_values) p.PIXEFIT(g, e).yield[s] = acc.pixefit(g, e).yield[s];
        if (bi && pixe_results_exist(acc)) {
            for (int e = 1; e <= nels; ++e) {
                for (int s : averaged_result_values)
                    p.b_ijk_PIXEtotal(g, e).yield[s] = acc.pixe_total(g, e).yield[s];
                for (int L = 1; L <= nlay; ++L)
                    for (int s : averaged_result_values)
                        p.b_ijk_PIXElay(g, e, L).yield[s] = acc.pixe_layer(g, e, L).yield[s];
            }
        }
        return;
    }

    // Copies all channels although only the summed range was added to; outside it the results take
    // whatever the set held from the start.
    const int nch = kind.nchannels(g);
    for (int c = 1; c <= nch; ++c) sa.totspc(c, g) = acc.totspc(c, g);
    if (kind.flag_rbs(g)) {
        for (int c = 1; c <= nch; ++c)
            for (int e = 1; e <= nels; ++e) sa.partial(e, c, g) = acc.partial(e, c, g);
    }
    if (!bi) return;
    int a, b;
    latent_elements(g, a, b);
    for (int L = 1; L <= nlay; ++L) {
        for (int e = a; e <= b; ++e) {
            sa.b_ijk_index(g, e, L, 1) = acc.b_ijk_index(g, e, L, 1);
            sa.b_ijk_index(g, e, L, 2) = acc.b_ijk_index(g, e, L, 2);
        }
    }
    for (int c = 1; c <= nch; ++c)
        for (int L = 1; L <= nlay; ++L)
            for (int e = a; e <= b; ++e) sa.b_ijk(g, e, L, c) = acc.b_ijk(g, e, L, c);
}

// Weight of the current combination of roughness points.
float combination_weight() {
    // The layers vary independently, so their weights multiply: 0.25 and 0.5 give 0.125. The
    // product covers all layers, while the recursion sets only those from its starting layer down
    // to 1; any others need their p_thick_lay set beforehand.
    const int nlay = model.lay.nlayers(1);
    float w = 1.0f;
    for (int L = 1; L <= nlay; ++L) w *= model.lay.p_thick_lay(L);
    return w;
}

// The deepest level of the recursion: one spectrum, or every spectrum with the inclusion
// composition derived again.
void rough_point(bool all_spectra) {
    if (!all_spectra) {
        // With flag_fitsc set nothing is simulated, but the results already in place are still
        // weighted and added.
        if (!geometry_scan.flag_fitsc) run_spectrum();
        averaging_state.rough_weight = combination_weight();
        accumulate_rough_spectra();
        return;
    }
    inclusion_composition();
    const int n = dimension_counts.ngeom(run_state.current_sample);
    // A reference, so the loops below switch the current geometry that accumulate reads. It ends
    // at n + 1, and the caller must set iong again before storing.
    int& g = run_state.iong;
    for (g = 1; g <= n; ++g)
        if (!geometry_scan.flag_fitsc) run_spectrum();
    averaging_state.rough_weight = combination_weight();
    for (g = 1; g <= n; ++g) accumulate_rough_spectra();
}

// Each point of layer l runs all combinations of the layers below it in number, so layers with 3
// and 5 points cost 15 simulations per spectrum.
void rough_level(int l, bool all_spectra) {
    if (l < 1) {
        rough_point(all_spectra);
        return;
    }
    LayerArrays& lay = model.lay;
    RoughnessArrays& r = model.rough;
    // Taken from thick0 because thick is overwritten at every point.
    const float t0 = lay.thick0(l);
    const int np = r.rough_npoints(l);
    if (np == 1) {
        lay.p_thick_lay(l) = 1.0f;
        lay.thick(l, 1) = t0;
        rough_level(l - 1, all_spectra);
        return;
    }

    const bool gamma = r.flag_gamma_layer(l);
    const float tol = constants.gamma_tolerance;
    float t_lo = 0.0f, t_hi = 0.0f;
    if (gamma) {
        const float sd = r.roughpar(1, l);
        // Shape and rate chosen so that the mean is t0 and the standard deviation sd: t0 = 100 and
        // sd = 20 give alfa = 25 and beta = 0.25. Both t0 and sd must be nonzero.
        r.alfa_gamma(l) = (t0 / sd) * (t0 / sd);
        r.beta_gamma(l) = r.alfa_gamma(l) / t0;
        const float alfa = r.alfa_gamma(l), beta = r.beta_gamma(l);
        float a_lo = 0.0f, a_hi = 0.0f;
        int ierr = 0;
        gaminv(alfa, a_lo, -1.0f, tol, 1.0f - tol, ierr);
        if (ierr < 0) a_lo = 0.0f;
        // The quantile is found for rate 1, so dividing by beta turns it into a thickness.
        t_lo = a_lo / beta;
        gaminv(alfa, a_hi, -1.0f, 1.0f - tol, tol, ierr);
        // Without the upper quantile the range reaches twice the nominal thickness.
        t_hi = ierr < 0 ? 2.0f * t0 : a_hi / beta;
    }

    float c_prev = 0.0f;
    for (int j = 1; j <= np; ++j) {
        if (gamma) {
            const float span = t_hi - t_lo;
            // Centres and limits are fractions of the range: with t_lo = 60 and t_hi = 140, a
            // centre of 0.25 means a thickness of 80.
            lay.thick(l, 1) = t_lo + r.x_gamma_center(l, j) * span;
            const float u = t_lo + r.x_gamma_limits(l, j) * span;
            float p = 0.0f, q = 0.0f;
            incomplete_gamma_ratio(r.alfa_gamma(l), r.beta_gamma(l) * u, p, q, 0);
            float c = p;
            if (j == 1 || j == np) c += tol;
            // Each weight is the step in cumulated probability since the previous limit, so the
            // weights add up to the last c: values 0.2, 0.7 and 1 give 0.2, 0.5 and 0.3.
            lay.p_thick_lay(l) = c - c_prev;
            c_prev = c;
        } else {
            float t = r.thick_lay_roughdist(l, j);
            // Only mode "t" lists thicknesses as such; otherwise the entries are offsets, so -20
            // on a nominal 100 gives 80.
            if (r.mode_roughdist(l) != "t") t += t0;
            // Keeps the thickness positive when an offset exceeds the nominal value; the point
            // retains its full weight.
            lay.thick(l, 1) = t > 0.001f ? t : 0.001f;
            lay.p_thick_lay(l) = r.p_thick_lay_roughdist(l, j);
        }
        rough_level(l - 1, all_spectra);
    }
}

}  // namespace

void simulate_rough_layers(int l) { rough_level(l, false); }

void simulate_rough_layers_incl(int l) { rough_level(l, true); }

void accumulate_rough_spectra() { accumulate(rough_averaging_set(), averaging_state.rough_weight); }

// After store_rough_spectra the roughness average sits where a simulated spectrum would, so it can
// be summed here in turn. loop_weight must be set before the call.
void accumulate_loop_spectra() { accumulate(loop_averaging_set(), averaging_state.loop_weight); }

void store_rough_spectra() { store(rough_averaging_set()); }

void store_loop_spectra() { store(loop_averaging_set()); }

}  // namespace vyk
