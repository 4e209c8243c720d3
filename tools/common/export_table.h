/* The library's export table as its clients know it: every operation's name and
 * ordinal. Ordinals 530 and 540 are not assigned. */
#ifndef ZVS_EXPORT_TABLE_H
#define ZVS_EXPORT_TABLE_H

/* Pairs names with ordinals in a constant array that an including source file walks by index, from
   0 up to the count macro at the end, since no sentinel row marks the end. */
typedef struct ZvsExportEntry {
    /* Points at a string literal, which lives as long as the program and must not be freed or
       written to. */
    const char *name;
    /* Sixteen bits wide, as export ordinals are in a Windows DLL. */
    unsigned short ordinal;
} ZvsExportEntry;

/* Rows ascend by ordinal in steps of 10, but a row's index can't be computed from its ordinal
   throughout: 520 sits at (520 - 110) / 10 = 41, while 550 sits at 42, not 44. Being static, the
   array is a separate copy in each source file that includes it. */
static const ZvsExportEntry ZVS_EXPORTS[] = {
    {"ZvsUtilMemAlloc", 110},          {"ZvsUtilMemFree", 120},
    {"ZvsUtilDebugInitialize", 130},   {"ZvsUtilDebugTrace", 140},
    {"ZvsUtilThreadCreate", 150},      {"ZvsUtilThreadCreateEx", 160},
    {"ZvsUtilThreadDestroy", 170},     {"ZvsUtilThreadRelinquish", 180},
    {"ZvsUtilQueueCreate", 190},       {"ZvsUtilQueueDestroy", 200},
    {"ZvsUtilQueuePut", 210},          {"ZvsUtilQueueGet", 220},
    {"ZvsUtilSemCreate", 230},         {"ZvsUtilSemDestroy", 240},
    {"ZvsUtilSemSignal", 250},         {"ZvsUtilSemTake", 260},
    {"ZvsUtilMutexCreate", 270},       {"ZvsUtilMutexDestroy", 280},
    {"ZvsUtilMutexTake", 290},         {"ZvsUtilMutexRelease", 300},
    {"ZvsUtilZCCreate", 310},          {"ZvsUtilZCDestroy", 320},
    {"ZvsUtilZCReset", 330},           {"ZvsUtilZCGet", 340},
    {"ZvsUtilZCGetExtent", 350},       {"ZvsUtilZCGetCommit", 360},
    {"ZvsUtilZCPut", 370},             {"ZvsUtilZCPutExtent", 380},
    {"ZvsUtilZCPutCommit", 390},       {"ZvsUtilZCAbort", 400},
    {"ZvsUtilZCSize", 410},            {"ZvsUtilZCCount", 420},
    {"ZvsUtilGetTime", 430},           {"ZvsUtilReadProfileStr", 440},
    {"ZvsUtilWrtProfileString", 450},  {"ZvsUtilReadProfileInt", 460},
    {"ZvsUtilWrtProfileInt", 470},     {"ZvsUtilDeleteProfileKey", 480},
    {"ZvsUtilProfileKeyExist", 490},   {"ZvsUtilGetRegBasePath", 500},
    {"ZvsUtilReadLocalProfileString", 510}, {"ZvsUtilReadLocalProfileInt", 520},
    {"ZvsUtilIsNT", 550},              {"ZvsUtilZvFixAllRegKeys", 560},
    {"ZvsUtilLinkToList", 570},        {"ZvsUtilUnlinkFromList", 580},
    {"ZvsUtilIsEntryInList", 590},     {"ZvsUtilInitializeHandleFuncs", 600},
    {"ZvsUtilShutdownHandleFuncs", 610}, {"ZvsUtilNewHandle", 620},
    {"ZvsUtilCheckHandle", 630},       {"ZvsUtilDeleteHandle", 640},
    {"ZvsUtilGetHandleByParam", 650},  {"ZvsUtilInt2Str", 660},
    {"ZvsUtilInt2StrPad", 670},        {"ZvsUtilInt2Hex", 680},
    {"ZvsUtilStripStr", 690},          {"ZvsUtilRmBlanks", 700},
    {"ZvsUtilNormPhone", 710},         {"ZvsUtilStartService", 720},
    {"ZvsUtilStopService", 730},
};

/* Follows the table when rows are added: 61 rows of 16 bytes in a 64-bit build give 976 / 16 = 61.
   It has type size_t. */
#define ZVS_EXPORT_COUNT (sizeof(ZVS_EXPORTS) / sizeof(ZVS_EXPORTS[0]))

#endif
