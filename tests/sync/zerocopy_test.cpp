// The zero-copy stream buffer: offers, commits and the end of the stream, waits and
// timeouts, abort and reset, and creations that fail part-way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faults.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

// A buffer for one test, destroyed with it.
struct Ring {
    UTIL_ZC *zc = nullptr;
    explicit Ring(DWORD size, void *storage = nullptr) { EXPECT_EQ(ZvsUtilZCCreate(&zc, size, storage), UTIL_OK); }
    ~Ring() { ZvsUtilZCDestroy(zc); }
    operator UTIL_ZC *() const { return zc; }
};

struct Offer {
    WORD status;
    BYTE *at;
    DWORD length;
    WORD end;
};

// Every call that may wait without limit is made on a thread of its own under the bound
// of zvs::CallInTime: when its wake-up is lost, the test fails naming the call, and an
// abort of the buffer lets the call go, so that the program goes on to its next test.
// A timed wait is bounded by its own timeout and is made here.
template <typename Call> void InTime(UTIL_ZC *zc, const std::string &what, DWORD timeout, Call call)
{
    if (timeout == UTIL_WAIT_FOREVER)
        zvs::CallInTime(what, call, [zc] { ZvsUtilZCAbort(zc); });
    else
        call();
}

std::string Bytes(const char *call, DWORD n)
{
    return std::string(call) + " of " + std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The extent calls, made on the calling thread.
Offer PutExtentHere(UTIL_ZC *zc, DWORD wanted, DWORD timeout)
{
    Offer o = {0xFFFF, nullptr, 0xFFFFFFFF, 0xFFFF};
    o.status = ZvsUtilZCPutExtent(zc, (void **)&o.at, &o.length, wanted, timeout);
    return o;
}

Offer GetExtentHere(UTIL_ZC *zc, DWORD wanted, DWORD timeout)
{
    Offer o = {0xFFFF, nullptr, 0xFFFFFFFF, 0xFFFF};
    o.status = ZvsUtilZCGetExtent(zc, (void **)&o.at, &o.length, wanted, timeout, &o.end);
    return o;
}

Offer PutExtent(UTIL_ZC *zc, DWORD wanted, DWORD timeout = 0)
{
    Offer o = {};
    InTime(zc, Bytes("a put-extent", wanted), timeout, [&] { o = PutExtentHere(zc, wanted, timeout); });
    return o;
}

Offer GetExtent(UTIL_ZC *zc, DWORD wanted, DWORD timeout = 0)
{
    Offer o = {};
    InTime(zc, Bytes("a get-extent", wanted), timeout, [&] { o = GetExtentHere(zc, wanted, timeout); });
    return o;
}

WORD Put(UTIL_ZC *zc, const void *source, DWORD length, WORD options)
{
    WORD status = 0xFFFF;
    InTime(zc, Bytes("a put", length), UTIL_WAIT_FOREVER,
           [&] { status = ZvsUtilZCPut(zc, source, length, options); });
    return status;
}

WORD Get(UTIL_ZC *zc, void *dest, DWORD length, DWORD *total, WORD *end)
{
    WORD status = 0xFFFF;
    InTime(zc, Bytes("a get", length), UTIL_WAIT_FOREVER,
           [&] { status = ZvsUtilZCGet(zc, dest, length, total, end); });
    return status;
}

// Puts and gets `n` bytes, so that both positions move on by `n`.
void Cycle(UTIL_ZC *zc, DWORD n)
{
    std::vector<BYTE> bytes(n, 0x11);
    ASSERT_EQ(Put(zc, bytes.data(), n, 0), UTIL_OK);
    DWORD total = 0;
    ASSERT_EQ(Get(zc, bytes.data(), n, &total, nullptr), UTIL_OK);
    ASSERT_EQ(total, n);
}

TEST(ZeroCopy, CreateRefusesASizeOfZeroAndANullOutPointer)
{
    UTIL_ZC *zc = (UTIL_ZC *)(UINT_PTR)0x1234;
    EXPECT_EQ(ZvsUtilZCCreate(&zc, 0, nullptr), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(zc, nullptr);
    zvs::SeamLedger ledger;
    ASSERT_TRUE(ledger.ok());
    EXPECT_EQ(ZvsUtilZCCreate(nullptr, 100, nullptr), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ledger.attempts(zvs::SEAM_ALLOC), 0);
    EXPECT_EQ(ledger.attempts(zvs::SEAM_MUTEX) + ledger.attempts(zvs::SEAM_SEMAPHORE), 0);
}

TEST(ZeroCopy, TheRecordLiesInOneCacheLine)
{
    // Both sides read the stored-byte count without the lock; in a packed record that
    // read is whole only when the record does not straddle a cache line.
    for (int i = 0; i < 8; i++) {
        Ring zc(16);
        EXPECT_EQ((UINT_PTR)(UTIL_ZC *)zc % 64, 0u) << i;
    }
}

TEST(ZeroCopy, NullBufferAndNullArguments)
{
    void *at;
    DWORD length, total;
    WORD end;
    BYTE byte = 0;
    EXPECT_EQ(ZvsUtilZCDestroy(nullptr), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCReset(nullptr), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCAbort(nullptr), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCPutExtent(nullptr, &at, &length, 1, 0), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCGetExtent(nullptr, &at, &length, 1, 0, &end), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCPutCommit(nullptr, 0, 0), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCGetCommit(nullptr, 0), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCPut(nullptr, nullptr, 1, 0), UTIL_ERR_NULL_OBJECT);  // the buffer is tested first
    EXPECT_EQ(ZvsUtilZCGet(nullptr, nullptr, 1, &total, &end), UTIL_ERR_NULL_OBJECT);
    EXPECT_EQ(ZvsUtilZCSize(nullptr), 0u);
    EXPECT_EQ(ZvsUtilZCCount(nullptr), 0u);

    Ring zc(10);
    EXPECT_EQ(ZvsUtilZCPutExtent(zc, nullptr, &length, 1, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCPutExtent(zc, &at, nullptr, 1, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCGetExtent(zc, nullptr, &length, 1, 0, &end), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCGetExtent(zc, &at, nullptr, 1, 0, &end), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCPut(zc, nullptr, 1, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCGet(zc, nullptr, 1, &total, &end), UTIL_ERR_BAD_PARAM);
    // The end word of an extent may be left out.
    EXPECT_EQ(ZvsUtilZCGetExtent(zc, &at, &length, 1, 0, nullptr), UTIL_OK);
    EXPECT_EQ(Put(zc, &byte, 1, 0), UTIL_OK);
    EXPECT_EQ(Get(zc, &byte, 1, nullptr, nullptr), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCSize(zc), 10u);
}

TEST(ZeroCopy, APutExtentOffersTheWantAtOnceCutAtTheEndOfStorage)
{
    Ring zc(100);
    Offer o = PutExtent(zc, 30);
    EXPECT_EQ(o.status, UTIL_OK);
    EXPECT_EQ(o.length, 30u);
    EXPECT_EQ(ZvsUtilZCCount(zc), 0u);  // offered room is not stored bytes
    EXPECT_EQ(PutExtent(zc, 200).length, 100u);
    EXPECT_EQ(PutExtent(zc, 0).length, 0u);
    BYTE *start = o.at;
    memset(o.at, 0x5A, 30);
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 30, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCCount(zc), 30u);
    // The next offer follows the committed bytes and stops at the end of storage.
    o = PutExtent(zc, 100, 0);
    EXPECT_EQ(o.at, start + 30);
    EXPECT_EQ(o.length, 70u);
    Offer g = GetExtent(zc, 100);
    EXPECT_EQ(g.at, start);
    EXPECT_EQ(g.length, 30u);
    EXPECT_EQ(g.end, 0);
    EXPECT_EQ(g.at[0], 0x5A);
    EXPECT_EQ(g.at[29], 0x5A);
}

TEST(ZeroCopy, PiecesSplitWhereTheRingWraps)
{
    Ring zc(100);
    Cycle(zc, 90);  // both positions at 90
    BYTE in[20], out[24];
    for (int i = 0; i < 20; i++)
        in[i] = (BYTE)(i + 1);
    ASSERT_EQ(Put(zc, in, 20, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCCount(zc), 20u);
    // In place, the stored bytes come in the same two pieces: 10 at the end of
    // storage, then 10 at its start.
    Offer first = GetExtent(zc, 20);
    EXPECT_EQ(first.length, 10u);
    EXPECT_EQ(memcmp(first.at, in, 10), 0);
    Offer again = GetExtent(zc, 20);
    EXPECT_EQ(again.at, first.at);  // nothing committed yet: the same offer
    ASSERT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);
    Offer second = GetExtent(zc, 20);
    EXPECT_EQ(second.length, 10u);
    EXPECT_EQ(second.at, first.at - 90);  // the start of storage
    EXPECT_EQ(memcmp(second.at, in + 10, 10), 0);
    ASSERT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);

    // Through put and get the split does not show; both positions end at 10.
    ASSERT_EQ(Put(zc, in, 20, 0), UTIL_OK);  // 90 free from position 20: one piece
    memset(out, 0xCC, sizeof(out));
    DWORD total = 0;
    WORD end = 0xFFFF;
    ASSERT_EQ(Get(zc, out, 20, &total, &end), UTIL_OK);
    EXPECT_EQ(total, 20u);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(memcmp(out, in, 20), 0);
    EXPECT_EQ(out[20], 0xCC);  // nothing past what was asked for
    Cycle(zc, 60);             // positions at 90 again
    ASSERT_EQ(Put(zc, in, 20, 0), UTIL_OK);
    ASSERT_EQ(Get(zc, out, 20, &total, &end), UTIL_OK);
    EXPECT_EQ(memcmp(out, in, 20), 0);
    EXPECT_EQ(PutExtent(zc, 100).at, second.at + 10);
    EXPECT_EQ(GetExtent(zc, 100).at, second.at + 10);
}

TEST(ZeroCopy, CommitsLargerThanTheFreeRoomOrTheStoredBytesChangeNothing)
{
    Ring zc(10);
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 11, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCGetCommit(zc, 1), UTIL_ERR_BAD_PARAM);
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 6, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 5, 0), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCGetCommit(zc, 7), UTIL_ERR_BAD_PARAM);
    // A refused commit with the end flag marks nothing either.
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 5, UTIL_ZC_LAST), UTIL_ERR_BAD_PARAM);
    EXPECT_EQ(ZvsUtilZCCount(zc), 6u);
    EXPECT_EQ(GetExtent(zc, 10).end, 0);
    EXPECT_EQ(PutExtent(zc, 10).length, 4u);
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 4, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCCount(zc), 10u);
    EXPECT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCCount(zc), 0u);
}

