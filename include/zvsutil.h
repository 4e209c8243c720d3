/*
 * zvsutil.h - public interface of the system-services library.
 *
 * Every program of the suite links this library for tracing, memory, threads and
 * synchronisation, message queues, zero-copy stream buffers, the handle table,
 * intrusive lists, the configuration store, text utilities and the device service.
 * The interface is ANSI bytes throughout; it compiles as C and as C++.
 */
#ifndef ZVSUTIL_H
#define ZVSUTIL_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention and linkage. Every export is WINAPI (__stdcall on 32-bit x86)
 * except the variadic trace call, which must be __cdecl. Building the library
 * defines ZVSUTIL_BUILD so that the same declarations export instead of import. */
#if defined(ZVSUTIL_BUILD)
#define ZVSAPI
#elif defined(ZVSUTIL_STATIC)
#define ZVSAPI
#else
#define ZVSAPI __declspec(dllimport)
#endif
#define ZVSCALL WINAPI
#define ZVSCALLV WINAPIV

/* Compile-time checks of the public records, in C and in C++. */
#if defined(__cplusplus)
#define ZVS_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else
#define ZVS_STATIC_ASSERT(cond, name) typedef char zvs_assert_##name[(cond) ? 1 : -1]
#endif

/* Status words. 0 is success; every other value names the failure. */
#define UTIL_OK                0
#define UTIL_ERR_NULL_OBJECT   1  /* the queue or buffer argument is null */
#define UTIL_ERR_BAD_PARAM     2  /* another pointer is null, a size is 0, or a commit is too large */
#define UTIL_ERR_NO_MEMORY     3  /* an allocation failed */
#define UTIL_ERR_CREATE_FAILED 4  /* a mutex or semaphore could not be created */
#define UTIL_ERR_STREAM_ENDED  5  /* a put on a stream whose end is already marked */
#define UTIL_ERR_SYSTEM        6  /* a system call or wait failed, or the stream was aborted */
#define UTIL_ERR_CLOSE_FAILED  7  /* closing a handle failed */
#define UTIL_ERR_QUEUE_FULL    8  /* a put on a full message queue */
#define UTIL_ERR_QUEUE_EMPTY   9  /* a queue get found no message */
#define UTIL_ERR_TIMEOUT       10 /* a wait ran out of time */

/* Timeouts are milliseconds; this one waits without limit and 0 does not wait. */
#define UTIL_WAIT_FOREVER 0xFFFFFFFFu

/* Module bits of the debug switches; 0xFFFF matches every module. */
#define UTIL_DBG_ZVTRANS  0x0001
#define UTIL_DBG_ZVACTCMD 0x0002
#define UTIL_DBG_MFDACTIF 0x0004
#define UTIL_DBG_ZVSMGR   0x0008
#define UTIL_DBG_ZVRPSYS  0x0010
#define UTIL_DBG_ZVORNIF  0x0020
#define UTIL_DBG_MONITOR  0x0040
#define UTIL_DBG_ZVENUM   0x0080
#define UTIL_DBG_PORTMON  0x0100
#define UTIL_DBG_ZVPRINT  0x0200
#define UTIL_DBG_ZVORNMON 0x0400
#define UTIL_DBG_ZVADTLWS 0x0800
#define UTIL_DBG_NETOS32  0x1000
#define UTIL_DBG_NETSRV   0x2000
#define UTIL_DBG_ALL      0xFFFF

/* Zero-copy stream buffer: in a put's option word, this piece ends the stream; as an
 * end word returned by a get, the bytes offered or copied are the last ones. */
#define UTIL_ZC_LAST 1

/* Window messages that the library sends to the device service's window. */
#define UTIL_WM_SERVICE_START (WM_USER + 1)
#define UTIL_WM_SERVICE_STOP  (WM_USER + 2)

