/* Internal interface of the synchronisation subsystem: the one wait that semaphores and
 * mutexes share, and the records of the message queue and the zero-copy buffer. */
#ifndef ZVS_SYNC_H
#define ZVS_SYNC_H

#include "zvsutil.h"

/* Waits on a semaphore or mutex handle and maps the outcome to a status word:
 * UTIL_OK (signalled or abandoned), UTIL_ERR_TIMEOUT, or UTIL_ERR_SYSTEM. */
WORD WaitForHandle(HANDLE object, DWORD timeout);

#endif
