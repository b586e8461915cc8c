/*
 * Sizes, creates and releases the count arrays held in QEXCOM. One walker, for_each_count_array,
 * pairs an array with its name and extents, and both allocation and release go through it, so an
 * array added there is covered by both. The extents come from the scalar counts in QEXCOM together
 * with the room the caller asks for, so the scalars have to be set before allocation. The entry
 * point for callers refuses negative counts first, then allocates, and reports success last.
 */
#include "qex/count_variables.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace vyk {

namespace {

// Turns a negative extent into an empty one: -3 gives 0, while 0 and 7 stay as they are.
long clamp0(long n) { return n > 0 ? n : 0; }

// Calls f(array, name, extents) for each count array, in the order in which they are created.
template <class F>
void for_each_count_array(QexCom& q, const QexCountExtents& x, F&& f) {
    using A1 = std::array<long, 1>;
    using A2 = std::array<long, 2>;
    using A3 = std::array<long, 3>;
    f(q.NBEAMFOILLAYERS_QEX, "NBEAMFOILLAYERS_QEX", A1{x.S});
    f(q.NSTOPPINGFOILLAYERS_QEX, "NSTOPPINGFOILLAYERS_QEX", A1{x.S});
    f(q.nbeamchargestate_qex, "nbeamchargestate_qex", A1{x.S});
    f(q.NBEAMFOILELS_QEX, "NBEAMFOILELS_QEX", A2{x.S, x.F});
    f(q.NSTOPPINGFOILELS_QEX, "NSTOPPINGFOILELS_QEX", A2{x.S, x.F});
    // Indexed by point-by-point element: as many rows as the structure has such elements.
    f(q.NPBP_QEX, "NPBP_QEX", A1{x.P});
    // The second index is the pbp entry, so one point-by-point element with 8 entries needs B of
    // at least 8 even when the sample lists 3 elements.
    f(q.NLAYERSPBP_QEX, "NLAYERSPBP_QEX", A2{x.P, x.B});
    f(q.NSLITSAFTERSAMPLE_QEX, "NSLITSAFTERSAMPLE_QEX", A1{x.S});
    f(q.NSLITSBEFORESAMPLE_QEX, "NSLITSBEFORESAMPLE_QEX", A1{x.S});
    f(q.NDEADLAYER_QEX, "NDEADLAYER_QEX", A1{x.S});
    f(q.NDEADLAYERELS_QEX, "NDEADLAYERELS_QEX", A1{x.S});
    f(q.NENTRANCEWINDOW_QEX, "NENTRANCEWINDOW_QEX", A1{x.S});
    f(q.NENTRANCEWINDOWELS_QEX, "NENTRANCEWINDOWELS_QEX", A2{x.S, x.F});
    f(q.NDETECTORLAYERS_QEX, "NDETECTORLAYERS_QEX", A1{x.S});
    f(q.NDETECTORLAYERSELS_QEX, "NDETECTORLAYERSELS_QEX", A2{x.S, x.F});
    f(q.NTOFSTARTFOIL_QEX, "NTOFSTARTFOIL_QEX", A1{x.S});
    f(q.NTOFSTARTFOILELS_QEX, "NTOFSTARTFOILELS_QEX", A2{x.S, x.F});
    f(q.NTOFSTOPFOIL_QEX, "NTOFSTOPFOIL_QEX", A1{x.S});
    f(q.NTOFSTOPFOILELS_QEX, "NTOFSTOPFOILELS_QEX", A2{x.S, x.F});
    f(q.NDETECTOREFFICIENCY_QEX, "NDETECTOREFFICIENCY_QEX", A1{x.S});
    f(q.NDETECTOREFFICIENCYENTRIES_QEX, "NDETECTOREFFICIENCYENTRIES_QEX", A2{x.S, x.D});
    f(q.efficiencymode_qex, "efficiencymode_qex", A2{x.S, x.D});
    f(q.NDETECTORRESOLUTION_QEX, "NDETECTORRESOLUTION_QEX", A1{x.S});
    f(q.NRESOLUTIONPARAMETER_QEX, "NRESOLUTIONPARAMETER_QEX", A2{x.S, x.C});
    f(q.NENERGYCALIBRATION_QEX, "NENERGYCALIBRATION_QEX", A1{x.S});
    f(q.NCALIBRATIONPARAMETER_QEX, "NCALIBRATIONPARAMETER_QEX", A2{x.S, x.C});
    f(q.NREACTION_QEX, "NREACTION_QEX", A1{x.S});
    f(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", A1{x.S});
    f(q.NDATATIMESTAMP_QEX, "NDATATIMESTAMP_QEX", A1{x.S});
    f(q.NDATALINE_QEX, "NDATALINE_QEX", A1{x.S});
    f(q.DATADIMENSIONX_QEX, "DATADIMENSIONX_QEX", A1{x.S});
    f(q.DATADIMENSIONY_QEX, "DATADIMENSIONY_QEX", A1{x.S});
    f(q.datamode_qex, "datamode_qex", A1{x.S});
    f(q.NSIMULATION_QEX, "NSIMULATION_QEX", A1{x.S});
    // The second index from here on is the simulation, or the simulation followed by the physics
    // entry for the three-dimensional arrays.
    f(q.NCROSSSECTION_QEX, "NCROSSSECTION_QEX", A2{x.S, x.E1});
    f(q.NCROSSSECTIONPOINTS_QEX, "NCROSSSECTIONPOINTS_QEX", A3{x.S, x.E1, x.X});
    f(q.NSTOPPINGPOWER_QEX, "NSTOPPINGPOWER_QEX", A2{x.S, x.M1});
    f(q.NSTOPPINGPOWERPOINTS_QEX, "NSTOPPINGPOWERPOINTS_QEX", A3{x.S, x.M1, x.M});
    f(q.NENERGYSPREAD_QEX, "NENERGYSPREAD_QEX", A2{x.S, x.M1});
    f(q.NENERGYSPREADPOINTS_QEX, "NENERGYSPREADPOINTS_QEX", A3{x.S, x.M1, x.M});
    f(q.simdatamode_qex, "simdatamode_qex", A2{x.S, x.E1});
    f(q.SIMDIMENSIONX_QEX, "SIMDIMENSIONX_QEX", A2{x.S, x.E1});
    f(q.SIMDIMENSIONY_QEX, "SIMDIMENSIONY_QEX", A2{x.S, x.E1});
    f(q.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", A2{x.S, x.E1});
}

}  // namespace

// The braces fill QexCountExtents by position, so their order must follow its members. With 3
// elements, 5 molecules and no room asked, mx is 5 and the result has B 3, C 3, E1 4, X 3, M1 6
// and M 5. Asking room for 10 simulations raises both E1 and M1 to 10 and leaves the others alone.
QexCountExtents qex_count_extents(const QexListRoom& room) {
    const QexCom& q = QEXCOM;
    const long e = q.QEXNELEMENTS;
    const long mx = std::max<long>(e, q.QEXNMOLECULES);
    // The larger value is taken before clamping, so a negative bound still yields to a positive
    // request, and two values below zero give 0.
    auto at_least = [](long bound, std::int32_t asked) { return clamp0(std::max<long>(bound, asked)); };
    return {clamp0(q.QEXNSPECTRA),
            clamp0(q.qexnfoillayers),
            clamp0(q.qexndetectorefficiencies),
            clamp0(q.NPBP_ELEMENT_QEX),
            at_least(e, room.pbp),
            at_least(e, room.calibrations),
            at_least(e + 1, room.simulations),
            at_least(e, room.crosssections),
            at_least(mx + 1, room.simulations),
            at_least(mx, room.physics)};
}

void allocate_count_arrays_qex(const QexListRoom& room) {
    for_each_count_array(QEXCOM, qex_count_extents(room),
                         [](auto& a, const char* name, const auto& ext) {
                             // A refusal does not return, so the first array that cannot be had
                             // ends the walk and its name is the one in the message.
                             if (!a.allocate(ext, name)) qex_refuse(std::string("problem allocating ") + name);
                         });
}

void release_count_arrays_qex() {
    // The walker needs extents to call its function, but release ignores them, so an empty room is
    // enough.
    for_each_count_array(QEXCOM, qex_count_extents({}), [](auto& a, const char*, const auto&) { a.release(); });
}

// Has to run before the extents are computed, because clamp0 would turn a negative count into an
// empty array without a word. The counts are tested in the order listed and the first negative one
// is reported.
void refuse_negative_counts_qex(std::string_view routine) {
    const QexCom& q = QEXCOM;
    const std::pair<const char*, std::int32_t> counts[] = {
        {"QEXNSPECTRA", q.QEXNSPECTRA}, {"QEXNELEMENTS", q.QEXNELEMENTS}, {"QEXNMOLECULES", q.QEXNMOLECULES},
        {"NLAYERS_QEX", q.NLAYERS_QEX}, {"NPBP_ELEMENT_QEX", q.NPBP_ELEMENT_QEX}};
    for (const auto& [name, n] : counts)
        if (n < 0)
            qex_refuse(std::string(routine) + ": " + name + " = " + std::to_string(n) +
                       " cannot size the lists (a count must be 0 or more)");
}

void allocate_secondary_variables_qex(const QexListRoom& room) noexcept {
    // The function is noexcept, so a refusal that got past qex_guarded would end the program.
    // Checking the counts before allocating means a negative count leaves the existing arrays
    // untouched.
    qex_guarded("ALLOCATE_SECONDARY_VARIABLES_QEX", [&] {
        refuse_negative_counts_qex("ALLOCATE_SECONDARY_VARIABLES_QEX");
        allocate_count_arrays_qex(room);
        QEXCOM.QEX_OK = true;
    });
}

// A caller sizes the lists by the scalar counts alone.
void ALLOCATE_SECONDARY_VARIABLES_QEX() noexcept { allocate_secondary_variables_qex({}); }

}  // namespace vyk
