// The data a fit scores against and the state a fit starts from.
//
// set_fit_data fills, for every spectrum of the current sample, the data mcmcdata and the
// variance mcmcvar that the figure of merit compares each simulated channel with, widens the
// uncertainties of the measured PIXE line areas, and sets the reference of the layer-count
// penalty. The third value of "mcmc.bi" (bi_fake_data) replaces the data by fake data: the
// current simulation with the counting noise of the measurement. The fourth (the variance
// mode) chooses the variance: 0 from the misfit of the current simulation, 2 a constant, any
// other value from the data.
//
// init_fit_state puts the sample into the start state of a fit: the start stopping
// coefficients of a fitted stopping curve, the molecules as the structure file gave them, and
// the layers either from the depth-profile file or as the default start of equal layers
// (thinner near the surface); then the structure rules are applied.
#pragma once

namespace vyk {

// Reads data, totspc (the last simulation of each spectrum), the PIXE records and the
// "mcmc.bi" values; writes mcmcdata, mcmcvar, the sigma of the Ka and La lines of PIXEDATA and
// merit_settings.layer_norm_ref. Spectra without channels get neither data nor variance;
// PIXE spectra get no channel variance. Draws from the run's random stream only for fake data.
void set_fit_data();

// Resets the fitted quantities to the start state and calls normalise_structure twice.
void init_fit_state();

// Variance of one channel of measured value d and simulated value s under the variance mode,
// for a log-scaled SIMS profile (sims_log) or a counted spectrum.
float channel_variance(float d, float s, int mode, bool sims_log);

// Relative uncertainty of the PIXE line areas of geometry g: the geometry file's value when
// it gives one, else 0.9 - 0.0016 E below a beam energy E of 500 keV and 0.1 from there on.
float pixe_relative_error(int g);

}  // namespace vyk
