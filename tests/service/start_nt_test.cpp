// Starting the device service on the NT family, against the service "ZeVaridid" in the
// prefix's service control manager, with the service peer as its program; and zvsctl's
// service commands, from the outside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "testutil.h"
#include "zvsutil.h"

namespace zvs {
namespace {

const char kServiceName[] = "ZeVaridid";

// Each test registers "ZeVaridid" with the service peer as its program, and removes the
// service before and after.
class StartOnNT : public testing::Test {
protected:
    void SetUp() override
    {
        if (!OnNT())
            GTEST_SKIP() << "the NT family start runs in the NT build";
        manager_ = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr) << GetLastError();
        goName_ = "ZvsServicePeerGo." + std::to_string(GetCurrentProcessId());
        go_ = CreateEventA(NULL, TRUE, FALSE, goName_.c_str());
        Remove();
    }
    void TearDown() override
    {
        if (manager_ == NULL)
            return;
        Remove();
        CloseHandle(go_);
        CloseServiceHandle(manager_);
    }

    // Registers the service peer in `mode` (run, fail, pending), or a program path
    // that does not exist when `program` is given.
    void Install(const std::string &mode, DWORD startType, const std::string &program = "")
    {
        std::string path = program.empty() ? zvs::ProgramDir() + "\\service_peer.exe" : program;
        std::string command = "\"" + path + "\" " + mode + " " + goName_;
        SC_HANDLE service = CreateServiceA(manager_, kServiceName, "ZeVaridid test peer", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_IGNORE,
                                           command.c_str(), NULL, NULL, NULL, NULL, NULL);
        ASSERT_NE(service, nullptr) << "CreateService error " << GetLastError();
        CloseServiceHandle(service);
    }

    DWORD State()
    {
        SC_HANDLE service = OpenServiceA(manager_, kServiceName, SERVICE_QUERY_STATUS);
        if (service == NULL)
            return 0;
        SERVICE_STATUS status = {};
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
        return status.dwCurrentState;
    }

    bool WaitForState(DWORD state, DWORD timeoutMs = 20000)
    {
        return zvs::WaitUntil([&] { return State() == state; }, timeoutMs);
    }

    // Starts the service from the test itself.
    bool StartOurselves()
    {
        SC_HANDLE service = OpenServiceA(manager_, kServiceName, SERVICE_START);
        if (service == NULL)
            return false;
        BOOL started = StartServiceA(service, 0, NULL);
        CloseServiceHandle(service);
        return started != FALSE;
    }

    void Remove()
    {
        SC_HANDLE service = OpenServiceA(manager_, kServiceName, SERVICE_ALL_ACCESS);
        if (service == NULL)
            return;
        SetEvent(go_);
        SERVICE_STATUS status = {};
        if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
            WaitForState(SERVICE_RUNNING, 5000);
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            WaitForState(SERVICE_STOPPED);
        }
        DeleteService(service);
        CloseServiceHandle(service);
        zvs::WaitUntil([&] {
            SC_HANDLE left = OpenServiceA(manager_, kServiceName, SERVICE_QUERY_STATUS);
            if (left)
                CloseServiceHandle(left);
            return left == NULL;
        });
        ResetEvent(go_);
    }

    // The library closed every handle it opened.
    static void ExpectHandlesClosed(const Spy &watch)
    {
        EXPECT_EQ(watch.handleCloses(), watch.managerOpens + watch.serviceOpens);
    }

    SC_HANDLE manager_ = NULL;
    HANDLE go_ = NULL;
    std::string goName_;
};

TEST_F(StartOnNT, RunningServiceGivesOneWithoutRequestOrWait)
{
    Install("run", SERVICE_DEMAND_START);
    ASSERT_TRUE(StartOurselves());
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
    Spy watch;
    ASSERT_TRUE(watch.ok());
    DWORD start = GetTickCount();
    EXPECT_EQ(ZvsUtilStartService(), 1);
    EXPECT_LE(Since(start), kNoWaitMs);
    EXPECT_EQ(watch.startRequests(), 0);
    EXPECT_EQ(watch.managerOpens, 1);
    EXPECT_EQ(watch.serviceOpens, 1);
    ExpectHandlesClosed(watch);
    EXPECT_TRUE(watch.lookTicks.empty()) << "the NT family start does not look for the window";
}

