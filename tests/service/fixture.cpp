// Shared fixture of the device-service tests.
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "high_memory.h"
#include "peers/device_peer.h"
#include "testutil.h"

namespace zvs {

// Gives the device-service tests their measuring tools and their service windows. Spy wraps the
// library's imported calls and records ticks, answers and blocks, which a test reads once the
// library call is over. DevicePeer steers separate peer processes through environment variables
// and a quit event, and learns what they did only by reading their shared log again. SilentWindow
// puts a window of the same class on a thread of this process, so ServiceWindow finds either kind.
// A DevicePeer has to exist before a peer is started, because its constructor sets what the peer
// inherits.
bool OnNT()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

DWORD Since(DWORD start)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20, 32 ms.
    return GetTickCount() - start;
}

void ExpectSettleDelay(DWORD ms)
{
    EXPECT_GE(ms, kSettleMinMs);
    EXPECT_LE(ms, kSettleMaxMs);
}

Spy::Spy()
    : seam{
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
                // The error is saved before the tick is noted and put back afterwards, so the
                // library sees what CreateProcessA itself left.
                DWORD error = GetLastError();
                processStartedAt = GetTickCount();
                SetLastError(error);
                return started;
            }),
        // A test makes the records fail with Fault::Nth or Fault::Every.
        zvs::SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc).StandIn([this](UINT flags, SIZE_T size) {
            HGLOBAL block = zvs::LibraryGlobalAlloc(flags, size);
            // A failed allocation is noted as NULL and counts towards the size that
            // ExpectRecordsReleased compares.
            allocated.push_back(block);
            return block;
        }),
        zvs::SeamRow("KERNEL32.dll", "GlobalFree", &GlobalFree).StandIn([this](HGLOBAL block) {
            freed.push_back(block);
            return zvs::LibraryGlobalFree(block);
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
                // The last error means something only after a failure, so a successful start is
                // noted as 0.
                startError = started ? 0 : error;
                SetLastError(error);
                return started;
            }),
        zvs::SeamRow("ADVAPI32.dll", "CloseServiceHandle", &CloseServiceHandle),
    }
{
}

void Spy::ExpectRecordsReleased(size_t count) const
{
    // Sorted copies make the order of release irrelevant but keep duplicates: taking A, B and
    // freeing B, A matches, while freeing A twice does not.
    std::vector<HGLOBAL> sortedAllocated = allocated, sortedFreed = freed;
    std::sort(sortedAllocated.begin(), sortedAllocated.end());
    std::sort(sortedFreed.begin(), sortedFreed.end());
    EXPECT_EQ(sortedAllocated.size(), count);
    EXPECT_EQ(sortedAllocated, sortedFreed);
}

