// Stopping the device service through its "ZvsDeviceComp" window, on both families,
// and through zvsctl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/device_peer.h"
#include "fixture.h"
#include "testutil.h"
#include "zvsutil.h"

namespace zvs {
namespace {

using Stop = DeviceWindow;

TEST_F(Stop, SendsStopThenCloseAndGivesTheCloseResult)
{
    DevicePeer peer("stop", "0");
    ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
    EXPECT_EQ(ZvsUtilStopService(), DEVICE_PEER_CLOSE_RESULT);
    // Both messages were sent, not posted: they are in the log when the call returns.
    EXPECT_EQ(peer.ServiceMessages(),
              (std::vector<PeerMessage>{{UTIL_WM_SERVICE_STOP, 0, 0}, {WM_DESTROY, 0, 0}}));
    EXPECT_TRUE(peer.WaitForExit()) << "the peer ends on the close message";
}

TEST_F(Stop, ReturnsOnlyAfterTheWindowHasAnsweredTheStop)
{
    // The window's stop takes 300 ms and answers sent messages meanwhile: a stop that was
    // posted, or not waited for, would have the close message handled before it ended.
    DevicePeer peer("slowstop", "0", "300");
    ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
    EXPECT_EQ(ZvsUtilStopService(), DEVICE_PEER_CLOSE_RESULT);
    EXPECT_EQ(peer.StopAndClose(), (std::vector<std::string>{"msg 402 0 0", "stopped", "msg 2 0 0"}));
}

TEST_F(Stop, NoWindowGivesZero)
{
    Spy watch;
    ASSERT_TRUE(watch.ok());
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilStopService(), 0u);
    EXPECT_LE(Since(start), kNoWaitMs);
    EXPECT_EQ(watch.lookTicks.size(), 1u);
    EXPECT_TRUE(watch.posts.empty());
    EXPECT_EQ(watch.processStarts(), 0);
    EXPECT_EQ(watch.managerOpens, 0);
}

TEST_F(Stop, ZvsctlPrintsTheCloseResult)
{
    if (!OnNT())
        GTEST_SKIP() << "zvsctl is a program of the NT family; once is enough";
    DevicePeer peer("zvsctl", "0");
    ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
    std::string output;
    EXPECT_EQ(zvs::RunProgram("zvsctl.exe", "service stop", 30000, &output), 0);
    EXPECT_NE(output.find("stop: " + std::to_string(DEVICE_PEER_CLOSE_RESULT)), std::string::npos) << output;
    EXPECT_EQ(peer.ServiceMessages(),
              (std::vector<PeerMessage>{{UTIL_WM_SERVICE_STOP, 0, 0}, {WM_DESTROY, 0, 0}}));
}

}  // namespace
}  // namespace zvs
