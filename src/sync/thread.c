/* Threads: thin wrappers over the system's threads. The handles are the system's own. */
#include "zvsutil.h"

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
