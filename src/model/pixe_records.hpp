// PIXE records per geometry and element: measured and simulated PIXE line areas of every
// spectrum and element, and the two per-geometry time stamps of the REPEAT watch loop.
// g geometry, e element (1..nels). Every record holds its lines in 24 slots (slot s at index
// s - 1); the slots in use are 2 Ka, 3 Kb1, 4 Kb2; 10 La, 11 Lb2, 12 Ll; 14 Lb1, 15 Lg1,
// 16 Le; 18 Lb3, 19 Lb4, 20 Lg3; 22 Ma, 23 Mb, 24 Mg; the others stay zero.
#pragma once

#include <array>
#include <cstdint>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

constexpr int n_pixe_slots = 24;

// Measured lines of one element in one spectrum.
struct PixeLineData {
    std::int32_t atomic_number = 0;                // as the data file names the element; 0 = not named
    std::array<double, n_pixe_slots> area{};        // measured peak area
    std::array<double, n_pixe_slots> second_value{};// AXIL: background under the peak; GUPIX: absolute error
    std::array<double, n_pixe_slots> sigma{};       // standard deviation as the figure of merit uses it
    std::array<double, n_pixe_slots> fit_error{};   // AXIL: fit uncertainty of the area; GUPIX: 0
    bool operator==(const PixeLineData&) const = default;
};

// Simulated line yields of one element in one spectrum.
struct PixeLineFit {
    std::array<double, n_pixe_slots> yield{};
    bool operator==(const PixeLineFit&) const = default;
};

struct PixeRecords {
    FArray<PixeLineData, 2> PIXEDATA;     // (g, e) measured lines
    FArray<PixeLineFit, 2> PIXEFIT;       // (g, e) simulated yields of the last simulation
    FArray<PixeLineFit, 2> PIXEFIT_tot;   // (g, e) accumulator of the gamma-roughness averaging
    FArray<PixeLineFit, 2> PIXEFIT_loop;  // (g, e) accumulator of the thickness loop
    FArray<std::int64_t, 1> geo_time;     // (g) geometry file time stamp last seen
    FArray<std::int64_t, 1> geo_time_new; // (g) time stamp of the latest poll (as the file system gives it)
};

template <class V>
void visit_arrays(PixeRecords& s, V& v, const ModelExtents& e) {
    v(VYK_NAMED(PIXEDATA), msg, init_zero, e.G, e.nels);
    v(VYK_NAMED(PIXEFIT), msg, init_zero, e.G, e.nels);
    v(VYK_NAMED(PIXEFIT_tot), msg, init_zero, e.G, e.nels);
    v(VYK_NAMED(PIXEFIT_loop), msg, init_none, e.G, e.nels);
    v(VYK_NAMED(geo_time), no_msg, init_zero, e.G);
    v(VYK_NAMED(geo_time_new), no_msg, init_zero, e.G);
}

}  // namespace vyk
