/*
 * Copies groups of model quantities to saved twins and back, so that a proposal can be refused
 * without simulating the old state again. Each keep or undo also carries the chi-squares of the
 * spectra, which therefore always match the group just copied. Thickness, composition and
 * roughness share one saved layer count, nlayersr. An undo gives back what the last keep of its
 * group stored, so both must cover the same indices; the curve and stopping undos then rebuild
 * what depends on the restored values.
 */
#include "mcmc/mcmc_keep_undo.hpp"

#include "fit/curve_refresh.hpp"
#include "fit/fit_state.hpp"
#include "input/keyword_section.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk {

namespace {

float& fitted_point(int k) {
    return model.xs.ynr(k, geo_keys.sigma_fit_element, geo_keys.sigma_fit_geometry);
}

// Layers 1..n of both the current and the saved arrays (n the larger of the two counts, so
// that a layer that a merge removed comes back).
int layer_span() {
    const int a = model.lay.nlayers(1);
    const int b = fit_state.nlayersr;
    const int n = a > b ? a : b;
    // The count is capped at the size of the saved thickness array, which the loops over this span
    // index directly.
    const int top = static_cast<int>(model.fitv.thickr.ubound(1));
    return n < top ? n : top;
}

}  // namespace

// Spectra below g_from keep their earlier saved value; a g_from beyond the last spectrum copies
// nothing.
void keep_merits(int g_from) {
    for (int g = g_from; g <= sample_geometries(); ++g) model.merit.chi_iongx(g) = model.merit.chig(g);
}

void undo_merits(int g_from) {
    for (int g = g_from; g <= sample_geometries(); ++g) model.merit.chig(g) = model.merit.chi_iongx(g);
}

void keep_ynr_mcmc(int lo, int hi) {
    for (int k = lo; k <= hi; ++k) model.xs.ynrr(k) = fitted_point(k);
    keep_merits();
}

// lo..hi must lie within the points last kept, since ynrr has one index and holds whatever was
// stored there before.
void undo_ynr_mcmc(int lo, int hi) {
    for (int k = lo; k <= hi; ++k) fitted_point(k) = model.xs.ynrr(k);
    undo_merits();
    // Has to follow the copy, because the recomputation must see the restored points.
    recompute_geos();
}

void keep_mcoeff_mcmc() {
    for (int k = 1; k <= 8; ++k) fit_state.mcoeffr[std::size_t(k)] = fitted_stop_coefficient(k);
    keep_merits();
}

void undo_mcoeff_mcmc() {
    for (int k = 1; k <= 8; ++k) fitted_stop_coefficient(k) = fit_state.mcoeffr[std::size_t(k)];
    undo_merits();
    // The table is rebuilt last, from the eight coefficients just put back.
    stopping_table_same_ion(stopping_options.fit_stop_slot);
}

void keep_thick_mcmc() {
    LayerArrays& lay = model.lay;
    // Set before layer_span, so both counts agree and the span is simply the current layers.
    fit_state.nlayersr = lay.nlayers(1);
    const int n = layer_span();
    for (int l = 1; l <= n; ++l) {
        model.fitv.thickr(l) = lay.thick(l, 1);
        lay.sl_thickr(l) = lay.sl_thick(l);
    }
    keep_merits();
}

void undo_thick_mcmc() {
    LayerArrays& lay = model.lay;
    // The span is taken before nlayers is reset: with 4 layers now and 5 saved it is 5, and with 6
    // now and 5 saved it is 6, which a later call would miss.
    const int n = layer_span();
    lay.nlayers(1) = fit_state.nlayersr;
    for (int l = 1; l <= n; ++l) {
        lay.thick(l, 1) = model.fitv.thickr(l);
        lay.sl_thick(l) = lay.sl_thickr(l);
    }
    undo_merits();
}

void keep_atconc_mcmc() {
    LayerArrays& lay = model.lay;
    fit_state.nlayersr = lay.nlayers(1);
    const int n = layer_span();
    for (int l = 1; l <= n; ++l)
        for (int m = 1; m <= dimension_counts.nmols; ++m) {
            model.fitv.atconcr(m, l) = lay.layer_comp(m, l, 1);
            lay.sl_compr(m, l) = lay.sl_comp(m, l);
        }
    keep_merits();
}

// Puts back concentrations and the layer count but no thicknesses; a move that changed both needs
// undo_thick_mcmc as well.
void undo_atconc_mcmc() {
    LayerArrays& lay = model.lay;
    const int n = layer_span();
    lay.nlayers(1) = fit_state.nlayersr;
    for (int l = 1; l <= n; ++l)
        for (int m = 1; m <= dimension_counts.nmols; ++m) {
            lay.layer_comp(m, l, 1) = model.fitv.atconcr(m, l);
            lay.sl_comp(m, l) = lay.sl_compr(m, l);
        }
    undo_merits();
}

void keep_molcomp_mcmc(int m, int j) {
    MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= mol.nels_group(m, j); ++k) model.fitv.molcompr(m, j, k) = mol.mol_stoich(m, j, k);
    keep_merits();
}

// The element count is read from the live model, not saved, so it must not change between keep and
// undo.
void undo_molcomp_mcmc(int m, int j) {
    MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= mol.nels_group(m, j); ++k) mol.mol_stoich(m, j, k) = model.fitv.molcompr(m, j, k);
    undo_merits();
}

void keep_molsubcomp_mcmc(int m) {
    MoleculeArrays& mol = model.mol;
    for (int j = 1; j <= mol.ngroups(m); ++j) model.fitv.molsubcompr(m, j) = mol.molsubcomp(m, j);
    keep_merits();
}

void undo_molsubcomp_mcmc(int m) {
    MoleculeArrays& mol = model.mol;
    for (int j = 1; j <= mol.ngroups(m); ++j) mol.molsubcomp(m, j) = model.fitv.molsubcompr(m, j);
    undo_merits();
}

void keep_moldens_mcmc(int m) {
    MoleculeArrays& mol = model.mol;
    for (int j = 1; j <= mol.ngroups(m); ++j) model.fitv.moldensr(m, j) = mol.moldens(m, j);
    keep_merits();
}

void undo_moldens_mcmc(int m) {
    MoleculeArrays& mol = model.mol;
    for (int j = 1; j <= mol.ngroups(m); ++j) mol.moldens(m, j) = model.fitv.moldensr(m, j);
    undo_merits();
}

void keep_roughpar_mcmc() {
    fit_state.nlayersr = model.lay.nlayers(1);
    // With the first roughness parameter fitted, rough_nlayers follows the layer count, here and
    // in the undo.
    if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
    FArray<float, 2>& cur = model.rough.roughpar;
    for (int k = 1; k <= 4; ++k) {
        // Parameters that are not fitted are skipped in both directions, so their saved values may
        // be stale and are not read here.
        if (rough_fit_flag(k) != 1) continue;
        for (int j = 1; j <= rough_fit_count(k) && j <= cur.ubound(2); ++j)
            model.fitv.roughparr(k, j) = cur(k, j);
    }
    keep_merits();
}

void undo_roughpar_mcmc() {
    model.lay.nlayers(1) = fit_state.nlayersr;
    if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = fit_state.nlayersr;
    FArray<float, 2>& cur = model.rough.roughpar;
    for (int k = 1; k <= 4; ++k) {
        if (rough_fit_flag(k) != 1) continue;
        for (int j = 1; j <= rough_fit_count(k) && j <= cur.ubound(2); ++j)
            cur(k, j) = model.fitv.roughparr(k, j);
    }
    undo_merits();
}

}  // namespace vyk
