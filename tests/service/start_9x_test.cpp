// Starting the device service on the 9x family (in the _9x build of the service tests):
// the device-service program is installed as ZVS.EXE in the system folder, and its
// "ZvsDeviceComp" window is looked for, woken or waited for. A program of the NT family
// whose version query fails takes this path too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "peers/device_peer.h"
#include "fixture.h"
#include "handle_ledger.h"
#include "testutil.h"
#include "zvsutil.h"

namespace zvs {
namespace {

// The 9x family start: ZVS.EXE is the peer, copied into the system folder that this
// process (and so the library in it) sees, and removed again afterwards.
class StartOn9x : public DeviceWindow {
protected:
    void SetUp() override
    {
        if (OnNT())
            GTEST_SKIP() << "the 9x family start runs in the _9x build";
        DeviceWindow::SetUp();
        program_ = SystemFolderProgram();
        ASSERT_TRUE(CopyFileA((zvs::ProgramDir() + "\\device_peer.exe").c_str(), program_.c_str(), FALSE))
            << program_ << " error " << GetLastError();
    }
    void TearDown() override
    {
        if (!program_.empty())
            DeleteFileA(program_.c_str());
    }
    std::string program_;
};

TEST_F(StartOn9x, WindowPresentIsWokenAndNoProgramStarted)
{
    DevicePeer peer("present", "0");
    ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
    Spy watch;
    ASSERT_TRUE(watch.ok());
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilStartService(), 1);
    DWORD elapsed = Since(start);
    ExpectSettleDelay(elapsed);
    EXPECT_EQ(watch.processStarts(), 0);
    EXPECT_EQ(watch.lookTicks.size(), 1u);
    EXPECT_EQ(watch.managerOpens, 0) << "the 9x family does not use the service control manager";
    watch.ExpectRecordsReleased(2);

