/* The key-permission repair: the walk that gives the machine-wide base tree of the suite
 * the key security descriptor. Linked into zvsctl as well, so that its "fix-keys" can
 * tell how many keys the walk repaired and left. */
#include <string.h>
#include <utility>
#include "config.h"
#include "frame/owners.h"

/* Opens `name` below `parent` with all access rights, the link itself rather than its
 * target when it is one. */
static LONG OpenOwnKey(HKEY parent, const char *name, HKEY *key)
{
    return RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key);
}

static void AddCounts(RepairCounts *to, const RepairCounts *from)
{
    to->repaired += from->repaired;
    to->skipped += from->skipped;
}

/* One level of the walk: an open key and the pass over its subkeys. The key of level 0 is
 * the caller's; below it, `owned` holds the key that the walk opened, and closes it where
 * the walk climbs back or, whatever path it takes, when the walk ends. */
typedef struct WalkLevel {
    HKEY key;
    zvs::UniqueKey owned;
    DWORD index;
    /* Set by the registry when a subkey of `key` is added, removed or renamed; made
     * once per depth and used again by every key the walk meets there. */
    zvs::UniqueHandle changed;
    BOOL watchTried = FALSE; /* whether this pass has asked to watch `key` */
    BOOL watched = FALSE;    /* whether `changed` watches this pass of `key` */
    int passes = 0;
    BOOL tookSecurity = FALSE; /* whether `key` itself took the descriptor */
    RepairCounts counts = {}; /* what this pass found below `key` */
} WalkLevel;

/* Starts a pass over the subkeys of `level`. */
static void StartPass(WalkLevel *level)
{
    level->index = 0;
    level->counts.repaired = 0;
    level->counts.skipped = 0;
    level->watched = FALSE;
    level->watchTried = FALSE;
}

/* Watches `level` for subkeys that come, go or change their names during the pass, which
 * then starts over from the first subkey. The registry reports a renamed key as a change
 * of that key itself, which reaches the key above it only through a watch of the whole
 * subtree; such a watch also wakes for changes further down, which cost one more pass of
 * the level and never a missed key. Only a key found to have subkeys is watched: a key
 * that has none when its pass begins holds no key that must be reached. A key that cannot
 * be watched is walked once, as if nothing changed. */
static void WatchLevel(WalkLevel *level)
{
    level->watchTried = TRUE;
    level->index = 0;
    if (!level->changed)
        level->changed.reset(CreateEventA(NULL, TRUE, FALSE, NULL));
    if (!level->changed || !ResetEvent(level->changed.get()))
        return;
    level->watched =
        RegNotifyChangeKeyValue(level->key, TRUE, REG_NOTIFY_CHANGE_NAME, level->changed.get(), TRUE) == ERROR_SUCCESS;
}

/* True when the pass just ended may have missed a subkey: the registry enumerates a level
 * by index, and a sibling added, removed or renamed during the pass shifts the indexes of
 * the others, so that a key that stayed all along can be passed over. */
static BOOL PassWasDisturbed(const WalkLevel *level)
{
    return level->watched && WaitForSingleObject(level->changed.get(), 0) == WAIT_OBJECT_0;
}

/* Repairs every key below `base`, each before its own subkeys, and counts in `counts`
 * the keys that the last undisturbed pass over each level found. The walk keeps its own
 * stack of open keys rather than recursing, so its depth costs the caller's thread a
 * fixed amount of stack. A subkey that does not open with all access rights, a link, a
 * key whose enumerated name reads as more than one key name, and a key at the depth
 * limit are each left as they are with everything below them. A level below which keys
 * came, went or were renamed during a pass is walked again, up to REPAIR_LEVEL_PASSES
 * times and REPAIR_WALK_REPASSES times in the whole walk, so that a tree that never
 * settles still ends the walk; the key of such a level counts as skipped, not repaired,
 * since some key below it may have been missed. */
static void RepairSubkeys(HKEY base, BOOL baseTookSecurity, const KeySecurity *security, RepairCounts *counts)
{
    WalkLevel levels[REPAIR_DEPTH_LIMIT];
    char name[REPAIR_NAME_SIZE];
    int depth = 0;
    int repasses = 0;
    levels[0].key = base;
    levels[0].tookSecurity = baseTookSecurity;
    levels[0].passes = 1;
    StartPass(&levels[0]);
    for (;;) {
        WalkLevel *level = &levels[depth];
        DWORD size = sizeof(name);
        zvs::UniqueKey subkey;
        LONG status = RegEnumKeyExA(level->key, level->index++, name, &size, NULL, NULL, NULL, NULL);
        if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && !level->watchTried) {
            WatchLevel(level);
            continue;
        }
        if (status == ERROR_MORE_DATA) {
            /* Only a name longer than the registry allows gets here; the rest of the
             * level can still be enumerated. */
            level->counts.skipped++;
            continue;
        }
        if (status == ERROR_SUCCESS) {
            /* A character of the key's name that the ANSI code page cannot hold is given
             * its nearest form, which for some is a backslash: opened by that name, the
             * open would pass through, and follow, whatever key the part before it names
             * as a link. Such a key cannot be reached by its name at all. */
            if (!IsOneKeyName(name) || OpenOwnKey(level->key, name, subkey.put()) != ERROR_SUCCESS ||
                IsLinkKey(subkey.get()) || depth + 1 >= REPAIR_DEPTH_LIMIT) {
                level->counts.skipped++;
                continue;
            }
            depth++;
            levels[depth].key = subkey.get();
            levels[depth].owned = std::move(subkey);
            levels[depth].tookSecurity = ApplyKeySecurity(levels[depth].key, security);
            levels[depth].passes = 1;
            StartPass(&levels[depth]);
            continue;
        }

        /* The end of the level, or a key that went away under the walk, which no
         * further pass can reach. */
        BOOL settled = TRUE;
        if (status != ERROR_NO_MORE_ITEMS) {
            level->counts.skipped++;
        } else if (PassWasDisturbed(level)) {
            if (level->passes < REPAIR_LEVEL_PASSES && repasses < REPAIR_WALK_REPASSES) {
                level->passes++;
                repasses++;
                StartPass(level);
                continue;
            }
            settled = FALSE;
        }
        RepairCounts found = level->counts;
        if (settled && level->tookSecurity)
            found.repaired++;
        else
            found.skipped++;
        if (depth == 0) {
            *counts = found;
            break;
        }
        level->owned.reset();
        level->key = NULL;
        depth--;
        AddCounts(&levels[depth].counts, &found);
    }
}

WORD RepairBaseTree(RepairCounts *counts)
{
    char path[CFG_NAME_SIZE];
    KeySecurity security;
    zvs::UniqueKey base;
    memset(counts, 0, sizeof(*counts));
    /* A base path that names no key of its own would make the walk rewrite the access
     * lists of the whole machine-wide "Software" tree, which is never the suite's. */
    if (!BuildBaseKeyPath(path, sizeof(path)) || strcmp(path, CFG_SOFTWARE_KEY) == 0)
        return REPAIR_FAILED;
    if (!PrepareKeySecurity(&security))
        return REPAIR_FAILED;
    /* A base key that is itself a link, or lies below one, names a tree somewhere
     * else. */
    if (OpenStoreKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, STORE_KEY_NO_LINKS, base.put()) != ERROR_SUCCESS)
        return REPAIR_FAILED;
    RepairSubkeys(base.get(), ApplyKeySecurity(base.get(), &security), &security, counts);
    return 0;
}