TEST(ZeroCopy, TheEndOfTheStreamComesWithTheLastByte)
{
    Ring zc(100);
    BYTE five[5] = {1, 2, 3, 4, 5}, out[10];
    ASSERT_EQ(Put(zc, five, 5, UTIL_ZC_LAST), UTIL_OK);
    DWORD total = 0xFFFF;
    WORD end = 0;
    // Fewer bytes than asked for, with the end word, and no waiting.
    ASSERT_EQ(Get(zc, out, 10, &total, &end), UTIL_OK);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(end, UTIL_ZC_LAST);
    EXPECT_EQ(memcmp(out, five, 5), 0);
    ASSERT_EQ(Get(zc, out, 10, &total, &end), UTIL_OK);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(end, UTIL_ZC_LAST);
    Offer o = GetExtent(zc, 10, UTIL_WAIT_FOREVER);
    EXPECT_EQ(o.length, 0u);
    EXPECT_EQ(o.end, UTIL_ZC_LAST);

    // Once ended, the writer's side is closed until a reset.
    EXPECT_EQ(PutExtent(zc, 1).status, UTIL_ERR_STREAM_ENDED);
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 0, 0), UTIL_ERR_STREAM_ENDED);
    EXPECT_EQ(Put(zc, five, 5, 0), UTIL_ERR_STREAM_ENDED);
    ASSERT_EQ(ZvsUtilZCReset(zc), UTIL_OK);
    EXPECT_EQ(Put(zc, five, 5, 0), UTIL_OK);
    EXPECT_EQ(GetExtent(zc, 10).length, 5u);
    EXPECT_EQ(GetExtent(zc, 10).end, 0);
}

