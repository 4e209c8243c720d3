/* The key-permission repair: the walk that gives the machine-wide base tree of the suite
 * the key security descriptor. Linked into zvsctl as well, so that its "fix-keys" can
 * tell how many keys the walk repaired and left. */
#include <string.h>
#include "config.h"

#define LINK_VALUE_NAME "SymbolicLinkValue"

/* True when `key`, opened without following links, is a registry link. Whatever a link
 * points to lies outside the tree that holds the link, so the walk leaves both alone. */
static BOOL IsLinkKey(HKEY key)
{
    DWORD type = REG_NONE;
    return RegQueryValueExA(key, LINK_VALUE_NAME, NULL, &type, NULL, NULL) == ERROR_SUCCESS && type == REG_LINK;
}

/* Opens `name` below `parent` with all access rights, the link itself rather than its
 * target when it is one. */
static LONG OpenOwnKey(HKEY parent, const char *name, HKEY *key)
{
    return RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key);
}

static void RepairKey(HKEY key, const KeySecurity *security, RepairCounts *counts)
{
    if (ApplyKeySecurity(key, security))
        counts->repaired++;
    else
        counts->skipped++;
}

typedef struct WalkLevel {
    HKEY key;
    DWORD index;
} WalkLevel;

/* Repairs every key below `base`, each before its own subkeys. The walk keeps its own
 * stack of open keys rather than recursing, so its depth costs the caller's thread a
 * fixed 8 KB at most. A subkey that does not open with all access rights, a link, and a
 * key at the depth limit are each left as they are with everything below them. The
 * walk renames nothing, so enumerating by index sees every subkey of a level once. */
static void RepairSubkeys(HKEY base, const KeySecurity *security, RepairCounts *counts)
{
    WalkLevel levels[REPAIR_DEPTH_LIMIT];
    char name[REPAIR_NAME_SIZE];
    int depth = 0;
    levels[0].key = base;
    levels[0].index = 0;
    for (;;) {
        WalkLevel *level = &levels[depth];
        DWORD size = sizeof(name);
        HKEY subkey;
        LONG status = RegEnumKeyExA(level->key, level->index++, name, &size, NULL, NULL, NULL, NULL);
        if (status == ERROR_MORE_DATA) {
            /* Only a name longer than the registry allows gets here; the rest of the
             * level can still be enumerated. */
            counts->skipped++;
            continue;
        }
        if (status != ERROR_SUCCESS) {
            /* The end of the level, or a key that went away under the walk. */
            if (status != ERROR_NO_MORE_ITEMS)
                counts->skipped++;
            if (depth == 0)
                return;
            RegCloseKey(level->key);
            depth--;
            continue;
        }
        if (OpenOwnKey(level->key, name, &subkey) != ERROR_SUCCESS) {
            counts->skipped++;
            continue;
        }
        if (IsLinkKey(subkey) || depth + 1 >= REPAIR_DEPTH_LIMIT) {
            RegCloseKey(subkey);
            counts->skipped++;
            continue;
        }
        RepairKey(subkey, security, counts);
        depth++;
        levels[depth].key = subkey;
        levels[depth].index = 0;
    }
}

WORD RepairBaseTree(RepairCounts *counts)
{
    char path[CFG_NAME_SIZE];
    KeySecurity security;
    HKEY base;
    memset(counts, 0, sizeof(*counts));
    /* A base path that names no key of its own would make the walk rewrite the access
     * lists of the whole machine-wide "Software" tree, which is never the suite's. */
    if (!BuildBaseKeyPath(path, sizeof(path)) || strcmp(path, CFG_SOFTWARE_KEY) == 0)
        return REPAIR_FAILED;
    if (!PrepareKeySecurity(&security))
        return REPAIR_FAILED;
    if (OpenOwnKey(HKEY_LOCAL_MACHINE, path, &base) != ERROR_SUCCESS)
        return REPAIR_FAILED;
    /* A base key that is itself a link names a tree somewhere else. */
    if (IsLinkKey(base)) {
        RegCloseKey(base);
        return REPAIR_FAILED;
    }
    RepairKey(base, &security, counts);
    RepairSubkeys(base, &security, counts);
    RegCloseKey(base);
    return 0;
}
