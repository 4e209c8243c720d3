// The message queue: order, layout of the message, waits and timeouts, many producers
// and consumers at once, and creations that fail part-way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "seam_table.h"
#include "faults.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

using zvs::kHandshakeMs;

// A queue for one test, with the semaphore that its gets wait on. The queue keeps that
// semaphore to itself; the seam shows it at creation, so that a get that missed its
// wake-up can be let go from outside: the test then fails by name and goes on.
struct WatchedQueue {
    UTIL_QUEUE *queue = nullptr;
    HANDLE msgSem = NULL;
    explicit WatchedQueue(WORD capacity)
    {
        zvs::SeamLedger ledger;
        EXPECT_TRUE(ledger.ok());
        queue = ZvsUtilQueueCreate(capacity);
        msgSem = ledger.semaphore(0);
    }
    ~WatchedQueue() { ZvsUtilQueueDestroy(queue); }
    WatchedQueue(const WatchedQueue &) = delete;
    WatchedQueue &operator=(const WatchedQueue &) = delete;
    operator UTIL_QUEUE *() const { return queue; }
    // Lets one waiting get go, whatever the queue's own count says.
    void LetAGetGo() const { ReleaseSemaphore(msgSem, 1, NULL); }
};

UTIL_QUEUE_MSG Get(UTIL_QUEUE *queue, WORD expectStatus = UTIL_OK)
{
    UTIL_QUEUE_MSG msg = {0xEEEE, 0xEEEE, 0xEEEEEEEE};
    EXPECT_EQ(ZvsUtilQueueGet(queue, &msg, 0), expectStatus);
    return msg;
}

TEST(Queue, NullObjectsAndCapacityZero)
{
    UTIL_QUEUE_MSG msg;
    EXPECT_EQ(ZvsUtilQueueCreate(0), nullptr);
    EXPECT_EQ(ZvsUtilQueuePut(nullptr, 1, 2, 3), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilQueueGet(nullptr, &msg, 0), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilQueueGet(nullptr, nullptr, 0), UTIL_ERR_NULL_OBJECT);  // the queue is tested first
    EXPECT_EQ(ZvsUtilQueueDestroy(nullptr), UTIL_ERR_NULL_OBJECT);
}

TEST(Queue, CapacityOneRefusesTheSecondPut)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(1);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(ZvsUtilQueuePut(queue, 10, 11, 12), UTIL_OK);
    EXPECT_EQ(ZvsUtilQueuePut(queue, 20, 21, 22), UTIL_ERR_QUEUE_FULL);
    UTIL_QUEUE_MSG msg = Get(queue);
    EXPECT_EQ(msg.code, 10);
    EXPECT_EQ(msg.shortParam, 11);
    EXPECT_EQ(msg.longParam, 12u);
    DWORD start = GetTickCount();
    Get(queue, UTIL_ERR_TIMEOUT);
    EXPECT_LT(GetTickCount() - start, 2000u);
    // The refused put left nothing behind: the queue takes a message again.
    EXPECT_EQ(ZvsUtilQueuePut(queue, 30, 31, 32), UTIL_OK);
    EXPECT_EQ(Get(queue).code, 30);
    EXPECT_EQ(ZvsUtilQueueDestroy(queue), UTIL_OK);
}

