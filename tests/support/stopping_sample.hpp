// A small sample model for the stopping tables, as the tests and the benchmark of
// make_stopping_tables build it: the dimensions and arrays of a sample, element rows and ion
// kinds from the data files of the data folder (pscoef.dat).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/ftext.hpp"

namespace vyk::testing {

// A sample of G geometries, nels structure elements (rows 1..nels, all in use), nmols
// molecules and innstop grid intervals; every array created as the allocation does, geometry
// 1 of sample 1 current.
inline void allocate_stopping_sample(int G, int nels, int nmols, int innstop) {
    DimensionCounts& d = dimension_counts;
    d.ngeom.allocate("ngeom", 1);
    d.ngeom(1) = G;
    run_state.current_sample = 1;
    run_state.iong = 1;
    d.nels = nels;
    d.nmols = nmols;
    d.nelstot_final = nels;
    d.nmols_stop_count = 1;
    d.inlays = 10;
    d.icross = 10;
    d.innstop = innstop;
    d.nchcompr_max = 8;
    d.nchdata_max = 8;
    allocate_sample_model();
    allocate_sample_spectra();
    stopping_options.nels_running = nels;
}

// Element row e as the readers fill it: symbol, Z, atomic weight, densities, Fermi velocity
// and the ZBL1990 coefficients of pscoef.dat for both ion kinds of every geometry. Gives Z;
// an unknown symbol is an error.
inline int set_stopping_element(int e, const std::string& symbol) {
    const int z = element_z_of_symbol(fixed(symbol, 2));
    if (z < 1) throw std::runtime_error("no element " + symbol);
    element_list.element_names[static_cast<std::size_t>(e)] = fixed(symbol, 5);
    model.elem.z2(e) = z;
    model.elem.m(e) = element_table[static_cast<std::size_t>(z)].weight;
    const PscoefElement p = read_pscoef_element(z);
    model.elem.rho(e) = p.rho;
    model.elem.atrho(e) = p.atrho;
    secondary_arrays.vfermi(e) = p.vfermi;
    const int G = dimension_counts.ngeom(1);
    for (int g = 1; g <= G; ++g)
        for (int k = 1; k <= 2; ++k)
            for (int c = 1; c <= 8; ++c) secondary_arrays.mcoeff(g, k, e, c) = p.coef[c - 1];
    return z;
}

// Ion kind k of geometry g: name, Z, mass, and the ion's ZBL lambda from pscoef.dat (0 for
// Z 0).
inline void set_stopping_ion(int g, int k, const std::string& name, int z1, float m1) {
    model.text.particle_name(g, k) = fixed(name, 5);
    model.kin.z1(g, k) = z1;
    model.kin.m1(g, k) = m1;
    model.stop.ambda(g, k) = z1 >= 1 ? read_pscoef_lambda(z1) : 0.0f;
}

}  // namespace vyk::testing