/* One message of a queue: what a get copies out, byte for byte (8 bytes, no gaps). */
typedef struct UTIL_QUEUE_MSG {
    WORD code;
    WORD shortParam;
    DWORD longParam;
} UTIL_QUEUE_MSG;

ZVS_STATIC_ASSERT(sizeof(UTIL_QUEUE_MSG) == 8, queue_msg_size);
ZVS_STATIC_ASSERT(offsetof(UTIL_QUEUE_MSG, code) == 0, queue_msg_code);
ZVS_STATIC_ASSERT(offsetof(UTIL_QUEUE_MSG, shortParam) == 2, queue_msg_short);
ZVS_STATIC_ASSERT(offsetof(UTIL_QUEUE_MSG, longParam) == 4, queue_msg_long);

/* The link record that a client embeds in its own records to put them in lists. */
typedef struct UTIL_LINK {
    struct UTIL_LINK *next;
    struct UTIL_LINK *prev;
} UTIL_LINK;

ZVS_STATIC_ASSERT(offsetof(UTIL_LINK, next) == 0, link_next);
ZVS_STATIC_ASSERT(offsetof(UTIL_LINK, prev) == sizeof(void *), link_prev);
ZVS_STATIC_ASSERT(sizeof(UTIL_LINK) == 2 * sizeof(void *), link_size);

/* Records that belong to the library; callers hold pointers only. */
typedef struct UTIL_QUEUE UTIL_QUEUE;
typedef struct UTIL_ZC UTIL_ZC;

/* ---- Memory and time ------------------------------------------------------------- */

/* Returns a fixed block of `size` bytes, every byte 0, or NULL (the failure is traced).
 * `reserved` has no effect. */
ZVSAPI void *ZVSCALL ZvsUtilMemAlloc(DWORD reserved, DWORD size);
/* Releases a block from ZvsUtilMemAlloc. Returns 1 on success, 0 (traced) when the
 * system refuses: the opposite sense to a status word. */
ZVSAPI BOOL ZVSCALL ZvsUtilMemFree(void *block);
/* Returns the system's millisecond tick count; it wraps after about 49.7 days. */
ZVSAPI DWORD ZVSCALL ZvsUtilGetTime(void);

/* ---- Debug tracing --------------------------------------------------------------- */

/* Reads the debug settings for the calling module and prepares trace output. Module
 * names longer than 31 characters are cut to 31. A NULL name does nothing. */
ZVSAPI void ZVSCALL ZvsUtilDebugInitialize(WORD moduleBit, const char *moduleName);
/* Writes one time-stamped line when the module and level pass. The format follows
 * wsprintf; the message is cut to 1023 characters. Callers end it with "\n". */
ZVSAPI void ZVSCALLV ZvsUtilDebugTrace(WORD moduleBits, WORD lineLevel, const char *format, ...);

/* ---- Threads --------------------------------------------------------------------- */

ZVSAPI HANDLE ZVSCALL ZvsUtilThreadCreate(LPTHREAD_START_ROUTINE start, void *param);
/* As ZvsUtilThreadCreate; the third argument has no effect. */
ZVSAPI HANDLE ZVSCALL ZvsUtilThreadCreateEx(LPTHREAD_START_ROUTINE start, void *param, DWORD unused);
ZVSAPI WORD ZVSCALL ZvsUtilThreadDestroy(HANDLE thread);
ZVSAPI WORD ZVSCALL ZvsUtilThreadRelinquish(DWORD milliseconds);

/* ---- Message queue --------------------------------------------------------------- */

ZVSAPI UTIL_QUEUE *ZVSCALL ZvsUtilQueueCreate(WORD capacity);
ZVSAPI WORD ZVSCALL ZvsUtilQueueDestroy(UTIL_QUEUE *queue);
ZVSAPI WORD ZVSCALL ZvsUtilQueuePut(UTIL_QUEUE *queue, WORD code, WORD shortParam, DWORD longParam);
ZVSAPI WORD ZVSCALL ZvsUtilQueueGet(UTIL_QUEUE *queue, UTIL_QUEUE_MSG *msg, DWORD timeout);

