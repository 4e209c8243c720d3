/* Compiled, as C and as C++ in every language mode that clients use, with warnings as
 * errors: the installed header must compile cleanly on its own, and its version must be
 * the one the package was built with. */
#include "zvsutil.h"

#if ZVSUTIL_VERSION_MAJOR != EXPECT_MAJOR || ZVSUTIL_VERSION_MINOR != EXPECT_MINOR || \
    ZVSUTIL_VERSION_PATCH != EXPECT_PATCH
#error "the header's version is not the package's"
#endif

const char *HeaderCheckVersion(void);
const char *HeaderCheckVersion(void)
{
    return ZVSUTIL_VERSION;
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
