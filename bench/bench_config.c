/* Configuration store: a registry-routed ZvsUtilReadProfileStr beside the platform's floor
 * for the same entry, written out by hand: the private-profile read of the base path, one
 * open of the entry key's whole path, one value query and one close. The routing lookup,
 * the path building and the check of the key's name should vanish beside them. The same
 * read is also compared with the calls that read the entry key by key (two key opens and a
 * value query by name), and an ini-routed read with the one private-profile read it makes.
 *
 *   bench_config                 the timed table
 *   bench_config --requests      counts the wine-server requests of a read, an existence
 *                                test, a write and a delete, from the trace of a wineserver
 *                                started with -d1 whose output goes to the file that
 *                                ZVS_BENCH_SERVER_TRACE names (scripts/bench does this) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bench.h"
#include "zvsutil.h"

#define BENCH_BASE "ZvsBench\\Config"
/* Calls a batch, batches of each side a round, and rounds: about a thousand calls a
 * round, some fifteen rounds a comparison. */
#define BENCH_BATCH 25
#define BENCH_BATCHES 20
#define BENCH_ROUNDS 15

static void LibraryRegistryRead(void *context, DWORD iterations)
{
    char out[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++)
        *sink += ZvsUtilReadProfileStr("Device", "Interval", out, sizeof(out), "dflt");
}

/* What every read written out by hand does first: the base path from the ini file, with
 * "Software\" before it and `tail` behind it, into `path` of BENCH_PATH_SIZE bytes. */
#define BENCH_PATH_SIZE 300
static void BuildBenchPath(char *path, const char *tail)
{
    char base[256];
    DWORD length =
        GetPrivateProfileStringA("Registry", "Base_Path", "Vorlo\\Brontavix4", base, sizeof(base), "zvorn4.ini");
    memcpy(path, "Software\\", 9);
    memcpy(path + 9, base, length);
    memcpy(path + 9 + length, tail, strlen(tail) + 1);
}

static void BareRegistryRead(void *context, DWORD iterations)
{
    char path[BENCH_PATH_SIZE], value[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++) {
        HKEY pathKey, sectionKey;
        LONG size = sizeof(value);
        BuildBenchPath(path, "\\Shared");
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, &pathKey) == ERROR_SUCCESS) {
            if (RegOpenKeyA(pathKey, "Device", &sectionKey) == ERROR_SUCCESS) {
                if (RegQueryValueA(sectionKey, "Interval", value, &size) == ERROR_SUCCESS)
                    *sink += (DWORD)size;
                RegCloseKey(sectionKey);
            }
            RegCloseKey(pathKey);
        }
    }
}

static void FloorRegistryRead(void *context, DWORD iterations)
{
    char path[BENCH_PATH_SIZE], value[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++) {
        HKEY entryKey;
        LONG size = sizeof(value);
        BuildBenchPath(path, "\\Shared\\Device\\Interval");
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &entryKey) == ERROR_SUCCESS) {
            if (RegQueryValueA(entryKey, NULL, value, &size) == ERROR_SUCCESS)
                *sink += (DWORD)size;
            RegCloseKey(entryKey);
        }
    }
}

static void LibraryIniRead(void *context, DWORD iterations)
{
    char out[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++)
        *sink += ZvsUtilReadProfileStr("Public", "ZvsBench.Interval", out, sizeof(out), "dflt");
}

static void BareIniRead(void *context, DWORD iterations)
{
    char out[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++)
        *sink += GetPrivateProfileStringA("Public", "ZvsBench.Interval", "dflt", out, 256, "zvorn4.ini");
}

static void RemoveBenchTree(void)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\" BENCH_BASE);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\ZvsBench");
}

/* ---- wine-server requests ---- */

#define COUNT_CALLS 20
#define MARK_PREFIX "zvs-bench-mark-"

/* One kind of call whose requests are counted: `call` runs once per call counted, `index`
 * telling which; `prepare` (may be null) runs before each, outside the counted stretch. */
