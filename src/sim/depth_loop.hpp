// The depth loop: follows the beam and the detected particles through the sub-layers of the
// sample for the current spectrum g = run_state.iong, after setup_sublayers_in/_out.
//
// Results (secondary_arrays):
// - ein(g, k): beam energy at boundary k = 2 .. nsublayers(1) + 1 (boundary 2 is the surface,
//   sub-layer k lies between boundaries k and k + 1); 0 after the boundary where the beam
//   fell to the cut-off e_cutoff(g);
// - sublayer_elem_table(g, k, e): energy at the detector of a particle that element e
//   produces at boundary k (0: it does not reach the detector with an energy of interest);
// - nsublayers_elem(g, e): the last boundary that contributes for element e;
// - nsublayers(1): lowered where the beam stops, then the largest boundary count of the
//   spectrum's elements (at least min(nsublayers(1), 3));
// also depth_reached(g) (the incoming thickness crossed, 1e15 at/cm²), e0min(g) when
// cross-section points are fitted, and run_state.path_index (1 on the way in, 2 on the way
// out). Reflection RBS and ERDA use boundaries up to nsublayers(1) + 1, NRA in reflection
// and both transmission passes up to nsublayers(1).
//
// The low-energy mode, the boundary spread of tabulated cross sections, the NRP yield pass
// and the angular-spread factors run at their places inside the loop, each only when its
// switch is on. Nothing is allocated; there are no messages and no failures.
#pragma once

namespace vyk {

// Switches and counters of the NRP yield pass that the yield curve and the loop share.
struct NrpPassState {
    bool nrp_yield_pass = false;  // form the yield of the current beam energy
    int nrp_nsum = 0;             // terms of the yield sum (sub-layers crossed minus one)
    int nrp_nxs = -1;             // last point of the copied cross-section table
    int xs_pointer = 0;           // highest table index still to be split at (resonance_setup)
    float xs_carried = -1.0f;     // value at the top of the next sub-layer (negative: unknown)
    int spread_rows = 0;          // rows of the spread table of the point (x_depth, y_depth)
    int spread_hint = 1;          // its search hint
};
extern NrpPassState nrp_pass_state;

// Initial values (start of a run, tests).
void reset_nrp_pass_state();

// Where the fit's simulation of an RBS or ERDA spectrum in reflection may end an element's
// outgoing pass before the cut-off (set while that simulation runs, off otherwise). The pass
// of element e ends at the first boundary below which no particle of e can add counts to the
// channels from `start` up:
// - e is absent from every sub-layer below (`by_presence`): its boundaries there give pieces of
//   no atoms; the pass goes on until the deepest boundary it keeps is three channels below the
//   lowest particle from e's deepest sub-layer, so that the channel walk reaches the pieces of
//   e over whole channels, as it does from a deeper start;
// - with straggling (`straggling`): the particles from the boundary above, with the kernel of
//   the depth-resolution table at this boundary's beam energy (plus `added_reach` channels,
//   the detector convolution that follows a gamma-shaped kernel), end two channels below
//   `start`: the pieces between the two boundaries and those further down, lower and no
//   narrower, do not reach it either.
// Only the plain reflection pass (no low-energy mode, no boundary spread) ends early.
struct FitPassLimits {
    bool on = false;
    int start = 0;           // first channel whose counts must be those of the whole spectrum
    bool by_presence = false;
    bool straggling = false;
    int added_reach = 0;
};
extern FitPassLimits fit_pass_limits;

// Initial values (start of a run, tests).
void reset_fit_pass_limits();

// Energy (keV) of the product of an NRA reaction at beam energy E (keV), for geometry g:
// 1000 (u + sqrt(u² + cnra E/1000 + bnra))² with u = anra sqrt(E/1000). Below the reaction's
// threshold the root is taken as 0.
float reaction_energy(float E, int g);

// The loop for a beam of energy E0 (keV) at the surface: the NRP yield curve gives each point's
// energy; every other spectrum takes its geometry's beam energy (the form without argument).
void depth_loop(float E0);
void depth_loop();

// The beam energy of the current spectrum's geometry (keV): what the forms without a beam
// energy of the depth loop and of the steps around it use.
float geometry_beam_energy();

}  // namespace vyk
