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
 *
 * Reads an entry of the local ini file; the section name is used as given.
 *
 * PARAMS
 *  section     [I] Ini section.
 *  key         [I] Entry name, or NULL for the profile service's list of entry names.
 *  out         [O] At least `size` bytes.
 *  size        [I] At most `size` - 1 characters and a terminator are written.
 *  defaultText [I] Given when the entry cannot be read.
 *
 * RETURNS
 *  The count of characters placed in `out`. A null section, or a root directory too
 *  long for the path, gives the default within the same bound.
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
 *
 * Reads a number entry of the local ini file; the section name is used as given.
 *
 * PARAMS
 *  section      [I] Ini section.
 *  key          [I] Entry name.
 *  defaultValue [I] Given when the entry cannot be read; 0xFFFF is 65535.
 *
 * RETURNS
 *  The profile service's number, or `defaultValue` when the entry cannot be read, the
 *  section is null or the root directory is too long.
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
 * Gives the machine-wide base key of the suite and every key below it the access list
 * that registry writes give, on the NT family. Keys below the per-user root are never
 * touched; nothing is created, renamed or deleted. The walk never follows a registry
 * link: a link and whatever it points to stay as they are.
 *
 * RETURNS
 *  0 when the walk ran (keys it could not open, links and keys deeper than the registry
 *  allows are skipped silently) and on the 9x family, where nothing is touched. 0xFFFF
 *  when the descriptor cannot be prepared, the base path names no key below "Software"
 *  (empty, or only backslashes) or is too long, or the base key is a link or does not
 *  open with all access rights.
 */
WORD WINAPI ZvsUtilZvFixAllRegKeys(void)
{
    RepairCounts counts;
    if (!ZvsUtilIsNT())
        return 0;
    return RepairBaseTree(&counts);
}
