/*
 * Moves the fitted quantities between the live model and two stores, the saved copy and the best
 * copy. One set of routines serves both directions: a Way value is passed down to move_value, so a
 * save and its restore walk entries by the same loops. save_state and restore_state share
 * copy_saved, while the best copy has two routines of its own because their conditions differ. The
 * live values are global and changed in place, so a restore makes sense only after a save of its
 * kind. On the way back some routines also recompute what depends on the values.
 */
#include "fit/fit_state.hpp"

#include "fit/curve_refresh.hpp"
#include "input/geometry_params.hpp"
#include "fit/merit.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"

namespace vyk {

FitState fit_state;

void reset_fit_state() { fit_state = FitState{}; }

// An index outside 1..4 gives 0, which the callers' test against 1 takes as not fitted.
int rough_fit_flag(int k) {
    const StructureSettings& st = structure_settings;
    switch (k) {
        case 1: return st.structure_line_mode;
        case 2: return st.rough_model2_flag;
        case 3: return st.rough_model35_flag;
        case 4: return structure_switches.flag_surface_roughness;
        default: return 0;
    }
}

int rough_fit_count(int k) {
    switch (k) {
        case 1: return structure_settings.rough_nlayers;
        case 2: return 1;
        case 3:
        case 4: return 2;
        default: return 0;
    }
}

bool sample_has_ndp() {
    for (int g = 1; g <= dimension_counts.ngeom(run_state.current_sample); ++g)
        if (model.kind.flag_ndp(g)) return true;
    return false;
}

namespace {

// Which way a copy goes: into the saved or best copy, or back out of it.
enum class Way { save, restore };

// a := b when saving (a the copy), b := a when restoring.
inline void move_value(Way w, float& copy, float& current) {
    if (w == Way::save)
        copy = current;
    else
        current = copy;
}

void copy_merits(Way w) {
    FArray<float, 1>& chig = model.merit.chig;
    FArray<float, 1>& x = model.merit.chi_iongx;
    if (!chig.allocated()) return;
    // The loop stops at the shorter of the two arrays, so neither is indexed past its end.
    const long n = chig.ubound(1) < x.ubound(1) ? chig.ubound(1) : x.ubound(1);
    for (long g = chig.lbound(1); g <= n; ++g) move_value(w, x(g), chig(g));
}

// Stoichiometries and group fractions of the molecules whose values are fitted.
void copy_molecules(Way w, FArray<float, 3>& comp, FArray<float, 2>& sub) {
    MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= molecule_settings.nmols_comp; ++k) {
        // k runs over the list of fitted molecules and m is the molecule's own number. The copy is
        // indexed by m, so its entries for molecules that are not fitted stay untouched.
        const int m = mol.imol_comp(k);
        for (int g = 1; g <= mol.ngroups(m); ++g)
            for (int e = 1; e <= mol.nels_group(m, g); ++e)
                move_value(w, comp(m, g, e), mol.mol_stoich(m, g, e));
    }
    for (int k = 1; k <= molecule_settings.nmols_subcomp; ++k) {
        const int m = mol.imol_subcomp(k);
        for (int g = 1; g <= mol.ngroups(m); ++g) move_value(w, sub(m, g), mol.molsubcomp(m, g));
    }
}

void copy_densities(Way w, FArray<float, 2>& dens) {
    MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= molecule_settings.nmols_dens; ++k) {
        const int m = mol.imol_dens(k);
        for (int g = 1; g <= mol.ngroups(m); ++g) move_value(w, dens(m, g), mol.moldens(m, g));
    }
}

void copy_compositions(Way w, FArray<float, 2>& conc, bool with_widths) {
    LayerArrays& lay = model.lay;
    const int nmols = dimension_counts.nmols;
    // The loop runs to the current layer count. A restore must therefore put nlayers(1) back
    // first: with 12 layers saved and 11 after a move, layer 12 would otherwise keep its moved
    // values.
    for (int l = 1; l <= lay.nlayers(1); ++l)
        for (int i = 1; i <= nmols; ++i) {
            move_value(w, conc(i, l), lay.layer_comp(i, l, 1));
            // The widths sl_comp have the single copy sl_compr, whichever conc is passed in; the
            // best copy leaves them out by passing false.
            if (with_widths) move_value(w, lay.sl_compr(i, l), lay.sl_comp(i, l));
        }
}