TEST(ZeroCopy, AnEndedStreamAcrossTheEndOfStorageEndsWithItsSecondPiece)
{
    Ring zc(100);
    Cycle(zc, 90);
    BYTE bytes[20] = {};
    ASSERT_EQ(Put(zc, bytes, 20, UTIL_ZC_LAST), UTIL_OK);
    Offer first = GetExtent(zc, 100);
    EXPECT_EQ(first.length, 10u);
    EXPECT_EQ(first.end, 0);  // ten more lie at the start of storage
    ASSERT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);
    Offer second = GetExtent(zc, 100);
    EXPECT_EQ(second.length, 10u);
    EXPECT_EQ(second.end, UTIL_ZC_LAST);
    // A reader that takes only part of the last offer is not told of the end yet.
    Offer part = GetExtent(zc, 4);
    EXPECT_EQ(part.length, 4u);
    EXPECT_EQ(part.end, 0);
}

TEST(ZeroCopy, EndingWithoutBytes)
{
    Ring zc(50);
    BYTE byte = 7;
    // A put of nothing does nothing, not even with the end flag.
    ASSERT_EQ(Put(zc, &byte, 0, UTIL_ZC_LAST), UTIL_OK);
    EXPECT_EQ(Put(zc, &byte, 1, 0), UTIL_OK);
    EXPECT_EQ(GetExtent(zc, 50).end, 0);
    // A commit of nothing with the end flag ends the stream.
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 0, UTIL_ZC_LAST), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 0, UTIL_ZC_LAST), UTIL_ERR_STREAM_ENDED);
    Offer o = GetExtent(zc, 50);
    EXPECT_EQ(o.length, 1u);
    EXPECT_EQ(o.end, UTIL_ZC_LAST);
    // Other bits of the option word mean nothing.
    Ring other(50);
    ASSERT_EQ(ZvsUtilZCPutCommit(other, 0, 0xFFFE), UTIL_OK);
    EXPECT_EQ(PutExtent(other, 1).status, UTIL_OK);
}

TEST(ZeroCopy, AGetOfNothingTellsWhetherTheStreamIsOver)
{
    const struct {
        const char *label;
        DWORD stored;
        bool ended;
        WORD end;
    } rows[] = {
        {"open, empty", 0, false, 0},
        {"open, bytes stored", 3, false, 0},
        {"ended, bytes left", 3, true, 0},
        {"ended, nothing left", 0, true, UTIL_ZC_LAST},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Ring zc(10);
        BYTE bytes[3] = {}, out = 0xCC;
        if (row.stored) {
            ASSERT_EQ(Put(zc, bytes, row.stored, 0), UTIL_OK);
        }
        if (row.ended) {
            ASSERT_EQ(ZvsUtilZCPutCommit(zc, 0, UTIL_ZC_LAST), UTIL_OK);
        }
        DWORD total = 99;
        WORD end = 0xFFFF;
        EXPECT_EQ(Get(zc, &out, 0, &total, &end), UTIL_OK);
        EXPECT_EQ(total, 0u);
        EXPECT_EQ(end, row.end);
        EXPECT_EQ(out, 0xCC);
        EXPECT_EQ(ZvsUtilZCCount(zc), row.stored);
    }
}

TEST(ZeroCopy, TimedExtentsOfferWhatIsThereWhenTheTimeRunsOut)
{
    Ring zc(100);
    // Nothing stored, no waiting.
    Offer o = GetExtent(zc, 10, 0);
    EXPECT_EQ(o.status, UTIL_OK);
    EXPECT_EQ(o.length, 0u);
    EXPECT_EQ(o.end, 0);
    // 20 stored, 50 wanted, nothing more comes.
    BYTE bytes[100] = {};
    ASSERT_EQ(Put(zc, bytes, 20, 0), UTIL_OK);
    DWORD start = GetTickCount();
    o = GetExtent(zc, 50, 100);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(o.status, UTIL_OK);
    EXPECT_EQ(o.length, 20u);
    zvs::ExpectWaitedItsTime(elapsed, 100);
    // The writer's side likewise: with 30 free at the start of storage, 50 wanted.
    ASSERT_EQ(Put(zc, bytes, 80, 0), UTIL_OK);
    ASSERT_EQ(Get(zc, bytes, 30, nullptr, nullptr), UTIL_OK);
    start = GetTickCount();
    o = PutExtent(zc, 50, 100);
    elapsed = GetTickCount() - start;
    EXPECT_EQ(o.status, UTIL_OK);
    EXPECT_EQ(o.length, 30u);
    zvs::ExpectWaitedItsTime(elapsed, 100);
    // On a full buffer a timed-out writer is offered nothing.
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 30, 0), UTIL_OK);
    o = PutExtent(zc, 1, 0);
    EXPECT_EQ(o.status, UTIL_OK);
    EXPECT_EQ(o.length, 0u);
}

TEST(ZeroCopy, AWakeUpLeftByEarlierCommitsDoesNotEndALaterWait)
{
    // Commits signal whenever the other side's last want is met, also when nobody
    // waits; the next extent call must drop that wake-up before it decides to wait.
    BYTE bytes[100] = {};
    {
        SCOPED_TRACE("reader");
        Ring zc(100);
        ASSERT_EQ(Put(zc, bytes, 20, 0), UTIL_OK);  // the reader's want is still 0
        DWORD start = GetTickCount();
        Offer o = GetExtent(zc, 50, 150);
        DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(o.length, 20u);
        zvs::ExpectWaitedItsTime(elapsed, 150);
    }
    {
        SCOPED_TRACE("writer");
        Ring zc(100);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 100, 0), UTIL_OK);  // full, the writer's want still 0
        ASSERT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);      // signals the writer
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 10, 0), UTIL_OK);   // full again; putPos 10
        DWORD start = GetTickCount();
        Offer o = PutExtent(zc, 30, 150);
        DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(o.length, 0u);
        zvs::ExpectWaitedItsTime(elapsed, 150);
    }
}