/* ---- Semaphores and mutexes ------------------------------------------------------ */

ZVSAPI HANDLE ZVSCALL ZvsUtilSemCreate(DWORD maxCount);
ZVSAPI WORD ZVSCALL ZvsUtilSemDestroy(HANDLE sem);
ZVSAPI WORD ZVSCALL ZvsUtilSemSignal(HANDLE sem);
ZVSAPI WORD ZVSCALL ZvsUtilSemTake(HANDLE sem, DWORD timeout);
ZVSAPI HANDLE ZVSCALL ZvsUtilMutexCreate(void);
ZVSAPI WORD ZVSCALL ZvsUtilMutexDestroy(HANDLE mutex);
ZVSAPI WORD ZVSCALL ZvsUtilMutexTake(HANDLE mutex, DWORD timeout);
ZVSAPI WORD ZVSCALL ZvsUtilMutexRelease(HANDLE mutex);

/* ---- Zero-copy stream buffer ----------------------------------------------------- */

ZVSAPI WORD ZVSCALL ZvsUtilZCCreate(UTIL_ZC **out, DWORD size, void *storage);
ZVSAPI WORD ZVSCALL ZvsUtilZCDestroy(UTIL_ZC *zc);
ZVSAPI WORD ZVSCALL ZvsUtilZCReset(UTIL_ZC *zc);
ZVSAPI WORD ZVSCALL ZvsUtilZCGet(UTIL_ZC *zc, void *dest, DWORD length, DWORD *total, WORD *end);
ZVSAPI WORD ZVSCALL ZvsUtilZCGetExtent(UTIL_ZC *zc, void **data, DWORD *length, DWORD wanted,
                                       DWORD timeout, WORD *end);
ZVSAPI WORD ZVSCALL ZvsUtilZCGetCommit(UTIL_ZC *zc, DWORD amount);
ZVSAPI WORD ZVSCALL ZvsUtilZCPut(UTIL_ZC *zc, const void *source, DWORD length, WORD options);
ZVSAPI WORD ZVSCALL ZvsUtilZCPutExtent(UTIL_ZC *zc, void **room, DWORD *length, DWORD wanted,
                                       DWORD timeout);
ZVSAPI WORD ZVSCALL ZvsUtilZCPutCommit(UTIL_ZC *zc, DWORD amount, WORD options);
ZVSAPI WORD ZVSCALL ZvsUtilZCAbort(UTIL_ZC *zc);
ZVSAPI DWORD ZVSCALL ZvsUtilZCSize(UTIL_ZC *zc);
ZVSAPI DWORD ZVSCALL ZvsUtilZCCount(UTIL_ZC *zc);

/* ---- Configuration store --------------------------------------------------------- */

/* Reads a text entry of a routed section, or copies `defaultText`. `out` must hold at
 * least 256 bytes (ini-routed sections fill up to 256 whatever `len` says), at least
 * `len` bytes, and the whole default with its terminator. Returns the text's length; a
 * registry text of `len` characters or more is cut to `len` - 1 and terminated, and with
 * `len` 0 nothing is written. */
ZVSAPI DWORD ZVSCALL ZvsUtilReadProfileStr(const char *section, const char *key, char *out, WORD len,
                                           const char *defaultText);