TEST_F(StartOnNT, StoppedServiceIsStartedAndGivenTimeToSettle)
{
    struct Case {
        const char *label;
        const char *mode;
        DWORD stateAfter;
    };
    const Case kCases[] = {
        {"service that runs", "run", SERVICE_RUNNING},
        {"service that then fails to start", "fail", SERVICE_STOPPED},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        Install(c.mode, SERVICE_DEMAND_START);
        ASSERT_EQ(State(), (DWORD)SERVICE_STOPPED);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        EXPECT_EQ(ZvsUtilStartService(), 1);
        DWORD settled = Since(watch.startReturnedAt);
        EXPECT_EQ(watch.startRequests(), 1);
        EXPECT_TRUE(watch.startAnswer) << watch.startError;
        ExpectSettleDelay(settled);
        ExpectHandlesClosed(watch);
        SetEvent(go_);
        EXPECT_TRUE(WaitForState(c.stateAfter));
        Remove();
    }
}

TEST_F(StartOnNT, StartAlreadyBegunElsewhereGivesOneAfterTheSettleDelay)
{
    Install("pending", SERVICE_DEMAND_START);
    ASSERT_TRUE(StartOurselves());
    ASSERT_TRUE(WaitForState(SERVICE_START_PENDING));
    Spy watch;
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(ZvsUtilStartService(), 1);
    DWORD settled = Since(watch.startReturnedAt);
    EXPECT_EQ(watch.startRequests(), 1);
    EXPECT_EQ(watch.startError, (DWORD)ERROR_SERVICE_ALREADY_RUNNING);
    ExpectSettleDelay(settled);
    ExpectHandlesClosed(watch);
    SetEvent(go_);
    EXPECT_TRUE(WaitForState(SERVICE_RUNNING));
}

TEST_F(StartOnNT, RefusedStartGivesZeroWithoutWaiting)
{
    struct Case {
        const char *label;
        DWORD startType;
        const char *program;
    };
    const Case kCases[] = {
        {"disabled service", SERVICE_DISABLED, ""},
        {"program missing", SERVICE_DEMAND_START, "C:\\zvs-no-such-folder\\no_such_service.exe"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        Install("run", c.startType, c.program);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        EXPECT_EQ(ZvsUtilStartService(), 0);
        EXPECT_EQ(watch.startRequests(), 1);
        EXPECT_NE(watch.startError, 0u);
        EXPECT_LE(Since(watch.startReturnedAt), kNoWaitMs);
        ExpectHandlesClosed(watch);
        EXPECT_EQ(State(), (DWORD)SERVICE_STOPPED);
        Remove();
    }
}

TEST_F(StartOnNT, ServiceOutOfReachGivesZero)
{
    struct Case {
        const char *label;
        bool installed, failManager, failStatus;
        int serviceOpens;
    };
    const Case kCases[] = {
        {"not installed", false, false, false, 0},
        {"manager refuses full access", true, true, false, 0},
        {"status cannot be read", true, false, true, 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        if (c.installed)
            Install("run", SERVICE_DEMAND_START);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        if (c.failManager)
            watch.seam.Fail("OpenSCManagerA", zvs::Fault::Every(ERROR_ACCESS_DENIED));
        if (c.failStatus)
            watch.seam.Fail("QueryServiceStatus", zvs::Fault::Every(ERROR_ACCESS_DENIED));
        DWORD start = GetTickCount();
        EXPECT_EQ(ZvsUtilStartService(), 0);
        EXPECT_LE(Since(start), kNoWaitMs);
        EXPECT_EQ(watch.startRequests(), 0);
        EXPECT_EQ(watch.serviceOpens, c.serviceOpens);
        ExpectHandlesClosed(watch);
        if (c.installed) {
            EXPECT_EQ(State(), (DWORD)SERVICE_STOPPED);
        }
        Remove();
    }
}

// ---------------------------------------------------------------------------------
// zvsctl service start / stop, from the outside.

TEST_F(StartOnNT, ZvsctlServiceCommands)
{
    const zvs::CommandCase kUsage[] = {
        {"no subcommand", "service", 2, "usage"},
        {"unknown subcommand", "service restart", 2, "usage"},
        {"extra words", "service start now", 2, "usage"},
        {"not installed", "service start", 1, "start: 0"},
        {"no window to stop", "service stop", 0, "stop: 0"},
    };
    zvs::ExpectCommands(kUsage, 30000);

    Install("run", SERVICE_DEMAND_START);
    std::string output;
    EXPECT_EQ(zvs::RunProgram("zvsctl.exe", "service start", 30000, &output), 0);
    EXPECT_NE(output.find("start: 1"), std::string::npos) << output;
    EXPECT_TRUE(WaitForState(SERVICE_RUNNING));
}

}  // namespace
}  // namespace zvs
