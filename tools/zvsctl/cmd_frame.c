/* zvsctl's frame commands: what library is loaded and what it exports, and tracing. */
#include <stdio.h>
#include <string.h>
#include "zvsctl.h"
#include "export_table.h"

/* Reads the file version from the DLL's version resource. */
static void PrintVersion(const char *path)
{
    DWORD ignored;
    /* A size of 0 means the file has no readable version resource. The size is also checked
       against the fixed buffer, so a larger resource prints as unknown. */
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char data[8192];
    VS_FIXEDFILEINFO *info;
    UINT length;
    /* The root block "\\" yields a pointer into data, not a copy, so info is good only while data
       keeps its contents. */
    if (size == 0 || size > sizeof(data) || !GetFileVersionInfoA(path, 0, sizeof(data), data) ||
        !VerQueryValueA(data, "\\", (void **)&info, &length)) {
        printf("version:  unknown\n");
        return;
    }
    /* Each DWORD packs two 16-bit parts, high word first: a dwFileVersionMS of 0x00020005 prints
       as 2.5. */
    printf("version:  %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(info->dwFileVersionMS),
           (unsigned long)LOWORD(info->dwFileVersionMS), (unsigned long)HIWORD(info->dwFileVersionLS),
           (unsigned long)LOWORD(info->dwFileVersionLS));
}

/* Lists the export directory of the loaded module: every name with its ordinal. */
static int PrintExports(HMODULE module)
{
    const BYTE *base = (const BYTE *)module;
    /* A module handle is the address the image is mapped at, so the header's relative addresses
       can be added straight to base. This would not work on the raw bytes of a DLL file. */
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
        /* A zero entry is a gap in the ordinal numbering, not an export. */
        if (functions[slot] == 0)
            continue;
        /* The table is indexed from 0 while ordinals start at Base: with Base 1, slot 4 is ordinal
           5. */
        WORD ordinal = (WORD)(slot + exports->Base);
        const char *name = "(no name)";
        for (DWORD i = 0; i < exports->NumberOfNames; i++) {
            /* The name ordinal table holds slot indexes without Base added, hence the comparison
               with slot. If several names share a slot, the last one is shown. */
            if (ordinals[i] == slot)
                name = (const char *)(base + names[i]);
        }
        FARPROC byName = GetProcAddress(module, name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        printf("  %4u  %s%s\n", ordinal, name, byName == byOrdinal ? "" : "  (ordinal mismatch)");
    }
    return (int)exports->NumberOfNames;
}

int CmdInfo(int argc, char **argv)
{
    (void)argv;
    if (argc != 0)
        return UsageError("info");
    HMODULE module = GetModuleHandleA("zvsutil.dll");
    char path[MAX_PATH];
    /* GetModuleHandleA only finds a module already in the process and takes no reference, so there
       is nothing to free. */
    if (module == NULL || GetModuleFileNameA(module, path, sizeof(path)) == 0) {
        fprintf(stderr, "zvsctl: zvsutil.dll is not loaded\n");
        return EXIT_FAIL;
    }
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    /* GetVersionExA fails unless the size is set before the call. */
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

int CmdTrace(int argc, char **argv)
{
    static const char usage[] = "trace MODULEBIT MODULENAME LEVEL TEXT...";
    unsigned long bit, level;
    if (argc < 4 || ParseNumber(argv[0], 0xFFFF, &bit) != 0 || ParseNumber(argv[2], 0xFFFF, &level) != 0)
        return UsageError(usage);
    char text[1024];
    size_t used = 0;
    text[0] = '\0';
    for (int i = 3; i < argc; i++) {
        size_t length = strlen(argv[i]);
        /* The 2 covers a separating space and the terminator: a first word of 1021 characters
           fits, one of 1022 is refused. */
        if (used + length + 2 >= sizeof(text)) {
            fprintf(stderr, "zvsctl: trace text too long\n");
            return EXIT_USAGE;
        }
        if (i > 3)
            text[used++] = ' ';
        /* Copies the terminator too, but used stops before it, so the next word's space overwrites
           it. */
        memcpy(text + used, argv[i], length + 1);
        used += length;
    }
    ZvsUtilDebugInitialize((WORD)bit, argv[1]);
    /* The text goes in as an argument, so a percent sign typed by the user is not taken as a
       format. */
    ZvsUtilDebugTrace((WORD)bit, (WORD)level, "%s\n", text);
    printf("traced module %s bit 0x%04lx level %lu: %s\n", argv[1], bit, level, text);
    return EXIT_OK;
}
