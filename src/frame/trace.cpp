/* The debug trace facility: settings from the registry, the viewer program and its
 * marker mutex, and time-stamped lines to the viewer's mailslot or a module log file. */
#include <string.h>
#include "zvsutil.h"
#include "debug_names.h"

#define MODULE_NAME_SIZE   DEBUG_NAME_SIZE
#define TRACE_PATH_SIZE    256  /* program folder, viewer, log file and mailslot paths */
#define TRACE_LINE_SIZE    2048
#define TRACE_FORMAT_LIMIT 1024 /* wvsprintfA writes at most this much, terminator included */
#define TRACE_STAMP_LENGTH 16
/* The log's write lock is one byte at 2^62, far past any data a log will ever hold, so
 * that holding it never blocks a reader of the log itself. */
#define LOG_LOCK_OFFSET_HIGH 0x40000000u
/* How long a line waits for another writer to let go (of the log's lock, or of a
 * mailslot that it opened unshared) before it goes on without, and how many of the first
 * retries only yield the processor. Writers of the suite hold either for one write, far
 * below this; only a process that keeps them makes a line wait this long. */
#define TRACE_WAIT_MS      100
#define TRACE_WAIT_YIELDS  16
/* After a wait has run out, how long the same output is tried only once per line. Any
 * reader of the log can keep its lock and any process can hold a mailslot, so a wait per
 * line would let them slow every tracing program down to ten lines a second. This way
 * such a holder costs one wait in every window, 2 % of a program's time, and a lock that
 * is let go is in force again within the window. */
#define TRACE_BACK_OFF_MS  5000
/* The turn among this process's threads at the log is waited for longer than one thread
 * waits for the log's lock, so that a thread behind one that waits never gives up first. */
#define LOG_TURN_WAIT_MS   (2 * TRACE_WAIT_MS)
/* Module names whose marker mutex this process holds, each by one handle. */
#define MARKER_NAMES_MAX   16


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
    /* The path logFile was opened with, so that initialising again with the same path
     * keeps the open handle instead of piling up another one. */
    char logPath[TRACE_PATH_SIZE];
} traceState = {"", 0, 0, 0, 0, INVALID_HANDLE_VALUE, 0, ""};

/* The marker mutexes this process holds, by their names. Each handle stays open for the
 * life of the process; the names let later initialisations know the marker exists
 * without opening it once more. */
static struct {
    char names[MARKER_NAMES_MAX][MODULE_NAME_SIZE];
    int count;
} markers;

/* One output's memory of a wait that ran out: while `backingOff` is set, lines made
 * within TRACE_BACK_OFF_MS of `since` try it once and do not wait. */
typedef struct Patience {
    volatile LONG backingOff;
    volatile DWORD since;
} Patience;

/* The log handle's lock, the mailslot's sharing, and the turn among this process's
 * threads at the log. logLock starts afresh with each log handle opened. */
static Patience logLock, slotSharing, logTurn;
/* Set while one of this process's threads writes to the log: see AppendToLog. */
static volatile LONG logTurnTaken;

typedef enum { ATTEMPT_DONE, ATTEMPT_AGAIN, ATTEMPT_FAILED } AttemptResult;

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

/* Takes `name` as the module name, cut to whole characters of at most 31 bytes. The name
 * becomes part of a file path, a mailslot name and a mutex name, so a name that could
 * reach outside them, or that the system would take for another module's, is refused. */
static BOOL TakeModuleName(const char *name)
{
    char kept[MODULE_NAME_SIZE];
    if (KeepModuleName(name, kept) != NULL)
        return FALSE;
    memcpy(traceState.moduleName, kept, sizeof(kept));
    return TRUE;
}

/* Reads "ProgramFolder" into `folder` (TRACE_PATH_SIZE bytes). A value that is not
 * a terminated text of at most 255 characters, or not an absolute path, counts as
 * unreadable. */
static BOOL ReadProgramFolder(char *folder)
{
    HKEY key;
    BOOL ok = FALSE;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DEBUG_COMMON_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD size = TRACE_PATH_SIZE;
    if (RegQueryValueExA(key, DEBUG_FOLDER_VALUE, NULL, NULL, (BYTE *)folder, &size) == ERROR_SUCCESS) {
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
    return ok && ProgramFolderProblem(folder) == NULL;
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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DEBUG_SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    ReadSwitch(key, DEBUG_MASTER_VALUE, &value);
    traceState.enabled = (value == 1);
    value = 0;
    ReadSwitch(key, DEBUG_LEVEL_VALUE, &value);
    traceState.level = (WORD)(value & 0xFFFF);
    for (size_t i = 0; i < DEBUG_SWITCH_COUNT; i++) {
        value = 0;
        ReadSwitch(key, DEBUG_SWITCHES[i].name, &value);
        if (value == 1)
            traceState.moduleMask |= DEBUG_SWITCHES[i].bit;
    }
    RegCloseKey(key);
}

/* Opens the module's log file for appending into `logFile`. Append-only access makes
 * every write land at the end of the file as it is then, so lines of several threads or
 * processes that share one log never overwrite each other. The log already open at the
 * same path stays in use. A log open at another path is not closed: another thread may be
 * writing through its handle at this moment. */
static void UseLogFile(const char *folder)
{
    char path[TRACE_PATH_SIZE];
    if (!JoinPath(path, folder, "\\", traceState.moduleName) ||
        strlen(path) + 4 >= TRACE_PATH_SIZE) {
        traceState.logFile = INVALID_HANDLE_VALUE;
        return;
    }
    strcat(path, ".log");
    if (traceState.logFile != INVALID_HANDLE_VALUE && strcmp(path, traceState.logPath) == 0)
        return;
    HANDLE file = CreateFileA(path, FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, NULL, FILE_END);
        memcpy(traceState.logPath, path, sizeof(path));
        logLock.backingOff = 0;
    }
    traceState.logFile = file;
}

