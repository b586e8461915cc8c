// Simulated annealing of the current sample against all its spectra: at each temperature a
// chain of random trial moves, every downhill move kept and an uphill one by the Metropolis
// rule, the best state kept; then the temperature lowered by a rule that depends on how far
// the current state lies above the best, the return to the best state and, when the best
// figure of merit has fallen far enough, the slow corrections refreshed. The step size and
// the layer-count limit follow the acceptance; identical neighbouring layers merge; the moves
// of the geometry parameters join once the acceptance falls. It ends when the figure of merit
// has settled below the minimum temperature (without a local search after it, once more from
// the best state at a raised temperature), or after 10000 temperatures of one pass.
#pragma once

namespace vyk {

// temperature: the start temperature on return from the start, the current one throughout
// and the last one at the end. The fit state ends in the best state found, scored afresh
// (run_state.best_chi2). The results are written after every temperature.
void simulated_annealing(float& temperature);

// " T=" temperature (E10.3) "  X2=" chi2 (E11.4) "  Best=" best_chi2 (E11.4), to the screen
// and the log.
void write_anneal_progress(float temperature, float chi2);

// The cooling rule: the new temperature from T, the current and best figures of merit, the
// figure of merit at the end of the previous temperature and the cooling factor c; near the
// best state it may draw two uniform deviates for a random rise.
float cooled_temperature(float T, float chi2, float best, float previous, float c);

// The step-size factor from the acceptance ratio a of the last temperature and the figure of
// merit chi2.
float annealing_step_fraction(float a, float chi2);

// The layer-count limit from the acceptance ratio a, the start layer count and the largest
// layer count.
int annealing_layer_limit(float a, int nlini, int max_layers_b);

// Every stop of more than so many temperatures of one pass ends it as at its normal end.
constexpr int max_temperature_steps = 10000;

}  // namespace vyk
