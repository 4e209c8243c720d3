// The process-wide handle table through the DLL's exports: issue order, refusal of a
// full table, deletion, lookups by param, the initialisation count, failed making of
// the table, and several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "handle_ledger.h"
#include "seam_table.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

// Every test leaves the table as it found it: not made, count 0.
class Handles : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that failed half-way may leave counts open; close them all.
        for (int i = 0; i < 8; i++)
            ZvsUtilShutdownHandleFuncs();
        EXPECT_EQ(ZvsUtilNewHandle(1), 0u) << "table left behind";
    }
};

// Filling a small table takes no time; this bound only tells a search that never ends.
const DWORD kFillMs = 5000;

// Issues handles until the table refuses; returns how many it gave.
DWORD FillTable(DWORD paramBase)
{
    DWORD issued = 0;
    while (ZvsUtilNewHandle(paramBase + issued) != 0)
        issued++;
    return issued;
}

TEST_F(Handles, NothingWorksWithoutATable)
{
    EXPECT_EQ(ZvsUtilNewHandle(5), 0u);
    EXPECT_EQ(ZvsUtilCheckHandle(1), 0u);
    EXPECT_EQ(ZvsUtilDeleteHandle(1), 0u);
    EXPECT_EQ(ZvsUtilGetHandleByParam(0), 0u);
    ZvsUtilShutdownHandleFuncs();  // at count 0: nothing happens
    // After a whole make-and-end cycle the same holds again.
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    DWORD h = ZvsUtilNewHandle(5);
    ASSERT_NE(h, 0u);
    ZvsUtilShutdownHandleFuncs();
    EXPECT_EQ(ZvsUtilNewHandle(5), 0u);
    EXPECT_EQ(ZvsUtilCheckHandle(h), 0u);
    EXPECT_EQ(ZvsUtilDeleteHandle(h), 0u);
    EXPECT_EQ(ZvsUtilGetHandleByParam(5), 0u);
}

TEST_F(Handles, DefaultTableIssuesInOrderThenRefuses)
{
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    for (DWORD i = 1; i <= 4096; i++)
        ASSERT_EQ(ZvsUtilNewHandle(1000 + i), i);
    EXPECT_EQ(ZvsUtilNewHandle(1), 0u) << "the 4097th handle";
    EXPECT_EQ(ZvsUtilNewHandle(1), 0u);

    // Slot 0 is probed with candidate 4097 and found occupied; slot 1 is free. The
    // refusals above did not move the counter.
    EXPECT_EQ(ZvsUtilDeleteHandle(2), 1002u);
    EXPECT_EQ(ZvsUtilNewHandle(77), 4098u);
    EXPECT_EQ(ZvsUtilCheckHandle(2), 0u) << "a stale handle is not taken for its slot's new one";
    EXPECT_EQ(ZvsUtilDeleteHandle(2), 0u);
    EXPECT_EQ(ZvsUtilCheckHandle(4098), 77u);
    EXPECT_EQ(ZvsUtilCheckHandle(4096), 5096u);
    EXPECT_EQ(ZvsUtilNewHandle(1), 0u);
}

TEST_F(Handles, DeleteReturnsTheParamOnceAndCountsDownOnce)
{
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(4), 1);
    DWORD h[4];
    for (DWORD i = 0; i < 4; i++)
        h[i] = ZvsUtilNewHandle(50 + i);
    EXPECT_EQ(ZvsUtilNewHandle(9), 0u);
    EXPECT_EQ(ZvsUtilDeleteHandle(h[1]), 51u);
    EXPECT_EQ(ZvsUtilDeleteHandle(h[1]), 0u);
    // The second delete freed nothing: exactly one slot is free again.
    EXPECT_EQ(FillTable(900), 1u);
    EXPECT_EQ(ZvsUtilCheckHandle(0), 0u);
    EXPECT_EQ(ZvsUtilDeleteHandle(0), 0u);
    EXPECT_EQ(ZvsUtilNewHandle(9), 0u) << "deleting handle 0 freed a slot";
    EXPECT_EQ(ZvsUtilCheckHandle(h[0]), 50u);
}

