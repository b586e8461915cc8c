// The point-by-point depth profile of a spectrum: after the final simulation, the measured counts
// of each element in each channel (the data less the background and the simulated spectra of the
// other elements) are divided by what a layer of that element alone would give at the depth the
// channel's energy stands for. The energy-depth relation is the one the simulation left in its
// sub-layer tables: the beam energy ein(g, j) and the detected energy
// sublayer_elem_table(g, j, e) at every sub-layer boundary j (boundary 2 is the surface).
//
// One table per element and spectrum (element_profile_names(g, e)): after the header group, rows
// of depth (1e15 at/cm²), concentration and concentration clipped at 0 (both in percent) and
// depth in nm. On the way the signal areas area_data and area_data_raw of the report are counted.
// For the element that "non_ruth.cor" names, a table of measured-to-simulated cross-section
// ratios against beam energy is written per spectrum and then put in ascending energy order.
#pragma once

#include <vector>

#include "util/farray.hpp"

namespace vyk {

// What write_depth_profile leaves behind and shares with locate_depth_segment.
struct PointProfileState {
    // (1..N + 1) depth of sub-layer boundary j of the current geometry, 1e15 at/cm²; N the
    // largest boundary count of the spectrum's elements.
    FArray<float, 1> boundary_depth;
    // Interpolation weight within the last segment locate_depth_segment found.
    float segment_weight = 0.0f;
    // (1..nels) yield of a unit areal density of element e at unit energy.
    FArray<float, 1> element_yield_factor;
    // (1..nlayers) atomic density of each layer, 1e22 at/cm³.
    FArray<float, 1> profile_layer_density;
    // Net counts of the element in hand, per channel (index ch - 1).
    std::vector<float> net_counts;
};

extern PointProfileState point_profile_state;

// Empty state (start of a run, tests).
void reset_point_profile_state();

// For geometry run_state.iong of the current sample: the depth-profile file of every element of
// the spectrum (RBS: all; ERDA: the recoil; NRA: the reaction element), the signal areas, and the
// non-Rutherford correction file of "non_ruth.cor"'s element. A concentration whose denominator
// is zero (no depth step, no yield factor, no cross section) or whose grid index is negative is
// written as 0. The correction file's name is the stem of "non_ruth.cor" in the working folder
// (its reader refuses a stem with a folder separator or ".."); an element number outside the
// sample's elements gets a warning and no file.
void write_depth_profile();

// Places the detected energy E of element e in the sub-layer table of geometry iong: the first
// segment j = 2..n_sub - 1 whose end energies bracket E. E equal to an end is moved 0.01 keV
// into the segment (and returned so). Sets E_beam and depth by linear interpolation between the
// segment's boundaries (and segment_weight). When the table has fewer than three boundaries or
// no segment brackets E, sets flag to -1 and writes nothing else; flag is otherwise untouched.
void locate_depth_segment(int e, float& E, float& E_beam, float& depth, int& flag);

}  // namespace vyk
