/* The zero-copy stream buffer: a bounded byte ring between one writing and one reading
 * thread. Each side asks for a contiguous stretch (an extent), works on it in place with
 * no lock held, and commits it. Each side records its want under the lock and sleeps on
 * its own semaphore until the other side's commit meets that want, the stream ends, or
 * the buffer is aborted. The copying put and get are built on the extent operations.
 *
 * Under Wine every take, release and signal of a kernel object is a round trip to the
 * wine server, so the buffer leaves out the two kinds of call that change nothing: the
 * zero-timeout take at the start of an extent call when no signal can have reached that
 * side's semaphore since its last such take, and a commit's signal to a side that is not
 * waiting, whose wake-up that side's next extent call would only take away again. The
 * bookkeeping for this (ZC_WAKE in sync.h) is kept under the lock.
 *
 * The results of the lock's take and release, and of the takes and signals on the two
 * semaphores, are not examined, and nothing could be done with them. The lock is the
 * buffer's own and is waited for without limit, so a take fails only for a buffer that
 * was destroyed under its caller, and a release by the thread that took it cannot be
 * refused. A signal is refused only when the semaphore already holds its one wake-up,
 * which serves as well as a second; a take that finds none has nothing to remove. */
#include <string.h>

#include "sync/sync.h"

/* Room for the block's own address in front of the record and for moving the record to
 * the start of a cache line: blocks are aligned to at least 8 bytes. */
#define ZC_RECORD_SLACK (ZC_CACHE_LINE + sizeof(void *))

/* Allocates a zero-filled record at the start of a cache line within its block, with
 * the wake-up bookkeeping right behind it, and keeps the block's address just in front
 * of it for FreeRecord. Zero-filled bookkeeping is right for new semaphores: nobody
 * waits, and nothing was signalled. */
static UTIL_ZC *AllocRecord(void)
{
    BYTE *block = (BYTE *)ZvsUtilMemAlloc(1, (DWORD)(sizeof(UTIL_ZC) + sizeof(ZC_WAKE) + ZC_RECORD_SLACK));
    UINT_PTR at;

    if (block == NULL)
        return NULL;
    at = ((UINT_PTR)block + sizeof(void *) + ZC_CACHE_LINE - 1) & ~(UINT_PTR)(ZC_CACHE_LINE - 1);
    ((void **)at)[-1] = block;
    return (UTIL_ZC *)at;
}

static void FreeRecord(UTIL_ZC *zc)
{
    ZvsUtilMemFree(((void **)zc)[-1]);
}

static ZC_WAKE *Wake(UTIL_ZC *zc)
{
    return (ZC_WAKE *)((BYTE *)zc + sizeof(UTIL_ZC));
}

/* Under the lock, at the start of a side's extent call: drops a wake-up left by signals
 * given before this call, so that a wait of this call can end only by a signal given
 * after its want is recorded. When nothing was signalled since the side's last
 * zero-timeout take, the semaphore holds nothing and the take is left out. The side is
 * not waiting now, whatever its last call did: one thread at a time works each side. */
static void DropOldWakeUp(ZC_SIDE *side, HANDLE sem)
{
    if (side->wakeUpMayPend) {
        ZvsUtilSemTake(sem, 0);
        side->wakeUpMayPend = FALSE;
    }
    side->mayWait = FALSE;
}

/* Under the lock: wakes a side, or leaves it a wake-up. */
static void Signal(ZC_SIDE *side, HANDLE sem)
{
    ZvsUtilSemSignal(sem);
    side->wakeUpMayPend = TRUE;
}

/* Under the lock, in a commit that meets the other side's want: signals only a side that
 * may be waiting. A side that is not cannot start to wait before its next extent call,
 * which decides afresh under the lock and would take this wake-up away unseen. */
static void WakeIfWaiting(ZC_SIDE *side, HANDLE sem)
{
    if (side->mayWait)
        Signal(side, sem);
}

static DWORD Smaller(DWORD a, DWORD b)
{
    return a < b ? a : b;
}

