/* Benchmark of the synchronisation family: the zero-copy buffer against an anonymous
 * pipe and memcpy, the message queue against the same platform calls written out by
 * hand and against thread messages, and the semaphore and mutex wrappers against the
 * bare calls. Under Wine every wait, release and signal of a kernel object is a round
 * trip to the wine server, far slower than on Windows; the ratios, measured side by
 * side in this one process, are what carries over, and so does the number of kernel
 * calls that each side of a stream makes for a piece. */
#include <stdio.h>
#include <string.h>

#include "bench.h"
#include "zvsutil.h"

#define KIB 1024UL
#define MIB (1024UL * 1024)
/* 268435456 bytes, which fits a DWORD and is a whole multiple of every piece size used. The
   copying writer depends on that to recognise its last piece. */
#define STREAM_BYTES (256UL * MIB)
#define STREAM_ROUNDS 3
#define COUNTED_BYTES (64UL * MIB) /* the stream whose kernel calls are counted */
#define QUEUE_MESSAGES 100000UL
#define QUEUE_CAPACITY 256
#define WRAP_ITERATIONS 5000
#define WRAP_ROUNDS 5

/* ---- Streams ---------------------------------------------------------------------- */

typedef struct StreamRun {
    /* One record is shared by both threads of a stream. The buffer streams use zc and the pipe
       stream uses the two pipe handles; whatever a kind does not use stays zero. */
    UTIL_ZC *zc;
    HANDLE pipeRead, pipeWrite;
    DWORD bytes, piece;
    BYTE *source, *dest; /* one piece each */
    /* Each counter is changed by one thread alone and read after both threads have ended, so
       neither needs a lock. */
    DWORD pipeWrites, pipeReads;
} StreamRun;

/* Asks for room and commits it without storing a byte there, so the rate is that of the hand-over
   alone, with no copy in it. */
static DWORD WINAPI InPlaceWriter(void *param)
{
    StreamRun *run = param;
    DWORD sent = 0;
    while (sent < run->bytes) {
        void *room;
        DWORD offered;
        if (ZvsUtilZCPutExtent(run->zc, &room, &offered, run->piece, UTIL_WAIT_FOREVER) != UTIL_OK)
            return 1;
        /* Progress is counted by what was offered and not by the piece asked for, so a shorter
           extent is accounted for as well. */
        sent += offered;
        /* The end mark goes with the commit that brings sent exactly to run->bytes. The reader
           stops on that mark and keeps no byte count of its own. */
        ZvsUtilZCPutCommit(run->zc, offered, sent == run->bytes ? UTIL_ZC_LAST : 0);
    }
    return 0;
}

static DWORD WINAPI InPlaceReader(void *param)
{
    StreamRun *run = param;
    WORD end = 0;
    while (end != UTIL_ZC_LAST) {
        void *data;
        DWORD offered;
        if (ZvsUtilZCGetExtent(run->zc, &data, &offered, run->piece, UTIL_WAIT_FOREVER, &end) != UTIL_OK)
            return 1;
        /* Gives back the whole extent that was just offered, so that the writer can have the room
           again. The data itself is not looked at. */
        ZvsUtilZCGetCommit(run->zc, offered);
    }
    return 0;
}

/* Sends the same source piece over and over. The mark goes with the piece that ends exactly at
   run->bytes: with 16 KiB pieces that is the one starting at 268419072. If bytes were not a
   multiple of piece, no put would carry the mark and the reader would not see its end. */
static DWORD WINAPI CopyingWriter(void *param)
{
    StreamRun *run = param;
    DWORD sent;
    for (sent = 0; sent < run->bytes; sent += run->piece)
        ZvsUtilZCPut(run->zc, run->source, run->piece, sent + run->piece == run->bytes ? UTIL_ZC_LAST : 0);
    return 0;
}

static DWORD WINAPI CopyingReader(void *param)
{
    StreamRun *run = param;
    WORD end = 0;
    DWORD total;
    while (end != UTIL_ZC_LAST)
        if (ZvsUtilZCGet(run->zc, run->dest, run->piece, &total, &end) != UTIL_OK)
            return 1;
    return 0;
}

