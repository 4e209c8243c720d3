// Fault injection and bookkeeping at the library's import seam for the queue and
// zero-copy buffer tests: every block the library allocates and every mutex and
// semaphore it creates is recorded, every free and close crosses it off, and one
// chosen call of a kind can be made to fail.
#pragma once

#include <windows.h>

#include <memory>

namespace zvs {

enum SeamCall { SEAM_ALLOC, SEAM_MUTEX, SEAM_SEMAPHORE, SEAM_KINDS };

class SeamLedger {
public:
    // Patches GlobalAlloc, GlobalFree, CreateMutexA, CreateSemaphoreA and CloseHandle in
    // zvsutil.dll for the life of the object. One ledger at a time, on one thread.
    SeamLedger();
    ~SeamLedger();
    bool ok() const;

    // Makes the `nth` (1-based) call of `kind` from now on fail; 0 fails nothing.
    void FailNth(SeamCall kind, int nth);

    int made(SeamCall kind) const;      // successful creations and allocations
    int attempts(SeamCall kind) const;  // calls, the failed one included
    int blocksLive() const;             // allocated and not freed
    int handlesLive() const;            // mutexes and semaphores created and not closed
    int strayReleases() const;          // frees or closes of something not made here
    SIZE_T largestAlloc() const;        // bytes of the largest block asked for

private:
    struct Patches;
    std::unique_ptr<Patches> patches_;
};

}  // namespace zvs
