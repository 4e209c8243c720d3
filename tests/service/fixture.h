// Shared fixture of the device-service tests (service_*_test.cpp, built as one program
// per family): the spy on the library's platform calls, the device-service peer with
// its log, and the bounds that tell a path with the settle delay from one without.
//
// The library's platform calls are watched through its import table (the spy): how
// often it looks for the window and when, what it posts, whether it starts a program,
// which records it takes and gives back, and when its start request returns.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "seam_table.h"
#include "testutil.h"

namespace zvs {

// Generous bounds that still tell the paths apart: a path without the settle delay
// stays well below it, a settle delay lasts about 500 ms.
const DWORD kNoWaitMs = 350;
const DWORD kSettleMinMs = 450;
const DWORD kSettleMaxMs = 1500;

// True when this program runs as an NT-family program (the _9x build of the same
// sources runs as a Windows 98 program).
bool OnNT();

// Milliseconds since the tick `start`.
DWORD Since(DWORD start);

// `ms` is one settle delay of the library: about 500 ms.
void ExpectSettleDelay(DWORD ms);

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

    // The rows, with the stand-ins that note what happened.
    Spy();

    zvs::SeamTable seam;

    testing::AssertionResult ok() const { return seam.ok(); }
    long processStarts() const { return seam.calls("CreateProcessA"); }
    long allocCalls() const { return seam.calls("GlobalAlloc"); }
    long startRequests() const { return seam.calls("StartServiceA"); }
    long handleCloses() const { return seam.calls("CloseServiceHandle"); }

    // Every block the library took during the call went back, and it took `count`.
    void ExpectRecordsReleased(size_t count) const;
};


// ---------------------------------------------------------------------------------
// The device-service program and its log.

struct PeerMessage {
    unsigned msg;
    unsigned long long wParam, lParam;
    bool operator==(const PeerMessage &o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

std::ostream &operator<<(std::ostream &out, const PeerMessage &m);

// The device-service program's path in the system folder that this process sees.
std::string SystemFolderProgram();

// The device-service window, or NULL.
HWND ServiceWindow();

// Sets up the environment that device-service peers started from this process (by
// the test or by the library) inherit, and ends every one of them afterwards.
class DevicePeer {
public:
    DevicePeer(const std::string &tag, const std::string &delay, const char *stopMs = "0");
    ~DevicePeer();

    // Starts a peer from the bin folder and waits for its window.
    HWND LaunchAndWaitForWindow();

    // The log's lines that begin with the word `kind`, without it.
    std::vector<std::string> Lines(const char *kind) const;

    // The messages a window of the peers received that the library may send: the
    // private ones and the close message.
    std::vector<PeerMessage> ServiceMessages() const;

    // Waits until a window of the peers has received one of those messages, then ends
    // the peers and gives all that they received: a posted message arrives later than
    // the call that posted it returns.
    std::vector<PeerMessage> FinalMessages();

    // The log's stop and close messages and the end of the stop handler, in their order.
    std::vector<std::string> StopAndClose() const;

    // Tick at which the peer's window was created, or 0.
    DWORD WindowTick() const;

    // Waits until every peer that logged a start has ended.
    bool WaitForExit(DWORD timeoutMs = 20000) const;

    // Lets every peer quit, waits for it and checks that it ran to its end.
    void End();

private:
    std::string dir_, log_, quitName_;
    HANDLE quit_ = NULL;
};

// Every test of the device-service window starts without one and leaves none behind.
// A device-service window of this process whose thread stops taking messages once the
// window is made, as a hung device service's would: a message sent to it is never
// answered while it lives. Given a message, the thread takes and answers every other
// one, and hangs in that one: a window that answers a look and never its stop. The
// window and its thread end with the object.
class SilentWindow {
public:
    explicit SilentWindow(UINT hangsOn = 0);
    ~SilentWindow();
    SilentWindow(const SilentWindow &) = delete;
    SilentWindow &operator=(const SilentWindow &) = delete;

    HWND window() const { return window_; }

private:
    static DWORD WINAPI Run(void *self);
    static LRESULT CALLBACK Hang(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    UINT hangsOn_;
    HANDLE made_, release_, thread_;
    HWND window_ = NULL;
};

class DeviceWindow : public testing::Test {
protected:
    void SetUp() override
    {
        zvs::WaitUntil([] { return ServiceWindow() == NULL; }, 10000);
        ASSERT_EQ(ServiceWindow(), nullptr) << "a device-service window is left from elsewhere";
    }
};

}  // namespace zvs