typedef struct CountedCall {
    const char *label;
    void (*prepare)(int index);
    void (*call)(int index);
} CountedCall;

static void EntryName(char *name, size_t size, int index)
{
    snprintf(name, size, "Count%02d", index);
}

static void FloorCall(int index)
{
    DWORD sink = 0;
    (void)index;
    FloorRegistryRead(&sink, 1);
}

static void ReadCall(int index)
{
    char out[64];
    (void)index;
    ZvsUtilReadProfileStr("Device", "Interval", out, sizeof(out), "dflt");
}

static void ExistsCall(int index)
{
    (void)index;
    ZvsUtilProfileKeyExist("Device", "Interval");
}

static void WriteCall(int index)
{
    (void)index;
    ZvsUtilWrtProfileString("Device", "Interval", "1500");
}

static void MakeEntry(int index)
{
    char name[16];
    EntryName(name, sizeof(name), index);
    ZvsUtilWrtProfileString("Device", name, "1");
}

static void DropEntry(int index)
{
    char name[16];
    EntryName(name, sizeof(name), index);
    ZvsUtilDeleteProfileKey("Device", name);
}

/* Marks the trace: an open of an event that does not exist, which the server traces with
 * its name. */
static void Mark(const char *label, const char *edge)
{
    char name[128];
    snprintf(name, sizeof(name), MARK_PREFIX "%s-%s", label, edge);
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event != NULL)
        CloseHandle(event);
}

/* The requests of the thread that made the marks between the two marks of `label`, not
 * counting the marks' own, or -1 when the trace does not hold them. A request is traced as
 * "tid: name( ...", its reply as "tid: name() = ...". */
static long CountBetweenMarks(FILE *trace, const char *label)
{
    char line[4096], begin[128], end[128];
    unsigned thread = 0;
    long count = -1;
    snprintf(begin, sizeof(begin), "name=L\"" MARK_PREFIX "%s-begin\"", label);
    snprintf(end, sizeof(end), "name=L\"" MARK_PREFIX "%s-end\"", label);
    rewind(trace);
    while (fgets(line, sizeof(line), trace) != NULL) {
        unsigned tid = 0;
        int used = 0;
        char request[64];
        if (sscanf(line, "%x: %63[a-z_0-9]%n", &tid, request, &used) != 2 || strncmp(line + used, "( ", 2) != 0)
            continue;
        if (count < 0) {
            if (strstr(line, begin) != NULL) {
                thread = tid;
                count = 0;
            }
            continue;
        }
        if (tid != thread)
            continue;
        if (strstr(line, end) != NULL)
            return count;
        count++;
    }
    return -1;
}

