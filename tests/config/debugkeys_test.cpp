// The store's tree over the debug settings' keys: with a base path of "Vorlo\RovuzoRUR1",
// section "Common" of the store is the debug settings' Common key, and "Vorlo" puts both
// debug keys inside the tree the key repair walks. The store gives every key it writes
// or repairs a list that lets every user write; the debug keys must keep their own.
#include "fixture.h"

#include "debug_keys.h"
#include "key_access.h"

namespace {

using zvs::kCommonKey;
using zvs::kDebugKey;

// The administrators' own list, with an owner set, as an installer leaves the keys.
const char kAdminOnly[] = "O:BAD:(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";

// Every test runs with a base path of its choosing below "Vorlo" and removes what the
// store and the repair made there; the vendor key's own security, which a repair over
// "Vorlo" replaces, is put back.
class DebugKeysInTheStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        vendorSecurity_ = zvs::KeySecurityText(0, zvs::kVendorKey);
        Clean();
        zvs::RegSetString(HKEY_LOCAL_MACHINE, kCommonKey, "ProgramFolder", "C:\\Suite");
        zvs::RegSetDword(HKEY_LOCAL_MACHINE, kDebugKey, "Zvdbwin", 1);
        // The 9x family keeps no security on keys: there the keys stay as they were made.
        if (zvs::NtFamily()) {
            zvs::SetKeySecurity(0, kCommonKey, kAdminOnly);
            zvs::SetKeySecurity(0, kDebugKey, kAdminOnly);
        }
        common_ = zvs::KeySecurityText(0, kCommonKey);
        debug_ = zvs::KeySecurityText(0, kDebugKey);
    }
    void TearDown() override
    {
        Clean();
        zvs::SetBasePath(NULL);
        // A repair over "Vorlo" gives the vendor key the store's list. Under Wine a key
        // whose list has once been set is judged by it from then on, so the list put back
        // is the one a key below HKLM\SOFTWARE inherits on Windows, which every user may
        // read, not the one Wine made the key with, whose read grant reaches only the
        // keys below it.
        if (zvs::NtFamily() && zvs::KeySecurityText(0, zvs::kVendorKey) != vendorSecurity_)
            zvs::SetKeySecurity(0, zvs::kVendorKey, "O:BAD:(A;CI;KR;;;BU)(A;CI;KA;;;BA)(A;CI;KA;;;SY)");
    }
    static void Clean()
    {
        for (const char *path : {"SOFTWARE\\Vorlo\\Shared", "SOFTWARE\\Vorlo\\Server", zvs::kSuiteKey})
            zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, path);
    }
    // Both debug keys have the owner and list they had, and no standard user may change
    // them.
    void ExpectDebugKeysAsTheyWere(const std::string &after)
    {
        EXPECT_EQ(zvs::KeySecurityText(0, kCommonKey), common_) << "Common, after " << after;
        EXPECT_EQ(zvs::KeySecurityText(0, kDebugKey), debug_) << "Debug, after " << after;
        if (zvs::NtFamily()) {
            EXPECT_FALSE(zvs::StandardUserMayChange(0, kCommonKey)) << after;
            EXPECT_FALSE(zvs::StandardUserMayChange(0, kDebugKey)) << after;
        }
    }
    std::string vendorSecurity_, common_, debug_;
};

// Writes and deletes of section "Common" whose keys are the debug keys themselves (the
// section key, an entry key named "Debug", a section that reaches "Common\Debug"); the
// other keys they touch still get the store's list.
TEST_F(DebugKeysInTheStore, StoreWritesLeaveTheDebugKeysAsTheyWere)
{
    zvs::SetBasePath("Vorlo\\RovuzoRUR1");
    const struct {
        const char *label;
        const char *section;
        const char *key;
        const char *text;  // NULL: a delete
    } kWrites[] = {
        {"an entry of Common", "Common", "Root Directory", "C:\\zvorn4"},
        {"the same entry again", "Common", "Root Directory", "C:\\other"},
        {"an entry named Debug, the Debug key itself", "Common", "Debug", "text"},
        {"a section that names Common\\Debug", "Common\\Debug", "Inside", "text"},
        {"a delete of an entry of Common", "Common", "Root Directory", NULL},
        {"a section in other letter case", "COMMON", "Another", "text"},
    };
    for (const auto &write : kWrites) {
        SCOPED_TRACE(write.label);
        EXPECT_EQ(ZvsUtilWrtProfileString(write.section, write.key, write.text), UTIL_OK);
        ExpectDebugKeysAsTheyWere(write.label);
    }
    // The store's own keys around them took its list as before.
    if (zvs::NtFamily()) {
        EXPECT_EQ(zvs::ReadDacl(HKEY_LOCAL_MACHINE, std::string(kCommonKey) + "\\Another"), zvs::StoreDacl());
        EXPECT_EQ(zvs::ReadDacl(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared"), zvs::StoreDacl());
    }
    char text[512];
    ZvsUtilReadProfileStr("Common", "Another", text, sizeof(text), "absent");
    EXPECT_STREQ(text, "text");
}

// The repair walks the whole base tree, whatever part of it the debug keys are: below the
// base key, or the base key itself.
TEST_F(DebugKeysInTheStore, TheRepairLeavesTheDebugKeysAsTheyWere)
{
    for (const char *base : {"Vorlo\\RovuzoRUR1", "Vorlo", "Vorlo\\RovuzoRUR1\\Shared\\Common",
                             "Vorlo\\RovuzoRUR1\\Shared\\Common\\Debug"}) {
        SCOPED_TRACE(base);
        zvs::SetBasePath(base);
        zvs::RegSetString(HKEY_LOCAL_MACHINE, std::string(kCommonKey) + "\\Root Directory", "", "C:\\zvorn4");
        EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), 0);
        ExpectDebugKeysAsTheyWere(std::string("the repair of ") + base);
        if (zvs::NtFamily() && std::string(base) != "Vorlo\\RovuzoRUR1\\Shared\\Common\\Debug")
            EXPECT_EQ(zvs::ReadDacl(HKEY_LOCAL_MACHINE, std::string(kCommonKey) + "\\Root Directory"),
                      zvs::StoreDacl());
    }
}

}  // namespace
