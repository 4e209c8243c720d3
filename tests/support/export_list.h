// The export list as the tests of one family read it: the list is written once, in the
// module-definition file, and a family's test takes its own operations from it instead
// of keeping a copy of their names and ordinals.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "export_table.h"

namespace zvs {

// The ordinal the export list gives `name`, or 0 for a name it does not hold.
inline WORD ListedOrdinal(const char *name)
{
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.ordinal;
    }
    return 0;
}

// The exports from `first` to `last` in the list's order, both included; empty when
// either is not listed or `last` comes before `first`.
inline std::vector<ZvsExportEntry> ListedRun(const char *first, const char *last)
{
    std::vector<ZvsExportEntry> run;
    bool inside = false;
    for (const ZvsExportEntry &entry : ZVS_EXPORTS) {
        inside = inside || std::strcmp(entry.name, first) == 0;
        if (inside)
            run.push_back(entry);
        if (inside && std::strcmp(entry.name, last) == 0)
            return run;
    }
    return {};
}

// Checks that the loaded library exports each of `exports` by name, and by its listed
// ordinal at the same address.
inline void ExpectExportedByNameAndOrdinal(const std::vector<ZvsExportEntry> &exports)
{
    HMODULE module = GetModuleHandleA("zvsutil.dll");
    ASSERT_NE(module, nullptr);
    for (const ZvsExportEntry &entry : exports) {
        SCOPED_TRACE(entry.name);
        FARPROC byName = GetProcAddress(module, entry.name);
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal)), byName);
    }
}

}  // namespace zvs
