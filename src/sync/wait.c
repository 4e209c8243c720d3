/* The common wait of semaphores and mutexes. */
#include "sync/sync.h"

WORD WaitForHandle(HANDLE object, DWORD timeout)
{
    /* The library's "forever" and the system's happen to share all bits set; the
     * translation stays explicit so that neither side depends on the other's value. */
    DWORD systemTimeout = timeout == UTIL_WAIT_FOREVER ? INFINITE : timeout;

    switch (WaitForSingleObject(object, systemTimeout)) {
    case WAIT_OBJECT_0:
        return UTIL_OK;
    case WAIT_ABANDONED:
        /* The owner ended while holding the mutex; the caller owns it now and the
         * data it guards is the caller's to judge, so the take counts as a success. */
        return UTIL_OK;
    case WAIT_TIMEOUT:
        return UTIL_ERR_TIMEOUT;
    default:
        return UTIL_ERR_SYSTEM;
    }
}
