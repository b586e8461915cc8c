// Preparation of the annealing of a sample: the per-spectrum preparations a fit needs once
// (surface-edge channels, smoothing and the peak and edge analysis, pile-up, the background
// without double scattering), the count of the fitted data points, and for an annealing fit
// the slow corrections, the start figure of merit, the results written once and the schedule:
// start temperature, chain length and cooling factor (fit_settings.sa_temperature,
// sa_chain_length, sa_cooling), each on the screen and in the log.
#pragma once

namespace vyk {

void prepare_annealing();

// The mean rise of the figure of merit over random moves from the start state: over 50 uphill
// moves, or over those found within 150 others (1040.61 when there was none, with "Defined
// deltae"); a mean more than 10 times off 1040.61 becomes 1040.61 with "Corrected deltae".
// Leaves the sample in the state of its last move.
void define_deltae(float& deltae);

// The rule that ends define_deltae: the mean, or 1040.61 with "Corrected deltae" when their
// ratio lies above 10 or below 0.1.
float checked_deltae(float mean);

// The start temperature at which an uphill step of deltae is accepted with probability p0.
float start_temperature(float deltae, float p0);

// Trials per temperature: 3 sa_a N² + sa_b over ngeom^0.4, N the molecule count less the
// share of the molecules with limits; cut to sa_nitmax (and raised to 1) with a message on
// the log and the screen when report is set.
int chain_length(int ngeom, bool report = true);

}  // namespace vyk
