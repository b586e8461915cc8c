// Molecule definitions: each molecule of the structure is built from groups (sub-molecules),
// each group from element positions with stoichiometric amounts, with a density per group;
// the bookkeeping of the fitted values, the reference copies the fit's limits use, and the
// shifts (dl_) and widths (sl_) of the Bayesian error analysis.
// m molecule (1..nmols), s group (1..max_submol), j element position in its group (sized
// nels), k rank in a list of molecules with fitted values. All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct MoleculeArrays {
    FArray<float, 3> mol_stoich;        // (m, s, j) amount of position j (group sums to 1)
    FArray<float, 3> dl_molcomp;        // (m, s, j) shift of a fitted amount
    FArray<float, 3> sl_molcomp;        // (m, s, j) width of a fitted amount
    FArray<float, 3> molcomp0;          // (m, s, j) reference copy of mol_stoich
    FArray<float, 2> moldens;           // (m, s) group density, 1e22 at/cm³
    FArray<float, 2> molsubcomp;        // (m, s) fraction of the group within the molecule
    FArray<float, 2> dl_molsubcomp;     // (m, s) shift of a fitted group fraction
    FArray<float, 2> dl_moldens;        // (m, s) shift of a fitted group density
    FArray<float, 2> sl_molsubcomp;     // (m, s) width of a fitted group fraction
    FArray<float, 2> sl_moldens;        // (m, s) width of a fitted group density
    FArray<float, 2> molsubcomp0;       // (m, s) reference copy of molsubcomp
    FArray<float, 2> moldens0;          // (m, s) reference copy of moldens
    FArray<int, 2> nels_group;          // (m, s) element positions of the group
    FArray<int, 3> iel_group;           // (m, s, j) element-list index of position j
    FArray<int, 1> imol_comp;           // (k) molecules with a fitted amount
    FArray<int, 2> nfit_comp;           // (k, s) fitted amounts of group s
    FArray<int, 3> ifit_comp;           // (k, s, ·) positions of the fitted amounts
    FArray<int, 1> imol_subcomp;        // (k) molecules with a fitted group fraction
    FArray<int, 1> nfit_subcomp;        // (k) number of fitted group fractions
    FArray<int, 2> ifit_subcomp;        // (k, ·) groups whose fractions are fitted
    FArray<int, 1> ngroups;             // (m) groups of the molecule
    FArray<int, 1> imol_dens;           // (k) molecules with a fitted group density
    FArray<int, 1> nfit_dens;           // (k) number of fitted group densities
    FArray<int, 2> ifit_dens;           // (k, ·) groups whose densities are fitted
    FArray<bool, 2> flag_dens_elements; // (m, s) group density computed from its elements
    FArray<bool, 1> flag_groups;        // (m) molecule written with parenthesised groups
    FArray<bool, 1> flag_alias;         // (m) molecule name is an element alias
    FArray<int, 1> iel_alias;           // (m) element entry made for alias molecule m
};

template <class V>
void visit_arrays(MoleculeArrays& s, V& v, const ModelExtents& e) {
    const long M = e.nmols;
    const long S = e.max_submol;
    const long J = e.nels;
    v(VYK_NAMED(mol_stoich), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(dl_molcomp), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(sl_molcomp), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(molcomp0), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(moldens), no_msg, init_zero, M, S);
    v(VYK_NAMED(molsubcomp), no_msg, init_zero, M, S);
    v(VYK_NAMED(dl_molsubcomp), no_msg, init_zero, M, S);
    v(VYK_NAMED(dl_moldens), no_msg, init_zero, M, S);
    v(VYK_NAMED(sl_molsubcomp), no_msg, init_zero, M, S);
    v(VYK_NAMED(sl_moldens), no_msg, init_zero, M, S);
    v(VYK_NAMED(molsubcomp0), no_msg, init_zero, M, S);
    v(VYK_NAMED(moldens0), no_msg, init_zero, M, S);
    v(VYK_NAMED(nels_group), no_msg, init_zero, M, S);
    v(VYK_NAMED(iel_group), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(imol_comp), no_msg, init_zero, M);
    v(VYK_NAMED(nfit_comp), no_msg, init_zero, M, S);
    v(VYK_NAMED(ifit_comp), no_msg, init_zero, M, S, J);
    v(VYK_NAMED(imol_subcomp), no_msg, init_zero, M);
    v(VYK_NAMED(nfit_subcomp), no_msg, init_zero, M);
    v(VYK_NAMED(ifit_subcomp), no_msg, init_zero, M, S);
    v(VYK_NAMED(ngroups), no_msg, init_zero, M);
    v(VYK_NAMED(imol_dens), no_msg, init_zero, M);
    v(VYK_NAMED(nfit_dens), no_msg, init_zero, M);
    v(VYK_NAMED(ifit_dens), no_msg, init_zero, M, S);
    v(VYK_NAMED(flag_dens_elements), no_msg, init_zero, M, S);
    v(VYK_NAMED(flag_groups), no_msg, init_zero, M);
    v(VYK_NAMED(flag_alias), no_msg, init_zero, M);
    v(VYK_NAMED(iel_alias), no_msg, init_zero, M);
}

}  // namespace vyk