static DWORD WINAPI PipeWriter(void *param)
{
    StreamRun *run = param;
    DWORD sent, written;
    for (sent = 0; sent < run->bytes; sent += run->piece) {
        /* Counted before the call, so a write that fails is in the count too. */
        run->pipeWrites++;
        if (!WriteFile(run->pipeWrite, run->source, run->piece, &written, NULL) || written != run->piece)
            return 1;
    }
    return 0;
}

/* Counts bytes and not pieces, because a read from a pipe returns what is there, which may be less
   than a piece. The number of reads can therefore exceed the number of writes. */
static DWORD WINAPI PipeReader(void *param)
{
    StreamRun *run = param;
    DWORD received = 0, got;
    while (received < run->bytes) {
        run->pipeReads++;
        if (!ReadFile(run->pipeRead, run->dest, run->piece, &got, NULL) || got == 0)
            return 1;
        received += got;
    }
    return 0;
}

/* Runs one writer and one reader thread, each given its own parameter, over a stream of
 * `bytes` and returns MiB/s. */
static double TimeStream(DWORD bytes, LPTHREAD_START_ROUTINE writer, void *writerParam,
                         LPTHREAD_START_ROUTINE reader, void *readerParam)
{
    /* The clock starts before the threads are created, so their start-up is part of the time; the
       streams are large to make that share small. */
    double start = BenchNow();
    HANDLE threads[2];
    threads[0] = CreateThread(NULL, 0, writer, writerParam, 0, NULL);
    threads[1] = CreateThread(NULL, 0, reader, readerParam, 0, NULL);
    /* Both threads have ended once this returns, which is what lets callers keep the StreamRun on
       their stack and read its counters without a lock. */
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    double seconds = BenchNow() - start;
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    /* The cast comes first so that the division keeps its fraction: 256 MiB in half a second gives
       512. */
    return (double)bytes / MIB / seconds;
}

/* ---- Counting the buffer's kernel calls ----------------------------------------------- */

/* One side of a counted stream. Its thread keeps it in a TLS slot, where the library's
 * imports, pointed at the counters below for the counted stream, find it. Only that
 * thread counts into it. */
typedef struct CountedSide {
    /* CountedThread calls body with run. The two sides share one run, but each has its own count. */
    LPTHREAD_START_ROUTINE body;
    StreamRun *run;
    DWORD calls;
} CountedSide;

/* Allocated by the first counted stream and kept for the later ones. */
static DWORD sideSlot = TLS_OUT_OF_INDEXES;
/* The addresses that the imports held before patching. The counters call through these, so they
   have to be set before a stream thread enters the library. */
static DWORD(WINAPI *realWait)(HANDLE, DWORD);
static BOOL(WINAPI *realReleaseMutex)(HANDLE);
static BOOL(WINAPI *realReleaseSemaphore)(HANDLE, LONG, LONG *);

static void CountCall(void)
{
    /* A TLS slot reads as NULL in a thread that never set it, so calls made by other threads, such
       as the main one, are passed on uncounted. */
    CountedSide *side = TlsGetValue(sideSlot);
    if (side != NULL)
        side->calls++;
}

static DWORD WINAPI CountedWait(HANDLE object, DWORD timeout)
{
    /* Counting comes first because TlsGetValue clears the thread's last error when it succeeds. In
       this order the library still finds the last error left by the real call. */
    CountCall();
    return realWait(object, timeout);
}

static BOOL WINAPI CountedReleaseMutex(HANDLE mutex)
{
    CountCall();
    return realReleaseMutex(mutex);
}

static BOOL WINAPI CountedReleaseSemaphore(HANDLE sem, LONG count, LONG *previous)
{
    CountCall();
    return realReleaseSemaphore(sem, count, previous);
}

static DWORD WINAPI CountedThread(void *param)
{
    CountedSide *side = param;
    /* Set before the body runs, so that the first kernel call of the stream is counted as well. */
    TlsSetValue(sideSlot, side);
    return side->body(side->run);
}

