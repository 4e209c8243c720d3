/* The debug trace facility: settings from the registry, the viewer program and its
 * marker mutex, and time-stamped lines to the viewer's mailslot or a module log file. */
#include <string.h>
#include "zvsutil.h"

#define MODULE_NAME_SIZE   32   /* 31 characters and a terminator */
#define TRACE_PATH_SIZE    256  /* program folder, viewer, log file and mailslot paths */
#define TRACE_LINE_SIZE    2048
#define TRACE_FORMAT_LIMIT 1024 /* wvsprintfA writes at most this much, terminator included */
#define TRACE_STAMP_LENGTH 16
/* The log's write lock is one byte at 2^62, far past any data a log will ever hold, so
 * that holding it never blocks a reader of the log itself. */
#define LOG_LOCK_OFFSET_HIGH 0x40000000u

static const char COMMON_KEY[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common";
static const char DEBUG_KEY[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common\\Debug";

static const struct {
    const char *value;
    WORD bit;
} MODULE_SWITCHES[] = {
    {"ZvTrans", UTIL_DBG_ZVTRANS},   {"ZvActCmd", UTIL_DBG_ZVACTCMD},
    {"MfdActif", UTIL_DBG_MFDACTIF}, {"ZvsMgr", UTIL_DBG_ZVSMGR},
    {"ZvRpSys", UTIL_DBG_ZVRPSYS},   {"Zvornif", UTIL_DBG_ZVORNIF},
    {"Monitor", UTIL_DBG_MONITOR},   {"ZvEnum", UTIL_DBG_ZVENUM},
    {"PortMon", UTIL_DBG_PORTMON},   {"ZvPrint", UTIL_DBG_ZVPRINT},
    {"ZvornMon", UTIL_DBG_ZVORNMON}, {"ZvAdtlws", UTIL_DBG_ZVADTLWS},
    {"Netos32", UTIL_DBG_NETOS32},   {"Netsrv", UTIL_DBG_NETSRV},
};

/* One record per process, changed only by ZvsUtilDebugInitialize. No lock guards it:
 * clients initialise before their threads trace. */
static struct {
    char moduleName[MODULE_NAME_SIZE];
    BOOL enabled;
    WORD moduleMask;
    WORD level;
    BOOL viewerPresent;
    HANDLE logFile;
    /* moduleMask while enabled, else 0: lets the trace entry reject a switched-off and a
     * filtered call with one test. */
    WORD passMask;
} traceState = {"", 0, 0, 0, 0, INVALID_HANDLE_VALUE, 0};

/* Joins up to three texts into `out` of TRACE_PATH_SIZE bytes. A result that does not
 * fit is refused rather than cut, since a cut path would name some other file. */
static BOOL JoinPath(char *out, const char *a, const char *b, const char *c)
{
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    if (la + lb + lc >= TRACE_PATH_SIZE)
        return FALSE;
    memcpy(out, a, la);
    memcpy(out + la, b, lb);
    memcpy(out + la + lb, c, lc + 1);
    return TRUE;
}

/* Reads "ProgramFolder" into `folder` (TRACE_PATH_SIZE bytes). A value that is not
 * a terminated text of at most 255 characters counts as unreadable. */
static BOOL ReadProgramFolder(char *folder)
{
    HKEY key;
    BOOL ok = FALSE;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD size = TRACE_PATH_SIZE;
    if (RegQueryValueExA(key, "ProgramFolder", NULL, NULL, (BYTE *)folder, &size) == ERROR_SUCCESS) {
        if (size == 0) {
            folder[0] = '\0';
            ok = TRUE;
        } else if (folder[size - 1] == '\0') {
            ok = TRUE;
        } else if (size < TRACE_PATH_SIZE) {
            folder[size] = '\0';
            ok = TRUE;
        }
    }
    RegCloseKey(key);
    return ok;
}

/* Reads one switch as a 32-bit number; a value that cannot be read leaves `*out`. */
static void ReadSwitch(HKEY key, const char *name, DWORD *out)
{
    DWORD value = 0, size = sizeof(value);
    if (RegQueryValueExA(key, name, NULL, NULL, (BYTE *)&value, &size) == ERROR_SUCCESS)
        *out = value;
}

static void ReadDebugSwitches(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DEBUG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    ReadSwitch(key, "Zvdbwin", &value);
    traceState.enabled = (value == 1);
    value = 0;
    ReadSwitch(key, "level", &value);
    traceState.level = (WORD)(value & 0xFFFF);
    for (size_t i = 0; i < sizeof(MODULE_SWITCHES) / sizeof(MODULE_SWITCHES[0]); i++) {
        value = 0;
        ReadSwitch(key, MODULE_SWITCHES[i].value, &value);
        if (value == 1)
            traceState.moduleMask |= MODULE_SWITCHES[i].bit;
    }
    RegCloseKey(key);
}

/* Opens the module's log file for appending. Append-only access makes every write land
 * at the end of the file as it is then, so lines of several threads or processes that
 * share one log never overwrite each other. */
static HANDLE OpenLogFile(const char *folder)
{
    char path[TRACE_PATH_SIZE];
    if (!JoinPath(path, folder, "\\", traceState.moduleName) ||
        strlen(path) + 4 >= TRACE_PATH_SIZE)
        return INVALID_HANDLE_VALUE;
    strcat(path, ".log");
    HANDLE file = CreateFileA(path, FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        SetFilePointer(file, 0, NULL, FILE_END);
    return file;
}

/* Starts the viewer unless a marker mutex of this module's name exists already. The
 * mutex handle is never closed, so that no other initialisation with the same name, in
 * this process or another, starts a second viewer while this process lives. */
static void StartViewer(const char *viewerPath)
{
    HANDLE marker = CreateMutexA(NULL, FALSE, traceState.moduleName);
    (void)marker;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return;
    OutputDebugStringA("GetLastError() != ERROR_ALREADY_EXISTS");

    char commandLine[MODULE_NAME_SIZE];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memcpy(commandLine, traceState.moduleName, sizeof(commandLine));
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    memset(&process, 0, sizeof(process));
    CreateProcessA(viewerPath, commandLine, NULL, NULL, FALSE, CREATE_NEW_CONSOLE, NULL, NULL,
                   &startup, &process);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
}

/*
 * ZvsUtilDebugInitialize
 *   [I] moduleBit   the caller's module bit
 *   [I] moduleName  the caller's module name; names longer than 31 characters are cut
 * Re-reads every setting. When the module is traced, opens its log file or, with the
 * viewer program installed, starts the viewer once per marker mutex. A NULL name leaves
 * everything as it was.
 */
void WINAPI ZvsUtilDebugInitialize(WORD moduleBit, const char *moduleName)
{
    char folder[TRACE_PATH_SIZE];
    char viewerPath[TRACE_PATH_SIZE];

    if (moduleName == NULL)
        return;
    lstrcpynA(traceState.moduleName, moduleName, MODULE_NAME_SIZE);
    traceState.enabled = 0;
    traceState.viewerPresent = 0;
    traceState.moduleMask = 0;
    traceState.level = 0;
    traceState.passMask = 0;

    BOOL haveFolder = ReadProgramFolder(folder);
    if (haveFolder && JoinPath(viewerPath, folder, "\\Zvdbwin.exe", ""))
        traceState.viewerPresent = GetFileAttributesA(viewerPath) != INVALID_FILE_ATTRIBUTES;
    ReadDebugSwitches();
    traceState.passMask = traceState.enabled ? traceState.moduleMask : 0;

    if (!traceState.enabled || (traceState.moduleMask & moduleBit) == 0)
        return;

    if (!traceState.viewerPresent) {
        /* Without a program folder the log goes to the user's temporary folder, so that
         * a switched-on trace is never silently lost. */
        if (!haveFolder) {
            DWORD length = GetTempPathA(TRACE_PATH_SIZE, folder);
            if (length == 0 || length >= TRACE_PATH_SIZE) {
                traceState.logFile = INVALID_HANDLE_VALUE;
                return;
            }
            if (folder[length - 1] == '\\')
                folder[length - 1] = '\0';
        }
        traceState.logFile = OpenLogFile(folder);
        return;
    }
    StartViewer(viewerPath);
}

/* Sends one line to the module's mailslot; with nobody serving it the line is lost. */
static void SendToViewer(const char *line, DWORD length)
{
    char name[TRACE_PATH_SIZE];
    DWORD written;
    wsprintfA(name, "\\\\.\\mailslot\\Zvdbwin\\%s", traceState.moduleName);
    HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (slot == INVALID_HANDLE_VALUE)
        return;
    WriteFile(slot, line, length, &written, NULL);
    CloseHandle(slot);
}

/* Appends one line to the log as one write. The handle is append-only, which on Windows
 * alone makes concurrent writers safe; some platforms (Wine among them) emulate append
 * with a size query followed by a positioned write, and two writers racing between the
 * two lose a line. The exclusive byte-range lock makes the pair atomic for every thread
 * and process that shares the log. A failed lock still writes: a rare lost line is better
 * than a certain one. */
static void AppendToLog(HANDLE file, const char *line, DWORD length)
{
    OVERLAPPED lockRange;
    DWORD written;
    memset(&lockRange, 0, sizeof(lockRange));
    lockRange.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
    BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange);
    WriteFile(file, line, length, &written, NULL);
    if (locked)
        UnlockFileEx(file, 0, 1, 0, &lockRange);
}

/* Builds and writes one line. Kept out of line so that the exported entry, which most
 * calls leave at its first tests, carries none of these buffers in its frame: a frame
 * this large needs a stack probe on entry, which would cost every filtered call. */
static __attribute__((noinline, cold)) void WriteLine(const char *format, va_list args)
{
    char line[TRACE_LINE_SIZE];
    char message[TRACE_LINE_SIZE];
    SYSTEMTIME now;

    GetLocalTime(&now);
    wsprintfA(line, "[%2d:%02d:%02d.%03d]: ", now.wHour, now.wMinute, now.wSecond,
              now.wMilliseconds);
    message[0] = '\0';
    wvsprintfA(message, format, args);
    /* The formatter stops at its 1024-byte limit; whatever it did with the last byte,
     * the message is what fits in front of a terminator there. */
    message[TRACE_FORMAT_LIMIT - 1] = '\0';
    size_t messageLength = strlen(message);
    memcpy(line + TRACE_STAMP_LENGTH, message, messageLength);
    DWORD length = (DWORD)(TRACE_STAMP_LENGTH + messageLength);

    if (traceState.viewerPresent)
        SendToViewer(line, length);
    else if (traceState.logFile != INVALID_HANDLE_VALUE)
        AppendToLog(traceState.logFile, line, length);
}

/*
 * ZvsUtilDebugTrace
 *   [I] moduleBits  mask of the modules the line belongs to
 *   [I] lineLevel   the line's level; lines below the configured level are dropped
 *   [I] format      wsprintf format and its arguments
 * Writes "[hh:mm:ss.mmm]: " and the message, cut to 1023 characters, as one write.
 */
void WINAPIV ZvsUtilDebugTrace(WORD moduleBits, WORD lineLevel, const char *format, ...)
{
    /* The switched-off and filtered paths leave here, before the clock or the
     * formatter is touched: programs trace freely in their hot paths. */
    if ((traceState.passMask & moduleBits) == 0 || lineLevel < traceState.level)
        return;

    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}
