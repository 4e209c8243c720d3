// The zero-copy buffer under load: long streams from one writer thread to one reader
// thread through rings of several sizes, in place and through put/get, with random
// wants and commits; and abort racing with a waiting reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "testutil.h"
#include "zvsutil.h"

namespace {

const DWORD kMiB = 1024 * 1024;
// A stream that has not finished in this time counts as stuck: the test then aborts
// the buffer, which releases both threads, and fails.
const DWORD kStreamLimitMs = 90000;
// A stream in which neither side has finished a piece for this long has stalled: each
// side finishes a piece every few tens of microseconds, so only a lost wake-up stops
// both. The test then fails within seconds and aborts the buffer, whatever the volume.
const DWORD kStallMs = zvs::kWakeMs;

// The byte at stream position `pos`: a hash of the position, so that a byte lost,
// doubled or moved anywhere in the stream shows up at once.
inline BYTE PatternAt(DWORDLONG pos)
{
    return (BYTE)(((DWORD)pos * 0x9E3779B1u) >> 24 ^ (DWORD)(pos >> 32));
}

// A small generator of our own, so that every run of a row draws the same numbers.
struct Random {
    DWORD state;
    explicit Random(DWORD seed) : state(seed ? seed : 1) {}
    DWORD Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // 1..limit
    DWORD Upto(DWORD limit) { return limit ? 1 + Next() % limit : 0; }
};

struct Side {
    // What one thread saw; checked by the main thread after both ended.
    DWORDLONG bytes = 0;
    DWORDLONG pieces = 0;
    DWORD failures = 0;     // wrong status, wrong offer or wrong byte
    DWORDLONG firstBad = ~0ull;
    bool sawEnd = false;
    bool endEarly = false;  // the end word came before the last byte
    volatile LONG inCall = 0;  // inside an extent call, a put or a get, which may wait
    char what[160] = "";
    void Fail(DWORDLONG at, const char *text)
    {
        if (failures++ == 0) {
            firstBad = at;
            lstrcpynA(what, text, sizeof(what));
        }
    }
};

struct Stream {
    UTIL_ZC *zc;
    DWORD ring;
    DWORDLONG total;
    bool inPlace;
    DWORD seed;
    Side writer, reader;
    volatile LONG pieces;  // pieces finished by either side, for the watch on stalls
};

// Marks a side as inside a call that may wait, for the report of a stalled stream, and
// counts the piece once the call has returned.
template <typename Call> auto TrackCall(Stream *s, Side &side, Call call)
{
    side.inCall = 1;
    auto result = call();
    side.inCall = 0;
    InterlockedIncrement(&s->pieces);
    return result;
}

// Longest want or piece drawn: up to twice the ring, so that wants beyond the end of
// storage and beyond the whole ring occur, but bounded for the big rings.
DWORD MaxPiece(DWORD ring)
{
    DWORD twice = ring * 2;
    return twice < 256 * 1024 ? twice : 256 * 1024;
}

DWORD WINAPI WriteInPlace(void *param)
{
    Stream *s = (Stream *)param;
    Random random(s->seed);
    DWORDLONG pos = 0;
    while (pos < s->total) {
        DWORDLONG left = s->total - pos;
        DWORD want = random.Upto(MaxPiece(s->ring));
        BYTE *room = nullptr;
        DWORD offered = 0;
        WORD status = TrackCall(s, s->writer, [&] {
            return ZvsUtilZCPutExtent(s->zc, (void **)&room, &offered, want, UTIL_WAIT_FOREVER);
        });
        if (status != UTIL_OK) {
            s->writer.Fail(pos, "put-extent status");
            return 1;
        }
        // One writer, one reader, no time limit: the offer is the want, cut at the end
        // of storage.
        DWORD toEnd = s->ring - (DWORD)(pos % s->ring);
        if (offered != (want < toEnd ? want : toEnd))
            s->writer.Fail(pos, "put offer is not the want");
        DWORD amount = offered ? random.Next() % (offered + 1) : 0;  // 0..offered
        if (amount > left)
            amount = (DWORD)left;
        for (DWORD i = 0; i < amount; i++)
            room[i] = PatternAt(pos + i);
        pos += amount;
        WORD options = pos == s->total ? UTIL_ZC_LAST : 0;
        if (ZvsUtilZCPutCommit(s->zc, amount, options) != UTIL_OK)
            s->writer.Fail(pos, "put-commit status");
        s->writer.pieces++;
    }
    s->writer.bytes = pos;
    return 0;
}

// Books one piece on the reader's side; true when the reader is done: the end came,
// or something went wrong already.
bool ReaderDone(Stream *s, DWORDLONG pos, WORD end)
{
    s->reader.pieces++;
    s->reader.bytes = pos;
    if (end == UTIL_ZC_LAST)
        s->reader.sawEnd = true;
    return end == UTIL_ZC_LAST || s->reader.failures > 0 || pos > s->total;
}

DWORD WINAPI ReadInPlace(void *param)
{
    Stream *s = (Stream *)param;
    Random random(s->seed * 7 + 3);
    DWORDLONG pos = 0;
    for (;;) {
        DWORD want = random.Upto(MaxPiece(s->ring));
        BYTE *data = nullptr;
        DWORD offered = 0;
        WORD end = 0xFFFF;
        WORD status = TrackCall(s, s->reader, [&] {
            return ZvsUtilZCGetExtent(s->zc, (void **)&data, &offered, want, UTIL_WAIT_FOREVER, &end);
        });
        if (status != UTIL_OK) {
            s->reader.Fail(pos, "get-extent status");
            return 1;
        }
        DWORD toEnd = s->ring - (DWORD)(pos % s->ring);
        DWORD expect = want < toEnd ? want : toEnd;
        if (end == UTIL_ZC_LAST) {
            if (pos + offered != s->total)
                s->reader.endEarly = true;
        } else if (end != 0 || offered != expect) {
            s->reader.Fail(pos, "get offer is not the want");
        }
        for (DWORD i = 0; i < offered; i++) {
            if (data[i] != PatternAt(pos + i)) {
                s->reader.Fail(pos + i, "wrong byte");
                break;
            }
        }
        // Commit all of the last offer, so that the loop ends; otherwise 0..offered.
        DWORD amount = end == UTIL_ZC_LAST ? offered : (offered ? random.Next() % (offered + 1) : 0);
        if (ZvsUtilZCGetCommit(s->zc, amount) != UTIL_OK)
            s->reader.Fail(pos, "get-commit status");
        pos += amount;
        if (ReaderDone(s, pos, end))
            return 0;
    }
}

// Put and get: pieces of random lengths copied through a staging block.
DWORD WINAPI WriteCopying(void *param)
{
    Stream *s = (Stream *)param;
    Random random(s->seed);
    std::vector<BYTE> block(MaxPiece(s->ring));
    DWORDLONG pos = 0;
    while (pos < s->total) {
        DWORDLONG left = s->total - pos;
        DWORD length = random.Upto((DWORD)block.size());
        if (length > left)
            length = (DWORD)left;
        for (DWORD i = 0; i < length; i++)
            block[i] = PatternAt(pos + i);
        pos += length;
        WORD status = TrackCall(s, s->writer, [&] {
            return ZvsUtilZCPut(s->zc, block.data(), length, pos == s->total ? UTIL_ZC_LAST : 0);
        });
        if (status != UTIL_OK) {
            s->writer.Fail(pos, "put status");
            return 1;
        }
        s->writer.pieces++;
    }
    s->writer.bytes = pos;
    return 0;
}

DWORD WINAPI ReadCopying(void *param)
{
    Stream *s = (Stream *)param;
    Random random(s->seed * 7 + 3);
    std::vector<BYTE> block(MaxPiece(s->ring));
    DWORDLONG pos = 0;
    for (;;) {
        DWORD length = random.Upto((DWORD)block.size());
        DWORD total = 0xFFFFFFFF;
        WORD end = 0xFFFF;
        WORD status = TrackCall(s, s->reader, [&] { return ZvsUtilZCGet(s->zc, block.data(), length, &total, &end); });
        if (status != UTIL_OK) {
            s->reader.Fail(pos, "get status");
            return 1;
        }
        // Fewer bytes than asked for come only at the end.
        if (end == UTIL_ZC_LAST ? pos + total != s->total : total != length)
            s->reader.Fail(pos, "get total");
        for (DWORD i = 0; i < total; i++) {
            if (block[i] != PatternAt(pos + i)) {
                s->reader.Fail(pos + i, "wrong byte");
                break;
            }
        }
        pos += total;
        if (ReaderDone(s, pos, end))
            return 0;
    }
}

struct Row {
    DWORD ring;
    DWORDLONG bytes;
    bool inPlace;
};

// Streams one row and returns the elapsed milliseconds; the figures are printed.
DWORD RunStream(const Row &row, DWORD seed)
{
    Stream s;
    s.pieces = 0;
    s.ring = row.ring;
    s.total = row.bytes;
    s.inPlace = row.inPlace;
    s.seed = seed;
    EXPECT_EQ(ZvsUtilZCCreate(&s.zc, row.ring, nullptr), UTIL_OK);
    if (!s.zc)
        return 0;
    DWORD start = GetTickCount();
    HANDLE threads[2] = {
        ZvsUtilThreadCreate(row.inPlace ? WriteInPlace : WriteCopying, &s),
        ZvsUtilThreadCreate(row.inPlace ? ReadInPlace : ReadCopying, &s),
    };
    EXPECT_NE(threads[0], nullptr);
    EXPECT_NE(threads[1], nullptr);
    zvs::Progress watched = zvs::WaitWhileMoving(2, threads, TRUE, &s.pieces, kStallMs, kStreamLimitMs);
    DWORD elapsed = GetTickCount() - start;
    if (watched != zvs::Progress::kDone) {
        bool stalled = watched == zvs::Progress::kStalled;
        ADD_FAILURE() << "stream stuck after " << elapsed << " ms"
                      << (stalled ? ", with no piece for the last " : ", its limit being ")
                      << (stalled ? kStallMs : kStreamLimitMs) << " ms: writer at "
                      << s.writer.pieces << " pieces" << (s.writer.inCall ? ", not woken from its put" : "")
                      << ", reader at " << s.reader.pieces << (s.reader.inCall ? ", not woken from its get" : "")
                      << ", count " << ZvsUtilZCCount(s.zc);
        ZvsUtilZCAbort(s.zc);
        WaitForMultipleObjects(2, threads, TRUE, zvs::kWakeMs);
    }
    ZvsUtilThreadDestroy(threads[0]);
    ZvsUtilThreadDestroy(threads[1]);

    double mib = (double)row.bytes / kMiB;
    printf("  ring %7lu  %-8s %8.2f MiB  %7lu ms  %8.2f MiB/s  %9llu/%llu pieces\n", (unsigned long)row.ring,
           row.inPlace ? "in place" : "put/get", mib, (unsigned long)elapsed,
           elapsed ? mib * 1000.0 / elapsed : 0.0, (unsigned long long)s.writer.pieces,
           (unsigned long long)s.reader.pieces);
    EXPECT_EQ(s.writer.failures, 0u) << s.writer.what << " at " << s.writer.firstBad;
    EXPECT_EQ(s.reader.failures, 0u) << s.reader.what << " at " << s.reader.firstBad;
    EXPECT_EQ(s.writer.bytes, row.bytes);
    EXPECT_EQ(s.reader.bytes, row.bytes);
    EXPECT_TRUE(s.reader.sawEnd);
    EXPECT_FALSE(s.reader.endEarly);
    EXPECT_EQ(ZvsUtilZCCount(s.zc), 0u);
    ZvsUtilZCDestroy(s.zc);
    return elapsed;
}

TEST(ZeroCopyLoad, StreamsArriveWholeAndInOrderThroughRingsOfSeveralSizes)
{
    // Volumes per ring: under Wine every take, release and signal is a round trip to
    // the wine server (some tens of microseconds), and the tiny rings move one or a few
    // bytes per round trip, so they carry tens of KiB while the large rings carry the
    // bulk: 256 MiB through the 64 KiB and 1 MiB rings, more than 400 MiB in all.
    const Row kRows[] = {
        {1, 8 * 1024, true},
        {1, 16 * 1024, false},
        {7, 48 * 1024, true},
        {7, 96 * 1024, false},
        {4096, 4 * kMiB, true},
        {4096, 16 * kMiB, false},
        {65536, 64 * kMiB, true},
        {65536, 64 * kMiB, false},
        {1024 * 1024, 128 * kMiB, true},
        {1024 * 1024, 128 * kMiB, false},
    };
    DWORDLONG carried = 0;
    DWORD seed = 12345;
    for (const Row &row : kRows) {
        SCOPED_TRACE(testing::Message() << "ring " << row.ring << (row.inPlace ? " in place" : " put/get"));
        RunStream(row, seed++);
        carried += row.bytes;
        if (HasFailure())
            break;
    }
    printf("  carried %.2f MiB in all\n", (double)carried / kMiB);
    EXPECT_GE(carried, 256ull * kMiB);
}

// ---- Abort racing with waiting sides ---------------------------------------------------

using zvs::kHandshakeMs;

struct Waiter {
    UTIL_ZC *zc;
    bool writer;
    HANDLE ready;
    WORD status;
};

DWORD WINAPI WaitInExtent(void *param)
{
    Waiter *w = (Waiter *)param;
    void *at = nullptr;
    DWORD length = 0;
    WORD end = 0;
    SetEvent(w->ready);
    DWORD size = ZvsUtilZCSize(w->zc);
    w->status = w->writer ? ZvsUtilZCPutExtent(w->zc, &at, &length, size, UTIL_WAIT_FOREVER)
                          : ZvsUtilZCGetExtent(w->zc, &at, &length, size, UTIL_WAIT_FOREVER, &end);
    return 0;
}

TEST(ZeroCopyLoad, AbortWakesAWaitingReaderAndAWaitingWriterEveryTime)
{
    // One reader waits on an empty buffer, one writer on a full one (a single buffer
    // never has both sides blocked at once). The aborts come at once after the threads
    // have started, so they race with the threads' way into their waits, or, in every
    // fourth round, once both threads have stayed blocked for a while.
    const DWORD kRounds = 200, kSize = 16;
    UTIL_ZC *empty = nullptr, *full = nullptr;
    ASSERT_EQ(ZvsUtilZCCreate(&empty, kSize, nullptr), UTIL_OK);
    ASSERT_EQ(ZvsUtilZCCreate(&full, kSize, nullptr), UTIL_OK);
    Random random(99);
    DWORD woken = 0, settled = 0;
    for (DWORD round = 0; round < kRounds && !HasFailure(); round++) {
        SCOPED_TRACE(round);
        ZvsUtilZCReset(empty);
        ZvsUtilZCReset(full);
        void *room;
        DWORD length;
        ASSERT_EQ(ZvsUtilZCPutExtent(full, &room, &length, kSize, 0), UTIL_OK);
        ASSERT_EQ(ZvsUtilZCPutCommit(full, kSize, 0), UTIL_OK);

        Waiter reader = {empty, false, CreateEventA(NULL, TRUE, FALSE, NULL), 0xFFFF};
        Waiter writer = {full, true, CreateEventA(NULL, TRUE, FALSE, NULL), 0xFFFF};
        HANDLE threads[2] = {ZvsUtilThreadCreate(WaitInExtent, &reader), ZvsUtilThreadCreate(WaitInExtent, &writer)};
        ASSERT_NE(threads[0], nullptr);
        ASSERT_NE(threads[1], nullptr);
        HANDLE ready[2] = {reader.ready, writer.ready};
        ASSERT_EQ(WaitForMultipleObjects(2, ready, TRUE, kHandshakeMs), WAIT_OBJECT_0);
        if (round % 4 == 3) {
            // Neither may finish on its own: each waits without limit for what never comes.
            EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, 20), (DWORD)WAIT_TIMEOUT);
            settled++;
        }
        bool readerFirst = random.Next() & 1;
        ZvsUtilZCAbort(readerFirst ? empty : full);
        ZvsUtilZCAbort(readerFirst ? full : empty);
        EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, zvs::kWakeMs), WAIT_OBJECT_0)
            << "the abort did not wake the waiting reader and writer";
        EXPECT_EQ(reader.status, UTIL_ERR_SYSTEM);
        EXPECT_EQ(writer.status, UTIL_ERR_SYSTEM);
        woken += (reader.status == UTIL_ERR_SYSTEM) + (writer.status == UTIL_ERR_SYSTEM);
        for (HANDLE h : threads)
            ZvsUtilThreadDestroy(h);
        CloseHandle(reader.ready);
        CloseHandle(writer.ready);
    }
    printf("  %lu rounds (%lu after both sides had settled): %lu of %lu waiters woke with 6\n",
           (unsigned long)kRounds, (unsigned long)settled, (unsigned long)woken, (unsigned long)(2 * kRounds));
    EXPECT_EQ(woken, 2 * kRounds);
    ZvsUtilZCDestroy(empty);
    ZvsUtilZCDestroy(full);
}