/* Points zvsutil.dll's import of the kernel32 function `name` at `replacement` and
 * returns what it pointed at, or NULL when the library does not import it. */
static void *PatchImport(const char *name, void *replacement)
{
    /* A module handle is the address at which the image is loaded. The offsets in its headers are
       relative to that address, which is why base is added to each of them below. */
    BYTE *base = (BYTE *)GetModuleHandleA("zvsutil.dll");
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_IMPORT_DESCRIPTOR *desc =
        (IMAGE_IMPORT_DESCRIPTOR *)(base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);

    for (; desc->Name != 0; desc++) {
        /* Two parallel arrays: the first keeps the names of the imports, the second holds the
           addresses that the loader filled in and through which the library calls. They are walked
           in step, so a match in names gives the slot to change. */
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + desc->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slot = (IMAGE_THUNK_DATA *)(base + desc->FirstThunk);
        if (lstrcmpiA((const char *)(base + desc->Name), "KERNEL32.dll") != 0)
            continue;
        for (; names->u1.AddressOfData != 0; names++, slot++) {
            void *before = (void *)slot->u1.Function;
            DWORD protect;
            /* An import by ordinal has no name record, so this has to be tested before the entry
               is used as an offset to one. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                lstrcmpA((const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name, name) != 0)
                continue;
            /* The page with the import addresses may be read-only once the library is loaded, so
               it is made writable for this one pointer and then given back its former protection. */
            VirtualProtect(&slot->u1.Function, sizeof(void *), PAGE_READWRITE, &protect);
            slot->u1.Function = (UINT_PTR)replacement;
            VirtualProtect(&slot->u1.Function, sizeof(void *), protect, &protect);
            return before;
        }
    }
    return NULL;
}

/* Streams COUNTED_BYTES in place and gives the kernel calls that the library made on
 * each side's thread for a piece. */
static void CountInPlace(DWORD ring, DWORD piece, double *writerCalls, double *readerCalls)
{
    StreamRun run = {0};
    CountedSide writer = {0}, reader = {0};
    /* Divides the calls into a figure for one piece: 64 MiB in 64 KiB pieces is 1024 pieces, so
       2048 calls on one side would show as 2. */
    double pieces = (double)(COUNTED_BYTES / piece);

    if (sideSlot == TLS_OUT_OF_INDEXES)
        sideSlot = TlsAlloc();
    run.bytes = COUNTED_BYTES;
    run.piece = piece;
    writer.body = InPlaceWriter;
    writer.run = &run;
    reader.body = InPlaceReader;
    reader.run = &run;
    /* The buffer is created before the imports are changed and destroyed after they are restored,
       so neither step goes through the counters. */
    ZvsUtilZCCreate(&run.zc, ring, NULL);
    realWait = PatchImport("WaitForSingleObject", (void *)CountedWait);
    realReleaseMutex = PatchImport("ReleaseMutex", (void *)CountedReleaseMutex);
    realReleaseSemaphore = PatchImport("ReleaseSemaphore", (void *)CountedReleaseSemaphore);
    /* Runs only with all three imports replaced, since a partial count would mislead. Otherwise
       both results are 0. */
    if (realWait != NULL && realReleaseMutex != NULL && realReleaseSemaphore != NULL)
        TimeStream(run.bytes, CountedThread, &writer, CountedThread, &reader);
    /* Each import that was changed is put back, whether or not the stream ran. No stream thread is
       alive here, so nobody is inside the library while its pointers change. */
    if (realWait != NULL)
        PatchImport("WaitForSingleObject", (void *)realWait);
    if (realReleaseMutex != NULL)
        PatchImport("ReleaseMutex", (void *)realReleaseMutex);
    if (realReleaseSemaphore != NULL)
        PatchImport("ReleaseSemaphore", (void *)realReleaseSemaphore);
    ZvsUtilZCDestroy(run.zc);
    *writerCalls = writer.calls / pieces;
    *readerCalls = reader.calls / pieces;
}

