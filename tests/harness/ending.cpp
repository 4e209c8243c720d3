// The sample programs of the harness test, built from this source: one that overflows
// its stack in its second test, one that exits with status 0 there, one that exits so
// only in its second run, one that hangs there, and one that runs all three tests to
// their end. Each runs its first test to the end before anything goes wrong, so that the
// harness test can tell a fault from a failure to start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(ZVS_ENDING_HANG)
#include <windows.h>
#endif

namespace {

// Recurses until the stack is gone; the volatile frame keeps the compiler from turning
// the recursion into a loop.
int Deeper(int depth)
{
    volatile char frame[4096];
    frame[0] = (char)depth;
    return Deeper(depth + 1) + frame[0];
}

TEST(Ending, BeforeTheFault)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Ending, HalfWay)
{
#if defined(ZVS_ENDING_OVERFLOW)
    std::printf("overflowing the stack\n");
    std::fflush(stdout);
    EXPECT_NE(Deeper(0), 0);
#elif defined(ZVS_ENDING_EARLY_EXIT)
    std::printf("exiting with status 0\n");
    std::fflush(stdout);
    std::exit(0);
#elif defined(ZVS_ENDING_LATE_EXIT)
    static int runs = 0;
    if (++runs == 2) {
        std::printf("exiting with status 0 in the second run\n");
        std::fflush(stdout);
        std::exit(0);
    }
#elif defined(ZVS_ENDING_HANG)
    // On the error stream, so that the harness test sees both streams shown as they
    // are written.
    std::fprintf(stderr, "hanging until the test is ended for its time\n");
    std::fflush(stderr);
    Sleep(INFINITE);
#endif
}

TEST(Ending, AfterTheFault)
{
    EXPECT_EQ(2 + 2, 4);
}

}  // namespace
