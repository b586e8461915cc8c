// A small sample model for the cross-section routines, as the tests and the benchmark of the
// screening build it: one sample of G geometries and N elements, the primary model arrays
// created as a run creates them, and the few secondary arrays of the cross-section grid
// created here (the rest of the secondary set is not needed).
#pragma once

#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/ftext.hpp"

namespace vyk::testing {

// Everything the sample below creates, released and reset.
inline void reset_xsection_sample() {
    release_secondary_arrays();
    reset_sample_model();
    reset_batch_tables();
    reset_dimension_counts();
    reset_run_settings();
    reset_structure_prescan();
    reset_data_paths();
}

// G geometries (each read from the geometry file geo_file), N elements, a grid of icross
// intervals; geometry 1 of sample 1 current.
inline void allocate_xsection_sample(int G, int N, int icross,
                                     const std::string& geo_file = "sample.geo") {
    run_state.nspec = 1;
    run_state.current_sample = 1;
    run_state.iong = 1;
    dimension_counts.ngeom.allocate("ngeom", 1);
    dimension_counts.ngeom(1) = G;
    dimension_counts.nels = N;
    dimension_counts.nmols = N;
    dimension_counts.nelstot_final = N;
    dimension_counts.nmols_stop_count = 1;
    dimension_counts.icross = icross;
    allocate_sample_model();
    BatchTables& b = batch_tables;
    b.geo_files.allocate("geo_files", 1, G);
    b.batch_sample_count.allocate("batch_sample_count", 1);
    for (int g = 1; g <= G; ++g) b.geo_files(1, g) = fixed(geo_file, 132);
    SecondaryArrays& s = secondary_arrays;
    const Dim ic(0, icross);
    s.nonrutcs.allocate("nonrutcs", N, ic, G);
    s.screenin.allocate("screenin", N, ic, G);
    s.nonrutcs_ds.allocate("nonrutcs_ds", N, ic, G);
    s.screen_cross_ratio.allocate("screen_cross_ratio", ic);
    s.indexnr.allocate("indexnr", ic, N, G);
    s.sith2_cm.allocate("sith2_cm", G, N);
    s.stop_model.allocate("stop_model", G, 2, 2 * N);
    s.stop_model.fill(2);
    s.mcoeff.allocate("mcoeff", G, 2, 2 * N, 8);
    s.vfermi.allocate("vfermi", 2 * N);
}

// Element e: symbol, Z, mass, one isotope of that mass.
inline void set_xsection_element(int e, const std::string& sym, int z, float mass) {
    element_list.element_names[e] = fixed(sym, 5);
    model.elem.z2(e) = z;
    model.elem.m(e) = mass;
    model.elem.n_isotopes(e) = 1;
    model.elem.MIST(e, 1) = mass;
    model.elem.ABUN(e, 1) = 1.0f;
}

// The beam of geometry g: name, Z, mass.
inline void set_xsection_beam(int g, const std::string& sym, int z, float mass) {
    model.text.particle_name(g, 1) = fixed(sym, 5);
    model.kin.z1(g, 1) = z;
    model.kin.m1(g, 1) = mass;
}

}  // namespace vyk::testing
