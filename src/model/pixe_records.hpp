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

// Result record of the PIXE calculation for one element (392 bytes): the element's number,
// then the line yields. Counting the record in 8-byte words from its start, word w (w >= 1) is
// yield[w - 1]; the scored lines Ka, La and Ma are words 2, 10 and 22.
struct PixeResultRecord {
    std::int32_t element = 0;
    std::array<double, 48> yield{};
    bool operator==(const PixeResultRecord&) const = default;
};
static_assert(sizeof(PixeResultRecord) == 392, "one PIXE result record is 392 bytes");

struct PixeRecords {
    FArray<PixeLineData, 2> PIXEDATA;     // (g, e) measured lines
    FArray<PixeLineFit, 2> PIXEFIT;       // (g, e) simulated yields of the last simulation
    FArray<PixeLineFit, 2> PIXEFIT_tot;   // (g, e) accumulator of the gamma-roughness averaging
    FArray<PixeLineFit, 2> PIXEFIT_loop;  // (g, e) accumulator of the thickness loop
    FArray<std::int64_t, 1> geo_time;     // (g) geometry file time stamp last seen
    FArray<std::int64_t, 1> geo_time_new; // (g) time stamp of the latest poll (as the file system gives it)

    // Latent-variable PIXE records of the Bayesian analysis and their accumulators. Not in
    // the model's list: the PIXE set-up creates them when they do not exist yet, with the
    // current sample's extents, and the sample's release leaves them.
    FArray<PixeResultRecord, 2> b_ijk_PIXEtotal;       // (g, e) whole sample
    FArray<PixeResultRecord, 2> b_ijk_PIXEtotal_tot;   // (g, e) gamma-roughness accumulator
    FArray<PixeResultRecord, 2> b_ijk_PIXEtotal_loop;  // (g, e) thickness-loop accumulator
    FArray<PixeResultRecord, 3> b_ijk_PIXElay;         // (g, e, layer) per layer
    FArray<PixeResultRecord, 3> b_ijk_PIXElay_tot;     // (g, e, layer) gamma-roughness accumulator
    FArray<PixeResultRecord, 3> b_ijk_PIXElay_loop;    // (g, e, layer) thickness-loop accumulator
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
