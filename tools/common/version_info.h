/* What both tools print for --version: their own version and bits, and the path and
 * file version of the zvsutil.dll they loaded, which may not be the build they came with. */
#ifndef ZVS_VERSION_INFO_H
#define ZVS_VERSION_INFO_H

#include <windows.h>
#include <stdio.h>
#include <vector>

/* Prints the file version from the DLL's version resource. */
static inline void PrintFileVersion(const char *path)
{
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    /* As large as the system says the resource is: a few kilobytes. */
    std::vector<char> data(size);
    VS_FIXEDFILEINFO *info;
    UINT length;
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", (void **)&info, &length)) {
        printf("version:  unknown\n");
        return;
    }
    printf("version:  %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(info->dwFileVersionMS),
           (unsigned long)LOWORD(info->dwFileVersionMS), (unsigned long)HIWORD(info->dwFileVersionLS),
           (unsigned long)LOWORD(info->dwFileVersionLS));
}

/* The path of the zvsutil.dll this process loaded, or FALSE after `tool` has said it is
 * not loaded. */
static inline BOOL LoadedLibrary(const char *tool, HMODULE *module, char *path, DWORD size)
{
    *module = GetModuleHandleA("zvsutil.dll");
    if (*module == NULL || GetModuleFileNameA(*module, path, size) == 0) {
        fprintf(stderr, "%s: zvsutil.dll is not loaded\n", tool);
        return FALSE;
    }
    return TRUE;
}

/* The --version answer of `tool`: 0, or 1 when the library is not loaded. */
static inline int PrintToolVersion(const char *tool, const char *version)
{
    HMODULE module;
    char path[MAX_PATH];
    printf("%s %s (%d-bit)\n", tool, version, (int)(sizeof(void *) * 8));
    if (!LoadedLibrary(tool, &module, path, sizeof(path)))
        return 1;
    printf("library:  %s\n", path);
    PrintFileVersion(path);
    return 0;
}

#endif
