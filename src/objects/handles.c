/* The process-wide handle table: its making and ending, and the exported operations,
 * which lock with the library's mutex and leave the arithmetic to handle_core.c. */
#include "zvsutil.h"
#include "handle_unlocked.h"

/* Making and ending the table take no lock: callers do both from one thread, before
 * any other thread uses handles and after all have stopped. */
static HandleTable handleTable;
/* 64 bits, so that no run of initialisations can wrap it back to 0 and make a second table. */
static uint64_t handleInitCount;
static HANDLE handleMutex;

/*
 * ZvsUtilInitializeHandleFuncs
 *   [I] size  slots wanted: 0 gives 4096; any other value is halved, dropping any
 *             remainder, while it is 8192 or more
 * RETURNS
 *   1 when this call made the table or an earlier call's count is still open.
 *   0 when this call had to make the table and could not. Every call, either way,
 *   needs its own ZvsUtilShutdownHandleFuncs.
 */
WORD WINAPI ZvsUtilInitializeHandleFuncs(WORD size)
{
    if (handleInitCount++ > 0)
        return 1;
    WORD capacity = HandleCapacityFor(size);
    HandleSlot *slots = ZvsUtilMemAlloc(1, (DWORD)capacity * sizeof(HandleSlot));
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

/*
 * ZvsUtilShutdownHandleFuncs
 * RETURNS
 *   Nothing. Matches one ZvsUtilInitializeHandleFuncs; the last one frees the table
 *   and drops every handle still in it. Without an open count it does nothing.
 */
void WINAPI ZvsUtilShutdownHandleFuncs(void)
{
    if (handleInitCount == 0)
        return;
    if (--handleInitCount > 0)
        return;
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

/*
 * ZvsUtilNewHandle
 *   [I] param  the caller's value for the handle; 0 is allowed
 * RETURNS
 *   Success: a new nonzero handle.
 *   Failure: 0, when no table exists or every slot is occupied.
 */
DWORD WINAPI ZvsUtilNewHandle(DWORD param)
{
    return ChangeLocked(HandleTableIssue, param);
}

/*
 * ZvsUtilCheckHandle
 *   [I] handle  a handle from ZvsUtilNewHandle
 * RETURNS
 *   The handle's param; 0 when the handle is not in the table (or its param is 0).
 *   Takes no lock.
 */
DWORD WINAPI ZvsUtilCheckHandle(DWORD handle)
{
    return HandleTableParam(&handleTable, handle);
}

/*
 * ZvsUtilDeleteHandle
 *   [I] handle  a handle from ZvsUtilNewHandle
 * RETURNS
 *   The param the handle had; 0 when the handle is not in the table.
 */
DWORD WINAPI ZvsUtilDeleteHandle(DWORD handle)
{
    return ChangeLocked(HandleTableRelease, handle);
}

/*
 * ZvsUtilGetHandleByParam
 *   [I] param  the value sought
 * RETURNS
 *   The handle in the lowest-numbered slot whose param is `param` (slot order, not
 *   age); 0 when there is none. Takes no lock.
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