// A put refused for a full queue gives the lock back: while the thread that made it is
// still alive (a lock kept by a thread that ended would be handed on as abandoned), the
// put and get of another thread complete at once.
TEST(Queue, APutRefusedForAFullQueueLeavesItUsableByOtherThreads)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(1);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(ZvsUtilQueuePut(queue, 1, 1, 1), UTIL_OK);
    struct Refused {
        UTIL_QUEUE *queue;
        HANDLE done, release;
        WORD status;
    } refused = {queue, CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL), 0xFFFF};
    HANDLE refuser = ZvsUtilThreadCreate(
        [](void *p) WINAPI -> DWORD {
            Refused *r = (Refused *)p;
            r->status = ZvsUtilQueuePut(r->queue, 2, 2, 2);
            SetEvent(r->done);
            WaitForSingleObject(r->release, INFINITE);
            return 0;
        },
        &refused);
    ASSERT_NE(refuser, nullptr);
    ASSERT_EQ(WaitForSingleObject(refused.done, zvs::kWakeMs), WAIT_OBJECT_0);
    EXPECT_EQ(refused.status, UTIL_ERR_QUEUE_FULL);

    struct Other {
        UTIL_QUEUE *queue;
        WORD got, put, again;
        UTIL_QUEUE_MSG first, second;
    } other = {queue, 0xFFFF, 0xFFFF, 0xFFFF, {}, {}};
    HANDLE worker = ZvsUtilThreadCreate(
        [](void *p) WINAPI -> DWORD {
            Other *o = (Other *)p;
            o->got = ZvsUtilQueueGet(o->queue, &o->first, 0);
            o->put = ZvsUtilQueuePut(o->queue, 3, 3, 3);
            o->again = ZvsUtilQueueGet(o->queue, &o->second, 0);
            return 0;
        },
        &other);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, zvs::kWakeMs), WAIT_OBJECT_0) << "the refused put kept the lock";
    SetEvent(refused.release);
    ASSERT_EQ(WaitForSingleObject(refuser, kHandshakeMs), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(worker, kHandshakeMs), WAIT_OBJECT_0);
    EXPECT_EQ(other.got, UTIL_OK);
    EXPECT_EQ(other.first.code, 1);
    EXPECT_EQ(other.put, UTIL_OK);
    EXPECT_EQ(other.again, UTIL_OK);
    EXPECT_EQ(other.second.code, 3);
    Get(queue, UTIL_ERR_TIMEOUT);  // the refused message was not stored after all
    ZvsUtilThreadDestroy(worker);
    ZvsUtilThreadDestroy(refuser);
    CloseHandle(refused.done);
    CloseHandle(refused.release);
    ZvsUtilQueueDestroy(queue);
}

TEST(Queue, MessagesComeOutInOrderAcrossTheEndOfTheRing)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(3);
    ASSERT_NE(queue, nullptr);
    WORD next = 1, expect = 1;
    auto put = [&](int n) {
        for (int i = 0; i < n; i++, next++)
            EXPECT_EQ(ZvsUtilQueuePut(queue, next, (WORD)(next * 2), next * 1000u), UTIL_OK);
    };
    auto get = [&](int n) {
        for (int i = 0; i < n; i++, expect++) {
            UTIL_QUEUE_MSG msg = Get(queue);
            EXPECT_EQ(msg.code, expect);
            EXPECT_EQ(msg.shortParam, expect * 2);
            EXPECT_EQ(msg.longParam, expect * 1000u);
        }
    };
    put(3);
    EXPECT_EQ(ZvsUtilQueuePut(queue, 99, 99, 99), UTIL_ERR_QUEUE_FULL);
    get(2);
    put(2);  // the second of these fills slot 0 again
    get(3);
    Get(queue, UTIL_ERR_TIMEOUT);
    EXPECT_EQ(expect, 6);
    ZvsUtilQueueDestroy(queue);
}

