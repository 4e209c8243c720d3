/* Profile reads and writes of routed sections, on the suite's ini file or the registry,
 * the existence test, the base path and the platform test. */
#include <string.h>
#include "zvsutil.h"
#include "config.h"
#include "frame/owners.h"

/* The platform-family answer. Written without a lock: racing first calls store the
 * same answer, and once known it never changes. */
static volatile LONG familyKnown;
static volatile LONG familyIsNT;

/* Routes `name` and, for a name that no row lists, records it under "Missing Section"
 * before the caller's operation proper, whatever that operation is. Returns FALSE for
 * a name the buffers cannot take; nothing is recorded then. */
static BOOL LookupSection(const char *name, SectionFlags *flags)
{
    int row = MatchSection(name, flags);
    if (row == SECT_ROW_REFUSED)
        return FALSE;
    /* The record is a note for the administrator; whether it could be written does
     * not change the caller's operation, so its result is not examined. */
    if (row == SECT_ROW_UNLISTED)
        ZvsUtilWrtProfileString(SECT_MISSING_NAME, name, "1");
    return TRUE;
}

/* True for a name that the registry takes for no name at all: empty, or only
 * backslashes, which it collapses. As a section or entry name it would name the key
 * above, so that a write sets the section's own value and a delete removes the whole
 * section. */
static BOOL NamesParent(const char *name)
{
    while (*name == '\\')
        name++;
    return *name == '\0';
}

/* What the profile service takes for white space when it reads a line back: blank, tab,
 * line feed, vertical tab, form feed, carriage return and ^Z, the old end-of-file mark.
 * It drops all of them in front of a line, so none of them can hide what a line starts
 * with. */
static const char INI_BLANKS[] = " \t\n\v\f\r\x1a";

/* The control bytes, 0x01 to 0x1F and 0x7F. No trail byte of a double-byte character
 * takes one of these values, so a byte found here is the control character itself. */
