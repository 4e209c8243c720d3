/* The registry paths of routed sections: the base path from the suite's ini file, the
 * root and the branch. Nothing is cached, so an edited base path takes effect with the
 * next operation of any program. */
#include <string.h>
#include "config.h"

DWORD ReadBasePath(char *out)
{
    return GetPrivateProfileStringA(CFG_BASE_SECTION, CFG_BASE_KEY, CFG_BASE_DEFAULT, out, CFG_NAME_SIZE,
                                    CFG_INI_FILE);
}

HKEY SectionRoot(uint32_t flags)
{
    return (flags & SECT_SCOPE_MACHINE) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

BOOL AppendPath(char *path, size_t size, const char *text)
{
    size_t used = strlen(path);
    size_t length = strlen(text);
    if (used + length >= size)
        return FALSE;
    memcpy(path + used, text, length + 1);
    return TRUE;
}

BOOL BuildBaseKeyPath(char *path, size_t size)
{
    char base[CFG_NAME_SIZE];
    /* The profile service cuts a longer base path to 255 characters; such a cut path
     * names some other key, and it cannot fit behind the prefix anyway. */
    ReadBasePath(base);
    path[0] = '\0';
    return AppendPath(path, size, CFG_SOFTWARE_PREFIX) && AppendPath(path, size, base);
}

BOOL BuildKeyPath(char *path, size_t size, uint32_t flags)
{
    if (!BuildBaseKeyPath(path, size))
        return FALSE;
    return AppendPath(path, size, (flags & SECT_PLACE_SERVER) ? "\\Server" : "\\Shared");
}
