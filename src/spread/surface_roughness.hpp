// Surface-roughness correction of RBS and ERDA spectra.
//
// A rough surface makes part of the beam (path 1, incoming) and part of the detected particles
// (path 2, outgoing) cross more material than the nominal path. A fraction N of the yield of
// every channel is moved to lower energy; the extra path, in units of the first roughness
// value r1, follows a gamma distribution of shape 1 + A and rate B. N, A and B are fitted
// formulas of the path's angle c = 180 - |angle| (degrees) and of log10(r1 / r2).
//
// The entry points the readers and the kernel call (allocate_vp_arrays, free_vp_arrays,
// surface_roughness_angles, set_surface_roughness, surface_roughness_correction) are declared
// in model/higher_tier_steps.hpp, because the readers are of a lower tier. The per-channel work
// arrays are allocated with the sample: a correction allocates nothing.
#pragma once

#include <array>
#include <limits>

#include "util/farray.hpp"

namespace vyk {

struct SurfaceRoughnessState {
    double vp_rough1 = 0.0, vp_rough2 = 0.0;  // roughpar(4, 1) / 1000 and roughpar(4, 2) / 1000
    // Per channel (1 .. nchcompr_max): yield before and after the correction, energy of the
    // channel, mean stopping at that energy, outgoing stopping at the detected energy (path 1).
    FArray<double, 1> vp_Y0, vp_Y, vp_E, vp_S, vp_T;
    // Scratch of vp_gamma_convolution, allocated with the others: 1 / S on a grid of 1/64
    // channel (index 64 ch + k, path 2), the weight of each source channel (its yield times the
    // factor that turns the density in x into counts per channel) and the largest source yield
    // above each channel.
    FArray<double, 1> vp_inv_grid, vp_W, vp_Ymax;
    // Where the gamma tail is cut: z_m = B x with a tail weight of at most 2^-m, for the shape
    // A the table was made for (filled as the levels m are asked for; 0 = not yet).
    static constexpr int tail_levels = 1021;
    double vp_tail_shape = std::numeric_limits<double>::quiet_NaN();
    std::array<double, tail_levels> vp_tail_z{};
};
extern SurfaceRoughnessState surface_roughness;

struct SurfaceParameters {
    double N = 0.0, A = 0.0, B = 0.0;
};

// N, A, B for the angle c (degrees, 180 - |path angle|) and the roughness values r1, r2.
SurfaceParameters vp_angle_parameters(double c, double r1, double r2);

// Γ(w) by the Lanczos form the correction's normalisation uses.
double vp_gamma_function(double w);

// One correction of vp_Y0 into vp_Y over channels s..t, from vp_E, vp_S (and vp_T on path 1):
// the kinematic factor k (1 on path 2), the calibration (E = ch gain + offset) and the path.
//
// Each channel's sum over the higher channels stops where the gamma tail left out is bounded
// by vp_tail_epsilon times the channel's sum so far, so every channel keeps its value within
// that relative bound (see vp_gamma_convolution for the bound). On path 2 with the channel
// energies on the calibration line the 1/S integrals read a table of 1/S on 1/64 channel,
// which holds every point the trapezoid rule can ask for.
struct SurfaceConvolution {
    int path = 2;
    int s = 1, t = 0;
    double gain = 1.0, offset = 0.0, k = 1.0;
    SurfaceParameters par;
};
void vp_gamma_convolution(const SurfaceConvolution& c);
inline constexpr double vp_tail_epsilon = 1e-7;

// The path length between Ei and Ej: the integral of 1 / S(E) over the channel-energy grid of
// vp_S by the extended trapezoid rule (at most 7 levels).
double vp_path_length(const SurfaceConvolution& c, double Ei, double Ej);

}  // namespace vyk
