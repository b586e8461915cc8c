// Pile-up correction of a spectrum: the losses of single pulses and the sum pulses at higher
// energies that two particles arriving within the resolving time of the electronics leave in
// the spectrum, computed from the spectrum's own counts and count rate and added to its
// background, so that every later simulation of the spectrum carries them. A cache file per
// spectrum lets a later run with unchanged settings read the result back.
#pragma once

#include <string>

namespace vyk {

// Computes the pile-up of spectrum run_state.iong of run_state.current_sample (from
// data(., iong)) and adds it to back(., iong); results in pup, pupgains and puplosses. PIXE,
// SIMS and NRP spectra, linked geometries and spectra without a pile-up model get pup = 0.
// A cache file that cannot be written ends the run.
void pileup();

// Spectrum g of the current sample gets a pile-up correction: a spectrum of RBS, ERDA, NRA or
// NDP that is no part of another, with a live time above 0 and a pile-up factor above 1e-15
// (what the pile line, the spectrum's times and the "pileoff" switch leave).
bool pileup_applies(int g);

// The cache file of spectrum g of the current sample: the fit-file name with "u" for "f".
std::string pileup_cache_name(int g);

}  // namespace vyk
