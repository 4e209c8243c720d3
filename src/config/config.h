/* Records and routines that the files of the configuration store share. The key path
 * half (keypath.c, with route.c) is also linked into zvsctl, so that its "profile where"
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
#define CFG_SOFTWARE_PREFIX   "Software\\"

/* ---- keypath.c ---- */

/* Reads the base path from the suite's ini file into `out` of CFG_NAME_SIZE bytes and
 * returns its length; the default stands in for a missing file, section or entry. */
DWORD ReadBasePath(char *out);
/* HKEY_LOCAL_MACHINE when SECT_SCOPE_MACHINE is set, HKEY_CURRENT_USER otherwise. */
HKEY SectionRoot(uint32_t flags);
/* Appends `text` to the terminated text in `path` of `size` bytes. Returns FALSE, with
 * `path` unchanged, when the result would not fit. */
BOOL AppendPath(char *path, size_t size, const char *text);
/* Writes "Software\" and the base path into `path` of `size` bytes. */
BOOL BuildBaseKeyPath(char *path, size_t size);
/* Writes the key path of a routed section, base key and branch, into `path`. Both
 * refuse, rather than cut, a base path that does not fit. */
BOOL BuildKeyPath(char *path, size_t size, uint32_t flags);

/* ---- keysec.c ---- */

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
/* Replaces the access list of `key` and nothing else; the outcome is not reported. */
void ApplyKeySecurity(HKEY key, const KeySecurity *security);

#endif
