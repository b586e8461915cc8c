// Energy-loss straggling of the beam and of the detected particle: the variance (keV²) that a
// path step adds to the particle's energy distribution.
//
// Two models per spectrum:
// - Bohr: 0.26 Z1² Z2 keV² per 1e18 atoms/cm² of target element Z2, independent of energy
//   (0.26 is 4 pi e⁴ with e² = 1.44e-10 keV cm, rounded).
// - Corrected ("Chu straggling"): Bohr's variance times C(E) = zeta² H + Delta, with zeta the
//   effective-charge factor of the ion, H Chu's correction in Yang's fit and Delta Yang's
//   charge-state correlation term. The three factors are tabulated once per geometry and path
//   on a uniform grid of n_stragg_points + 1 energies and read at the nearest grid point.
//
// Also here: gauss_weights, the Simpson weights of a Gaussian beam-energy distribution that
// reaches below zero energy, between zero and its upper 1e-5 cut-off.
//
// Units: energies in keV, amounts in 1e18 atoms/cm², variances in keV², x in keV/u and u in
// MeV/u. Single precision throughout.
//
// The routines below take what they read of the sample as explicit arguments; the arrays are
// those of the sample model with their index orders:
//   z2(e), vfermi(e), chucoef(1..4, 1..92), sublayer_comp(k, e, p), sublayer_thick(g, k, p),
//   step_zeta_stragg(g, p), zeta_stragg / schu2_stragg / sdelta2_stragg(g, e, 0..n, p)
// with g the geometry, e the element, k the sub-layer and p the path (1 beam, 2 detected).
#pragma once

#include "util/farray.hpp"

