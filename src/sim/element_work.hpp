// Preparing the accumulators of the current spectrum (iong) before one of the two averagings
// that wrap its simulation: init_element_work before the loop over the detector's
// active-layer thicknesses (the *_loop arrays and thick0_loop), init_element_work2 before the
// recursion over the points of gamma-distributed layer roughness (the *_tot arrays and
// thick0). Each copies thick(·, 1) into its thickness copy and clears the total spectrum (or,
// for PIXE, the averaged line values) and, when the latent-variable arrays exist (bi_flag),
// the latent-variable yields and channel bounds of the spectrum's elements.
#pragma once

namespace vyk {

void init_element_work();
void init_element_work2();

}  // namespace vyk