TEST_F(Handles, HandleZeroIsNeverFoundInTheSlotItWouldHave)
{
    // Handle 0 would live in slot (0 - 1) mod capacity: the last slot of a table of 2^n
    // slots, slot 3 of a table of 6. With that slot free, neither a check nor a delete of
    // 0 may take it for handle 0's: a delete that did would count a slot down, and the
    // table would then search a full table for a free slot for ever. So the table is
    // filled under a bound, and must give exactly its free slots and then refuse.
    const struct {
        const char *label;
        WORD size;
        DWORD taken;  // handles 1 .. taken are issued first
    } kCases[] = {
        {"a table of 4, its last slot free", 4, 3},
        {"a table of 6, slot 3 free", 6, 3},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(c.size), 1);
        for (DWORD h = 1; h <= c.taken; h++)
            ASSERT_EQ(ZvsUtilNewHandle(100 + h), h);
        EXPECT_EQ(ZvsUtilCheckHandle(0), 0u);
        EXPECT_EQ(ZvsUtilDeleteHandle(0), 0u);
        EXPECT_EQ(ZvsUtilDeleteHandle(0), 0u);
        DWORD issued = 0;
        {
            zvs::CallOnThread fill([&] { issued = FillTable(500); });
            if (!fill.EndsWithin(kFillMs)) {
                ADD_FAILURE() << "the full table still searched for a free slot";
                TerminateThread(fill.thread(), 1);
            }
        }
        EXPECT_EQ(issued, c.size - c.taken);
        for (DWORD h = 1; h <= c.taken; h++)
            EXPECT_EQ(ZvsUtilCheckHandle(h), 100 + h);
        ZvsUtilShutdownHandleFuncs();
    }
}

TEST_F(Handles, ParamZero)
{
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    DWORD a = ZvsUtilNewHandle(3);
    DWORD zero = ZvsUtilNewHandle(0);
    ASSERT_NE(zero, 0u);
    EXPECT_EQ(ZvsUtilCheckHandle(zero), 0u) << "indistinguishable from a missing handle";
    // Slot 1 holds the handle with param 0; it lies below every free slot.
    EXPECT_EQ(ZvsUtilGetHandleByParam(0), zero);
    EXPECT_EQ(ZvsUtilDeleteHandle(zero), 0u);
    // Now the first slot with param 0 is free slot 1.
    EXPECT_EQ(ZvsUtilGetHandleByParam(0), 0u);
    EXPECT_EQ(ZvsUtilCheckHandle(a), 3u);
}

TEST_F(Handles, GetHandleByParamGoesBySlotNotAge)
{
    // A 16-slot table: handles 1..16 fill slots 0..15.
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(16), 1);
    for (DWORD i = 1; i <= 16; i++)
        ASSERT_EQ(ZvsUtilNewHandle(i == 6 ? 7 : 100 + i), i);
    EXPECT_EQ(ZvsUtilGetHandleByParam(7), 6u) << "the only handle with param 7, in slot 5";
    EXPECT_EQ(ZvsUtilGetHandleByParam(12345), 0u);

    // Give slot 5 another param, then param 7 to slot 9 (older) and to slot 3 (newer,
    // reached by the probe wrapping round the table).
    ASSERT_EQ(ZvsUtilDeleteHandle(6), 7u);
    ASSERT_EQ(ZvsUtilNewHandle(555), 22u);  // candidates 17..21 find slots 0..4 taken
    ASSERT_EQ(ZvsUtilDeleteHandle(10), 110u);
    DWORD inSlot9 = ZvsUtilNewHandle(7);
    EXPECT_EQ(inSlot9, 26u);
    EXPECT_EQ(ZvsUtilGetHandleByParam(7), inSlot9);
    ASSERT_EQ(ZvsUtilDeleteHandle(4), 104u);
    DWORD inSlot3 = ZvsUtilNewHandle(7);
    EXPECT_EQ(inSlot3, 36u);
    EXPECT_EQ((inSlot3 - 1) % 16, 3u);
    EXPECT_EQ(ZvsUtilGetHandleByParam(7), inSlot3) << "the lowest slot wins, not the oldest";
}

