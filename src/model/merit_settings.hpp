// Settings of the figure of merit (fit/merit.hpp) that the geometry set-up and the fitting
// drivers set.
#pragma once

#include <string>

namespace vyk {

// Settings of the figure of merit that other parts set: the divisor of the normalised merit
// (set by the geometry set-up: the spectra of the sample not linked to another) and the
// reference of the layer-count penalty (100 - sa_f × the reference layer count, set by the
// fitting drivers).
struct MeritSettings {
    float n_independent_spectra = 1.0f;
    float layer_norm_ref = 100.0f;
    long long spectra_simulated = 0;  // spectra fit_merit has simulated so far (benchmarks)
    // Set when a fit's data are in place (set_fit_data): the next fit_merit, the fit's start,
    // looks for spectra whose simulation holds no counts where they are scored: a region with
    // no channel left ends the run, an empty start is said once per sample (the sample and the
    // line last said are kept).
    bool check_start_simulation = false;
    int empty_start_sample = 0;
    std::string empty_start_said;
};
extern MeritSettings merit_settings;

void reset_merit_settings();

}  // namespace vyk
