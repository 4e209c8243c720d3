// The wrap of the handle counter at 0xFFFFFFFF. Four billion calls would take too long,
// so this program compiles the table's own sources into itself and sets the counter
// directly; everything else runs exactly as in the DLL.
#include <gtest/gtest.h>

#include "zvsutil.h"

extern "C" void SetHandleCounter(DWORD counter);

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
    const WrapCase cases[] = {
        {"slot 0 free", 0, false, 0xFFFFFFFEu, {0xFFFFFFFFu, 1, 2}},
        {"slot 0 taken", 0, true, 0xFFFFFFFEu, {0xFFFFFFFFu, 2, 3}},
        {"counter at the last value", 0, false, 0xFFFFFFFFu, {1, 2, 3}},
        {"counter at the last value, slot 0 taken", 0, true, 0xFFFFFFFFu, {2, 3, 4}},
        {"capacity that does not divide 2^32", 6000, false, 0xFFFFFFFDu, {0xFFFFFFFEu, 0xFFFFFFFFu, 1}},
        {"one slot", 1, false, 0xFFFFFFFEu, {0xFFFFFFFFu, 0, 0}},
    };
    for (const WrapCase &c : cases) {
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

}  // namespace
