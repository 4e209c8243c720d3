/* Adds, removes and renames subkeys of one machine-wide key while a test walks that key, as
 * another program of the suite may do while the key repair runs. The keys it makes sort
 * before any other name the tests use, and a renamed one after them all, so that each
 * change shifts the indexes of all its siblings.
 *
 *   churn_peer KEYPATH READY_EVENT drain COUNT
 *       makes COUNT keys, sets READY_EVENT, then removes them one at a time, and ends
 *   churn_peer KEYPATH READY_EVENT rename COUNT
 *       makes COUNT keys, sets READY_EVENT, then renames them one at a time to names that
 *       sort after every other name, and ends; a rename adds and removes no key
 *   churn_peer KEYPATH READY_EVENT until STOP_EVENT
 *       sets READY_EVENT, then adds and removes keys until STOP_EVENT is set
 *   churn_peer KEYPATH READY_EVENT flip STOP_EVENT TARGET
 *       sets READY_EVENT, then turns KEYPATH itself, in a tight loop until STOP_EVENT is
 *       set, into no key, a plain key and a registry link made without a target and given
 *       the machine-wide key TARGET as its target at once, as an attacker racing a
 *       privileged program would; keys that another program made below the plain key go
 *       with it. It ends with KEYPATH absent, and counts its rounds in the shared memory
 *       named STOP_EVENT-rounds when the test made one.
 *
 * Ends with PEER_COMPLETED when it did all it was asked. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include "peer.h"

static void ChurnName(char *name, size_t size, unsigned n)
{
    snprintf(name, size, "0000-churn-%05u", n);
}

static int MakeChurnKeys(HKEY parent, unsigned count)
{
    char name[64];
    for (unsigned n = 0; n < count; n++) {
        HKEY key;
        ChurnName(name, sizeof(name), n);
        if (RegCreateKeyA(parent, name, &key) != ERROR_SUCCESS)
            return 0;
        RegCloseKey(key);
    }
    return 1;
}

typedef LONG(WINAPI *NtKeyCall)(HANDLE key);
typedef LONG(WINAPI *NtQueryKeyCall)(HANDLE key, ULONG infoClass, void *info, ULONG size, ULONG *needed);

/* Removes KEYPATH, whatever it is now: a link goes alone, never what it leads to; a plain
 * key goes with every key below it. */
static void RemoveLevel(const char *path, NtKeyCall deleteKey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, "SymbolicLinkValue", NULL, &type, NULL, NULL) != ERROR_SUCCESS || type != REG_LINK)
        RegDeleteTreeA(key, NULL);
    deleteKey(key);
    RegCloseKey(key);
}

/* Flips KEYPATH until STOP_EVENT is set; see the modes above. */
static int Flip(const char *path, HANDLE ready, const char *stopName, const char *target)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    NtKeyCall deleteKey = (NtKeyCall)(void *)GetProcAddress(ntdll, "NtDeleteKey");
    NtQueryKeyCall queryKey = (NtQueryKeyCall)(void *)GetProcAddress(ntdll, "NtQueryKey");
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, stopName);
    HKEY key;
    if (stop == NULL || deleteKey == NULL || queryKey == NULL)
        return 6;
    /* The link's target is the kernel's name of TARGET, without a terminator. */
    DWORD name[1024];
    ULONG needed = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, target, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 8;
    LONG status = queryKey(key, 3 /* KeyNameInformation */, name, sizeof(name), &needed);
    RegCloseKey(key);
    if (status != 0)
        return 8;
    char roundsName[300];
    snprintf(roundsName, sizeof(roundsName), "%s-rounds", stopName);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, roundsName);
    volatile LONG *rounds = mapping != NULL ? (volatile LONG *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : NULL;
    SetEvent(ready);
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        RemoveLevel(path, deleteKey);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) == ERROR_SUCCESS)
            RegCloseKey(key);
        RemoveLevel(path, deleteKey);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                            NULL, &key, NULL) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE *)(name + 1), name[0]);
            RegCloseKey(key);
        }
        if (rounds != NULL)
            InterlockedIncrement(rounds);
    }
    RemoveLevel(path, deleteKey);
    return PEER_COMPLETED;
}

int main(int argc, char **argv)
{
    HKEY parent;
    char name[64];
    if (argc == 6 && strcmp(argv[3], "flip") == 0) {
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
        return ready == NULL ? 3 : Flip(argv[1], ready, argv[4], argv[5]);
    }
    if (argc != 5)
        return 2;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready == NULL || RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
        return 3;
    if (strcmp(argv[3], "drain") == 0) {
        unsigned count = (unsigned)strtoul(argv[4], NULL, 10);
        if (!MakeChurnKeys(parent, count))
            return 4;
        SetEvent(ready);
        /* A short pause between removals spreads them over the walk's first pass. */
        for (unsigned n = 0; n < count; n++) {
            ChurnName(name, sizeof(name), n);
            if (RegDeleteKeyA(parent, name) != ERROR_SUCCESS)
                return 5;
            Sleep(1);
        }
    } else if (strcmp(argv[3], "rename") == 0) {
        unsigned count = (unsigned)strtoul(argv[4], NULL, 10);
        if (!MakeChurnKeys(parent, count))
            return 4;
        SetEvent(ready);
        /* Each rename moves a key from before every stable key to after them all. */
        for (unsigned n = 0; n < count; n++) {
            WCHAR from[64], to[64];
            swprintf(from, 64, L"0000-churn-%05u", n);
            swprintf(to, 64, L"zzzz-churn-%05u", n);
            if (RegRenameKey(parent, from, to) != ERROR_SUCCESS)
                return 7;
            Sleep(1);
        }
    } else if (strcmp(argv[3], "until") == 0) {
        HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
        if (stop == NULL)
            return 6;
        SetEvent(ready);
        for (unsigned n = 0; WaitForSingleObject(stop, 0) == WAIT_TIMEOUT; n++) {
            HKEY key;
            ChurnName(name, sizeof(name), n % 64);
            if (RegCreateKeyA(parent, name, &key) == ERROR_SUCCESS)
                RegCloseKey(key);
            ChurnName(name, sizeof(name), (n + 32) % 64);
            RegDeleteKeyA(parent, name);
        }
        for (unsigned n = 0; n < 64; n++) {
            ChurnName(name, sizeof(name), n);
            RegDeleteKeyA(parent, name);
        }
    } else {
        return 2;
    }
    RegCloseKey(parent);
    return PEER_COMPLETED;
}
