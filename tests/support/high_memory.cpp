// The library's blocks above 4 GB of high_memory.h.
#include "high_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "import_patch.h"

namespace zvs {
namespace {

const UINT_PTR kFourGigabytes = 0xFFFFFFFFu;

std::atomic<long> highBlocks{0};
std::atomic<long> lowBlocks{0};
std::mutex blocksLock;
std::set<void *> *blocks;  // made with the layer's first use, never freed

std::set<void *> &Blocks()
{
    if (!blocks)
        blocks = new std::set<void *>;
    return *blocks;
}

HGLOBAL WINAPI HighAlloc(UINT flags, SIZE_T bytes)
{
    // VirtualAlloc memory is zero-filled and fixed, as GMEM_FIXED | GMEM_ZEROINIT asks;
    // a movable block is not what the library asks for, and it gets the platform's.
    if (flags & GMEM_MOVEABLE)
        return GlobalAlloc(flags, bytes);
    void *block = VirtualAlloc(NULL, bytes ? bytes : 1, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    if (!block)
        return NULL;
    if ((UINT_PTR)block > kFourGigabytes)
        highBlocks++;
    else
        lowBlocks++;
    std::lock_guard<std::mutex> hold(blocksLock);
    Blocks().insert(block);
    return block;
}

HGLOBAL WINAPI HighFree(HGLOBAL block)
{
    {
        std::lock_guard<std::mutex> hold(blocksLock);
        auto it = Blocks().find(block);
        if (it != Blocks().end()) {
            Blocks().erase(it);
            return VirtualFree(block, 0, MEM_RELEASE) ? NULL : block;
        }
    }
    // A block from before the layer, or none of the library's: the platform answers.
    return GlobalFree(block);
}

// Patches the library for the whole run, once the program's tests are about to begin,
// and checks at their end that every block lay above 4 GB.
class HighMemoryEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        alloc_ = std::make_unique<ImportPatch>("KERNEL32.dll", "GlobalAlloc", (void *)&HighAlloc);
        free_ = std::make_unique<ImportPatch>("KERNEL32.dll", "GlobalFree", (void *)&HighFree);
        ASSERT_TRUE(alloc_->ok() && free_->ok()) << "the library's allocator could not be patched";
        // The library's own allocator gives a block above 4 GB now.
        void *probe = ZvsUtilMemAllocProbe();
        ASSERT_GT((UINT_PTR)probe, kFourGigabytes) << "a block of the library lies below 4 GB: " << probe;
    }
    void TearDown() override
    {
        EXPECT_EQ(lowBlocks.load(), 0) << "blocks that VirtualAlloc placed below 4 GB";
        EXPECT_GT(highBlocks.load(), 1) << "the run made no block of the library above 4 GB";
        printf("high memory: %ld blocks of the library above 4 GB\n", highBlocks.load());
        free_.reset();
        alloc_.reset();
    }

private:
    static void *ZvsUtilMemAllocProbe()
    {
        typedef void *(WINAPI * Alloc)(DWORD, DWORD);
        typedef BOOL(WINAPI * Free)(void *);
        HMODULE dll = GetModuleHandleA("zvsutil.dll");
        Alloc alloc = (Alloc)(void *)GetProcAddress(dll, "ZvsUtilMemAlloc");
        Free release = (Free)(void *)GetProcAddress(dll, "ZvsUtilMemFree");
        if (!alloc || !release)
            return nullptr;
        void *block = alloc(1, 64);
        release(block);
        return block;
    }
    std::unique_ptr<ImportPatch> alloc_, free_;
};

bool ReadMode()
{
    const char *mode = getenv("ZVS_TEST_HIGH_MEMORY");
    return mode && strcmp(mode, "1") == 0;
}

// Registered before main runs the tests; it does nothing in an ordinary run.
const bool registered = ReadMode() && testing::AddGlobalTestEnvironment(new HighMemoryEnvironment) != nullptr;

}  // namespace

bool HighMemoryMode()
{
    return registered;
}

HGLOBAL LibraryGlobalAlloc(UINT flags, SIZE_T bytes)
{
    return registered ? HighAlloc(flags, bytes) : GlobalAlloc(flags, bytes);
}

HGLOBAL LibraryGlobalFree(HGLOBAL block)
{
    return registered ? HighFree(block) : GlobalFree(block);
}

void *LayerBelowSeams(const char *function)
{
    if (!registered)
        return nullptr;
    if (strcmp(function, "GlobalAlloc") == 0)
        return (void *)&HighAlloc;
    if (strcmp(function, "GlobalFree") == 0)
        return (void *)&HighFree;
    return nullptr;
}

long HighBlocksMade()
{
    return highBlocks.load();
}

}  // namespace zvs
