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

int main(int argc, char **argv)
{
    HKEY parent;
    char name[64];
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