static BOOL HoldsMarker(const char *name)
{
    for (int i = 0; i < markers.count; i++) {
        if (strcmp(markers.names[i], name) == 0)
            return TRUE;
    }
    return FALSE;
}

/* Starts the viewer unless the marker mutex of this module exists already. The mutex
 * handle is never closed, so that no other initialisation of the module, in this process
 * or another, starts a second viewer while this process lives; one handle per marker is
 * enough for that. A name that cannot be made a mutex (another kind of object has it, or
 * its owner shuts this account out) says nothing about a viewer, and none is started. */
static void StartViewer(const char *viewerPath)
{
    char markerName[MODULE_NAME_SIZE];
    ModuleMarkerName(traceState.moduleName, markerName);
    if (HoldsMarker(markerName))
        return;
    SetLastError(ERROR_SUCCESS);
    HANDLE marker = CreateMutexA(NULL, FALSE, markerName);
    if (marker == NULL)
        return;
    BOOL existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (markers.count < MARKER_NAMES_MAX) {
        memcpy(markers.names[markers.count], markerName, MODULE_NAME_SIZE);
        markers.count++;
    } else if (existed) {
        /* With no room to remember the name, only the handle that made the mutex is
         * kept, so that later initialisations do not pile up handles to it. */
        CloseHandle(marker);
    }
    if (existed)
        return;
    OutputDebugStringA("GetLastError() != ERROR_ALREADY_EXISTS");

    char commandLine[MODULE_NAME_SIZE];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memcpy(commandLine, traceState.moduleName, sizeof(commandLine));
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    memset(&process, 0, sizeof(process));
    /* A viewer that does not start leaves the lines unseen, not the program stopped;
     * the handles stay null then and are not closed. */
    CreateProcessA(viewerPath, commandLine, NULL, NULL, FALSE, CREATE_NEW_CONSOLE, NULL, NULL,
                   &startup, &process);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
}

/***********************************************************************
 *      ZvsUtilDebugInitialize
 *
 * Re-reads every setting and prepares the trace output of the calling module. When
 * the module is traced, opens its log file or, with the viewer program installed,
 * starts the viewer once per marker mutex. A NULL name leaves everything as it was;
 * a name that could reach outside the module's own file, mailslot or mutex switches
 * tracing off for the process.
 *
 * PARAMS
 *  moduleBit  [I] The caller's module bit.
 *  moduleName [I] The caller's module name; longer names are cut to 31 bytes of
 *                 whole characters.
 *
 * RETURNS
 *  Nothing: tracing has no one to report to, and a program must run the same whether
 *  or not its trace output could be prepared.
 */
void WINAPI ZvsUtilDebugInitialize(WORD moduleBit, const char *moduleName)
{
    char folder[TRACE_PATH_SIZE];
    char viewerPath[TRACE_PATH_SIZE];

    if (moduleName == NULL)
        return;
    traceState.enabled = 0;
    traceState.viewerPresent = 0;
    traceState.moduleMask = 0;
    traceState.level = 0;
    traceState.passMask = 0;
    if (!TakeModuleName(moduleName)) {
        traceState.moduleName[0] = '\0';
        return;
    }

    BOOL haveFolder = ReadProgramFolder(folder);
    if (haveFolder && JoinPath(viewerPath, folder, "\\" DEBUG_VIEWER_FILE, ""))
        traceState.viewerPresent = GetFileAttributesA(viewerPath) != INVALID_FILE_ATTRIBUTES;
    ReadDebugSwitches();
    traceState.passMask = traceState.enabled ? traceState.moduleMask : 0;

    if (!traceState.enabled || (traceState.moduleMask & moduleBit) == 0)
        return;

    if (!traceState.viewerPresent) {
        /* Without a program folder no log is opened. The only other folder at hand, the
         * temporary one, is for a service one where every local user may create files:
         * another account could make the log there first and read what is traced. */
        if (haveFolder)
            UseLogFile(folder);
        else
            traceState.logFile = INVALID_HANDLE_VALUE;
        return;
    }
    StartViewer(viewerPath);
}

/* Makes `attempt` until it is done or fails, and while it asks to be made again, for at
 * most `waitMs`. The wait is never left to the system: whoever keeps what the attempt
 * waits for would stop every tracing thread here. Once a wait has run out, the attempts
 * of the next TRACE_BACK_OFF_MS are made once each and not waited for. TRUE when done. */
