// The ledger of opened and closed keys and handles of handle_ledger.h.
#include "handle_ledger.h"

#include <cstdio>
#include <cstring>

namespace zvs {

HandleLedger::HandleLedger()
{
    // Each stand-in makes the call by its name, which this program's own import table
    // leaves unpatched, and writes down what it gave the library.
    seam_ = MakeTable(
        SeamRow("ADVAPI32.dll", "RegOpenKeyExA", &RegOpenKeyExA)
            .Returning(ERROR_ACCESS_DENIED)
            .StandIn([this](HKEY parent, LPCSTR name, DWORD options, REGSAM access, PHKEY key) {
                LONG status = RegOpenKeyExA(parent, name, options, access, key);
                if (status == ERROR_SUCCESS)
                    Opened("RegOpenKeyExA", *key);
                return status;
            }),
        // The store opens whole paths through the wide call, which takes paths longer than
        // the ANSI call of some platforms does.
        SeamRow("ADVAPI32.dll", "RegOpenKeyExW", &RegOpenKeyExW)
            .Returning(ERROR_ACCESS_DENIED)
            .StandIn([this](HKEY parent, LPCWSTR name, DWORD options, REGSAM access, PHKEY key) {
                LONG status = RegOpenKeyExW(parent, name, options, access, key);
                if (status == ERROR_SUCCESS)
                    Opened("RegOpenKeyExW", *key);
                return status;
            }),
        SeamRow("ADVAPI32.dll", "RegCreateKeyExA", &RegCreateKeyExA)
            .Returning(ERROR_ACCESS_DENIED)
            .StandIn([this](HKEY parent, LPCSTR name, DWORD reserved, LPSTR kind, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES *security, PHKEY key, LPDWORD disposition) {
                LONG status = RegCreateKeyExA(parent, name, reserved, kind, options, access,
                                              const_cast<SECURITY_ATTRIBUTES *>(security), key, disposition);
                if (status == ERROR_SUCCESS)
                    Opened("RegCreateKeyExA", *key);
                return status;
            }),
        SeamRow("ADVAPI32.dll", "RegCloseKey", &RegCloseKey).StandIn([this](HKEY key) {
            Closed("RegCloseKey", key);
            return RegCloseKey(key);
        }),
        SeamRow("KERNEL32.dll", "CreateFileA", &CreateFileA)
            .Returning(INVALID_HANDLE_VALUE)
            .StandIn([this](LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                            DWORD attributes, HANDLE model) {
                HANDLE file = CreateFileA(name, access, share, security, how, attributes, model);
                if (file != INVALID_HANDLE_VALUE)
                    Opened("CreateFileA", file);
                return file;
            }),
        SeamRow("KERNEL32.dll", "CreateEventA", &CreateEventA)
            .StandIn([this](LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCSTR name) {
                HANDLE event = CreateEventA(security, manual, initial, name);
                if (event)
                    Opened("CreateEventA", event);
                return event;
            }),
        SeamRow("KERNEL32.dll", "CreateMutexA", &CreateMutexA)
            .StandIn([this](LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
                HANDLE mutex = CreateMutexA(security, owned, name);
                if (mutex)
                    Opened("CreateMutexA", mutex);
                return mutex;
            }),
        SeamRow("KERNEL32.dll", "CreateSemaphoreA", &CreateSemaphoreA)
            .StandIn([this](LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name) {
                HANDLE sem = CreateSemaphoreA(security, initial, maximum, name);
                if (sem)
                    Opened("CreateSemaphoreA", sem);
                return sem;
            }),
        SeamRow("KERNEL32.dll", "CreateThread", &CreateThread)
            .StandIn([this](LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                            DWORD flags, LPDWORD id) {
                HANDLE thread = CreateThread(security, stack, start, param, flags, id);
                if (thread)
                    Opened("CreateThread", thread);
                return thread;
            }),
        SeamRow("KERNEL32.dll", "CreateProcessA", &CreateProcessA)
            .StandIn([this](LPCSTR program, LPSTR line, LPSECURITY_ATTRIBUTES ps, LPSECURITY_ATTRIBUTES ts,
                            BOOL inherit, DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA startup,
                            LPPROCESS_INFORMATION process) {
                BOOL made = CreateProcessA(program, line, ps, ts, inherit, flags, env, dir, startup, process);
                if (made) {
                    Opened("CreateProcessA", process->hProcess);
                    Opened("CreateProcessA", process->hThread);
                }
                return made;
            }),
        SeamRow("KERNEL32.dll", "CloseHandle", &CloseHandle).StandIn([this](HANDLE handle) {
            Closed("CloseHandle", handle);
            return CloseHandle(handle);
        }),
        SeamRow("ADVAPI32.dll", "OpenSCManagerA", &OpenSCManagerA)
            .StandIn([this](LPCSTR machine, LPCSTR database, DWORD access) {
                SC_HANDLE manager = OpenSCManagerA(machine, database, access);
                if (manager)
                    Opened("OpenSCManagerA", manager);
                return manager;
            }),
        SeamRow("ADVAPI32.dll", "OpenServiceA", &OpenServiceA)
            .StandIn([this](SC_HANDLE manager, LPCSTR name, DWORD access) {
                SC_HANDLE service = OpenServiceA(manager, name, access);
                if (service)
                    Opened("OpenServiceA", service);
                return service;
            }),
        SeamRow("ADVAPI32.dll", "CloseServiceHandle", &CloseServiceHandle).StandIn([this](SC_HANDLE handle) {
            Closed("CloseServiceHandle", handle);
            return CloseServiceHandle(handle);
        }));
}

HandleLedger::~HandleLedger()
{
    // The table goes first, so that no stand-in runs on a ledger that is going.
    seam_.reset();
}

// The books keep the last error as the call left it: callers read it after an open (a
// mutex that existed, a mailslot shared out) and keep it across a close.
void HandleLedger::Opened(const char *function, const void *handle)
{
    DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_.emplace(handle, function);
    }
    SetLastError(error);
}

