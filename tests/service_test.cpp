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
#include "import_patch.h"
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
// The spy: replacements for the library's imports that pass on to the real calls
// (this program's own imports are untouched) and note what happened.

struct SpyState {
    std::vector<DWORD> lookTicks;  // one per FindWindowA call
    std::vector<bool> lookHits;
    std::vector<UINT> posts;
    int processStarts = 0;
    DWORD processStartedAt = 0;
    std::string processPath;
    int allocCalls = 0;
    unsigned allocFailMask = 0;  // bit n: fail the n-th GlobalAlloc of the call
    std::vector<HGLOBAL> allocated, freed;
    int managerOpens = 0, serviceOpens = 0, handleCloses = 0;
    int statusQueries = 0;
    int startRequests = 0;
    BOOL startAnswer = FALSE;
    DWORD startError = 0;
    DWORD startReturnedAt = 0;
    bool failManager = false, failStatus = false, failVersion = false;
};
SpyState spy;

HWND WINAPI SpyFindWindowA(LPCSTR windowClass, LPCSTR title)
{
    HWND window = FindWindowA(windowClass, title);
    spy.lookTicks.push_back(GetTickCount());
    spy.lookHits.push_back(window != NULL);
    return window;
}

BOOL WINAPI SpyPostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    spy.posts.push_back(msg);
    return PostMessageA(window, msg, wParam, lParam);
}

BOOL WINAPI SpyCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                              LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION process)
{
    spy.processStarts++;
    spy.processPath = application ? application : "";
    BOOL started = CreateProcessA(application, commandLine, processAttributes, threadAttributes, inherit, flags,
                                  environment, folder, startup, process);
    DWORD error = GetLastError();
    spy.processStartedAt = GetTickCount();
    SetLastError(error);
    return started;
}

HGLOBAL WINAPI SpyGlobalAlloc(UINT flags, SIZE_T size)
{
    unsigned bit = 1u << spy.allocCalls++;
    if (spy.allocFailMask & bit) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HGLOBAL block = GlobalAlloc(flags, size);
    spy.allocated.push_back(block);
    return block;
}

HGLOBAL WINAPI SpyGlobalFree(HGLOBAL block)
{
    spy.freed.push_back(block);
    return GlobalFree(block);
}

BOOL WINAPI SpyGetVersionExA(LPOSVERSIONINFOA version)
{
    if (spy.failVersion) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return GetVersionExA(version);
}

SC_HANDLE WINAPI SpyOpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access)
{
    if (spy.failManager) {
        SetLastError(ERROR_ACCESS_DENIED);
        return NULL;
    }
    SC_HANDLE manager = OpenSCManagerA(machine, database, access);
    spy.managerOpens += manager != NULL;
    return manager;
}

SC_HANDLE WINAPI SpyOpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access)
{
    SC_HANDLE service = OpenServiceA(manager, name, access);
    spy.serviceOpens += service != NULL;
    return service;
}

BOOL WINAPI SpyQueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status)
{
    spy.statusQueries++;
    if (spy.failStatus) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return QueryServiceStatus(service, status);
}

BOOL WINAPI SpyStartServiceA(SC_HANDLE service, DWORD argc, LPCSTR *argv)
{
    spy.startRequests++;
    BOOL started = StartServiceA(service, argc, argv);
    DWORD error = GetLastError();
    spy.startReturnedAt = GetTickCount();
    spy.startAnswer = started;
    spy.startError = started ? 0 : error;
    SetLastError(error);
    return started;
}

BOOL WINAPI SpyCloseServiceHandle(SC_HANDLE handle)
{
    spy.handleCloses++;
    return CloseServiceHandle(handle);
}

class Spy {
public:
    Spy()
    {
        spy = SpyState();
        Add("USER32.dll", "FindWindowA", (void *)SpyFindWindowA);
        Add("USER32.dll", "PostMessageA", (void *)SpyPostMessageA);
        Add("KERNEL32.dll", "CreateProcessA", (void *)SpyCreateProcessA);
        Add("KERNEL32.dll", "GlobalAlloc", (void *)SpyGlobalAlloc);
        Add("KERNEL32.dll", "GlobalFree", (void *)SpyGlobalFree);
        Add("KERNEL32.dll", "GetVersionExA", (void *)SpyGetVersionExA);
        Add("ADVAPI32.dll", "OpenSCManagerA", (void *)SpyOpenSCManagerA);
        Add("ADVAPI32.dll", "OpenServiceA", (void *)SpyOpenServiceA);
        Add("ADVAPI32.dll", "QueryServiceStatus", (void *)SpyQueryServiceStatus);
        Add("ADVAPI32.dll", "StartServiceA", (void *)SpyStartServiceA);
        Add("ADVAPI32.dll", "CloseServiceHandle", (void *)SpyCloseServiceHandle);
    }
    bool ok() const
    {
        return std::all_of(patches_.begin(), patches_.end(), [](const auto &p) { return p->ok(); });
    }

private:
    void Add(const char *dll, const char *function, void *replacement)
    {
        patches_.push_back(std::make_unique<zvs::ImportPatch>(dll, function, replacement));
    }
    std::vector<std::unique_ptr<zvs::ImportPatch>> patches_;
};

