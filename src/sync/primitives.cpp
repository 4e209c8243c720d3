/* The system's own threads, semaphores and mutexes behind the library's names: thin
 * wrappers, and the one wait that semaphores and mutexes share.
 * The handles are the system's; the library keeps no record of them. The message queue
 * and the zero-copy buffer, which are built on these, have files of their own. */
#include "sync/sync.h"

/* ---- Threads --------------------------------------------------------------------- */

/***********************************************************************
 *      ZvsUtilThreadCreate
 *
 * Starts a thread at once, with the default stack.
 *
 * PARAMS
 *  start [I] The thread's start routine.
 *  param [I] Handed to the start routine unchanged.
 *
 * RETURNS
 *  Success: the thread's handle.
 *  Failure: NULL.
 */
HANDLE WINAPI ZvsUtilThreadCreate(LPTHREAD_START_ROUTINE start, void *param)
{
    /* Nobody needs the thread's id, but the 9x family fails the call without somewhere
     * to put it. */
    DWORD threadId;

    return CreateThread(NULL, 0, start, param, 0, &threadId);
}

/***********************************************************************
 *      ZvsUtilThreadCreateEx
 *
 * ZvsUtilThreadCreate with a third argument that callers pass.
 *
 * PARAMS
 *  start  [I] The thread's start routine.
 *  param  [I] Handed to the start routine unchanged.
 *  unused [I] Accepted for the callers that pass it; it has no effect.
 *
 * RETURNS
 *  As ZvsUtilThreadCreate.
 */
HANDLE WINAPI ZvsUtilThreadCreateEx(LPTHREAD_START_ROUTINE start, void *param, DWORD unused)
{
    (void)unused;
    return ZvsUtilThreadCreate(start, param);
}

/***********************************************************************
 *      ZvsUtilThreadDestroy
 *
 * Closes the caller's handle only: the thread neither stops nor is waited for.
 *
 * PARAMS
 *  thread [I] A thread handle.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilThreadDestroy(HANDLE thread)
{
    return CloseHandle(thread) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/***********************************************************************
 *      ZvsUtilThreadRelinquish
 *
 * Sleeps; 0 gives up the rest of the time slice.
 *
 * PARAMS
 *  milliseconds [I] How long to sleep.
 *
 * RETURNS
 *  UTIL_OK, always: a sleep cannot fail.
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

/***********************************************************************
 *      ZvsUtilSemCreate
 *
 * Makes an unnamed semaphore whose count starts at 0.
 *
 * PARAMS
 *  maxCount [I] The highest count the semaphore can reach.
 *
 * RETURNS
 *  Success: the semaphore's handle.
 *  Failure: NULL.
 */
HANDLE WINAPI ZvsUtilSemCreate(DWORD maxCount)
{
    return CreateSemaphoreA(NULL, 0, (LONG)maxCount, NULL);
}

/***********************************************************************
 *      ZvsUtilSemDestroy
 *
 * Closes a semaphore handle.
 *
 * PARAMS
 *  sem [I] A semaphore handle.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilSemDestroy(HANDLE sem)
{
    return CloseHandle(sem) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/***********************************************************************
 *      ZvsUtilSemSignal
 *
 * Raises the count by one.
 *
 * PARAMS
 *  sem [I] A semaphore handle.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_SYSTEM when the system refuses (among others at the maximum
 *  count, which then stays).
 */
WORD WINAPI ZvsUtilSemSignal(HANDLE sem)
{
    return ReleaseSemaphore(sem, 1, NULL) ? UTIL_OK : UTIL_ERR_SYSTEM;
}

/***********************************************************************
 *      ZvsUtilSemTake
 *
 * Lowers the count by one, waiting while it is 0.
 *
 * PARAMS
 *  sem     [I] A semaphore handle.
 *  timeout [I] Milliseconds; UTIL_WAIT_FOREVER waits without limit, 0 only tests.
 *
 * RETURNS
 *  What WaitForHandle returns: UTIL_OK, UTIL_ERR_TIMEOUT or UTIL_ERR_SYSTEM.
 */
WORD WINAPI ZvsUtilSemTake(HANDLE sem, DWORD timeout)
{
    return WaitForHandle(sem, timeout);
}

/* ---- Mutexes --------------------------------------------------------------------- */

/***********************************************************************
 *      ZvsUtilMutexCreate
 *
 * Makes an unnamed mutex that nobody owns.
 *
 * RETURNS
 *  Success: the mutex's handle.
 *  Failure: NULL.
 */
HANDLE WINAPI ZvsUtilMutexCreate(void)
{
    return CreateMutexA(NULL, FALSE, NULL);
}

/***********************************************************************
 *      ZvsUtilMutexDestroy
 *
 * Closes a mutex handle.
 *
 * PARAMS
 *  mutex [I] A mutex handle.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_CLOSE_FAILED when the system refuses to close the handle.
 */
WORD WINAPI ZvsUtilMutexDestroy(HANDLE mutex)
{
    return CloseHandle(mutex) ? UTIL_OK : UTIL_ERR_CLOSE_FAILED;
}

/***********************************************************************
 *      ZvsUtilMutexTake
 *
 * Takes a mutex; the system's mutexes are recursive for their owner.
 *
 * PARAMS
 *  mutex   [I] A mutex handle.
 *  timeout [I] Milliseconds; UTIL_WAIT_FOREVER waits without limit, 0 only tests.
 *
 * RETURNS
 *  What WaitForHandle returns: UTIL_OK (also for an abandoned mutex),
 *  UTIL_ERR_TIMEOUT or UTIL_ERR_SYSTEM.
 */
WORD WINAPI ZvsUtilMutexTake(HANDLE mutex, DWORD timeout)
{
    return WaitForHandle(mutex, timeout);
}

/***********************************************************************
 *      ZvsUtilMutexRelease
 *
 * Releases a mutex once.
 *
 * PARAMS
 *  mutex [I] A mutex handle that the calling thread owns.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_SYSTEM when the system refuses (the caller is not the owner).
 */
WORD WINAPI ZvsUtilMutexRelease(HANDLE mutex)
{
    return ReleaseMutex(mutex) ? UTIL_OK : UTIL_ERR_SYSTEM;
}
