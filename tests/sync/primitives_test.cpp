// Threads, semaphores and mutexes: the wrappers against the system's own objects.
#include <gtest/gtest.h>

#include <functional>

#include "export_list.h"
#include "handle_ledger.h"
#include "seam_table.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

using zvs::kHandshakeMs;

// Runs `body` on a thread of its own and waits for it; the thread's exit code is the
// status word the body returned.
template <typename Body> WORD OnOtherThread(Body body)
{
    WORD status = 0xDEAD;
    {
        zvs::CallOnThread call([&] { status = body(); });
        EXPECT_TRUE(call.started());
    }
    return status;
}

TEST(Exports, EverySynchronisationOperationByNameAndOrdinal)
{
    // The twenty-eight operations of threads, queues, semaphores, mutexes and the
    // zero-copy buffer are one run of the export list.
    std::vector<ZvsExportEntry> run = zvs::ListedRun("ZvsUtilThreadCreate", "ZvsUtilZCCount");
    ASSERT_EQ(run.size(), 28u);
    zvs::ExpectExportedByNameAndOrdinal(run);
}

// ---- Threads ----------------------------------------------------------------------

struct ThreadProbe {
    HANDLE go;
    HANDLE done;
    void *seen;
};

DWORD WINAPI ProbeThread(void *param)
{
    ThreadProbe *probe = (ThreadProbe *)param;
    probe->seen = param;
    WaitForSingleObject(probe->go, INFINITE);
    SetEvent(probe->done);
    return 77;
}

TEST(Thread, RunsAtOnceWithItsParameterWhateverTheThirdArgument)
{
    const struct {
        const char *label;
        bool ex;
        DWORD third;
    } rows[] = {
        {"plain", false, 0}, {"ex 0", true, 0}, {"ex 1", true, 1}, {"ex all bits", true, 0xFFFFFFFF},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        ThreadProbe probe = {CreateEventA(NULL, TRUE, TRUE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL),
                             nullptr};
        HANDLE thread = row.ex ? ZvsUtilThreadCreateEx(ProbeThread, &probe, row.third)
                               : ZvsUtilThreadCreate(ProbeThread, &probe);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, kHandshakeMs), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 77u);
        EXPECT_EQ(probe.seen, &probe);
        EXPECT_EQ(ZvsUtilThreadDestroy(thread), UTIL_OK);
        CloseHandle(probe.go);
        CloseHandle(probe.done);
    }
}

TEST(Thread, DestroyGivesUpTheHandleAndTheThreadRunsOn)
{
    ThreadProbe probe = {CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL), nullptr};
    HANDLE thread = ZvsUtilThreadCreate(ProbeThread, &probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(ZvsUtilThreadDestroy(thread), UTIL_OK);
    // The thread is still waiting for `go`; it finishes its work only after the
    // handle is gone.
    SetEvent(probe.go);
    EXPECT_EQ(WaitForSingleObject(probe.done, kHandshakeMs), WAIT_OBJECT_0);
    CloseHandle(probe.go);
    CloseHandle(probe.done);
}

TEST(Thread, CreateReportsFailureWithNull)
{
    zvs::SeamTable seam{
        zvs::SeamRow("KERNEL32.dll", "CreateThread", &CreateThread).Fail(zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY)),
    };
    ASSERT_TRUE(seam.ok());
    ThreadProbe probe = {};
    EXPECT_EQ(ZvsUtilThreadCreate(ProbeThread, &probe), nullptr);
    EXPECT_EQ(ZvsUtilThreadCreateEx(ProbeThread, &probe, 5), nullptr);
    EXPECT_EQ(seam.calls("CreateThread"), 2);
}

TEST(Thread, RelinquishReturnsOkForEveryArgument)
{
    for (DWORD ms : {0u, 1u, 10u})
        EXPECT_EQ(ZvsUtilThreadRelinquish(ms), UTIL_OK) << ms;
}

// ---- Handles the system rejects -----------------------------------------------------