void copy_thicknesses(Way w, FArray<float, 1>& thick, bool with_widths) {
    LayerArrays& lay = model.lay;
    for (int l = 1; l <= lay.nlayers(1); ++l) {
        move_value(w, thick(l), lay.thick(l, 1));
        if (with_widths) move_value(w, lay.sl_thickr(l), lay.sl_thick(l));
    }
}

void copy_roughness(Way w, FArray<float, 2>& rough) {
    // Group 1 has one entry per layer, so its count is refreshed before rough_fit_count reads it
    // below; a count from before a change of layers would copy too few or too many entries.
    if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
    FArray<float, 2>& cur = model.rough.roughpar;
    for (int k = 1; k <= 4; ++k) {
        if (rough_fit_flag(k) != 1) continue;
        const int n = rough_fit_count(k);
        for (int j = 1; j <= n && j <= cur.ubound(2); ++j) move_value(w, rough(k, j), cur(k, j));
    }
}

// Geometry parameters, NDP background and multiple-scattering polynomials. A restored
// geometry parameter goes through set_exp_par with the value it replaced; one that already
// holds the restored value within its bounds has its dependants up to date and is left alone.
void copy_calibration(Way w, FArray<float, 2>& par, std::array<float, 3>& ndp,
                      FArray<float, 3>& poly) {
    SampleModel& sm = model;
    const int G = sample_geometries();
    for (int g = 1; g <= G; ++g)
        for (int k = 1; k <= limits.n_geo_params; ++k) {
            if (!sm.rough.fit_par(k, g)) continue;
            float& v = sm.geo.exp_par(k, g);
            if (w == Way::save) {
                par(k, g) = v;
                continue;
            }
            // The replaced value is kept because set_exp_par is called after the new one is
            // already in place and needs both.
            const float old = v;
            v = par(k, g);
            // Example: with 2.0 both held and restored, bounds 1.5 to 2.5 skip the call, while
            // bounds 2.1 to 2.5 still send the value through set_exp_par.
            if (v == old && v <= sm.fitv.xparx(g, k, 2) && v >= sm.fitv.xparx(g, k, 1)) continue;
            set_exp_par(old, k, g);
        }
    // Both background entries are copied without looking at their fit switches; element 0 of the
    // array is unused, so that the indices match ndpback.
    for (int l = 1; l <= 2; ++l) move_value(w, ndp[std::size_t(l)], sm.fitv.ndpback(l));
    for (int g = 1; g <= G; ++g) {
        if (sm.kind.flag_pixe(g)) continue;
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            if (sm.pile.fit_mspoly(e, g) != 1) continue;
            for (int c = 1; c <= 4; ++c) move_value(w, poly(e, c, g), sm.pile.mspoly(e, c, g));
        }
    }
}

void copy_stopping(Way w, std::array<float, 9>& coeff) {
    const StoppingOptions& so = stopping_options;
    for (int c = 1; c <= 8; ++c)
        move_value(w, coeff[std::size_t(c)],
                   secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, c));
    // Called once, after all eight coefficients are back, so that the tables are built from the
    // complete restored set and not from a mixture with the rejected one.
    if (w == Way::restore) stopping_table_same_ion(so.fit_stop_slot);
}

void copy_xsec(Way w, FArray<float, 1>& points) {
    const int e = geo_keys.sigma_fit_element;
    const int g = geo_keys.sigma_fit_geometry;
    const int n = model.xs.nnr(e, g);
    for (int p = 1; p <= n && p <= points.ubound(1); ++p) move_value(w, points(p), model.xs.ynr(p, e, g));
    // Waits for the whole curve to be back; without it, what was computed from the rejected points
    // would remain in use.
    if (w == Way::restore) recompute_geos();
}

bool has_equation_parameters() {
    // n_formula_vars is one more than the number of parameters copied: a value of 4 means entries
    // 1 to 3, and 1 means there are none.
    return structure_switches.structure_has_equation && structure_settings.n_formula_vars > 1;
}

void copy_formula(Way w, std::array<float, 11>& par) {
    std::array<float, 11>& v = formula_values_state.formula_values;
    // The limit of 10 keeps the index inside the 11-element arrays, whose element 0 is not copied.
    for (int i = 1; i <= structure_settings.n_formula_vars - 1 && i <= 10; ++i)
        move_value(w, par[std::size_t(i)], v[std::size_t(i)]);
}