    EXPECT_EQ(peer.FinalMessages(), (std::vector<PeerMessage>{{UTIL_WM_SERVICE_START, 0, 0}}));
}

TEST_F(StartOn9x, WindowAppearingAfter1200msIsFoundAtTheFourthLook)
{
    DevicePeer peer("late", "1200");
    Spy watch;
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(ZvsUtilStartService(), 1);
    DWORD returned = GetTickCount();

    EXPECT_EQ(watch.processStarts(), 1);
    EXPECT_EQ(watch.processPath, program_);
    DWORD windowAt = peer.WindowTick();
    ASSERT_NE(windowAt, 0u);
    std::string schedule = "window at " + std::to_string(windowAt - watch.processStartedAt) + " ms, looks at";
    for (DWORD tick : watch.lookTicks)
        schedule += " " + std::to_string((LONG)(tick - watch.processStartedAt));
    SCOPED_TRACE(schedule);
    std::printf("%s (from the start)\n", schedule.c_str());

    // One look before the start, then looks after it until the window shows. At a look
    // every 500 ms, looks after the start come at about 0, 500, 1000 and 1500 ms, so a
    // window that shows 1.2 s after the start is found at the fourth of them. A machine
    // too busy to keep that pace makes looks late, never early; what must hold at any
    // pace is that every look before the window missed it and the first one after found it.
    ASSERT_GE(watch.lookHits.size(), 3u);
    const size_t found = watch.lookHits.size() - 1;
    std::vector<bool> hits(found, false);
    hits.push_back(true);
    ASSERT_EQ(watch.lookHits, hits);
    EXPECT_LT((LONG)(watch.lookTicks[found - 1] - windowAt), 0) << "the look before the hit came before the window";
    EXPECT_GE((LONG)(watch.lookTicks[found] - windowAt), 0) << "and the hit after it";
    EXPECT_LE(watch.lookTicks[1] - watch.processStartedAt, 100u) << "the first look follows the start at once";
    for (size_t i = 2; i < watch.lookTicks.size(); i++) {
        SCOPED_TRACE("look " + std::to_string(i));
        EXPECT_GE(watch.lookTicks[i] - watch.lookTicks[i - 1], kSettleMinMs);
        EXPECT_LE(watch.lookTicks[i] - watch.lookTicks[i - 1], 900u);
    }
    ExpectSettleDelay(returned - watch.lookTicks[found]);
    watch.ExpectRecordsReleased(2);

    EXPECT_EQ(peer.FinalMessages(), (std::vector<PeerMessage>{{UTIL_WM_SERVICE_START, 0, 0}}));
}

// The handles of the program the start made, its process and its first thread, are
// closed whether or not the program came up; the library keeps nothing of it.
TEST_F(StartOn9x, TheStartedProgramsHandlesAreClosed)
{
    {
        DevicePeer peer("ledger", "0");
        HandleLedger ledger;
        ASSERT_TRUE(ledger.ok());
        EXPECT_EQ(ZvsUtilStartService(), 1);
        EXPECT_EQ(ledger.seam().calls("CreateProcessA"), 1);
        EXPECT_TRUE(ledger.Balanced());
    }
    ASSERT_TRUE(DeleteFileA(program_.c_str()));
    DevicePeer peer("ledgermissing", "0");
    HandleLedger ledger;
    ASSERT_TRUE(ledger.ok());
    EXPECT_EQ(ZvsUtilStartService(), 0);
    EXPECT_TRUE(ledger.Balanced());
}

TEST_F(StartOn9x, NoWindowEverGivesZeroAfterTenLooks)
{
    DevicePeer peer("never", "never");
    Spy watch;
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(ZvsUtilStartService(), 0);
    DWORD elapsed = Since(watch.processStartedAt);

    EXPECT_EQ(watch.processStarts(), 1);
    EXPECT_EQ(peer.Lines("start").size(), 1u) << "the program did run";
    EXPECT_EQ(watch.lookTicks.size(), 11u);
    EXPECT_GE(elapsed, 4800u);
    EXPECT_LE(elapsed, 7500u);
    EXPECT_TRUE(watch.posts.empty());
    watch.ExpectRecordsReleased(2);
}

TEST_F(StartOn9x, ProgramThatCannotStartGivesZeroAtOnce)
{
    ASSERT_TRUE(DeleteFileA(program_.c_str()));
    DevicePeer peer("missing", "0");
    Spy watch;
    ASSERT_TRUE(watch.ok());
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilStartService(), 0);
    EXPECT_LE(Since(start), kNoWaitMs);
    EXPECT_EQ(watch.processStarts(), 1);
    EXPECT_EQ(watch.lookTicks.size(), 1u);
    EXPECT_TRUE(watch.posts.empty());
    watch.ExpectRecordsReleased(2);
}

TEST_F(StartOn9x, RecordsThatCannotBeAllocated)
{
    struct Case {
        const char *label;
        zvs::Fault fault;  // of the two GlobalAlloc calls
        size_t released;
        bool windowPresent;
        BOOL result;
    };
    const zvs::Fault kFirst = zvs::Fault::Nth(1, ERROR_NOT_ENOUGH_MEMORY);
    const zvs::Fault kSecond = zvs::Fault::Nth(2, ERROR_NOT_ENOUGH_MEMORY);
    const zvs::Fault kBoth = zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY);
    const Case kCases[] = {
        {"start-up record, window present", kFirst, 1, true, 1},
        {"process record, window present", kSecond, 1, true, 1},
        {"both records, window present", kBoth, 0, true, 1},
        {"start-up record, no window", kFirst, 1, false, 0},
        {"process record, no window", kSecond, 1, false, 0},
        {"both records, no window", kBoth, 0, false, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        DevicePeer peer("nomemory", "0");
        if (c.windowPresent) {
            ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
        }
        Spy watch;
        ASSERT_TRUE(watch.ok());
        watch.seam.Fail("GlobalAlloc", c.fault);
        DWORD start = GetTickCount();
        EXPECT_EQ(ZvsUtilStartService(), c.result);
        DWORD elapsed = Since(start);
        EXPECT_EQ(watch.allocCalls(), 2);
        watch.ExpectRecordsReleased(c.released);
        EXPECT_EQ(watch.processStarts(), 0) << "no program is started without its records";
        if (c.windowPresent) {
            EXPECT_EQ(watch.posts, (std::vector<UINT>{UTIL_WM_SERVICE_START}));
            EXPECT_GE(elapsed, kSettleMinMs);
        } else {
            EXPECT_TRUE(watch.posts.empty());
            EXPECT_LE(elapsed, kNoWaitMs);
        }
        peer.End();
    }
}