TEST(Handles, TheSystemDecidesAboutBadHandles)
{
    // A handle value that no object of this process has: closed objects' values are
    // reused quickly, so a fresh far-off value is safer than a closed one.
    HANDLE bogus = (HANDLE)(UINT_PTR)0x7FFC;
    HANDLE closedSem = ZvsUtilSemCreate(1);
    ASSERT_NE(closedSem, nullptr);
    ASSERT_EQ(ZvsUtilSemDestroy(closedSem), UTIL_OK);

    const struct {
        const char *label;
        HANDLE handle;
    } rows[] = {{"null", NULL}, {"bogus", bogus}, {"closed", closedSem}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ZvsUtilSemTake(row.handle, 0), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilSemTake(row.handle, UTIL_WAIT_FOREVER), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilMutexTake(row.handle, 50), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilSemSignal(row.handle), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilMutexRelease(row.handle), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilSemDestroy(row.handle), UTIL_ERR_CLOSE_FAILED);
        EXPECT_EQ(ZvsUtilMutexDestroy(row.handle), UTIL_ERR_CLOSE_FAILED);
        EXPECT_EQ(ZvsUtilThreadDestroy(row.handle), UTIL_ERR_CLOSE_FAILED);
    }
}

// ---- Semaphores ---------------------------------------------------------------------

TEST(Semaphore, StartsEmptyAndATestTakeReturnsTimeoutAtOnce)
{
    HANDLE sem = ZvsUtilSemCreate(5);
    ASSERT_NE(sem, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilSemTake(sem, 0), UTIL_ERR_TIMEOUT);
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(ZvsUtilSemDestroy(sem), UTIL_OK);
}

TEST(Semaphore, CountNeverRisesAboveItsMaximum)
{
    for (DWORD maximum : {1u, 3u}) {
        SCOPED_TRACE(maximum);
        HANDLE sem = ZvsUtilSemCreate(maximum);
        ASSERT_NE(sem, nullptr);
        for (DWORD i = 0; i < maximum; i++)
            EXPECT_EQ(ZvsUtilSemSignal(sem), UTIL_OK);
        EXPECT_EQ(ZvsUtilSemSignal(sem), UTIL_ERR_SYSTEM);
        // Exactly `maximum` takes succeed without waiting.
        for (DWORD i = 0; i < maximum; i++)
            EXPECT_EQ(ZvsUtilSemTake(sem, 0), UTIL_OK) << i;
        EXPECT_EQ(ZvsUtilSemTake(sem, 0), UTIL_ERR_TIMEOUT);
        EXPECT_EQ(ZvsUtilSemDestroy(sem), UTIL_OK);
    }
}

TEST(Semaphore, ATimedTakeWaitsItsTimeAndNoLonger)
{
    HANDLE sem = ZvsUtilSemCreate(1);
    ASSERT_NE(sem, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilSemTake(sem, 200), UTIL_ERR_TIMEOUT);
    zvs::ExpectWaitedItsTime(GetTickCount() - start, 200);
    EXPECT_EQ(ZvsUtilSemDestroy(sem), UTIL_OK);
}

TEST(Semaphore, ATakeWithoutLimitWakesOnASignalFromAnotherThread)
{
    HANDLE sem = ZvsUtilSemCreate(1);
    ASSERT_NE(sem, nullptr);
    WORD status = 0xFFFF;
    {
        // A take that missed the signal is let go by a signal of the system's own.
        zvs::CallOnThread take([&] { status = ZvsUtilSemTake(sem, UTIL_WAIT_FOREVER); },
                               "the take of the semaphore without limit", [sem] { ReleaseSemaphore(sem, 1, NULL); });
        ASSERT_TRUE(take.started());
        // Whether the thread is already inside its wait or not, it must not finish
        // before the signal.
        EXPECT_FALSE(take.EndsWithin(50));
        EXPECT_EQ(ZvsUtilSemSignal(sem), UTIL_OK);
        EXPECT_TRUE(take.EndsInTime());
    }
    EXPECT_EQ(status, UTIL_OK);
    EXPECT_EQ(ZvsUtilSemTake(sem, 0), UTIL_ERR_TIMEOUT);
    ZvsUtilSemDestroy(sem);
}

