/* A stand-in for the debug viewer, installed as Zvdbwin.exe in a test's program folder.
 * It appends its whole command line to starts.txt beside itself, serves the mailslot
 * of the module that the command line names, and appends every message to lines.txt
 * beside itself. It ends when the event "ZvsViewerPeerQuit" is set, or after one
 * minute so that a failed test leaves nothing running. */
#include <windows.h>
#include <string.h>

static void AppendTo(const char *dir, const char *file, const char *data, DWORD length)
{
    char path[MAX_PATH];
    lstrcpynA(path, dir, MAX_PATH - 16);
    lstrcatA(path, file);
    HANDLE out = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written;
    if (out == INVALID_HANDLE_VALUE)
        return;
    WriteFile(out, data, length, &written, NULL);
    CloseHandle(out);
}

int main(void)
{
    char dir[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, dir, MAX_PATH);
    while (length > 0 && dir[length - 1] != '\\')
        length--;
    dir[length] = '\0';

    const char *commandLine = GetCommandLineA();
    AppendTo(dir, "starts.txt", commandLine, (DWORD)strlen(commandLine));
    AppendTo(dir, "starts.txt", "\n", 1);

    char slotName[300];
    lstrcpyA(slotName, "\\\\.\\mailslot\\Zvdbwin\\");
    lstrcpynA(slotName + lstrlenA(slotName), commandLine, 200);
    HANDLE slot = CreateMailslotA(slotName, 0, 50, NULL);
    HANDLE quit = CreateEventA(NULL, TRUE, FALSE, "ZvsViewerPeerQuit");
    DWORD start = GetTickCount();
    static char message[4096];
    while (WaitForSingleObject(quit, 0) != WAIT_OBJECT_0 && GetTickCount() - start < 60000) {
        DWORD got = 0;
        if (slot != INVALID_HANDLE_VALUE && ReadFile(slot, message, sizeof(message), &got, NULL))
            AppendTo(dir, "lines.txt", message, got);
        else if (slot == INVALID_HANDLE_VALUE)
            Sleep(50);
    }
    return 0;
}
