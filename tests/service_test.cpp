// Starting and stopping the device service against real peers: the device-service
// program installed as ZVS.EXE in the system folder with its "ZvsDeviceComp" window
// (9x family, in the _9x build of this program), and the service "ZeVaridid" in the
// prefix's service control manager (NT family). Stopping is checked on both families.
//
// The library's platform calls are watched through its import table (the spy below):
// how often it looks for the window and when, what it posts, whether it starts a
// program, which records it takes and gives back, and when its start request returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export_list.h"
#include "seam_table.h"
#include "peers/device_peer.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

const char kServiceName[] = "ZeVaridid";

// Generous bounds that still tell the paths apart: a path without the settle delay
// stays well below it, a settle delay lasts about 500 ms.
const DWORD kNoWaitMs = 350;
const DWORD kSettleMinMs = 450;
const DWORD kSettleMaxMs = 1500;

bool OnNT()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

DWORD Since(DWORD start)
{
    return GetTickCount() - start;
}

// `ms` is one settle delay of the library: about 500 ms.
void ExpectSettleDelay(DWORD ms)
{
    EXPECT_GE(ms, kSettleMinMs);
    EXPECT_LE(ms, kSettleMaxMs);
}

// ---------------------------------------------------------------------------------
// The spy: rows of the seam table for the library's imports, which pass calls on to the
// real ones (this program's own imports are untouched) and note what happened. Calls
// are counted by the table; what a count cannot tell is noted here.

class Spy {
public:
    std::vector<DWORD> lookTicks;  // one per FindWindowA call
    std::vector<bool> lookHits;
    std::vector<UINT> posts;
    DWORD processStartedAt = 0;
    std::string processPath;
    std::vector<HGLOBAL> allocated, freed;
    int managerOpens = 0, serviceOpens = 0;  // the ones that gave a handle
    BOOL startAnswer = FALSE;
    DWORD startError = 0;
    DWORD startReturnedAt = 0;

    zvs::SeamTable seam{
        zvs::SeamRow("USER32.dll", "FindWindowA", &FindWindowA).StandIn([this](LPCSTR windowClass, LPCSTR title) {
            HWND window = FindWindowA(windowClass, title);
            lookTicks.push_back(GetTickCount());
            lookHits.push_back(window != NULL);
            return window;
        }),
        zvs::SeamRow("USER32.dll", "PostMessageA", &PostMessageA)
            .StandIn([this](HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
                posts.push_back(msg);
                return PostMessageA(window, msg, wParam, lParam);
            }),
        zvs::SeamRow("KERNEL32.dll", "CreateProcessA", &CreateProcessA)
            .StandIn([this](LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                            LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION process) {
                processPath = application ? application : "";
                BOOL started = CreateProcessA(application, commandLine, processAttributes, threadAttributes,
                                              inherit, flags, environment, folder, startup, process);
                DWORD error = GetLastError();
                processStartedAt = GetTickCount();
                SetLastError(error);
                return started;
            }),
        // A test makes the records fail with Fault::Nth or Fault::Every.
        zvs::SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc).StandIn([this](UINT flags, SIZE_T size) {
            HGLOBAL block = GlobalAlloc(flags, size);
            allocated.push_back(block);
            return block;
        }),
        zvs::SeamRow("KERNEL32.dll", "GlobalFree", &GlobalFree).StandIn([this](HGLOBAL block) {
            freed.push_back(block);
            return GlobalFree(block);
        }),
        zvs::SeamRow("KERNEL32.dll", "GetVersionExA", &GetVersionExA),
        zvs::SeamRow("ADVAPI32.dll", "OpenSCManagerA", &OpenSCManagerA)
            .StandIn([this](LPCSTR machine, LPCSTR database, DWORD access) {
                SC_HANDLE manager = OpenSCManagerA(machine, database, access);
                managerOpens += manager != NULL;
                return manager;
            }),
        zvs::SeamRow("ADVAPI32.dll", "OpenServiceA", &OpenServiceA)
            .StandIn([this](SC_HANDLE manager, LPCSTR name, DWORD access) {
                SC_HANDLE service = OpenServiceA(manager, name, access);
                serviceOpens += service != NULL;
                return service;
            }),
        zvs::SeamRow("ADVAPI32.dll", "QueryServiceStatus", &QueryServiceStatus),
        zvs::SeamRow("ADVAPI32.dll", "StartServiceA", &StartServiceA)
            .StandIn([this](SC_HANDLE service, DWORD argc, LPCSTR *argv) {
                BOOL started = StartServiceA(service, argc, argv);
                DWORD error = GetLastError();
                startReturnedAt = GetTickCount();
                startAnswer = started;
                startError = started ? 0 : error;
                SetLastError(error);
                return started;
            }),
        zvs::SeamRow("ADVAPI32.dll", "CloseServiceHandle", &CloseServiceHandle),
    };

    testing::AssertionResult ok() const { return seam.ok(); }
    long processStarts() const { return seam.calls("CreateProcessA"); }
    long allocCalls() const { return seam.calls("GlobalAlloc"); }
    long startRequests() const { return seam.calls("StartServiceA"); }
    long handleCloses() const { return seam.calls("CloseServiceHandle"); }

    // Every block the library took during the call went back, and it took `count`.
    void ExpectRecordsReleased(size_t count) const
    {
        std::vector<HGLOBAL> sortedAllocated = allocated, sortedFreed = freed;
        std::sort(sortedAllocated.begin(), sortedAllocated.end());
        std::sort(sortedFreed.begin(), sortedFreed.end());
        EXPECT_EQ(sortedAllocated.size(), count);
        EXPECT_EQ(sortedAllocated, sortedFreed);
    }
};

