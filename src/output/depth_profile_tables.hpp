// The depth-profile tables of the current sample, ready to plot: for each layer its composition
// at its top and bottom against depth in 1e15 at/cm², nm and µg/cm², with the layer density.
// <p>p<SS>.dat gives molecule percentages; <p>pe<SS>.dat element percentages, written only when
// some molecule is not a single element. A layer that follows the structure's equation is
// written sub-layer by sub-layer on the simulation's internal grid, so the graded profile shows.
//
// The tables never change the model. The composition they give an equation layer (the mean over
// its sub-layers) is kept in depth_profile_means for the report of the same call.
#pragma once

#include "util/farray.hpp"

namespace vyk {

// The layer compositions as the tables of the last call wrote them: the model's layer_comp and
// amnt (column 1), except that every equation layer holds the mean over its sub-layers (the
// equation molecule's mean fraction, the other molecules scaled by one minus it; the elements'
// mean fractions).
struct DepthProfileMeans {
    FArray<float, 2> layer_comp;  // (molecule, layer)
    FArray<float, 2> amnt;        // (element, layer)
};

extern DepthProfileMeans depth_profile_means;

// No arrays (tests, and the end of a sample).
void reset_depth_profile_means();

// Writes the molecule table and, when the structure has a molecule that is not a single
// element, the element table (names from make_results_names; layer thicknesses in nm from
// results_state.layer_thickness_nm). Sets run_state.iong to the geometry whose sub-layers gave
// the last equation layer (unchanged without equation layers).
void write_depth_profile_tables();

}  // namespace vyk
