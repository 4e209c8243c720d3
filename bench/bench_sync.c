/* Benchmark of the synchronisation family: the zero-copy buffer against an anonymous
 * pipe and memcpy, the message queue against the same platform calls written out by
 * hand and against thread messages, and the semaphore and mutex wrappers against the
 * bare calls. Under Wine every wait, release and signal of a kernel object is a round
 * trip to the wine server, far slower than on Windows; the ratios, measured side by
 * side in this one process, are what carries over. */
#include <stdio.h>
#include <string.h>

#include "bench.h"
#include "zvsutil.h"

#define KIB 1024UL
#define MIB (1024UL * 1024)
#define STREAM_BYTES (256UL * MIB)
#define STREAM_ROUNDS 3
#define QUEUE_MESSAGES 100000UL
#define QUEUE_CAPACITY 256
#define WRAP_ITERATIONS 5000
#define WRAP_ROUNDS 5

/* ---- Streams ---------------------------------------------------------------------- */

typedef struct StreamRun {
    UTIL_ZC *zc;
    HANDLE pipeRead, pipeWrite;
    DWORD piece;
    BYTE *source, *dest; /* one piece each */
} StreamRun;

static DWORD WINAPI InPlaceWriter(void *param)
{
    StreamRun *run = param;
    DWORD sent = 0;
    while (sent < STREAM_BYTES) {
        void *room;
        DWORD offered;
        if (ZvsUtilZCPutExtent(run->zc, &room, &offered, run->piece, UTIL_WAIT_FOREVER) != UTIL_OK)
            return 1;
        sent += offered;
        ZvsUtilZCPutCommit(run->zc, offered, sent == STREAM_BYTES ? UTIL_ZC_LAST : 0);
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
        ZvsUtilZCGetCommit(run->zc, offered);
    }
    return 0;
}

static DWORD WINAPI CopyingWriter(void *param)
{
    StreamRun *run = param;
    DWORD sent;
    for (sent = 0; sent < STREAM_BYTES; sent += run->piece)
        ZvsUtilZCPut(run->zc, run->source, run->piece, sent + run->piece == STREAM_BYTES ? UTIL_ZC_LAST : 0);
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
    for (sent = 0; sent < STREAM_BYTES; sent += run->piece)
        if (!WriteFile(run->pipeWrite, run->source, run->piece, &written, NULL) || written != run->piece)
            return 1;
    return 0;
}

static DWORD WINAPI PipeReader(void *param)
{
    StreamRun *run = param;
    DWORD received = 0, got;
    while (received < STREAM_BYTES) {
        if (!ReadFile(run->pipeRead, run->dest, run->piece, &got, NULL) || got == 0)
            return 1;
        received += got;
    }
    return 0;
}

/* Runs one writer and one reader thread over the stream and returns MiB/s. */
static double TimeStream(StreamRun *run, LPTHREAD_START_ROUTINE writer, LPTHREAD_START_ROUTINE reader)
{
    double start = BenchNow();
    HANDLE threads[2];
    threads[0] = CreateThread(NULL, 0, writer, run, 0, NULL);
    threads[1] = CreateThread(NULL, 0, reader, run, 0, NULL);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    double seconds = BenchNow() - start;
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    return (double)STREAM_BYTES / MIB / seconds;
}

enum StreamKind { STREAM_IN_PLACE, STREAM_PUT_GET, STREAM_PIPE };