static const char INI_CONTROLS[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                   "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

/* True when section, key and text can go into the ini file as one line each: the
 * profile service writes them as they are, so a line break would add lines of the
 * caller's choosing (a "[Registry]" section with another base path, say), a "]" would
 * end the section name early and a "=" the key. No control character is taken at all:
 * besides the line breaks, the reader skips some of them as white space, and none has a
 * use in a setting. A key line whose first character that is not white space is "["
 * opens a section whatever follows, and one whose first such character is ";" is a
 * comment that can never be read back. */
static BOOL FitsIniLine(const char *section, const char *key, const char *text)
{
    const char *start = key + strspn(key, INI_BLANKS);
    if (strpbrk(section, INI_CONTROLS) != NULL || strpbrk(key, INI_CONTROLS) != NULL ||
        (text != NULL && strpbrk(text, INI_CONTROLS) != NULL))
        return FALSE;
    if (strchr(section, ']') != NULL || strchr(key, '=') != NULL)
        return FALSE;
    return *start != '[' && *start != ';';
}

static DWORD CopyDefault(char *out, const char *defaultText)
{
    size_t length = strlen(defaultText);
    memcpy(out, defaultText, length + 1);
    return (DWORD)length;
}

/* How the store opens its keys: no key is ever followed through a registry link, since
 * anyone may put one among the suite's keys. That holds on the 9x family as well: a
 * program that the NT family runs in a compatibility mode is told it runs there, and its
 * registry has links all the same. */
static StoreKeyFlags StoreKeys(void)
{
    return ZvsUtilIsNT() ? STORE_KEY_NO_LINKS : STORE_KEY_NO_LINKS | STORE_KEY_9X_FAMILY;
}

/* Reads the default value of entry key `key` of section key `section` into `value`
 * of CFG_TEXT_SIZE bytes. A text that does not fit fails the query and so counts as
 * missing, and so does a path that passes through a link. */
static BOOL QueryRegistryEntry(SectionFlags flags, const char *section, const char *key, char *value)
{
    char keyPath[CFG_KEY_PATH_SIZE];
    zvs::UniqueKey pathKey, sectionKey, entryKey;
    StoreKeyFlags open = StoreKeys();
    if (!BuildKeyPath(keyPath, sizeof(keyPath), flags))
        return FALSE;
    if (OpenStoreKey(SectionRoot(flags), keyPath, MAXIMUM_ALLOWED, open, pathKey.put()) != ERROR_SUCCESS ||
        OpenStoreKey(pathKey.get(), section, MAXIMUM_ALLOWED, open, sectionKey.put()) != ERROR_SUCCESS ||
        OpenStoreKey(sectionKey.get(), key, KEY_QUERY_VALUE, open, entryKey.put()) != ERROR_SUCCESS)
        return FALSE;
    /* The entry key is open already, so the query names no subkey: it reads the default
     * value, and with the same rules for its type, as a query by name would. */
    LONG size = CFG_TEXT_SIZE;
    return RegQueryValueA(entryKey.get(), NULL, value, &size) == ERROR_SUCCESS;
}

/***********************************************************************
 *      ZvsUtilReadProfileStr
 */
DWORD WINAPI ZvsUtilReadProfileStr(const char *section, const char *key, char *out, WORD len,
                                   const char *defaultText)
{
    char value[CFG_TEXT_SIZE];
    SectionFlags flags;
    if (out == NULL)
        return 0;
    if (defaultText == NULL)
        defaultText = "";
    if (section == NULL || key == NULL || NamesParent(section))
        return CopyDefault(out, defaultText);
    memset(value, 0, sizeof(value));
    if (!LookupSection(section, &flags))
        return CopyDefault(out, defaultText);
    if (flags == SECT_INI_ROUTED)
        return GetPrivateProfileStringA(section, key, defaultText, out, CFG_NAME_SIZE, CFG_INI_FILE);
    if (NamesParent(key) || !QueryRegistryEntry(flags, section, key, value))
        return CopyDefault(out, defaultText);

    size_t length = strnlen(value, sizeof(value));
    if (len == 0)
        return 0;
    if (length >= len) {
        memcpy(out, value, len - 1u);
        out[len - 1u] = '\0';
        return (DWORD)(len - 1u);
    }
    memcpy(out, value, length);
    memset(out + length, 0, len - length);
    return (DWORD)length;
}

/* Deletes the entry key `key` below `sectionKey`. The key is opened as itself first and
 * refused when it is a link. On the NT family it is then deleted by that handle, so that
 * a link put in its place meanwhile cannot redirect the delete; the 9x family deletes by
 * name, as its registry, which has no links, is sure to take. */
static BOOL DeleteEntryKey(HKEY sectionKey, const char *key, BOOL isNT)
{
    zvs::UniqueKey entryKey;
    if (OpenStoreKey(sectionKey, key, DELETE | KEY_QUERY_VALUE, StoreKeys(), entryKey.put()) != ERROR_SUCCESS)
        return FALSE;
    /* An empty name deletes the key of the handle itself. */
    if (isNT)
        return RegDeleteKeyA(entryKey.get(), "") == ERROR_SUCCESS;
    entryKey.reset();
    return RegDeleteKeyA(sectionKey, key) == ERROR_SUCCESS;
}

/* Sets the text of the entry key `key` below `sectionKey`, creating the key when it is
 * missing. A key made here whose text then cannot be set is removed again, so that a
 * failed write leaves no entry that the existence test would report. */
static BOOL SetEntryText(HKEY sectionKey, const char *key, const char *text, StoreKeyFlags open,
                         zvs::UniqueKey &entryKey)
{
    bool created = false;
    LONG status = OpenStoreKey(sectionKey, key, MAXIMUM_ALLOWED, open, entryKey.put());
    if (status == ERROR_FILE_NOT_FOUND) {
        status = OpenStoreKey(sectionKey, key, MAXIMUM_ALLOWED, open | STORE_KEY_CREATE, entryKey.put());
        created = true;
    }
    if (status != ERROR_SUCCESS)
        return FALSE;
    /* With the entry key open, the call names no subkey and sets its default value.
     * RegSetValueA stores the text with its terminator whatever the length says; the
     * true length is given all the same, so that nothing past the text is ever read. */
    if (RegSetValueA(entryKey.get(), NULL, REG_SZ, text, (DWORD)strlen(text) + 1) == ERROR_SUCCESS)
        return TRUE;
    if (created) {
        RegDeleteKeyA(entryKey.get(), "");
        entryKey.reset();
    }
    return FALSE;
}

/* Writes or, for a null text, deletes an entry of a registry-routed section. On the NT
 * family no key of the path is followed through a link, and the key path's key, the
 * section key and the entry key get the key security descriptor; failures to apply it go
 * unreported, since the entry is written either way and ZvsUtilZvFixAllRegKeys gives the
 * keys their access list later. The key path's key and the section key stay when a later
 * step fails. */
static WORD WriteRegistryEntry(SectionFlags flags, const char *section, const char *key, const char *text)
{
    char keyPath[CFG_KEY_PATH_SIZE];
    KeySecurity security;
    if (!BuildKeyPath(keyPath, sizeof(keyPath), flags))
        return UTIL_ERR_SYSTEM;
    BOOL isNT = ZvsUtilIsNT();
    if (isNT && !PrepareKeySecurity(&security))
        return UTIL_ERR_SYSTEM;
    StoreKeyFlags open = StoreKeys();

    zvs::UniqueKey pathKey, sectionKey, entryKey;
    if (OpenStoreKey(SectionRoot(flags), keyPath, MAXIMUM_ALLOWED, open | STORE_KEY_CREATE, pathKey.put()) !=
        ERROR_SUCCESS)
        return UTIL_ERR_SYSTEM;
    if (isNT)
        ApplyKeySecurity(pathKey.get(), &security);
    if (OpenStoreKey(pathKey.get(), section, MAXIMUM_ALLOWED, open | STORE_KEY_CREATE, sectionKey.put()) !=
        ERROR_SUCCESS)
        return UTIL_ERR_SYSTEM;
    if (isNT)
        ApplyKeySecurity(sectionKey.get(), &security);

    if (text == NULL)
        return DeleteEntryKey(sectionKey.get(), key, isNT) ? UTIL_OK : UTIL_ERR_SYSTEM;
    WORD result = SetEntryText(sectionKey.get(), key, text, open, entryKey) ? UTIL_OK : UTIL_ERR_SYSTEM;
    if (isNT && entryKey)
        ApplyKeySecurity(entryKey.get(), &security);
    return result;
}

/***********************************************************************
 *      ZvsUtilWrtProfileString
 *
 * A null key is refused on both paths: the profile service would take it for a
 * delete of the whole ini section.
 */
WORD WINAPI ZvsUtilWrtProfileString(const char *section, const char *key, const char *text)
{
    SectionFlags flags;
    if (section == NULL || key == NULL || NamesParent(section))
        return UTIL_ERR_SYSTEM;
    if (!LookupSection(section, &flags))
        return UTIL_ERR_SYSTEM;
    if (flags == SECT_INI_ROUTED) {
        if (!FitsIniLine(section, key, text))
            return UTIL_ERR_SYSTEM;
        return WritePrivateProfileStringA(section, key, text, CFG_INI_FILE) ? UTIL_OK : UTIL_ERR_SYSTEM;
    }
    if (NamesParent(key))
        return UTIL_ERR_SYSTEM;
    return WriteRegistryEntry(flags, section, key, text);
}

/* Decimal text to number: leading white space, one optional sign, then digits up to the
 * first other byte, never past `size` bytes. Too many digits wrap modulo 2 to the 32nd. */
static LONG ParseDecimal(const char *text, size_t size)
{
    size_t i = 0;
    uint32_t value = 0;
    int negative = 0;
    while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    if (i < size && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    for (; i < size && text[i] >= '0' && text[i] <= '9'; i++)
        value = value * 10u + (uint32_t)(text[i] - '0');
    return (LONG)(negative ? 0u - value : value);
}

/***********************************************************************
 *      ZvsUtilReadProfileInt
 */
LONG WINAPI ZvsUtilReadProfileInt(const char *section, const char *key, WORD defaultValue)
{
    char defaultText[CFG_NUMBER_SIZE];
    char text[CFG_NUMBER_SIZE];
    wsprintfA(defaultText, "%d", (int)defaultValue);
    memset(text, 0, sizeof(text));
    /* The length is not needed: `text` holds the entry or the default either way. */
    ZvsUtilReadProfileStr(section, key, text, sizeof(text), defaultText);
    return ParseDecimal(text, sizeof(text));
}

/***********************************************************************
 *      ZvsUtilWrtProfileInt
 */
WORD WINAPI ZvsUtilWrtProfileInt(const char *section, const char *key, WORD value)
{
    char text[CFG_NUMBER_SIZE];
    wsprintfA(text, "%d", (int)value);
    return ZvsUtilWrtProfileString(section, key, text);
}

/***********************************************************************
 *      ZvsUtilDeleteProfileKey
 */
WORD WINAPI ZvsUtilDeleteProfileKey(const char *section, const char *key)
{
    return ZvsUtilWrtProfileString(section, key, NULL);
}

/***********************************************************************
 *      ZvsUtilProfileKeyExist
 *
 * For a null key the profile service lists the ini section's entries; it gives the
 * default "-1" for a missing section and for one without entries alike.
 */
WORD WINAPI ZvsUtilProfileKeyExist(const char *section, const char *key)
{
    char path[CFG_NAME_SIZE];
    SectionFlags flags;
    zvs::UniqueKey found;
    if (section == NULL || NamesParent(section))
        return 0;
    if (!LookupSection(section, &flags))
        return 0;
    if (flags == SECT_INI_ROUTED) {
        char text[CFG_NAME_SIZE];
        /* The answer is the text, not the length: the default "-1" stands for absent. */
        GetPrivateProfileStringA(section, key, "-1", text, sizeof(text), CFG_INI_FILE);
        return strcmp(text, "-1") != 0;
    }
    if (key != NULL && NamesParent(key))
        return 0;
    if (!BuildKeyPath(path, sizeof(path), flags) || !AppendPath(path, sizeof(path), "\\") ||
        !AppendPath(path, sizeof(path), section))
        return 0;
    if (key != NULL && (!AppendPath(path, sizeof(path), "\\") || !AppendPath(path, sizeof(path), key)))
        return 0;
    return OpenStoreKey(SectionRoot(flags), path, MAXIMUM_ALLOWED, StoreKeys(), found.put()) == ERROR_SUCCESS;
}

/***********************************************************************
 *      ZvsUtilGetRegBasePath
 */
DWORD WINAPI ZvsUtilGetRegBasePath(char *out)
{
    if (out == NULL)
        return 0;
    return ReadBasePath(out);
}

/***********************************************************************
 *      ZvsUtilIsNT
 */
WORD WINAPI ZvsUtilIsNT(void)
{
    if (!familyKnown) {
        OSVERSIONINFOA version;
        memset(&version, 0, sizeof(version));
        version.dwOSVersionInfoSize = sizeof(version);
        if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
            familyIsNT = 1;
        familyKnown = 1;
    }
    return (WORD)familyIsNT;
}
