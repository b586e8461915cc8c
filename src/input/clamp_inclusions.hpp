// Clamp of one layer after its concentrations or its inclusion fraction changed: the
// concentrations are renormalised to sum 1, and with an inclusion model the inclusion volume
// fraction is brought into [0, 1], with a line on the screen for each correction.
#pragma once

namespace vyk {

void clamp_inclusions(int layer);

}  // namespace vyk