// The steps shared by save_state and restore_state, in their order.
void copy_saved(Way w) {
    // The switches are read anew on each call. They must not change between a save and its
    // restore, or a group just switched on would be filled from an older copy.
    SampleModel& sm = model;
    FitVariants& fv = sm.fitv;
    FitState& fs = fit_state;
    const bool mcmc = structure_settings.mcmc_running;
    copy_merits(w);
    if (fit_settings.fit_comp == 1) {
        copy_molecules(w, fv.molcompr, fv.molsubcompr);
        // The layer count is moved before compositions, thicknesses and roughness, whose loops on
        // a restore run to the count just put back.
        if (w == Way::save)
            fs.nlayersr = sm.lay.nlayers(1);
        else
            sm.lay.nlayers(1) = fs.nlayersr;
        copy_compositions(w, fv.atconcr, mcmc);
    }
    if (fs.fit_moldens) copy_densities(w, fv.moldensr);
    if (fit_settings.fit_thickness == 1) copy_thicknesses(w, fv.thickr, mcmc);
    if (structure_settings.flag_rough_model) copy_roughness(w, fv.roughparr);
    if (fs.calib_moves_on) copy_calibration(w, fv.exp_parr, fs.ndpbackr, fv.mspolyr);
    if (stopping_options.flag_fit_stop) copy_stopping(w, fs.mcoeffr);
    if (geo_keys.flag_fit_sigma) copy_xsec(w, sm.xs.ynrr);
    if (has_equation_parameters()) copy_formula(w, fs.formula_parr);
}

}  // namespace

void save_state() { copy_saved(Way::save); }
void restore_state() { copy_saved(Way::restore); }

void report_current_merits() {
    for (int g = 1; g <= sample_geometries(); ++g) model.merit.chig0x(g) = model.merit.chig(g);
}

void save_best_state() {
    SampleModel& sm = model;
    FitVariants& fv = sm.fitv;
    FitState& fs = fit_state;
    copy_merits(Way::save);
    report_current_merits();
    if (fit_settings.fit_comp == 1) copy_molecules(Way::save, fv.molcompx, fv.molsubcompx);
    // Layer count, compositions, thicknesses and calibration are stored whatever the switches say,
    // although restore_best_state takes the first three back only when they are fitted.
    fs.nlayersx = sm.lay.nlayers(1);
    copy_compositions(Way::save, fv.atconcx, false);
    if (fs.fit_moldens) copy_densities(Way::save, fv.moldensx);
    copy_thicknesses(Way::save, fv.thickx, false);
    if (structure_settings.flag_rough_model) copy_roughness(Way::save, fv.roughparx);
    copy_calibration(Way::save, fv.exp_parx, fs.ndpbackx, fv.mspolyx);
    if (stopping_options.flag_fit_stop) copy_stopping(Way::save, fs.mcoeffx);
    if (geo_keys.flag_fit_sigma) copy_xsec(Way::save, sm.xs.ynrx);
    if (has_equation_parameters()) copy_formula(Way::save, fs.formula_parx);
}

void restore_best_state() {
    SampleModel& sm = model;
    FitVariants& fv = sm.fitv;
    FitState& fs = fit_state;
    copy_merits(Way::restore);
    if (fit_settings.fit_comp == 1) {
        copy_molecules(Way::restore, fv.molcompx, fv.molsubcompx);
        sm.lay.nlayers(1) = fs.nlayersx;
        // The reference follows the restored layer count, by the same formula as at the start of a
        // fit: with sa_f = 0.5 and 20 layers it becomes 90. Left alone, it would still belong to
        // the count the stage ended with.
        merit_settings.layer_norm_ref =
            100.0f - fit_settings.sa_f * static_cast<float>(fs.nlayersx);
        copy_compositions(Way::restore, fv.atconcx, false);
    }
    if (fs.fit_moldens) copy_densities(Way::restore, fv.moldensx);
    if (fit_settings.fit_thickness == 1) copy_thicknesses(Way::restore, fv.thickx, false);
    if (structure_settings.flag_rough_model) copy_roughness(Way::restore, fv.roughparx);
    // Does not depend on calib_moves_on, as the matching save does not either; inside, fit_par and
    // fit_mspoly still limit which parameters and polynomials are touched.
    copy_calibration(Way::restore, fv.exp_parx, fs.ndpbackx, fv.mspolyx);
    if (stopping_options.flag_fit_stop) copy_stopping(Way::restore, fs.mcoeffx);
    if (geo_keys.flag_fit_sigma) copy_xsec(Way::restore, sm.xs.ynrx);
    if (has_equation_parameters()) copy_formula(Way::restore, fs.formula_parx);
}

}  // namespace vyk
