/* A second tracing process for the tests:
 *   trace_peer BIT MODULE LINES THREADS TAG [READY_EVENT HOLD_EVENT]
 * initialises tracing for MODULE with BIT, then THREADS threads each trace LINES lines
 * "TAG t<thread> n<line>". With the two event names it sets READY_EVENT after
 * initialising and tracing, then waits for HOLD_EVENT before it exits, so a test can
 * keep it alive (and its marker mutex held) for as long as it needs. A run that reached
 * its end exits with PEER_COMPLETED. */
#include <stdio.h>
#include <stdlib.h>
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

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 8) {
        fprintf(stderr, "usage: trace_peer BIT MODULE LINES THREADS TAG [READY_EVENT HOLD_EVENT]\n");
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
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[6]);
        HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, argv[7]);
        if (!ready || !hold)
            return 3;
        SetEvent(ready);
        if (WaitForSingleObject(hold, 120000) != WAIT_OBJECT_0)
            return 4;
    }
    return PEER_COMPLETED;
}
