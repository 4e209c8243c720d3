/* Records and routines that the files of the configuration store share. The key path
 * half (keypath.cpp, with route.cpp) is also linked into zvsctl, so that its "profile where"
 * answers through the library's own routing and path building. */
#ifndef ZVS_CONFIG_H
#define ZVS_CONFIG_H

#include <windows.h>
#include "route.h"

#define CFG_NAME_SIZE     256 /* base path, registry names, ini texts: 255 characters */
#define CFG_KEY_PATH_SIZE 260 /* key path of the reads and writes: 259 characters */
#define CFG_TEXT_SIZE     512 /* registry texts: 511 characters */
#define CFG_NUMBER_SIZE   256 /* decimal text of the number reads and writes */

/* The suite's ini file, always named bare so that the profile service looks for it in
 * the Windows directory. */
#define CFG_INI_FILE          "zvorn4.ini"
#define CFG_BASE_SECTION      "Registry"
#define CFG_BASE_KEY          "Base_Path"
#define CFG_BASE_DEFAULT      "Vorlo\\Brontavix4"
#define CFG_SOFTWARE_KEY      "Software"

/* ---- keypath.cpp ---- */

/* Reads the base path from the suite's ini file into `out` of CFG_NAME_SIZE bytes and
 * returns its length; the default stands in for a missing file, section or entry. */
DWORD ReadBasePath(char *out);
/* HKEY_LOCAL_MACHINE when SECT_SCOPE_MACHINE is set, HKEY_CURRENT_USER otherwise. */
HKEY SectionRoot(SectionFlags flags);
/* Writes "Software" and the key names of the base path, each behind one backslash,
 * into `path` of `size` bytes; leading, trailing and doubled backslashes of the base
 * path are dropped. A base path that names no key (empty, or only backslashes) leaves
 * "Software" alone in `path`. */
BOOL BuildBaseKeyPath(char *path, size_t size);
/* Writes the key path of a routed section, base key and branch, into `path`. Both
 * refuse, rather than cut, a base path that does not fit. */
BOOL BuildKeyPath(char *path, size_t size, SectionFlags flags);

/* ---- keyopen.cpp ---- */

/* How OpenStoreKey walks a path. */
struct StoreKeyFlagsKind;
using StoreKeyFlags = zvs::Flags<StoreKeyFlagsKind>;
constexpr StoreKeyFlags STORE_KEY_CREATE{0x1u};    /* create the keys that are missing */
constexpr StoreKeyFlags STORE_KEY_NO_LINKS{0x2u};  /* refuse any key of the path that is a registry link */
constexpr StoreKeyFlags STORE_KEY_9X_FAMILY{0x4u}; /* the platform says 9x: its open may refuse options */

/* True when `key`, opened as a link rather than through it, is a registry link, or when
 * that cannot be told. */
BOOL IsLinkKey(HKEY key);
/* True when the registry reads `name` as one key name: not empty, and no backslash
 * outside a double-byte character. */
BOOL IsOneKeyName(const char *name);
/* Opens the key `path` below `parent` one key name at a time, the last with `access` and
 * the levels above with what the platform grants, in the view that `access` names. With
 * STORE_KEY_NO_LINKS no level is followed through a link: a path that holds one fails
 * with ERROR_CANT_RESOLVE_FILENAME, and nothing below the link is touched. */
LONG OpenStoreKey(HKEY parent, const char *path, REGSAM access, StoreKeyFlags flags, HKEY *key);

/* ---- entry.cpp ---- */

/* Why the store refuses to write or delete an entry before it touches any storage. */
enum class EntryRefusal {
    None,
    KeyNamesNoKey,      /* registry: the key is empty or only backslashes */
    IniSectionControl,  /* ini file: a control character in the section name */
    IniKeyControl,      /* ini file: a control character in the key */
    IniTextControl,     /* ini file: a control character in the text */
    IniSectionBracket,  /* ini file: a "]" in the section name */
    IniKeyEquals,       /* ini file: a "=" in the key */
    IniKeyOpensSection, /* ini file: the key's first character past the blanks is "[" */
    IniKeyComment,      /* ini file: the key's first character past the blanks is ";" */
};

/* True for a name that the registry takes for no name at all: empty, or only
 * backslashes, which it collapses. As a section or entry name it would name the key
 * above, so that a write sets the section's own value and a delete removes the whole
 * section; the store refuses such a section on both paths. */
BOOL NamesParent(const char *name);
/* The rule that refuses a write of `text` (a null text: a delete) as entry `key` of
 * `section`, which `flags` route, or EntryRefusal::None when the store takes it. Neither
 * name is null, and the section does not name its parent. */
EntryRefusal WriteRefusal(const char *section, const char *key, const char *text, SectionFlags flags);
/* How the store opens its keys: no key is ever followed through a registry link, since
 * anyone may put one among the suite's keys. That holds on the 9x family as well: a
 * program that the NT family runs in a compatibility mode is told it runs there, and its
 * registry has links all the same. */
StoreKeyFlags StoreKeysFor(BOOL isNT);
/* `view` below: 0 for the view of the calling program, or KEY_WOW64_32KEY or
 * KEY_WOW64_64KEY for one of the two views of 64-bit Windows. */