void HandleLedger::Closed(const char *function, const void *handle)
{
    DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = open_.find(handle);
        if (it != open_.end()) {
            open_.erase(it);
        } else {
            char text[96];
            snprintf(text, sizeof(text), "%s(%p) of a handle not open", function, handle);
            strays_.push_back(text);
        }
    }
    SetLastError(error);
}

int HandleLedger::Open(const char *function) const
{
    std::lock_guard<std::mutex> hold(lock_);
    int count = 0;
    for (const auto &entry : open_)
        count += strcmp(entry.second, function) == 0;
    return count;
}

void HandleLedger::Forget()
{
    std::lock_guard<std::mutex> hold(lock_);
    open_.clear();
    strays_.clear();
}

testing::AssertionResult HandleLedger::Balanced(std::initializer_list<Kept> kept) const
{
    std::lock_guard<std::mutex> hold(lock_);
    std::map<std::string, int> left;
    for (const auto &entry : open_)
        left[entry.second]++;
    std::string problems;
    for (const Kept &k : kept) {
        int &count = left[k.function];
        if (count != k.count)
            problems += "\n  " + std::string(k.what) + ": " + std::to_string(count) + " open from " + k.function +
                        ", expected " + std::to_string(k.count);
        count = 0;
    }
    for (const auto &entry : left) {
        if (entry.second != 0)
            problems += "\n  leaked: " + std::to_string(entry.second) + " from " + entry.first;
    }
    for (const std::string &stray : strays_)
        problems += "\n  " + stray;
    if (problems.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "keys and handles do not balance:" << problems;
}

// Handle values are multiples of 4, given out from the lowest free one; past this many
// free values in a row the table holds no more.
const int kFreeRun = 1024;

DWORD ProcessHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    // Wine answers 0 whatever the process holds: there every valid handle value of this
    // process is counted, registry keys among them. (The system's list of every handle
    // would do as well, but asking for it while other processes of the prefix come and
    // go was seen to bring down the prefix's server.)
    DWORD flags;
    int free = 0;
    for (UINT_PTR value = 4; free < kFreeRun; value += 4) {
        if (GetHandleInformation((HANDLE)value, &flags)) {
            count++;
            free = 0;
        } else {
            free++;
        }
    }
    return count;
}

void ExpectNoHandleGrowth(const char *what, const std::function<void()> &call, int times)
{
    call();
    DWORD before = ProcessHandleCount();
    ASSERT_NE(before, 0u) << "the process's handle count cannot be read";
    for (int i = 0; i < times; i++)
        call();
    DWORD after = ProcessHandleCount();
    // A leak of one handle a call shows as `times`; the platform's own caches take a few.
    EXPECT_LE(after, before + 8) << what << ": " << times << " calls left " << (after - before)
                                 << " more handles open";
}

}  // namespace zvs
