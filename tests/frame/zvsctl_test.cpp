// zvsctl from the outside: exit statuses, messages and what it prints.
#include <gtest/gtest.h>

#include <cstdio>

#include "export_table.h"
#include "testutil.h"

namespace {

// Runs zvsctl.exe as a separate program and judges it by its exit status and output. The first
// test hands a table of command lines to a shared checker. The second takes usage lines out of the
// real help text and expects the same lines back in error messages, so its wording is not copied
// here. The third compares the info listing with the ZVS_EXPORTS table the test is built with. The
// tests share no state and can run in any order.
TEST(Zvsctl, UsageHelpAndInfo)
{
    // A row holds a label, the arguments, the expected exit status and expected text. Rows for
    // rejected input expect 2, the others 0. The bad bit 0x10000 is 65536, the first value past
    // the 65535 limit.
    const zvs::CommandCase kCases[] = {
        {"no command", "", 2, "usage: zvsctl COMMAND [ARGS]"},
        {"unknown command", "frobnicate", 2, "zvsctl: unknown command 'frobnicate'"},
        {"help", "help", 0, "  zvsctl trace MODULEBIT MODULENAME LEVEL TEXT...\r\n      trace one line"},
        {"--help", "--help", 0, "exit status: 0 the operation worked"},
        {"-h", "-h", 0, "  zvsctl debug show [MODULE [NAME]] [--view 32|64]"},
        {"/?", "/?", 0, "  zvsctl int2hex VALUE [WIDTH]"},
        {"help of a command", "help int2str", 0, "  zvsctl int2str VALUE [WIDTH]\r\n      print VALUE in decimal"},
        {"help of a command with forms", "help profile", 0, "  zvsctl profile where SECTION"},
        {"help of one form", "help profile get", 0, "zvsctl profile get SECTION KEY [DEFAULT]"},
        {"COMMAND --help", "phone --help", 0, "zvsctl phone PREFIX NUMBER TYPE"},
        {"COMMAND -h", "stream -h", 0, "zvsctl stream MIB [RING [EXTENT]]"},
        {"COMMAND VERB /?", "debug level /?", 0, "zvsctl debug level N [--view 32|64]"},
        {"help of no command", "help frob", 2, "zvsctl: help: no command 'frob'"},
        {"--version", "--version", 0, "zvsctl 1.0.0 ("},
        {"version", "version", 0, "version:  1.0.0.0"},
        {"version with extra words", "version now", 2, "zvsctl: usage: zvsctl version"},
        {"info", "info", 0, "ZvsUtilDebugTrace"},
        {"info with extra words", "info now", 2, "zvsctl: usage: zvsctl info"},
        {"trace without text", "trace 8 Demo 1", 2, "zvsctl: usage: zvsctl trace MODULEBIT MODULENAME LEVEL TEXT..."},
        {"trace with a bad bit", "trace 0x10000 Demo 1 hello", 2,
         "zvsctl: trace: MODULEBIT '0x10000' is larger than 65535"},
        {"trace with a bad level", "trace 8 Demo x hello", 2, "zvsctl: trace: LEVEL 'x' is not a number"},
        {"a bad service action", "service frob", 2, "zvsctl: service: verb 'frob' is not one of start, stop, status"},
        {"-V", "-V", 0, "zvsctl 1.0.0 ("},
        {"-V names the library", "-V", 0, "library:  "},
        {"doctor of no area", "doctor frob", 2, "zvsctl: doctor: AREA 'frob' is not one of debug, store, keys, service"},
        {"help of doctor", "doctor --help", 0, "zvsctl doctor [debug|store|keys|service...]"},
    };
    zvs::ExpectCommands(kCases, 30000);
}

// Each form's usage is in the help exactly once, and a usage error shows that line.
TEST(Zvsctl, OneUsageTableForHelpAndErrors)
{
    std::string help;
    ASSERT_EQ(zvs::RunProgram("zvsctl.exe", "help", 30000, &help), 0);
    const char *forms[] = {"int2str", "base-path", "profile del", "local get", "debug folder", "stream"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        // The two leading spaces tie the match to an indented usage line, not a mention of the
        // command elsewhere.
        size_t at = help.find(std::string("  zvsctl ") + form);
        // Stopping here matters: with npos, at + 2 below would wrap round to 1 and cut out
        // unrelated text.
        ASSERT_NE(at, std::string::npos) << help;
        // Drops the indent and the line end: with at 100 and the line break at 140, this takes 38
        // characters from 102.
        std::string usage = help.substr(at + 2, help.find("\r\n", at) - at - 2);
        // The usage itself starts at at + 2, so searching from at + 3 passes over it. The added
        // line break keeps a longer line that merely begins the same from counting as a repeat.
        EXPECT_EQ(help.find(usage + "\r\n", at + 3), std::string::npos) << "twice: " << usage;
        // Too many words for any form: the usage error prints the same line.
        std::string output;
        EXPECT_EQ(zvs::RunProgram("zvsctl.exe", std::string(form) + " 1 2 3 4 5 6 7", 30000, &output), 2);
        EXPECT_NE(output.find("zvsctl: usage: " + usage + "\r\n"), std::string::npos) << output;
    }
}

TEST(Zvsctl, InfoListsOrdinalsFromTheLoadedLibrary)
{
    std::string output;
    ASSERT_EQ(zvs::RunProgram("zvsctl.exe", "info", 30000, &output), 0);
    // Every listed export on a line of its own, at its ordinal and with no mark.
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        char line[96];
        // Ordinal 7 becomes two spaces, "   7", two spaces and the name. The line break straight
        // after the name makes the search fail if anything trails it.
        snprintf(line, sizeof(line), "  %4u  %s\r\n", (unsigned)entry.ordinal, entry.name);
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    }
    EXPECT_NE(output.find("zvsutil.dll"), std::string::npos) << output;
    EXPECT_NE(output.find("version:  1.0.0.0"), std::string::npos) << output;
    EXPECT_NE(output.find("NT family"), std::string::npos) << output;
    // These last checks look for text that must be absent, so they rely on the earlier ones to
    // show that info printed its report.
    EXPECT_EQ(output.find("mismatch"), std::string::npos) << output;
    // The library it came with holds zvsctl's export list exactly.
    EXPECT_EQ(output.find("export list"), std::string::npos) << output;
    EXPECT_EQ(output.find("(missing)"), std::string::npos) << output;
}

}  // namespace