// Every block the library took during the call went back, and it took `count`.
void ExpectRecordsReleased(size_t count)
{
    std::vector<HGLOBAL> allocated = spy.allocated, freed = spy.freed;
    std::sort(allocated.begin(), allocated.end());
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(allocated.size(), count);
    EXPECT_EQ(allocated, freed);
}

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
    EXPECT_EQ(spy.processStarts, 0);
    EXPECT_EQ(spy.lookTicks.size(), 1u);
    EXPECT_EQ(spy.managerOpens, 0) << "the 9x family does not use the service control manager";
    ExpectRecordsReleased(2);

    EXPECT_EQ(peer.FinalMessages(), (std::vector<PeerMessage>{{UTIL_WM_SERVICE_START, 0, 0}}));
}

TEST_F(StartOn9x, WindowAppearingAfter1200msIsFoundAtTheFourthLook)
{
    DevicePeer peer("late", "1200");
    Spy watch;
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(ZvsUtilStartService(), 1);
    DWORD returned = GetTickCount();

    EXPECT_EQ(spy.processStarts, 1);
    EXPECT_EQ(spy.processPath, program_);
    DWORD windowAt = peer.WindowTick();
    ASSERT_NE(windowAt, 0u);
    std::string schedule = "window at " + std::to_string(windowAt - spy.processStartedAt) + " ms, looks at";
    for (DWORD tick : spy.lookTicks)
        schedule += " " + std::to_string((LONG)(tick - spy.processStartedAt));
    SCOPED_TRACE(schedule);
    std::printf("%s (from the start)\n", schedule.c_str());

    // One look before the start, then looks after it until the window shows. At a look
    // every 500 ms, looks after the start come at about 0, 500, 1000 and 1500 ms, so a
    // window that shows 1.2 s after the start is found at the fourth of them. A machine
    // too busy to keep that pace makes looks late, never early; what must hold at any
    // pace is that every look before the window missed it and the first one after found it.
    ASSERT_GE(spy.lookHits.size(), 3u);
    const size_t found = spy.lookHits.size() - 1;
    std::vector<bool> hits(found, false);
    hits.push_back(true);
    ASSERT_EQ(spy.lookHits, hits);
    EXPECT_LT((LONG)(spy.lookTicks[found - 1] - windowAt), 0) << "the look before the hit came before the window";
    EXPECT_GE((LONG)(spy.lookTicks[found] - windowAt), 0) << "and the hit after it";
    EXPECT_LE(spy.lookTicks[1] - spy.processStartedAt, 100u) << "the first look follows the start at once";
    for (size_t i = 2; i < spy.lookTicks.size(); i++) {
        SCOPED_TRACE("look " + std::to_string(i));
        EXPECT_GE(spy.lookTicks[i] - spy.lookTicks[i - 1], kSettleMinMs);
        EXPECT_LE(spy.lookTicks[i] - spy.lookTicks[i - 1], 900u);
    }
    ExpectSettleDelay(returned - spy.lookTicks[found]);
    ExpectRecordsReleased(2);

    EXPECT_EQ(peer.FinalMessages(), (std::vector<PeerMessage>{{UTIL_WM_SERVICE_START, 0, 0}}));
}

TEST_F(StartOn9x, NoWindowEverGivesZeroAfterTenLooks)
{
    DevicePeer peer("never", "never");
    Spy watch;
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(ZvsUtilStartService(), 0);
    DWORD elapsed = Since(spy.processStartedAt);

    EXPECT_EQ(spy.processStarts, 1);
    EXPECT_EQ(peer.Lines("start").size(), 1u) << "the program did run";
    EXPECT_EQ(spy.lookTicks.size(), 11u);
    EXPECT_GE(elapsed, 4800u);
    EXPECT_LE(elapsed, 7500u);
    EXPECT_TRUE(spy.posts.empty());
    ExpectRecordsReleased(2);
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
    EXPECT_EQ(spy.processStarts, 1);
    EXPECT_EQ(spy.lookTicks.size(), 1u);
    EXPECT_TRUE(spy.posts.empty());
    ExpectRecordsReleased(2);
}

