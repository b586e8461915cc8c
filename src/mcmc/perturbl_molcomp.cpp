/*
 * Moves each fitted stoichiometry component through perturbl_vector_entry, with normalise_molcomp
 * as the rule that follows a changed entry. The group's vector is copied afresh for each
 * component, so with shifts on a component starts from the vector its predecessors left. The steps
 * must be in mcmc_state before the entry is moved.
 */
#include "input/molecules.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_fraction.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/layer_helpers.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"

namespace vyk {

// The fitted components of each group's stoichiometry, in the order of the fit lists.
void perturbl_molcomp() {
    perturbl_begin();
    MoleculeArrays& mol = model.mol;
    FArray<float, 1>& copy = secondary_arrays.perturb_molcomp_work;
    for (int i = 1; i <= molecule_settings.nmols_comp; ++i) {
        const int m = mol.imol_comp(i);
        for (int j = 1; j <= mol.ngroups(m); ++j)
            for (int kk = 1; kk <= mol.nfit_comp(i, j); ++kk) {
                const int c = mol.ifit_comp(i, j, kk);
                const int n = mol.nels_group(m, j);
                for (int k = 1; k <= n; ++k) copy(k) = mol.mol_stoich(m, j, k);
                // A component of 0.98 gets steps of 0.05 down and 0.02 up and a shift range of
                // -0.25 to 0.02, so it can't pass 1.
                fraction_steps(mol.mol_stoich(m, j, c));
                perturbl_vector_entry(
                    mol.mol_stoich(m, j, c),
                    [&] {
                        // Normalisation may have changed the other components, so each later trial
                        // must start from the copy; the moved entry is written back too, and then
                        // overwritten with its trial value.
                        for (int k = 1; k <= n; ++k) mol.mol_stoich(m, j, k) = copy(k);
                    },
                    [&] { normalise_molcomp(m, j); }, mol.dl_molcomp(m, j, c),
                    mol.sl_molcomp(m, j, c));
            }
    }
}

}  // namespace vyk
