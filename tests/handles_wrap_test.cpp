// White-box tests of the handle table. This program compiles the table's own sources
// into itself with test hooks: to reach the wrap of the counter at 0xFFFFFFFF without four
// billion calls, it sets the counter directly; to put another thread's change between two
// reads of a lookup without the lock, it runs that change from the hook the lookup calls
// after each read of a slot. Everything else runs exactly as in the DLL.
#include <gtest/gtest.h>

#include "zvsutil.h"

#include "handle_core.h"
void SetHandleCounter(DWORD counter);
HandleSlot *GetHandleSlots(void);

namespace {

// A change of the table made "by another thread" in the middle of a lookup: the hook
// runs it once, after the lookup's read numbered runAfter (counted from 1; 0 never).
struct Interleaving {
    int reads;
    int runAfter;
    bool ran;
    void (*change)();
};
Interleaving interleaving;

}  // namespace

void HandleLookupRead(const HandleSlot *)
{
    if (++interleaving.reads == interleaving.runAfter && !interleaving.ran) {
        interleaving.ran = true;
        interleaving.change();
    }
}

namespace {

struct WrapCase {
    const char *label;
    WORD size;
    bool slotZeroTaken;  // handle 1 issued before the counter is moved
    DWORD counter;
    DWORD expected[3];  // the next three handles
};

TEST(HandleWrap, CounterWrapsPastZero)
{
    const WrapCase kCases[] = {
        {"slot 0 free", 0, false, 0xFFFFFFFEu, {0xFFFFFFFFu, 1, 2}},
        {"slot 0 taken", 0, true, 0xFFFFFFFEu, {0xFFFFFFFFu, 2, 3}},
        {"counter at the last value", 0, false, 0xFFFFFFFFu, {1, 2, 3}},
        {"counter at the last value, slot 0 taken", 0, true, 0xFFFFFFFFu, {2, 3, 4}},
        {"capacity that does not divide 2^32", 6000, false, 0xFFFFFFFDu, {0xFFFFFFFEu, 0xFFFFFFFFu, 1}},
        {"one slot", 1, false, 0xFFFFFFFEu, {0xFFFFFFFFu, 0, 0}},
    };
    for (const WrapCase &c : kCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(c.size), 1);
        if (c.slotZeroTaken) {
            ASSERT_EQ(ZvsUtilNewHandle(99), 1u);
        }
        SetHandleCounter(c.counter);
        for (int i = 0; i < 3; i++) {
            DWORD param = 500 + i;
            DWORD h = ZvsUtilNewHandle(param);
            EXPECT_EQ(h, c.expected[i]) << "issue " << i;
            if (h != 0) {
                EXPECT_EQ(ZvsUtilCheckHandle(h), param);
            }
        }
        // The handle 0xFFFFFFFF is found in its slot and deleted like any other.
        if (c.expected[0] == 0xFFFFFFFFu) {
            EXPECT_EQ(ZvsUtilDeleteHandle(0xFFFFFFFFu), 500u);
            EXPECT_EQ(ZvsUtilCheckHandle(0xFFFFFFFFu), 0u);
        }
        if (c.slotZeroTaken) {
            EXPECT_EQ(ZvsUtilCheckHandle(1), 99u);
        }
        ZvsUtilShutdownHandleFuncs();
    }
}

TEST(HandleWrap, FullTableNeverIssuesZeroAcrossTheWrap)
{
    // With every slot but one taken, the search runs across the wrap to the last free
    // slot, skipping the counter value 0xFFFFFFFF and never yielding 0.
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(8), 1);
    for (DWORD i = 1; i <= 8; i++)
        ASSERT_EQ(ZvsUtilNewHandle(i), i);
    ASSERT_EQ(ZvsUtilDeleteHandle(3), 3u);  // slot 2 free
    SetHandleCounter(0xFFFFFFFCu);          // probes slots 4, 5, 6, then wraps to 0, 1, 2
    DWORD h = ZvsUtilNewHandle(33);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(ZvsUtilCheckHandle(3), 33u);
    EXPECT_EQ(ZvsUtilNewHandle(34), 0u);
    ZvsUtilShutdownHandleFuncs();
}

// A four-slot table holding handles 1 to 4 with params 101 to 104; handle 3 lives in
// slot 2, below slot 3 and above slots 0 and 1, so a lookup by param reads other slots
// before and after it.
void MakeFullTable()
{
    ASSERT_EQ(ZvsUtilInitializeHandleFuncs(4), 1);
    for (DWORD h = 1; h <= 4; h++)
        ASSERT_EQ(ZvsUtilNewHandle(100 + h), h);
}