/* The last name is the number of kinds; it sizes the array of best rates and bounds the loop over
   them. */
enum StreamKind { STREAM_IN_PLACE, STREAM_PUT_GET, STREAM_PIPE, STREAM_KINDS };

/* One run of one kind of stream, in MiB/s. The run's record is left in `done`, so that
 * the pipe's calls can be read from it. */
static double RunStream(enum StreamKind kind, DWORD ring, DWORD piece, BYTE *source, BYTE *dest, StreamRun *done)
{
    StreamRun run = {0};
    double rate;
    run.bytes = STREAM_BYTES;
    run.piece = piece;
    run.source = source;
    run.dest = dest;
    if (kind == STREAM_PIPE) {
        /* The pipe is asked for a buffer of the ring's size, so that both transports can hold
           about the same amount in flight. For CreatePipe the size is only a suggestion. */
        CreatePipe(&run.pipeRead, &run.pipeWrite, NULL, ring);
        rate = TimeStream(run.bytes, PipeWriter, &run, PipeReader, &run);
        CloseHandle(run.pipeRead);
        CloseHandle(run.pipeWrite);
    } else {
        ZvsUtilZCCreate(&run.zc, ring, NULL);
        rate = kind == STREAM_IN_PLACE ? TimeStream(run.bytes, InPlaceWriter, &run, InPlaceReader, &run)
                                       : TimeStream(run.bytes, CopyingWriter, &run, CopyingReader, &run);
        ZvsUtilZCDestroy(run.zc);
    }
    *done = run;
    /* The copy left in done still has the values of the closed pipe handles or the destroyed
       buffer, so only its counters may be used. */
    return rate;
}

/* Copies one piece onto the same destination until STREAM_BYTES have moved. Small pieces can stay
   in the processor's cache, so this is a favourable figure for a plain copy. */
static double BestMemcpy(DWORD piece, BYTE *source, BYTE *dest)
{
    double best = 0;
    for (int round = 0; round < STREAM_ROUNDS; round++) {
        double start = BenchNow();
        for (DWORD done = 0; done < STREAM_BYTES; done += piece) {
            memcpy(dest, source, piece);
            /* Keeps the compiler from dropping copies whose result nobody reads. */
            __asm__ __volatile__("" : : "r"(dest) : "memory");
        }
        double rate = (double)STREAM_BYTES / MIB / (BenchNow() - start);
        if (rate > best)
            best = rate;
    }
    return best;
}

