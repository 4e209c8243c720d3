/* The per-machine local ini file, kept in the suite's root directory and read without
 * section routing, and the export of the repair of key permissions (repair.cpp). */
#include <string.h>
#include "zvsutil.h"
#include "config.h"

#define LOCAL_DIR_SECTION "Common"
#define LOCAL_DIR_KEY     "Root Directory"
#define LOCAL_DIR_DEFAULT "\\zvorn4"
#define LOCAL_INI_NAME    "\\zvlocal.ini"

/* Writes the local ini file's path into `path` of CFG_NAME_SIZE bytes: the root
 * directory as stored, then "\zvlocal.ini", with no separator test, so a directory that
 * ends in a backslash gives two in a row. Returns FALSE for a directory too long to
 * take the file name; a cut path would name some other file. */
static BOOL BuildLocalIniPath(char *path)
{
    char directory[CFG_NAME_SIZE];
    /* The length is not needed: `directory` holds the entry or the default. */
    ZvsUtilReadProfileStr(LOCAL_DIR_SECTION, LOCAL_DIR_KEY, directory, CFG_NAME_SIZE, LOCAL_DIR_DEFAULT);
    path[0] = '\0';
    return AppendPath(path, CFG_NAME_SIZE, directory) && AppendPath(path, CFG_NAME_SIZE, LOCAL_INI_NAME);
}

/***********************************************************************
 *      ZvsUtilReadLocalProfileString
 */
DWORD WINAPI ZvsUtilReadLocalProfileString(const char *section, const char *key, char *out, WORD size,
                                           const char *defaultText)
{
    char path[CFG_NAME_SIZE];
    if (out == NULL)
        return 0;
    if (defaultText == NULL)
        defaultText = "";
    memset(path, 0, sizeof(path));
    if (section == NULL || !BuildLocalIniPath(path)) {
        size_t length;
        if (size == 0)
            return 0;
        length = strnlen(defaultText, size - 1u);
        memcpy(out, defaultText, length);
        out[length] = '\0';
        return (DWORD)length;
    }
    return GetPrivateProfileStringA(section, key, defaultText, out, size, path);
}

/***********************************************************************
 *      ZvsUtilReadLocalProfileInt
 */
DWORD WINAPI ZvsUtilReadLocalProfileInt(const char *section, const char *key, WORD defaultValue)
{
    char path[CFG_NAME_SIZE];
    if (section == NULL || !BuildLocalIniPath(path))
        return defaultValue;
    return GetPrivateProfileIntA(section, key, defaultValue, path);
}

/***********************************************************************
 *      ZvsUtilZvFixAllRegKeys
 *
 * The platform test is here and not in RepairBaseTree, so that zvsctl's fix-keys can
 * run the walk whatever the platform says.
 */
WORD WINAPI ZvsUtilZvFixAllRegKeys(void)
{
    RepairCounts counts;
    if (!ZvsUtilIsNT())
        return 0;
    return RepairBaseTree(&counts);
}