struct Endless {
    UTIL_ZC *zc;
    DWORDLONG threshold;  // the reader sets `reached` once it has this many bytes
    HANDLE reached;
    WORD writerStatus, readerStatus;
    DWORDLONG written, read;
    bool wrongByte;
    DWORD seed;
    volatile LONG pieces;  // pieces finished by either side, for the watch on stalls
};

DWORD WINAPI WriteUntilStopped(void *param)
{
    Endless *e = (Endless *)param;
    Random random(e->seed);
    for (;;) {
        BYTE *room;
        DWORD offered;
        WORD status = ZvsUtilZCPutExtent(e->zc, (void **)&room, &offered, random.Upto(16), UTIL_WAIT_FOREVER);
        if (status != UTIL_OK) {
            e->writerStatus = status;
            return 0;
        }
        for (DWORD i = 0; i < offered; i++)
            room[i] = PatternAt(e->written + i);
        ZvsUtilZCPutCommit(e->zc, offered, 0);
        e->written += offered;
        InterlockedIncrement(&e->pieces);
    }
}

DWORD WINAPI ReadUntilStopped(void *param)
{
    Endless *e = (Endless *)param;
    Random random(e->seed + 1);
    for (;;) {
        BYTE *data;
        DWORD offered;
        WORD end;
        WORD status = ZvsUtilZCGetExtent(e->zc, (void **)&data, &offered, random.Upto(16), UTIL_WAIT_FOREVER, &end);
        if (status != UTIL_OK) {
            e->readerStatus = status;
            return 0;
        }
        for (DWORD i = 0; i < offered; i++)
            e->wrongByte |= data[i] != PatternAt(e->read + i);
        ZvsUtilZCGetCommit(e->zc, offered);
        e->read += offered;
        InterlockedIncrement(&e->pieces);
        if (e->read >= e->threshold)
            SetEvent(e->reached);
    }
}

