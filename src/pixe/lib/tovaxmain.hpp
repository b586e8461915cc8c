// The library's top level: its state, the set-up that loads the databases in a fixed order,
// the sample and filter foils built from the caller's arrays, and the table of present
// elements. TOVAXMAIN itself is declared with the input block (tovax_block.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixe/lib/pixe_layers.hpp"

namespace vyk::tovax {

struct TovaxState {
    int tovax_initialised = -1;
    bool loaded = false;               // databases held (from a set-up to its release)
    InputFileNames names;
    ExpParams* exp = nullptr;          // the block's record, or the stand-alone one
    ExpParams standalone_exp{};
    std::vector<Foil> Sample;
    int foil_count = 0;
    std::vector<Layer> lyrarray;
    int layers_used = 0;
    Filter filter;
    bool has_filter = false;
    int build_filters_copy = 0;
    std::vector<std::int32_t> PresentElems;
    std::vector<LineSet> LineYldArray;
    std::vector<LineSet> LinesEnerArray;
    std::vector<LineSet> EffArray;
    std::string efficiency_note;       // the warning of the last set-up on its detector curve
    EfficiencyCurve efficiency_curve;  // the last set-up's detector curve: its range, the lines replaced
    std::vector<FckRecord> FCKCoefArray;
    std::vector<AbsRecord> TotAbsCoefArray;
    std::vector<SptRecord> SPTArray;
    int setup_max_z = 0;               // MaxZ of the set-up that built the tables
    std::vector<LineSet> standalone_yields;  // the yields of the last stand-alone run
};

const TovaxState& tovax_state();

int createMatArray(int foil_count, int element_count, const std::int32_t* z, const float* mass, const float* amount,
                   const float* thickness, std::int32_t& max_z, std::vector<Foil>& foils);
int createFilterArray(int foil_count, int stride, const std::int32_t* counts, const std::int32_t* z,
                      const float* mass, const float* amount, const float* thickness, std::int32_t& max_z,
                      std::vector<Foil>& foils);
int createPresentElems(int max_z, int foil_count, const std::vector<Foil>& foils, std::vector<std::int32_t>& table);
// Sets a foil's thickness and element counts and allocates its k-element arrays.
void init_foil(Foil& foil, double thickness, int k);
// Fills a foil's composition arrays from its elements and amounts (fractions by amount and by
// mass).
void fill_fractions(Foil& foil);

}  // namespace vyk::tovax