/* Writes a text entry; a NULL text deletes it. Returns UTIL_OK or UTIL_ERR_SYSTEM. */
ZVSAPI WORD ZVSCALL ZvsUtilWrtProfileString(const char *section, const char *key, const char *text);
ZVSAPI LONG ZVSCALL ZvsUtilReadProfileInt(const char *section, const char *key, WORD defaultValue);
ZVSAPI WORD ZVSCALL ZvsUtilWrtProfileInt(const char *section, const char *key, WORD value);
ZVSAPI WORD ZVSCALL ZvsUtilDeleteProfileKey(const char *section, const char *key);
/* Returns 1 when the entry (or, with a NULL key, the section) exists, else 0. */
ZVSAPI WORD ZVSCALL ZvsUtilProfileKeyExist(const char *section, const char *key);
/* Copies the registry base path into `out` (at least 256 bytes); returns its length. */
ZVSAPI DWORD ZVSCALL ZvsUtilGetRegBasePath(char *out);
/* Local ini file reads: `size` bounds the copy. */
ZVSAPI DWORD ZVSCALL ZvsUtilReadLocalProfileString(const char *section, const char *key, char *out,
                                                   WORD size, const char *defaultText);
ZVSAPI DWORD ZVSCALL ZvsUtilReadLocalProfileInt(const char *section, const char *key, WORD defaultValue);
/* Returns 1 on the NT family, 0 otherwise; the answer is kept after the first call. */
ZVSAPI WORD ZVSCALL ZvsUtilIsNT(void);
/* Resets the access rights below the machine-wide base key (NT family). Returns 0 when
 * done or on the 9x family, 0xFFFF when the repair cannot start. */
ZVSAPI WORD ZVSCALL ZvsUtilZvFixAllRegKeys(void);

/* ---- Intrusive lists ------------------------------------------------------------- */

/* Mode 0 links the record directly after the head; any other mode at the tail. */
ZVSAPI void ZVSCALL ZvsUtilLinkToList(UTIL_LINK *head, UTIL_LINK *record, WORD mode);
ZVSAPI void ZVSCALL ZvsUtilUnlinkFromList(UTIL_LINK *record);
ZVSAPI WORD ZVSCALL ZvsUtilIsEntryInList(UTIL_LINK *head, UTIL_LINK *record, WORD option);

/* ---- Handle table ---------------------------------------------------------------- */

/* One table per process. A size of 0 gives 4096 slots; any other size asks for that
 * many slots, halved (dropping any remainder) while 8192 or more, so a table always
 * has 1 to 8191 slots. Every Initialize needs one Shutdown, even one that returned 0.
 * Handles are never 0; CheckHandle and GetHandleByParam take no lock. */

ZVSAPI WORD ZVSCALL ZvsUtilInitializeHandleFuncs(WORD size);
ZVSAPI void ZVSCALL ZvsUtilShutdownHandleFuncs(void);
ZVSAPI DWORD ZVSCALL ZvsUtilNewHandle(DWORD param);
ZVSAPI DWORD ZVSCALL ZvsUtilCheckHandle(DWORD handle);
ZVSAPI DWORD ZVSCALL ZvsUtilDeleteHandle(DWORD handle);
ZVSAPI DWORD ZVSCALL ZvsUtilGetHandleByParam(DWORD param);

/* ---- Text utilities -------------------------------------------------------------- */

/* `out` holds at least 11 bytes for the decimal forms and 9 for the hexadecimal one. */
ZVSAPI void ZVSCALL ZvsUtilInt2Str(DWORD value, char *out);
ZVSAPI void ZVSCALL ZvsUtilInt2StrPad(DWORD value, char *out, WORD width);
ZVSAPI void ZVSCALL ZvsUtilInt2Hex(DWORD value, char *out, WORD width);
ZVSAPI void ZVSCALL ZvsUtilStripStr(char *text);
ZVSAPI void ZVSCALL ZvsUtilRmBlanks(char *text);
/* `number` is a buffer of 121 bytes that receives the dial string. */
ZVSAPI BOOL ZVSCALL ZvsUtilNormPhone(const char *prefix, char *number, DWORD type);

/* ---- Device service -------------------------------------------------------------- */

ZVSAPI BOOL ZVSCALL ZvsUtilStartService(void);
ZVSAPI DWORD ZVSCALL ZvsUtilStopService(void);

#ifdef __cplusplus
}
#endif

#endif /* ZVSUTIL_H */