static void BenchStreams(void)
{
    /* In each configuration the ring holds four pieces. The goal text belongs to the first row
       alone, the one against the pipe. */
    static const struct {
        DWORD piece, ring;
        const char *goalPipe;
    } configs[] = {
        {16 * KIB, 64 * KIB, ""},
        {64 * KIB, 256 * KIB, ">= 1x"},
        {256 * KIB, 1024 * KIB, ">= 2x"},
    };
    /* Sized for the largest piece in configs; a larger piece there needs larger buffers here. */
    BYTE *source = ZvsUtilMemAlloc(1, 256 * KIB), *dest = ZvsUtilMemAlloc(1, 256 * KIB);
    BenchHeader("Zero-copy buffer, 256 MiB between two threads (MiB/s)");
    for (size_t i = 0; i < sizeof(configs) / sizeof(configs[0]); i++) {
        DWORD piece = configs[i].piece, ring = configs[i].ring;
        char label[64];
        StreamRun pipeCalls = {0};
        double best[STREAM_KINDS] = {0};
        /* The best of a few rounds of each kind, interleaved, so that a slow spell of
         * the machine or the wine server falls on every kind alike. */
        for (int round = 0; round < STREAM_ROUNDS; round++) {
            for (int kind = 0; kind < STREAM_KINDS; kind++) {
                StreamRun done;
                double rate = RunStream((enum StreamKind)kind, ring, piece, source, dest, &done);
                if (rate > best[kind])
                    best[kind] = rate;
                /* Keeps the record of the last pipe round. It is used for its call counts and not
                   for its speed, so it need not be the fastest round. */
                if (kind == STREAM_PIPE)
                    pipeCalls = done;
            }
        }
        double inPlace = best[STREAM_IN_PLACE], copying = best[STREAM_PUT_GET], pipe = best[STREAM_PIPE];
        double copy = BestMemcpy(piece, source, dest);
        double pipePieces = (double)(STREAM_BYTES / piece), writerCalls, readerCalls;
        /* The calls are counted in a separate, shorter stream after the timed ones, so the
           counting does not slow any rate that is reported. */
        CountInPlace(ring, piece, &writerCalls, &readerCalls);
        snprintf(label, sizeof(label), "%lu KiB pieces, %lu KiB ring: in place / pipe", piece / KIB, ring / KIB);
        BenchRow(label, inPlace, "MiB/s", pipe, configs[i].goalPipe);
        snprintf(label, sizeof(label), "%lu KiB pieces: put/get / in place", piece / KIB);
        BenchRow(label, copying, "MiB/s", inPlace, ">= 0.9x");
        snprintf(label, sizeof(label), "%lu KiB pieces: put/get / pipe", piece / KIB);
        BenchRow(label, copying, "MiB/s", pipe, "");
        snprintf(label, sizeof(label), "%lu KiB pieces: in place / memcpy", piece / KIB);
        BenchRow(label, inPlace, "MiB/s", copy, "");
        snprintf(label, sizeof(label), "%lu KiB pieces: calls a piece, writer / pipe", piece / KIB);
        BenchRow(label, writerCalls, "calls", pipeCalls.pipeWrites / pipePieces, "");
        snprintf(label, sizeof(label), "%lu KiB pieces: calls a piece, reader / pipe", piece / KIB);
        BenchRow(label, readerCalls, "calls", pipeCalls.pipeReads / pipePieces, "");
    }
    ZvsUtilMemFree(source);
    ZvsUtilMemFree(dest);
}

/* ---- Queues ----------------------------------------------------------------------- */

/* The queue's own sequence of platform calls, written out by hand over a plain ring. */
typedef struct HandQueue {
    /* The semaphore counts filled slots for the consumer to wait on; the mutex guards the slots,
       both indexes and count. */
    HANDLE mutex, sem;
    UTIL_QUEUE_MSG slots[QUEUE_CAPACITY];
    /* Equal indexes can mean an empty ring or a full one, and count tells them apart. */
    DWORD putIndex, getIndex, count;
} HandQueue;

typedef struct QueueRun {
    UTIL_QUEUE *queue;
    HandQueue *hand;
    /* Filled in by CreateThread in TimeQueue. This and consumerReady matter only to the thread
       message pair. */
    DWORD consumerId;
    HANDLE consumerReady;
    /* Stored once by the consumer when it has finished, then compared by TimeQueue with the
       expected sum. */
    volatile DWORD checksum;
} QueueRun;

static DWORD WINAPI LibraryProducer(void *param)
{
    QueueRun *run = param;
    /* A full queue is retried with the same i, so no message is skipped for lack of room. The WORD
       parameter wraps above 65535 (99999 becomes 34463), so the checksum is taken from the DWORD
       one. */
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++)
        while (ZvsUtilQueuePut(run->queue, 1, (WORD)i, i) == UTIL_ERR_QUEUE_FULL)
            Sleep(0);
    return 0;
}

static DWORD WINAPI LibraryConsumer(void *param)
{
    QueueRun *run = param;
    UTIL_QUEUE_MSG msg;
    DWORD sum = 0;
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++) {
        ZvsUtilQueueGet(run->queue, &msg, UTIL_WAIT_FOREVER);
        sum += msg.longParam;
    }
    run->checksum = sum;
    return 0;
}

