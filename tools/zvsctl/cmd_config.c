/* zvsctl's configuration commands: routed profile entries, the local ini file, the base
 * path, the key-permission repair and the platform test. "profile where" answers through
 * the library's own routing table and key path code, linked in from src/config. */
#include <stdio.h>
#include <string.h>
#include "zvsctl.h"
#include "config.h"

/* Room for any registry text (511 characters) and for a default given on the command
 * line; the routed read needs at least 256 bytes and the whole default. */
#define CTL_TEXT_SIZE 2048

static const char PROFILE_USAGE[] =
    "profile get SECTION KEY [DEFAULT] | set SECTION KEY TEXT | del SECTION KEY | "
    "exists SECTION [KEY] | where SECTION";

static int ProfileGet(int argc, char **argv)
{
    static char out[CTL_TEXT_SIZE];
    const char *defaultText = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || strlen(defaultText) >= sizeof(out))
        return UsageError("profile get SECTION KEY [DEFAULT]");
    ZvsUtilReadProfileStr(argv[0], argv[1], out, CFG_TEXT_SIZE, defaultText);
    printf("%s\n", out);
    return EXIT_OK;
}

static int ProfileSet(int argc, char **argv)
{
    if (argc != 3)
        return UsageError("profile set SECTION KEY TEXT");
    if (ZvsUtilWrtProfileString(argv[0], argv[1], argv[2]) != UTIL_OK) {
        fprintf(stderr, "zvsctl: cannot write %s / %s\n", argv[0], argv[1]);
        return EXIT_FAIL;
    }
    return EXIT_OK;
}

static int ProfileDel(int argc, char **argv)
{
    if (argc != 2)
        return UsageError("profile del SECTION KEY");
    if (ZvsUtilDeleteProfileKey(argv[0], argv[1]) != UTIL_OK) {
        fprintf(stderr, "zvsctl: cannot delete %s / %s\n", argv[0], argv[1]);
        return EXIT_FAIL;
    }
    return EXIT_OK;
}

/* Prints "present" or "absent"; the exit status says the same (0 or 1). */
static int ProfileExists(int argc, char **argv)
{
    if (argc < 1 || argc > 2)
        return UsageError("profile exists SECTION [KEY]");
    WORD present = ZvsUtilProfileKeyExist(argv[0], argc == 2 ? argv[1] : NULL);
    printf("%s\n", present ? "present" : "absent");
    return present ? EXIT_OK : EXIT_FAIL;
}

/* Where a section lives. Asking writes nothing: the "Missing Section" record of an
 * unlisted name is left to the operations that really use the section. */
static int ProfileWhere(int argc, char **argv)
{
    char head[SECT_HEAD_SIZE];
    char keyPath[CFG_KEY_PATH_SIZE];
    uint32_t flags;
    if (argc != 1)
        return UsageError("profile where SECTION");
    int row = MatchSection(argv[0], &flags);
    if (row == SECT_ROW_REFUSED) {
        fprintf(stderr, "zvsctl: section head too long (at most %d characters)\n", SECT_HEAD_SIZE - 1);
        return EXIT_FAIL;
    }
    SplitSectionHead(argv[0], head);
    printf("section:  %s\n", argv[0]);
    printf("head:     %s\n", head);
    if (row == SECT_ROW_UNLISTED)
        printf("row:      none (unlisted: each operation records it under \"%s\")\n", SECT_MISSING_NAME);
    else
        printf("row:      %d (%s)\n", row, SectionPattern(row));
    printf("flags:    0x%03lx\n", (unsigned long)flags);
    if (flags == SECT_INI_ROUTED) {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof(windows));
        printf("storage:  ini file %s\\%s, section [%s]\n", windows, CFG_INI_FILE, argv[0]);
        return EXIT_OK;
    }
    if (!BuildKeyPath(keyPath, sizeof(keyPath), flags)) {
        fprintf(stderr, "zvsctl: the base path is too long for a key path\n");
        return EXIT_FAIL;
    }
    printf("storage:  registry\n");
    printf("root:     %s\n", SectionRoot(flags) == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    printf("key path: %s\n", keyPath);
    printf("branch:   %s\n", (flags & SECT_PLACE_SERVER) ? "Server" : "Shared");
    printf("section key: %s\\%s\n", keyPath, argv[0]);
    return EXIT_OK;
}

int CmdProfile(int argc, char **argv)
{
    static const struct {
        const char *name;
        CommandFn run;
    } VERBS[] = {
        {"get", ProfileGet}, {"set", ProfileSet}, {"del", ProfileDel},
        {"exists", ProfileExists}, {"where", ProfileWhere},
    };
    if (argc < 1)
        return UsageError(PROFILE_USAGE);
    for (size_t i = 0; i < sizeof(VERBS) / sizeof(VERBS[0]); i++) {
        if (strcmp(argv[0], VERBS[i].name) == 0)
            return VERBS[i].run(argc - 1, argv + 1);
    }
    return UsageError(PROFILE_USAGE);
}

int CmdLocal(int argc, char **argv)
{
    static char out[CTL_TEXT_SIZE];
    static const char usage[] = "local get SECTION KEY [DEFAULT]";
    if (argc < 3 || argc > 4 || strcmp(argv[0], "get") != 0)
        return UsageError(usage);
    ZvsUtilReadLocalProfileString(argv[1], argv[2], out, sizeof(out), argc == 4 ? argv[3] : "");
    printf("%s\n", out);
    return EXIT_OK;
}

int CmdBasePath(int argc, char **argv)
{
    char out[CFG_NAME_SIZE];
    (void)argv;
    if (argc != 0)
        return UsageError("base-path");
    ZvsUtilGetRegBasePath(out);
    printf("%s\n", out);
    return EXIT_OK;
}

/* Runs the library's own repair walk, linked in from src/config, so that it can say
 * what the walk did; the exit status is 1 only when the repair could not start. */
int CmdFixKeys(int argc, char **argv)
{
    RepairCounts counts;
    (void)argv;
    if (argc != 0)
        return UsageError("fix-keys");
    if (!ZvsUtilIsNT()) {
        printf("9x family: key security is not used, nothing to repair\n");
        return EXIT_OK;
    }
    if (RepairBaseTree(&counts) != 0) {
        fprintf(stderr, "zvsctl: cannot repair: the base path names no key below Software, or no machine-wide "
                        "base key, or it is a link, or no right to change it\n");
        return EXIT_FAIL;
    }
    printf("repaired %lu keys, skipped %lu\n", (unsigned long)counts.repaired, (unsigned long)counts.skipped);
    return EXIT_OK;
}

int CmdIsNT(int argc, char **argv)
{
    (void)argv;
    if (argc != 0)
        return UsageError("is-nt");
    WORD isNT = ZvsUtilIsNT();
    printf("%u (%s family)\n", (unsigned)isNT, isNT ? "NT" : "9x");
    return EXIT_OK;
}
