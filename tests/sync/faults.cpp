// The import seam ledger of sync_faults.h: one seam table whose stand-ins keep the books.
#include "faults.h"

#include "high_memory.h"

#include <algorithm>
#include <set>

namespace zvs {

namespace {

// The rows that a kind's creations and allocations go through.
const char *const kRowOf[SEAM_KINDS] = {"GlobalAlloc", "CreateMutexA", "CreateSemaphoreA"};

struct State {
    int made[SEAM_KINDS];
    int stray;
    SIZE_T largest;  // of the calls that reached the platform; a failed call records nothing
    std::set<void *> blocks;
    std::set<HANDLE> handles;
    std::set<HANDLE> mutexes;
    std::vector<HANDLE> semaphores;  // in the order made
    int sync[SYNC_KINDS];
    std::vector<SemCall> semCalls;
    std::function<void()> beforeWait, afterWait;
};

State state;

// The books are kept from two threads at once when a call that waits runs on a thread of
// its own and the test's thread aborts the buffer to let it go; each stand-in holds this
// lock while it reads or changes them, never while it waits.
struct BooksLock {
    CRITICAL_SECTION section;
    BooksLock() { InitializeCriticalSection(&section); }
} booksLock;

struct Books {
    Books() { EnterCriticalSection(&booksLock.section); }
    ~Books() { LeaveCriticalSection(&booksLock.section); }
    Books(const Books &) = delete;
    Books &operator=(const Books &) = delete;
};

HANDLE Made(SeamCall kind, HANDLE handle)
{
    Books books;
    if (handle) {
        state.made[kind]++;
        state.handles.insert(handle);
    }
    return handle;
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
    {
        Books books;
        hook.swap(slot);
    }
    if (hook)
        hook();
}

HGLOBAL LedgerAlloc(UINT flags, SIZE_T bytes)
{
    HGLOBAL block = LibraryGlobalAlloc(flags, bytes);
    Books books;
    if (bytes > state.largest)
        state.largest = bytes;
    if (block) {
        state.made[SEAM_ALLOC]++;
        state.blocks.insert(block);
    }
    return block;
}

HGLOBAL LedgerFree(HGLOBAL block)
{
    {
        Books books;
        if (!state.blocks.erase(block))
            state.stray++;
    }
    return LibraryGlobalFree(block);
}

HANDLE LedgerMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    HANDLE mutex = Made(SEAM_MUTEX, CreateMutexA(security, owned, name));
    Books books;
    if (mutex)
        state.mutexes.insert(mutex);
    return mutex;
}

HANDLE LedgerSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name)
{
    HANDLE semaphore = Made(SEAM_SEMAPHORE, CreateSemaphoreA(security, initial, maximum, name));
    Books books;
    if (semaphore)
        state.semaphores.push_back(semaphore);
    return semaphore;
}

BOOL LedgerClose(HANDLE handle)
{
    {
        Books books;
        if (!state.handles.erase(handle))
            state.stray++;
    }
    return CloseHandle(handle);
}

DWORD LedgerWait(HANDLE handle, DWORD timeout)
{
    int semaphore;
    {
        Books books;
        semaphore = SemaphoreIndex(handle);
        if (semaphore < 0)
            state.sync[state.mutexes.count(handle) ? SYNC_MUTEX_TAKE : SYNC_OTHER_WAIT]++;
    }
    if (semaphore < 0)
        return WaitForSingleObject(handle, timeout);
    SyncCall kind = timeout == 0 ? SYNC_SEM_POLL : SYNC_SEM_WAIT;
    if (kind == SYNC_SEM_WAIT)
        RunOnce(state.beforeWait);
    {
        Books books;
        state.sync[kind]++;
    }
    DWORD result = WaitForSingleObject(handle, timeout);
    {
        Books books;
        state.semCalls.push_back({kind, semaphore, timeout, result});
    }
    if (kind == SYNC_SEM_WAIT)
        RunOnce(state.afterWait);
    return result;
}

BOOL LedgerReleaseMutex(HANDLE mutex)
{
    {
        Books books;
        state.sync[SYNC_MUTEX_RELEASE]++;
    }
    return ReleaseMutex(mutex);
}

BOOL LedgerReleaseSemaphore(HANDLE semaphore, LONG count, LONG *previous)
{
    {
        Books books;
        state.sync[SYNC_SEM_SIGNAL]++;
    }
    BOOL result = ReleaseSemaphore(semaphore, count, previous);
    Books books;
    state.semCalls.push_back({SYNC_SEM_SIGNAL, SemaphoreIndex(semaphore), 0, (DWORD)result});
    return result;
}

}  // namespace

SeamLedger::SeamLedger()
{
    state = State();
    seam_ = std::make_unique<SeamTable>(
        SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc).StandIn(LedgerAlloc),
        SeamRow("KERNEL32.dll", "GlobalFree", &GlobalFree).StandIn(LedgerFree),
        SeamRow("KERNEL32.dll", "CreateMutexA", &CreateMutexA).StandIn(LedgerMutex),
        SeamRow("KERNEL32.dll", "CreateSemaphoreA", &CreateSemaphoreA).StandIn(LedgerSemaphore),
        SeamRow("KERNEL32.dll", "CloseHandle", &CloseHandle).StandIn(LedgerClose),
        SeamRow("KERNEL32.dll", "WaitForSingleObject", &WaitForSingleObject).StandIn(LedgerWait),
        SeamRow("KERNEL32.dll", "ReleaseMutex", &ReleaseMutex).StandIn(LedgerReleaseMutex),
        SeamRow("KERNEL32.dll", "ReleaseSemaphore", &ReleaseSemaphore).StandIn(LedgerReleaseSemaphore));
}

SeamLedger::~SeamLedger() = default;

testing::AssertionResult SeamLedger::ok() const { return seam_->ok(); }

void SeamLedger::FailNth(SeamCall kind, int nth)
{
    seam_->Fail(kRowOf[kind], nth ? Fault::Nth(nth, ERROR_NOT_ENOUGH_MEMORY) : Fault::None());
}

int SeamLedger::made(SeamCall kind) const { return state.made[kind]; }
int SeamLedger::attempts(SeamCall kind) const { return (int)seam_->calls(kRowOf[kind]); }
int SeamLedger::blocksLive() const { return (int)state.blocks.size(); }
int SeamLedger::handlesLive() const { return (int)state.handles.size(); }
int SeamLedger::strayReleases() const { return state.stray; }
SIZE_T SeamLedger::largestAlloc() const { return state.largest; }
int SeamLedger::calls(SyncCall kind) const { return state.sync[kind]; }
const std::vector<SemCall> &SeamLedger::semCalls() const { return state.semCalls; }
HANDLE SeamLedger::semaphore(int index) const
{
    Books books;
    return index >= 0 && index < (int)state.semaphores.size() ? state.semaphores[index] : NULL;
}
void SeamLedger::BeforeNextWait(std::function<void()> hook) { state.beforeWait = hook; }
void SeamLedger::AfterNextWait(std::function<void()> hook) { state.afterWait = hook; }

int SeamLedger::kernelCalls() const
{
    int all = 0;
    for (int count : state.sync)
        all += count;
    return all;
}

}  // namespace zvs
