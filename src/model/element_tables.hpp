// Element and isotope tables of the sample: atomic numbers and masses, the isotopes that take
// part with their masses and abundances, the natural isotope data and densities of the data
// files, the alias molecule through which an element was named, and per geometry the ERDA
// recoil and the element a spectrum's signal is keyed to.
// k element: 1..nels the structure's elements, nels+1..nelstot_final those the geometry files
// add; in m, z2 and imol_alias the slots nelstot_final + b belong to molecule b.
// j isotope slot (1..max_isotopes), g geometry. All zero at creation.
//
// The model creates the first six with nels rows; once the geometry files have added their
// elements, recreate_element_tables() (called by the allocation of the sample's secondary
// arrays) creates the nine data tables again with nelstot_final + nmols rows, zero-filled.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct ElementTables {
    FArray<float, 2> MIST;        // (k, j) masses of the isotopes that take part, slots 1..n_isotopes(k)
    FArray<float, 2> ABUN;        // (k, j) their abundance fractions (sum 1)
    FArray<float, 1> rho;         // (k) mass density, g/cm³
    FArray<float, 1> atrho;       // (k) atomic density, 1e22 at/cm³
    FArray<float, 2> ISABUN;      // (k, j) natural abundances of the isotope record
    FArray<float, 2> ISMASS;      // (k, j) masses of those isotopes
    FArray<float, 1> m;           // (nelstot_final + nmols) mass of element k / of molecule b
    FArray<int, 1> n_isotopes;    // (k) slots in use in MIST and ABUN
    FArray<int, 1> iel_target;    // (g) element the spectrum's signal is keyed to
    FArray<int, 1> iel_recoil;    // (g) ERDA recoil element, 0 for other kinds
    FArray<int, 1> z2;            // (nelstot_final + nmols) atomic number of element k / molecule b
    FArray<int, 1> imol_alias;    // (nelstot_final + nmols) alias molecule of element k (0 = none)
};

template <class V>
void visit_arrays(ElementTables& s, V& v, const ModelExtents& e) {
    const long E = e.nelstot_final + e.nmols;
    v(VYK_NAMED(MIST), msg, init_zero, e.nels, e.max_isotopes);
    v(VYK_NAMED(ABUN), msg, init_zero, e.nels, e.max_isotopes);
    v(VYK_NAMED(rho), msg, init_zero, e.nels);
    v(VYK_NAMED(atrho), msg, init_zero, e.nels);
    v(VYK_NAMED(ISABUN), msg, init_zero, e.nels, e.max_isotopes);
    v(VYK_NAMED(ISMASS), msg, init_zero, e.nels, e.max_isotopes);
    v(VYK_NAMED(m), msg, init_zero, E);
    v(VYK_NAMED(n_isotopes), no_msg, init_zero, e.nels);
    v(VYK_NAMED(iel_target), no_msg, init_zero, e.G);
    v(VYK_NAMED(iel_recoil), no_msg, init_zero, e.G);
    v(VYK_NAMED(z2), no_msg, init_zero, E);
    v(VYK_NAMED(imol_alias), no_msg, init_zero, E);
}

// The nine tables created again with their final extent nelstot_final + nmols, in this order;
// their earlier contents are discarded.
template <class V>
void visit_recreated_element_tables(ElementTables& s, V& v, const ModelExtents& e) {
    const long E = e.nelstot_final + e.nmols;
    v(VYK_NAMED(MIST), msg, init_zero, E, e.max_isotopes);
    v(VYK_NAMED(ABUN), msg, init_zero, E, e.max_isotopes);
    v(VYK_NAMED(rho), msg, init_zero, E);
    v(VYK_NAMED(atrho), msg, init_zero, E);
    v(VYK_NAMED(ISABUN), msg, init_zero, E, e.max_isotopes);
    v(VYK_NAMED(ISMASS), msg, init_zero, E, e.max_isotopes);
    v(VYK_NAMED(m), msg, init_zero, E);
    v(VYK_NAMED(z2), no_msg, init_zero, E);
    v(VYK_NAMED(imol_alias), no_msg, init_zero, E);
}

}  // namespace vyk