using Extent = Offer (*)(UTIL_ZC *zc, DWORD wanted, DWORD timeout);

// One side that makes one extent call without limit, on a thread of its own. Built, it
// is about to call in; destroyed, its call has ended, by an abort of the buffer if its
// wake-up never came.
struct WaitingSide {
    WaitingSide(Extent extent, UTIL_ZC *zc, DWORD wanted)
        : call([this, extent, zc, wanted] { offer = extent(zc, wanted, UTIL_WAIT_FOREVER); },
               std::string(extent == GetExtentHere ? "the reader" : "the writer") + " waiting for " +
                   std::to_string(wanted) + " bytes",
               [zc] { ZvsUtilZCAbort(zc); })
    {
        EXPECT_TRUE(call.started());
    }
    // The side must still be waiting; a bound, not a hand-shake: a wrong wake-up shows
    // as an early end.
    bool StillWaiting() const { return !call.EndsWithin(100); }

    Offer offer = {};
    zvs::CallOnThread call;
};

TEST(ZeroCopy, AWaitingReaderSleepsUntilItsWantIsMet)
{
    Ring zc(100);
    WaitingSide r(GetExtentHere, zc, 50);
    EXPECT_TRUE(r.StillWaiting());
    BYTE bytes[20] = {};
    ASSERT_EQ(Put(zc, bytes, 20, 0), UTIL_OK);
    EXPECT_TRUE(r.StillWaiting());  // 20 of 50
    ASSERT_EQ(Put(zc, bytes, 20, 0), UTIL_OK);
    EXPECT_TRUE(r.StillWaiting());  // 40 of 50
    ASSERT_EQ(Put(zc, bytes, 15, 0), UTIL_OK);
    ASSERT_TRUE(r.call.EndsInTime());  // 55: the want is met
    EXPECT_EQ(r.offer.status, UTIL_OK);
    EXPECT_EQ(r.offer.length, 50u);
    EXPECT_EQ(r.offer.end, 0);
}

TEST(ZeroCopy, AnEndWithoutBytesWakesAWaitingReader)
{
    Ring zc(100);
    BYTE bytes[10] = {};
    ASSERT_EQ(Put(zc, bytes, 10, 0), UTIL_OK);
    WaitingSide r(GetExtentHere, zc, 60);
    EXPECT_TRUE(r.StillWaiting());
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 0, UTIL_ZC_LAST), UTIL_OK);
    ASSERT_TRUE(r.call.EndsInTime());
    EXPECT_EQ(r.offer.status, UTIL_OK);
    EXPECT_EQ(r.offer.length, 10u);
    EXPECT_EQ(r.offer.end, UTIL_ZC_LAST);
}

TEST(ZeroCopy, AWaitingWriterSleepsUntilEnoughRoomIsFree)
{
    Ring zc(100);
    BYTE bytes[100] = {};
    ASSERT_EQ(Put(zc, bytes, 100, 0), UTIL_OK);
    ASSERT_EQ(Get(zc, bytes, 40, nullptr, nullptr), UTIL_OK);  // 40 free at the start
    ASSERT_EQ(Put(zc, bytes, 40, 0), UTIL_OK);                  // full again, put at 40
    WaitingSide w(PutExtentHere, zc, 30);
    EXPECT_TRUE(w.StillWaiting());
    ASSERT_EQ(Get(zc, bytes, 20, nullptr, nullptr), UTIL_OK);
    EXPECT_TRUE(w.StillWaiting());  // 20 of 30
    ASSERT_EQ(Get(zc, bytes, 10, nullptr, nullptr), UTIL_OK);
    ASSERT_TRUE(w.call.EndsInTime());
    EXPECT_EQ(w.offer.status, UTIL_OK);
    EXPECT_EQ(w.offer.length, 30u);
}

