/* The section routing table and the lookup of a section name in it. */
#include <string.h>
#include "route.h"

struct SectionRow {
    const char *pattern;
    SectionFlags flags;
};

/* Scanned from the top; the rows with a "/%s" tail match by their head alone, and the
 * tail is never used. The last row is where unlisted names are recorded, and since it
 * is listed, recording one never falls back again. */
constexpr SectionRow SECTION_TABLE[] = {
    {"Common", SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
    {"Window Placement/%s", SECT_SCOPE_USER | SECT_PLACE_USER},
    {"setup", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Monitor Position", SECT_SCOPE_USER | SECT_PLACE_USER},
    {"Brontavix Network Services", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Storage Manager", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"SERVER-SERVICE", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Device", SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
    {"Timeouts", SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
    {"Debug Log/%s", SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
    {"PC-NED", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Object API", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Request Processing Subsystem", SECT_SCOPE_MACHINE | SECT_PLACE_SERVER},
    {"Session", SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
    {"Public", SECT_SCOPE_MACHINE | SECT_PLACE_INI},
    {SECT_MISSING_NAME, SECT_SCOPE_MACHINE | SECT_PLACE_SHARED},
};

constexpr int SECTION_ROWS = static_cast<int>(sizeof(SECTION_TABLE) / sizeof(SECTION_TABLE[0]));

static constexpr bool HasOneBit(uint32_t bits)
{
    return bits != 0 && (bits & (bits - 1)) == 0;
}

/* The callers tell a place or a scope by testing one bit, so a row with two bits of a
 * group, or none, would be routed by whichever bit the caller happens to test. */
static constexpr bool EveryRowHasOnePlaceAndScope()
{
    for (const SectionRow &row : SECTION_TABLE) {
        if (!HasOneBit((row.flags & SECT_PLACE_GROUP).bits()) || !HasOneBit((row.flags & SECT_SCOPE_GROUP).bits()) ||
            (row.flags & (SECT_PLACE_GROUP | SECT_SCOPE_GROUP)) != row.flags)
            return false;
    }
    return true;
}

static_assert(EveryRowHasOnePlaceAndScope(), "every routing row sets one place bit, one scope bit and nothing else");

int SplitSectionHead(const char *name, char *head)
{
    const char *slash = strchr(name, '/');
    size_t length = slash != NULL ? (size_t)(slash - name) : strlen(name);
    if (length >= SECT_HEAD_SIZE) {
        head[0] = '\0';
        return 0;
    }
    memcpy(head, name, length);
    head[length] = '\0';
    return 1;
}

/* Only the ASCII letters fold: names are bytes of the ANSI code page, and a byte of a
 * double-byte character must never be taken for a letter of another case. */
static int FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

static int HeadsEqual(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (FoldAscii((unsigned char)*a) != FoldAscii((unsigned char)*b))
            return 0;
        if (*a == '\0')
            return 1;
    }
}

int MatchSection(const char *name, SectionFlags *flags)
{
    char head[SECT_HEAD_SIZE];
    char rowHead[SECT_HEAD_SIZE];
    *flags = SectionFlags();
    if (name == NULL)
        return SECT_ROW_REFUSED;
    memset(head, 0, sizeof(head));
    if (!SplitSectionHead(name, head))
        return SECT_ROW_REFUSED;
    for (int row = 0; row < SECTION_ROWS; row++) {
        memset(rowHead, 0, sizeof(rowHead));
        SplitSectionHead(SECTION_TABLE[row].pattern, rowHead);
        if (HeadsEqual(head, rowHead)) {
            *flags = SECTION_TABLE[row].flags;
            return row;
        }
    }
    *flags = SECT_FALLBACK;
    return SECT_ROW_UNLISTED;
}

const char *SectionPattern(int row)
{
    return row >= 0 && row < SECTION_ROWS ? SECTION_TABLE[row].pattern : NULL;
}
