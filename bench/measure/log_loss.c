/* A one-off measurement, not a test: how many lines two processes that trace into one
 * module's log lose or tear while a third process keeps the log's lock.
 *   log_loss [LINES]     (default 3000)
 * It writes the debug settings machine-wide (ProgramFolder a fresh folder below the
 * temporary one, tracing on for Netsrv), then runs twice: once with nobody holding the
 * log's lock, once with a third process holding the lock that the library takes for each
 * line (trace_peer --lock: one byte at 2^62 and all above, as a reader of the log may).
 * Each run starts two trace_peer.exe processes of one thread that trace LINES lines
 * each, waits for both, and
 * reads the log back: a line is whole when it is a time stamp and "pN t0 nK", lost when
 * its K appears in no whole line of its writer, and every other line is torn. The
 * settings are removed at the end. trace_peer.exe must be in this program's folder.
 * Exit status 0 when both runs completed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define SUITE_KEY "SOFTWARE\\Vorlo\\RovuzoRUR1"
#define COMMON_KEY SUITE_KEY "\\Shared\\Common"
#define WRITERS 2

static char folder[MAX_PATH];
static char logPath[MAX_PATH];

static int SetSettings(void)
{
    HKEY key;
    DWORD one = 1;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != 0)
        return 0;
    RegSetValueExA(key, "ProgramFolder", 0, REG_SZ, (const BYTE *)folder, (DWORD)strlen(folder) + 1);
    RegCloseKey(key);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY "\\Debug", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != 0)
        return 0;
    RegSetValueExA(key, "Zvdbwin", 0, REG_DWORD, (const BYTE *)&one, sizeof(one));
    RegSetValueExA(key, "Netsrv", 0, REG_DWORD, (const BYTE *)&one, sizeof(one));
    RegCloseKey(key);
    return 1;
}

/* Starts trace_peer.exe of this program's folder with `arguments`; its process handle,
 * or NULL. */
static HANDLE StartPeer(const char *arguments)
{
    char self[MAX_PATH], peer[MAX_PATH + 32], command[2 * MAX_PATH + 96];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    GetModuleFileNameA(NULL, self, sizeof(self));
    *strrchr(self, '\\') = '\0';
    snprintf(peer, sizeof(peer), "%s\\trace_peer.exe", self);
    snprintf(command, sizeof(command), "\"%s\" %s", peer, arguments);
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    if (!CreateProcessA(peer, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "log_loss: cannot start %s: error %lu\n", peer, GetLastError());
        return NULL;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* Starts the writers, waits for them; 1 when both completed. */
static int RunWriters(int lines)
{
    char arguments[64];
    HANDLE writers[WRITERS];
    for (int w = 0; w < WRITERS; w++) {
        snprintf(arguments, sizeof(arguments), "0x2000 LogLoss %d 1 p%d", lines, w);
        writers[w] = StartPeer(arguments);
        if (writers[w] == NULL)
            return 0;
    }
    int completed = WaitForMultipleObjects(WRITERS, writers, TRUE, 600000) == WAIT_OBJECT_0;
    for (int w = 0; w < WRITERS; w++)
        CloseHandle(writers[w]);
    return completed;
}

/* Counts whole, lost and torn lines of the log. */
static void Count(int lines, const char *title)
{
    HANDLE file = CreateFileA(logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size = file == INVALID_HANDLE_VALUE ? 0 : GetFileSize(file, NULL), got = 0;
    char *text = (char *)calloc(size + 1, 1);
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, text, size, &got, NULL);
        CloseHandle(file);
    }
    char *seen = (char *)calloc((size_t)WRITERS * lines, 1);
    int whole = 0, torn = 0;
    for (char *line = text; *line != '\0';) {
        char *end = strchr(line, '\n');
        if (end != NULL)
            *end = '\0';
        int writer, thread, number, used = 0;
        /* "[hh:mm:ss.mmm]: " is 16 characters. */
        if (strlen(line) > 16 && line[0] == '[' && line[13] == ']' &&
            sscanf(line + 16, "p%d t%d n%d%n", &writer, &thread, &number, &used) == 3 &&
            line[16 + used] == '\0' && writer >= 0 && writer < WRITERS && thread == 0 && number >= 0 &&
            number < lines && !seen[writer * lines + number]) {
            seen[writer * lines + number] = 1;
            whole++;
        } else {
            torn++;
        }
        if (end == NULL)
            break;
        line = end + 1;
    }
    printf("%s:\n", title);
    for (int w = 0; w < WRITERS; w++) {
        int lost = 0;
        for (int i = 0; i < lines; i++)
            lost += !seen[w * lines + i];
        printf("  writer p%d: %d of %d lines lost\n", w, lost, lines);
    }
    printf("  %d whole lines, %d torn lines (lines that are no whole line of a writer)\n", whole, torn);
    free(seen);
    free(text);
}

/* One run; with `holdLock`, trace_peer --lock keeps the log's lock meanwhile, as a
 * process that reads the log may. */
static int Run(int lines, int holdLock, const char *title)
{
    DeleteFileA(logPath);
    HANDLE log = CreateFileA(logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(log);
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, "ZvsLogLossReady");
    HANDLE hold = CreateEventA(NULL, TRUE, FALSE, "ZvsLogLossHold");
    HANDLE holder = NULL;
    int completed = 1;
    if (holdLock) {
        char arguments[MAX_PATH + 64];
        snprintf(arguments, sizeof(arguments), "--lock \"%s\" ZvsLogLossReady ZvsLogLossHold", logPath);
        holder = StartPeer(arguments);
        HANDLE either[2] = {ready, holder};
        completed = holder != NULL && WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
        if (!completed)
            fprintf(stderr, "log_loss: the lock holder did not take the lock\n");
    }
    completed = completed && RunWriters(lines);
    SetEvent(hold);
    if (holder != NULL) {
        WaitForSingleObject(holder, 60000);
        CloseHandle(holder);
    }
    CloseHandle(ready);
    CloseHandle(hold);
    Count(lines, title);
    return completed;
}

int main(int argc, char **argv)
{
    int lines = argc > 1 ? atoi(argv[1]) : 3000;
    char temp[MAX_PATH];
    if (lines <= 0)
        return 2;
    GetTempPathA(sizeof(temp), temp);
    snprintf(folder, sizeof(folder), "%szvs-log-loss", temp);
    CreateDirectoryA(folder, NULL);
    snprintf(logPath, sizeof(logPath), "%s\\LogLoss.log", folder);
    if (!SetSettings()) {
        fprintf(stderr, "log_loss: cannot write the debug settings\n");
        return 1;
    }
    printf("two processes of one thread, %d lines each, into %s\n", lines, logPath);
    int ok = Run(lines, 0, "nobody holds the log's lock") && Run(lines, 1, "another process keeps the log's lock");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SUITE_KEY);
    DeleteFileA(logPath);
    RemoveDirectoryA(folder);
    return ok ? 0 : 1;
}