// The family is decided by the version query on every call; a query that fails
// counts as the 9x family, even in a program of the NT family.
TEST_F(DeviceWindow, FailedVersionQueryTakesThe9xPath)
{
    if (!OnNT())
        GTEST_SKIP() << "only telling in a program of the NT family";
    DevicePeer peer("version", "0");
    ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
    Spy watch;
    ASSERT_TRUE(watch.ok());
    watch.seam.Fail("GetVersionExA", zvs::Fault::Every(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ZvsUtilStartService(), 1);
    EXPECT_EQ(watch.posts, (std::vector<UINT>{UTIL_WM_SERVICE_START}));
    EXPECT_EQ(watch.managerOpens, 0);
    EXPECT_EQ(watch.processStarts(), 0);
}

// zvsctl on the 9x family (zvsctl_9x.exe, which the prefix runs as a Windows 98 program):
// the device service is ZVS.EXE and its window, there is no service control manager.
int Zvsctl9x(const std::string &args, std::string *output)
{
    return zvs::RunProgram("zvsctl_9x.exe", args, 30000, output);
}

TEST_F(StartOn9x, ZvsctlStatusStopAndStartSpeakOfTheWindow)
{
    std::string output;
    const zvs::CommandCase kNoWindow[] = {
        {"status", "service status", 1, "family:     9x (the device service is the program "},
        {"stop", "service stop", 1, "stop: 0 (no device-service window answered: nothing was asked to stop)"},
        {"stop through the manager", "service stop --scm", 2,
         "option '--scm' needs the NT family: the 9x family has no service control manager"},
    };
    for (const auto &c : kNoWindow) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Zvsctl9x(c.args, &output), c.status) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
    }
    EXPECT_EQ(Zvsctl9x("service status", &output), 1);
    EXPECT_NE(output.find("window:     no window of class ZvsDeviceComp"), std::string::npos) << output;
    EXPECT_EQ(output.find("ZeVaridid"), std::string::npos) << output;

    DevicePeer peer("zvsctl9x", "0");
    EXPECT_EQ(Zvsctl9x("service start", &output), 0) << output;
    EXPECT_NE(output.find("start: 1"), std::string::npos) << output;
    EXPECT_EQ(Zvsctl9x("service status", &output), 0) << output;
    EXPECT_NE(output.find("window:     a window of class ZvsDeviceComp exists and answers"), std::string::npos)
        << output;
    EXPECT_EQ(Zvsctl9x("service stop", &output), 0) << output;
    EXPECT_NE(output.find("stop: " + std::to_string(DEVICE_PEER_CLOSE_RESULT)), std::string::npos) << output;
}

TEST_F(StartOn9x, ZvsctlStartSaysWhyItGaveZero)
{
    std::string output;
    {
        // A program that never shows its window: the library gives up after its looks.
        DevicePeer peer("zvsctl9xnever", "never");
        EXPECT_EQ(Zvsctl9x("service start", &output), 1);
        EXPECT_NE(output.find("start: 0 ("), std::string::npos) << output;
        EXPECT_NE(output.find("ZVS.EXE is there, but no window of class ZvsDeviceComp showed within 5 seconds: it "
                              "did not start, or started without its window"),
                  std::string::npos)
            << output;
    }
    ASSERT_TRUE(DeleteFileA(program_.c_str()));
    EXPECT_EQ(Zvsctl9x("service start", &output), 1);
    EXPECT_NE(output.find("ZVS.EXE cannot be started: error 2 ("), std::string::npos) << output;
}

}  // namespace
}  // namespace zvs