TEST(ZeroCopyLoad, AbortInTheMiddleOfAStreamStopsBothSides)
{
    // A live stream through rings of 1 to 7 bytes, where both sides keep waiting for
    // each other; the abort comes at a random point and must stop both, every time.
    const DWORD kRounds = 60;
    Random random(7);
    DWORD stopped = 0;
    for (DWORD round = 0; round < kRounds && !HasFailure(); round++) {
        SCOPED_TRACE(round);
        Endless e = {};
        e.threshold = random.Upto(400);
        e.reached = CreateEventA(NULL, TRUE, FALSE, NULL);
        e.writerStatus = e.readerStatus = 0xFFFF;
        e.seed = round + 1;
        ASSERT_EQ(ZvsUtilZCCreate(&e.zc, 1 + round % 7, nullptr), UTIL_OK);
        HANDLE threads[2] = {ZvsUtilThreadCreate(WriteUntilStopped, &e), ZvsUtilThreadCreate(ReadUntilStopped, &e)};
        // A stream that stalls before the threshold has lost a wake-up; the abort below
        // is then what lets both sides go.
        EXPECT_TRUE(zvs::WaitWhileMoving(1, &e.reached, TRUE, &e.pieces, kStallMs, kStreamLimitMs) ==
                    zvs::Progress::kDone)
            << "the stream stalled before the reader had " << e.threshold << " bytes: " << e.read << " read, "
            << e.written << " written";
        ZvsUtilZCAbort(e.zc);
        ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, zvs::kWakeMs), WAIT_OBJECT_0)
            << "the abort did not stop both sides";
        EXPECT_EQ(e.writerStatus, UTIL_ERR_SYSTEM);
        EXPECT_EQ(e.readerStatus, UTIL_ERR_SYSTEM);
        EXPECT_FALSE(e.wrongByte);
        EXPECT_LE(e.read, e.written);
        stopped += e.writerStatus == UTIL_ERR_SYSTEM && e.readerStatus == UTIL_ERR_SYSTEM;
        for (HANDLE h : threads)
            ZvsUtilThreadDestroy(h);
        CloseHandle(e.reached);
        ZvsUtilZCDestroy(e.zc);
    }
    printf("  %lu of %lu aborted streams stopped both sides with 6\n", (unsigned long)stopped,
           (unsigned long)kRounds);
    EXPECT_EQ(stopped, kRounds);
}

}  // namespace
