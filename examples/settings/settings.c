/*
 * Keeps a window's place in the suite's configuration store and traces each step.
 *
 * The section "Window Placement/zvsutil example" is routed to the user's own part of
 * the registry, so any user may run this; the program removes its entries again before
 * it ends. Its trace lines go to the viewer or to ZvExample.log once an administrator
 * has switched tracing on for its module bit (see the README's administrator's start).
 */
#include <windows.h>
#include "zvsutil.h"

#define SECTION "Window Placement/zvsutil example"
#define MODULE_BIT UTIL_DBG_MONITOR

/* Prints one line on the standard output. wsprintfA and WriteFile, rather than printf,
 * keep the example free of any C runtime, as the library itself is. */
static void Say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)lstrlenA(text), &written, NULL);
}

/* Reports a failed step, on the output and in the trace, and gives the exit status. */
static int Fail(int status, const char *what)
{
    char line[300];
    wsprintfA(line, "settings: %s failed\r\n", what);
    Say(line);
    ZvsUtilDebugTrace(MODULE_BIT, 1, "settings example: %s failed\n", what);
    return status;
}

int main(void)
{
    char line[300];
    char title[256]; /* every profile read may fill 256 bytes */
    LONG left, top;

    /* Once per process, before tracing: reads the debug settings for this module. */
    ZvsUtilDebugInitialize(MODULE_BIT, "ZvExample");
    ZvsUtilDebugTrace(MODULE_BIT, 1, "settings example, zvsutil %s\n", ZVSUTIL_VERSION);

    /* Writes report a status word: UTIL_OK, or UTIL_ERR_SYSTEM when the store refused. */
    if (ZvsUtilWrtProfileInt(SECTION, "Left", 120) != UTIL_OK ||
        ZvsUtilWrtProfileInt(SECTION, "Top", 80) != UTIL_OK ||
        ZvsUtilWrtProfileString(SECTION, "Title", "Scan to folder") != UTIL_OK)
        return Fail(1, "writing the entries");
    ZvsUtilDebugTrace(MODULE_BIT, 2, "wrote Left, Top and Title of [%s]\n", SECTION);

    /* Reads never fail: a missing entry gives the caller's default. */
    left = ZvsUtilReadProfileInt(SECTION, "Left", 0);
    top = ZvsUtilReadProfileInt(SECTION, "Top", 0);
    ZvsUtilReadProfileStr(SECTION, "Title", title, sizeof(title), "(no title)");
    wsprintfA(line, "settings: window \"%s\" at %ld,%ld\r\n", title, left, top);
    Say(line);
    if (left != 120 || top != 80 || lstrcmpA(title, "Scan to folder") != 0)
        return Fail(2, "reading the entries back");

    /* The section is this program's own: remove what it wrote. */
    if (ZvsUtilDeleteProfileKey(SECTION, "Left") != UTIL_OK ||
        ZvsUtilDeleteProfileKey(SECTION, "Top") != UTIL_OK ||
        ZvsUtilDeleteProfileKey(SECTION, "Title") != UTIL_OK)
        return Fail(3, "deleting the entries");
    if (ZvsUtilProfileKeyExist(SECTION, "Left") != 0 || ZvsUtilReadProfileInt(SECTION, "Left", 7) != 7)
        return Fail(4, "checking that the entries are gone");
    ZvsUtilDebugTrace(MODULE_BIT, 2, "removed the entries again\n");

    Say("settings example ok\r\n");
    return 0;
}
