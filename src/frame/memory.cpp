/* Zero-filled memory from the system's global heap, with traced failures, and the
 * millisecond clock. Every record the library makes comes from here. */
#include "zvsutil.h"

/***********************************************************************
 *      ZvsUtilMemAlloc
 *
 * Allocates a fixed, zero-filled block from the global heap.
 *
 * PARAMS
 *  reserved [I] No effect; the library's own calls pass 1.
 *  size     [I] Bytes wanted.
 *
 * RETURNS
 *  Success: the block.
 *  Failure: NULL, after a level-1 trace line for every module.
 */
void *WINAPI ZvsUtilMemAlloc(DWORD reserved, DWORD size)
{
    void *block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    (void)reserved;
    if (block == NULL) {
        ZvsUtilDebugTrace(UTIL_DBG_ALL, 1,
                          "********** MEMORY ERROR! GlobalAlloc(). GetLastErr(%d) *********\n",
                          (int)GetLastError());
    }
    return block;
}

/***********************************************************************
 *      ZvsUtilMemFree
 *
 * Releases a block from ZvsUtilMemAlloc.
 *
 * PARAMS
 *  block [I] The block.
 *
 * RETURNS
 *  Success: 1.
 *  Failure: 0, after a level-1 trace line.
 */
BOOL WINAPI ZvsUtilMemFree(void *block)
{
    if (GlobalFree(block) == NULL)
        return 1;
    /* Fetch the error before the trace call, which makes system calls of its own. */
    DWORD error = GetLastError();
    ZvsUtilDebugTrace(UTIL_DBG_ALL, 1,
                      "********** MEMORY ERROR! GlobalFree(%x). GetLastErr(%d) *********\n",
                      (unsigned)(UINT_PTR)block, (int)error);
    return 0;
}

/***********************************************************************
 *      ZvsUtilGetTime
 *
 * The system's tick count, unchanged; it wraps after about 49.7 days.
 *
 * RETURNS
 *  The milliseconds since the system started, modulo 2^32.
 */
DWORD WINAPI ZvsUtilGetTime(void)
{
    return GetTickCount();
}