// ---- Mutexes ------------------------------------------------------------------------

TEST(Mutex, TheOwnerTakesAgainAndOthersWaitForEveryRelease)
{
    HANDLE mutex = ZvsUtilMutexCreate();
    ASSERT_NE(mutex, nullptr);
    auto tryTake = [mutex]() -> WORD {
        WORD status = ZvsUtilMutexTake(mutex, 0);
        if (status == UTIL_OK)
            ZvsUtilMutexRelease(mutex);
        return status;
    };
    // A new mutex is not owned: another thread gets it at once.
    EXPECT_EQ(OnOtherThread(tryTake), UTIL_OK);

    EXPECT_EQ(ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER), UTIL_OK);
    EXPECT_EQ(ZvsUtilMutexTake(mutex, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER), UTIL_OK);
    for (int held = 3; held > 0; held--) {
        SCOPED_TRACE(held);
        EXPECT_EQ(OnOtherThread(tryTake), UTIL_ERR_TIMEOUT);
        EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_OK);
    }
    EXPECT_EQ(OnOtherThread(tryTake), UTIL_OK);
    // Released as often as taken: one more release is refused.
    EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_ERR_SYSTEM);
    EXPECT_EQ(ZvsUtilMutexDestroy(mutex), UTIL_OK);
}

TEST(Mutex, ReleaseByAThreadThatDoesNotOwnItIsRefused)
{
    HANDLE mutex = ZvsUtilMutexCreate();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_ERR_SYSTEM);  // nobody owns it
    ASSERT_EQ(ZvsUtilMutexTake(mutex, 0), UTIL_OK);
    EXPECT_EQ(OnOtherThread([mutex]() { return ZvsUtilMutexRelease(mutex); }), UTIL_ERR_SYSTEM);
    // The refused release changed nothing: the owner still holds it once.
    EXPECT_EQ(OnOtherThread([mutex]() { return ZvsUtilMutexTake(mutex, 0); }), UTIL_ERR_TIMEOUT);
    EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_OK);
    EXPECT_EQ(ZvsUtilMutexDestroy(mutex), UTIL_OK);
}

TEST(Mutex, ATimedTakeOfAHeldMutexRunsOut)
{
    HANDLE mutex = ZvsUtilMutexCreate();
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER), UTIL_OK);
    DWORD elapsed = 0;
    WORD status = OnOtherThread([mutex, &elapsed]() {
        DWORD start = GetTickCount();
        WORD s = ZvsUtilMutexTake(mutex, 150);
        elapsed = GetTickCount() - start;
        return s;
    });
    EXPECT_EQ(status, UTIL_ERR_TIMEOUT);
    zvs::ExpectWaitedItsTime(elapsed, 150);
    ZvsUtilMutexRelease(mutex);
    ZvsUtilMutexDestroy(mutex);
}

TEST(Mutex, TakingAMutexWhoseOwnerEndedSucceedsAndMakesTheCallerOwner)
{
    HANDLE mutex = ZvsUtilMutexCreate();
    ASSERT_NE(mutex, nullptr);
    // The other thread ends while holding the mutex.
    EXPECT_EQ(OnOtherThread([mutex]() { return ZvsUtilMutexTake(mutex, 0); }), UTIL_OK);
    EXPECT_EQ(ZvsUtilMutexTake(mutex, 1000), UTIL_OK);
    EXPECT_EQ(OnOtherThread([mutex]() { return ZvsUtilMutexTake(mutex, 0); }), UTIL_ERR_TIMEOUT);
    EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_OK);
    EXPECT_EQ(ZvsUtilMutexDestroy(mutex), UTIL_OK);
}

