// Fault injection and bookkeeping at the library's import seam for the queue and
// zero-copy buffer tests: every block the library allocates and every mutex and
// semaphore it creates is recorded, every free and close crosses it off, and one
// chosen call of a kind can be made to fail. Every wait on, release of and signal to
// those mutexes and semaphores is counted and logged, and a test can step in just
// before or just after a semaphore wait.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "seam_table.h"

namespace zvs {

enum SeamCall { SEAM_ALLOC, SEAM_MUTEX, SEAM_SEMAPHORE, SEAM_KINDS };

// The kernel calls the library makes on its mutexes and semaphores.
enum SyncCall {
    SYNC_MUTEX_TAKE,     // a wait on a mutex
    SYNC_MUTEX_RELEASE,
    SYNC_SEM_POLL,       // a semaphore wait with timeout 0
    SYNC_SEM_WAIT,       // a semaphore wait with any other timeout
    SYNC_SEM_SIGNAL,
    SYNC_OTHER_WAIT,     // a wait on a handle not made under the ledger
    SYNC_KINDS
};

// One semaphore call: which semaphore (its place among those made under the ledger,
// from 0; a zero-copy buffer makes the reader's first, then the writer's), the timeout
// of a wait, and what the system returned (for a signal, its BOOL).
struct SemCall {
    SyncCall kind;
    int semaphore;
    DWORD timeout;
    DWORD result;
};

class SeamLedger {
public:
    // Patches GlobalAlloc, GlobalFree, CreateMutexA, CreateSemaphoreA, CloseHandle,
    // WaitForSingleObject, ReleaseMutex and ReleaseSemaphore in zvsutil.dll for the life
    // of the object, as the rows of one seam table. One ledger at a time; the library may
    // call through it from several threads at once.
    SeamLedger();
    ~SeamLedger();
    testing::AssertionResult ok() const;

    // Makes the `nth` (1-based) call of `kind` from now on fail with
    // ERROR_NOT_ENOUGH_MEMORY; 0 fails nothing. A failed call reaches neither the
    // platform nor the books: it counts as an attempt only.
    void FailNth(SeamCall kind, int nth);

    int made(SeamCall kind) const;      // successful creations and allocations
    int attempts(SeamCall kind) const;  // calls, the failed one included
    int blocksLive() const;             // allocated and not freed
    int handlesLive() const;            // mutexes and semaphores created and not closed
    int strayReleases() const;          // frees or closes of something not made here
    SIZE_T largestAlloc() const;        // bytes of the largest block asked for by a call not failed

    int calls(SyncCall kind) const;
    int kernelCalls() const;                   // calls of every SyncCall kind together
    const std::vector<SemCall> &semCalls() const;  // in the order made
    // A semaphore made under the ledger, by its place (as in SemCall), or NULL. It stays
    // open after the ledger ends, until its owner closes it.
    HANDLE semaphore(int index) const;
    // Runs `hook` once, on the waiting thread, just before the next semaphore wait whose
    // timeout is not 0, or just after it returns and before the library sees its
    // outcome; the library's lock is not held then.
    void BeforeNextWait(std::function<void()> hook);
    void AfterNextWait(std::function<void()> hook);

private:
    std::unique_ptr<SeamTable> seam_;
};

}  // namespace zvs
