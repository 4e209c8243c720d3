/* Starting and stopping the suite's device service. On the NT family it is the system
 * service "ZeVaridid" under the service control manager; on the 9x family it is the
 * program "ZVS.EXE" in the system folder with its window of class "ZvsDeviceComp".
 * Stopping goes through that window on both families. */
#include "zvsutil.h"

#define SVC_SERVICE_NAME  "ZeVaridid"
#define SVC_WINDOW_CLASS  "ZvsDeviceComp"
#define SVC_PROGRAM_NAME  "ZVS.EXE"
#define SVC_PATH_SIZE     256
#define SVC_SETTLE_MS     500
#define SVC_POLL_LOOKS    10
#define SVC_POLL_MS       500

/* The family is asked afresh on every call: a failed version query counts as 9x. */
static BOOL RunsOnNT(void)
{
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

static HWND FindServiceWindow(void)
{
    return FindWindowA(SVC_WINDOW_CLASS, NULL);
}

/* Wakes the device service's window and gives it time to settle. A post is answered by
 * nobody; a window that went away in between is found missing by the next start. */
static BOOL PostStartAndSettle(HWND window)
{
    PostMessageA(window, UTIL_WM_SERVICE_START, 0, 0);
    Sleep(SVC_SETTLE_MS);
    return 1;
}

static BOOL StartThroughManager(void)
{
    BOOL result = 0;
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (manager == NULL)
        return 0;
    SC_HANDLE service = OpenServiceA(manager, SVC_SERVICE_NAME, SERVICE_ALL_ACCESS);
    if (service != NULL) {
        SERVICE_STATUS status;
        ZeroMemory(&status, sizeof(status));
        if (QueryServiceStatus(service, &status)) {
            if (status.dwCurrentState == SERVICE_RUNNING) {
                result = 1;
            } else if (StartServiceA(service, 0, NULL) ||
                       GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
                /* A start that another caller began is as good as our own; both
                 * get the same time to settle. A refused start is reported as
                 * the failure it is, without making the caller wait. */
                Sleep(SVC_SETTLE_MS);
                result = 1;
            }
        }
        /* The start's own result is the answer; closing what this call opened has
         * nothing to add to it. */
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

/* Starts ZVS.EXE from the system folder; both records are needed for that. */
static BOOL LaunchProgram(STARTUPINFOA *startup, PROCESS_INFORMATION *process)
{
    char folder[SVC_PATH_SIZE];
    char path[SVC_PATH_SIZE];
    char commandLine[1] = {'\0'};
    ZeroMemory(folder, sizeof(folder));
    UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    /* A folder name that does not fit would be cut short; starting a program from a
     * truncated path could start the wrong one, so that counts as a failed start. */
    if (length == 0 || length >= sizeof(folder) ||
        length + 1 + sizeof(SVC_PROGRAM_NAME) > sizeof(path))
        return 0;
    wsprintfA(path, "%s\\%s", folder, SVC_PROGRAM_NAME);
    startup->cb = sizeof(*startup);
    if (!CreateProcessA(path, commandLine, NULL, NULL, FALSE, CREATE_NEW_CONSOLE, NULL, NULL,
                        startup, process))
        return 0;
    /* The program runs on without these handles; its window is what is looked for. */
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
    return 1;
}

static BOOL StartProgramAndWindow(void)
{
    BOOL result = 0;
    STARTUPINFOA *startup = (STARTUPINFOA *)ZvsUtilMemAlloc(1, sizeof(STARTUPINFOA));
    PROCESS_INFORMATION *process = (PROCESS_INFORMATION *)ZvsUtilMemAlloc(1, sizeof(PROCESS_INFORMATION));
    HWND window = FindServiceWindow();
    if (window != NULL) {
        /* A running device service needs neither record. */
        result = PostStartAndSettle(window);
    } else if (startup != NULL && process != NULL && LaunchProgram(startup, process)) {
        for (int look = 0; look < SVC_POLL_LOOKS; look++) {
            window = FindServiceWindow();
            if (window != NULL) {
                result = PostStartAndSettle(window);
                break;
            }
            Sleep(SVC_POLL_MS);
        }
    }
    if (process != NULL)
        ZvsUtilMemFree(process);
    if (startup != NULL)
        ZvsUtilMemFree(startup);
    return result;
}

/***********************************************************************
 *      ZvsUtilStartService
 *
 * Makes sure the device service runs: through the service control manager on the
 * NT family, through its window or its program on the 9x family.
 *
 * RETURNS
 *  1 when the service runs or was asked to start and given time to settle; 0 when
 *  it is out of reach, its start was refused or its window never showed up.
 */
BOOL WINAPI ZvsUtilStartService(void)
{
    if (RunsOnNT())
        return StartThroughManager();
    return StartProgramAndWindow();
}

/***********************************************************************
 *      ZvsUtilStopService
 *
 * Sends the device service's window the stop message and then WM_DESTROY.
 *
 * RETURNS
 *  The window's answer to WM_DESTROY; 0 when there is no such window.
 */
DWORD WINAPI ZvsUtilStopService(void)
{
    HWND window = FindServiceWindow();
    if (window == NULL)
        return 0;
    /* The stop message's answer is not part of the result: only the answer to the
     * destroy is the caller's. */
    SendMessageA(window, UTIL_WM_SERVICE_STOP, 0, 0);
    return (DWORD)SendMessageA(window, WM_DESTROY, 0, 0);
}
