// The latent partial spectra of the Bayesian analysis: b_ijk(g, e, l, ch) is what element e of
// layer l adds to channel ch of spectrum g. After the RBS/ERDA kernel has filled them, they are
// masked (in use or not), spread with the detector resolution where the spectrum's resolution
// is applied as a whole, written to one file per element and layer when the final simulation
// asks for it, and normalised to unit atomic fraction.
#pragma once

#include <string>

namespace vyk {

// Raises each lowest channel to the first fitted channel and sets b_ijk_flag(g, e, l): the
// partial spectrum has a channel range and the element is in the layer.
void mask_partial_spectra();
// Spreads the used partial spectra of elements convolved as a whole with the detector
// kernel; every source channel is spread, only targets outside the widened range are dropped.
void convolve_partial_spectra();
// Writes (flag_write_partials) and divides every used partial spectrum by the element's
// atomic fraction in the layer.
void write_partial_spectra();

// File of the partial spectrum of element e, layer l, geometry g of the current sample:
// the batch name's prefix, "e", the codes of sample, geometry, element and layer, ".dat".
std::string partial_spectrum_file_name(int g, int e, int l);

}  // namespace vyk
