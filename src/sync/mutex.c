/* Mutexes: thin wrappers over the system's unnamed mutexes, recursive for their owner. */
#include "sync/sync.h"

/*
 * ZvsUtilMutexCreate
 * RETURNS
 *   Success: the handle of a new unnamed mutex that nobody owns.
 *   Failure: NULL.
 */
HANDLE WINAPI ZvsUtilMutexCreate(void)
{
    return CreateMutexA(NULL, FALSE, NULL);
}

/*
 * ZvsUtilMutexDestroy
 *   [I] mutex  a mutex handle
 * RETURNS
 *   UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilMutexDestroy(HANDLE mutex)
{
    return CloseHandle(mutex) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/*
 * ZvsUtilMutexTake
 *   [I] mutex    a mutex handle
 *   [I] timeout  milliseconds; UTIL_WAIT_FOREVER waits without limit, 0 only tests
 * The owner may take the mutex again; it must release it as often as it took it.
 * RETURNS
 *   UTIL_OK (also when the previous owner ended while holding it), UTIL_ERR_TIMEOUT,
 *   or UTIL_ERR_SYSTEM when the wait failed.
 */
WORD WINAPI ZvsUtilMutexTake(HANDLE mutex, DWORD timeout)
{
    return WaitForHandle(mutex, timeout);
}

/*
 * ZvsUtilMutexRelease
 *   [I] mutex  a mutex handle that the calling thread owns
 * RETURNS
 *   UTIL_OK, or UTIL_ERR_SYSTEM when the system refuses (the caller is not the owner).
 */
WORD WINAPI ZvsUtilMutexRelease(HANDLE mutex)
{
    return ReleaseMutex(mutex) ? UTIL_OK : UTIL_ERR_SYSTEM;
}
