// Sample-wide settings of the structure file (".str") and the layer rules that other parts of
// the run set; input/structure_file.hpp reads them.
#pragma once

#include <string>

#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

// Sample-wide settings of the structure file, and the layer rules that the geometry set-up
// and the Bayesian analysis give the layer-structure normalisation. Thicknesses and depths in
// 1e15 at/cm², radii and heights in nm.
struct StructureSettings {
    float param_min = 0.0f;        // smallest layer thickness (>= 0)
    float param_max = 1e32f;       // largest layer thickness (>= param_min)
    float depth_limit_max = 0.0f;  // deepest upper depth limit of a molecule (1e32: none)
    std::string equation_file;     // 132 characters: the equation file of equation_molecule
    bool structure_substrate_flag = false;  // a substrate molecule was named
    int substrate_molecule = 0;             // that molecule (the last one named)
    InputPlace substrate_place;             // the line that named it

    // Inclusions.
    bool flag_void_inclusion = false;  // the inclusions are empty (inclusion molecule 0)
    int inclusion_molecule = 0;        // first molecule of the inclusions; those before: matrix
    float inclusion_radius = 0.0f;     // nm
    float inclusion_height = 0.0f;     // nm, cylinders
    float inclusion_k = 0.0f;          // organisation factor K

    // Roughness models: the four switches in the order of the file (the fourth is
    // structure_switches.flag_surface_roughness), the model numbers and the forced shapes.
    bool flag_rough_model = false;   // a roughness or inclusion model is on
    int structure_line_mode = 0;     // 1: layer roughness model 1, 4 or 6 (profile lines carry
                                     // a roughness value)
    int rough_model2_flag = 0;       // roughness model 2
    int rough_model35_flag = 0;      // roughness model 3 or interdiffusion model 5
    int rough_model = 0;             // 1, 4 or 6; 0 none
    int rough_model35 = 0;           // 1 (model 3) or 5 (model 5); 0 none
    bool flag_forced_gauss = false;  // Gaussian roughness imposed
    bool flag_forced_gamma = false;  // gamma roughness imposed
    int n_gamma_layers = 0;          // layers flagged flag_gamma_layer (set by flag_layers)
    int surface_layer_first = 0;     // layers of the surface-roughness correction
    int surface_layer_last = 0;
    int rough_nlayers = 0;           // layers whose roughness parameters the fit state copies

    // Counts of the four molecule lists of the model (model.mlim).
    int n_varied_mols = 0;         // mols_mixed: all but the discrete molecules
    int n_discrete_mols = 0;       // mols_whole_layer: the "d" molecules
    int n_depth_limited_mols = 0;  // mols_depth_limits
    int n_conc_limited_mols = 0;   // mols_conc_limits

    // Equation file (kept until the next sample). Column 1 of the variable table is
    // formula_values_state.formula_values (t, a0..a9); the bounds are here.
    std::string equation_text;       // 275 characters
    FArray<float, 2> formula_vars;   // (1..11, 2:3): lower (2) and upper (3) bound of t, a0..a9
    FArray<int, 1> formula_fit_flag; // (1..10): 1 = the Bayesian analysis varies a0..a9
    int n_formula_vars = 0;          // 1 + the parameter rows read

    // Layer rules set outside the structure file.
    bool mcmc_running = false;      // the Bayesian stage runs (set false by load_structure)
    int layer_count_limit = 100;    // most layers (the geometry set-up sets max_layers; the
                                    // Bayesian layer subdivision may change it)
    float substrate_thick_min = 0.0f;  // bounds of a substrate layer's thickness (geometry set-up)
    float substrate_thick_max = 1e32f;

    StructureSettings() {
        formula_vars.allocate("formula_vars", 11, Dim(2, 3));
        formula_fit_flag.allocate("formula_fit_flag", 10);
    }
};

extern StructureSettings structure_settings;

}  // namespace vyk
