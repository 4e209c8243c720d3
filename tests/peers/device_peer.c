/* Plays the suite's device service on the 9x family: a program that creates a
 * top-level window of class "ZvsDeviceComp" after a delay and writes every message
 * the window receives, with both parameters, to a log file that the test reads back.
 *
 * Log lines:
 *   start PID TICK        the program runs
 *   window TICK           the window exists
 *   msg MSG WPARAM LPARAM a message reached the window procedure (hexadecimal)
 *   stopped               the stop handler has ended
 *   exit                  the program ends
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_peer.h"

static HANDLE logFile = INVALID_HANDLE_VALUE;
static DWORD stopMs;

static void LogLine(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    int length = _vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (length < 0 || length >= (int)sizeof(line) - 1)
        length = (int)sizeof(line) - 2;
    line[length++] = '\n';
    DWORD written;
    if (logFile != INVALID_HANDLE_VALUE)
        WriteFile(logFile, line, (DWORD)length, &written, NULL);
}

static LRESULT CALLBACK PeerWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LogLine("msg %x %llx %llx", msg, (unsigned long long)wParam, (unsigned long long)lParam);
    switch (msg) {
    case WM_USER + 2: {
        /* Sent messages are answered while the stop takes its time; posted ones wait. */
        DWORD start = GetTickCount();
        for (DWORD used = 0; used < stopMs; used = GetTickCount() - start) {
            MSG sent;
            MsgWaitForMultipleObjects(0, NULL, FALSE, stopMs - used, QS_SENDMESSAGE);
            PeekMessageA(&sent, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        LogLine("stopped");
        return DEVICE_PEER_STOP_RESULT;
    }
    case WM_DESTROY:
        /* The library sends this as its close request; the window itself stays until
         * the process ends, so the log shows only the library's close. */
        PostQuitMessage(0);
        return DEVICE_PEER_CLOSE_RESULT;
    default:
        return DefWindowProcA(window, msg, wParam, lParam);
    }
}

/* Milliseconds since this process was created, so that the delay does not depend on
 * how long the system took to get the program running. */
static DWORD SinceCreation(void)
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER a, b;
    a.LowPart = created.dwLowDateTime;
    a.HighPart = created.dwHighDateTime;
    b.LowPart = now.dwLowDateTime;
    b.HighPart = now.dwHighDateTime;
    return b.QuadPart > a.QuadPart ? (DWORD)((b.QuadPart - a.QuadPart) / 10000) : 0;
}

static const char *EnvOr(const char *name, char *buffer, DWORD size, const char *fallback)
{
    DWORD length = GetEnvironmentVariableA(name, buffer, size);
    return length > 0 && length < size ? buffer : fallback;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    char delayText[32], logPath[MAX_PATH], quitName[128], stopText[32];
    EnvOr(DEVICE_PEER_ENV_DELAY, delayText, sizeof(delayText), "0");
    stopMs = (DWORD)strtoul(EnvOr(DEVICE_PEER_ENV_STOP_MS, stopText, sizeof(stopText), "0"), NULL, 10);
    if (EnvOr(DEVICE_PEER_ENV_LOG, logPath, sizeof(logPath), NULL) != NULL)
        logFile = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_ALWAYS, 0, NULL);
    HANDLE quit = NULL;
    if (EnvOr(DEVICE_PEER_ENV_QUIT, quitName, sizeof(quitName), NULL) != NULL)
        quit = OpenEventA(SYNCHRONIZE, FALSE, quitName);
    /* Without a quit event the peer still ends on its own; a never-signalled event
     * keeps the waits below uniform. */
    if (quit == NULL)
        quit = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD born = GetTickCount() - SinceCreation();
    LogLine("start %lu %lu", (unsigned long)GetCurrentProcessId(), (unsigned long)born);

    if (strcmp(delayText, "never") == 0) {
        WaitForSingleObject(quit, DEVICE_PEER_LIFETIME_MS);
        LogLine("exit");
        return 0;
    }
    DWORD delay = (DWORD)strtoul(delayText, NULL, 10);
    DWORD elapsed = SinceCreation();
    if (elapsed < delay && WaitForSingleObject(quit, delay - elapsed) == WAIT_OBJECT_0) {
        LogLine("exit");
        return 0;
    }

    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = PeerWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = DEVICE_PEER_CLASS;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, DEVICE_PEER_CLASS, "device service peer", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, NULL, NULL, instance, NULL);
    if (window == NULL) {
        LogLine("nowindow %lu", (unsigned long)GetLastError());
        return 1;
    }
    LogLine("window %lu", (unsigned long)GetTickCount());

    DWORD start = GetTickCount();
    for (;;) {
        DWORD used = GetTickCount() - start;
        if (used >= DEVICE_PEER_LIFETIME_MS)
            break;
        DWORD wake = MsgWaitForMultipleObjects(1, &quit, FALSE, DEVICE_PEER_LIFETIME_MS - used, QS_ALLINPUT);
        if (wake == WAIT_OBJECT_0)
            break;
        MSG msg;
        BOOL ended = FALSE;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ended = TRUE;
                break;
            }
            DispatchMessageA(&msg);
        }
        if (ended)
            break;
    }
    LogLine("exit");
    return 0;
}
