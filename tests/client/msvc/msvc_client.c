/*
 * A client built the way Microsoft's toolchain builds one: compiled in MSVC mode, so that
 * the header's MSVC branches are the ones compiled, and linked with lld-link against
 * zvsutil.lib alone (with /SAFESEH on 32-bit). It uses no C runtime, since none of
 * Microsoft's is at hand; its entry point is its own and it ends with ExitProcess.
 *
 * It calls exports of several families and conventions: memory, the queue (stdcall with
 * four arguments), text (stdcall writing into a buffer), the __cdecl trace call with
 * arguments, and the version query returning a WORD; and it binds two exports by
 * ordinal. Built with optimisation, locals are addressed through the stack pointer, so a
 * call that leaves the stack unbalanced (a wrong convention) spoils what follows.
 */
#include "zvsutil.h"

#ifndef _MSC_VER
#error "the Microsoft-ABI client must be compiled in MSVC mode"
#endif

static void Print(const char *text)
{
    DWORD length = 0, written;
    while (text[length] != 0)
        length++;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

/* Copies a terminated text. (An initialised array would make the compiler call memcpy,
 * which only a C runtime provides.) */
static void CopyText(char *to, const char *from)
{
    while ((*to++ = *from++) != 0)
        ;
}

static int SameText(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

/* Each check returns 0 when it holds, or the number that the client exits with. */
static unsigned int CheckMemory(void)
{
    volatile unsigned char *block = (volatile unsigned char *)ZvsUtilMemAlloc(1, 64);
    int i;
    if (block == 0)
        return 10;
    for (i = 0; i < 64; i++) {
        if (block[i] != 0)
            return 11;
    }
    return ZvsUtilMemFree((void *)block) == 1 ? 0 : 12;
}

static unsigned int CheckQueue(void)
{
    UTIL_QUEUE_MSG msg;
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(2);
    if (queue == 0)
        return 20;
    if (ZvsUtilQueuePut(queue, 0xFFFF, 2, 0x12345678u) != UTIL_OK)
        return 21;
    if (ZvsUtilQueueGet(queue, &msg, 0) != UTIL_OK || msg.code != 0xFFFF || msg.shortParam != 2 ||
        msg.longParam != 0x12345678u)
        return 22;
    if (ZvsUtilQueueGet(queue, &msg, 0) != UTIL_ERR_TIMEOUT)
        return 23;
    return ZvsUtilQueueDestroy(queue) == UTIL_OK ? 0 : 24;
}

static unsigned int CheckText(void)
{
    char digits[11];
    char number[121];
    CopyText(number, "(03)1234-5678");
    ZvsUtilInt2StrPad(42, digits, 5);
    if (!SameText(digits, "00042"))
        return 30;
    if (ZvsUtilNormPhone("0", number, 0) != 1 || !SameText(number, "0p0312345678"))
        return 31;
    return 0;
}

static unsigned int CheckTraceAndVersion(void)
{
    WORD isNT = ZvsUtilIsNT();
    /* Tracing is off in the test prefix, so this writes nothing; the caller pops the
     * arguments of the __cdecl call. */
    ZvsUtilDebugTrace(UTIL_DBG_ALL, 1, "msvc client %d %s %lu\n", 1, "two", 3ul);
    return isNT == 1 ? 0 : 40;
}

static unsigned int CheckOrdinals(void)
{
    HMODULE dll = GetModuleHandleA("zvsutil.dll");
    if (dll == 0)
        return 50;
    if (GetProcAddress(dll, MAKEINTRESOURCEA(110)) != (FARPROC)ZvsUtilMemAlloc)
        return 51;
    if (GetProcAddress(dll, MAKEINTRESOURCEA(710)) != (FARPROC)ZvsUtilNormPhone)
        return 52;
    return 0;
}

void __cdecl ZvsClientStart(void)
{
    unsigned int failed = CheckMemory();
    if (failed == 0)
        failed = CheckQueue();
    if (failed == 0)
        failed = CheckText();
    if (failed == 0)
        failed = CheckTraceAndVersion();
    if (failed == 0)
        failed = CheckOrdinals();
    Print(failed == 0 ? "msvc client ok " ZVSUTIL_VERSION "\n" : "msvc client failed\n");
    ExitProcess(failed);
}