std::ostream &operator<<(std::ostream &out, const PeerMessage &m)
{
    // std::hex persists on a stream, so std::dec is restored for whatever the caller prints next.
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

// Members are initialised in declaration order, so hangsOn_ and both events exist before the
// thread that uses them starts.
SilentWindow::SilentWindow(UINT hangsOn)
    : hangsOn_(hangsOn), made_(CreateEventA(NULL, TRUE, FALSE, NULL)), release_(CreateEventA(NULL, TRUE, FALSE, NULL)),
      thread_(CreateThread(NULL, 0, Run, this, 0, NULL))
{
    // The window is made, or its making has failed, within a few seconds.
    WaitForSingleObject(made_, 10000);
}

SilentWindow::~SilentWindow()
{
    // The event is manual-reset, so one set releases the thread whether it waits in Run or inside
    // Hang, and it stays set for the later waits.
    SetEvent(release_);
    if (WaitForSingleObject(thread_, 10000) != WAIT_OBJECT_0)
        ADD_FAILURE() << "the silent window's thread did not end";
    CloseHandle(thread_);
    CloseHandle(release_);
    CloseHandle(made_);
}

// Creates, serves and destroys the window on one thread, since Windows delivers a window's
// messages to its creating thread and lets only that thread destroy it.
DWORD WINAPI SilentWindow::Run(void *self)
{
    SilentWindow *me = static_cast<SilentWindow *>(self);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = DEVICE_PEER_CLASS;
    RegisterClassA(&windowClass); // already there from an earlier window: the same class
    me->window_ = CreateWindowA(DEVICE_PEER_CLASS, "silent", 0, 0, 0, 0, 0, NULL, NULL, windowClass.hInstance, NULL);
    if (me->window_ != NULL && me->hangsOn_ != 0) {
        // The object pointer is stored before Hang is installed, because Hang reads it back from
        // there. Messages sent during creation still go to DefWindowProcA and cannot hang.
        SetWindowLongPtrA(me->window_, GWLP_USERDATA, (LONG_PTR)me);
        SetWindowLongPtrA(me->window_, GWLP_WNDPROC, (LONG_PTR)Hang);
    }
    // Set even when no window was made, so the constructor does not sit out its full timeout.
    SetEvent(me->made_);
    // No message is taken from here on, or none but the one it hangs in, until the test
    // lets the thread go.
    while (me->hangsOn_ != 0 &&
           MsgWaitForMultipleObjects(1, &me->release_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        // The wait ended for input, not for release_. The queue is emptied completely because the
        // next wait wakes only for new input.
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    // With hangsOn_ 0 the loop is skipped and the thread stays here without taking messages.
    // Otherwise release_ is already set and this returns at once.
    WaitForSingleObject(me->release_, INFINITE);
    if (me->window_ != NULL)
        DestroyWindow(me->window_);
    return 0;
}

LRESULT CALLBACK SilentWindow::Hang(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SilentWindow *me = (SilentWindow *)GetWindowLongPtrA(window, GWLP_USERDATA);
    if (me != NULL && message == me->hangsOn_)
        WaitForSingleObject(me->release_, INFINITE);
    return DefWindowProcA(window, message, wParam, lParam);
}

DevicePeer::DevicePeer(const std::string &tag, const std::string &delay, const char *stopMs)
{
    dir_ = zvs::FreshDir("service-" + tag);
    log_ = dir_ + "\\messages.log";
    // The process id keeps test programs running side by side from ending each other's peers.
    quitName_ = "ZvsDevicePeerQuit." + std::to_string(GetCurrentProcessId());
    quit_ = CreateEventA(NULL, TRUE, FALSE, quitName_.c_str());
    SetEnvironmentVariableA(DEVICE_PEER_ENV_DELAY, delay.c_str());
    SetEnvironmentVariableA(DEVICE_PEER_ENV_LOG, log_.c_str());
    SetEnvironmentVariableA(DEVICE_PEER_ENV_QUIT, quitName_.c_str());
    SetEnvironmentVariableA(DEVICE_PEER_ENV_STOP_MS, stopMs);
}

DevicePeer::~DevicePeer()
{
    // The peers must be gone before the event handle is closed and the folder with their log is
    // removed.
    End();
    SetEnvironmentVariableA(DEVICE_PEER_ENV_DELAY, NULL);
    SetEnvironmentVariableA(DEVICE_PEER_ENV_LOG, NULL);
    SetEnvironmentVariableA(DEVICE_PEER_ENV_QUIT, NULL);
    SetEnvironmentVariableA(DEVICE_PEER_ENV_STOP_MS, NULL);
    CloseHandle(quit_);
    zvs::RemoveTree(dir_);
}

HWND DevicePeer::LaunchAndWaitForWindow()
{
    HANDLE process = zvs::StartProgram("device_peer.exe", "");
    if (process == NULL)
        return NULL;
    // Closing the handle does not end the peer; WaitForExit finds it again by the process id in
    // its log.
    CloseHandle(process);
    zvs::WaitUntil([] { return ServiceWindow() != NULL; }, 20000);
    return ServiceWindow();
}

std::vector<std::string> DevicePeer::Lines(const char *kind) const
{
    std::vector<std::string> found;
    // The added space demands a whole word with something after it: "msg" turns "msg 402 0 0" into
    // "402 0 0", and "stopped" finds nothing.
    for (const std::string &line : zvs::SplitLines(zvs::ReadFileText(log_)))
        if (line.compare(0, strlen(kind) + 1, std::string(kind) + " ") == 0)
            found.push_back(line.substr(strlen(kind) + 1));
    return found;
}

std::vector<PeerMessage> DevicePeer::ServiceMessages() const
{
    std::vector<PeerMessage> messages;
    for (const std::string &line : Lines("msg")) {
        PeerMessage m = {};
        std::istringstream in(line);
        in >> std::hex >> m.msg >> m.wParam >> m.lParam;
        // Messages below WM_USER (0x400) are ordinary window traffic that Windows causes itself,
        // so of those only WM_DESTROY is kept.
        if (m.msg >= WM_USER || m.msg == WM_DESTROY)
            messages.push_back(m);
    }
    return messages;
}

std::vector<PeerMessage> DevicePeer::FinalMessages()
{
    zvs::WaitUntil([&] { return !ServiceMessages().empty(); });
    // The log is read again after the peers have ended, so messages that followed the first one
    // are included.
    End();
    return ServiceMessages();
}

std::vector<std::string> DevicePeer::StopAndClose() const
{
    std::vector<std::string> found;
    // The peer logs WM_USER + 2 as 402 and WM_DESTROY as 2, in hexadecimal. The space after the
    // number keeps "msg 20 ..." from passing as message 2.
    for (const std::string &line : zvs::SplitLines(zvs::ReadFileText(log_)))
        if (line == "stopped" || line.rfind("msg 402 ", 0) == 0 || line.rfind("msg 2 ", 0) == 0)
            found.push_back(line);
    return found;
}

DWORD DevicePeer::WindowTick() const
{
    std::vector<std::string> lines = Lines("window");
    return lines.empty() ? 0 : (DWORD)std::stoul(lines[0]);
}

bool DevicePeer::WaitForExit(DWORD timeoutMs) const
{
    bool all = true;
    for (const std::string &line : Lines("start")) {
        // The line holds the process id and then a tick; stoul stops at the space, so "1234 5678"
        // gives 1234.
        DWORD pid = (DWORD)std::stoul(line);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        // A process that can no longer be opened is taken as ended.
        if (process == NULL)
            continue;
        // The wait stands left of &&, so the remaining peers are still waited for after one has
        // timed out. The timeout applies to each peer separately.
        all = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && all;
        CloseHandle(process);
    }
    return all;
}

void DevicePeer::End()
{
    // The event is never reset, so End can run twice, as it does when FinalMessages is followed by
    // the destructor.
    SetEvent(quit_);
    WaitForExit();
    // Each peer's closing line shows that it ran to its end; its exit status could not.
    std::string text = zvs::ReadFileText(log_);
    // Each peer writes one start line and, on a normal end, one exit line. The log is read only
    // after the wait, because the exit line is the last thing written.
    std::vector<std::string> lines = zvs::SplitLines(text);
    EXPECT_EQ((size_t)std::count(lines.begin(), lines.end(), "exit"), Lines("start").size())
        << "a device-service peer did not run to its end:\n" << text;
    zvs::WaitUntil([] { return ServiceWindow() == NULL; }, 10000);
}

}  // namespace zvs