static DWORD WINAPI HandProducer(void *param)
{
    HandQueue *q = ((QueueRun *)param)->hand;
    for (DWORD i = 0; i < QUEUE_MESSAGES;) {
        WaitForSingleObject(q->mutex, INFINITE);
        /* Tests for a full ring under the mutex instead of waiting for room, as the library's put
           reports a full queue to its caller. */
        if (q->count < QUEUE_CAPACITY) {
            UTIL_QUEUE_MSG *slot = &q->slots[q->putIndex];
            slot->code = 1;
            slot->shortParam = (WORD)i;
            slot->longParam = i;
            q->putIndex = (q->putIndex + 1) % QUEUE_CAPACITY;
            q->count++;
            /* The consumer takes from the semaphore before it lowers count, so the semaphore never
               stands above count, and this release cannot pass its maximum of QUEUE_CAPACITY. */
            ReleaseSemaphore(q->sem, 1, NULL);
            i++;
            ReleaseMutex(q->mutex);
        } else {
            /* The mutex is let go before yielding; the consumer needs it to empty a slot. */
            ReleaseMutex(q->mutex);
            Sleep(0);
        }
    }
    return 0;
}

static DWORD WINAPI HandConsumer(void *param)
{
    QueueRun *run = param;
    HandQueue *q = run->hand;
    DWORD sum = 0;
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++) {
        UTIL_QUEUE_MSG msg;
        /* The semaphore has to come before the mutex. Waiting for a message with the mutex held
           would keep the producer from ever putting one. */
        WaitForSingleObject(q->sem, INFINITE);
        WaitForSingleObject(q->mutex, INFINITE);
        /* Copied out under the mutex, because the producer may reuse the slot as soon as count has
           dropped and the mutex is free. */
        msg = q->slots[q->getIndex];
        q->getIndex = (q->getIndex + 1) % QUEUE_CAPACITY;
        q->count--;
        ReleaseMutex(q->mutex);
        sum += msg.longParam;
    }
    run->checksum = sum;
    return 0;
}

static DWORD WINAPI PostProducer(void *param)
{
    QueueRun *run = param;
    /* Posting to a thread that has no message queue yet fails, so nothing is sent before the
       consumer reports that it has one. */
    WaitForSingleObject(run->consumerReady, INFINITE);
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++)
        while (!PostThreadMessageA(run->consumerId, WM_APP, 1, i))
            Sleep(0); /* the thread's message queue is full */
    return 0;
}

static DWORD WINAPI PostConsumer(void *param)
{
    QueueRun *run = param;
    MSG msg;
    DWORD sum = 0;
    /* A thread has a message queue only once it asks for one. */
    PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(run->consumerReady);
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++) {
        GetMessageA(&msg, NULL, 0, 0);
        sum += (DWORD)msg.lParam;
    }
    run->checksum = sum;
    return 0;
}

/* Runs a producer and a consumer and returns messages per second. */
static double TimeQueue(QueueRun *run, LPTHREAD_START_ROUTINE producer, LPTHREAD_START_ROUTINE consumer)
{
    DWORD expected = 0;
    /* The sum of 0 to 99999 is 4999950000, which wraps in a DWORD to 704982704. The consumers add
       in a DWORD too, so both sides wrap alike and stay comparable. */
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++)
        expected += i;
    double start = BenchNow();
    HANDLE threads[2];
    /* The consumer is created first so that consumerId is filled in before the producer that posts
       to it exists. */
    threads[1] = CreateThread(NULL, 0, consumer, run, 0, &run->consumerId);
    threads[0] = CreateThread(NULL, 0, producer, run, 0, NULL);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    double seconds = BenchNow() - start;
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    if (run->checksum != expected)
        printf("warning: messages lost (checksum %lu, expected %lu)\n", (unsigned long)run->checksum,
               (unsigned long)expected);
    return QUEUE_MESSAGES / seconds;
}

