/* Compiled, as C and as C++ in every language mode that clients use, with warnings as
 * errors: the installed header must compile cleanly on its own, and its version must be
 * the one the package was built with. */
#include "zvsutil.h"

#if ZVSUTIL_VERSION_MAJOR != EXPECT_MAJOR || ZVSUTIL_VERSION_MINOR != EXPECT_MINOR || \
    ZVSUTIL_VERSION_PATCH != EXPECT_PATCH
#error "the header's version is not the package's"
#endif

/* The single number must be usable in #if, say the package's version, and give back
 * each of its three parts, so that comparing two numbers compares the versions. */
#if ZVSUTIL_VERSION_NUMBER != EXPECT_NUMBER
#error "ZVSUTIL_VERSION_NUMBER is not the package's version"
#endif
#if ZVSUTIL_VERSION_NUMBER / 1000000 != ZVSUTIL_VERSION_MAJOR || \
    ZVSUTIL_VERSION_NUMBER / 1000 % 1000 != ZVSUTIL_VERSION_MINOR || \
    ZVSUTIL_VERSION_NUMBER % 1000 != ZVSUTIL_VERSION_PATCH
#error "ZVSUTIL_VERSION_NUMBER does not hold the three parts of the version"
#endif

const char *HeaderCheckVersion(void);
const char *HeaderCheckVersion(void)
{
    return ZVSUTIL_VERSION;
}

/* Outside #if too the number is one constant of a type that holds it. */
long HeaderCheckVersionNumber(void);
long HeaderCheckVersionNumber(void)
{
    return ZVSUTIL_VERSION_NUMBER;
}

/* Takes the address of an export of each convention, so that both declarations are
 * used as the header gives them. */
typedef void *(ZVSCALL *AllocFunc)(DWORD, DWORD);
typedef void (ZVSCALLV *TraceFunc)(WORD, WORD, const char *, ...);
int HeaderCheckExports(void);
int HeaderCheckExports(void)
{
    AllocFunc alloc = ZvsUtilMemAlloc;
    TraceFunc trace = ZvsUtilDebugTrace;
    return alloc != 0 && trace != 0 && sizeof(UTIL_QUEUE_MSG) == 8;
}
