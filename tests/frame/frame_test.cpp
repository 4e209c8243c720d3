// The library frame: the export table, its imports, zero-filled memory and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "export_table.h"
#include "zvsutil.h"

namespace {

// Returns the module handle without adding a reference, so callers must not free it. It is null if
// the DLL is not loaded in this process.
HMODULE Library()
{
    return GetModuleHandleA("zvsutil.dll");
}

// Reads the headers of the image as the loader mapped it. A module handle is the image's base
// address, so a relative address from the headers becomes a pointer by adding `base`, with no
// section lookup. `base` must stay declared before `nt`, because members are initialised in
// declaration order and `nt` is computed from it.
struct PeView {
    const BYTE *base;
    const IMAGE_NT_HEADERS *nt;
    explicit PeView(HMODULE module)
        : base((const BYTE *)module),
          nt((const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew))
    {
    }
    const IMAGE_DATA_DIRECTORY &Dir(int index) const { return nt->OptionalHeader.DataDirectory[index]; }
};

TEST(Exports, EveryExportedNameIsInTheTableAtItsOrdinal)
{
    HMODULE module = Library();
    ASSERT_NE(module, nullptr);
    PeView pe(module);
    const IMAGE_DATA_DIRECTORY &dir = pe.Dir(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto exports = (const IMAGE_EXPORT_DIRECTORY *)(pe.base + dir.VirtualAddress);
    auto names = (const DWORD *)(pe.base + exports->AddressOfNames);
    auto ordinals = (const WORD *)(pe.base + exports->AddressOfNameOrdinals);
    auto functions = (const DWORD *)(pe.base + exports->AddressOfFunctions);

    std::set<std::string> seen;
    for (DWORD i = 0; i < exports->NumberOfNames; i++) {
        std::string name = (const char *)(pe.base + names[i]);
        // The name-ordinal table holds zero-based slots of `functions`, not public ordinals.
        // Adding Base converts them: with a Base of 110, slot 10 is ordinal 120.
        WORD ordinal = (WORD)(ordinals[i] + exports->Base);
        auto entry = std::find_if(std::begin(ZVS_EXPORTS), std::end(ZVS_EXPORTS),
                                  [&](const ZvsExportEntry &e) { return name == e.name; });
        // Must stop the test here, since the next line dereferences `entry`.
        ASSERT_NE(entry, std::end(ZVS_EXPORTS)) << "unexpected export " << name;
        EXPECT_EQ(ordinal, entry->ordinal) << name;
        seen.insert(name);
    }
    // Every address slot is reachable by one of the names: nothing is exported by
    // ordinal alone.
    DWORD used = 0;
    // Slots for ordinals nobody assigned hold 0. With ordinals in steps of ten most slots are such
    // gaps, so NumberOfFunctions itself cannot be compared with the number of names.
    for (DWORD i = 0; i < exports->NumberOfFunctions; i++)
        used += functions[i] != 0;
    EXPECT_EQ(used, exports->NumberOfNames);
    // Each name was found in the table above, so equal counts also show that no table entry is
    // missing from the DLL.
    EXPECT_EQ(seen.size(), ZVS_EXPORT_COUNT);
}

TEST(Exports, NamesAndOrdinalsResolveToTheSameAddress)
{
    HMODULE module = Library();
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        SCOPED_TRACE(entry.name);
        FARPROC byName = GetProcAddress(module, entry.name);
        // MAKEINTRESOURCEA puts the ordinal in the low word of an otherwise zero pointer, which
        // GetProcAddress takes as an ordinal instead of a name.
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
        EXPECT_EQ(byName, byOrdinal);
    }
    // The two gaps in the numbering, then one step below the first ordinal and one above the last.
    for (WORD unassigned : {530, 540, 100, 740})
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(unassigned)), nullptr) << unassigned;
}

TEST(Exports, EveryOperationIsExportedByNameAndOrdinal)
{
    HMODULE module = Library();
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        SCOPED_TRACE(entry.name);
        EXPECT_NE(GetProcAddress(module, entry.name), nullptr);
        EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal)), nullptr);
    }
    // 110 to 730 in steps of 10 gives 63 ordinals, less the unassigned 530 and 540.
    EXPECT_EQ(ZVS_EXPORT_COUNT, 61u);
    // Names are undecorated in both builds.
    EXPECT_EQ(GetProcAddress(module, "_ZvsUtilMemAlloc@8"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "ZvsUtilMemAlloc@8"), nullptr);
}

// Clients that bind by ordinal depend on the numbering: the list's ordinals run from 110
// in steps of 10 in its order, and 530 and 540 are left unassigned.
TEST(Exports, OrdinalsRunInStepsOfTenInTheListsOrder)
{
    WORD expected = 110;
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        // After 520 the next expected value would be 530, so both unassigned numbers are skipped
        // at once.
        if (expected == 530)
            expected = 550;
        EXPECT_EQ(entry.ordinal, expected) << entry.name;
        expected += 10;
    }
    // One step past the last entry, which pins the last ordinal at 730.
    EXPECT_EQ(expected, 740);
}

TEST(Imports, OnlySystemLibraries)
{
    PeView pe(Library());
    const IMAGE_DATA_DIRECTORY &dir = pe.Dir(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"};
    int count = 0;
    // The descriptor array has no count; an entry with a zero Name ends it.
    for (auto desc = (const IMAGE_IMPORT_DESCRIPTOR *)(pe.base + dir.VirtualAddress); desc->Name; desc++) {
        std::string name = (const char *)(pe.base + desc->Name);
        // Import names may be stored in any case, such as "KERNEL32.dll", while the allowed set is
        // lower case.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        EXPECT_TRUE(allowed.count(name)) << "imports " << name;
        count++;
    }
    // Without this, a loop that saw no descriptor would pass.
    EXPECT_GT(count, 0);
}

TEST(Memory, BlocksAreZeroFilledForEverySize)
{
    // Sizes on and beside alignment, page and 64 KiB boundaries. Size 0 must also give a non-null
    // block that can be freed.
    const DWORD kSizes[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 255, 4095, 4096, 4097, 65535, 65536, 65537, 1u << 20, 3u << 20};
    const DWORD kReserved[] = {0, 1, 0xDEADBEEF, 0xFFFFFFFF};
    // The second round allocates after every size has been dirtied and freed once, so reused
    // memory is likelier to turn up.
    for (int round = 0; round < 2; round++) {
        for (DWORD size : kSizes) {
            for (DWORD r : kReserved) {
                SCOPED_TRACE(testing::Message() << "size " << size << " reserved " << r);
                auto *block = (unsigned char *)ZvsUtilMemAlloc(r, size);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(std::count(block, block + size, 0), (long)size);
                // Dirty it so that a reused block would show if it came back unfilled.
                memset(block, 0xA5, size);
                EXPECT_EQ(ZvsUtilMemFree(block), 1);
            }
        }
    }
}

TEST(Time, TicksFollowTheSystemClock)
{
    DWORD before = ZvsUtilGetTime();
    DWORD system = GetTickCount();
    // The subtraction is unsigned, so this also fails if the library's clock runs ahead: 990 -
    // 1000 wraps to 4294967286.
    EXPECT_LE(system - before, 50u);
    Sleep(100);
    DWORD elapsed = ZvsUtilGetTime() - before;  // modulo 2^32, so a wrap is harmless
    EXPECT_GE(elapsed, 70u);  // the tick count moves in steps of several ms
    EXPECT_LE(elapsed, 2000u);
}

}  // namespace
