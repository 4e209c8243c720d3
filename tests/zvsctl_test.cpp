// zvsctl from the outside: exit statuses, messages and what it prints.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Starts zvsctl with good and bad command lines and checks statuses and fragments of the output,
// then reads the info listing in detail.
TEST(Zvsctl, UsageAndInfo)
{
    // 0x10000 is one above the largest 16-bit value.
    const zvs::CommandCase cases[] = {
        {"no command", "", 2, "usage"},
        {"unknown command", "frobnicate", 2, "unknown command"},
        {"help", "help", 0, "zvsctl trace"},
        {"info", "info", 0, "ZvsUtilDebugTrace"},
        {"info with extra words", "info now", 2, "usage"},
        {"trace without text", "trace 8 Demo 1", 2, "usage"},
        {"trace with a bad bit", "trace 0x10000 Demo 1 hello", 2, "usage"},
        {"trace with a bad level", "trace 8 Demo x hello", 2, "usage"},
    };
    zvs::ExpectCommands(cases, 30000);
}

TEST(Zvsctl, InfoListsOrdinalsFromTheLoadedLibrary)
{
    std::string output;
    // ASSERT, since the searches below mean nothing without a finished run.
    ASSERT_EQ(zvs::RunProgram("zvsctl.exe", "info", 30000, &output), 0);
    // The blank before 110 keeps a longer number ending in 110 from matching.
    EXPECT_NE(output.find(" 110  ZvsUtilMemAlloc"), std::string::npos) << output;
    EXPECT_NE(output.find(" 430  ZvsUtilGetTime"), std::string::npos) << output;
    EXPECT_NE(output.find("zvsutil.dll"), std::string::npos) << output;
    EXPECT_NE(output.find("version:  1.0.0.0"), std::string::npos) << output;
    EXPECT_NE(output.find("NT family"), std::string::npos) << output;
    EXPECT_EQ(output.find("mismatch"), std::string::npos) << output;
}

}  // namespace
