/* Counting semaphores: thin wrappers over the system's unnamed semaphores. */
#include "sync/sync.h"

/*
 * ZvsUtilSemCreate
 *   [I] maxCount  the highest count the semaphore can reach
 * RETURNS
 *   Success: the handle of a new unnamed semaphore whose count is 0.
 *   Failure: NULL.
 */
HANDLE WINAPI ZvsUtilSemCreate(DWORD maxCount)
{
    return CreateSemaphoreA(NULL, 0, (LONG)maxCount, NULL);
}

/*
 * ZvsUtilSemDestroy
 *   [I] sem  a semaphore handle
 * RETURNS
 *   UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilSemDestroy(HANDLE sem)
{
    return CloseHandle(sem) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/*
 * ZvsUtilSemSignal
 *   [I] sem  a semaphore handle
 * Raises the count by one.
 * RETURNS
 *   UTIL_OK, or UTIL_ERR_SYSTEM when the system refuses (among others when the count
 *   is already at its maximum; it then stays there).
 */
WORD WINAPI ZvsUtilSemSignal(HANDLE sem)
{
    return ReleaseSemaphore(sem, 1, NULL) ? UTIL_OK : UTIL_ERR_SYSTEM;
}

/*
 * ZvsUtilSemTake
 *   [I] sem      a semaphore handle
 *   [I] timeout  milliseconds; UTIL_WAIT_FOREVER waits without limit, 0 only tests
 * Lowers the count by one, waiting while it is 0.
 * RETURNS
 *   UTIL_OK, UTIL_ERR_TIMEOUT when the time ran out, UTIL_ERR_SYSTEM when the wait
 *   failed (a null, closed or invalid handle).
 */
WORD WINAPI ZvsUtilSemTake(HANDLE sem, DWORD timeout)
{
    return WaitForHandle(sem, timeout);
}
