/* zvsctl's frame commands: what library is loaded, its version and what it exports. */
#include <string_view>
#include <vector>
#include <stdio.h>
#include "zvsctl.h"
#include "export_table.h"

/* Prints the file version from the DLL's version resource. */
static void PrintVersion(const char *path)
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

/* The ordinal the export list this zvsctl was built with gives `name`, or 0 for a name
 * it does not hold. */
static WORD ListedOrdinal(std::string_view name)
{
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        if (name == entry.name)
            return entry.ordinal;
    }
    return 0;
}

/* Lists the export directory of the loaded module: every name with its ordinal. The
 * module may not be the build zvsctl came with, so each export that the export list does
 * not hold at that ordinal is marked, and each listed one the module lacks is shown. */
static int PrintExports(HMODULE module)
{
    const BYTE *base = (const BYTE *)module;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY *dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir->VirtualAddress == 0)
        return 0;
    const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + dir->VirtualAddress);
    const DWORD *names = (const DWORD *)(base + exports->AddressOfNames);
    const WORD *ordinals = (const WORD *)(base + exports->AddressOfNameOrdinals);
    const DWORD *functions = (const DWORD *)(base + exports->AddressOfFunctions);
    printf("exports:  %lu\n", (unsigned long)exports->NumberOfNames);
    /* In ordinal order, as clients know the table. */
    for (DWORD slot = 0; slot < exports->NumberOfFunctions; slot++) {
        if (functions[slot] == 0)
            continue;
        WORD ordinal = (WORD)(slot + exports->Base);
        const char *name = "(no name)";
        for (DWORD i = 0; i < exports->NumberOfNames; i++) {
            if (ordinals[i] == slot)
                name = (const char *)(base + names[i]);
        }
        FARPROC byName = GetProcAddress(module, name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        WORD listed = ListedOrdinal(name);
        printf("  %4u  %s%s", ordinal, name, byName == byOrdinal ? "" : "  (ordinal mismatch)");
        if (listed == 0)
            printf("  (not in zvsctl's export list)");
        else if (listed != ordinal)
            printf("  (zvsctl's export list has it at %u)", listed);
        printf("\n");
    }
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        if (GetProcAddress(module, entry.name) == NULL)
            printf("  %4u  %s  (missing)\n", entry.ordinal, entry.name);
    }
    return (int)exports->NumberOfNames;
}

/* The path of the zvsutil.dll this process loaded, or FALSE after saying it is not. */
static BOOL LoadedLibrary(HMODULE *module, char *path, DWORD size)
{
    *module = GetModuleHandleA("zvsutil.dll");
    if (*module == NULL || GetModuleFileNameA(*module, path, size) == 0) {
        fprintf(stderr, "zvsctl: zvsutil.dll is not loaded\n");
        return FALSE;
    }
    return TRUE;
}

int CmdVersion(int argc, char **argv)
{
    HMODULE module;
    char path[MAX_PATH];
    (void)argv;
    if (argc != 0)
        return UsageError("version");
    printf("zvsctl %s (%d-bit)\n", ZVSCTL_VERSION, (int)(sizeof(void *) * 8));
    if (!LoadedLibrary(&module, path, sizeof(path)))
        return EXIT_FAIL;
    printf("library:  %s\n", path);
    PrintVersion(path);
    return EXIT_OK;
}

int CmdInfo(int argc, char **argv)
{
    (void)argv;
    if (argc != 0)
        return UsageError("info");
    HMODULE module;
    char path[MAX_PATH];
    if (!LoadedLibrary(&module, path, sizeof(path)))
        return EXIT_FAIL;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    BOOL known = GetVersionExA(&version);
    printf("library:  %s\n", path);
    PrintVersion(path);
    printf("platform: %s family (Windows %lu.%lu, %d-bit process)\n",
           known && version.dwPlatformId == VER_PLATFORM_WIN32_NT ? "NT" : "9x",
           (unsigned long)version.dwMajorVersion, (unsigned long)version.dwMinorVersion,
           (int)(sizeof(void *) * 8));
    PrintExports(module);
    return EXIT_OK;
}
