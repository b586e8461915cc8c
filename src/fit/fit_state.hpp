// The fit state: the quantities a fit changes in place, with a saved copy (taken before a
// trial move and put back when the move is rejected) and a best copy (taken at each new
// lowest figure of merit and put back at the end of a stage).
//
// Each group of quantities is copied only under the switch that says it is fitted:
// compositions, layer count and molecule values under fit_comp, thicknesses under
// fit_thickness, group densities under fit_moldens, roughness under the roughness model,
// geometry parameters, the NDP background and the multiple-scattering polynomials under
// calib_moves_on (the best copies always), the stopping coefficients and the cross-section
// points under their fit switches, the equation parameters when the structure has an equation
// with parameters. The per-spectrum merits chig always go with them.
//
// A restore brings back the dependants: each restored geometry parameter goes through
// set_exp_par, a restored stopping curve reaches the stopping tables of every geometry with the
// same ion, a restored cross-section curve the geometries that share it; restore_best_state
// also resets the layer-count reference of the figure of merit.
#pragma once

#include <array>

namespace vyk {

// Run-wide state of the fits: the switches the moves and the copies read, and the copies that
// are scalars rather than per-sample arrays (they keep their values from one sample to the
// next until overwritten).
struct FitState {
    float step_fraction = 1.0f;      // step-size factor of every random move
    bool calib_moves_on = false;     // the geometry parameters move and are saved too
    bool fit_moldens = false;        // group densities are fitted (set by the local search)
    bool layers_changed = false;     // the last move_layer_count changed the layer count
    bool bayes_stage_flag = false;   // the Bayesian stage runs (cleared by the preparation)
    float relax_probability = 0.0f;  // chance of a relaxation after three stopping moves
    int n_fit_points = 0;            // fitted data points (preparation of the annealing)
    int nlayersr = 0;                // saved and best layer count
    int nlayersx = 0;
    std::array<float, 3> ndpbackr{}, ndpbackx{};         // (1..2) NDP background
    std::array<float, 11> formula_parr{}, formula_parx{}; // (1..10) equation parameters
    std::array<float, 9> mcoeffr{}, mcoeffx{};           // (1..8) fitted stopping coefficients
    // The local search: whether its sweeps search the fitted cross-section curve, the steps of
    // the equation parameters (1..10), the temperature the results report gives (that of the
    // end of the annealing), and counters of its sweeps, figure-of-merit evaluations and of
    // the line searches that left their quantity's step smaller than they found it.
    bool flag_sweep_sigma = false;
    std::array<float, 11> formula_step{};
    float final_temperature = 0.0f;
    long long search_sweeps = 0;
    long long search_merits = 0;
    long long search_steps_shrunk = 0;
};
extern FitState fit_state;

void reset_fit_state();

void save_state();
void restore_state();
void save_best_state();
// The figure of merit of every spectrum of the current state (chig) becomes the one the results
// report gives (chig0x); save_best_state does it for the best state.
void report_current_merits();
void restore_best_state();

// The four roughness parameter groups: their fit switch (1 = fitted) and the number of entries
// a copy of the fit state takes of each (the layers for group 1, set to the current layer
// count by every copy when that group is fitted).
int rough_fit_flag(int k);
int rough_fit_count(int k);

// Whether some spectrum of the current sample is NDP (its background pair is then fitted).
bool sample_has_ndp();

}  // namespace vyk
