/* The exchange-format library as a shared library (libvykqex.so), for C and other callers.
 *
 * Routines: the eleven exports, with C linkage. A file name is passed as 300 bytes, padded
 * with blanks (a NUL ends it early); integers are passed by address.
 *
 * Variables: QEXCOM_mp_<NAME>. QEX_OK is 1 after success, 0 after failure; QEX_ERROR holds the
 * message in 300 blank-padded bytes (no NUL). The scalar counts may be set by the caller before
 * ALLOCATE_SECONDARY_VARIABLES_QEX and are updated by every routine.
 *
 * Count arrays: a descriptor with the first element, the rank and the extents; the first index
 * runs fastest and starts at 1, so element (i, j) of a rank-2 array is
 * base[(i - 1) + (j - 1) * extent[0]]. base is NULL while the array is not allocated. The
 * descriptors are updated after every routine; the caller may write the elements.
 *
 * The sample tree (SAMPLE, USERSNOTES, ATTRIBUTES) has no portable C layout: it is reached
 * from C++ through the library's own headers (qex/qex_state.hpp), not through this one.
 *
 * The library holds one state for the process: no two calls may run at the same time.
 */
#ifndef VYKQEX_H
#define VYKQEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t* base;
    int32_t rank;
    int32_t extent[3];
} vykqex_count_array;

void INITIALISE_QEX(void);
void VALIDATE_FILE_QEX(const char* filename);
void GET_NSAMPLES_QEX(const char* filename);
void READ_FILE_QEX(const char* filename, const int32_t* isample);
void WRITE_FILE_QEX(const int32_t* unit, const char* filename);
void ALLOCATE_SECONDARY_VARIABLES_QEX(void);
void ALLOCATE_QEX_TAGS(void);
void GET_AUXILIARY_VARIABLES_QEX(void);
void DEALLOCATE_QEX_TAGS(void);
void DEALLOCATE_AUXILIARY_VARIABLES_QEX(void);
void DEALLOCATE_QEX_ALL(void);

extern int32_t QEXCOM_mp_QEX_OK;
extern char QEXCOM_mp_QEX_ERROR[300];
extern int32_t QEXCOM_mp_QEX_NSAMPLES;
extern int32_t QEXCOM_mp_QEXNSPECTRA;
extern int32_t QEXCOM_mp_QEXNELEMENTS;
extern int32_t QEXCOM_mp_QEXNMOLECULES;
extern int32_t QEXCOM_mp_NLAYERS_QEX;
extern int32_t QEXCOM_mp_NPBP_ELEMENT_QEX;
extern int32_t QEXCOM_mp_NLAYERFOIL_AUX_QEX;

#define VYKQEX_COUNT_ARRAYS(X)                                                                   \
    X(NBEAMFOILLAYERS_QEX) X(NSTOPPINGFOILLAYERS_QEX) X(NBEAMFOILELS_QEX) X(NSTOPPINGFOILELS_QEX)  \
    X(NPBP_QEX) X(NLAYERSPBP_QEX) X(NSLITSAFTERSAMPLE_QEX) X(NSLITSBEFORESAMPLE_QEX)             \
    X(NDEADLAYER_QEX) X(NDEADLAYERELS_QEX) X(NENTRANCEWINDOW_QEX) X(NENTRANCEWINDOWELS_QEX)        \
    X(NDETECTORLAYERS_QEX) X(NDETECTORLAYERSELS_QEX) X(NTOFSTARTFOIL_QEX) X(NTOFSTARTFOILELS_QEX)  \
    X(NTOFSTOPFOIL_QEX) X(NTOFSTOPFOILELS_QEX) X(NDETECTOREFFICIENCY_QEX)                          \
    X(NDETECTOREFFICIENCYENTRIES_QEX) X(NDETECTORRESOLUTION_QEX) X(NRESOLUTIONPARAMETER_QEX)       \
    X(NENERGYCALIBRATION_QEX) X(NCALIBRATIONPARAMETER_QEX) X(NREACTION_QEX) X(NDATAPOINTS_QEX)     \
    X(NDATATIMESTAMP_QEX) X(NDATALINE_QEX) X(DATADIMENSIONX_QEX) X(DATADIMENSIONY_QEX)             \
    X(NSIMULATION_QEX) X(NCROSSSECTION_QEX) X(NCROSSSECTIONPOINTS_QEX) X(NSTOPPINGPOWER_QEX)       \
    X(NSTOPPINGPOWERPOINTS_QEX) X(NENERGYSPREAD_QEX) X(NENERGYSPREADPOINTS_QEX)                    \
    X(SIMDIMENSIONX_QEX) X(SIMDIMENSIONY_QEX) X(NSIMPOINTS_QEX)

#define VYKQEX_DECLARE(name) extern vykqex_count_array QEXCOM_mp_##name;
VYKQEX_COUNT_ARRAYS(VYKQEX_DECLARE)
#undef VYKQEX_DECLARE

#ifdef __cplusplus
}
#endif

#endif
