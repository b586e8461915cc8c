// The count variables: the sizes of the sample tree's lists, held outside the tree so that
// they exist before it. ALLOCATE_SECONDARY_VARIABLES_QEX creates the 44 count arrays afresh
// for the current scalar counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qex/qex_state.hpp"

namespace vyk {

// Creates every count array (released first), integers 0 and modes blank. QEX_OK true; an
// array that cannot be had gives QEX_OK false and "problem allocating " with its name.
// QEX_ERROR is otherwise left as it was.
void ALLOCATE_SECONDARY_VARIABLES_QEX() noexcept;
// The most entries, in one parent, of the lists whose count arrays the element count bounds:
// the detector resolutions or energy calibrations and the simulations of a spectrum; the
// cross sections, and the stopping powers or energy spreads, of a simulation; the pbp entries
// of a point-by-point element. A sample may hold more of them than it lists elements (or list
// none); the reader counts them in the file and the derivation in the tree.
struct QexListRoom {
    std::int32_t calibrations = 0;
    std::int32_t simulations = 0;
    std::int32_t crosssections = 0;
    std::int32_t physics = 0;
    std::int32_t pbp = 0;
};
// The same with room for the lists of room where the element count gives less. A caller's
// ALLOCATE_SECONDARY_VARIABLES_QEX sizes by the scalar counts alone.
void allocate_secondary_variables_qex(const QexListRoom& room) noexcept;
// A negative scalar count (the caller's) is refused with routine, its name and its value:
// it sizes nothing, and reading it as 0 would hide the caller's mistake.
void refuse_negative_counts_qex(std::string_view routine);
// The same inside the library: a failure is thrown as a refusal.
void allocate_count_arrays_qex(const QexListRoom& room);
// Releases every count array.
void release_count_arrays_qex();

// Extents of the count arrays for the current scalar counts, each clamped at zero: spectra S,
// foil layers F, detector efficiencies D, point-by-point elements P; and, each the larger of
// the bound the element and molecule counts give and the room asked, the pbp entries of an
// element B, the detector resolutions or energy calibrations of a spectrum C, its simulations
// E1 (M1 for the stopping-power and energy-spread arrays), the cross sections X and the
// stopping powers or energy spreads M of a simulation.
struct QexCountExtents {
    long S, F, D, P, B, C, E1, X, M1, M;
};
QexCountExtents qex_count_extents(const QexListRoom& room);

// Entry of a count array, refused with the tree path it sizes when the array is absent or
// does not reach the indices.
template <class T, int R, class... I>
T& qex_count(QexCountArray<T, R>& a, const char* name, const std::string& path, I... idx) {
    if (T* p = a.find(idx...)) return *p;
    std::string where = "(";
    ((where += std::to_string(static_cast<long>(idx)) + ","), ...);
    where.back() = ')';
    if (!a.allocated())
        qex_refuse("count array " + std::string(name) + " is not allocated, needed for " + path);
    qex_refuse("count array " + std::string(name) + " has no entry " + where + " for " + path);
}

}  // namespace vyk
