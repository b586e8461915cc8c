// Double-scattering driver of the current spectrum iong: reloads the double-scattering spectrum
// from its cache file ("fast" mode) or calculates it path by path, with the recoils from an
// ERDA detector's stopping foil, smooths it with the detector resolution, writes the cache
// (and, for ERDA samples with batch integer 2 or more, the extended file of the separate
// contributions), scales it by ds_corr and leaves it in counts.
#pragma once

#include <string>

namespace vyk {

void double_scattering();

// The cache file of sample s, geometry g: <prefix>ds<SS><GG>.dat in the working folder, and
// the extended file <prefix>ds<SS><GG>s.dat.
std::string ds_cache_name(int s, int g);
std::string ds_extended_name(int s, int g);

}  // namespace vyk
