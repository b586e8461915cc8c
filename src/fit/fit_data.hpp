// The data a fit scores against and the state a fit starts from.
//
// set_fit_data fills, for every spectrum of the current sample, the data mcmcdata and the
// variance mcmcvar that the figure of merit compares each simulated channel with, widens the
// uncertainties of the measured PIXE line areas, and sets the reference of the layer-count
// penalty. The data are the measured counts, or, for the Bayesian chain when the third value
// of "mcmc.bi" (bi_fake_data) asks for them, fake data: the simulation of the fitted sample with
// the counting noise of the measurement. The fourth value of "mcmc.bi" (the variance mode)
// chooses the variance: 0 from the misfit of the current simulation, 2 a constant, any other
// value from the data.
//
// init_fit_state puts the sample into the start state of a fit: the start stopping
// coefficients of a fitted stopping curve, the molecules as the structure file gave them, and
// the layers either from the depth-profile file or as the default start of equal layers
// (thinner near the surface); then the structure rules are applied.
#pragma once

namespace vyk {

// Where the data of a fit come from: the measured counts, or fake counts drawn around the
// current simulation (totspc + P - data, P a Poisson deviate of mean data), which only the
// Bayesian chain asks for, once the fitted sample has been simulated. The fake data of a
// logarithmic SIMS profile are the simulated logarithms plus a normal deviate of each point's
// variance; a point without a measured signal or without a simulated profile holds none
// (sims_log_no_signal).
enum class FitDataSource { measured, fake };

// Reads data, totspc (the last simulation of each spectrum), the PIXE records and the
// "mcmc.bi" variance mode; writes mcmcdata, mcmcvar, the sigma of the Ka and La lines of
// PIXEDATA and merit_settings.layer_norm_ref. Spectra without channels get neither data nor
// variance; PIXE spectra get no channel variance. Draws from the run's random stream only for
// fake data. In a fit run, a spectrum whose measured counts sum to 0 or less in its regions
// ends the run.
void set_fit_data(FitDataSource source = FitDataSource::measured);

// The measured counts back as the data of the figure of merit (mcmcdata), variances unchanged,
// and the points of logarithmic SIMS profiles without a measured signal marked as such
// (sims_log_no_signal): the end of a chain that ran on fake data.
void use_measured_data();

// Resets the fitted quantities to the start state and calls normalise_structure twice.
void init_fit_state();

// Variance of one channel of measured value d and simulated value s under the variance mode,
// for a log-scaled SIMS profile (sims_log) or a counted spectrum.
float channel_variance(float d, float s, int mode, bool sims_log);

// Relative uncertainty of the PIXE line areas of geometry g: the geometry file's value when
// it gives one, else 0.9 - 0.0016 E below a beam energy E of 500 keV and 0.1 from there on.
float pixe_relative_error(int g);

}  // namespace vyk
