// The C face of the library: the eleven routines under their own names and the variables as
// QEXCOM_mp_<NAME>, kept in step with the library's state around every call.
#include "qex/vykqex.h"

#include <cstring>
#include <string>

#include "qex/count_variables.hpp"
#include "qex/derived_counts.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/release.hpp"
#include "qex/tree_allocation.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex/writer.hpp"

// The variables start with the library's values at load.
extern "C" {
int32_t QEXCOM_mp_QEX_OK = 0;
char QEXCOM_mp_QEX_ERROR[300] = {};
int32_t QEXCOM_mp_QEX_NSAMPLES = 0;
int32_t QEXCOM_mp_QEXNSPECTRA = 1000;
int32_t QEXCOM_mp_QEXNELEMENTS = 92;
int32_t QEXCOM_mp_QEXNMOLECULES = 92;
int32_t QEXCOM_mp_NLAYERS_QEX = 0;
int32_t QEXCOM_mp_NPBP_ELEMENT_QEX = 0;
int32_t QEXCOM_mp_NLAYERFOIL_AUX_QEX = 0;
#define VYKQEX_DEFINE(name) vykqex_count_array QEXCOM_mp_##name = {nullptr, 0, {0, 0, 0}};
VYKQEX_COUNT_ARRAYS(VYKQEX_DEFINE)
#undef VYKQEX_DEFINE
}

namespace {

using vyk::QEXCOM;

// A file name of at most 300 bytes, ended by a NUL or by its trailing blanks.
std::string file_name(const char* p) {
    if (!p) return {};
    return std::string(p, strnlen(p, 300));
}

// Runs routine f on the file name p, or refuses a null file-name argument naming the routine.
template <class F>
void with_file_name(const char* routine, const char* p, F&& f) {
    if (!p) {
        QEXCOM.QEX_OK = false;
        vyk::set_qex_error(std::string(routine) + ": the file-name argument is a null pointer");
        return;
    }
    f(file_name(p));
}

template <class T, int R>
void describe(vykqex_count_array& d, vyk::QexCountArray<T, R>& a) {
    d.base = a.data();
    d.rank = R;
    for (int k = 0; k < 3; ++k) d.extent[k] = k < R && a.allocated() ? static_cast<int32_t>(a.extent(k + 1)) : 0;
}

// The caller's scalar counts into the library before a call.
void take_counts() {
    QEXCOM.QEX_NSAMPLES = QEXCOM_mp_QEX_NSAMPLES;
    QEXCOM.QEXNSPECTRA = QEXCOM_mp_QEXNSPECTRA;
    QEXCOM.QEXNELEMENTS = QEXCOM_mp_QEXNELEMENTS;
    QEXCOM.QEXNMOLECULES = QEXCOM_mp_QEXNMOLECULES;
    QEXCOM.NLAYERS_QEX = QEXCOM_mp_NLAYERS_QEX;
    QEXCOM.NPBP_ELEMENT_QEX = QEXCOM_mp_NPBP_ELEMENT_QEX;
    QEXCOM.NLAYERFOIL_AUX_QEX = QEXCOM_mp_NLAYERFOIL_AUX_QEX;
}

// The library's result, counts and count arrays out after a call.
void give_state() {
    QEXCOM_mp_QEX_OK = QEXCOM.QEX_OK ? 1 : 0;
    const std::string e = vyk::fixed(QEXCOM.QEX_ERROR, 300);
    std::memcpy(QEXCOM_mp_QEX_ERROR, e.data(), 300);
    QEXCOM_mp_QEX_NSAMPLES = QEXCOM.QEX_NSAMPLES;
    QEXCOM_mp_QEXNSPECTRA = QEXCOM.QEXNSPECTRA;
    QEXCOM_mp_QEXNELEMENTS = QEXCOM.QEXNELEMENTS;
    QEXCOM_mp_QEXNMOLECULES = QEXCOM.QEXNMOLECULES;
    QEXCOM_mp_NLAYERS_QEX = QEXCOM.NLAYERS_QEX;
    QEXCOM_mp_NPBP_ELEMENT_QEX = QEXCOM.NPBP_ELEMENT_QEX;
    QEXCOM_mp_NLAYERFOIL_AUX_QEX = QEXCOM.NLAYERFOIL_AUX_QEX;
#define VYKQEX_DESCRIBE(name) describe(QEXCOM_mp_##name, QEXCOM.name);
    VYKQEX_COUNT_ARRAYS(VYKQEX_DESCRIBE)
#undef VYKQEX_DESCRIBE
}

// Runs one routine between the two exchanges; nothing thrown leaves the library.
template <class F>
void call(F&& f) noexcept {
    try {
        take_counts();
        f();
        give_state();
    } catch (...) {
        QEXCOM.QEX_OK = false;
        vyk::set_qex_error("internal failure of the exchange-format library");
        try {
            give_state();
        } catch (...) {
            QEXCOM_mp_QEX_OK = 0;
        }
    }
}

}  // namespace

extern "C" {

void INITIALISE_QEX(void) { call([] { vyk::INITIALISE_QEX(); }); }
void VALIDATE_FILE_QEX(const char* filename) {
    call([&] { with_file_name("VALIDATE_FILE_QEX", filename, [](const std::string& f) { vyk::VALIDATE_FILE_QEX(f); }); });
}
void GET_NSAMPLES_QEX(const char* filename) {
    call([&] { with_file_name("GET_NSAMPLES_QEX", filename, [](const std::string& f) { vyk::GET_NSAMPLES_QEX(f); }); });
}
void READ_FILE_QEX(const char* filename, const int32_t* isample) {
    call([&] {
        with_file_name("READ_FILE_QEX", filename,
                       [&](const std::string& f) { vyk::READ_FILE_QEX(f, isample ? *isample : 0); });
        // A read refused for its argument is a failed read like any other: the previous
        // sample's tree and counts do not stay for the writer to take.
        if (!filename) vyk::discard_sample_tree_qex(vyk::qex_error_text());
    });
}
void WRITE_FILE_QEX(const int32_t* unit, const char* filename) {
    call([&] {
        with_file_name("WRITE_FILE_QEX", filename, [&](const std::string& f) { vyk::WRITE_FILE_QEX(unit ? *unit : 0, f); });
    });
}
void ALLOCATE_SECONDARY_VARIABLES_QEX(void) { call([] { vyk::ALLOCATE_SECONDARY_VARIABLES_QEX(); }); }
void ALLOCATE_QEX_TAGS(void) { call([] { vyk::ALLOCATE_QEX_TAGS(); }); }
void GET_AUXILIARY_VARIABLES_QEX(void) { call([] { vyk::GET_AUXILIARY_VARIABLES_QEX(); }); }
void DEALLOCATE_QEX_TAGS(void) { call([] { vyk::DEALLOCATE_QEX_TAGS(); }); }
void DEALLOCATE_AUXILIARY_VARIABLES_QEX(void) { call([] { vyk::DEALLOCATE_AUXILIARY_VARIABLES_QEX(); }); }
void DEALLOCATE_QEX_ALL(void) { call([] { vyk::DEALLOCATE_QEX_ALL(); }); }

}  // extern "C"
