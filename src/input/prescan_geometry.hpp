// The geometry-file pre-scans of a sample: what the geometry files must tell before the
// sample's arrays can be sized and before the full geometry reader runs.
//   prescan_geo_keys   (before the model exists) elements that foils, beam foils, dead and
//                      active layers add to the element list, molecule stopping entries, the
//                      longest active-layer thickness distribution;
//   prescan_geo_foils  (after the model is created) per-geometry defaults, foil and beam-foil
//                      layer and element counts, non-Rutherford requests and files, folders,
//                      autolayer switches;
//   prescan_geo_head   the fixed head of one open geometry file and the spectrum kind that its
//                      particles line names.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

class TextReader;

struct GeometryScan {
    FArray<int, 1> nmols_stop;  // (g) molecule stopping entries ("molfit", "molstop") of g
    bool flag_fitsc = false;    // run-wide: the sample's geometries hold stopping curves
    // (element, geometry): the line of the geometry file that named the element's
    // cross-section file, for the messages on that file.
    std::map<std::pair<int, int>, InputPlace> nonruth_lines;
};
extern GeometryScan geometry_scan;

// Releases nmols_stop and clears the switch (tests).
void reset_geometry_scan();

// Reads past the head of the geometry file open in `in` (comment lines skipped) and sets the
// spectrum kind of geometry iong from its particles line.
void prescan_geo_head(TextReader& in);

// Keyword pre-scan of every geometry file of the current sample: raises nelstot_final and
// appends to the element list, creates nmols_stop and sets nmols_stop_count.
void prescan_geo_keys();

// Defaults and foil, non-Rutherford and autolayer pre-scan of every geometry of the current
// sample (the model arrays exist); runs the spectrum pre-scan of each geometry first.
void prescan_geo_foils();

// The files that the geometry file geo names and the run will read: the override file (and the
// efficiency file it names), the PIXE efficiency file of the head, and in the keyword section
// the cross-section files of the element lines (in the cross-section folder when they name
// none), the efficiency, charge-state, depth-program, depth-resolution, double-scattering,
// stopping-curve, active-layer and stopping files. Each comes with what it is, `of` added
// (" of geometry ebs.geo, sample 1"). Nothing is checked and nothing ends the run here: a file
// that cannot be read gives what was found before; the pre-scans of the sample say what is wrong.
std::vector<platform::InputFile> geometry_named_files(const std::string& geo, const std::string& of);

}  // namespace vyk
