/*
 * Builds foils from the caller's block arrays, loads the databases that their elements need, and
 * turns layers into line yields. TOVAXMAIN is the way in: it branches on the mode, and all modes
 * share one state object. A set-up leaves tables indexed by Z behind; a calculation rebuilds only
 * the sample, its layers and, on request, the filter, then copies the yields into the block's
 * result records. A set-up must therefore come before a calculation, and its sample must contain
 * every element that later samples use. A release or a stand-alone run drops the tables, after
 * which a new set-up is needed.
 */
#include "pixe/lib/tovaxmain.hpp"

#include <cmath>
#include <cstring>

#include "pixe/lib/pixe_standalone.hpp"
#include "pixe/lib/pixe_yields.hpp"
#include "util/messages.hpp"

namespace vyk::tovax {

TovaxBlock tovax_block;

namespace {

TovaxState state;

[[noreturn]] void need_element() { pixe_error("\n ERROR: At least 1 element in each foil needed\n"); }

void allocate_foils(std::vector<Foil>& foils, int n, const char* what) {
    try {
        foils.assign(std::size_t(std::max(n, 0)), Foil{});
    } catch (const std::bad_alloc&) {
        // These two failures go to standard output in the library's convention.
        screen(std::string("\n Error allocating memory (") + what + ")\n");
        pixe_error("");
    }
}

// The foil's arrays must already have room for index j, so init_foil comes first. max_z is a
// running maximum over all foils, which is why callers zero it once before their loops and not per
// foil.
void add_element(Foil& foil, std::size_t j, int z, double mass, double amount, std::int32_t& max_z) {
    FoilElement& e = foil.elements[j];
    e.Z = z;
    e.mass_number = Z2mass(z, e.mass_most_abundant, 'm');
    e.mass = mass;
    foil.amounts[j] = amount;
    max_z = std::max(max_z, std::int32_t(z));
}

// The geometry fields that the calculation divides by, checked before any table is built.
void check_geometry(const ExpParams& exp) {
    // The tests are written as negated comparisons so that a NaN fails them too.
    if (!(exp.cos_incidence > 0.0) || !(exp.cos_exit > 0.0) || !(exp.IONCHARGE > 0.0))
        pixe_error("\nERROR: TOVAXMAIN: the incidence and exit angles must be below 90 degrees and the ion "
                   "charge above 0\n");
}

// tovax_initialised keeps its value here; it is the cleared loaded flag that stops a calculation
// after a release.
void free_tables() {
    state.SPTArray.clear();
    state.PresentElems.clear();
    state.EffArray.clear();
    state.LinesEnerArray.clear();
    state.FCKCoefArray.clear();
    state.TotAbsCoefArray.clear();
    state.LineYldArray.clear();
    state.filter = Filter{};
    state.has_filter = false;
    state.loaded = false;
}

// Drops what belongs to one calculation. The database tables and the filter stay for the next one.
void freeCalcArrays() {
    state.lyrarray.clear();
    state.Sample.clear();
    state.LineYldArray.clear();
}

// The filter keeps its own max_z and table of present elements, separate from the sample's.
// Starting from an empty Filter also discards earlier transmissions, so createFilterTrans has to
// run before the filter is used.
void build_filter_from_block() {
    const TovaxBlock& b = tovax_block;
    state.filter = Filter{};
    state.filter.foil_count = b.filter_foil_count;
    state.filter.path_factor = 1.0;
    createFilterArray(b.filter_foil_count, b.filter_stride, b.filter_element_counts, b.filter_z, b.filter_mass,
                      b.filter_amounts, b.filter_thickness, state.filter.max_z, state.filter.foils);
    createPresentElems(state.filter.max_z, state.filter.foil_count, state.filter.foils, state.filter.present);
    state.has_filter = true;
}

// Writes MaxZ into the active experiment record as a side effect, and the steps after it size and
// check their tables by that value.
void build_sample_from_block() {
    const TovaxBlock& b = tovax_block;
    createMatArray(b.foil_count, b.element_count, b.sample_z, b.sample_mass, b.sample_amounts, b.sample_thickness,
                   state.exp->MaxZ, state.Sample);
}

// Steps of the set-up that every mode runs, and those of the set-up modes 0 and -10.
void setupPixeCalc(int mode) {
    ExpParams& exp = *state.exp;
    if (mode == 0 || mode == -10) {
        // The order matters: the table of present elements selects the line energies, and these in
        // turn are input to the efficiencies and the filter transmissions.
        readXAbsFile(state.names.ABSCOEFFILE, 92, state.TotAbsCoefArray);
        readFCKCoefFile(state.names.FCKCOEFFILE, 92, state.FCKCoefArray);
        createPresentElems(exp.MaxZ, state.foil_count, state.Sample, state.PresentElems);
        readLinesEnerFile(state.names.XRAYENERFILE, state.PresentElems, exp.MaxZ, state.LinesEnerArray);
        readEffCalibFile(state.names.efficiency_file, state.PresentElems, exp.MaxZ, state.LinesEnerArray,
                         state.EffArray, &state.efficiency_note, &state.efficiency_curve);
        createFilterTrans(exp.MaxZ, state.LinesEnerArray, state.TotAbsCoefArray, state.PresentElems, state.filter);
        // The last number is the energy step of the stopping grid: a mass number of 4 gives 2.0 *
        // 4 = 8 keV.
        createSPTArray(state.names.DBPATH, exp, exp.MaxZ, state.PresentElems, 2.0 * exp.ion_mass_number,
                       state.SPTArray);
        // Remembered because MaxZ is recomputed for each later sample, while the tables keep the
        // size they got here.
        state.setup_max_z = exp.MaxZ;
        state.loaded = true;
    }
    // Runs in every mode, since the layers depend on the current sample. In a calculation it reads
    // the tables that the earlier set-up left.
    createLyrArray(exp, state.Sample, state.LinesEnerArray, state.TotAbsCoefArray, state.SPTArray,
                   state.PresentElems, state.foil_count, state.layers_used, state.lyrarray);
    allocate_or_fail(state.LineYldArray, std::size_t(exp.MaxZ) + 1, "\n Error allocating memory (LineYldArray)\n");
}

void set_up() {
    const TovaxBlock& b = tovax_block;
    // A set-up over a loaded one replaces everything it holds.
    free_tables();
    freeCalcArrays();
    state.names = InputFileNames{};
    state.names.DBPATH = block_string(b.DBPATH);
    state.names.efficiency_file = block_string(b.EFFCALIBFILE);
    state.names.FCKCOEFFILE = block_string(b.FCKCOEFFILE);
    state.names.XRAYENERFILE = block_string(b.XRAYENERFILE);
    state.names.ABSCOEFFILE = block_string(b.ABSCOEFFILE);
    check_geometry(*state.exp);
    build_sample_from_block();
    build_filter_from_block();
    state.build_filters_copy = 0;
    setupPixeCalc(0);
    // The set-up sample has served its purpose once the tables exist; each calculation builds its
    // own.
    freeCalcArrays();
    state.tovax_initialised = 0;
}

void calculate(int mode) {
    TovaxBlock& b = tovax_block;
    if (state.tovax_initialised < 0 || !state.loaded)
        pixe_error("\n ERROR: TOVAXMAIN: TOVAXMAIN was not initialized.\n");
    check_geometry(*state.exp);
    build_sample_from_block();
    // The tables indexed by Z hold the set-up's elements only.
    if (state.exp->MaxZ > state.setup_max_z)
        pixe_error("\n ERROR: in createPresentElems(): " + std::to_string(state.exp->MaxZ) + " > MaxZ (=" +
                   std::to_string(state.setup_max_z) + ")\n");
    // The check on MaxZ above keeps e.Z within PresentElems, so the two checks must stay in this
    // order.
    for (const Foil& f : state.Sample)
        for (const FoilElement& e : f.elements)
            if (state.PresentElems[std::size_t(e.Z)] == 0)
                pixe_error("\n ERROR: in createPresentElems(): element " + std::to_string(e.Z) +
                           " was not in the set-up sample\n");
    state.build_filters_copy = b.build_filters;
    // With the flag at 0 the calculation uses the filter that is still held, for instance the one
    // from the set-up.
    if (state.build_filters_copy != 0) {
        build_filter_from_block();
        createFilterTrans(state.exp->MaxZ, state.LinesEnerArray, state.TotAbsCoefArray, state.PresentElems,
                          state.filter);
    }
    if (!state.has_filter) pixe_error("\n ERROR: TOVAXMAIN: no filter was built for this calculation\n");
    setupPixeCalc(mode);
    calcLayerYields(*state.exp, state.TotAbsCoefArray, state.FCKCoefArray, state.EffArray, state.layers_used,
                    state.filter, state.lyrarray, state.LineYldArray);
    // Records follow the order of the block's element list, so results needs room for
    // element_count of them. MaxZ covers only elements with an amount above 0: if the list holds Z
    // 26 and 29 but 29 is absent from every foil, MaxZ is 26 and the record of 29 is filled with
    // zeros.
    for (int i = 0; i < b.element_count; ++i) {
        pixe_result& r = b.results[i];
        r.Z = b.sample_z[i];
        if (r.Z >= 0 && r.Z <= state.exp->MaxZ)
            r.yields = state.LineYldArray[std::size_t(r.Z)];
        else
            r.yields.fill(0.0);
    }
    freeCalcArrays();
    // A filter built for this calculation is not kept. The next one must ask for a filter again,
    // or it stops at the has_filter check.
    if (state.build_filters_copy != 0) {
        state.filter = Filter{};
        state.has_filter = false;
    }
    state.tovax_initialised = mode;
}

}  // namespace

void init_foil(Foil& foil, double thickness, int k) {
    foil.thickness = thickness;
    foil.element_count = k;
    foil.composition_count = k;
    const char* msg = "\n Error allocating memory\n";
    allocate_or_fail(foil.elements, std::size_t(k), msg);
    allocate_or_fail(foil.amounts, std::size_t(k), msg);
    allocate_or_fail(foil.atomic_fractions, std::size_t(k), msg);
    allocate_or_fail(foil.mass_fractions, std::size_t(k), msg);
    foil.sum_amounts = 0.0;
}

// strnlen bounds the search, so a text that fills all 256 characters without a NUL is not read
// past its end.
std::string block_string(const char (&text)[block_text]) { return std::string(text, strnlen(text, block_text)); }

const TovaxState& tovax_state() { return state; }
int tovax_initialised() { return state.tovax_initialised; }

void reset_tovax() {
    state = TovaxState{};
    tovax_block = TovaxBlock{};
}

// Amounts need not add up to 1. With amounts 1 and 3 and masses 10 and 20, sum is 4 and weighted
// is 70, giving atomic fractions 0.25 and 0.75 and mass fractions of about 0.143 and 0.857.
void fill_fractions(Foil& foil) {
    double sum = 0.0, weighted = 0.0;
    for (std::size_t j = 0; j < std::size_t(foil.composition_count); ++j) {
        sum += foil.amounts[j];
        weighted += foil.elements[j].mass * foil.amounts[j];
    }
    foil.sum_amounts = sum;
    for (std::size_t j = 0; j < std::size_t(foil.composition_count); ++j) {
        foil.atomic_fractions[j] = foil.amounts[j] / sum;
        foil.mass_fractions[j] = foil.elements[j].mass * foil.amounts[j] * (1.0 / weighted);
    }
}

int createMatArray(int foil_count, int element_count, const std::int32_t* z, const float* mass, const float* amount,
                   const float* thickness, std::int32_t& max_z, std::vector<Foil>& foils) {
    allocate_foils(foils, foil_count, "MatArray");
    max_z = 0;
    for (int f = 0; f < foil_count; ++f) {
        // Amounts lie foil after foil, element_count values each, while z and mass are shared by
        // all foils.
        const float* a = amount + std::ptrdiff_t(f) * element_count;
        int k = 0;
        // Counted first so that the arrays get their exact size. Amounts 0, 2 and 5 give k = 2,
        // and the second and third elements become entries 0 and 1.
        for (int i = 0; i < element_count; ++i)
            if (a[i] > 0.0f) ++k;  // a NaN is not above 0
        if (element_count < 1 || k == 0) need_element();
        Foil& foil = foils[std::size_t(f)];
        init_foil(foil, thickness[f], k);
        std::size_t j = 0;
        for (int i = 0; i < element_count; ++i)
            if (a[i] > 0.0f) add_element(foil, j++, z[i], mass[i], a[i], max_z);
        fill_fractions(foil);
    }
    return 0;
}

int createFilterArray(int foil_count, int stride, const std::int32_t* counts, const std::int32_t* z,
                      const float* mass, const float* amount, const float* thickness, std::int32_t& max_z,
                      std::vector<Foil>& foils) {
    allocate_foils(foils, foil_count, "FilterArray");
    max_z = 0;
    for (int f = 0; f < foil_count; ++f) {
        const int k = counts[f];
        // The element count of a foil cannot exceed the stride of the arrays it is read from.
        if (k < 1 || k > stride) need_element();
        // Each foil starts at a multiple of the stride however few elements it uses: with stride
        // 5, foil index 2 starts at 10. Unlike in createMatArray, elements with amount 0 are kept.
        const std::ptrdiff_t off = std::ptrdiff_t(f) * stride;
        Foil& foil = foils[std::size_t(f)];
        init_foil(foil, thickness[f], k);
        for (int i = 0; i < k; ++i) add_element(foil, std::size_t(i), z[off + i], mass[off + i], amount[off + i], max_z);
        fill_fractions(foil);
    }
    return 0;
}

// The table is indexed directly by Z, hence max_z + 1 entries. An element that occurs in several
// foils just sets its entry to 1 again.
int createPresentElems(int max_z, int foil_count, const std::vector<Foil>& foils, std::vector<std::int32_t>& table) {
    allocate_or_fail(table, std::size_t(std::max(max_z, 0)) + 1, "\n Error allocating memory (PresentElems)\n");
    for (int f = 0; f < foil_count; ++f)
        for (const FoilElement& e : foils[std::size_t(f)].elements) {
            if (e.Z > max_z)
                pixe_error("\n ERROR: in createPresentElems(): " + std::to_string(e.Z) + " > MaxZ (=" +
                           std::to_string(max_z) + ")\n");
            table[std::size_t(e.Z)] = 1;
        }
    return 0;
}

void TOVAXMAIN(int mode) {
    // Set on every call, because a stand-alone run leaves the pointer on its own record.
    state.exp = &tovax_block.tovax_input_record;
    state.Sample.clear();
    state.lyrarray.clear();
    state.foil_count = tovax_block.foil_count;
    if (mode == 0) {
        set_up();
    } else if (mode > 0) {
        calculate(mode);
    } else if (mode == -10) {
        free_tables();
        freeCalcArrays();
        // Sample, foil count and filter come from the input read here and replace the foil count
        // taken from the block above.
        read_standalone_input("dummy", state.standalone_exp, state.names, state.Sample, state.foil_count,
                              state.filter);
        state.has_filter = true;
        state.exp = &state.standalone_exp;
        check_geometry(*state.exp);
        setupPixeCalc(-10);
        calcLayerYields(*state.exp, state.TotAbsCoefArray, state.FCKCoefArray, state.EffArray, state.layers_used,
                        state.filter, state.lyrarray, state.LineYldArray);
        // Copied before freeCalcArrays clears LineYldArray; the copy outlives the run, while the
        // tables do not.
        state.standalone_yields = state.LineYldArray;
        freeCalcArrays();
        free_tables();
    } else {
        // A release frees what a set-up loaded; a second release finds nothing and does nothing.
        free_tables();
        freeCalcArrays();
    }
}

}  // namespace vyk::tovax
