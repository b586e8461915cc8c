/* A C program linked to libvykqex.so: it reads the round-trip fixture through the exported
 * routines and checks the exported variables and count arrays. Exit status 0 when all hold. */
#include <stdio.h>
#include <string.h>

#include "qex/vykqex.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* name blank-padded to 300 bytes, as the routines take it */
static void padded(char out[300], const char* name) {
    size_t n = strlen(name);
    if (n > 300) n = 300;
    memset(out, ' ', 300);
    memcpy(out, name, n);
}

static int blank(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] != ' ') return 0;
    return 1;
}

/* QEX_OK is 0 and QEX_ERROR holds piece: a call the library cannot serve, refused with why. */
static void refused(const char* piece, const char* what) {
    char message[301];
    memcpy(message, QEXCOM_mp_QEX_ERROR, 300);
    message[300] = '\0';
    if (QEXCOM_mp_QEX_OK != 0 || strstr(message, piece) == NULL) {
        fprintf(stderr, "failed: %s (QEX_OK %d, QEX_ERROR \"%.120s\")\n", what, (int)QEXCOM_mp_QEX_OK, message);
        ++failures;
    }
}

int main(int argc, char** argv) {
    char name[300];
    int32_t one = 1;
    if (argc != 3) {
        fprintf(stderr, "usage: qex_c_program FIXTURE MISSING_FILE\n");
        return 2;
    }
    check(QEXCOM_mp_QEX_OK == 0 && QEXCOM_mp_QEXNSPECTRA == 1000, "the values at load");

    /* Before INITIALISE_QEX: reading and validating need the tables; counting the samples of
     * a file does not, and is served. */
    padded(name, argv[1]);
    READ_FILE_QEX(name, &one);
    refused("routine define_tags_qex has not been successfully called beforehand", "READ_FILE_QEX before INITIALISE_QEX");
    VALIDATE_FILE_QEX(name);
    refused("routine define_tags_qex has not been successfully called beforehand",
            "VALIDATE_FILE_QEX before INITIALISE_QEX");
    GET_NSAMPLES_QEX(name);
    check(QEXCOM_mp_QEX_OK == 1 && QEXCOM_mp_QEX_NSAMPLES == 1, "GET_NSAMPLES_QEX needs no tables");
    /* A failed read leaves no counts; the tree before its count arrays. */
    check(QEXCOM_mp_QEXNSPECTRA == 0 && QEXCOM_mp_NDATAPOINTS_QEX.base == NULL, "no counts after a failed read");
    QEXCOM_mp_QEXNSPECTRA = 2;
    ALLOCATE_QEX_TAGS();
    refused("is not allocated", "ALLOCATE_QEX_TAGS before ALLOCATE_SECONDARY_VARIABLES_QEX");

    INITIALISE_QEX();
    check(QEXCOM_mp_QEX_OK == 1, "INITIALISE_QEX");
    padded(name, argv[1]);
    VALIDATE_FILE_QEX(name);
    check(QEXCOM_mp_QEX_OK == 1 && blank(QEXCOM_mp_QEX_ERROR, 300), "VALIDATE_FILE_QEX");
    GET_NSAMPLES_QEX(name);
    check(QEXCOM_mp_QEX_OK == 1 && QEXCOM_mp_QEX_NSAMPLES == 1, "GET_NSAMPLES_QEX");
    READ_FILE_QEX(name, &one);
    check(QEXCOM_mp_QEX_OK == 1 && blank(QEXCOM_mp_QEX_ERROR, 300), "READ_FILE_QEX");
    check(QEXCOM_mp_QEXNSPECTRA == 2 && QEXCOM_mp_QEXNELEMENTS == 3 && QEXCOM_mp_NLAYERS_QEX == 3,
          "the scalar counts");

    /* Points of the measured data of each spectrum: 10 simple points, 3 lines. */
    check(QEXCOM_mp_NDATAPOINTS_QEX.base != NULL && QEXCOM_mp_NDATAPOINTS_QEX.rank == 1 &&
              QEXCOM_mp_NDATAPOINTS_QEX.extent[0] == 2,
          "the descriptor of NDATAPOINTS_QEX");
    if (QEXCOM_mp_NDATAPOINTS_QEX.base)
        check(QEXCOM_mp_NDATAPOINTS_QEX.base[0] == 10 && QEXCOM_mp_NDATAPOINTS_QEX.base[1] == 3,
              "the values of NDATAPOINTS_QEX");
    /* Simulated points (spectrum, simulation), first index fastest: (1,1) = 2 dataentries,
     * (2,1) = 2 simple points, (2,2) = 1 line. */
    {
        const vykqex_count_array* a = &QEXCOM_mp_NSIMPOINTS_QEX;
        check(a->base != NULL && a->rank == 2 && a->extent[0] == 2 && a->extent[1] == 4,
              "the descriptor of NSIMPOINTS_QEX");
        if (a->base && a->extent[0] == 2)
            check(a->base[0] == 2 && a->base[1] == 2 && a->base[0 + 1 * 2] == 0 && a->base[1 + 1 * 2] == 1,
                  "the values of NSIMPOINTS_QEX");
    }

    /* Sample numbers outside 1 .. 1, and no number at all. */
    {
        const int32_t outside[] = {0, -1, 999999};
        const char* pieces[] = {"sample 0 is not in file", "sample -1 is not in file",
                                "sample 999999 is not in file"};
        for (int k = 0; k < 3; ++k) {
            READ_FILE_QEX(name, &outside[k]);
            refused(pieces[k], "READ_FILE_QEX of a sample outside the file");
        }
        READ_FILE_QEX(name, NULL);
        refused("sample 0 is not in file", "READ_FILE_QEX without a sample number");
        check(QEXCOM_mp_QEXNSPECTRA == 0 && QEXCOM_mp_NLAYERS_QEX == 0 && QEXCOM_mp_NDATAPOINTS_QEX.base == NULL,
              "the counts of a failed read are 0");
        READ_FILE_QEX(name, &one);
        check(QEXCOM_mp_QEX_OK == 1 && QEXCOM_mp_QEXNSPECTRA == 2, "a second read of sample 1");
    }

    /* A read refused for a null file name is a failed read: the previous sample's tree and
     * counts are gone, and the writer will not write them as the file's. */
    {
        char missing[300];
        const int32_t unit = 20;
        padded(missing, argv[2]);
        READ_FILE_QEX(NULL, &one);
        refused("READ_FILE_QEX: the file-name argument is a null pointer", "READ_FILE_QEX with a null name");
        check(QEXCOM_mp_QEXNSPECTRA == 0 && QEXCOM_mp_NLAYERS_QEX == 0 && QEXCOM_mp_QEXNELEMENTS == 0 &&
                  QEXCOM_mp_NDATAPOINTS_QEX.base == NULL,
              "no counts after a read with a null name");
        WRITE_FILE_QEX(&unit, missing);
        refused("the last READ_FILE_QEX failed", "WRITE_FILE_QEX after a read with a null name");
        check(fopen(argv[2], "r") == NULL, "no file written after a read with a null name");
        READ_FILE_QEX(name, &one);
        check(QEXCOM_mp_QEX_OK == 1 && QEXCOM_mp_QEXNSPECTRA == 2, "a read of sample 1 after the null name");
    }

    /* Negative counts size nothing. */
    QEXCOM_mp_QEXNSPECTRA = -1;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    refused("QEXNSPECTRA = -1 cannot size", "ALLOCATE_SECONDARY_VARIABLES_QEX with a negative count");
    check(QEXCOM_mp_NDATAPOINTS_QEX.base != NULL, "a refused allocation keeps the count arrays");
    QEXCOM_mp_QEXNSPECTRA = 1;
    QEXCOM_mp_NLAYERS_QEX = -3;
    ALLOCATE_QEX_TAGS();
    refused("NLAYERS_QEX = -3 cannot size", "ALLOCATE_QEX_TAGS with a negative count");
    QEXCOM_mp_NLAYERS_QEX = 0;

    padded(name, argv[2]);
    READ_FILE_QEX(name, &one);
    check(QEXCOM_mp_QEX_OK == 0 && memcmp(QEXCOM_mp_QEX_ERROR, "file ", 5) == 0, "a missing file is reported");

    DEALLOCATE_QEX_ALL();
    check(QEXCOM_mp_QEX_OK == 1 && QEXCOM_mp_NDATAPOINTS_QEX.base == NULL, "DEALLOCATE_QEX_ALL");
    /* The writer names why it has no tree to write. */
    {
        const int32_t unit = 20;
        WRITE_FILE_QEX(&unit, name);
        refused("the sample tree was released by DEALLOCATE_QEX_ALL", "WRITE_FILE_QEX after DEALLOCATE_QEX_ALL");
        check(fopen(argv[2], "r") == NULL, "no file written after DEALLOCATE_QEX_ALL");
    }
    if (failures == 0) printf("qex_c_program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
