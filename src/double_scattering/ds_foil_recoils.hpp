// Recoils from the stopping foil of an ERDA detector: the beam ions scattered by the sample
// towards the detector knock atoms of the detected element forward out of the foil; those
// recoils (and, for a beam of the detected element's atomic number or of helium, the scattered
// ions that cross the whole foil) add a background to the spectrum.
#pragma once

namespace vyk {

// Adds the foil recoils of geometry iong into counts(1..nchannels(iong)). The event kinds
// are ("rbs", "erd"); the depth-point counts are kept apart from the simulation's tables.
void recoils_stopping_foil();

}  // namespace vyk