/* Reads the default value of entry key `key` of section key `section` into `value` of
 * CFG_TEXT_SIZE bytes, as every program's read does. A text that does not fit fails the
 * query and so counts as missing, and so does a path that passes through a link. */
BOOL QueryRegistryEntry(SectionFlags flags, REGSAM view, BOOL isNT, const char *section, const char *key,
                        char *value);
/* Writes or, for a null text, deletes an entry of a registry-routed section, creating
 * the key path and the section key when they are missing; no key of the path is followed
 * through a link. Returns ERROR_SUCCESS or the failure of the step that failed:
 * ERROR_FILE_NOT_FOUND for a delete of an absent entry, ERROR_CANT_RESOLVE_FILENAME for a
 * link, ERROR_FILENAME_EXCED_RANGE for a base path too long for the key path. The key
 * path's key and the section key stay when a later step fails. */
LONG WriteRegistryEntry(SectionFlags flags, REGSAM view, BOOL isNT, const char *section, const char *key,
                        const char *text);
/* The existence test of a registry-routed section's key (a null key) or entry key: the
 * whole path, below the root, must fit CFG_NAME_SIZE bytes, and no key of it may be a
 * link. An entry key without a value counts as present. */
BOOL StoreKeyExists(SectionFlags flags, REGSAM view, BOOL isNT, const char *section, const char *key);

/* ---- keysec.cpp ---- */

#define KEYSEC_SID_SIZE 16  /* a SID of up to two sub-authorities */
#define KEYSEC_ACL_SIZE 128 /* the header and three ACEs of such SIDs */

/* The access list given to every key the store writes or repairs on the NT family:
 * full control for the local system account and the administrators, read, write and
 * delete for every authenticated user. Lives entirely in this record, no heap. */
typedef struct KeySecurity {
    SECURITY_DESCRIPTOR descriptor;
    DWORD systemSid[KEYSEC_SID_SIZE / sizeof(DWORD)];
    DWORD adminsSid[KEYSEC_SID_SIZE / sizeof(DWORD)];
    DWORD usersSid[KEYSEC_SID_SIZE / sizeof(DWORD)];
    DWORD dacl[KEYSEC_ACL_SIZE / sizeof(DWORD)];
} KeySecurity;

/* Fills `security`; returns FALSE when any step fails. */
BOOL PrepareKeySecurity(KeySecurity *security);
/* Replaces the access list of `key` and nothing else; returns FALSE when the platform
 * refuses it. */
BOOL ApplyKeySecurity(HKEY key, const KeySecurity *security);

/* ---- repair.cpp ---- */

#define REPAIR_FAILED 0xFFFF

/* The walk's bound on nesting, in levels from the base key: the registry of Windows
 * holds no key deeper than 512 levels from its root, so no real tree of the suite
 * reaches it, and it bounds the walk's own stack of open keys. */
#define REPAIR_DEPTH_LIMIT 512
/* How often one level is walked when its subkeys keep changing under the walk, and how
 * many passes beyond the first the whole walk may make: enough for a tree that some
 * program changes for a moment, bounded for one that never settles. */
#define REPAIR_LEVEL_PASSES  8
#define REPAIR_WALK_REPASSES 64
/* Enumerated key names: 255 UTF-16 units take at most three bytes each in any ANSI code
 * page (two in code page 932), so no legal name is refused by this buffer. */
#define REPAIR_NAME_SIZE 1024

/* Room for the path of a key that a look names; a deeper one is shown cut, ending in "...". */
#define REPAIR_SHOWN_PATH_SIZE 2048

typedef struct RepairCounts {
    DWORD repaired; /* keys given the descriptor (looking: keys whose access list was read) */
    DWORD skipped;  /* keys left as they were: not openable, links, too deep, refused, and
                       keys whose subkeys kept changing under the walk */
    DWORD lacking;  /* looking: keys whose access list is not the descriptor's */
} RepairCounts;

/* How the walk runs. To repair, it opens every key with all access rights and gives it
 * the descriptor. With `dryRun` it changes nothing: it opens keys with the rights to read
 * them, and calls `lacks` (when not null) with `context` and the path of each key whose
 * access list is not the descriptor's, below HKEY_LOCAL_MACHINE. Either way it takes the
 * same keys, leaves the same ones (links among them) and keeps the same bounds. `view`
 * (KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0 for the process's own) is the registry view of
 * the base key. */
typedef struct RepairWalk {
    BOOL dryRun;
    REGSAM view;
    void (*lacks)(void *context, const char *path);
    void *context;
} RepairWalk;

/* Gives the machine-wide base key and every key below it the key security descriptor,
 * whatever the platform family; the caller decides whether the repair is wanted. Returns
 * 0 when the walk ran, REPAIR_FAILED when it cannot start; `counts` (zeroed first) tells
 * what the walk did. */
WORD RepairBaseTree(RepairCounts *counts);
/* The same walk as RepairBaseTree, run as `walk` says. */
WORD WalkBaseTree(const RepairWalk *walk, RepairCounts *counts);

#endif
