#include "input/deallocate_sample.hpp"

#include "input/allocate_sample.hpp"
#include "model/bayes_switches.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/higher_tier_steps.hpp"
#include "pixe/pixe_interface.hpp"
#include "util/formula.hpp"

namespace vyk {

void deallocate_sample() {
    if (structure_switches.structure_has_equation) free_formula();

    // The surface work exists exactly when the allocation made it; the switch may have been
    // changed by a structure file rewritten in between.
    SurfaceArrays& s = surface_arrays;
    if (s.vpN.allocated()) free_vp_arrays();
    s.vpN.release();
    s.vpA.release();
    s.vpB.release();
    s.vpcalc.release();

    release_sample_model();
    // Every secondary group that exists, the resonance and latent-variable groups included:
    // the files that decided them ("mcmc.bi", the batch line) may have changed since.
    release_secondary_arrays();
    geometry_scan.nmols_stop.release();
    release_pixe_arrays();
    bayes_switches.bi_flag = false;
}

}  // namespace vyk
