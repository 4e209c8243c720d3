// The import seam ledger of sync_faults.h.
#include "sync_faults.h"

#include <algorithm>
#include <set>

#include "import_patch.h"

namespace zvs {

namespace {

// Puts counting wrappers in front of eight KERNEL32 imports. SeamLedger's constructor clears the
// one shared State, installs the patches and stores the original addresses; from then on a patched
// call lands in its Ledger function, which notes it in State and passes it on. An allocation,
// mutex or semaphore picked through FailNth returns NULL without reaching the original. The
// SeamLedger getters read the same State, which has no lock, so a second ledger would wipe the
// first one's record.
struct State {
    int attempts[SEAM_KINDS];
    int made[SEAM_KINDS];
    int failAt[SEAM_KINDS];
    int stray;
    SIZE_T largest;
    std::set<void *> blocks;
    std::set<HANDLE> handles;
    std::set<HANDLE> mutexes;
    std::vector<HANDLE> semaphores;  // in the order made
    int sync[SYNC_KINDS];
    std::vector<SemCall> semCalls;
    std::function<void()> beforeWait, afterWait;
    HGLOBAL(WINAPI *realAlloc)(UINT, SIZE_T);
    HGLOBAL(WINAPI *realFree)(HGLOBAL);
    HANDLE(WINAPI *realMutex)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    HANDLE(WINAPI *realSemaphore)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
    BOOL(WINAPI *realClose)(HANDLE);
    DWORD(WINAPI *realWait)(HANDLE, DWORD);
    BOOL(WINAPI *realReleaseMutex)(HANDLE);
    BOOL(WINAPI *realReleaseSemaphore)(HANDLE, LONG, LONG *);
};

// Global because the wrappers must have the exact signatures of the imports, which leave no room
// for a pointer to the ledger.
State state;

// True when this call of `kind` is the one chosen to fail.
bool ShouldFail(SeamCall kind)
{
    // The count rises before the comparison, so it is at least 1 and a failAt of 0 matches no
    // call.
    return ++state.attempts[kind] == state.failAt[kind];
}

HGLOBAL WINAPI LedgerAlloc(UINT flags, SIZE_T bytes)
{
    // Noted before the failure check, so a request that is made to fail still counts.
    if (bytes > state.largest)
        state.largest = bytes;
    if (ShouldFail(SEAM_ALLOC)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HGLOBAL block = state.realAlloc(flags, bytes);
    if (block) {
        state.made[SEAM_ALLOC]++;
        state.blocks.insert(block);
    }
    return block;
}

HGLOBAL WINAPI LedgerFree(HGLOBAL block)
{
    // A second free of the same block is stray as well, since the first one took it out of the
    // set.
    if (!state.blocks.erase(block))
        state.stray++;
    return state.realFree(block);
}

HANDLE Made(SeamCall kind, HANDLE handle)
{
    if (handle) {
        state.made[kind]++;
        state.handles.insert(handle);
    }
    return handle;
}

HANDLE WINAPI LedgerMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    if (ShouldFail(SEAM_MUTEX)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HANDLE mutex = Made(SEAM_MUTEX, state.realMutex(security, owned, name));
    if (mutex)
        state.mutexes.insert(mutex);
    return mutex;
}

HANDLE WINAPI LedgerSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name)
{
    if (ShouldFail(SEAM_SEMAPHORE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HANDLE semaphore = Made(SEAM_SEMAPHORE, state.realSemaphore(security, initial, maximum, name));
    // The list only grows, so the indexes in semCalls keep their meaning after a semaphore is
    // closed.
    if (semaphore)
        state.semaphores.push_back(semaphore);
    return semaphore;
}

// The place of a semaphore made under the ledger, or -1.
int SemaphoreIndex(HANDLE handle)
{
    auto at = std::find(state.semaphores.begin(), state.semaphores.end(), handle);
    return at == state.semaphores.end() ? -1 : (int)(at - state.semaphores.begin());
}

// Taken out before it runs: the hook may call the library, and so come back here.
void RunOnce(std::function<void()> &slot)
{
    std::function<void()> hook;
    // The swap empties the slot, so the hook may set another one for a later wait.
    hook.swap(slot);
    if (hook)
        hook();
}

DWORD WINAPI LedgerWait(HANDLE handle, DWORD timeout)
{
    int semaphore = SemaphoreIndex(handle);
    if (semaphore < 0) {
        state.sync[state.mutexes.count(handle) ? SYNC_MUTEX_TAKE : SYNC_OTHER_WAIT]++;
        return state.realWait(handle, timeout);
    }
    // A timeout of 0 cannot block, so it counts as a poll and leaves both hooks pending for a real
    // wait.
    SyncCall kind = timeout == 0 ? SYNC_SEM_POLL : SYNC_SEM_WAIT;
    if (kind == SYNC_SEM_WAIT)
        RunOnce(state.beforeWait);
    // The hook has finished by now, so signals it causes stand before this wait in semCalls.
    state.sync[kind]++;
    DWORD result = state.realWait(handle, timeout);
    // Logged before the second hook runs, which can therefore already see this wait and its
    // result.
    state.semCalls.push_back({kind, semaphore, timeout, result});
    if (kind == SYNC_SEM_WAIT)
        RunOnce(state.afterWait);
    return result;
}

BOOL WINAPI LedgerReleaseMutex(HANDLE mutex)
{
    state.sync[SYNC_MUTEX_RELEASE]++;
    return state.realReleaseMutex(mutex);
}

BOOL WINAPI LedgerReleaseSemaphore(HANDLE semaphore, LONG count, LONG *previous)
{
    state.sync[SYNC_SEM_SIGNAL]++;
    BOOL result = state.realReleaseSemaphore(semaphore, count, previous);
    state.semCalls.push_back({SYNC_SEM_SIGNAL, SemaphoreIndex(semaphore), 0, (DWORD)result});
    return result;
}

BOOL WINAPI LedgerClose(HANDLE handle)
{
    // CloseHandle takes many kinds of handle, so closing an event or a file counts as stray here.
    if (!state.handles.erase(handle))
        state.stray++;
    return state.realClose(handle);
}

}  // namespace

struct SeamLedger::Patches {
    ImportPatch alloc{"KERNEL32.dll", "GlobalAlloc", (void *)LedgerAlloc};
    ImportPatch free{"KERNEL32.dll", "GlobalFree", (void *)LedgerFree};
    ImportPatch mutex{"KERNEL32.dll", "CreateMutexA", (void *)LedgerMutex};
    ImportPatch semaphore{"KERNEL32.dll", "CreateSemaphoreA", (void *)LedgerSemaphore};
    ImportPatch close{"KERNEL32.dll", "CloseHandle", (void *)LedgerClose};
    ImportPatch wait{"KERNEL32.dll", "WaitForSingleObject", (void *)LedgerWait};
    ImportPatch releaseMutex{"KERNEL32.dll", "ReleaseMutex", (void *)LedgerReleaseMutex};
    ImportPatch releaseSemaphore{"KERNEL32.dll", "ReleaseSemaphore", (void *)LedgerReleaseSemaphore};
};

SeamLedger::SeamLedger()
{
    // State() zeroes counts and pointers. It must come before the originals are stored, and no
    // patched import may be called until the last of them is.
    state = State();
    patches_.reset(new Patches);
    state.realAlloc = (HGLOBAL(WINAPI *)(UINT, SIZE_T))patches_->alloc.original();
    state.realFree = (HGLOBAL(WINAPI *)(HGLOBAL))patches_->free.original();
    state.realMutex = (HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR))patches_->mutex.original();
    state.realSemaphore =
        (HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR))patches_->semaphore.original();
    state.realClose = (BOOL(WINAPI *)(HANDLE))patches_->close.original();
    state.realWait = (DWORD(WINAPI *)(HANDLE, DWORD))patches_->wait.original();
    state.realReleaseMutex = (BOOL(WINAPI *)(HANDLE))patches_->releaseMutex.original();
    state.realReleaseSemaphore = (BOOL(WINAPI *)(HANDLE, LONG, LONG *))patches_->releaseSemaphore.original();
}

// Defaulted here, where Patches is complete, because unique_ptr needs the full type to delete it.
SeamLedger::~SeamLedger() = default;

bool SeamLedger::ok() const
{
    return patches_->alloc.ok() && patches_->free.ok() && patches_->mutex.ok() && patches_->semaphore.ok() &&
           patches_->close.ok() && patches_->wait.ok() && patches_->releaseMutex.ok() &&
           patches_->releaseSemaphore.ok();
}

void SeamLedger::FailNth(SeamCall kind, int nth)
{
    // Turns the relative number into an absolute one: after 3 attempts, nth 2 gives 5, so the 4th
    // call passes, the 5th fails and the 6th passes again.
    state.failAt[kind] = nth ? state.attempts[kind] + nth : 0;
}

int SeamLedger::made(SeamCall kind) const { return state.made[kind]; }
int SeamLedger::attempts(SeamCall kind) const { return state.attempts[kind]; }
int SeamLedger::blocksLive() const { return (int)state.blocks.size(); }
int SeamLedger::handlesLive() const { return (int)state.handles.size(); }
int SeamLedger::strayReleases() const { return state.stray; }
SIZE_T SeamLedger::largestAlloc() const { return state.largest; }
int SeamLedger::calls(SyncCall kind) const { return state.sync[kind]; }
const std::vector<SemCall> &SeamLedger::semCalls() const { return state.semCalls; }
void SeamLedger::BeforeNextWait(std::function<void()> hook) { state.beforeWait = hook; }
void SeamLedger::AfterNextWait(std::function<void()> hook) { state.afterWait = hook; }

// Adds up waits, polls, signals and mutex calls; creations, closes and allocations are left out.
int SeamLedger::kernelCalls() const
{
    int all = 0;
    for (int count : state.sync)
        all += count;
    return all;
}

}  // namespace zvs
