/*
 * Moves each fitted group density with three trials and a conditional restricted to SIMS spectra
 * by sims_only. That switch is shared state read by the derivative and conditional steps, so it
 * has to be on before the first trial and off again on the way out. The molecule's densities are
 * copied before each entry and put back between its trials.
 */
#include <algorithm>

#include "input/molecules.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_fraction.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/layer_helpers.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

// The fitted group densities, judged on the SIMS spectra. The upward step stays below the
// reference range's top 2 moldens0 (h when x0 is already there), and so does the largest shift.
void perturbl_moldens() {
    McmcState& ms = mcmc_state;
    perturbl_begin();
    ms.sims_only = false;
    if (molecule_settings.nmols_dens <= 0) return;
    ms.sims_only = true;
    MoleculeArrays& mol = model.mol;
    FArray<float, 1>& copy = secondary_arrays.perturb_moldens_work;
    for (int i = 1; i <= molecule_settings.nmols_dens; ++i) {
        const int m = mol.imol_dens(i);
        for (int jj = 1; jj <= mol.nfit_dens(i); ++jj) {
            const int j = mol.ifit_dens(i, jj);
            const int n = mol.ngroups(m);
            for (int k = 1; k <= n; ++k) copy(k) = mol.moldens(m, k);
            const float x0 = mol.moldens(m, j);
            const float h = entry_step(x0);
            const float room = 2.0f * mol.moldens0(m, j) - x0;
            ms.value = x0;
            ms.step_down = std::min(h, x0);
            // With moldens0 = 1 and x0 = 1.98 the room is 0.02, which limits both the upward step
            // and the largest shift. At x0 = 2 the room is 0: the step falls back to h = 0.05 so
            // that it isn't zero, while shift_max is 0 and the density can only go down.
            ms.step_up = room > 0.0f ? std::min(h, room) : h;
            ms.shift_min = -std::min(5.0f * ms.step_down, x0);
            ms.shift_max = std::max(0.0f, std::min(5.0f * ms.step_up, room));
            perturbl_vector_entry(
                mol.moldens(m, j),
                [&] {
                    for (int k = 1; k <= n; ++k) mol.moldens(m, k) = copy(k);
                },
                [&] { clamp_to_ref(m, j); }, mol.dl_moldens(m, j), mol.sl_moldens(m, j));
            screen(moldens_report_line(m, j, x0, mol.dl_moldens(m, j), mol.sl_moldens(m, j)));
        }
    }
    // Left on, the switch would make the moves that follow ignore their PIXE and other non-SIMS
    // spectra.
    ms.sims_only = false;
}

}  // namespace vyk