// A want is met by exactly as many bytes as it names: the commit that makes the count
// reach it wakes the waiting side, not only one that goes past it.
TEST(ZeroCopy, AWaitIsWokenByTheCommitThatMeetsItExactly)
{
    const struct {
        const char *label;
        Extent side;
        DWORD want;
        void (*prepare)(UTIL_ZC *);
        WORD (*approach)(UTIL_ZC *, DWORD);  // the other side moves on by that many bytes
    } rows[] = {
        {"reader waiting for 50 stored bytes", GetExtentHere, 50, [](UTIL_ZC *) {},
         [](UTIL_ZC *zc, DWORD n) { return ZvsUtilZCPutCommit(zc, n, 0); }},
        {"writer waiting for 30 free bytes", PutExtentHere, 30,
         [](UTIL_ZC *zc) {
             // Full, with the writer at 40 and 60 bytes to the end of storage.
             ZvsUtilZCPutCommit(zc, 100, 0);
             ZvsUtilZCGetCommit(zc, 40);
             ZvsUtilZCPutCommit(zc, 40, 0);
         },
         [](UTIL_ZC *zc, DWORD n) { return ZvsUtilZCGetCommit(zc, n); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Ring zc(100);
        row.prepare(zc);
        WaitingSide r(row.side, zc, row.want);
        ASSERT_EQ(row.approach(zc, row.want - 1), UTIL_OK);
        EXPECT_TRUE(r.StillWaiting());  // one byte short
        ASSERT_EQ(row.approach(zc, 1), UTIL_OK);
        bool woken = r.call.EndsInTime();
        EXPECT_TRUE(woken) << "the commit that met the want exactly woke nobody";
        if (woken) {
            EXPECT_EQ(r.offer.status, UTIL_OK);
            EXPECT_EQ(r.offer.length, row.want);
        }
    }
}

TEST(ZeroCopy, AbortWakesBothSidesAndHoldsUntilAReset)
{
    Ring zc(100);
    {
        WaitingSide r(GetExtentHere, zc, 10);
        EXPECT_TRUE(r.StillWaiting());
        ASSERT_EQ(ZvsUtilZCAbort(zc), UTIL_OK);
        ASSERT_TRUE(r.call.EndsInTime());
        EXPECT_EQ(r.offer.status, UTIL_ERR_SYSTEM);
    }

    BYTE bytes[100] = {};
    DWORD total = 77;
    WORD end = 0x5555;
    DWORD start = GetTickCount();
    EXPECT_EQ(GetExtent(zc, 10, UTIL_WAIT_FOREVER).status, UTIL_ERR_SYSTEM);
    EXPECT_EQ(PutExtent(zc, 10, UTIL_WAIT_FOREVER).status, UTIL_ERR_SYSTEM);
    EXPECT_EQ(Put(zc, bytes, 10, 0), UTIL_ERR_SYSTEM);
    EXPECT_EQ(Get(zc, bytes, 10, &total, &end), UTIL_ERR_SYSTEM);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(end, 0x5555);  // not written on an abort
    EXPECT_LT(GetTickCount() - start, 5000u);
    // The commits still move the counts.
    EXPECT_EQ(ZvsUtilZCPutCommit(zc, 10, 0), UTIL_OK);
    EXPECT_EQ(ZvsUtilZCCount(zc), 10u);
    EXPECT_EQ(ZvsUtilZCGetCommit(zc, 10), UTIL_OK);

    ASSERT_EQ(ZvsUtilZCReset(zc), UTIL_OK);
    EXPECT_EQ(Put(zc, bytes, 10, 0), UTIL_OK);
    EXPECT_EQ(Get(zc, bytes, 10, &total, &end), UTIL_OK);
    EXPECT_EQ(total, 10u);
}

TEST(ZeroCopy, AbortOfAnEndedStreamReportsTheEndToTheWriterFirst)
{
    Ring zc(100);
    BYTE bytes[10] = {};
    ASSERT_EQ(Put(zc, bytes, 10, UTIL_ZC_LAST), UTIL_OK);
    ASSERT_EQ(ZvsUtilZCAbort(zc), UTIL_OK);
    EXPECT_EQ(PutExtent(zc, 1).status, UTIL_ERR_STREAM_ENDED);
    EXPECT_EQ(GetExtent(zc, 1).status, UTIL_ERR_SYSTEM);
}

TEST(ZeroCopy, AWriterAbortedWhileItWaitsKeepsWhatItPutBefore)
{
    Ring zc(10);
    BYTE bytes[25];
    for (int i = 0; i < 25; i++)
        bytes[i] = (BYTE)i;
    WORD status = 0xFFFF;
    {
        zvs::CallOnThread put([&] { status = ZvsUtilZCPut(zc, bytes, 25, 0); }, "the put of 25 bytes into 10",
                              [&] { ZvsUtilZCAbort(zc); });
        ASSERT_TRUE(put.started());
        // The put fills the ring and waits for room for the other 15 bytes.
        EXPECT_FALSE(put.EndsWithin(100));
        ASSERT_EQ(ZvsUtilZCAbort(zc), UTIL_OK);
        ASSERT_TRUE(put.EndsInTime());
    }
    EXPECT_EQ(status, UTIL_ERR_SYSTEM);
    EXPECT_EQ(ZvsUtilZCCount(zc), 10u);
}

TEST(ZeroCopy, CallerStorageIsUsedInPlaceAndLeftAlone)
{
    BYTE storage[64];
    memset(storage, 0xAB, sizeof(storage));
    {
        zvs::SeamLedger ledger;
        ASSERT_TRUE(ledger.ok());
        UTIL_ZC *zc = nullptr;
        ASSERT_EQ(ZvsUtilZCCreate(&zc, 32, storage), UTIL_OK);
        EXPECT_EQ(ledger.made(zvs::SEAM_ALLOC), 1);  // the record only
        Offer o = PutExtent(zc, 4);
        EXPECT_EQ(o.at, storage);
        memcpy(o.at, "ring", 4);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 4, 0), UTIL_OK);
        EXPECT_EQ(GetExtent(zc, 4).at, storage);
        EXPECT_EQ(ZvsUtilZCDestroy(zc), UTIL_OK);
        EXPECT_EQ(ledger.blocksLive(), 0);
        EXPECT_EQ(ledger.handlesLive(), 0);
        EXPECT_EQ(ledger.strayReleases(), 0);  // the caller's storage was not freed
    }
    EXPECT_EQ(memcmp(storage, "ring", 4), 0);
    for (int i = 4; i < 64; i++)
        ASSERT_EQ(storage[i], 0xAB) << i;
}

// ---- Creation failures and bookkeeping ---------------------------------------------------

