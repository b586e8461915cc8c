// The SIMS depth profile of one element and its inverse.
//
// sims_yield is the forward model: the element's concentration per layer, averaged over the
// bins of a uniform depth grid, smoothed with a Gaussian depth resolution whose FWHM grows
// linearly with depth, and turned into signal through the concentration-dependent
// sensitivity: signal = E c sigma(c). sims_response inverts signal(c) = E c sigma(c) on the
// sensitivity table for every measured signal.
//
// The shared values below are set by the caller before each call. Both routines walk the
// sensitivity table once in ascending order of their (sorted) values. The forward model works
// in fixed storage of sims_max_points points and allocates nothing; the inverse, which the
// final simulation alone calls, sizes its storage to the number of values.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vyk {

inline constexpr int sims_max_points = 10000;       // depth grid of the forward model
inline constexpr int sims_max_kernel = 500;         // half-width of the depth kernel, steps
inline constexpr int sims_function_points = 101;    // table of the parametric sensitivity
inline constexpr int sims_max_layers = 1024;        // layers of a profile (the model has 100)

struct SimsState {
    int nlay_sims = 0;        // layers of the profile (deepest layer holding the element)
    float fwhm0_sims = 0.0f;  // depth-resolution FWHM at the surface, nm
    float fwhm1_sims = 0.0f;  // growth of that FWHM per nm of depth
    float step_sims = 0.0f;   // depth step of the grid, nm
    float yfactor_sims = 0.0f;  // yield factor E
    int ny_sims = 0;          // entries of the results

    // Forward results: row 1 depth of bin k (nm, its centre), row 2 signal, k = 1 .. ny_sims
    // (index k - 1); aux_y the smoothed concentration; index_sims the sort permutation.
    std::array<float, sims_max_points> yield_depth{};
    std::array<float, sims_max_points> yield_signal{};
    std::array<float, sims_max_points> aux_y{};
    std::array<int, sims_max_points> index_sims{};
    // Simpson weights of the depth kernel and the Gaussian at half steps.
    std::array<float, sims_max_kernel + 1> kernel_w{};
    std::array<float, 2 * sims_max_kernel + 2> kernel_h{};

    // Inverse results: the concentration of each value, the inverse table and the permutation.
    std::vector<float> concentration;
    std::vector<int> index_values;
    std::vector<float> invsigma_x, invsigma_y;

    // Thickness (nm) and amount of each layer handed to the forward model.
    std::array<float, sims_max_layers> layer_nm{}, layer_amount{};

    // The parametric sensitivity table (the tabulated form is read in place).
    std::array<float, sims_function_points> function_c{}, function_s{};
};
extern SimsState sims_state;

// Start values (start of a run, tests).
void reset_sims_state();

// Forward model. t: layer thicknesses in nm, p: the element's amount per layer (at least
// nlay_sims entries each); cx, sy: concentrations (ascending) and relative sensitivities of
// the table. Leaves ny_sims bins in yield_depth / yield_signal. A grid step that is not
// positive gives an empty profile (ny_sims = 0).
void sims_yield(std::span<const float> t, std::span<const float> p, std::span<const float> cx,
                std::span<const float> sy);

// Inverse: the concentration of every signal v (linear units) into concentration[0 ..
// v.size() - 1]. A table whose signal E c sigma falls anywhere along it gets the message
// "SIMS response function ambiguous" and all concentrations 0; returns false then.
bool sims_response(std::span<const float> v, std::span<const float> cx, std::span<const float> sy);

}  // namespace vyk
