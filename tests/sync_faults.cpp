// The import seam ledger of sync_faults.h.
#include "sync_faults.h"

#include <set>

#include "import_patch.h"

namespace zvs {

namespace {

struct State {
    int attempts[SEAM_KINDS];
    int made[SEAM_KINDS];
    int failAt[SEAM_KINDS];
    int stray;
    SIZE_T largest;
    std::set<void *> blocks;
    std::set<HANDLE> handles;
    HGLOBAL(WINAPI *realAlloc)(UINT, SIZE_T);
    HGLOBAL(WINAPI *realFree)(HGLOBAL);
    HANDLE(WINAPI *realMutex)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    HANDLE(WINAPI *realSemaphore)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
    BOOL(WINAPI *realClose)(HANDLE);
};

State state;

// True when this call of `kind` is the one chosen to fail.
bool ShouldFail(SeamCall kind)
{
    return ++state.attempts[kind] == state.failAt[kind];
}

HGLOBAL WINAPI LedgerAlloc(UINT flags, SIZE_T bytes)
{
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
    return Made(SEAM_MUTEX, state.realMutex(security, owned, name));
}

HANDLE WINAPI LedgerSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name)
{
    if (ShouldFail(SEAM_SEMAPHORE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return Made(SEAM_SEMAPHORE, state.realSemaphore(security, initial, maximum, name));
}

BOOL WINAPI LedgerClose(HANDLE handle)
{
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
};

SeamLedger::SeamLedger()
{
    state = State();
    patches_.reset(new Patches);
    state.realAlloc = (HGLOBAL(WINAPI *)(UINT, SIZE_T))patches_->alloc.original();
    state.realFree = (HGLOBAL(WINAPI *)(HGLOBAL))patches_->free.original();
    state.realMutex = (HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR))patches_->mutex.original();
    state.realSemaphore =
        (HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR))patches_->semaphore.original();
    state.realClose = (BOOL(WINAPI *)(HANDLE))patches_->close.original();
}

SeamLedger::~SeamLedger() = default;

bool SeamLedger::ok() const
{
    return patches_->alloc.ok() && patches_->free.ok() && patches_->mutex.ok() && patches_->semaphore.ok() &&
           patches_->close.ok();
}

void SeamLedger::FailNth(SeamCall kind, int nth)
{
    state.failAt[kind] = nth ? state.attempts[kind] + nth : 0;
}

int SeamLedger::made(SeamCall kind) const { return state.made[kind]; }
int SeamLedger::attempts(SeamCall kind) const { return state.attempts[kind]; }
int SeamLedger::blocksLive() const { return (int)state.blocks.size(); }
int SeamLedger::handlesLive() const { return (int)state.handles.size(); }
int SeamLedger::strayReleases() const { return state.stray; }
SIZE_T SeamLedger::largestAlloc() const { return state.largest; }

}  // namespace zvs