TEST(ZeroCopyFaults, ACreationThatFailsPartWayLeavesNothingBehind)
{
    // The creation's calls, in order: the record, the storage (only without caller
    // storage), the mutex, the reader's semaphore, the writer's semaphore.
    BYTE storage[16];
    const struct {
        const char *label;
        bool callerStorage;
        zvs::SeamCall kind;
        int nth;
        WORD status;
        int blocksMade, handlesMade;
    } rows[] = {
        {"record", false, zvs::SEAM_ALLOC, 1, UTIL_ERR_NO_MEMORY, 0, 0},
        {"storage", false, zvs::SEAM_ALLOC, 2, UTIL_ERR_NO_MEMORY, 1, 0},
        {"mutex", false, zvs::SEAM_MUTEX, 1, UTIL_ERR_CREATE_FAILED, 2, 0},
        {"reader's semaphore", false, zvs::SEAM_SEMAPHORE, 1, UTIL_ERR_CREATE_FAILED, 2, 1},
        {"writer's semaphore", false, zvs::SEAM_SEMAPHORE, 2, UTIL_ERR_CREATE_FAILED, 2, 2},
        {"record, caller storage", true, zvs::SEAM_ALLOC, 1, UTIL_ERR_NO_MEMORY, 0, 0},
        {"mutex, caller storage", true, zvs::SEAM_MUTEX, 1, UTIL_ERR_CREATE_FAILED, 1, 0},
        {"writer's semaphore, caller storage", true, zvs::SEAM_SEMAPHORE, 2, UTIL_ERR_CREATE_FAILED, 1, 2},
        {"nothing fails", false, zvs::SEAM_ALLOC, 0, UTIL_OK, 2, 3},
        {"nothing fails, caller storage", true, zvs::SEAM_ALLOC, 0, UTIL_OK, 1, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        memset(storage, 0x3C, sizeof(storage));
        zvs::SeamLedger ledger;
        ASSERT_TRUE(ledger.ok());
        ledger.FailNth(row.kind, row.nth);
        UTIL_ZC *zc = (UTIL_ZC *)(UINT_PTR)0x1234;
        EXPECT_EQ(ZvsUtilZCCreate(&zc, sizeof(storage), row.callerStorage ? storage : nullptr), row.status);
        EXPECT_EQ(zc != nullptr, row.status == UTIL_OK);
        EXPECT_EQ(ledger.made(zvs::SEAM_ALLOC), row.blocksMade);
        EXPECT_EQ(ledger.made(zvs::SEAM_MUTEX) + ledger.made(zvs::SEAM_SEMAPHORE), row.handlesMade);
        if (zc) {
            BYTE out[4];
            EXPECT_EQ(Put(zc, "abcd", 4, UTIL_ZC_LAST), UTIL_OK);
            EXPECT_EQ(Get(zc, out, 4, nullptr, nullptr), UTIL_OK);
            EXPECT_EQ(ZvsUtilZCDestroy(zc), UTIL_OK);
        } else {
            for (BYTE b : storage)
                ASSERT_EQ(b, 0x3C);  // a failed creation did not even reset caller storage
        }
        EXPECT_EQ(ledger.blocksLive(), 0);
        EXPECT_EQ(ledger.handlesLive(), 0);
        EXPECT_EQ(ledger.strayReleases(), 0);
    }
}

TEST(ZeroCopyFaults, StreamingAllocatesNothingAfterCreation)
{
    zvs::SeamLedger ledger;
    ASSERT_TRUE(ledger.ok());
    UTIL_ZC *zc = nullptr;
    ASSERT_EQ(ZvsUtilZCCreate(&zc, 7, nullptr), UTIL_OK);
    int allocs = ledger.attempts(zvs::SEAM_ALLOC);
    int handles = ledger.attempts(zvs::SEAM_MUTEX) + ledger.attempts(zvs::SEAM_SEMAPHORE);
    BYTE bytes[50] = {}, out[50];
    for (int round = 0; round < 5; round++) {
        ASSERT_EQ(Put(zc, bytes, 5, 0), UTIL_OK);
        ASSERT_EQ(Get(zc, out, 5, nullptr, nullptr), UTIL_OK);
    }
    ZvsUtilZCAbort(zc);
    ZvsUtilZCReset(zc);
    EXPECT_EQ(ledger.attempts(zvs::SEAM_ALLOC), allocs);
    EXPECT_EQ(ledger.attempts(zvs::SEAM_MUTEX) + ledger.attempts(zvs::SEAM_SEMAPHORE), handles);
    EXPECT_EQ(ZvsUtilZCDestroy(zc), UTIL_OK);
    EXPECT_EQ(ledger.blocksLive(), 0);
    EXPECT_EQ(ledger.handlesLive(), 0);
}

// ---- Kernel calls that change nothing are left out --------------------------------------
//
// Through the import seam: how many kernel calls each side makes for a piece, and, step
// by step on one thread, the cases in which leaving out a zero-timeout take or a signal
// would lose a wake-up or leave a stale one behind.

const int kReaderSem = 0, kWriterSem = 1;  // the order in which a buffer makes them
const DWORD kShortWaitMs = 20;            // a wait that nothing may end early
const DWORD kWakeBoundMs = zvs::kWakeMs;  // a wait that a signal must end

// A buffer made under a ledger, which therefore knows its mutex and semaphores.
struct SeamRing {
    zvs::SeamLedger ledger;
    UTIL_ZC *zc = nullptr;
    explicit SeamRing(DWORD size)
    {
        EXPECT_TRUE(ledger.ok());
        EXPECT_EQ(ZvsUtilZCCreate(&zc, size, nullptr), UTIL_OK);
    }
    ~SeamRing() { ZvsUtilZCDestroy(zc); }
    operator UTIL_ZC *() const { return zc; }

    // The outcome of the latest wait with a timeout on `sem`, or WAIT_FAILED for none.
    DWORD LastWait(int sem) const
    {
        const std::vector<zvs::SemCall> &log = ledger.semCalls();
        for (auto at = log.rbegin(); at != log.rend(); ++at)
            if (at->kind == zvs::SYNC_SEM_WAIT && at->semaphore == sem)
                return at->result;
        return WAIT_FAILED;
    }
    int Count(zvs::SyncCall kind, int sem) const
    {
        int n = 0;
        for (const zvs::SemCall &call : ledger.semCalls())
            n += call.kind == kind && call.semaphore == sem;
        return n;
    }
};

enum Side { kWriter, kReader };

// One piece of one side: an extent call without limit and the commit of all it offered,
// or a put or a get. Adds the kernel calls it made to `calls`.
void Piece(SeamRing &zc, Side side, DWORD piece, bool copying, int &calls)
{
    std::vector<BYTE> bytes(piece);
    int before = zc.ledger.kernelCalls();
    if (copying && side == kWriter) {
        ASSERT_EQ(Put(zc, bytes.data(), piece, 0), UTIL_OK);
    } else if (copying) {
        DWORD total = 0;
        ASSERT_EQ(Get(zc, bytes.data(), piece, &total, nullptr), UTIL_OK);
        ASSERT_EQ(total, piece);
    } else if (side == kWriter) {
        Offer o = PutExtent(zc, piece, UTIL_WAIT_FOREVER);
        ASSERT_EQ(o.status, UTIL_OK);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, o.length, 0), UTIL_OK);
    } else {
        Offer o = GetExtent(zc, piece, UTIL_WAIT_FOREVER);
        ASSERT_EQ(o.status, UTIL_OK);
        ASSERT_EQ(ZvsUtilZCGetCommit(zc, o.length), UTIL_OK);
    }
    calls += zc.ledger.kernelCalls() - before;
}