/* Moves a ring position on by `amount` (at most `size`), written so that positions near
 * the top of the 32-bit range cannot overflow. */
static DWORD Advance(DWORD pos, DWORD amount, DWORD size)
{
    DWORD toEnd = size - pos;

    return amount >= toEnd ? amount - toEnd : pos + amount;
}

/***********************************************************************
 *      ZvsUtilZCCreate
 *
 * Makes a buffer: its record, its storage unless the caller gives it, its mutex and
 * the two semaphores the sides wait on.
 *
 * PARAMS
 *  out     [O] Receives the new buffer, or NULL on failure.
 *  size    [I] Bytes of storage; not 0.
 *  storage [I] At least `size` bytes that the caller keeps, or NULL to let the buffer
 *              allocate (and later free) its own.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_BAD_PARAM for a null `out` or a size of 0; UTIL_ERR_NO_MEMORY when
 *  the record or the storage cannot be allocated; UTIL_ERR_CREATE_FAILED when the mutex
 *  or a semaphore cannot be created. A failed creation leaves nothing behind.
 */
WORD WINAPI ZvsUtilZCCreate(UTIL_ZC **out, DWORD size, void *storage)
{
    UTIL_ZC *zc;

    /* Without a place for the result nothing could ever be destroyed again, so a null
     * out-pointer creates nothing. */
    if (out == NULL)
        return UTIL_ERR_BAD_PARAM;
    *out = NULL;
    if (size == 0)
        return UTIL_ERR_BAD_PARAM;
    zc = AllocRecord();
    if (zc == NULL)
        return UTIL_ERR_NO_MEMORY;
    zc->size = size;
    if (storage != NULL) {
        zc->storage = (BYTE *)storage;
    } else {
        zc->storage = (BYTE *)ZvsUtilMemAlloc(1, size);
        if (zc->storage == NULL) {
            ZvsUtilZCDestroy(zc);
            return UTIL_ERR_NO_MEMORY;
        }
        zc->flags |= UTIL_ZC_OWNED;
    }
    /* Maximum 1: each semaphore holds at most one pending wake-up, and the extent
     * calls rely on a signal to a full semaphore being refused. */
    zc->mutex = ZvsUtilMutexCreate();
    if (zc->mutex != NULL)
        zc->dataSem = ZvsUtilSemCreate(1);
    if (zc->dataSem != NULL)
        zc->spaceSem = ZvsUtilSemCreate(1);
    if (zc->spaceSem == NULL) {
        ZvsUtilZCDestroy(zc);
        return UTIL_ERR_CREATE_FAILED;
    }
    ZvsUtilZCReset(zc);
    *out = zc;
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCDestroy
 *
 * Frees storage that the buffer allocated (caller storage is left alone) and closes its
 * handles. Takes no lock and wakes nobody.
 *
 * PARAMS
 *  zc [I] The buffer; no thread may be inside or waiting in another operation on it.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_NULL_OBJECT.
 */
WORD WINAPI ZvsUtilZCDestroy(UTIL_ZC *zc)
{
    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    /* Only the parts that exist are released: a creation that failed part-way comes
     * here too. */
    if ((zc->flags & UTIL_ZC_OWNED) && zc->storage != NULL)
        ZvsUtilMemFree(zc->storage);
    if (zc->mutex != NULL)
        ZvsUtilMutexDestroy(zc->mutex);
    if (zc->dataSem != NULL)
        ZvsUtilSemDestroy(zc->dataSem);
    if (zc->spaceSem != NULL)
        ZvsUtilSemDestroy(zc->spaceSem);
    FreeRecord(zc);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCReset
 *
 * Empties the buffer and takes it back to the open state; wakes nobody.
 *
 * PARAMS
 *  zc [I] The buffer; no thread may be inside another operation on it.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_NULL_OBJECT.
 */
WORD WINAPI ZvsUtilZCReset(UTIL_ZC *zc)
{
    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    zc->flags &= (WORD)~(UTIL_ZC_ENDED | UTIL_ZC_ABORTED);
    zc->getPos = 0;
    zc->putPos = 0;
    zc->count = 0;
    /* The semaphores and their bookkeeping stay as they are: a wake-up that an abort
     * left is still known to be there, and the next extent call of its side takes it
     * away before it decides to wait. */
    ZvsUtilMutexRelease(zc->mutex);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCPutExtent
 *
 * Offers the writer free room to fill in place, waiting until `wanted` bytes are free
 * (or the time runs out).
 *
 * PARAMS
 *  zc      [I] The buffer.
 *  room    [O] Receives the first byte of the free room offered.
 *  length  [O] Receives the bytes offered: `wanted`, cut at the end of storage; less
 *              (even 0) when the wait ran out of time.
 *  wanted  [I] Bytes the writer wants to write.
 *  timeout [I] How long to wait for that much room; UTIL_WAIT_FOREVER, or 0.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM for a null out-pointer;
 *  UTIL_ERR_STREAM_ENDED once the end is marked; UTIL_ERR_SYSTEM when aborted.
 */
WORD WINAPI ZvsUtilZCPutExtent(UTIL_ZC *zc, void **room, DWORD *length, DWORD wanted, DWORD timeout)
{
    DWORD want;

    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (room == NULL || length == NULL)
        return UTIL_ERR_BAD_PARAM;
    if (zc->flags & UTIL_ZC_ENDED)
        return UTIL_ERR_STREAM_ENDED;

    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    DropOldWakeUp(&Wake(zc)->writer, zc->spaceSem);
    want = Smaller(wanted, zc->size - zc->putPos);
    zc->putWanted = want;
    if (want > zc->size - zc->count && !(zc->flags & UTIL_ZC_ABORTED)) {
        Wake(zc)->writer.mayWait = TRUE;
        /* Never wait with the lock held: the reader's commit needs it to wake us. */
        ZvsUtilMutexRelease(zc->mutex);
        ZvsUtilSemTake(zc->spaceSem, timeout);
    } else {
        ZvsUtilMutexRelease(zc->mutex);
    }

    if (zc->flags & UTIL_ZC_ABORTED)
        return UTIL_ERR_SYSTEM;
    /* Without the lock: only the reader changes `count`, and it can only make the free
     * room grow. */
    *room = zc->storage + zc->putPos;
    *length = Smaller(zc->putWanted, zc->size - zc->count);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCPutCommit
 *
 * Hands the bytes written into the offered room to the reader, and wakes the reader
 * when they meet its want or end the stream.
 *
 * PARAMS
 *  zc      [I] The buffer.
 *  amount  [I] Bytes written at the room last offered; not more than offered.
 *  options [I] UTIL_ZC_LAST marks the end of the stream (0 bytes is allowed then).
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM when `amount` exceeds the free room
 *  (nothing changes); UTIL_ERR_STREAM_ENDED once the end is marked.
 */
WORD WINAPI ZvsUtilZCPutCommit(UTIL_ZC *zc, DWORD amount, WORD options)
{
    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (amount > zc->size - zc->count)
        return UTIL_ERR_BAD_PARAM;
    if (zc->flags & UTIL_ZC_ENDED)
        return UTIL_ERR_STREAM_ENDED;

    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    zc->putPos = Advance(zc->putPos, amount, zc->size);
    zc->count += amount;
    if (options & UTIL_ZC_LAST)
        zc->flags |= UTIL_ZC_ENDED;
    /* Wake the reader only once its recorded want is met, or at the end, which it
     * must learn of whatever it wants. A wake-up already pending makes this signal
     * fail, and one is all the reader needs. */
    if (zc->count >= zc->getWanted || (options & UTIL_ZC_LAST))
        WakeIfWaiting(&Wake(zc)->reader, zc->dataSem);
    ZvsUtilMutexRelease(zc->mutex);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCGetExtent
 *
 * Offers the reader stored bytes to use in place, waiting until `wanted` bytes are
 * stored, the stream ends, or the time runs out.
 *
 * PARAMS
 *  zc      [I] The buffer.
 *  data    [O] Receives the first stored byte offered.
 *  length  [O] Receives the bytes offered: `wanted`, cut at the end of storage; less
 *              when the stream ended or the wait ran out of time (even 0).
 *  wanted  [I] Bytes the reader wants.
 *  timeout [I] How long to wait for that many bytes; UTIL_WAIT_FOREVER, or 0.
 *  end     [O] May be NULL; receives UTIL_ZC_LAST when the offer reaches the last byte
 *              of an ended stream, else 0.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM for a null out-pointer;
 *  UTIL_ERR_SYSTEM when aborted.
 */
WORD WINAPI ZvsUtilZCGetExtent(UTIL_ZC *zc, void **data, DWORD *length, DWORD wanted, DWORD timeout,
                               WORD *end)
{
    DWORD want, offered;

    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (data == NULL || length == NULL)
        return UTIL_ERR_BAD_PARAM;

    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    DropOldWakeUp(&Wake(zc)->reader, zc->dataSem);
    want = Smaller(wanted, zc->size - zc->getPos);
    zc->getWanted = want;
    if (want > zc->count && !(zc->flags & (UTIL_ZC_ENDED | UTIL_ZC_ABORTED))) {
        Wake(zc)->reader.mayWait = TRUE;
        ZvsUtilMutexRelease(zc->mutex);
        ZvsUtilSemTake(zc->dataSem, timeout);
    } else {
        ZvsUtilMutexRelease(zc->mutex);
    }

    if (zc->flags & UTIL_ZC_ABORTED)
        return UTIL_ERR_SYSTEM;
    /* Without the lock: only the writer changes `count`, and it can only make the
     * stored bytes grow. */
    *data = zc->storage + zc->getPos;
    offered = Smaller(zc->getWanted, zc->count);
    *length = offered;
    /* The flag is read before `count` is read again: once the end is marked the
     * writer commits nothing more, so this `count` is the final one, and a piece
     * committed after `offered` was taken cannot be passed over as the end. */
    if (end != NULL)
        *end = (zc->flags & UTIL_ZC_ENDED) && offered == zc->count ? UTIL_ZC_LAST : 0;
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCGetCommit
 *
 * Gives the bytes used back as free room, and wakes the writer when that meets its want.
 *
 * PARAMS
 *  zc     [I] The buffer.
 *  amount [I] Bytes used at the stretch last offered; not more than offered.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM when `amount` exceeds the stored
 *  bytes (nothing changes).
 */
WORD WINAPI ZvsUtilZCGetCommit(UTIL_ZC *zc, DWORD amount)
{
    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (amount > zc->count)
        return UTIL_ERR_BAD_PARAM;

    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    zc->getPos = Advance(zc->getPos, amount, zc->size);
    zc->count -= amount;
    if (zc->size - zc->count >= zc->putWanted)
        WakeIfWaiting(&Wake(zc)->writer, zc->spaceSem);
    ZvsUtilMutexRelease(zc->mutex);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCPut
 *
 * Waits without limit for room, piece by piece.
 *
 * PARAMS
 *  zc      [I] The buffer.
 *  source  [I] `length` bytes.
 *  length  [I] Bytes to put; 0 does nothing, not even with UTIL_ZC_LAST.
 *  options [I] UTIL_ZC_LAST marks the end with the last piece.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM for a null source;
 *  UTIL_ERR_STREAM_ENDED or UTIL_ERR_SYSTEM (aborted) from an extent call, with the
 *  pieces committed before left in the buffer.
 */
WORD WINAPI ZvsUtilZCPut(UTIL_ZC *zc, const void *source, DWORD length, WORD options)
{
    const BYTE *from = (const BYTE *)source;
    DWORD remaining = length;

    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (source == NULL)
        return UTIL_ERR_BAD_PARAM;
    while (remaining > 0) {
        void *room;
        DWORD offered;
        WORD status = ZvsUtilZCPutExtent(zc, &room, &offered, remaining, UTIL_WAIT_FOREVER);

        if (status != UTIL_OK)
            return status;
        memcpy(room, from, offered);
        from += offered;
        remaining -= offered;
        ZvsUtilZCPutCommit(zc, offered,
                           (WORD)((options & UTIL_ZC_LAST) && remaining == 0 ? UTIL_ZC_LAST : 0));
    }
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCGet
 *
 * Waits without limit; returns fewer bytes than asked for only at the end of the stream.
 *
 * PARAMS
 *  zc     [I] The buffer.
 *  dest   [O] Room for `length` bytes.
 *  length [I] Bytes wanted.
 *  total  [O] May be NULL; receives the bytes copied, also when aborted.
 *  end    [O] May be NULL; receives UTIL_ZC_LAST when the bytes copied end the stream.
 *
 * RETURNS
 *  UTIL_OK; UTIL_ERR_NULL_OBJECT; UTIL_ERR_BAD_PARAM for a null destination;
 *  UTIL_ERR_SYSTEM when aborted (the end word is then not written).
 */
WORD WINAPI ZvsUtilZCGet(UTIL_ZC *zc, void *dest, DWORD length, DWORD *total, WORD *end)
{
    BYTE *to = (BYTE *)dest;
    DWORD remaining = length;
    WORD endWord;

    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    if (dest == NULL)
        return UTIL_ERR_BAD_PARAM;
    if (total != NULL)
        *total = 0;
    /* At least one round even for 0 bytes, so that the caller learns of the end. */
    do {
        void *data;
        DWORD offered;
        WORD status = ZvsUtilZCGetExtent(zc, &data, &offered, remaining, UTIL_WAIT_FOREVER, &endWord);

        if (status != UTIL_OK)
            return status;
        memcpy(to, data, offered);
        to += offered;
        remaining -= offered;
        if (total != NULL)
            *total += offered;
        ZvsUtilZCGetCommit(zc, offered);
    } while (remaining > 0 && endWord != UTIL_ZC_LAST);
    if (end != NULL)
        *end = endWord;
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCAbort
 *
 * Wakes a waiting reader and writer; from now on both extent calls return
 * UTIL_ERR_SYSTEM until a reset.
 *
 * PARAMS
 *  zc [I] The buffer; any thread may call this at any time.
 *
 * RETURNS
 *  UTIL_OK, or UTIL_ERR_NULL_OBJECT.
 */
WORD WINAPI ZvsUtilZCAbort(UTIL_ZC *zc)
{
    if (zc == NULL)
        return UTIL_ERR_NULL_OBJECT;
    ZvsUtilMutexTake(zc->mutex, UTIL_WAIT_FOREVER);
    zc->flags |= UTIL_ZC_ABORTED;
    /* Both, whoever seems to wait: an abort is rare, and a side must never miss it. */
    Signal(&Wake(zc)->reader, zc->dataSem);
    Signal(&Wake(zc)->writer, zc->spaceSem);
    ZvsUtilMutexRelease(zc->mutex);
    return UTIL_OK;
}

/***********************************************************************
 *      ZvsUtilZCSize
 *
 * The size of the buffer's storage.
 *
 * PARAMS
 *  zc [I] The buffer.
 *
 * RETURNS
 *  The bytes of storage, or 0 for a null buffer.
 */
DWORD WINAPI ZvsUtilZCSize(UTIL_ZC *zc)
{
    return zc != NULL ? zc->size : 0;
}

/***********************************************************************
 *      ZvsUtilZCCount
 *
 * How many bytes the buffer holds.
 *
 * PARAMS
 *  zc [I] The buffer.
 *
 * RETURNS
 *  The bytes stored at this moment (read without the lock), or 0 for a null buffer.
 */
DWORD WINAPI ZvsUtilZCCount(UTIL_ZC *zc)
{
    return zc != NULL ? zc->count : 0;
}
