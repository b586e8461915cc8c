// Chain statistics of the depth profile: the molecule fractions at the points of the depth grid
// (depth-profile search) or per layer with the layer thicknesses and the molecules' total areal
// densities (layer search), and the "mcmc" result files written from them.
#pragma once

#include <string>
#include <vector>

#include "util/farray.hpp"

namespace vyk {

// Sums of the layer search's total areal density of each molecule over all layers (kept apart
// from the layer rows of erc/erc2, so that any number of layers has its rows), and the number
// of states added since the last clear.
struct ProfileTotals {
    FArray<double, 1> total, total2;  // (nmols)
    double states = 0.0;
};
extern ProfileTotals profile_totals;
void reset_profile_totals();

// Which form the profile statistics take for the current fit switches and search type:
// 1 depth grid, 2 layers, 0 none.
int profile_statistics_form();

// Zeroes ercount, erc, erc2 and the totals (sized to the current sample's molecules).
void clear_profile_statistics();
// Adds the current state (thick, layer_comp of structure 1) to the sums.
void add_profile_statistics();
// Writes the result files of the profile: per molecule "mcmc<SS><MM>.dat" (depth form: depth,
// mean, mean - sd, mean + sd of each grid point that a state reached, percent), or
// "mcmc<SS>.dat" (layer form: mean thickness and fractions per layer with their deviations,
// then the total areal density of every molecule). Means divide by the states accumulated.
// The notes, one a line, follow the layer form's table.
void write_profile_statistics(const std::vector<std::string>& notes = {});

// The layer form's values that the chain never moved (a deviation of exactly 0 is no error), one
// line for each: a layer's thickness or its composition, its value in every state, and why
// (no compared point responds to it: its recorded width is 0; or no proposal that moved it was
// kept, said only of a chain long enough for errors: a short one is said as a whole).
std::vector<std::string> profile_values_without_error(bool chain_long_enough);

}  // namespace vyk
