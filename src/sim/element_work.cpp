/*
 * Zeroes the sums of one averaging over the current spectrum and saves the layer thicknesses
 * beside them. One routine serves both averagings: each entry point passes a set that refers to
 * its own group of model arrays, so the two can be prepared without disturbing each other. The
 * spectrum's kind decides what is cleared, and PIXE takes a separate, shorter path.
 */
#include "sim/element_work.hpp"

#include "sim/averaging_sets.hpp"

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"

namespace vyk {

namespace {

void clear_result_words(PixeResultRecord& r) {
    for (int v : averaged_result_values) r.yield[v] = 0.0;
}

void init_work_set(const AveragingSet& s) {
    const int g = run_state.iong;
    const int nlay = model.lay.nlayers(1);
    const int nels = dimension_counts.nels;
    const SpectrumKinds& kind = model.kind;
    const bool bi = bayes_switches.bi_flag;

    // Comes before the PIXE return, because every kind needs its thicknesses saved.
    for (int L = 1; L <= nlay; ++L) s.thick_saved(L) = model.lay.thick(L, 1);

    if (kind.flag_pixe(g)) {
        for (int e = 1; e <= nels; ++e) {
            PixeLineFit& rec = s.pixefit(g, e);
            for (int v : averaged_pixefit_values) rec.yield[v] = 0.0;
        }
        // The latent-variable PIXE records exist once the PIXE set-up has made them.
        if (bi && s.pixe_total.allocated() && s.pixe_layer.allocated()) {
            for (int e = 1; e <= nels; ++e) {
                clear_result_words(s.pixe_total(g, e));
                for (int L = 1; L <= nlay; ++L) clear_result_words(s.pixe_layer(g, e, L));
            }
        }
        return;
    }

    const int nch = kind.nchannels(g);
    for (int c = 1; c <= nch; ++c) s.totspc(c, g) = 0.0f;
    // The averaging adds every RBS element spectrum into the set, latent arrays or not.
    if (kind.flag_rbs(g))
        for (int c = 1; c <= nch; ++c)
            for (int e = 1; e <= nels; ++e) s.partial(e, c, g) = 0.0f;
    // With bi_flag off the latent arrays are not touched below.
    if (!bi) return;

    // Element range of the latent-variable arrays, by kind in this order: SIMS, resonance,
    // ERDA, nuclear reaction, RBS.
    int a = 0, b = -1;
    if (kind.flag_sims(g)) {
        a = b = model.reac.iel_sims(g);
    } else if (kind.flag_nrp(g)) {
        a = b = model.reac.iel_reaction(g);
    } else if (kind.flag_erda(g)) {
        a = b = model.elem.iel_recoil(g);
    } else if (kind.flag_nra(g)) {
        a = b = model.reac.iel_reaction(g);
    } else if (kind.flag_rbs(g)) {
        a = 1;
        b = nels;
    }
    // An element index that was never set names no element.
    if (a < 1) a = 1;
    // Both clamps leave an empty range for a bad index: 0 gives 1..0, nels + 1 gives nels +
    // 1..nels. With no kind flag set, 0..-1 becomes 1..-1, so the loops below do nothing.
    if (b > nels) b = nels;

    // The bounds start inverted, slot 1 at nch and slot 2 at 1, which marks an empty channel range
    // that a minimum and a maximum can then widen.
    for (int L = 1; L <= nlay; ++L) {
        for (int e = a; e <= b; ++e) {
            s.b_ijk_index(g, e, L, 1) = nch;
            s.b_ijk_index(g, e, L, 2) = 1;
        }
    }
    for (int c = 1; c <= nch; ++c)
        for (int L = 1; L <= nlay; ++L)
            for (int e = a; e <= b; ++e) s.b_ijk(g, e, L, c) = 0.0f;
}

}  // namespace

// The initialiser is positional: its order must match the members of AveragingSet, here and in
// loop_averaging_set.
AveragingSet rough_averaging_set() {
    SecondaryArrays& sa = secondary_arrays;
    PixeRecords& p = model.pixe;
    return {model.lay.thick0, sa.totspc_tot, sa.partial_tot, p.PIXEFIT_tot,
            p.b_ijk_PIXEtotal_tot, p.b_ijk_PIXElay_tot, sa.b_ijk_tot, sa.b_ijk_index_tot};
}

AveragingSet loop_averaging_set() {
    SecondaryArrays& sa = secondary_arrays;
    PixeRecords& p = model.pixe;
    return {model.lay.thick0_loop, sa.totspc_loop, sa.partial_loop, p.PIXEFIT_loop,
            p.b_ijk_PIXEtotal_loop, p.b_ijk_PIXElay_loop, sa.b_ijk_loop, sa.b_ijk_index_loop};
}

void init_element_work() { init_work_set(loop_averaging_set()); }

void init_element_work2() { init_work_set(rough_averaging_set()); }

}  // namespace vyk
