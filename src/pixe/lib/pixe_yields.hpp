// The detected counts of every line of every element: the X-ray production cross sections at
// each grid point, weighted with the transmission from the point to the detector, integrated
// with Simpson's rule over each layer and scaled by atomic fraction, efficiency, solid angle,
// charge and live time.
#pragma once

#include <vector>

#include "pixe/lib/pixe_layers.hpp"

namespace vyk::tovax {

int calcLayerYields(const ExpParams& exp, const std::vector<AbsRecord>& abs, const std::vector<FckRecord>& fck,
                    const std::vector<LineSet>& eff, int layers_used, const Filter& filter,
                    std::vector<Layer>& lyrarray, std::vector<LineSet>& line_yields);

// Integrates one element's primary yields over one layer (no secondary fluorescence: a set
// request flag ends the run).
void secondaryFluorescence(int z, const LineSet& self_abs, const std::vector<ESxPoint>& grid, const LineSet* yld0,
                           const LineSet* trs0, const LineSet& above, int nesx, int need_sfc, int allow_xeq,
                           double path_above, double cos_incidence, LineSet& yld, LineSet& sf_yld,
                           LineSet& xeq_depth);

void elementLineYields(const ExpParams& exp, int z, double atomic_fraction, const LineSet& eff,
                       const LineSet& integrated, LineSet& out, LineSet& total);

}  // namespace vyk::tovax