/* The best of a few runs of one kind of stream, in MiB/s. */
static double BestStream(enum StreamKind kind, DWORD ring, DWORD piece, BYTE *source, BYTE *dest)
{
    double best = 0;
    for (int round = 0; round < STREAM_ROUNDS; round++) {
        StreamRun run = {0};
        double rate;
        run.piece = piece;
        run.source = source;
        run.dest = dest;
        if (kind == STREAM_PIPE) {
            CreatePipe(&run.pipeRead, &run.pipeWrite, NULL, ring);
            rate = TimeStream(&run, PipeWriter, PipeReader);
            CloseHandle(run.pipeRead);
            CloseHandle(run.pipeWrite);
        } else {
            ZvsUtilZCCreate(&run.zc, ring, NULL);
            rate = kind == STREAM_IN_PLACE ? TimeStream(&run, InPlaceWriter, InPlaceReader)
                                           : TimeStream(&run, CopyingWriter, CopyingReader);
            ZvsUtilZCDestroy(run.zc);
        }
        if (rate > best)
            best = rate;
    }
    return best;
}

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
    static const struct {
        DWORD piece, ring;
        const char *goalPipe;
    } configs[] = {
        {16 * KIB, 64 * KIB, ""},
        {64 * KIB, 256 * KIB, ">= 1x"},
        {256 * KIB, 1024 * KIB, ">= 2x"},
    };
    BYTE *source = ZvsUtilMemAlloc(1, 256 * KIB), *dest = ZvsUtilMemAlloc(1, 256 * KIB);
    BenchHeader("Zero-copy buffer, 256 MiB between two threads (MiB/s)");
    for (size_t i = 0; i < sizeof(configs) / sizeof(configs[0]); i++) {
        DWORD piece = configs[i].piece, ring = configs[i].ring;
        char label[64];
        double inPlace = BestStream(STREAM_IN_PLACE, ring, piece, source, dest);
        double copying = BestStream(STREAM_PUT_GET, ring, piece, source, dest);
        double pipe = BestStream(STREAM_PIPE, ring, piece, source, dest);
        double copy = BestMemcpy(piece, source, dest);
        snprintf(label, sizeof(label), "%lu KiB pieces, %lu KiB ring: in place / pipe", piece / KIB, ring / KIB);
        BenchRow(label, inPlace, "MiB/s", pipe, configs[i].goalPipe);
        snprintf(label, sizeof(label), "%lu KiB pieces: put/get / in place", piece / KIB);
        BenchRow(label, copying, "MiB/s", inPlace, ">= 0.9x");
        snprintf(label, sizeof(label), "%lu KiB pieces: put/get / pipe", piece / KIB);
        BenchRow(label, copying, "MiB/s", pipe, "");
        snprintf(label, sizeof(label), "%lu KiB pieces: in place / memcpy", piece / KIB);
        BenchRow(label, inPlace, "MiB/s", copy, "");
    }
    ZvsUtilMemFree(source);
    ZvsUtilMemFree(dest);
}

/* ---- Queues ----------------------------------------------------------------------- */

/* The queue's own sequence of platform calls, written out by hand over a plain ring. */
typedef struct HandQueue {
    HANDLE mutex, sem;
    UTIL_QUEUE_MSG slots[QUEUE_CAPACITY];
    DWORD putIndex, getIndex, count;
} HandQueue;

typedef struct QueueRun {
    UTIL_QUEUE *queue;
    HandQueue *hand;
    DWORD consumerId;
    HANDLE consumerReady;
    volatile DWORD checksum;
} QueueRun;

static DWORD WINAPI LibraryProducer(void *param)
{
    QueueRun *run = param;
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
        if (q->count < QUEUE_CAPACITY) {
            UTIL_QUEUE_MSG *slot = &q->slots[q->putIndex];
            slot->code = 1;
            slot->shortParam = (WORD)i;
            slot->longParam = i;
            q->putIndex = (q->putIndex + 1) % QUEUE_CAPACITY;
            q->count++;
            ReleaseSemaphore(q->sem, 1, NULL);
            i++;
            ReleaseMutex(q->mutex);
        } else {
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
        WaitForSingleObject(q->sem, INFINITE);
        WaitForSingleObject(q->mutex, INFINITE);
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
    for (DWORD i = 0; i < QUEUE_MESSAGES; i++)
        expected += i;
    double start = BenchNow();
    HANDLE threads[2];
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
    hand.sem = CreateSemaphoreA(NULL, 0, QUEUE_CAPACITY, NULL);
    run.hand = &hand;
    double byHand = TimeQueue(&run, HandProducer, HandConsumer);
    CloseHandle(hand.mutex);
    CloseHandle(hand.sem);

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
    HANDLE mutex = ZvsUtilMutexCreate(), sem = ZvsUtilSemCreate(1);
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
