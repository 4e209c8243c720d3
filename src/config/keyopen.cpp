/* Opening the store's registry keys one key name at a time, never through a registry
 * link. Every authenticated user may create and delete the suite's section and entry
 * keys, and whoever creates a key may put a link below it; a privileged program that
 * followed such a link would write, re-secure or delete a key anywhere in the machine. */
#include <string.h>
#include <utility>
#include "config.h"
#include "frame/owners.h"

#define LINK_VALUE_NAME "SymbolicLinkValue"

/* How often a key that another process creates or removes between our open and our
 * create is looked for again before the walk gives up. */
#define KEY_RACE_RETRIES 4

BOOL IsLinkKey(HKEY key)
{
    DWORD type = REG_NONE;
    LONG status = RegQueryValueExA(key, LINK_VALUE_NAME, NULL, &type, NULL, NULL);
    if (status == ERROR_FILE_NOT_FOUND)
        return FALSE;
    /* A value that cannot be read could be the target of a link whose creator shut us
     * out of it; what cannot be told from a link is treated as one. */
    return status != ERROR_SUCCESS || type == REG_LINK;
}

#define NAME_FOUND    1
#define NAME_END      0
#define NAME_TOO_LONG (-1)

/* Copies the next key name of `*cursor` into `name` of `size` bytes and moves the cursor
 * past it. Separators before the name are skipped, as the registry skips them. A trail
 * byte of a double-byte character may have the value of a backslash; it belongs to its
 * character and separates nothing. */
static int NextKeyName(const char **cursor, char *name, size_t size)
{
    const char *p = *cursor;
    size_t used = 0;
    while (*p == '\\')
        p++;
    while (*p != '\0' && *p != '\\') {
        size_t width = IsDBCSLeadByte((BYTE)*p) && p[1] != '\0' ? 2 : 1;
        if (used + width >= size)
            return NAME_TOO_LONG;
        memcpy(name + used, p, width);
        used += width;
        p += width;
    }
    name[used] = '\0';
    *cursor = p;
    return used > 0 ? NAME_FOUND : NAME_END;
}

BOOL IsOneKeyName(const char *name)
{
    char first[REPAIR_NAME_SIZE];
    const char *cursor = name;
    /* A separator anywhere, leading ones included, leaves the first name shorter than
     * the whole. */
    return NextKeyName(&cursor, first, sizeof(first)) == NAME_FOUND && strcmp(first, name) == 0;
}

/* Opens, or with `create` creates, the one key `name` below `parent` into `key`: the key
 * itself when it is a link, so that the link is seen and refused rather than followed. A
 * key made between the open that found nothing and the create is opened again, since the
 * create would have followed it were it a link made by someone else. What a failed call
 * leaves in the place of the key is not a key, and is dropped unclosed. */
static LONG OpenOneKey(HKEY parent, const char *name, REGSAM access, DWORD linkOption, StoreKeyFlags flags,
                       zvs::UniqueKey &key)
{
    bool create = static_cast<bool>(flags & STORE_KEY_CREATE);
    for (int attempt = 0; attempt < KEY_RACE_RETRIES; attempt++) {
        LONG status = RegOpenKeyExA(parent, name, linkOption, access, key.put());
        if (status != ERROR_SUCCESS)
            key.release();
        /* The registry of the 9x family has no links, and its open may take no options
         * at all; the check of the key that follows still sees a link there. */
        if (status == ERROR_INVALID_PARAMETER && linkOption != 0 && (flags & STORE_KEY_9X_FAMILY))
            return OpenOneKey(parent, name, access, 0, flags, key);
        if (status != ERROR_FILE_NOT_FOUND || !create)
            return status;
        DWORD disposition = 0;
        status = RegCreateKeyExA(parent, name, 0, NULL, REG_OPTION_NON_VOLATILE | linkOption, access, NULL,
                                 key.put(), &disposition);
        if (status != ERROR_SUCCESS) {
            key.release();
            return status;
        }
        if (disposition == REG_CREATED_NEW_KEY)
            return ERROR_SUCCESS;
        key.reset();
    }
    return ERROR_CANT_RESOLVE_FILENAME;
}

LONG OpenStoreKey(HKEY parent, const char *path, REGSAM access, StoreKeyFlags flags, HKEY *key)
{
    char name[CFG_KEY_PATH_SIZE];
    const char *cursor = path;
    DWORD linkOption = (flags & STORE_KEY_NO_LINKS) ? REG_OPTION_OPEN_LINK : 0;
    /* The deepest key opened so far; empty while the walk is still at `parent`, which is
     * the caller's. */
    zvs::UniqueKey reached;
    *key = NULL;
    if (NextKeyName(&cursor, name, sizeof(name)) != NAME_FOUND)
        return ERROR_INVALID_NAME;
    for (;;) {
        char next[CFG_KEY_PATH_SIZE];
        const char *after = cursor;
        int found = NextKeyName(&after, next, sizeof(next));
        if (found == NAME_TOO_LONG)
            return ERROR_INVALID_NAME;
        bool last = found == NAME_END;
        /* The levels above the last are only passed through: they need no more rights
         * than the platform grants, as a whole-path open would have asked for, but they
         * must be seen in the registry view that the caller chose. */
        REGSAM through = MAXIMUM_ALLOWED | (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
        zvs::UniqueKey opened;
        LONG status = OpenOneKey(reached ? reached.get() : parent, name, last ? access : through, linkOption, flags,
                                 opened);
        /* The level passed through is closed as soon as the next is open, or failed. */
        reached = std::move(opened);
        if (status != ERROR_SUCCESS)
            return status;
        if ((flags & STORE_KEY_NO_LINKS) && IsLinkKey(reached.get()))
            return ERROR_CANT_RESOLVE_FILENAME;
        if (last) {
            *key = reached.release();
            return ERROR_SUCCESS;
        }
        memcpy(name, next, sizeof(next));
        cursor = after;
    }
}
