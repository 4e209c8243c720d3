/* zvsctl's configuration commands: routed profile entries, the local ini file, the base
 * path, the key-permission repair and the platform test. "profile where" answers through
 * the library's own routing table and key path code, linked in from src/config. */
#include <iterator>
#include <stdio.h>
#include <string.h>
#include "zvsctl.h"
#include "internal.h"

/* Room for any registry text (511 characters) and for a default given on the command
 * line; the routed read needs at least 256 bytes and the whole default. */
#define CTL_TEXT_SIZE 2048

/* Reads an entry into `out` (CTL_TEXT_SIZE bytes); FALSE when there is none. The read
 * gives the caller's default both for an absent entry and for one whose text is that
 * default, so it reads twice with two defaults: only an absent (or unreadable) entry
 * gives each default back. */
static BOOL ReadEntry(const char *section, const char *key, char *out)
{
    static char second[CTL_TEXT_SIZE];
    ZvsUtilReadProfileStr(section, key, out, CFG_TEXT_SIZE, "\001absent");
    if (strcmp(out, "\001absent") != 0)
        return TRUE;
    ZvsUtilReadProfileStr(section, key, second, CFG_TEXT_SIZE, "\002absent");
    return strcmp(second, "\002absent") != 0;
}

static int ProfileGet(int argc, char **argv)
{
    static char out[CTL_TEXT_SIZE];
    if (argc < 2 || argc > 3)
        return UsageError("profile get");
    if (ReadEntry(argv[0], argv[1], out)) {
        printf("%s\n", out);
        return EXIT_OK;
    }
    /* As "git config --get": an absent entry prints nothing and fails, unless the
     * caller gave a default to stand in for it. */
    if (argc == 3) {
        printf("%s\n", argv[2]);
        return EXIT_OK;
    }
    return EXIT_FAIL;
}

static int ProfileSet(int argc, char **argv)
{
    if (argc != 3)
        return UsageError("profile set");
    if (ZvsUtilWrtProfileString(argv[0], argv[1], argv[2]) != UTIL_OK) {
        fprintf(stderr, "zvsctl: cannot write %s / %s\n", argv[0], argv[1]);
        return EXIT_FAIL;
    }
    return EXIT_OK;
}

static int ProfileDel(int argc, char **argv)
{
    static char out[CTL_TEXT_SIZE];
    SectionFlags flags;
    if (argc != 2)
        return UsageError("profile del");
    /* The ini file's delete reports success whether or not the entry was there, so on
     * that path the entry is looked for first. */
    if (MatchSection(argv[0], &flags) != SECT_ROW_REFUSED && flags == SECT_INI_ROUTED &&
        !ReadEntry(argv[0], argv[1], out)) {
        fprintf(stderr, "zvsctl: cannot delete %s / %s: there is no such entry\n", argv[0], argv[1]);
        return EXIT_FAIL;
    }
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
        return UsageError("profile exists");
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
    SectionFlags flags;
    if (argc != 1)
        return UsageError("profile where");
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
    printf("flags:    0x%03lx\n", (unsigned long)flags.bits());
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
    static constexpr Verb VERBS[] = {
        {"get", ProfileGet}, {"set", ProfileSet}, {"del", ProfileDel},
        {"exists", ProfileExists}, {"where", ProfileWhere},
    };
    return RunVerb("profile", VERBS, std::size(VERBS), argc, argv);
}

int CmdLocal(int argc, char **argv)
{
    static char out[CTL_TEXT_SIZE];
    if (argc < 3 || argc > 4 || std::string_view(argv[0]) != "get")
        return UsageError("local get");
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

/* Prints one key that a look found without the suite's access list. */
static void PrintLackingKey(void *context, const char *path)
{
    (void)context;
    printf("lacks the access list: HKLM\\%s\n", path);
}

/* Runs the library's own repair walk, linked in from src/config, so that it can say
 * what the walk did; the exit status is 1 only when the repair could not start. With
 * --dry-run the same walk only looks, and names the keys that a repair would change. */
int CmdFixKeys(int argc, char **argv)
{
    RepairCounts counts;
    bool dryRun = argc == 1 && std::string_view(argv[0]) == "--dry-run";
    if (argc != 0 && !dryRun)
        return UsageError("fix-keys");
    if (!ZvsUtilIsNT()) {
        printf("9x family: key security is not used, nothing to repair\n");
        return EXIT_OK;
    }
    const RepairWalk walk = {dryRun ? TRUE : FALSE, 0, PrintLackingKey, NULL};
    if (WalkBaseTree(&walk, &counts) != 0) {
        fprintf(stderr, "zvsctl: cannot %s: the base path names no key below Software, or no machine-wide "
                        "base key, or it is a link, or no right to %s it\n", dryRun ? "look" : "repair",
                dryRun ? "read" : "change");
        return EXIT_FAIL;
    }
    if (dryRun)
        printf("dry run: %lu keys lack the access list, %lu would be skipped; nothing was changed\n",
               (unsigned long)counts.lacking, (unsigned long)counts.skipped);
    else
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
