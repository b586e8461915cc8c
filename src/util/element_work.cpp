#include "util/element_work.hpp"

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/run_settings.hpp"

namespace vyk {

namespace {

// One of the two parallel sets of accumulators.
struct WorkSet {
    FArray<float, 1>& thick_copy;
    FArray<float, 2>& totspc;
    FArray<float, 3>& partial;
    FArray<PixeLineFit, 2>& pixefit;
    FArray<PixeResultRecord, 2>& pixe_total;
    FArray<PixeResultRecord, 3>& pixe_layer;
    FArray<float, 4>& b_ijk;
    FArray<int, 4>& b_ijk_index;
};

// The fifteen line values of a PIXEFIT record that the averaging sums (numbered from 0).
constexpr int summed_pixefit_values[] = {1, 2, 3, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23};
// The three 8-byte words of a PIXE result record that the latent-variable sums use.
constexpr int summed_result_words[] = {2, 10, 22};

void clear_result_words(PixeResultRecord& r) {
    for (int w : summed_result_words) r.yield[w - 1] = 0.0;
}

void init_work_set(const WorkSet& s) {
    const int g = run_state.iong;
    const int nlay = model.lay.nlayers(1);
    const int nels = dimension_counts.nels;
    const SpectrumKinds& kind = model.kind;
    const bool bi = bayes_switches.bi_flag;

    for (int L = 1; L <= nlay; ++L) s.thick_copy(L) = model.lay.thick(L, 1);

    if (kind.flag_pixe(g)) {
        for (int e = 1; e <= nels; ++e) {
            PixeLineFit& rec = s.pixefit(g, e);
            for (int v : summed_pixefit_values) rec.yield[v] = 0.0;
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
        for (int c = 1; c <= nch; ++c)
            for (int e = 1; e <= nels; ++e) s.partial(e, c, g) = 0.0f;
    }
    // An element index that was never set names no element.
    if (a < 1) a = 1;
    if (b > nels) b = nels;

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

void init_element_work() {
    SecondaryArrays& sa = secondary_arrays;
    init_work_set({model.lay.thick0_loop, sa.totspc_loop, sa.partial_loop, model.pixe.PIXEFIT_loop,
                   model.pixe.b_ijk_PIXEtotal_loop, model.pixe.b_ijk_PIXElay_loop, sa.b_ijk_loop,
                   sa.b_ijk_index_loop});
}

void init_element_work2() {
    SecondaryArrays& sa = secondary_arrays;
    init_work_set({model.lay.thick0, sa.totspc_tot, sa.partial_tot, model.pixe.PIXEFIT_tot,
                   model.pixe.b_ijk_PIXEtotal_tot, model.pixe.b_ijk_PIXElay_tot, sa.b_ijk_tot,
                   sa.b_ijk_index_tot});
}

}  // namespace vyk