static int CountRequests(void)
{
    static const CountedCall calls[] = {
        {"floor: ini read, one open, one query, one close", NULL, FloorCall},
        {"ReadProfileStr, registry (Device)", NULL, ReadCall},
        {"ProfileKeyExist, registry entry", NULL, ExistsCall},
        {"WrtProfileString, existing entry", NULL, WriteCall},
        {"WrtProfileString, new entry", DropEntry, MakeEntry},
        {"DeleteProfileKey, existing entry", MakeEntry, DropEntry},
    };
    const char *tracePath = getenv("ZVS_BENCH_SERVER_TRACE");
    if (tracePath == NULL) {
        fprintf(stderr, "bench_config: --requests needs ZVS_BENCH_SERVER_TRACE, the trace of a wineserver -d1\n");
        return 1;
    }
    char labels[sizeof(calls) / sizeof(calls[0])][16];
    for (size_t c = 0; c < sizeof(calls) / sizeof(calls[0]); c++) {
        snprintf(labels[c], sizeof(labels[c]), "call%u", (unsigned)c);
        /* The first call learns what every later one finds known. */
        if (calls[c].prepare != NULL)
            calls[c].prepare(COUNT_CALLS);
        calls[c].call(COUNT_CALLS);
        for (int i = 0; i < COUNT_CALLS; i++) {
            if (calls[c].prepare != NULL)
                calls[c].prepare(i);
            char label[32];
            snprintf(label, sizeof(label), "%s-%d", labels[c], i);
            Mark(label, "begin");
            calls[c].call(i);
            Mark(label, "end");
        }
    }
    FILE *trace = fopen(tracePath, "r");
    if (trace == NULL) {
        fprintf(stderr, "bench_config: cannot read the server's trace %s\n", tracePath);
        return 1;
    }
    printf("\nwine-server requests a call, after the first (%d calls each, from the server's trace)\n\n",
           COUNT_CALLS);
    printf("| %-50s | %8s |\n|%s|%s|\n", "call", "requests", "----------------------------------------------------",
           "----------");
    int result = 0;
    for (size_t c = 0; c < sizeof(calls) / sizeof(calls[0]); c++) {
        long least = -1, most = -1;
        for (int i = 0; i < COUNT_CALLS; i++) {
            char label[32];
            snprintf(label, sizeof(label), "%s-%d", labels[c], i);
            long n = CountBetweenMarks(trace, label);
            if (n < 0) {
                result = 1;
                continue;
            }
            least = least < 0 || n < least ? n : least;
            most = n > most ? n : most;
        }
        if (least == most)
            printf("| %-50s | %8ld |\n", calls[c].label, least);
        else
            printf("| %-50s | %3ld-%-4ld |\n", calls[c].label, least, most);
    }
    fclose(trace);
    fflush(stdout);
    return result;
}

int main(int argc, char **argv)
{
    DWORD sink = 0;
    RemoveBenchTree();
    WritePrivateProfileStringA("Registry", "Base_Path", BENCH_BASE, "zvorn4.ini");
    if (ZvsUtilWrtProfileString("Device", "Interval", "1500") != UTIL_OK ||
        ZvsUtilWrtProfileString("Public", "ZvsBench.Interval", "1500") != UTIL_OK) {
        fprintf(stderr, "bench_config: cannot write the entries\n");
        return 1;
    }
    if (argc > 1 && strcmp(argv[1], "--requests") == 0) {
        int result = CountRequests();
        RemoveBenchTree();
        WritePrivateProfileStringA("Public", "ZvsBench.Interval", NULL, "zvorn4.ini");
        WritePrivateProfileStringA("Registry", "Base_Path", NULL, "zvorn4.ini");
        return result;
    }

    /* Each side and its comparison are timed in small batches taken in turn, so that a
     * drift of the machine hits both alike. */
    double library, floor, bare, libraryIni, bareIni, libraryAgain;
    BenchPairedRatio(LibraryRegistryRead, FloorRegistryRead, &sink, BENCH_BATCH, BENCH_BATCHES, BENCH_ROUNDS, &library,
                     &floor);
    BenchPairedRatio(LibraryRegistryRead, BareRegistryRead, &sink, BENCH_BATCH, BENCH_BATCHES, BENCH_ROUNDS,
                     &libraryAgain, &bare);
    BenchPairedRatio(LibraryIniRead, BareIniRead, &sink, BENCH_BATCH, BENCH_BATCHES, BENCH_ROUNDS, &libraryIni,
                     &bareIni);

    BenchHeader("Configuration store: routed reads against the bare platform calls");
    BenchRow("ReadProfileStr, registry, vs the floor", library / 1000.0, "us", floor / 1000.0, "<= 1.15x");
    BenchRow("the same, vs two key opens and a query", libraryAgain / 1000.0, "us", bare / 1000.0, "");
    BenchRow("ReadProfileStr, ini file (Public)", libraryIni / 1000.0, "us", bareIni / 1000.0, "");

    RemoveBenchTree();
    WritePrivateProfileStringA("Public", "ZvsBench.Interval", NULL, "zvorn4.ini");
    WritePrivateProfileStringA("Registry", "Base_Path", NULL, "zvorn4.ini");
    return sink == 0;
}
