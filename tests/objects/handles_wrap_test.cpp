// White-box tests of the handle table. This program compiles the table's own sources
// into itself with test hooks: to reach the wrap of the counter at 0xFFFFFFFF without four
// billion calls, it sets the counter directly; to put another thread's change between two
// reads of a lookup without the lock, it runs that change from the hook the lookup calls
// after each read of a slot; to look a slot up between the two stores of a real change, it
// runs lookups on another thread from the hook the writer calls after each store.
// Everything else runs exactly as in the DLL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "testutil.h"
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

// A real change stopped after each store it makes to a slot: the hook calls atStore with
// the number of the store (counted from 1) while the writer waits in it, lock held.
struct Stepping {
    int stores;
    std::function<void(int store)> atStore;
};
Stepping stepping;

}  // namespace

void HandleLookupRead(const HandleSlot *)
{
    if (++interleaving.reads == interleaving.runAfter && !interleaving.ran) {
        interleaving.ran = true;
        interleaving.change();
    }
}

void HandleSlotStored(const HandleSlot *)
{
    stepping.stores++;
    if (stepping.atStore)
        stepping.atStore(stepping.stores);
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

// One lookup of a stepped change, with its result on the table before the change and
// after it, and the one other result a lookup beside it may give: a deletion stores the
// param 0 before the handle 0, so for a moment the handle is there with param 0.
struct SteppedLookup {
    Lookup lookup;
    DWORD value;
    DWORD before, after;
    std::optional<DWORD> between = std::nullopt;
};

const char *LookupName(Lookup lookup)
{
    return lookup == CHECK ? "check of" : "find of param";
}

TEST(HandleLookupRace, LookupsOnAnotherThreadBetweenTheStoresOfARealChange)
{
    // The writer is stopped after each of its two stores to the slot, and another thread
    // makes every lookup of the case while it waits there with the table's lock held. The
    // lookups take no lock, so they end; each gives its result on the table before the
    // change or after it (or a deleted handle with param 0), never a handle with a param
    // it did not have, nor a handle whose param is still on its way. Handle 0 lives in
    // no slot: slot (0 - 1) mod capacity, the last slot of a table of 2^n slots and slot
    // 3 of one of 6, is the one it must not match while an issue is half-way through it.
    enum class Change { kIssue, kDelete };
    // A few lookups that take no lock end at once; this bound only tells a wait.
    const DWORD kLookupsMs = 5000;
    const struct Case {
        const char *label;
        WORD size;
        std::vector<DWORD> params;  // issued in order first: handles 1, 2, ...
        DWORD freed;                // a handle deleted before the change, or 0
        Change change;
        DWORD value;   // the param issued, or the handle deleted
        DWORD result;  // what the change returns
        std::vector<SteppedLookup> lookups;
    } kCases[] = {
        {"issue into the last slot",
         4, {101, 102, 103}, 0, Change::kIssue, 104, 4,
         {{CHECK, 4, 0, 104}, {CHECK, 0, 0, 0}, {BY_PARAM, 104, 0, 4}, {BY_PARAM, 0, 0, 0}}},
        {"issue into slot 3 of a table of 6, which handle 0 maps to",
         6, {101, 102, 103}, 0, Change::kIssue, 104, 4,
         {{CHECK, 4, 0, 104}, {CHECK, 0, 0, 0}, {BY_PARAM, 104, 0, 4}, {BY_PARAM, 0, 0, 0}}},
        // Slot 1 lies below slot 3, whose handle 4 has the param being issued.
        {"issue into a freed slot below a handle of the same param",
         4, {101, 102, 103, 555}, 2, Change::kIssue, 555, 6,
         {{CHECK, 6, 0, 555}, {CHECK, 2, 0, 0}, {BY_PARAM, 555, 4, 6}, {BY_PARAM, 0, 0, 0}}},
        {"deletion in the last slot",
         4, {101, 102, 103, 104}, 0, Change::kDelete, 4, 104,
         {{CHECK, 4, 104, 0}, {CHECK, 0, 0, 0}, {BY_PARAM, 104, 4, 0}, {BY_PARAM, 0, 0, 0, 4}}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(ZvsUtilInitializeHandleFuncs(c.size), 1);
        for (size_t i = 0; i < c.params.size(); i++)
            ASSERT_EQ(ZvsUtilNewHandle(c.params[i]), i + 1);
        if (c.freed != 0) {
            ASSERT_EQ(ZvsUtilDeleteHandle(c.freed), c.params[c.freed - 1]);
        }
        for (const SteppedLookup &l : c.lookups)
            EXPECT_EQ(RunLookup(l.lookup, l.value), l.before) << "before: " << LookupName(l.lookup) << " " << l.value;

        // Lookups that did not end while the writer held the lock are waited for again
        // once it has let go, before their results go out of scope; the stores after
        // that run no more lookups.
        std::unique_ptr<zvs::CallOnThread> stuck;
        std::vector<DWORD> results(c.lookups.size());
        stepping = Stepping{0, [&](int store) {
            if (stuck)
                return;
            std::fill(results.begin(), results.end(), 0xBAD0BAD0u);
            auto lookups = std::make_unique<zvs::CallOnThread>([&] {
                for (size_t i = 0; i < c.lookups.size(); i++)
                    results[i] = RunLookup(c.lookups[i].lookup, c.lookups[i].value);
            });
            EXPECT_TRUE(lookups->started());
            if (!lookups->EndsWithin(kLookupsMs)) {
                ADD_FAILURE() << "after store " << store << " the lookups on another thread did not end: they "
                              << "wait for the lock that the writer holds";
                stuck = std::move(lookups);
                return;
            }
            for (size_t i = 0; i < c.lookups.size(); i++) {
                const SteppedLookup &l = c.lookups[i];
                EXPECT_TRUE(results[i] == l.before || results[i] == l.after || results[i] == l.between)
                    << "after store " << store << ": " << LookupName(l.lookup) << " " << l.value << " gave "
                    << results[i] << ", before " << l.before << ", after " << l.after;
            }
        }};
        DWORD result = c.change == Change::kIssue ? ZvsUtilNewHandle(c.value) : ZvsUtilDeleteHandle(c.value);
        int stores = stepping.stores;
        stepping = Stepping{};
        if (stuck) {
            stuck.reset();
            ZvsUtilShutdownHandleFuncs();
            return;  // every other case would wait in the same way
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stores, 2) << "the stores of the change to its slot";
        for (const SteppedLookup &l : c.lookups)
            EXPECT_EQ(RunLookup(l.lookup, l.value), l.after) << "after: " << LookupName(l.lookup) << " " << l.value;
        ZvsUtilShutdownHandleFuncs();
    }
}

}  // namespace
