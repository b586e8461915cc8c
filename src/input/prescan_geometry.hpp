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

#include "util/farray.hpp"

namespace vyk {

class TextReader;

struct GeometryScan {
    FArray<int, 1> nmols_stop;  // (g) molecule stopping entries ("molfit", "molstop") of g
    bool flag_fitsc = false;    // run-wide: the sample's geometries hold stopping curves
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

}  // namespace vyk
