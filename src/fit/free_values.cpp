/*
 * Decides whether a fit has anything to change, by reading the fit switches in three groups:
 * layers, spectra, and the remaining quantities. Each test returns at the first free quantity it
 * finds, and none of them alters the model. The answer feeds a note for the user when nothing is
 * free.
 */
#include "fit/free_values.hpp"

#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

// The layers' thicknesses and compositions. A search from the profile steps only the layers
// and molecules its marks let vary; the annealing moves every layer.
bool layers_free() {
    const FitSettings& fs = fit_settings;
    const FitVariants& fv = model.fitv;
    const int N = model.lay.nlayers(1), M = dimension_counts.nmols;
    const bool marks = options.prf_guess_flag;
    // With profile marks in force a fitted layer count does not settle the matter, and the marks
    // below decide.
    if (fs.fit_nlayers == 1 && !marks) return true;
    if (fs.fit_thickness == 1) {
        if (!marks) return true;
        for (int l = 1; l <= N; ++l)
            if (fv.fit_thick_layer(l) != 0) return true;
    }
    // Thicknesses have been dealt with above, so without fitted compositions nothing is left to
    // look at.
    if (fs.fit_comp != 1) return false;
    const MoleculeSettings& ms = molecule_settings;
    // These molecule values and the volume fractions below come before the one-molecule test,
    // because they can be free even when a single molecule fills every layer.
    if (ms.nmols_comp > 0 || ms.nmols_subcomp > 0 || ms.nmols_dens > 0) return true;
    if (structure_switches.flag_sphere || structure_switches.flag_cylinder)
        for (int l = 1; l <= N; ++l)
            if (model.rough.fit_fvol(l) == 1) return true;
    if (M < 2) return false;  // one molecule fills every layer
    if (!marks) return true;
    // One nonzero mark on any molecule of any layer is enough.
    for (int l = 1; l <= N; ++l)
        for (int m = 1; m <= M; ++m)
            if (fv.fit_amnt_layer(m, l) != 0) return true;
    return false;
}

bool spectra_free() {
    const int G = sample_geometries();
    for (int g = 1; g <= G; ++g) {
        for (int k = ExpPar::first; k <= limits.n_geo_params; ++k)
            if (model.rough.fit_par(k, g)) return true;
        for (int e = 1; e <= dimension_counts.nels; ++e)
            if (model.pile.fit_mspoly(e, g) == 1) return true;
        // The sensitivity switches count only for SIMS spectra; the loop takes its length from the
        // array.
        if (model.kind.flag_sims(g))
            for (int j = 1; j <= model.xs.change_sigma_function.ubound(2); ++j)
                if (model.xs.change_sigma_function(g, j) == 1) return true;
    }
    return false;
}

bool others_free() {
    // Example: n_formula_vars = 3 tests parameters 1 and 2, and the cap of 10 matches the ten that
    // equation_parameter_fitted knows.
    if (structure_switches.structure_has_equation)
        for (int i = 1; i <= structure_settings.n_formula_vars - 1 && i <= 10; ++i)
            if (equation_parameter_fitted(i)) return true;
    if (structure_settings.flag_rough_model)
        for (int p = 1; p <= 4; ++p)
            if (rough_fit_flag(p) == 1) return true;
    if (sample_has_ndp())
        for (int l = 1; l <= 2; ++l)
            if (fit_settings.ndpback_fit(l) == 1) return true;
    return stopping_options.flag_fit_stop || geometry_scan.flag_fitsc || geo_keys.flag_fit_sigma;
}

}  // namespace

bool fit_frees_something() { return layers_free() || spectra_free() || others_free(); }

// Returns an empty string when something is free, so the result can be appended to a message
// either way; the leading space separates it from the text before.
std::string nothing_free_note() {
    if (fit_frees_something()) return {};
    return " Nothing is free in the fit of sample " + std::to_string(run_state.current_sample) +
           " (no layer count, thickness or composition, and no value of a geometry, equation, "
           "sensitivity or other file is fitted): it ends at its start";
}

}  // namespace vyk