TEST(ZeroCopyCalls, AStreamInWhichNobodyWaitsMakesAtMostFourCallsASidePerPiece)
{
    // A piece is one extent call and its commit: the lock taken and given back in each.
    const struct {
        const char *label;
        DWORD ring, piece;
        int ahead;  // pieces the writer commits before the reader takes them
        bool copying;
    } rows[] = {
        {"in place, piece by piece", 64, 16, 1, false},
        {"in place, the writer three pieces ahead", 64, 16, 3, false},
        {"in place, pieces cut at the end of storage", 100, 30, 1, false},
        {"in place, a ring of one byte", 1, 1, 1, false},
        {"put and get, two pieces ahead", 64, 16, 2, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        SeamRing zc(row.ring);
        int writerCalls = 0, readerCalls = 0, pieces = 0;
        for (int round = 0; round < 12; round++) {
            for (int i = 0; i < row.ahead; i++)
                ASSERT_NO_FATAL_FAILURE(Piece(zc, kWriter, row.piece, row.copying, writerCalls));
            for (int i = 0; i < row.ahead; i++)
                ASSERT_NO_FATAL_FAILURE(Piece(zc, kReader, row.piece, row.copying, readerCalls));
            pieces += row.ahead;
        }
        ASSERT_EQ(zc.ledger.calls(zvs::SYNC_SEM_WAIT), 0);  // nobody needed to wait
        EXPECT_LE(writerCalls, 4 * pieces);
        EXPECT_LE(readerCalls, 4 * pieces);
    }
}

// The calls of one side's pieces after a wait has ended, of that side or of the other:
// the first piece may still pay for the wake-up of the wait, a signal on one side (the
// waiter counts as waiting until its next extent call) and the zero-timeout take that
// drops it on the other; every later piece is counted.
struct AfterTheWait {
    int calls = 0, counted = 0, seen = 0;
    void Add(int pieceCalls)
    {
        if (seen++ > 0) {
            calls += pieceCalls;
            counted++;
        }
    }
};

TEST(ZeroCopyCalls, AfterEachSideHasWaitedOnceThePiecesCostFourCallsASideAgain)
{
    // First the reader waits once on an empty ring, then the writer on a full one. The
    // wait ends by the other side's piece, made through the seam just before the wait;
    // or it runs out of time, and the other side's next commit then leaves a wake-up that
    // no wait takes. After each wait the stream runs on without waiting. A side that
    // still counts the other as waiting, or its own semaphore as signalled, pays a signal
    // or a take on every piece from then on.
    const DWORD kRing = 64, kPiece = 16;
    const int kRounds = 8;
    const struct {
        const char *label;
        bool timesOut;
        bool copying;
    } rows[] = {
        {"in place, each wait ends by a signal", false, false},
        {"in place, each wait runs out of time", true, false},
        {"put and get, each wait ends by a signal", false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        SeamRing zc(kRing);
        for (Side waiter : {kReader, kWriter}) {
            SCOPED_TRACE(waiter == kReader ? "after the reader's wait" : "after the writer's wait");
            Side other = waiter == kReader ? kWriter : kReader;
            AfterTheWait tally[2];
            int ignored = 0;
            if (waiter == kWriter) {
                for (DWORD filled = 0; filled < kRing; filled += kPiece)
                    ASSERT_NO_FATAL_FAILURE(Piece(zc, kWriter, kPiece, row.copying, ignored));
            }
            if (row.timesOut) {
                Offer o = waiter == kReader ? GetExtent(zc, kPiece, kShortWaitMs) : PutExtent(zc, kPiece, kShortWaitMs);
                ASSERT_EQ(o.status, UTIL_OK);
                ASSERT_EQ(o.length, 0u);
                ASSERT_EQ(waiter == kReader ? ZvsUtilZCGetCommit(zc, 0) : ZvsUtilZCPutCommit(zc, 0, 0), UTIL_OK);
                ASSERT_EQ(zc.LastWait(waiter == kReader ? kReaderSem : kWriterSem), (DWORD)WAIT_TIMEOUT);
            } else {
                zc.ledger.BeforeNextWait([&] { Piece(zc, other, kPiece, row.copying, ignored); });
                ASSERT_NO_FATAL_FAILURE(Piece(zc, waiter, kPiece, row.copying, ignored));
                ASSERT_EQ(zc.LastWait(waiter == kReader ? kReaderSem : kWriterSem), (DWORD)WAIT_OBJECT_0);
            }
            int waits = zc.ledger.calls(zvs::SYNC_SEM_WAIT);
            for (int round = 0; round < kRounds; round++) {
                for (Side side : {other, waiter}) {
                    int calls = 0;
                    ASSERT_NO_FATAL_FAILURE(Piece(zc, side, kPiece, row.copying, calls));
                    tally[side].Add(calls);
                }
            }
            ASSERT_EQ(zc.ledger.calls(zvs::SYNC_SEM_WAIT), waits);  // nobody waited again
            EXPECT_LE(tally[kWriter].calls, 4 * tally[kWriter].counted) << "the writer's pieces";
            EXPECT_LE(tally[kReader].calls, 4 * tally[kReader].counted) << "the reader's pieces";
        }
    }
}

TEST(ZeroCopyCalls, ACommitAfterATimedOutWaitLeavesNoWakeUpForTheNextWait)
{
    // The side that timed out may still count as waiting, so the commit that meets its
    // old want signals; the next extent call must take that wake-up away and wait anew.
    {
        SCOPED_TRACE("reader");
        SeamRing zc(100);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 20, 0), UTIL_OK);
        EXPECT_EQ(GetExtent(zc, 50, kShortWaitMs).length, 20u);
        ASSERT_EQ(zc.LastWait(kReaderSem), (DWORD)WAIT_TIMEOUT);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 30, 0), UTIL_OK);  // 50 stored: the old want is met
        Offer o = GetExtent(zc, 60, kShortWaitMs);
        EXPECT_EQ(zc.LastWait(kReaderSem), (DWORD)WAIT_TIMEOUT);
        EXPECT_EQ(o.status, UTIL_OK);
        EXPECT_EQ(o.length, 50u);
    }
    {
        SCOPED_TRACE("writer");
        SeamRing zc(100);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 100, 0), UTIL_OK);  // full; the writer is at 0
        EXPECT_EQ(PutExtent(zc, 30, kShortWaitMs).length, 0u);
        ASSERT_EQ(zc.LastWait(kWriterSem), (DWORD)WAIT_TIMEOUT);
        ASSERT_EQ(ZvsUtilZCGetCommit(zc, 30), UTIL_OK);  // 30 free: the old want is met
        Offer o = PutExtent(zc, 40, kShortWaitMs);
        EXPECT_EQ(zc.LastWait(kWriterSem), (DWORD)WAIT_TIMEOUT);
        EXPECT_EQ(o.status, UTIL_OK);
        EXPECT_EQ(o.length, 30u);
    }
}

