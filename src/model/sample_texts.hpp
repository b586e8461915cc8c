// Names, options and texts per geometry and molecule: one-letter options of the outside
// depth-resolution program and of the screening, element and particle symbols, the element
// names of foils and molecule groups, the molecule definitions, and the file and folder names
// per spectrum. Every element is a text of fixed length n, blank at creation.
// g geometry, e element (1..nels), k element slot (1..92), l foil layer, m molecule
// (1..nmols + 2), s group of a molecule.
#pragma once

#include <string>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct SampleTexts {
    FArray<std::string, 1> md_bshape;          // (g) text(1): beam spot "C" or "R"
    FArray<std::string, 1> md_slshape;         // (g) text(1): detector aperture "C" or "R"
    FArray<std::string, 1> md_pos;             // (g) text(1): detector position "I" or "C"
    FArray<std::string, 1> md_strag;           // (g) text(1): straggling "C" Chu or "B" Bohr
    FArray<std::string, 1> screening_option;   // (g) text(1): screening correction letter
    FArray<std::string, 1> el_symbol;          // (k) text(2): chemical symbol of element k
    FArray<std::string, 2> foil_symbol;        // (k, g) text(2): first foil layer's symbols
    FArray<std::string, 2> particle_name;      // (g, 2) text(5): incident and detected particle
    FArray<std::string, 3> group_el_name;      // (m, s, e) text(5): element name in a group
    FArray<std::string, 1> data_files;         // (g) text(132): spectrum data file
    FArray<std::string, 2> depth_file;         // (g, e) text(132): depth-resolution table file
    FArray<std::string, 1> depth_input_file;   // (g) text(132): outside program's input file
    FArray<std::string, 2> depthprofile_file;  // (g, e) text(12): depth-profile output file
    FArray<std::string, 1> pileup_cache_file;  // (g) text(12): pile-up cache file
    FArray<std::string, 3> nonruth_files;      // (e, g, 2) text(132): cross-section files
    FArray<std::string, 3> foil_el_name;       // (k, g, l) text(5): detector-foil element names
    FArray<std::string, 3> beamfoil_el_name;   // (k, g, l) text(5): beam-foil element names
    FArray<std::string, 2> dead_el_name;       // (k, g) text(5): dead-layer element names
    FArray<std::string, 2> nra_particle;       // (g, 5) text(5): the five particles of a reaction
    FArray<std::string, 1> mol_text;           // (m) text(1000): molecule definition
    FArray<std::string, 1> mol_text_alias;     // (m) text(1000): definition as written, for an alias
    FArray<std::string, 1> mol_text_str;       // (m) text(132): first 132 characters of mol_text
    FArray<std::string, 1> effcalib_file;      // (g) text(132): PIXE detector-efficiency file
    FArray<std::string, 1> effi_file;          // (g) text(132): detector-efficiency file
    FArray<std::string, 2> cha_eff_file;       // (g, 2) text(132): effective charge-state files
    FArray<std::string, 1> file_ebsfiles;      // (g) text(132): SigmaCalc index file
    FArray<std::string, 1> path_sigma;         // (g) text(132): folder of cross-section files
    FArray<std::string, 1> path_data;          // (g) text(132): folder of "path_data"
    FArray<std::string, 1> readgeo_file;       // (g) text(132): geometry override file
};

template <class V>
void visit_arrays(SampleTexts& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const long N = e.nels;
    const long F = e.max_foil_layers;
    const long M2 = e.nmols + 2;
    v(VYK_NAMED(md_bshape), no_msg, blank(1), G);
    v(VYK_NAMED(md_slshape), no_msg, blank(1), G);
    v(VYK_NAMED(md_pos), no_msg, blank(1), G);
    v(VYK_NAMED(md_strag), no_msg, blank(1), G);
    v(VYK_NAMED(screening_option), no_msg, blank(1), G);
    v(VYK_NAMED(el_symbol), no_msg, blank(2), 92);
    v(VYK_NAMED(foil_symbol), no_msg, blank(2), 92, G);
    v(VYK_NAMED(particle_name), no_msg, blank(5), G, 2);
    v(VYK_NAMED(group_el_name), no_msg, blank(5), e.nmols, e.max_submol, N);
    v(VYK_NAMED(data_files), no_msg, blank(132), G);
    v(VYK_NAMED(depth_file), no_msg, blank(132), G, N);
    v(VYK_NAMED(depth_input_file), no_msg, blank(132), G);
    v(VYK_NAMED(depthprofile_file), no_msg, blank(12), G, N);
    v(VYK_NAMED(pileup_cache_file), no_msg, blank(12), G);
    v(VYK_NAMED(nonruth_files), no_msg, blank(132), N, G, 2);
    v(VYK_NAMED(foil_el_name), no_msg, blank(5), 92, G, F);
    v(VYK_NAMED(beamfoil_el_name), no_msg, blank(5), 92, G, F);
    v(VYK_NAMED(dead_el_name), no_msg, blank(5), 92, G);
    v(VYK_NAMED(nra_particle), no_msg, blank(5), G, 5);
    v(VYK_NAMED(mol_text), no_msg, blank(1000), M2);
    v(VYK_NAMED(mol_text_alias), no_msg, blank(1000), M2);
    v(VYK_NAMED(mol_text_str), no_msg, blank(132), M2);
    v(VYK_NAMED(effcalib_file), no_msg, blank(132), G);
    v(VYK_NAMED(effi_file), no_msg, blank(132), G);
    v(VYK_NAMED(cha_eff_file), no_msg, blank(132), G, 2);
    v(VYK_NAMED(file_ebsfiles), no_msg, blank(132), G);
    v(VYK_NAMED(path_sigma), no_msg, blank(132), G);
    v(VYK_NAMED(path_data), no_msg, blank(132), G);
    v(VYK_NAMED(readgeo_file), no_msg, blank(132), G);
}

}  // namespace vyk
