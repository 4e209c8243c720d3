/* The process-wide handle table: its making and ending, and the exported operations,
 * which lock with the library's mutex and leave the arithmetic to handle_core.cpp. */
#include "zvsutil.h"
#include "handle_unlocked.h"

/* Making and ending the table take no lock: callers do both from one thread, before
 * any other thread uses handles and after all have stopped. */
static HandleTable handleTable;
/* 64 bits, so that no run of initialisations can wrap it back to 0 and make a second table. */
static uint64_t handleInitCount;
static HANDLE handleMutex;

/***********************************************************************
 *      ZvsUtilInitializeHandleFuncs
 *
 * Makes the process's table on the first call; every call opens one count.
 *
 * PARAMS
 *  size [I] Slots wanted, as HandleCapacityFor takes it.
 *
 * RETURNS
 *  Success: 1, when this call made the table or the count was already open.
 *  Failure: 0, when the table or its mutex could not be made. The count stays open
 *           either way and needs its own ZvsUtilShutdownHandleFuncs.
 */
WORD WINAPI ZvsUtilInitializeHandleFuncs(WORD size)
{
    if (handleInitCount++ > 0)
        return 1;
    WORD capacity = HandleCapacityFor(size);
    HandleSlot *slots = (HandleSlot *)ZvsUtilMemAlloc(1, (DWORD)capacity * sizeof(HandleSlot));
    if (slots == NULL)
        return 0;
    HandleTableReset(&handleTable, slots, capacity);
    handleMutex = ZvsUtilMutexCreate();
    if (handleMutex == NULL) {
        ZvsUtilMemFree(slots);
        handleTable.slots = NULL;
        return 0;
    }
    return 1;
}

/***********************************************************************
 *      ZvsUtilShutdownHandleFuncs
 *
 * Closes one count; the last frees the table and its mutex.
 *
 * RETURNS
 *  Nothing. Without an open count it does nothing.
 */
void WINAPI ZvsUtilShutdownHandleFuncs(void)
{
    if (handleInitCount == 0)
        return;
    if (--handleInitCount > 0)
        return;
    /* The table is gone whatever the frees answer: there is no result to report a
     * failure in, and a failed free of the slots is traced by the allocator. */
    if (handleTable.slots != NULL) {
        ZvsUtilMemFree(handleTable.slots);
        handleTable.slots = NULL;
    }
    handleTable.capacity = 0;
    if (handleMutex != NULL) {
        ZvsUtilMutexDestroy(handleMutex);
        handleMutex = NULL;
    }
}

/* Runs one change of the slots under the table's mutex, waiting without limit. The
 * results of the take and the release are not examined: with the table made, its
 * mutex exists and belongs to nobody but the library. */
static DWORD ChangeLocked(uint32_t (*change)(HandleTable *table, uint32_t value), DWORD value)
{
    if (handleTable.slots == NULL)
        return 0;
    ZvsUtilMutexTake(handleMutex, UTIL_WAIT_FOREVER);
    DWORD result = change(&handleTable, value);
    ZvsUtilMutexRelease(handleMutex);
    return result;
}

/***********************************************************************
 *      ZvsUtilNewHandle
 *
 * Issues a handle under the table's mutex.
 *
 * PARAMS
 *  param [I] The caller's value for the handle; 0 is allowed.
 *
 * RETURNS
 *  Success: the new handle, never 0.
 *  Failure: 0, when no table exists or every slot is occupied.
 */
DWORD WINAPI ZvsUtilNewHandle(DWORD param)
{
    return ChangeLocked(HandleTableIssue, param);
}

/***********************************************************************
 *      ZvsUtilCheckHandle
 *
 * The param of a handle, read without the lock (handle_unlocked.h).
 *
 * PARAMS
 *  handle [I] A handle from ZvsUtilNewHandle.
 *
 * RETURNS
 *  The param; 0 when the handle is not in the table.
 */
DWORD WINAPI ZvsUtilCheckHandle(DWORD handle)
{
    return HandleTableParam(&handleTable, handle);
}

/***********************************************************************
 *      ZvsUtilDeleteHandle
 *
 * Frees a handle's slot under the table's mutex.
 *
 * PARAMS
 *  handle [I] A handle from ZvsUtilNewHandle.
 *
 * RETURNS
 *  The param the handle had; 0 when it is not in the table.
 */
DWORD WINAPI ZvsUtilDeleteHandle(DWORD handle)
{
    return ChangeLocked(HandleTableRelease, handle);
}

/***********************************************************************
 *      ZvsUtilGetHandleByParam
 *
 * Scans the slots in order without the lock (handle_unlocked.h).
 *
 * PARAMS
 *  param [I] The value sought.
 *
 * RETURNS
 *  The handle in the lowest-numbered slot holding `param`; 0 when there is none.
 */
DWORD WINAPI ZvsUtilGetHandleByParam(DWORD param)
{
    return HandleTableByParam(&handleTable, param);
}

#ifdef ZVS_HANDLE_TEST_HOOKS
/* Test programs that compile this file into themselves set the counter directly, to
 * reach its wrap without four billion calls, and reach the slots, to leave one as a
 * writer leaves it between its two stores. The DLL is never built with this. */
void SetHandleCounter(DWORD counter)
{
    handleTable.counter = counter;
}

HandleSlot *GetHandleSlots(void)
{
    return handleTable.slots;
}
#endif