TEST_F(Handles, SizeArgument)
{
    const struct Case {
        WORD size;
        DWORD slots;
    } kCases[] = {
        {0, 4096}, {1, 1}, {3, 3}, {16, 16}, {8191, 8191}, {8192, 4096},
        {12000, 6000}, {16383, 8191}, {16384, 4096}, {65535, 8191},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(c.size), 1);
        EXPECT_EQ(FillTable(1), c.slots);
        // The last handle issued lives in the last slot; its neighbour beyond is absent.
        EXPECT_EQ(ZvsUtilCheckHandle(c.slots), c.slots);
        EXPECT_EQ(ZvsUtilCheckHandle(c.slots + 1), 0u);
        ZvsUtilShutdownHandleFuncs();
    }
}

TEST_F(Handles, InitialisationCount)
{
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(8), 1) << "a second call only counts";
    DWORD h = ZvsUtilNewHandle(42);
    ZvsUtilShutdownHandleFuncs();
    EXPECT_EQ(ZvsUtilCheckHandle(h), 42u) << "one shutdown of two ended the table";
    EXPECT_EQ(FillTable(1), 4095u) << "the second call's size was not ignored";
    ZvsUtilShutdownHandleFuncs();
    EXPECT_EQ(ZvsUtilCheckHandle(h), 0u);
    EXPECT_EQ(ZvsUtilNewHandle(1), 0u);
    ZvsUtilShutdownHandleFuncs();  // the third does nothing
    // A table made again starts afresh.
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    EXPECT_EQ(ZvsUtilNewHandle(5), 1u);
    EXPECT_EQ(ZvsUtilCheckHandle(1), 5u);
}

// The count of open initialisations must not wrap: at 65,536 a 16-bit count would come
// back to 0, and the next initialisation would make a second table that issues handle 1
// again while the first one's handle 1 is still held.
TEST_F(Handles, InitialisationCountDoesNotWrap)
{
    const DWORD kExtra = 0x10000;
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    DWORD first = ZvsUtilNewHandle(42);
    for (DWORD i = 0; i < kExtra; i++)
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    EXPECT_EQ(ZvsUtilCheckHandle(first), 42u) << "the table was made again";
    EXPECT_NE(ZvsUtilNewHandle(43), first);
    for (DWORD i = 0; i < kExtra; i++)
        ZvsUtilShutdownHandleFuncs();
    EXPECT_EQ(ZvsUtilCheckHandle(first), 42u) << "ended before the last shutdown";
    ZvsUtilShutdownHandleFuncs();
    EXPECT_EQ(ZvsUtilCheckHandle(first), 0u);
}

TEST_F(Handles, FailedFirstInitialisation)
{
    const struct Case {
        const char *label;
        const char *function;
        zvs::Fault fault;
        int freesExpected;
    } kCases[] = {
        {"no memory for the slots", "GlobalAlloc", zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY), 0},
        {"no mutex", "CreateMutexA", zvs::Fault::Every(), 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        {
            zvs::SeamTable seam{
                zvs::SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc),
                zvs::SeamRow("KERNEL32.dll", "CreateMutexA", &CreateMutexA),
                zvs::SeamRow("KERNEL32.dll", "GlobalFree", &GlobalFree),
            };
            ASSERT_TRUE(seam.ok());
            seam.Fail(c.function, c.fault);
            EXPECT_EQ(ZvsUtilInitializeHandleFuncs(0), 0);
            EXPECT_EQ(seam.calls(c.function), 1);
            // The slot array made before the mutex failed is given back.
            EXPECT_EQ(seam.calls("GlobalFree"), c.freesExpected);
        }
        // The count stays raised: the next call only counts, and there is no table.
        EXPECT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
        EXPECT_EQ(ZvsUtilNewHandle(1), 0u);
        EXPECT_EQ(ZvsUtilCheckHandle(1), 0u);
        EXPECT_EQ(ZvsUtilDeleteHandle(1), 0u);
        EXPECT_EQ(ZvsUtilGetHandleByParam(0), 0u);
        ZvsUtilShutdownHandleFuncs();
        EXPECT_EQ(ZvsUtilNewHandle(1), 0u);
        ZvsUtilShutdownHandleFuncs();
        // Back at count 0 the table can be made.
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
        EXPECT_EQ(ZvsUtilNewHandle(1), 1u);
        ZvsUtilShutdownHandleFuncs();
    }
}