static BOOL TryPatiently(Patience *patience, DWORD waitMs, AttemptResult (*attempt)(void *), void *context)
{
    if (patience->backingOff) {
        if (GetTickCount() - patience->since < TRACE_BACK_OFF_MS)
            return attempt(context) == ATTEMPT_DONE;
        patience->backingOff = 0;
    }
    DWORD start = 0;
    for (unsigned n = 0;; n++) {
        AttemptResult result = attempt(context);
        if (result != ATTEMPT_AGAIN)
            return result == ATTEMPT_DONE;
        if (n == 0) {
            start = GetTickCount();
        } else if (GetTickCount() - start >= waitMs) {
            patience->since = GetTickCount();
            patience->backingOff = 1;
            return FALSE;
        }
        Sleep(n < TRACE_WAIT_YIELDS ? 0 : 1);
    }
}

typedef struct SlotOpen {
    const char *name;
    HANDLE slot;
} SlotOpen;

static AttemptResult OpenSlot(void *context)
{
    SlotOpen *open = (SlotOpen *)context;
    /* Every writer of the suite shares writing: a writer that does not share it keeps
     * every other out while its handle is open (on Wine, and on Windows before Vista),
     * and two programs that trace at once would lose each other's lines. Sharing reading
     * is what the server's own handle needs. Such a writer is still met (an older
     * program, or a probe), but only for the moment of its write. */
    open->slot = CreateFileA(open->name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (open->slot != INVALID_HANDLE_VALUE)
        return ATTEMPT_DONE;
    return GetLastError() == ERROR_SHARING_VIOLATION ? ATTEMPT_AGAIN : ATTEMPT_FAILED;
}

/* Sends one line to the module's mailslot; with nobody serving it the line is lost. */
static void SendToViewer(const char *line, DWORD length)
{
    char name[TRACE_PATH_SIZE];
    DWORD written;
    wsprintfA(name, DEBUG_SLOT_PREFIX "%s", traceState.moduleName);
    SlotOpen open = {name, INVALID_HANDLE_VALUE};
    if (!TryPatiently(&slotSharing, TRACE_WAIT_MS, OpenSlot, &open))
        return;
    /* A line that cannot be sent is lost: tracing reports to nobody. */
    WriteFile(open.slot, line, length, &written, NULL);
    CloseHandle(open.slot);
}

typedef struct LogLock {
    HANDLE file;
    OVERLAPPED range;
} LogLock;

static AttemptResult LockLog(void *context)
{
    LogLock *lock = (LogLock *)context;
    if (LockFileEx(lock->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock->range))
        return ATTEMPT_DONE;
    return GetLastError() == ERROR_LOCK_VIOLATION ? ATTEMPT_AGAIN : ATTEMPT_FAILED;
}

static AttemptResult TakeLogTurn(void *context)
{
    return InterlockedExchange(&logTurnTaken, 1) == 0 ? ATTEMPT_DONE : ATTEMPT_AGAIN;
}

/* Appends one line to the log as one write. The handle is append-only, which on Windows
 * alone makes concurrent writers safe; some platforms (Wine among them) emulate append
 * with a size query followed by a positioned write, and two writers racing between the
 * two lose a line. The exclusive byte-range lock makes the pair atomic for every thread
 * and process that shares the log. A line that does not get the lock in time is written
 * without it: one that may mix with another writer's is better than a stopped program.
 * The threads of this process take turns first, so that while the lock is kept from
 * them their lines still never race each other, and only one of them waits for it. */
static void AppendToLog(HANDLE file, const char *line, DWORD length)
{
    LogLock lock;
    DWORD written;
    memset(&lock, 0, sizeof(lock));
    lock.file = file;
    lock.range.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
    /* A turn is only missed when its holder stopped inside its write (ended by another
     * thread, or by the process's exit): the line then goes on without it. */
    BOOL turn = TryPatiently(&logTurn, LOG_TURN_WAIT_MS, TakeLogTurn, NULL);
    BOOL locked = TryPatiently(&logLock, TRACE_WAIT_MS, LockLog, &lock);
    /* As for the viewer, a line that cannot be written is lost, not reported. */
    WriteFile(file, line, length, &written, NULL);
    if (locked)
        UnlockFileEx(file, 0, 1, 0, &lock.range);
    if (turn)
        InterlockedExchange(&logTurnTaken, 0);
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

/***********************************************************************
 *      ZvsUtilDebugTrace
 *
 * Writes "[hh:mm:ss.mmm]: " and the formatted message, cut to 1023 characters, as
 * one write, when the module and the level pass the filter.
 *
 * PARAMS
 *  moduleBits [I] Mask of the modules the line belongs to.
 *  lineLevel  [I] The line's level; lines below the configured level are dropped.
 *  format     [I] wsprintf format, followed by its arguments.
 *
 * RETURNS
 *  Nothing: a line that cannot be written is lost rather than reported, so that
 *  tracing never changes what the traced program does.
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