// The changes another thread may make to slot 2. A new issue there gets handle 7: the
// candidates 5 and 6 find slots 0 and 1 taken.
void DeleteThree()
{
    EXPECT_EQ(ZvsUtilDeleteHandle(3), 103u);
}
void ReissueWithAnotherParam()
{
    DeleteThree();
    EXPECT_EQ(ZvsUtilNewHandle(900), 7u);
}
void ReissueWithTheSameParam()
{
    DeleteThree();
    EXPECT_EQ(ZvsUtilNewHandle(103), 7u);
}

enum Lookup { CHECK, BY_PARAM };

DWORD RunLookup(Lookup lookup, DWORD value)
{
    return lookup == CHECK ? ZvsUtilCheckHandle(value) : ZvsUtilGetHandleByParam(value);
}

TEST(HandleLookupRace, OneStateOfTheSlotAtEveryPointOfTheLookup)
{
    // The change runs after the first read of the lookup, then after the second, and so
    // on, until the lookup ends before its turn: every point between two reads that the
    // lookup has in this build. Wherever it falls, the result is the lookup's result on
    // the table before the change or on the table after it, never a handle paired with
    // another handle's param.
    const struct Case {
        const char *label;
        Lookup lookup;
        DWORD value;
        void (*change)();
        DWORD before, after;
    } kCases[] = {
        {"check of a handle being deleted", CHECK, 3, DeleteThree, 103, 0},
        {"check of a handle whose slot is reissued", CHECK, 3, ReissueWithAnotherParam, 103, 0},
        {"check of the handle being issued", CHECK, 7, ReissueWithAnotherParam, 0, 900},
        {"find of a param being deleted", BY_PARAM, 103, DeleteThree, 3, 0},
        {"find of a param whose slot is reissued", BY_PARAM, 103, ReissueWithAnotherParam, 3, 0},
        {"find of a param reissued in the same slot", BY_PARAM, 103, ReissueWithTheSameParam, 3, 7},
        {"find of the param being issued", BY_PARAM, 900, ReissueWithAnotherParam, 0, 7},
        {"find of a param above the slot reissued", BY_PARAM, 104, ReissueWithAnotherParam, 4, 4},
    };
    const int kMostReads = 64;  // far more than a lookup of four slots makes
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        int points = 0;
        for (int runAfter = 1; runAfter <= kMostReads; runAfter++) {
            MakeFullTable();
            interleaving = Interleaving{0, runAfter, false, c.change};
            DWORD result = RunLookup(c.lookup, c.value);
            bool ran = interleaving.ran;
            interleaving.runAfter = 0;
            ZvsUtilShutdownHandleFuncs();
            if (!ran)
                break;
            points++;
            EXPECT_TRUE(result == c.before || result == c.after)
                << "change after read " << runAfter << ": result " << result << ", before "
                << c.before << ", after " << c.after;
        }
        EXPECT_GT(points, 0) << "the lookup read no slot";
        EXPECT_LT(points, kMostReads) << "the lookup did not end";
    }
}

TEST(HandleLookupRace, SlotLeftBetweenAWritersTwoStores)
{
    // A writer stores the param before the handle: an issue leaves a slot with the new
    // param and handle 0 for a moment, a deletion leaves the handle with param 0. A
    // lookup that runs then treats the slot as it was before the change (an issue) or
    // after it (a deletion). Slot 0 is caught half-way; slot 1 holds handle 2, param 55.
    const struct Case {
        const char *label;
        HandleSlot slot0;
        Lookup lookup;
        DWORD value;
        DWORD expected;
    } kCases[] = {
        {"issue half-way: find of its param passes the still free slot", {0, 55}, BY_PARAM, 55, 2},
        {"issue half-way: its handle is not there yet", {0, 55}, CHECK, 1, 0},
        {"deletion half-way: find of its old param passes the slot", {1, 0}, BY_PARAM, 55, 2},
        {"deletion half-way: check of its handle gives 0", {1, 0}, CHECK, 1, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(4), 1);
        ASSERT_EQ(ZvsUtilNewHandle(55), 1u);
        ASSERT_EQ(ZvsUtilNewHandle(55), 2u);
        HandleSlot *slots = GetHandleSlots();
        slots[0].param = c.slot0.param;
        slots[0].handle = c.slot0.handle;
        EXPECT_EQ(RunLookup(c.lookup, c.value), c.expected);
        ZvsUtilShutdownHandleFuncs();
    }
}

}  // namespace