TEST_F(Handles, ThreadsNeverShareALiveHandle)
{
    // Each thread keeps a ring of live handles whose params name the thread and the
    // issue; a handle issued twice while live would overwrite another owner's param,
    // which its owner's check or delete then sees.
    const int kThreads = 6, kRounds = 8000, kRing = 64;
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
    HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<int> wrong{0}, refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++) {
        workers.emplace_back([&, t] {
            WaitForSingleObject(gate, INFINITE);
            DWORD handles[kRing] = {}, params[kRing] = {};
            for (int i = 0; i < kRounds; i++) {
                int k = i % kRing;
                if (handles[k] != 0) {
                    if (ZvsUtilCheckHandle(handles[k]) != params[k])
                        wrong++;
                    if (ZvsUtilDeleteHandle(handles[k]) != params[k])
                        wrong++;
                }
                params[k] = ((DWORD)(t + 1) << 24) | (DWORD)(i + 1);
                handles[k] = ZvsUtilNewHandle(params[k]);
                if (handles[k] == 0)
                    refused++;
            }
            for (int k = 0; k < kRing; k++) {
                if (handles[k] != 0 && ZvsUtilDeleteHandle(handles[k]) != params[k])
                    wrong++;
            }
        });
    }
    // A reader beside them, with no lock, must only ever see a param its handle had.
    std::thread reader([&] {
        WaitForSingleObject(gate, INFINITE);
        while (!stop) {
            for (DWORD h = 1; h < 4096; h += 7) {
                DWORD param = ZvsUtilCheckHandle(h);
                if (param != 0 && (param >> 24) == 0)
                    wrong++;
            }
        }
    });
    SetEvent(gate);
    for (std::thread &w : workers)
        w.join();
    stop = true;
    reader.join();
    CloseHandle(gate);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused.load(), 0) << "6 x 64 live handles fit a 4096-slot table";
    // Every handle was deleted: the whole table is free again.
    EXPECT_EQ(FillTable(1), 4096u);
}

// The lookups of the one-slot stress below: each thread looks up the latest handle
// again and again, by handle or by its param, and counts what it saw.
struct OneSlotLookups {
    std::atomic<DWORD> latest{0}, wrongHandle{0}, wrongResult{0};
    std::atomic<long> wrong{0};
    std::atomic<long long> found{0};
    std::atomic<bool> done{false};
    HANDLE ready = CreateSemaphoreA(NULL, 0, 64, NULL);

    // Each param names its handle, so a param or a handle that belongs to another issue
    // shows as wrong.
    static DWORD ParamOf(DWORD handle) { return 0x80000000u | handle; }

    void Run(bool byParam)
    {
        // From here on the thread holds no lock, so stopping it cannot stop the issuer.
        ReleaseSemaphore(ready, 1, NULL);
        long long foundHere = 0;
        while (!done) {
            DWORD h = latest;
            DWORD result = byParam ? ZvsUtilGetHandleByParam(ParamOf(h)) : ZvsUtilCheckHandle(h);
            DWORD own = byParam ? h : ParamOf(h);
            if (h != 0 && result == own) {
                foundHere++;
            } else if (result != 0 && wrong++ == 0) {
                wrongHandle = h;
                wrongResult = result;
            }
        }
        found += foundHere;
    }
};

struct LookupThread {
    OneSlotLookups *lookups;
    bool byParam;
    static DWORD WINAPI Main(void *context)
    {
        LookupThread *self = (LookupThread *)context;
        self->lookups->Run(self->byParam);
        return 0;
    }
};