// ---------------------------------------------------------------------------------
// The device-service program and its log.

struct PeerMessage {
    unsigned msg;
    unsigned long long wParam, lParam;
    bool operator==(const PeerMessage &o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

std::ostream &operator<<(std::ostream &out, const PeerMessage &m)
{
    return out << std::hex << "{0x" << m.msg << ", " << m.wParam << ", " << m.lParam << "}" << std::dec;
}

std::string SystemFolderProgram()
{
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return std::string(folder, length) + "\\ZVS.EXE";
}

HWND ServiceWindow()
{
    return FindWindowA(DEVICE_PEER_CLASS, NULL);
}

// Sets up the environment that device-service peers started from this process (by
// the test or by the library) inherit, and ends every one of them afterwards.
class DevicePeer {
public:
    DevicePeer(const std::string &tag, const std::string &delay, const char *stopMs = "0")
    {
        dir_ = zvs::FreshDir("service-" + tag);
        log_ = dir_ + "\\messages.log";
        quitName_ = "ZvsDevicePeerQuit." + std::to_string(GetCurrentProcessId());
        quit_ = CreateEventA(NULL, TRUE, FALSE, quitName_.c_str());
        SetEnvironmentVariableA(DEVICE_PEER_ENV_DELAY, delay.c_str());
        SetEnvironmentVariableA(DEVICE_PEER_ENV_LOG, log_.c_str());
        SetEnvironmentVariableA(DEVICE_PEER_ENV_QUIT, quitName_.c_str());
        SetEnvironmentVariableA(DEVICE_PEER_ENV_STOP_MS, stopMs);
    }
    ~DevicePeer()
    {
        End();
        SetEnvironmentVariableA(DEVICE_PEER_ENV_DELAY, NULL);
        SetEnvironmentVariableA(DEVICE_PEER_ENV_LOG, NULL);
        SetEnvironmentVariableA(DEVICE_PEER_ENV_QUIT, NULL);
        SetEnvironmentVariableA(DEVICE_PEER_ENV_STOP_MS, NULL);
        CloseHandle(quit_);
        zvs::RemoveTree(dir_);
    }

    // Starts a peer from the bin folder and waits for its window.
    HWND LaunchAndWaitForWindow()
    {
        HANDLE process = zvs::StartProgram("device_peer.exe", "");
        if (process == NULL)
            return NULL;
        CloseHandle(process);
        zvs::WaitUntil([] { return ServiceWindow() != NULL; }, 20000);
        return ServiceWindow();
    }

    std::vector<std::string> Lines(const char *kind) const
    {
        std::vector<std::string> found;
        for (const std::string &line : zvs::SplitLines(zvs::ReadFileText(log_)))
            if (line.compare(0, strlen(kind) + 1, std::string(kind) + " ") == 0)
                found.push_back(line.substr(strlen(kind) + 1));
        return found;
    }

    // The messages a window of the peers received that the library may send: the
    // private ones and the close message.
    std::vector<PeerMessage> ServiceMessages() const
    {
        std::vector<PeerMessage> messages;
        for (const std::string &line : Lines("msg")) {
            PeerMessage m = {};
            std::istringstream in(line);
            in >> std::hex >> m.msg >> m.wParam >> m.lParam;
            if (m.msg >= WM_USER || m.msg == WM_DESTROY)
                messages.push_back(m);
        }
        return messages;
    }

    // Waits until a window of the peers has received one of those messages, then ends
    // the peers and gives all that they received: a posted message arrives later than
    // the call that posted it returns.
    std::vector<PeerMessage> FinalMessages()
    {
        zvs::WaitUntil([&] { return !ServiceMessages().empty(); });
        End();
        return ServiceMessages();
    }

    // The log's stop and close messages and the end of the stop handler, in their order.
    std::vector<std::string> StopAndClose() const
    {
        std::vector<std::string> found;
        for (const std::string &line : zvs::SplitLines(zvs::ReadFileText(log_)))
            if (line == "stopped" || line.rfind("msg 402 ", 0) == 0 || line.rfind("msg 2 ", 0) == 0)
                found.push_back(line);
        return found;
    }

    // Tick at which the peer's window was created, or 0.
    DWORD WindowTick() const
    {
        std::vector<std::string> lines = Lines("window");
        return lines.empty() ? 0 : (DWORD)std::stoul(lines[0]);
    }

    // Waits until every peer that logged a start has ended.
    bool WaitForExit(DWORD timeoutMs = 20000) const
    {
        bool all = true;
        for (const std::string &line : Lines("start")) {
            DWORD pid = (DWORD)std::stoul(line);
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            if (process == NULL)
                continue;
            all = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && all;
            CloseHandle(process);
        }
        return all;
    }

    void End()
    {
        SetEvent(quit_);
        WaitForExit();
        // Each peer's closing line shows that it ran to its end; its exit status could not.
        std::string text = zvs::ReadFileText(log_);
        std::vector<std::string> lines = zvs::SplitLines(text);
        EXPECT_EQ((size_t)std::count(lines.begin(), lines.end(), "exit"), Lines("start").size())
            << "a device-service peer did not run to its end:\n" << text;
        zvs::WaitUntil([] { return ServiceWindow() == NULL; }, 10000);
    }

private:
    std::string dir_, log_, quitName_;
    HANDLE quit_ = NULL;
};

// Every test of the device-service window starts without one and leaves none behind.
class DeviceWindow : public testing::Test {
protected:
    void SetUp() override
    {
        zvs::WaitUntil([] { return ServiceWindow() == NULL; }, 10000);
        ASSERT_EQ(ServiceWindow(), nullptr) << "a device-service window is left from elsewhere";
    }
};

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

TEST(ServiceExports, ByNameAndByOrdinal)
{
    HMODULE module = GetModuleHandleA("zvsutil.dll");
    ASSERT_NE(module, nullptr);
    // The operations this program calls through the import library, found again by name
    // and by the ordinal the export list gives them.
    const struct {
        const char *name;
        void *imported;
    } kImports[] = {
        {"ZvsUtilStartService", (void *)&ZvsUtilStartService},
        {"ZvsUtilStopService", (void *)&ZvsUtilStopService},
    };
    for (const auto &e : kImports) {
        SCOPED_TRACE(e.name);
        WORD ordinal = zvs::ListedOrdinal(e.name);
        ASSERT_NE(ordinal, 0);
        EXPECT_EQ((void *)GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), e.imported);
        EXPECT_EQ((void *)GetProcAddress(module, e.name), e.imported);
    }
}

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

// ---------------------------------------------------------------------------------
// Stopping, on both families.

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

// ---------------------------------------------------------------------------------
// The NT family start, against "ZeVaridid" registered in the prefix's service control
// manager with the service peer as its program. Each test removes the service before
// and after.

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
