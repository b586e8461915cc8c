/*
 * Moves the fitted group fractions of a molecule one by one through perturbl_vector_entry. The
 * fractions of all its groups form a single vector, so the whole vector is copied, restored
 * between trials and normalised together, even when only one group is fitted.
 */
#include "input/molecules.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_fraction.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/layer_helpers.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"

namespace vyk {

// The fitted group fractions of each molecule, in the order of the fit lists.
void perturbl_molsubcomp() {
    perturbl_begin();
    MoleculeArrays& mol = model.mol;
    FArray<float, 1>& copy = secondary_arrays.perturb_molsubcomp_work;
    for (int i = 1; i <= molecule_settings.nmols_subcomp; ++i) {
        const int m = mol.imol_subcomp(i);
        for (int jj = 1; jj <= mol.nfit_subcomp(i); ++jj) {
            const int j = mol.ifit_subcomp(i, jj);
            const int n = mol.ngroups(m);
            for (int k = 1; k <= n; ++k) copy(k) = mol.molsubcomp(m, k);
            // A fraction of 0 has no downward step, so its derivative uses the forward slope
            // alone: step_up is 0.01 and the shift range 0 to 0.05.
            fraction_steps(mol.molsubcomp(m, j));
            perturbl_vector_entry(
                mol.molsubcomp(m, j),
                [&] {
                    for (int k = 1; k <= n; ++k) mol.molsubcomp(m, k) = copy(k);
                },
                [&] { normalise_molsubcomp(m); }, mol.dl_molsubcomp(m, j), mol.sl_molsubcomp(m, j));
        }
    }
}

}  // namespace vyk