TEST(Mutex, ATakeWithoutLimitWakesWhenTheOwnerReleases)
{
    HANDLE mutex = ZvsUtilMutexCreate();
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER), UTIL_OK);
    WORD status = 0xFFFF;
    {
        // A take that the release did not wake is let go by a release of the system's own.
        zvs::CallOnThread take(
            [&] {
                // A mutex it gets it gives back at once.
                status = ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER);
                if (status == UTIL_OK)
                    ZvsUtilMutexRelease(mutex);
            },
            "the take of the mutex without limit", [mutex] { ReleaseMutex(mutex); });
        ASSERT_TRUE(take.started());
        EXPECT_FALSE(take.EndsWithin(50));
        EXPECT_EQ(ZvsUtilMutexRelease(mutex), UTIL_OK);
        EXPECT_TRUE(take.EndsInTime());
    }
    EXPECT_EQ(status, UTIL_OK);
    ZvsUtilMutexDestroy(mutex);
}

// ---- Creation failures --------------------------------------------------------------

TEST(Create, AFailedCreationGivesNull)
{
    {
        zvs::SeamTable seam{
            zvs::SeamRow("KERNEL32.dll", "CreateMutexA", &CreateMutexA)
                .Fail(zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY)),
        };
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilMutexCreate(), nullptr);
    }
    {
        zvs::SeamTable seam{
            zvs::SeamRow("KERNEL32.dll", "CreateSemaphoreA", &CreateSemaphoreA)
                .Fail(zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY)),
        };
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilSemCreate(1), nullptr);
    }
    // A maximum the system refuses (0) fails the same way, without help.
    EXPECT_EQ(ZvsUtilSemCreate(0), nullptr);
}

TEST(Create, ObjectsAreUnnamedAndNotInitiallyOwned)
{
    // Two creations give two distinct objects: a name shared between them would make
    // the second one open the first.
    HANDLE a = ZvsUtilMutexCreate(), b = ZvsUtilMutexCreate();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ZvsUtilMutexTake(a, 0), UTIL_OK);
    EXPECT_EQ(OnOtherThread([b]() {
                  WORD s = ZvsUtilMutexTake(b, 0);
                  ZvsUtilMutexRelease(b);
                  return s;
              }),
              UTIL_OK);
    ZvsUtilMutexRelease(a);
    ZvsUtilMutexDestroy(a);
    ZvsUtilMutexDestroy(b);
}

}  // namespace

// ---- Handles opened and closed ----------------------------------------------------

DWORD WINAPI ReturnAtOnce(void *)
{
    return 0;
}

// Every object made through the library is closed by its destroy, a queue and a buffer
// with all their parts; the handle count of the process is the check where the library's
// own imports are not the whole story (a thread's handle is the system's).
TEST(HandleCount, EveryCreateIsClosedByItsDestroy)
{
    const struct {
        const char *label;
        std::function<void()> call;
    } kCases[] = {
        {"a thread", [] {
             HANDLE thread = ZvsUtilThreadCreate(ReturnAtOnce, nullptr);
             ASSERT_NE(thread, (HANDLE)NULL);
             WaitForSingleObject(thread, kHandshakeMs);
             EXPECT_EQ(ZvsUtilThreadDestroy(thread), UTIL_OK);
         }},
        {"a semaphore", [] { EXPECT_EQ(ZvsUtilSemDestroy(ZvsUtilSemCreate(3)), UTIL_OK); }},
        {"a mutex", [] { EXPECT_EQ(ZvsUtilMutexDestroy(ZvsUtilMutexCreate()), UTIL_OK); }},
        {"a queue", [] { EXPECT_EQ(ZvsUtilQueueDestroy(ZvsUtilQueueCreate(4)), UTIL_OK); }},
        {"a zero-copy buffer", [] {
             UTIL_ZC *zc = nullptr;
             ASSERT_EQ(ZvsUtilZCCreate(&zc, 64, nullptr), UTIL_OK);
             EXPECT_EQ(ZvsUtilZCDestroy(zc), UTIL_OK);
         }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        {
            zvs::HandleLedger ledger;
            ASSERT_TRUE(ledger.ok());
            c.call();
            EXPECT_TRUE(ledger.Balanced());
        }
        zvs::ExpectNoHandleGrowth(c.label, c.call, 300);
    }
}
