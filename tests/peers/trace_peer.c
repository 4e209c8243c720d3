/* A second tracing process for the tests:
 *   trace_peer BIT MODULE LINES THREADS TAG [READY_EVENT HOLD_EVENT]
 * initialises tracing for MODULE with BIT, then THREADS threads each trace LINES lines
 * "TAG t<thread> n<line>". With the two event names it sets READY_EVENT after
 * initialising and tracing, then waits for HOLD_EVENT before it exits, so a test can
 * keep it alive (and its marker mutex held) for as long as it needs.
 *   trace_peer --lock FILE READY_EVENT HOLD_EVENT
 * plays a process that may only read a log: it opens FILE for reading, takes an
 * exclusive lock over everything from the library's lock byte on, sets READY_EVENT and
 * holds the lock until HOLD_EVENT is set.
 * A run of either kind that reached its end exits with PEER_COMPLETED. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "peer.h"
#include "zvsutil.h"

static WORD moduleBit;
static int lineCount;
static const char *tag;

static DWORD WINAPI TraceLines(void *param)
{
    int thread = (int)(INT_PTR)param;
    for (int i = 0; i < lineCount; i++)
        ZvsUtilDebugTrace(moduleBit, 1, "%s t%d n%d\n", tag, thread, i);
    return 0;
}

/* Waits for HOLD_EVENT after setting READY_EVENT; 0 when the hold was released. */
static int HandShake(const char *readyName, const char *holdName)
{
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, holdName);
    if (!ready || !hold)
        return 3;
    SetEvent(ready);
    if (WaitForSingleObject(hold, 120000) != WAIT_OBJECT_0)
        return 4;
    return 0;
}

static int HoldLogLock(const char *path, const char *readyName, const char *holdName)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 5;
    /* The library locks one byte at 2^62 for each line; this covers it and all above. */
    OVERLAPPED range;
    memset(&range, 0, sizeof(range));
    range.OffsetHigh = 0x40000000u;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0x3FFFFFFFu,
                    &range))
        return 6;
    int result = HandShake(readyName, holdName);
    UnlockFileEx(file, 0, 0xFFFFFFFFu, 0x3FFFFFFFu, &range);
    CloseHandle(file);
    return result == 0 ? (int)PEER_COMPLETED : result;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--lock") == 0)
        return HoldLogLock(argv[2], argv[3], argv[4]);
    if (argc != 6 && argc != 8) {
        fprintf(stderr, "usage: trace_peer BIT MODULE LINES THREADS TAG [READY_EVENT HOLD_EVENT]\n"
                        "       trace_peer --lock FILE READY_EVENT HOLD_EVENT\n");
        return 2;
    }
    moduleBit = (WORD)strtoul(argv[1], NULL, 0);
    lineCount = atoi(argv[3]);
    int threadCount = atoi(argv[4]);
    tag = argv[5];
    if (threadCount < 1 || threadCount > 64)
        return 2;

    ZvsUtilDebugInitialize(moduleBit, argv[2]);
    HANDLE threads[64];
    for (int t = 0; t < threadCount; t++)
        threads[t] = CreateThread(NULL, 0, TraceLines, (void *)(INT_PTR)t, 0, NULL);
    WaitForMultipleObjects((DWORD)threadCount, threads, TRUE, INFINITE);
    for (int t = 0; t < threadCount; t++)
        CloseHandle(threads[t]);

    if (argc == 8) {
        int held = HandShake(argv[6], argv[7]);
        if (held != 0)
            return held;
    }
    return PEER_COMPLETED;
}
