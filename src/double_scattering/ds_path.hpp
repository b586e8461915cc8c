// Intermediate path of double scattering: for the first collision at depth point t1 and the
// direction j, the straight path of the moving particle through the sample (steps, layers,
// compositions, the depth point under each path point), the particle's energy along it after
// a first collision on each element, and the energy at the detector of a particle that makes
// its second collision at a path point, through the stopping foil when there is one.
#pragma once

namespace vyk {

// Detection limit of geometry iong: the energy of channel 1, at least five channel widths.
float ds_detection_limit();

// Lowest energy followed for geometry iong (at least 0).
float ds_low_limit();

// Path tables of ds_work (ds_npath, ds_path_step, ds_path_comp, ds_path_layer, ds_path_point,
// ds_path_frac, ds_path_length) for depth point t1 and direction j, inwards or outwards.
void ds_path_grid(int t1, bool inward, int j);

// ds_path_energy and ds_exit_last of every first-collision element; lowers ds_npath to the
// longest useful table.
void ds_path_energies(int t1, int j);

// The equatorial ring's directions lie almost in the surface plane, at |cos| of a few
// thousandths of the ring's edge. Each one stands for the half of the ring's band on its side
// of the surface, |cos| from 0 to the edge, over which the length of the intermediate path in
// a layer, depth / |cos|, runs into an integrable peak that ends only where the energy loss ends
// the path. A single path at the direction's own |cos| gives the whole band the weight of the
// peak's top, so the count would follow where the grid happens to place the direction.
//
// ds_equator_bands integrates the band instead. It puts into the tables a path that runs as far
// as the energy allows within the first layer it enters (the direction's own when it does, else
// a flatter one), and weights each of its steps with the share of the band whose paths are
// still in that layer there: with l0 = (depth of the layer on the path's side) / (|cos| of the
// edge), the share at path length l is min(1, l0 / l), averaged over the step. This is exact
// for a layer in which the stopping does not depend on the direction. Where other layers
// follow, the part of the band whose paths leave the first layer is given by the crossing
// paths, which count only their steps beyond the first layer: the band from the kink
// |cos| = depth / (path length) to the edge, cut at every |cos| = D / (path length) with D the
// depth of a deeper boundary where the composition changes or of the end of the reachable depth
// (there the integrand has a cusp; a boundary between layers of one composition has none and
// changes nothing), each piece in sub-bands that narrow towards its cusps, each sub-band
// integrated by the two-point Gauss rule in ln |cos| (a path at each of its two points, with
// the share h u / edge, h the half width of the sub-band in ln |cos|).
struct DsEquatorBands {
    static constexpr int max_crossing = 48;
    int n_crossing = 0;
    float cos_abs[max_crossing] = {};
    float share[max_crossing] = {};
    int first_layer = 0;  // the layer the path enters first
};

// For a direction j of the equatorial ring whose path at depth point t1 is in the tables
// (ds_path_grid, which built n_grid points, then ds_path_energies): leaves the band's path in the
// tables with its step shares set (or, for a band whose paths all run equally far, the
// direction's own path unweighted) and returns the crossing paths. Changes inv_cos_p(j); the
// caller restores it.
DsEquatorBands ds_equator_bands(int t1, int j, bool inward, int n_grid);

// The crossing path at |cos| = u of a band: path, energies, and step shares 0 in the first
// layer and 1 beyond it.
void ds_equator_crossing_path(int t1, int j, bool inward, float u, int first_layer);

// ds_exit_energy, ds_exit_last, ds_exit_rising, ds_exit_sign of every second-collision element
// after a first collision on k1, the event counters, and ds_path_last(k1).
void ds_exit_energies(int k1, int j);

}  // namespace vyk
