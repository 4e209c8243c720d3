// A ledger of the keys and handles that zvsutil.dll opens and closes, kept through the
// seam table (seam_table.h): every import that gives the library a key or a kernel or
// service handle writes the handle into the ledger, and every close takes it out. What is
// left when an operation has returned is what it leaked, named by the call that opened it.
//
//     HandleLedger ledger;
//     ASSERT_TRUE(ledger.ok());
//     ... the operations under test, on their good and their failing paths ...
//     EXPECT_TRUE(ledger.Balanced({{"the trace's marker mutex", "CreateMutexA", 1}}));
//
// A fault goes through the ledger's own table, since one import takes one row at a time:
// `ledger.seam().Fail("RegCreateKeyExA", Fault::Nth(2))`. A failed open gives no handle
// and is written nowhere; the registry rows fail with ERROR_ACCESS_DENIED, the others with
// the empty value of their handle kind and no last error of their own.
//
// The handle count of the process is the second check, for handles the platform opens
// inside the library's calls where no import is seen: ExpectNoHandleGrowth runs a call
// a few hundred times and compares GetProcessHandleCount before and after.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "seam_table.h"

namespace zvs {

class HandleLedger {
public:
    // Handles that the library keeps for the process's life on purpose: `count` of those
    // that `function` opened, which `what` names.
    struct Kept {
        const char *what;
        const char *function;
        int count;
    };

    HandleLedger();
    ~HandleLedger();
    HandleLedger(const HandleLedger &) = delete;
    HandleLedger &operator=(const HandleLedger &) = delete;

    // Whether every row of the ledger's table took.
    testing::AssertionResult ok() const { return seam_->ok(); }
    // The ledger's table, for faults of its rows and counts of their calls.
    SeamTable &seam() { return *seam_; }

    // Whether everything opened since the ledger began (or since Forget) was closed once,
    // but for exactly the handles of `kept`, and nothing else was closed: a close of a
    // handle that the ledger never saw opened (or saw closed already) is a double close.
    testing::AssertionResult Balanced(std::initializer_list<Kept> kept = {}) const;
    // How many handles are open that `function` opened.
    int Open(const char *function) const;
    // Starts the ledger afresh: what is open now is no longer counted.
    void Forget();

private:
    void Opened(const char *function, const void *handle);
    void Closed(const char *function, const void *handle);
    template <class... Rows> static std::unique_ptr<SeamTable> MakeTable(const Rows &...rows)
    {
        return std::make_unique<SeamTable>(rows...);
    }

    mutable std::mutex lock_;
    std::multimap<const void *, const char *> open_;  // handle, the call that opened it
    std::vector<std::string> strays_;                 // closes of handles not open
    std::unique_ptr<SeamTable> seam_;
};

// The handles this process holds, or 0 when they cannot be counted.
DWORD ProcessHandleCount();

// Runs `call` `times` times (after one run that may open what the library keeps for
// the process's life) and fails, naming `what`, when the process holds more handles
// afterwards than before. A little slack allows for the platform's own caches.
void ExpectNoHandleGrowth(const char *what, const std::function<void()> &call, int times = 300);

}  // namespace zvs
