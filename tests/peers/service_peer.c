/* Plays the suite's device service on the NT family: a real service executable for
 * the service control manager, registered by the tests as "ZeVaridid".
 *
 *   service_peer.exe run           reports running and stops when asked
 *   service_peer.exe pending EVENT stays start-pending until the named event is set,
 *                                  then runs as "run" does
 *   service_peer.exe fail EVENT    stays start-pending until the named event is set,
 *                                  then gives up: stopped, with an error
 *   service_peer.exe stuck EVENT   runs as "run" does, but once asked to stop stays
 *                                  stop-pending until the named event is set
 */
#include <windows.h>
#include <string.h>

static SERVICE_STATUS_HANDLE statusHandle;
static SERVICE_STATUS status;
static HANDLE stopEvent;
static const char *mode = "run";
static const char *goEventName = "";

static void Report(DWORD state, DWORD exitCode)
{
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
    status.dwWin32ExitCode = exitCode;
    status.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 42 : 0;
    status.dwCheckPoint = state == SERVICE_START_PENDING ? status.dwCheckPoint + 1 : 0;
    status.dwWaitHint = state == SERVICE_START_PENDING ? 30000 : 0;
    SetServiceStatus(statusHandle, &status);
}

static DWORD WINAPI Control(DWORD control, DWORD type, void *data, void *context)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        Report(SERVICE_STOP_PENDING, NO_ERROR);
        SetEvent(stopEvent);
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        SetServiceStatus(statusHandle, &status);
    }
    return NO_ERROR;
}

static void WINAPI ServiceMain(DWORD argc, char **argv)
{
    statusHandle = RegisterServiceCtrlHandlerExA("ZeVaridid", Control, NULL);
    if (statusHandle == 0)
        return;
    stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (strcmp(mode, "pending") == 0 || strcmp(mode, "fail") == 0) {
        /* The manager takes a service that stops before it has answered the start
         * request as a start that timed out; a failure that comes later is the case
         * of a service that was started and then could not run. */
        Report(SERVICE_START_PENDING, NO_ERROR);
        HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, goEventName);
        if (go != NULL) {
            WaitForSingleObject(go, 60000);
            CloseHandle(go);
        }
        if (strcmp(mode, "fail") == 0) {
            Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
            return;
        }
    }
    Report(SERVICE_RUNNING, NO_ERROR);
    WaitForSingleObject(stopEvent, INFINITE);
    if (strcmp(mode, "stuck") == 0) {
        HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, goEventName);
        if (go != NULL) {
            WaitForSingleObject(go, 60000);
            CloseHandle(go);
        }
    }
    Report(SERVICE_STOPPED, NO_ERROR);
}

int main(int argc, char **argv)
{
    if (argc > 1)
        mode = argv[1];
    if (argc > 2)
        goEventName = argv[2];
    static SERVICE_TABLE_ENTRYA table[] = {{(char *)"ZeVaridid", ServiceMain}, {NULL, NULL}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
