/* A property check for the fuzz targets that holds whatever the build type: a broken
 * property names itself and aborts, which libFuzzer reports as a finding. */
#ifndef ZVS_FUZZ_CHECK_H
#define ZVS_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                  \
        }                                                                             \
    } while (0)

#endif
