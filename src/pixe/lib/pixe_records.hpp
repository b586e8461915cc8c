// Records that every part of the PIXE calculation library (TOVAX) passes around: the per-line
// value set, the foils of the sample and of the absorber filter, the file names of a run and
// the constant element tables of Z = 1 .. 92 with their lookup.
//
// The library computes in double precision, with energies in keV, thicknesses in 1e15
// atoms/cm2, masses in u and charge in microcoulomb. Every error of the library ends the run
// with one message (pixe_error), exit status 1.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::tovax {

// One element's value per X-ray line: 24 slots in six groups of four; the 15 line slots are
// 1-3 (K: Ka, Kb1, Kb2), 9-11 (L3: La, Lb2, Ll), 13-15 (L2: Lb1, Lg1, Le), 17-19 (L1: Lb3, Lb4,
// Lg3) and 21-23 (M: Ma, Mb, Mg); the others stay 0.
using LineSet = std::array<double, 24>;

constexpr int n_lines = 15;
// The line slots in file order (Ka, Kb1, Kb2, La, Lb2, Ll, Lb1, Lg1, Le, Lb3, Lb4, Lg3, Ma, Mb, Mg).
constexpr std::array<int, n_lines> line_slots = {1, 2, 3, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23};
// Their names in the detector-efficiency file.
extern const std::array<const char*, n_lines> line_names;
constexpr std::array<int, 3> k_slots = {1, 2, 3};
constexpr std::array<int, 9> l_slots = {9, 10, 11, 13, 14, 15, 17, 18, 19};
constexpr std::array<int, 3> m_slots = {21, 22, 23};

// The line groups that exist for element Z: K up to 92, M from 50, L from 31.
inline bool has_k_group(int z) { return z <= 92; }
inline bool has_m_group(int z) { return z >= 50; }
inline bool has_l_group(int z) { return z >= 31; }

struct FoilElement {
    char symbol[4] = {0, 0, 0, 0};  // filled by the stand-alone reader only
    std::int32_t Z = 0;
    std::int32_t mass_number = 0;   // of the most abundant isotope
    double mass = 0.0;              // u: the caller's mass (library mode) or the natural weight
    double mass_most_abundant = 0.0;
};

struct Foil {
    double thickness = 0.0;         // 1e15 atoms/cm2
    std::int32_t element_count = 0;
    double sum_amounts = 0.0;
    std::int32_t composition_count = 0;
    std::vector<FoilElement> elements;
    std::vector<double> amounts;
    std::vector<double> atomic_fractions;
    std::vector<double> mass_fractions;
};

// The absorber foils between sample and detector and the transmission of every line of every
// sample element through all of them.
struct Filter {
    std::int32_t foil_count = 0;
    std::int32_t max_z = 0;
    std::vector<std::int32_t> present;  // indexed by Z, max_z + 1 entries
    double path_factor = 1.0;
    std::vector<Foil> foils;
    std::int32_t NTrans = 0;            // the sample's MaxZ + 1
    std::vector<LineSet> Trans;         // indexed by Z
};

struct InputFileNames {
    std::string sample_file, filter_file, detector_file, efficiency_file, flags_file, DBPATH,
        output_file, ABSCOEFFILE, FCKCOEFFILE, XRAYENERFILE;
    int flags_kind = 0, output_flag = 0, detector_flag = 0, calibration_mode = 0;
};

// Chemical symbols of Z = 1 .. 109 (index Z - 1).
extern const std::array<const char*, 109> element_symbols;
// Element tables of Z = 1 .. 92 (index Z - 1).
extern const std::array<int, 92> most_abundant_mass_number;
extern const std::array<double, 92> most_abundant_mass;
extern const std::array<double, 92> natural_atomic_weight;

// The position (Z) of a symbol among the first 100 symbols, compared over at most 3
// characters and case-sensitively; 0 when it is not there.
int symbol_position(std::string_view symbol);

// Option 'm': mass of the most abundant isotope; 'n': the natural atomic weight. Returns the
// mass number of the most abundant isotope. Z outside 1..92 or another option ends the run.
int Z2mass(int z, double& mass, char option);
// The natural atomic weight of Z (1..92); others end the run.
double natural_weight(int z);

// Ends the run with one of the library's messages (exit status 1).
[[noreturn]] void pixe_error(const std::string& message);
// The message of an element outside the tables.
[[noreturn]] void atomic_number_unavailable(int z);

// Resizes a library array, value-initialised; a failed allocation ends the run with the
// message that names the array.
template <class V>
void allocate_or_fail(V& v, std::size_t n, const char* message) {
    try {
        v.assign(n, typename V::value_type{});
    } catch (const std::bad_alloc&) {
        pixe_error(message);
    } catch (const std::length_error&) {
        pixe_error(message);
    }
}

}  // namespace vyk::tovax