TEST(ZeroCopyCalls, AnAbortSignalsBothSidesAndAfterAResetNoWaitEndsEarly)
{
    const struct {
        const char *label;
        bool timedOutBefore;  // both sides waited and timed out before the abort
    } rows[] = {
        {"nobody waited", false},
        {"both sides timed out before", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        SeamRing zc(100);
        if (row.timedOutBefore) {
            ASSERT_EQ(ZvsUtilZCPutCommit(zc, 100, 0), UTIL_OK);
            EXPECT_EQ(PutExtent(zc, 10, kShortWaitMs).length, 0u);
            ASSERT_EQ(ZvsUtilZCGetCommit(zc, 100), UTIL_OK);
            EXPECT_EQ(GetExtent(zc, 10, kShortWaitMs).length, 0u);
        }
        int readerSignals = zc.Count(zvs::SYNC_SEM_SIGNAL, kReaderSem);
        int writerSignals = zc.Count(zvs::SYNC_SEM_SIGNAL, kWriterSem);
        ASSERT_EQ(ZvsUtilZCAbort(zc), UTIL_OK);
        EXPECT_EQ(zc.Count(zvs::SYNC_SEM_SIGNAL, kReaderSem), readerSignals + 1);
        EXPECT_EQ(zc.Count(zvs::SYNC_SEM_SIGNAL, kWriterSem), writerSignals + 1);
        ASSERT_EQ(ZvsUtilZCReset(zc), UTIL_OK);

        Offer o = GetExtent(zc, 10, kShortWaitMs);
        EXPECT_EQ(o.status, UTIL_OK);
        EXPECT_EQ(o.length, 0u);
        EXPECT_EQ(zc.LastWait(kReaderSem), (DWORD)WAIT_TIMEOUT);
        ASSERT_EQ(ZvsUtilZCPutCommit(zc, 100, 0), UTIL_OK);
        o = PutExtent(zc, 10, kShortWaitMs);
        EXPECT_EQ(o.status, UTIL_OK);
        EXPECT_EQ(o.length, 0u);
        EXPECT_EQ(zc.LastWait(kWriterSem), (DWORD)WAIT_TIMEOUT);
    }
}

TEST(ZeroCopyCalls, ACommitBetweenTheRecordedWantAndTheWaitEndsTheWait)
{
    // The commit comes after the extent call released the lock and before it waits:
    // the side has recorded its want but is not yet in the wait, and must be signalled.
    const struct {
        const char *label;
        bool reader;
        DWORD commit;
        WORD options;
        DWORD offered;
        WORD end;
    } rows[] = {
        {"reader, the commit meets the want", true, 30, 0, 50, 0},
        {"reader, the commit ends the stream", true, 0, UTIL_ZC_LAST, 20, UTIL_ZC_LAST},
        {"writer, the commit frees the room wanted", false, 30, 0, 30, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        SeamRing zc(100);
        Offer o;
        if (row.reader) {
            ASSERT_EQ(ZvsUtilZCPutCommit(zc, 20, 0), UTIL_OK);
            zc.ledger.BeforeNextWait([&] { ZvsUtilZCPutCommit(zc, row.commit, row.options); });
            o = GetExtent(zc, 50, kWakeBoundMs);
            EXPECT_EQ(o.end, row.end);
        } else {
            ASSERT_EQ(ZvsUtilZCPutCommit(zc, 100, 0), UTIL_OK);
            zc.ledger.BeforeNextWait([&] { ZvsUtilZCGetCommit(zc, row.commit); });
            o = PutExtent(zc, 30, kWakeBoundMs);
        }
        EXPECT_EQ(zc.LastWait(row.reader ? kReaderSem : kWriterSem), (DWORD)WAIT_OBJECT_0);
        EXPECT_EQ(o.status, UTIL_OK);
        EXPECT_EQ(o.length, row.offered);
    }
}

TEST(ZeroCopyCalls, AWakeUpGivenAfterAWaitEndedIsTakenAwayByTheNextCall)
{
    // Two commits reach the reader before its wait, so the second signal is refused;
    // the wait takes the first. A third commit comes the moment the wait has returned,
    // before the reader looks at anything: its wake-up is fresh, and the next call must
    // take it away rather than wait on it.
    SeamRing zc(100);
    ASSERT_EQ(ZvsUtilZCPutCommit(zc, 20, 0), UTIL_OK);
    zc.ledger.BeforeNextWait([&] {
        ZvsUtilZCPutCommit(zc, 30, 0);
        ZvsUtilZCPutCommit(zc, 10, 0);
    });
    zc.ledger.AfterNextWait([&] { ZvsUtilZCPutCommit(zc, 10, 0); });  // 70 stored
    Offer o = GetExtent(zc, 50, kWakeBoundMs);
    ASSERT_EQ(zc.LastWait(kReaderSem), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(o.length, 50u);
    ASSERT_EQ(ZvsUtilZCGetCommit(zc, 50), UTIL_OK);     // 20 left, from position 50
    o = GetExtent(zc, 50, kShortWaitMs);
    EXPECT_EQ(zc.LastWait(kReaderSem), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(o.length, 20u);
}

}  // namespace