namespace vyk {

// keV² per 1e18 atoms/cm² for Z1 = Z2 = 1.
inline constexpr float bohr_straggling_constant = 0.26f;
// sqrt(2 ln 1e5): a Gaussian has fallen to 1e-5 of its peak at this many standard deviations.
inline constexpr float gauss_cut_sigmas = 4.798526f;
// Number of Simpson intervals of gauss_weights and the samples they use.
inline constexpr int gauss_weight_intervals = 20;
inline constexpr int gauss_weight_samples = 2 * gauss_weight_intervals + 1;

// ---- The energy-dependent factors --------------------------------------------------------

// Bohr's term B = 0.26 f_strag² Z1² Z2 (no test of the energy).
float bohr_term(float f_strag, int z1, int z2);

// Chu's correction H at u MeV/u for target Z2: 1 for hydrogen (and for Z2 outside the table),
// else 1 / (A1 u^A2 + 1 + A3 u^A4) with A1..A4 = chucoef(1..4, Z2).
float chu_factor(int z2, float u, const FArray<float, 2>& chucoef);

// Effective-charge factor zeta of ion Z1 at x keV/u in target Z2 with Fermi velocity vfermi
// (Bohr velocities) and screening-length factor ambda: 0 for x < 1e-10 or Z1 <= 0. It is the
// stopping's ZBL1990 effective charge (effective_charge_zbl90), with Z1^(2/3) taken as Z1
// raised to 2/3.
float yang_charge_straggling(float x, int z1, int z2, float vfermi, float ambda);

// Yang's charge-state correlation term Delta at u MeV/u: the proton form for Z1 = 1, the
// scaled heavy-ion form otherwise; 0 when Z1 or Z2 is not positive.
float yang_correlation(float u, int z1, int z2);

// ---- Tables -------------------------------------------------------------------------------

// The particle on one path of a geometry, as the table builder needs it.
struct StragglingParticle {
    int z1 = 0;              // atomic number
    float m1 = 0.0f;         // mass (u)
    float emax_inout = 0.0f; // top of the grid (keV)
    float ambda = 0.0f;      // screening-length factor of the ion
};

// Fills step_zeta_stragg(g, p) = emax_inout / n_stragg_points and, for elements e = 1..nels,
// entries k = 0..n_stragg_points of the three tables of path p (entry 0 is 0; entry k holds
// the factors at E = k step).
void fill_straggling_path(int g, int p, const StragglingParticle& ion, int nels,
                          const FArray<int, 1>& z2, const FArray<float, 1>& vfermi,
                          const FArray<float, 2>& chucoef, FArray<float, 2>& step_zeta_stragg,
                          FArray<float, 4>& zeta_stragg, FArray<float, 4>& schu2_stragg,
                          FArray<float, 4>& sdelta2_stragg);

// Nearest grid point of E: int(E / step + 0.5) (half-way goes up), kept within
// 0..n_stragg_points so that no lookup leaves the tables.
int straggling_grid_point(float E, float step);

// Correction factor C(E, e) of the corrected model for geometry g and path p:
// zeta² H + Delta at the nearest grid point (0 below half a grid step).
float straggling_correction(int g, int e, int p, float E, const FArray<float, 2>& step_zeta_stragg,
                            const FArray<float, 4>& zeta_stragg,
                            const FArray<float, 4>& schu2_stragg,
                            const FArray<float, 4>& sdelta2_stragg);

// ---- Variances ----------------------------------------------------------------------------

// Variance of `amount` (1e18 atoms/cm²) of element Z2 for particle Z1 at E with the correction
// factor C (1 under Bohr's model): B amount C; 0 when Z1 = 0, Z2 = 0 or E <= 0.
float straggling_variance(float E, float amount, int z1, int z2, float f_strag, float correction);

// Bohr's variance of sub-layer k of path p: the sum over elements of
// B(e) sublayer_comp(k, e, p) path_amount, where path_amount is the sub-layer's thickness
// times the incoming path factor (sublayer_thick(g, k, p) factg1(g)). 0 when Z1 <= 0 or E <= 0;
// elements with zero fraction or Z2 <= 0 add nothing.
float bohr_layer_variance(float E, int k, int p, int z1, float f_strag, float path_amount,
                          int nels, const FArray<int, 1>& z2,
                          const FArray<float, 3>& sublayer_comp);

// Variance of a step through sub-layer k of path p, `factor` being the step's path length in
// 1e18 atoms/cm²: the sum over elements with a(e) = sublayer_comp(k, e, p) factor > 0 of
// B(e) a(e) C(E, e), with C = 1 when `bohr` is set.
float corrected_layer_variance(float E, int g, int k, int p, float factor, int z1, float f_strag,
                               bool bohr, int nels, const FArray<int, 1>& z2,
                               const FArray<float, 3>& sublayer_comp,
                               const FArray<float, 2>& step_zeta_stragg,
                               const FArray<float, 4>& zeta_stragg,
                               const FArray<float, 4>& schu2_stragg,
                               const FArray<float, 4>& sdelta2_stragg);

// ---- Gaussian weights near zero energy ------------------------------------------------------

// The weights of a Gaussian of the given variance centred on E, over 20 intervals from 0 to
// E + 4.798526 sigma.
struct GaussWeights {
    float mean = 0.0f;   // mean energy of the part above zero
    float norm = 1.0f;   // fraction of the unit-area Gaussian between 0 and the cut-off
    bool sampled = false;  // false: the Gaussian lies above zero (or has no width) and
                           // samples/weights are not written
    float samples[gauss_weight_samples] = {};   // f(j h / 2), j = 0..40
    float weights[gauss_weight_intervals] = {}; // Simpson weight of interval i = 1..20 at [i - 1]
};

// Computes the weights. A variance <= 0, or E - 4.798526 sigma >= 0, gives mean E and norm 1
// without sampling. A Gaussian wholly below zero (E + 4.798526 sigma <= 0) has nothing above
// zero: mean 0, norm 0, all weights 0.
void gauss_weights_of(float variance, float E, GaussWeights& out);

// ---- The same over the sample model ---------------------------------------------------------
//
// These act on the current geometry g = run_state.iong and path p = run_state.path_index, and
// read the particle (model.kin z1, m1, emax_inout, factg1; model.stop.ambda), the straggling
// settings (model.strag f_strag, flag_bohr_strag, chucoef), the elements (model.elem.z2,
// secondary_arrays.vfermi, dimension_counts.nels) and the sub-layers and tables of
// secondary_arrays. None allocates.

// Fills step_zeta_stragg(g, p) and the three factor tables of geometry g for the beam and,
// unless the spectrum is an NRP curve, the detected particle. Does nothing under Bohr's model.
void straggling_tables();

// Makes p the current path of the routines below (run_state.path_index): 1 the beam on its way
// in, 2 the detected particle on its way out. Each pass that calls them (the depth loop, the
// depth-resolution tables, the beam foil and the detector foil) sets its path here first.
void set_straggling_path(int p);

// Variance of `amount` (1e18 atoms/cm²) of element e at energy E on the current path, with
// the model of the geometry (C = 1 under Bohr's model).
float straggling_element(float E, float amount, int e);

// Bohr's variance of sub-layer k of the current path (thickness times factg1(g)), whatever
// the geometry's model.
float bohr_straggling_layer(float E, int k);

// Variance of a step through sub-layer k of the current path; `factor` is the step's path
// length in 1e18 atoms/cm².
float corrected_straggling_layer(float E, int k, float factor);

// Weights of the beam-energy distribution of variance lowe_strag(e, k) centred on E: writes
// mean and norm, and when the distribution reaches below zero the samples into
// aux_rj(1..41) and the Simpson weights into dsigmad(1..20, g).
void gauss_weights(int e, int k, float E, float& mean, float& norm);

}  // namespace vyk
