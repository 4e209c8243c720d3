/* The debug settings as the tools see them: the registry keys the library reads at each
 * initialisation, the fourteen module switches with their bits, and the names the
 * library derives from a module name. zvsctl writes and explains these settings, and
 * the viewer serves the mailslots they name. */
#ifndef ZVS_DEBUG_SETTINGS_H
#define ZVS_DEBUG_SETTINGS_H

#include <windows.h>
#include "module_name.h"

#define DBG_COMMON_KEY "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common"
#define DBG_DEBUG_KEY DBG_COMMON_KEY "\\Debug"
#define DBG_FOLDER_VALUE "ProgramFolder"
#define DBG_MASTER_VALUE "Zvdbwin"
#define DBG_LEVEL_VALUE "level"
#define DBG_VIEWER_FILE "Zvdbwin.exe"
#define DBG_SLOT_PREFIX "\\\\.\\mailslot\\Zvdbwin\\"
/* The library keeps 31 characters of a module name; every derived name uses those. */
#define DBG_MODULE_NAME_MAX 31
/* Paths the library builds have room for 255 characters and a terminator. */
#define DBG_PATH_SIZE 256
/* The bits that belong to a module switch; 0x4000 and 0x8000 belong to none. */
#define DBG_MODULE_BITS 0x3FFFu
#define DBG_MODULE_COUNT 14

typedef struct DebugModule {
    const char *name;
    WORD bit;
} DebugModule;

/* In the order the library reads them. */
static const DebugModule DEBUG_MODULES[DBG_MODULE_COUNT] = {
    {"ZvTrans", 0x0001}, {"ZvActCmd", 0x0002}, {"MfdActif", 0x0004}, {"ZvsMgr", 0x0008},
    {"ZvRpSys", 0x0010}, {"Zvornif", 0x0020},  {"Monitor", 0x0040},  {"ZvEnum", 0x0080},
    {"PortMon", 0x0100}, {"ZvPrint", 0x0200},  {"ZvornMon", 0x0400}, {"ZvAdtlws", 0x0800},
    {"Netos32", 0x1000}, {"Netsrv", 0x2000},
};

/* Why a module name cannot name a log file, mailslot and mutex of the suite's own, or
 * NULL when it can. The library refuses the same names, by the same rules, and leaves
 * tracing off for them; the tools also refuse what the library would cut, so that the
 * name an administrator typed is the name that is served. */
static const char *ModuleNameProblem(const char *name)
{
    const char *problem = ModuleNameByteProblem(name);
    if (problem == NULL)
        problem = ModuleNameWholeProblem(name);
    if (problem == NULL && lstrlenA(name) > DBG_MODULE_NAME_MAX)
        problem = "is longer than the 31 characters the library keeps";
    return problem;
}

#endif