TEST(Queue, TheMessageIsCopiedOutAsEightLittleEndianBytes)
{
    const struct {
        const char *label;
        WORD code, shortParam;
        DWORD longParam;
        BYTE bytes[8];
    } rows[] = {
        {"small", 1, 2, 3, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {"all bits", 0xFFFF, 0xFFFF, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"mixed", 0x1234, 0xABCD, 0x89ABCDEF, {0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xCD, 0xAB, 0x89}},
        {"zero", 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(4);
    ASSERT_NE(queue, nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_EQ(ZvsUtilQueuePut(queue, row.code, row.shortParam, row.longParam), UTIL_OK);
        // Poisoned, with guard bytes on both sides: exactly 8 bytes are written.
        BYTE area[16];
        memset(area, 0xCC, sizeof(area));
        ASSERT_EQ(ZvsUtilQueueGet(queue, (UTIL_QUEUE_MSG *)(area + 4), 0), UTIL_OK);
        EXPECT_EQ(memcmp(area + 4, row.bytes, 8), 0);
        for (int i : {0, 1, 2, 3, 12, 13, 14, 15})
            EXPECT_EQ(area[i], 0xCC) << "guard byte " << i;
    }
    ZvsUtilQueueDestroy(queue);
}

TEST(Queue, AGetWithoutAMessagePointerTakesNothing)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(2);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(ZvsUtilQueuePut(queue, 7, 8, 9), UTIL_OK);
    EXPECT_EQ(ZvsUtilQueueGet(queue, nullptr, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilQueueGet(queue, nullptr, UTIL_WAIT_FOREVER), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(Get(queue).code, 7);
    Get(queue, UTIL_ERR_TIMEOUT);
    ZvsUtilQueueDestroy(queue);
}

TEST(Queue, AGetWaitingWithoutLimitWakesWhenAnotherThreadPuts)
{
    WatchedQueue queue(2);
    ASSERT_NE(queue.queue, nullptr);
    WORD status = 0xFFFF, putStatus = 0xFFFF;
    UTIL_QUEUE_MSG msg = {};
    {
        zvs::CallOnThread get([&] { status = ZvsUtilQueueGet(queue, &msg, UTIL_WAIT_FOREVER); },
                              "the get waiting without limit", [&] { queue.LetAGetGo(); });
        ASSERT_TRUE(get.started());
        // Nothing ends the get but a put.
        EXPECT_FALSE(get.EndsWithin(100));
        // The put may block too, on a lock that the waiting get should not hold.
        zvs::CallInTime("the put for the waiting get", [&] { putStatus = ZvsUtilQueuePut(queue, 0x4242, 1, 0xCAFE); },
                        [&] { queue.LetAGetGo(); });
        EXPECT_EQ(putStatus, UTIL_OK);
        ASSERT_TRUE(get.EndsInTime());
    }
    EXPECT_EQ(status, UTIL_OK);
    EXPECT_EQ(msg.code, 0x4242);
    EXPECT_EQ(msg.longParam, 0xCAFEu);
}

TEST(Queue, ATimedGetOnAnEmptyQueueWaitsItsTimeAndChangesNothing)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(2);
    ASSERT_NE(queue, nullptr);
    WORD status = 0xFFFF;
    DWORD elapsed = 0;
    {
        zvs::CallOnThread get(
            [&] {
                UTIL_QUEUE_MSG msg;
                DWORD start = GetTickCount();
                status = ZvsUtilQueueGet(queue, &msg, 200);
                elapsed = GetTickCount() - start;
            },
            "the get with a timeout of 200 ms");
        ASSERT_TRUE(get.EndsInTime());
    }
    EXPECT_EQ(status, UTIL_ERR_TIMEOUT);
    zvs::ExpectWaitedItsTime(elapsed, 200);
    // The timed-out get took nothing: a put and a get still pair up.
    EXPECT_EQ(ZvsUtilQueuePut(queue, 5, 5, 5), UTIL_OK);
    EXPECT_EQ(Get(queue).code, 5);
    ZvsUtilQueueDestroy(queue);
}

TEST(Queue, AFailingLockOrWaitIsReportedAndStoresNothing)
{
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(2);
    ASSERT_NE(queue, nullptr);
    {
        zvs::SeamTable seam{zvs::SeamRow("KERNEL32.dll", "WaitForSingleObject", &WaitForSingleObject)
                                .Returning(WAIT_FAILED)
                                .Fail(zvs::Fault::Every(ERROR_INVALID_HANDLE))};
        ASSERT_TRUE(seam.ok());
        UTIL_QUEUE_MSG msg;
        EXPECT_EQ(ZvsUtilQueuePut(queue, 1, 1, 1), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilQueueGet(queue, &msg, UTIL_WAIT_FOREVER), UTIL_ERR_SYSTEM);
    }
    Get(queue, UTIL_ERR_TIMEOUT);
    ZvsUtilQueueDestroy(queue);
}

// ---- Many producers and consumers -----------------------------------------------------

const WORD kStopCode = 0xFFFF;

struct Traffic {
    UTIL_QUEUE *queue;
    DWORD perProducer;
    HANDLE start;       // manual-reset: every producer begins at once
    LONG refusals;      // puts refused with 8, then retried
    LONG otherErrors;
    LONG consumers;
    volatile LONG moved;  // messages put or taken, for the watch on stalls
    volatile LONG stop;   // set when the traffic stalled: every thread gives up
};

struct Producer {
    Traffic *traffic;
    WORD id;
};

DWORD WINAPI Produce(void *param)
{
    Producer *p = (Producer *)param;
    Traffic *t = p->traffic;
    WaitForSingleObject(t->start, INFINITE);
    for (DWORD seq = 0; seq < t->perProducer; seq++) {
        for (;;) {
            WORD status = ZvsUtilQueuePut(t->queue, p->id, (WORD)seq, seq);
            if (status == UTIL_OK) {
                InterlockedIncrement(&t->moved);
                break;
            }
            if (status != UTIL_ERR_QUEUE_FULL) {
                InterlockedIncrement(&t->otherErrors);
                return 1;
            }
            if (t->stop)
                return 1;
            // The queue is full: give the consumers the processor and try again.
            InterlockedIncrement(&t->refusals);
            ZvsUtilThreadRelinquish(0);
        }
    }
    return 0;
}

// One stop message per consumer, retried like every other put.
DWORD WINAPI PutStops(void *param)
{
    Traffic *t = (Traffic *)param;
    for (LONG i = 0; i < t->consumers; i++) {
        while (ZvsUtilQueuePut(t->queue, kStopCode, 0, 0) == UTIL_ERR_QUEUE_FULL) {
            if (t->stop)
                return 1;
            ZvsUtilThreadRelinquish(0);
        }
        InterlockedIncrement(&t->moved);
    }
    return 0;
}

struct Taker {
    Traffic *traffic;
    std::vector<UTIL_QUEUE_MSG> got;
    WORD lastStatus;
};

DWORD WINAPI Consume(void *param)
{
    Taker *c = (Taker *)param;
    for (;;) {
        UTIL_QUEUE_MSG msg;
        c->lastStatus = ZvsUtilQueueGet(c->traffic->queue, &msg, UTIL_WAIT_FOREVER);
        if (c->lastStatus != UTIL_OK || msg.code == kStopCode || c->traffic->stop)
            return 0;
        InterlockedIncrement(&c->traffic->moved);
        c->got.push_back(msg);
    }
}

// Ends a traffic that stalled: the producers give up at their next full queue, and the
// consumers are let go one get at a time until all have ended. A thread that still does
// not end has its thread ended, so that none outlives the test's records.
void StopTraffic(Traffic &t, const WatchedQueue &queue, const std::vector<HANDLE> &threads)
{
    t.stop = 1;
    DWORD start = GetTickCount();
    while (WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 50) == WAIT_TIMEOUT &&
           GetTickCount() - start < zvs::kWakeMs)
        queue.LetAGetGo();
    for (HANDLE h : threads) {
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "a thread of the traffic did not end when let go; it is ended";
            TerminateThread(h, 1);
        }
    }
}

TEST(QueueLoad, ManyProducersAndConsumersThroughASmallQueue)
{
    const WORD kProducers = 4, kConsumers = 3, kCapacity = 3;
    const DWORD kPerProducer = 10000;
    WatchedQueue queue(kCapacity);
    Traffic t = {queue, kPerProducer, CreateEventA(NULL, TRUE, FALSE, NULL), 0, 0, kConsumers, 0, 0};
    ASSERT_NE(t.queue, nullptr);
    std::vector<Producer> producers(kProducers);
    std::vector<Taker> takers(kConsumers);
    std::vector<HANDLE> producerThreads, consumerThreads;
    for (WORD i = 0; i < kConsumers; i++) {
        takers[i].traffic = &t;
        takers[i].got.reserve(kProducers * kPerProducer);
        consumerThreads.push_back(ZvsUtilThreadCreate(Consume, &takers[i]));
    }
    for (WORD i = 0; i < kProducers; i++) {
        producers[i] = {&t, i};
        producerThreads.push_back(ZvsUtilThreadCreate(Produce, &producers[i]));
    }
    DWORD begin = GetTickCount();
    SetEvent(t.start);
    // Watched for stalls: a lost wake-up leaves the consumers asleep beside a full queue,
    // and the producers retrying for ever.
    zvs::Progress traffic = zvs::WaitWhileMoving(kProducers, producerThreads.data(), TRUE, &t.moved);
    const char *phase = "before the producers had put every message";
    std::vector<HANDLE> endThreads = consumerThreads;
    if (traffic == zvs::Progress::kDone) {
        phase = "before the consumers had taken every message and their stop messages";
        endThreads.push_back(ZvsUtilThreadCreate(PutStops, &t));
        traffic = zvs::WaitWhileMoving((DWORD)endThreads.size(), endThreads.data(), TRUE, &t.moved);
    }
    if (traffic != zvs::Progress::kDone) {
        ADD_FAILURE() << "the traffic " << (traffic == zvs::Progress::kStalled ? "stalled" : "ran out of time") << " "
                      << phase << ": " << t.moved << " messages put or taken of " << 2 * kProducers * kPerProducer;
        std::vector<HANDLE> all = producerThreads;
        all.insert(all.end(), endThreads.begin(), endThreads.end());
        StopTraffic(t, queue, all);
        for (HANDLE h : all)
            ZvsUtilThreadDestroy(h);
        CloseHandle(t.start);
        return;
    }
    ZvsUtilThreadDestroy(endThreads.back());
    DWORD elapsed = GetTickCount() - begin;

    // Every message exactly once; each consumer sees each producer's messages in the
    // order they were put.
    std::vector<std::vector<int>> seen(kProducers, std::vector<int>(kPerProducer, 0));
    DWORD delivered = 0, misordered = 0, foreign = 0;
    for (const Taker &c : takers) {
        EXPECT_EQ(c.lastStatus, UTIL_OK);
        std::vector<long> last(kProducers, -1);
        for (const UTIL_QUEUE_MSG &m : c.got) {
            if (m.code >= kProducers || m.longParam >= kPerProducer || m.shortParam != (WORD)m.longParam) {
                foreign++;
                continue;
            }
            seen[m.code][m.longParam]++;
            misordered += (long)m.longParam <= last[m.code];
            last[m.code] = (long)m.longParam;
            delivered++;
        }
    }
    DWORD lost = 0, doubled = 0;
    for (const auto &row : seen)
        for (int n : row) {
            lost += n == 0;
            doubled += n > 1;
        }
    DWORD total = kProducers * kPerProducer;
    printf("  %u producers, %u consumers, capacity %u: %lu of %lu messages in %lu ms (%.0f/s), "
           "%ld full-queue refusals retried\n",
           kProducers, kConsumers, kCapacity, (unsigned long)delivered, (unsigned long)total, (unsigned long)elapsed,
           elapsed ? delivered * 1000.0 / elapsed : 0.0, (long)t.refusals);
    for (WORD i = 0; i < kConsumers; i++)
        printf("    consumer %u took %lu\n", i, (unsigned long)takers[i].got.size());
    EXPECT_EQ(delivered, total);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(misordered, 0u);
    EXPECT_EQ(foreign, 0u);
    EXPECT_EQ(t.otherErrors, 0);
    // Four producers against a queue of three: a full queue is certain to be met.
    EXPECT_GT(t.refusals, 0);
    // All stop messages were taken; nothing is left.
    Get(t.queue, UTIL_ERR_TIMEOUT);

    for (HANDLE h : producerThreads)
        ZvsUtilThreadDestroy(h);
    for (HANDLE h : consumerThreads)
        ZvsUtilThreadDestroy(h);
    CloseHandle(t.start);
}

// ---- Creation failures and bookkeeping ---------------------------------------------------

TEST(QueueFaults, ACreationThatFailsPartWayLeavesNothingBehind)
{
    // The creation's calls, in order: the record, the slots, the semaphore, the mutex.
    const struct {
        const char *label;
        zvs::SeamCall kind;
        int nth;
        int blocksMade, handlesMade;
    } rows[] = {
        {"record", zvs::SEAM_ALLOC, 1, 0, 0},
        {"slots", zvs::SEAM_ALLOC, 2, 1, 0},
        {"semaphore", zvs::SEAM_SEMAPHORE, 1, 2, 0},
        {"mutex", zvs::SEAM_MUTEX, 1, 2, 1},
        {"nothing fails", zvs::SEAM_ALLOC, 0, 2, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        zvs::SeamLedger ledger;
        ASSERT_TRUE(ledger.ok());
        ledger.FailNth(row.kind, row.nth);
        UTIL_QUEUE *queue = ZvsUtilQueueCreate(8);
        EXPECT_EQ(queue != nullptr, row.nth == 0);
        EXPECT_EQ(ledger.made(zvs::SEAM_ALLOC), row.blocksMade);
        EXPECT_EQ(ledger.made(zvs::SEAM_MUTEX) + ledger.made(zvs::SEAM_SEMAPHORE), row.handlesMade);
        // Nothing is tried after the failing step.
        if (row.nth) {
            EXPECT_EQ(ledger.attempts(zvs::SEAM_MUTEX), row.kind == zvs::SEAM_MUTEX ? 1 : 0);
        }
        if (queue) {
            EXPECT_EQ(ZvsUtilQueuePut(queue, 1, 2, 3), UTIL_OK);
            EXPECT_EQ(Get(queue).longParam, 3u);
            EXPECT_EQ(ZvsUtilQueueDestroy(queue), UTIL_OK);
        }
        EXPECT_EQ(ledger.blocksLive(), 0);
        EXPECT_EQ(ledger.handlesLive(), 0);
        EXPECT_EQ(ledger.strayReleases(), 0);
    }
}

TEST(QueueFaults, PutsAndGetsAllocateNothingAndTheSlotSizeIsComputedIn32Bits)
{
    zvs::SeamLedger ledger;
    ASSERT_TRUE(ledger.ok());
    UTIL_QUEUE *queue = ZvsUtilQueueCreate(0xFFFF);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(ledger.largestAlloc(), (SIZE_T)0xFFFF * 8);
    int allocs = ledger.attempts(zvs::SEAM_ALLOC);
    int handles = ledger.made(zvs::SEAM_MUTEX) + ledger.made(zvs::SEAM_SEMAPHORE);
    for (DWORD i = 0; i < 50; i++)
        EXPECT_EQ(ZvsUtilQueuePut(queue, 1, 1, i), UTIL_OK);
    for (DWORD i = 0; i < 50; i++)
        EXPECT_EQ(Get(queue).longParam, i);
    EXPECT_EQ(ledger.attempts(zvs::SEAM_ALLOC), allocs);
    EXPECT_EQ(ledger.made(zvs::SEAM_MUTEX) + ledger.made(zvs::SEAM_SEMAPHORE), handles);
    EXPECT_EQ(ZvsUtilQueueDestroy(queue), UTIL_OK);
    EXPECT_EQ(ledger.blocksLive(), 0);
    EXPECT_EQ(ledger.handlesLive(), 0);
}

}  // namespace
