/* Offsets and sizes of the host records as seen by a C99 translation unit. */
#ifndef STRATA_TESTS_TRANSFER_LAYOUT_C_H
#define STRATA_TESTS_TRANSFER_LAYOUT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StrataLayoutRow {
    const char *name; /* "Type" for its size, "Type.member" for an offset */
    size_t value;
} StrataLayoutRow;

const StrataLayoutRow *StrataCLayout(size_t *count);

#ifdef __cplusplus
}
#endif

#endif
