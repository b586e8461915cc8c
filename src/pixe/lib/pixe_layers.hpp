// The layer records of a PIXE calculation: per sample foil the beam energies at its entrance
// and exit, an adaptive energy grid through it with the stopping and the path length at each
// point, the attenuation of every line in the foil's own material, and the transmission of
// every line through the whole foil; and the transmission of every line through the filters.
#pragma once

#include <cstdint>
#include <vector>

#include "pixe/lib/pixe_databases.hpp"
#include "pixe/lib/pixe_stopping.hpp"
#include "pixe/lib/tovax_block.hpp"

namespace vyk::tovax {

struct ESxPoint {
    double E = 0.0;  // beam energy
    double S = 0.0;  // stopping of the layer's material at E
    double x = 0.0;  // beam path from the layer's entrance
};

struct ResYld {
    std::int32_t Z = 0;
    LineSet LineEner{};
    LineSet Yld{};
};

struct SecRes {
    std::int32_t Z = 0;
    LineSet SelfAbs{};
    LineSet XEqDepth{};
    LineSet SFYld{};
};

struct Layer {
    std::int32_t NTrc = 0;
    std::vector<std::int32_t> TrcAtnum;
    std::int32_t NTrans = 0;
    std::vector<LineSet> Trans;
    std::vector<ResYld> ResYldArray;
    std::vector<SecRes> SecResArray;
    std::vector<std::int32_t> TrcUse;
    std::vector<std::int32_t> NeedSFC;
    std::vector<ESxPoint> ESxArray;
    std::int32_t NESx = 0;
    std::vector<LineSet> SSTrsArray;  // element x NESx + point
    std::vector<LineSet> SSYldArray;
    double BeamPath = 0.0;
    double EIn = 0.0;
    double EOut = 0.0;
    double PathAbove = 0.0;
    const Foil* LayerFoil = nullptr;
};

// Attenuation coefficient of the foil's material at an X-ray energy (per 1e15 atoms/cm2).
double absCoef(const std::vector<AbsRecord>& abs, const Foil& foil, double e);
// Transmission of the lines of element z through the foil over its thickness times the path
// factor, times `previous` slot by slot when given; writes only the groups that exist for z.
void lineTransmissions(const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs, int z,
                       const Foil& foil, double path_factor, const LineSet* previous, LineSet& out);
void createFilterTrans(int max_z, const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs,
                       const std::vector<std::int32_t>& present, Filter& filter);
// Builds the layer records; returns through layers_used the number of layers set up.
void createLyrArray(const ExpParams& exp, const std::vector<Foil>& sample, const std::vector<LineSet>& lines,
                    const std::vector<AbsRecord>& abs, const std::vector<SptRecord>& spt,
                    const std::vector<std::int32_t>& present, int foil_count, int& layers_used,
                    std::vector<Layer>& lyrarray);
void createLayerArrays(const ExpParams& exp, const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs,
                       const std::vector<std::int32_t>& present, Layer& layer, double& largest_coefficient);
void createESxArray(const ExpParams& exp, const Foil& foil, const std::vector<SptRecord>& spt,
                    double largest_coefficient, Layer& layer);
// Stopping of the foil's material at energy e from the element tables.
double foil_stopping(const std::vector<SptRecord>& spt, const Foil& foil, double e);

}  // namespace vyk::tovax