TEST_F(Handles, LookupsBesideReissuesOfOneSlotSeeOnlyTheirOwnHandle)
{
    // One thread issues and deletes handles in a one-slot table, so every issue reuses
    // the slot that the lookups read, while the other threads look up the latest handle
    // without the lock: half by handle, half by its param. Every lookup must give its
    // own handle's param (its own param's handle) or 0, the handle already gone.
    //
    // A lookup goes wrong only if it is stopped between two reads of the slot while the
    // slot is given to the next handle, and a thread that runs freely is seldom stopped
    // in so short a stretch. So the issuer stops one lookup thread, wherever it happens
    // to be, for each change of the slot, the way a busy machine stops threads, and lets
    // it go on after the change. The run ends after a fixed number of issues, or after
    // ten seconds on a machine too busy for them; its length is never a result.
    const DWORD kIssues = 5000, kBudgetMs = 10000;
    const int kThreads = 6;
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(1), 1);
    OneSlotLookups lookups;
    ASSERT_NE(lookups.ready, (HANDLE)NULL);
    LookupThread roles[kThreads];
    HANDLE running[kThreads];
    int started = 0;
    while (started < kThreads) {
        roles[started] = {&lookups, started % 2 != 0};
        running[started] = CreateThread(NULL, 0, LookupThread::Main, &roles[started], 0, NULL);
        if (running[started] == NULL)
            break;
        started++;
    }
    EXPECT_EQ(started, kThreads);
    for (int t = 0; t < started; t++)
        EXPECT_EQ(WaitForSingleObject(lookups.ready, 60000), WAIT_OBJECT_0);
    // In a one-slot table whose one handle is deleted before each issue, handle i is
    // issue i.
    DWORD issued = 0, start = GetTickCount();
    for (DWORD i = 1; started == kThreads && i <= kIssues && GetTickCount() - start < kBudgetMs; i++) {
        HANDLE stopped = running[i % kThreads];
        bool stop = SuspendThread(stopped) != (DWORD)-1;
        EXPECT_TRUE(stop);
        // The context is there only once the thread has really stopped.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        EXPECT_TRUE(stop && GetThreadContext(stopped, &context));
        if (i > 1) {
            EXPECT_EQ(ZvsUtilDeleteHandle(i - 1), OneSlotLookups::ParamOf(i - 1));
        }
        DWORD h = ZvsUtilNewHandle(OneSlotLookups::ParamOf(i));
        EXPECT_EQ(h, i);
        lookups.latest = h;
        if (stop)
            ResumeThread(stopped);
        if (!stop || h != i)
            break;
        issued = i;
    }
    lookups.done = true;
    if (started > 0) {
        EXPECT_EQ(WaitForMultipleObjects(started, running, TRUE, 60000), WAIT_OBJECT_0);
    }
    for (int t = 0; t < started; t++)
        CloseHandle(running[t]);
    CloseHandle(lookups.ready);
    EXPECT_EQ(lookups.wrong.load(), 0) << "first wrong lookup: of handle " << lookups.wrongHandle.load()
                                       << " gave " << lookups.wrongResult.load();
    EXPECT_GT(issued, 0u);
    // Not a timing check: it shows that the lookups overlapped the handles' lives.
    EXPECT_GT(lookups.found.load(), 0) << "no lookup found a live handle";
    RecordProperty("issues", (int)issued);
    RecordProperty("wrong", (int)lookups.wrong.load());
    RecordProperty("found", std::to_string(lookups.found.load()));
}

}  // namespace

namespace {

// The table's mutex lives while the table does, through nested initialisations, and is
// closed by the last shutdown; a table that could not be made leaves no mutex either.
TEST_F(Handles, TheTablesMutexIsClosedByTheLastShutdown)
{
    {
        zvs::HandleLedger ledger;
        ASSERT_TRUE(ledger.ok());
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(0), 1);
        DWORD h = ZvsUtilNewHandle(7);
        EXPECT_EQ(ZvsUtilDeleteHandle(h), 7u);
        ZvsUtilShutdownHandleFuncs();
        EXPECT_TRUE(ledger.Balanced({{"the table's mutex, while the table lives", "CreateMutexA", 1}}));
        ZvsUtilShutdownHandleFuncs();
        EXPECT_TRUE(ledger.Balanced());
    }
    {
        zvs::HandleLedger ledger;
        ASSERT_TRUE(ledger.ok());
        ledger.seam().Fail("CreateMutexA", zvs::Fault::Every());
        EXPECT_EQ(ZvsUtilInitializeHandleFuncs(0), 0);
        ZvsUtilShutdownHandleFuncs();
        EXPECT_TRUE(ledger.Balanced());
    }
    zvs::ExpectNoHandleGrowth("a table made and ended", [] {
        ZvsUtilInitializeHandleFuncs(0);
        ZvsUtilNewHandle(1);
        ZvsUtilShutdownHandleFuncs();
    });
}

}  // namespace