TEST_F(StartOn9x, RecordsThatCannotBeAllocated)
{
    struct Case {
        const char *label;
        unsigned failMask;
        bool windowPresent;
        BOOL result;
    };
    const Case cases[] = {
        {"start-up record, window present", 1, true, 1},
        {"process record, window present", 2, true, 1},
        {"both records, window present", 3, true, 1},
        {"start-up record, no window", 1, false, 0},
        {"process record, no window", 2, false, 0},
        {"both records, no window", 3, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        DevicePeer peer("nomemory", "0");
        if (c.windowPresent) {
            ASSERT_NE(peer.LaunchAndWaitForWindow(), nullptr);
        }
        Spy watch;
        ASSERT_TRUE(watch.ok());
        spy.allocFailMask = c.failMask;
        DWORD start = GetTickCount();
        EXPECT_EQ(ZvsUtilStartService(), c.result);
        DWORD elapsed = Since(start);
        EXPECT_EQ(spy.allocCalls, 2);
        ExpectRecordsReleased(c.failMask == 3 ? 0 : 1);
        EXPECT_EQ(spy.processStarts, 0) << "no program is started without its records";
        if (c.windowPresent) {
            EXPECT_EQ(spy.posts, (std::vector<UINT>{UTIL_WM_SERVICE_START}));
            EXPECT_GE(elapsed, kSettleMinMs);
        } else {
            EXPECT_TRUE(spy.posts.empty());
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
    EXPECT_EQ(spy.lookTicks.size(), 1u);
    EXPECT_TRUE(spy.posts.empty());
    EXPECT_EQ(spy.processStarts, 0);
    EXPECT_EQ(spy.managerOpens, 0);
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
    spy.failVersion = true;
    EXPECT_EQ(ZvsUtilStartService(), 1);
    EXPECT_EQ(spy.posts, (std::vector<UINT>{UTIL_WM_SERVICE_START}));
    EXPECT_EQ(spy.managerOpens, 0);
    EXPECT_EQ(spy.processStarts, 0);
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
    static void ExpectHandlesClosed()
    {
        EXPECT_EQ(spy.handleCloses, spy.managerOpens + spy.serviceOpens);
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
    EXPECT_EQ(spy.startRequests, 0);
    EXPECT_EQ(spy.managerOpens, 1);
    EXPECT_EQ(spy.serviceOpens, 1);
    ExpectHandlesClosed();
    EXPECT_TRUE(spy.lookTicks.empty()) << "the NT family start does not look for the window";
}

TEST_F(StartOnNT, StoppedServiceIsStartedAndGivenTimeToSettle)
{
    struct Case {
        const char *label;
        const char *mode;
        DWORD stateAfter;
    };
    const Case cases[] = {
        {"service that runs", "run", SERVICE_RUNNING},
        {"service that then fails to start", "fail", SERVICE_STOPPED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Install(c.mode, SERVICE_DEMAND_START);
        ASSERT_EQ(State(), (DWORD)SERVICE_STOPPED);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        EXPECT_EQ(ZvsUtilStartService(), 1);
        DWORD settled = Since(spy.startReturnedAt);
        EXPECT_EQ(spy.startRequests, 1);
        EXPECT_TRUE(spy.startAnswer) << spy.startError;
        ExpectSettleDelay(settled);
        ExpectHandlesClosed();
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
    DWORD settled = Since(spy.startReturnedAt);
    EXPECT_EQ(spy.startRequests, 1);
    EXPECT_EQ(spy.startError, (DWORD)ERROR_SERVICE_ALREADY_RUNNING);
    ExpectSettleDelay(settled);
    ExpectHandlesClosed();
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
    const Case cases[] = {
        {"disabled service", SERVICE_DISABLED, ""},
        {"program missing", SERVICE_DEMAND_START, "C:\\zvs-no-such-folder\\no_such_service.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Install("run", c.startType, c.program);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        EXPECT_EQ(ZvsUtilStartService(), 0);
        EXPECT_EQ(spy.startRequests, 1);
        EXPECT_NE(spy.startError, 0u);
        EXPECT_LE(Since(spy.startReturnedAt), kNoWaitMs);
        ExpectHandlesClosed();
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
    const Case cases[] = {
        {"not installed", false, false, false, 0},
        {"manager refuses full access", true, true, false, 0},
        {"status cannot be read", true, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.installed)
            Install("run", SERVICE_DEMAND_START);
        Spy watch;
        ASSERT_TRUE(watch.ok());
        spy.failManager = c.failManager;
        spy.failStatus = c.failStatus;
        DWORD start = GetTickCount();
        EXPECT_EQ(ZvsUtilStartService(), 0);
        EXPECT_LE(Since(start), kNoWaitMs);
        EXPECT_EQ(spy.startRequests, 0);
        EXPECT_EQ(spy.serviceOpens, c.serviceOpens);
        ExpectHandlesClosed();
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
    const zvs::CommandCase usage[] = {
        {"no subcommand", "service", 2, "usage"},
        {"unknown subcommand", "service restart", 2, "usage"},
        {"extra words", "service start now", 2, "usage"},
        {"not installed", "service start", 1, "start: 0"},
        {"no window to stop", "service stop", 0, "stop: 0"},
    };
    zvs::ExpectCommands(usage, 30000);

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
