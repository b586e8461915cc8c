// Measured PIXE data: the X-ray line areas of each element, as the result files of the AXIL
// (data format 26) and GUPIX (data format 28, new and old layout) spectrum-fitting programs
// give them. The readers fill one measured-line record per element of the sample for the
// current geometry.
#pragma once

#include <string>

#include "model/pixe_records.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

// The 24 line slots, indexed 0 to 23 in the order the PIXE calculation returns its yields.
constexpr int pixe_line_slots = n_pixe_slots;
constexpr int slot_ka = 1, slot_kb1 = 2, slot_kb2 = 3;
constexpr int slot_la = 9, slot_lb2 = 10, slot_ll = 11;
constexpr int slot_lb1 = 13, slot_lg1 = 14, slot_le = 15;
constexpr int slot_lb3 = 17, slot_lb4 = 18, slot_lg3 = 19;
constexpr int slot_ma = 21, slot_mb = 22, slot_mg = 23;

// What the readers fill and match against, for the current geometry. An element symbol of the
// file belongs to the first sample element with its atomic number and exactly its mass, as
// parse_element_name gives them.
struct PixeRead {
    // The measured-line records (PixeLineData of the sample model) of elements 1 to nels:
    // element i at records[(i - 1) * record_stride].
    PixeLineData* records = nullptr;
    int record_stride = 1;
    int nels = 0;
    // Atomic number and mass of sample element i at z2[i - 1], m[i - 1].
    const int* z2 = nullptr;
    const float* m = nullptr;
};

// Reads an AXIL result file (open, at its start) into the records. Leaves the file open.
void read_axil(TextReader& in, PixeRead& pixe);
// Reads a GUPIX result file, new or old layout (open, at its start). Leaves the file open.
void read_gupix(TextReader& in, PixeRead& pixe);

}  // namespace vyk
