// Random trial moves of the experimental parameters of the spectra, for the calibration stage
// of the annealing: the NDP background, the fitted geometry parameters of randomly drawn
// geometries (a calibration coefficient or the beam energy often with a partial compensation
// by another coefficient, so that the energy of a channel inside the regions of interest
// changes less), and the fitted multiple-scattering polynomials. Afterwards every fitted
// parameter of every geometry is within its bounds with its dependants refreshed. The moved
// spectra are flagged for recalculation.
#pragma once

namespace vyk {

void transit_calib();

// The NDP background pair estimated from the measured NDP spectrum when it is still (0, 0);
// nothing for a sample without an NDP spectrum.
void fit_ndp_background();

}  // namespace vyk
