/* Zero-filled memory from the system's global heap, with traced failures, and the
 * millisecond clock. Every record the library makes comes from here. */
#include "zvsutil.h"

/*
 * ZvsUtilMemAlloc
 *   [I] reserved  has no effect; the library's own calls pass 1
 *   [I] size      number of bytes
 * RETURNS
 *   Success: a fixed block of `size` bytes, every byte 0.
 *   Failure: NULL, after a level-1 trace line for every module.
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

/*
 * ZvsUtilMemFree
 *   [I] block  a block from ZvsUtilMemAlloc
 * RETURNS
 *   1 when the block was released; 0 when the system refused, after a trace line.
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

/* Returns the system's tick count unchanged; it wraps to 0 after about 49.7 days. */
DWORD WINAPI ZvsUtilGetTime(void)
{
    return GetTickCount();
}
