/*
 * emulator.h: the C interface of Strata's hardware stand-ins, for tests, tools and host test
 * rigs. The stand-ins emulate the card-reader library with its readers, cartridges and memory
 * cards, and the Windows kernel calls of the floppy driver with drives A: and B:, in memory or
 * over host image files. Compiles as C99 and as C++.
 */
#ifndef STRATA_EMULATOR_H
#define STRATA_EMULATOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- card readers, cartridges and memory cards ---- */

/* ---- floppy drives (kernel calls) ---- */

#ifdef __cplusplus
}
#endif

#endif /* STRATA_EMULATOR_H */
