/* The system's own threads, semaphores and mutexes behind the library's names: thin
 * wrappers, and the one wait that semaphores and mutexes share.
 * The handles are the system's; the library keeps no record of them. The message queue
 * and the zero-copy buffer, which are built on these, have files of their own. */
#include "sync/sync.h"

/* ---- Threads --------------------------------------------------------------------- */

/*
 * ZvsUtilThreadCreate
 *   [I] start  the thread's start routine
 *   [I] param  handed to the start routine unchanged
 * RETURNS
 *   Success: the handle of the new thread, which is already running.
 *   Failure: NULL.
 */
HANDLE WINAPI ZvsUtilThreadCreate(LPTHREAD_START_ROUTINE start, void *param)
{
    DWORD threadId;

    return CreateThread(NULL, 0, start, param, 0, &threadId);
}

/*
 * ZvsUtilThreadCreateEx
 *   [I] start   the thread's start routine
 *   [I] param   handed to the start routine unchanged
 *   [I] unused  accepted for the callers that pass it; it has no effect
 * RETURNS
 *   As ZvsUtilThreadCreate.
 */
HANDLE WINAPI ZvsUtilThreadCreateEx(LPTHREAD_START_ROUTINE start, void *param, DWORD unused)
{
    (void)unused;
    return ZvsUtilThreadCreate(start, param);
}

/*
 * ZvsUtilThreadDestroy
 *   [I] thread  a thread handle
 * Gives up the caller's handle only: the thread neither stops nor is waited for.
 * RETURNS
 *   UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilThreadDestroy(HANDLE thread)
{
    return CloseHandle(thread) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/*
 * ZvsUtilThreadRelinquish
 *   [I] milliseconds  how long to sleep; 0 gives up the rest of the time slice
 * RETURNS
 *   UTIL_OK, always.
 */
WORD WINAPI ZvsUtilThreadRelinquish(DWORD milliseconds)
{
    Sleep(milliseconds);
    return UTIL_OK;
}

/* ---- The wait of semaphores and mutexes ------------------------------------------ */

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

/* ---- Semaphores ------------------------------------------------------------------ */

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

/* ---- Mutexes --------------------------------------------------------------------- */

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
