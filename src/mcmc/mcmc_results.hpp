// Statistics of the main chain: every fitted quantity's value and square summed over the
// recorded states (double precision), and at the end their means and standard deviations for
// the results report with the "mcmc" result files. Means divide by the states accumulated.
#pragma once

namespace vyk {

// Height of element e's surface signal per unit energy in geometry g: its cross section at the
// beam energy over the stopping cross-section factor of the surface (written with every state
// into the chain's h file).
float mcmc_chain_quantity(int g, int e);

// Zeroes every accumulator (at the start of the analysis).
void clear_mcmc_statistics();

// Adds the current state to the accumulators (no allocation, no output).
void mcmc_statistics();

// Records the figure of merit of a state of the main chain (from which the number of its
// independent states is counted at the end).
void mcmc_record_merit(float x2);

// Means and deviations into the report's arrays, and the result files of the profile, of a
// fitted stopping curve ("stop<SS>.dat", its coefficients set back to the best state's) and of
// fitted cross-section points ("cros<SS><EE>.dat", set back likewise). A main chain of fewer
// than chain_states_for_errors independent states, and every value of the layer form that the
// chain never moved, are said on the screen, in the log and after the layer form's table.
void write_mcmc_results();

}  // namespace vyk
