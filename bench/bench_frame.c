/* Benchmarks of the frame: the cost of a trace call that does not pass, against an empty
 * call into a DLL, and traced lines per second into a log file, against a bare WriteFile
 * of the same line on an append-only handle. */
#include <stdio.h>
#include <string.h>
#include "bench.h"
#include "zvsutil.h"

static const char COMMON_KEY[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common";
/* Subkey of COMMON_KEY. The trace switches are written here, while the log folder goes into the
   parent key. */
static const char DEBUG_KEY[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common\\Debug";
/* After the bracketed prefix this is the text that TracedLines gets by formatting 12345, so both
   sides write the same message. Writers pass sizeof(LINE) - 1 to leave out the terminating null. */
static const char LINE[] = "[12:34:56.789]: benchmark line 12345 of the log\n";

static void SetDword(const char *path, const char *name, DWORD value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(value));
        RegCloseKey(key);
    }
}

static void SetFolder(const char *folder)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) == ERROR_SUCCESS) {
        /* The size of a REG_SZ value counts its terminating null, hence the + 1. */
        RegSetValueExA(key, "ProgramFolder", 0, REG_SZ, (const BYTE *)folder, (DWORD)strlen(folder) + 1);
        RegCloseKey(key);
    }
}

/* The baseline passes two small integers, a format and one int, as TraceCalls does, so the two
   loops differ only in the function called. */
static void EmptyCalls(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        BenchEmptyVariadic(0x0100, 1, "value %d\n", (int)i);
}

/* main changes these between measurements, so that the one body TraceCalls serves every case in
   which a trace writes nothing. */
static WORD traceBits, traceLevel;

static void TraceCalls(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        ZvsUtilDebugTrace(traceBits, traceLevel, "value %d\n", (int)i);
}

static HANDLE bareLog;

static void BareWrites(void *context, DWORD n)
{
    (void)context;
    DWORD written;
    for (DWORD i = 0; i < n; i++)
        WriteFile(bareLog, LINE, sizeof(LINE) - 1, &written, NULL);
}

/* The same write under the byte-range lock that the library takes for each line. */
static void LockedWrites(void *context, DWORD n)
{
    (void)context;
    DWORD written;
    for (DWORD i = 0; i < n; i++) {
        OVERLAPPED range;
        memset(&range, 0, sizeof(range));
        /* Puts the locked byte at offset 2^62 (0x40000000 times 2^32), far beyond the data of the
           log. A range past the end of a file may be locked, so the lock orders the writers
           without covering any line. */
        range.OffsetHigh = 0x40000000u;
        LockFileEx(bareLog, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range);
        WriteFile(bareLog, LINE, sizeof(LINE) - 1, &written, NULL);
        UnlockFileEx(bareLog, 0, 1, 0, &range);
    }
}

static void TracedLines(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        ZvsUtilDebugTrace(UTIL_DBG_ZVSMGR, 1, "benchmark line %d of the log\n", 12345);
}

int main(void)
{
    const DWORD calls = 20000000, lines = 20000;
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    lstrcatA(folder, "zvsbench");
    CreateDirectoryA(folder, NULL);

    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlo\\RovuzoRUR1");
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, "BenchOff");
    BenchHeader("tracing: calls that write nothing, and lines into the log");
    double empty = BenchBestNs(EmptyCalls, NULL, calls, 5);
    /* All module bits and a high level are passed, so that tracing being off is what stops these
       calls. */
    traceBits = UTIL_DBG_ALL;
    traceLevel = 9;
    BenchRow("trace, tracing off (vs empty DLL call)", BenchBestNs(TraceCalls, NULL, calls, 5), "ns", empty, "<= 1.5x");

    SetFolder(folder);
    SetDword(DEBUG_KEY, "Zvdbwin", 1);
    SetDword(DEBUG_KEY, "ZvsMgr", 1);
    /* With the threshold at 3, the two cases below each fail on one test: level 5 is high enough
       but its module is not switched on, then the module is on but level 2 is too low. */
    SetDword(DEBUG_KEY, "level", 3);
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, "BenchTrace");
    traceBits = UTIL_DBG_PORTMON;
    traceLevel = 5;
    BenchRow("trace, module does not pass (vs empty call)", BenchBestNs(TraceCalls, NULL, calls, 5), "ns", empty, "<= 1.5x");
    traceBits = UTIL_DBG_ZVSMGR;
    traceLevel = 2;
    BenchRow("trace, level does not pass (vs empty call)", BenchBestNs(TraceCalls, NULL, calls, 5), "ns", empty, "<= 1.5x");

    /* Lowers the threshold so that the level 1 lines of TracedLines pass. The settings are written
       before the initialise call that follows them. */
    SetDword(DEBUG_KEY, "level", 0);
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, "BenchTrace");
    wsprintfA(path, "%s\\bare.log", folder);
    /* Append access without FILE_WRITE_DATA makes each write land at the end of the file, and the
       read access satisfies LockFileEx. */
    bareLog = CreateFileA(path, FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    /* Turns nanoseconds per line into lines per second: 5000 ns gives 200000, which is shown as
       200 k/s. */
    double bare = 1e9 / BenchBestNs(BareWrites, NULL, lines, 5);
    double traced = 1e9 / BenchBestNs(TracedLines, NULL, lines, 5);
    double locked = 1e9 / BenchBestNs(LockedWrites, NULL, lines, 5);
    BenchRow("lines/s into the log (vs bare WriteFile)", traced / 1000.0, "k/s", bare / 1000.0, ">= 0.7x");
    BenchRow("lines/s into the log (vs locked WriteFile)", traced / 1000.0, "k/s", locked / 1000.0, "");
    CloseHandle(bareLog);

    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlo\\RovuzoRUR1");
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, "BenchOff");
    return 0;
}
