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
// The same with room for calibration_lists detector resolutions and energy calibrations per
// spectrum in the arrays of their parameters, where the element count gives less: the reader
// and the derivation from a tree know how many the sample holds.
void allocate_secondary_variables_qex(std::int32_t calibration_lists) noexcept;
// A negative scalar count (the caller's) is refused with routine, its name and its value:
// it sizes nothing, and reading it as 0 would hide the caller's mistake.
void refuse_negative_counts_qex(std::string_view routine);
// The same inside the library: a failure is thrown as a refusal.
void allocate_count_arrays_qex(std::int32_t calibration_lists);
// Releases every count array.
void release_count_arrays_qex();

// Extents of the count arrays for the current scalar counts, each clamped at zero. C, the
// detector resolutions and energy calibrations of one spectrum, is the larger of the element
// count and calibration_lists.
struct QexCountExtents {
    long S, F, D, E, E1, M, M1, P, C;
};
QexCountExtents qex_count_extents(std::int32_t calibration_lists);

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
