// The sample programs of the harness test that run no test at all: built once with no
// test, and once with a test that skips itself and one that is disabled.
#include <gtest/gtest.h>

namespace {

#if defined(ZVS_IDLE_SKIPPED)
TEST(Idle, SkipsItself)
{
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Idle, DISABLED_NeverRuns)
{
    ADD_FAILURE() << "a disabled test ran";
}
#endif

}  // namespace
