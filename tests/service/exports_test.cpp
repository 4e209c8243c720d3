// The device-service operations are exported by name and by the ordinal the export
// list gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_list.h"
#include "zvsutil.h"

namespace zvs {
namespace {

TEST(ServiceExports, ByNameAndByOrdinal)
{
    HMODULE module = GetModuleHandleA("zvsutil.dll");
    ASSERT_NE(module, nullptr);
    // The operations this program calls through the import library, found again by name
    // and by the ordinal the export list gives them.
    const struct {
        const char *name;
        void *imported;
    } kImports[] = {
        {"ZvsUtilStartService", (void *)&ZvsUtilStartService},
        {"ZvsUtilStopService", (void *)&ZvsUtilStopService},
    };
    for (const auto &e : kImports) {
        SCOPED_TRACE(e.name);
        WORD ordinal = zvs::ListedOrdinal(e.name);
        ASSERT_NE(ordinal, 0);
        EXPECT_EQ((void *)GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), e.imported);
        EXPECT_EQ((void *)GetProcAddress(module, e.name), e.imported);
    }
}

}  // namespace
}  // namespace zvs
