/* Configuration store: a registry-routed ZvsUtilReadProfileStr beside the bare platform
 * calls it has to make for the same entry, written out by hand: the private-profile read
 * of the base path, the two key opens and the value query. The routing lookup and the
 * path building should vanish beside them. An ini-routed read is compared with the one
 * private-profile read it makes. */
#include <stdio.h>
#include <string.h>
#include "bench.h"
#include "zvsutil.h"

#define BENCH_BASE "ZvsBench\\Config"
#define BENCH_ITERATIONS 2000
#define BENCH_ROUNDS 7

static void LibraryRegistryRead(void *context, DWORD iterations)
{
    char out[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++)
        *sink += ZvsUtilReadProfileStr("Device", "Interval", out, sizeof(out), "dflt");
}

static void BareRegistryRead(void *context, DWORD iterations)
{
    char base[256], path[260], value[512];
    DWORD *sink = context;
    for (DWORD i = 0; i < iterations; i++) {
        HKEY pathKey, sectionKey;
        LONG size = sizeof(value);
        DWORD length = GetPrivateProfileStringA("Registry", "Base_Path", "Vorlo\\Brontavix4", base, sizeof(base),
                                                "zvorn4.ini");
        memcpy(path, "Software\\", 9);
        memcpy(path + 9, base, length);
        memcpy(path + 9 + length, "\\Shared", 8);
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

int main(void)
{
    DWORD sink = 0;
    RemoveBenchTree();
    WritePrivateProfileStringA("Registry", "Base_Path", BENCH_BASE, "zvorn4.ini");
    if (ZvsUtilWrtProfileString("Device", "Interval", "1500") != UTIL_OK ||
        ZvsUtilWrtProfileString("Public", "ZvsBench.Interval", "1500") != UTIL_OK) {
        fprintf(stderr, "bench_config: cannot write the entries\n");
        return 1;
    }

    /* Rounds of the two sides alternate, so that a drift of the machine hits both. */
    double library = 1e300, bare = 1e300, libraryIni = 1e300, bareIni = 1e300;
    for (int round = 0; round < BENCH_ROUNDS; round++) {
        double ns = BenchBestNs(LibraryRegistryRead, &sink, BENCH_ITERATIONS, 1);
        library = ns < library ? ns : library;
        ns = BenchBestNs(BareRegistryRead, &sink, BENCH_ITERATIONS, 1);
        bare = ns < bare ? ns : bare;
        ns = BenchBestNs(LibraryIniRead, &sink, BENCH_ITERATIONS, 1);
        libraryIni = ns < libraryIni ? ns : libraryIni;
        ns = BenchBestNs(BareIniRead, &sink, BENCH_ITERATIONS, 1);
        bareIni = ns < bareIni ? ns : bareIni;
    }

    BenchHeader("Configuration store: routed reads against the bare platform calls");
    BenchRow("ReadProfileStr, registry (Device)", library / 1000.0, "us", bare / 1000.0, "<= 1.2x");
    BenchRow("ReadProfileStr, ini file (Public)", libraryIni / 1000.0, "us", bareIni / 1000.0, "");

    RemoveBenchTree();
    WritePrivateProfileStringA("Public", "ZvsBench.Interval", NULL, "zvorn4.ini");
    WritePrivateProfileStringA("Registry", "Base_Path", NULL, "zvorn4.ini");
    return sink == 0;
}