static void BenchQueues(void)
{
    static HandQueue hand;
    QueueRun run = {0};
    BenchHeader("Message queue, one producer, one consumer, 100000 messages (msg/s)");
    run.queue = ZvsUtilQueueCreate(QUEUE_CAPACITY);
    double library = TimeQueue(&run, LibraryProducer, LibraryConsumer);
    ZvsUtilQueueDestroy(run.queue);

    memset(&hand, 0, sizeof(hand));
    hand.mutex = CreateMutexA(NULL, FALSE, NULL);
    /* Starts at 0 because the ring is empty; the maximum is the number of slots. */
    hand.sem = CreateSemaphoreA(NULL, 0, QUEUE_CAPACITY, NULL);
    run.hand = &hand;
    double byHand = TimeQueue(&run, HandProducer, HandConsumer);
    CloseHandle(hand.mutex);
    CloseHandle(hand.sem);

    /* A manual-reset event that starts unsignalled, and stays set once the consumer has set it. */
    run.consumerReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    double posted = TimeQueue(&run, PostProducer, PostConsumer);
    CloseHandle(run.consumerReady);

    BenchRow("queue / the same calls written by hand", library, "msg/s", byHand, ">= 0.9x");
    BenchRow("queue / PostThreadMessage and GetMessage", library, "msg/s", posted, ">= 0.3x");
}

/* ---- Wrappers ----------------------------------------------------------------------- */

static void WrappedMutex(void *context, DWORD iterations)
{
    HANDLE mutex = context;
    for (DWORD i = 0; i < iterations; i++) {
        ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER);
        ZvsUtilMutexRelease(mutex);
    }
}

static void BareMutex(void *context, DWORD iterations)
{
    HANDLE mutex = context;
    for (DWORD i = 0; i < iterations; i++) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
}

static void WrappedSemaphore(void *context, DWORD iterations)
{
    HANDLE sem = context;
    for (DWORD i = 0; i < iterations; i++) {
        /* Signalling first means that the take finds a count waiting and need not block, and each
           pair leaves the semaphore as it was. */
        ZvsUtilSemSignal(sem);
        ZvsUtilSemTake(sem, UTIL_WAIT_FOREVER);
    }
}

static void BareSemaphore(void *context, DWORD iterations)
{
    HANDLE sem = context;
    for (DWORD i = 0; i < iterations; i++) {
        ReleaseSemaphore(sem, 1, NULL);
        WaitForSingleObject(sem, INFINITE);
    }
}

static void BenchWrappers(void)
{
    /* The wrapped and the bare loops work on these same two kernel objects, so they differ only in
       the calls made. A single thread uses them, so no wait is for another owner. */
    HANDLE mutex = ZvsUtilMutexCreate(), sem = ZvsUtilSemCreate(1);
    /* Start values above any real time, so that the first round replaces them. */
    double wrappedMutex = 1e300, bareMutex = 1e300, wrappedSem = 1e300, bareSem = 1e300;
    BenchHeader("Semaphore and mutex wrappers against the bare calls (ns per pair)");
    /* Interleaved rounds, so that a slow spell of the machine or the wine server
     * falls on both sides alike. */
    for (int round = 0; round < WRAP_ROUNDS; round++) {
        double t;
        if ((t = BenchBestNs(WrappedMutex, mutex, WRAP_ITERATIONS, 1)) < wrappedMutex)
            wrappedMutex = t;
        if ((t = BenchBestNs(BareMutex, mutex, WRAP_ITERATIONS, 1)) < bareMutex)
            bareMutex = t;
        if ((t = BenchBestNs(WrappedSemaphore, sem, WRAP_ITERATIONS, 1)) < wrappedSem)
            wrappedSem = t;
        if ((t = BenchBestNs(BareSemaphore, sem, WRAP_ITERATIONS, 1)) < bareSem)
            bareSem = t;
    }
    BenchRow("mutex take and release / bare calls", wrappedMutex, "ns", bareMutex, "<= 1.1x");
    BenchRow("semaphore signal and take / bare calls", wrappedSem, "ns", bareSem, "<= 1.1x");
    ZvsUtilMutexDestroy(mutex);
    ZvsUtilSemDestroy(sem);
}

int main(void)
{
    printf("Under Wine every wait, release and signal of a kernel object is a round trip to the\n"
           "wine server (tens of microseconds), far slower than on Windows.\n");
    BenchStreams();
    BenchQueues();
    BenchWrappers();
    return 0;
}
