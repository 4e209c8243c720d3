/* The section routing table and the lookup of a section name in it. */
#include <string.h>
#include "route.h"

typedef struct SectionRow {
    const char *pattern;
    uint32_t flags;
} SectionRow;

/* Scanned from the top; the rows with a "/%s" tail match by their head alone, and the
 * tail is never used. The last row is where unlisted names are recorded, and since it
 * is listed, recording one never falls back again. */
static const SectionRow SECTION_TABLE[] = {
    {"Common", 0x240},
    {"Window Placement/%s", 0x110},
    {"setup", 0x220},
    {"Monitor Position", 0x110},
    {"Brontavix Network Services", 0x220},
    {"Storage Manager", 0x220},
    {"SERVER-SERVICE", 0x220},
    {"Device", 0x240},
    {"Timeouts", 0x240},
    {"Debug Log/%s", 0x240},
    {"PC-NED", 0x220},
    {"Object API", 0x220},
    {"Request Processing Subsystem", 0x220},
    {"Session", 0x240},
    {"Public", 0x201},
    {SECT_MISSING_NAME, 0x240},
};

#define SECTION_ROWS ((int)(sizeof(SECTION_TABLE) / sizeof(SECTION_TABLE[0])))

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

int MatchSection(const char *name, uint32_t *flags)
{
    char head[SECT_HEAD_SIZE];
    char rowHead[SECT_HEAD_SIZE];
    *flags = 0;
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
